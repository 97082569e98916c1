// libFuzzer target: the level parse must never crash, hang or read out of
// bounds, whatever the text; a failed parse only reports its line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "account/InitScript.h"
#include "platform/engine.h"
#include "play/LevelManager.h"

namespace {

struct Harness {
  bc::Engine engine{[] {
    bc::EngineConfig c;
    c.openSettings = false;
    c.quietLog = true;
    return c;
  }()};
  bc::LevelManager* level = nullptr;
  Harness() {
    bc::GameObject* o = engine.world().CreateObject("LevelManager");
    auto* init = o->AddComponent<bc::InitScript>();
    for (int i = 0; i < 4; ++i) init->collectedIngredients.push_back(std::make_shared<bc::CollectedIngredients>());
    level = o->AddComponent<bc::LevelManager>();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Harness h;
  const std::string text(reinterpret_cast<const char*>(data), size);
  h.level->collectItems.fill(bc::CollectItems::None);  // as preparing a level does
  const bool ok = h.level->ProcessGameDataFromString(text);
  if (!ok && h.level->lastLoadError().message.empty()) __builtin_trap();
  // The grid always matches its size after a successful parse.
  if (ok && h.level->levelSquaresFile.size() < static_cast<size_t>(h.level->maxCols) * static_cast<size_t>(h.level->maxRows))
    __builtin_trap();
  // A loaded colour goal asks only for colours the board shows; amounts are never negative.
  if (ok && h.level->target == bc::Target::ITEMS)
    for (bc::CollectItems c : h.level->collectItems)
      if (static_cast<int>(c) > h.level->colorLimit) __builtin_trap();
  if (ok && (h.level->cageHP < 0 || h.level->Limit < 0 || h.level->bombTimer < 0)) __builtin_trap();
  return 0;
}
