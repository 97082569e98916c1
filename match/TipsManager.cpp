#include "match/TipsManager.h"

#include <algorithm>

#include "board/Square.h"
#include "match/ChainSearch.h"
#include "match/Item.h"
#include "match/MatchContext.h"
#include "platform/engine.h"

namespace bc {
namespace {
struct Tips {
  TipsManager* live = nullptr;
};
}  // namespace

TipsManager*& TipsManager::THIS(Engine& e) { return e.context<Tips>().live; }

namespace {

struct Offset {
  int dc, dr;
};
// A shape: three cells relative to the examined one, and when it is tried.
struct Shape {
  Offset cells[3];
  bool (*tried)(int c, int r, int cols, int rows);
};

// The catalogue, in the order it is tried; the bounds are kept as they are even
// where a looser one would fit, so the same boards give the same hints.
const Shape kShapes[26] = {
    {{{0, 1}, {-1, 0}, {-2, 0}}, [](int c, int r, int, int rows) { return c >= 2 && r < rows - 1; }},
    {{{0, -1}, {-1, 0}, {-2, 0}}, [](int c, int r, int, int) { return r >= 1 && c >= 2; }},
    {{{0, 1}, {1, 0}, {2, 0}}, [](int c, int r, int cols, int rows) { return c < cols - 2 && r < rows - 1; }},
    {{{0, -1}, {1, 0}, {2, 0}}, [](int c, int r, int cols, int) { return r >= 1 && c < cols - 2; }},
    {{{1, 0}, {0, -1}, {0, -2}}, [](int c, int r, int cols, int) { return r >= 2 && c < cols - 1; }},
    {{{1, 0}, {0, 1}, {0, 2}}, [](int c, int r, int cols, int rows) { return c < cols - 1 && r < rows - 2; }},
    {{{-1, 0}, {0, -1}, {0, -2}}, [](int c, int r, int, int) { return r >= 2 && c >= 1; }},
    {{{-1, 0}, {0, 1}, {0, 2}}, [](int c, int r, int, int rows) { return c >= 1 && r < rows - 2; }},
    {{{0, 0}, {1, 0}, {2, 0}}, [](int c, int, int cols, int) { return c <= cols - 2; }},
    {{{0, 0}, {-1, 0}, {-2, 0}}, [](int c, int, int, int) { return c >= 2; }},
    {{{0, 0}, {0, 1}, {0, 2}}, [](int, int r, int, int rows) { return r <= rows - 2; }},
    {{{0, 0}, {0, -1}, {0, -2}}, [](int, int r, int, int) { return r >= 2; }},
    {{{0, 1}, {0, 0}, {-1, 0}}, [](int c, int r, int, int rows) { return c >= 1 && r < rows - 1; }},
    {{{0, -1}, {0, 0}, {-1, 0}}, [](int c, int r, int, int) { return r >= 1 && c >= 2; }},
    {{{0, 1}, {0, 0}, {1, 0}}, [](int c, int r, int cols, int rows) { return c < cols - 2 && r < rows - 1; }},
    {{{0, -1}, {0, 0}, {1, 0}}, [](int c, int r, int cols, int) { return r >= 1 && c < cols - 2; }},
    {{{1, 0}, {0, 0}, {0, -1}}, [](int c, int r, int cols, int) { return r >= 2 && c < cols - 1; }},
    {{{1, 0}, {0, 0}, {0, 1}}, [](int c, int r, int cols, int rows) { return c < cols - 1 && r < rows - 2; }},
    {{{-1, 0}, {0, 0}, {0, -1}}, [](int c, int r, int, int) { return r >= 2 && c >= 1; }},
    {{{-1, 0}, {0, 0}, {0, 1}}, [](int c, int r, int, int rows) { return c >= 1 && r < rows - 2; }},
    {{{0, 0}, {1, 1}, {2, 2}}, [](int c, int r, int cols, int rows) { return c < cols - 2 && r < rows - 2; }},
    {{{0, 0}, {1, -1}, {2, -2}}, [](int c, int r, int cols, int) { return r >= 2 && c < cols - 2; }},
    {{{0, 0}, {-1, -1}, {1, -1}}, [](int, int, int, int) { return true; }},
    {{{0, 0}, {-1, 1}, {1, 1}}, [](int, int, int, int) { return true; }},
    {{{0, 0}, {1, -1}, {1, 1}}, [](int, int, int, int) { return true; }},
    {{{0, 0}, {-1, -1}, {-1, 1}}, [](int, int, int, int) { return true; }},
};

}  // namespace

Square* TipsManager::GetSquare(int row, int col) const {
  MatchContext* lm = MatchContext::Of(engine());
  return lm ? lm->GetSquare(col, row, false) : nullptr;
}

void TipsManager::CheckSquare(Square* square, int COLOR, bool moveThis) {
  if (!square || !square->item || square->item->COLOR != COLOR) return;
  if (moveThis && square->type == SquareTypes::WIREBLOCK) return;
  nextMoveItems.emplace_back(square->item.get());
}

int TipsManager::GetColors(int COLOR, int col, int row, int countColors) const {
  for (int r = row - 1; r <= row + 1; ++r)
    for (int c = col - 1; c <= col + 1; ++c) {
      Square* s = GetSquare(r, c);
      if (s && s->item && s->item->COLOR == COLOR && s->type != SquareTypes::WIREBLOCK) ++countColors;
    }
  return countColors;
}

TipsManager::ScanResult TipsManager::Scan(int maxCols, int maxRows) {
  gotTip = false;
  nextMoveItems.clear();
  int colours = 0;
  if (GameObject* any = world().FindWithTag("Item"))
    if (Item* it = any->GetComponent<Item>()) colours = static_cast<int>(it->items.size());
  if (maxCols <= 0 || maxRows <= 0) colours = 0;

  // The board read once, with a border of two empty cells, so every shape
  // cell is a plain array read, even beyond the board.
  MatchContext* lm = MatchContext::Of(engine());
  if (lm)
    board_.Read(*lm, maxCols, maxRows);
  else
    board_.Reset(maxCols, maxRows);
  const ChainBoard& board = board_;
  const int W = board.stride();
  int offsets[26][3];
  for (int s = 0; s < 26; ++s)
    for (int i = 0; i < 3; ++i) offsets[s][i] = kShapes[s].cells[i].dr * W + kShapes[s].cells[i].dc;

  for (int k = 0; k < colours; ++k)
    for (int c = 0; c < maxCols; ++c)
      for (int r = 0; r < maxRows; ++r) {
        const int at = board.Index(c, r);
        const ChainBoard::Cell& cell = board[at];
        if (cell.colour < 0 || cell.cage) continue;
        for (int s = 0; s < 26; ++s) {
          const ChainBoard::Cell& a = board[at + offsets[s][0]];
          if (a.colour != k || a.cage) continue;  // the first cell of a shape must not be caged
          if (board[at + offsets[s][1]].colour != k) continue;
          if (board[at + offsets[s][2]].colour != k) continue;
          if (!kShapes[s].tried(c, r, maxCols, maxRows)) continue;
          for (int i = 0; i < 3; ++i) CheckSquare(board[at + offsets[s][i]].square, k, i == 0);
          return ScanResult::Suggestion;
        }
      }
  // The shapes miss some chains (at corners and edges, or bent round a cell that holds
  // no plain piece); the complete test finds any chain left and shows it instead.
  if (colours > 0) {
    std::vector<Item*> chain;
    if (lm) chain = maxCols == lm->levelDef().maxCols && maxRows == lm->levelDef().maxRows ? FindAnyChain(board) : FindAnyChain(*lm);
    if (!chain.empty()) {
      for (Item* it : chain) nextMoveItems.emplace_back(it);
      return ScanResult::Suggestion;
    }
    if (lm && !lm->DragBlocked() && lm->gameStatus() == GameState::Playing && !gotTip) return ScanResult::NoMoves;
  }
  return ScanResult::Undecided;
}

void TipsManager::CheckPossibleCombines() {
  // One search at a time: a newer request replaces one still waiting.
  if (IsRunning(search_)) StopCoroutine(search_);
  search_ = {};
  if (isActiveAndEnabled()) search_ = StartCoroutine(SearchCor());
}

Routine TipsManager::SearchCor() {
  co_await WaitForSeconds(1);
  MatchContext* lm = MatchContext::Of(engine());
  const int cols = lm ? lm->levelDef().maxCols : 0;
  const int rows = lm ? lm->levelDef().maxRows : 0;
  // The board is read once it is in play and nobody holds the input (a cascade,
  // a boost, a flower in flight): a busy board is neither hinted nor reshuffled.
  co_await WaitUntil([this] {
    const MatchContext* m = MatchContext::Of(engine());
    return m && m->gameStatus() == GameState::Playing && !m->DragBlocked();
  });
  lm = MatchContext::Of(engine());
  const ScanResult result = Scan(cols, rows);
  if (result == ScanResult::Suggestion) {
    showTip(nextMoveItems);
    co_return;
  }
  if (result == ScanResult::NoMoves) {
    engine().log().Info("no matches");
    lm->NoMatches();  // the next search waits for the regenerated board
  }
  co_await EndOfFrame();
  search_ = {};
  CheckPossibleCombines();
}

void TipsManager::showTip(const std::vector<Ref<Item>>& items) {
  if (!isActiveAndEnabled()) return;
  // Each routine keeps its own copy; a list given back by an earlier one lends its storage.
  std::vector<Ref<Item>> copy;
  if (!spareLists_.empty()) {
    copy = std::move(spareLists_.back());
    spareLists_.pop_back();
  }
  copy.assign(items.begin(), items.end());
  StartCoroutine(TipCor(std::move(copy)));
}

void TipsManager::GiveBack(std::vector<Ref<Item>>& items) {
  items.clear();
  spareLists_.push_back(std::move(items));
}

Routine TipsManager::TipCor(std::vector<Ref<Item>> items) {
  co_await WaitForSeconds(1);
  gotTip = true;
  if (++corCount > 1) {
    --corCount;
    GiveBack(items);
    co_return;
  }
  co_await WaitForSeconds(1);
  for (const auto& it : items)
    if (!it) {
      --corCount;
      GiveBack(items);
      co_return;
    }
  for (const auto& it : items)
    if (it->anim) it->anim->SetTrigger("tip");
  co_await NextFrame();
  GiveBack(items);
  CheckPossibleCombines();
  --corCount;
}

}  // namespace bc
