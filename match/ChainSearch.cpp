#include "match/ChainSearch.h"

#include "board/Square.h"
#include "match/Item.h"
#include "play/LevelManager.h"

namespace bc {

bool IsChainable(const Square* cell) {
  const Item* it = cell && !cell->IsNone() ? cell->item.get() : nullptr;
  return it && !it->destroying && it->CurrentType != ItemsTypes::INGREDIENT;
}

std::vector<Item*> FindAnyChain(const LevelManager& lm) {
  const int cols = lm.maxCols, rows = lm.maxRows;
  auto pieceAt = [&lm](int c, int r) -> Item* {
    Square* s = lm.GetSquare(c, r, false);
    return IsChainable(s) ? s->item.get() : nullptr;
  };
  for (int c = 0; c < cols; ++c)
    for (int r = 0; r < rows; ++r) {
      Item* middle = pieceAt(c, r);
      if (!middle) continue;
      Item* first = nullptr;
      for (int dc = -1; dc <= 1; ++dc)
        for (int dr = -1; dr <= 1; ++dr) {
          if (!dc && !dr) continue;
          Item* n = pieceAt(c + dc, r + dr);
          if (!n || n->COLOR != middle->COLOR) continue;
          if (!first) {
            first = n;
            continue;
          }
          return {first, middle, n};
        }
    }
  return {};
}

}  // namespace bc
