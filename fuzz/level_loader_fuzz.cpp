// libFuzzer target: the level parse must never crash, hang or read out of
// bounds, whatever the text; a failed parse names its line and why. It links
// only the parse: no engine, no scene, no controller.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "board/LevelDef.h"

namespace {

// The game scene's ingredient catalogue has four entries.
constexpr size_t kCatalogue = 4;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void CheckParse(const bc::LevelParse& p, std::string_view text) {
  const bc::LevelDef& d = p.def;
  if (!p.ok()) {
    const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    Check(!p.error->message.empty() && p.error->line >= 1 && p.error->line <= lines);
  }
  // The grid always matches its size, failed or not.
  Check(d.levelSquaresFile.size() >= static_cast<size_t>(d.maxCols) * static_cast<size_t>(d.maxRows));
  // Targets and namings refer only to what exists.
  for (const bc::IngredientTarget& t : d.ingredients) Check(t.entry < static_cast<int>(kCatalogue) && t.count >= 0);
  for (const bc::IngredientNaming& n : d.namings)
    Check(n.target >= 0 && static_cast<size_t>(n.target) < d.ingredients.size() && n.entry >= 0 &&
          static_cast<size_t>(n.entry) < kCatalogue);
  if (!p.ok()) return;
  // A loaded colour goal asks only for colours the board shows; amounts are never negative.
  if (d.target == bc::Target::ITEMS)
    for (bc::CollectItems c : d.collectItems) Check(static_cast<int>(c) <= d.colorLimit);
  Check(d.cageHP >= 0 && d.Limit >= 0 && d.bombTimer >= 0 && d.bombsCollect >= 0);
  Check(d.targetBlocks >= 0 && d.TargetCages >= 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bc::LevelParse first = bc::ParseLevel(text, bc::LevelDef{}, kCatalogue);
  CheckParse(first, text);
  // The same text again over what it gave, as the game reads a level twice (on the
  // map, then to play it, after preparing the level has cleared the colour goal).
  bc::LevelDef again = first.def;
  again.collectItems.fill(bc::CollectItems::None);
  CheckParse(bc::ParseLevel(text, again, kCatalogue), text);
  return 0;
}
