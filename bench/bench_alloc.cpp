// Heap allocations a frame while a level's chains cascade, headless (no back
// end drawing, so what is counted is the game's and the engine's alone): the
// greedy bot's chains in level 86 drawn with the pointer one cell a frame,
// each cascade run to rest, counted over the chains after the first (a
// warm-up; the bot's search between chains is not counted), with the blocks
// the world's and the routines' pools took to grow counted apart. A counting
// operator new (bench/alloc_count.cpp) is linked into this benchmark alone.
//
//   bc_bench_alloc [benchmark options]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/LevelSim.h"
#include "bench/alloc_count.h"
#include "board/Square.h"
#include "platform/ui.h"
#include "play/LevelManager.h"

namespace bc {
namespace {

// Hands the engine one pointer event in the next frame, as a back end does.
class PointerFeed : public Backend {
 public:
  void Next(InputEvent::Kind kind, Vector2 at) {
    kind_ = kind;
    at_ = at;
    pending_ = true;
  }
  void PollInput(Engine& e) override {
    if (!pending_) return;
    pending_ = false;
    if (kind_ == InputEvent::Kind::PointerDown) e.input().PointerDown(at_);
    else if (kind_ == InputEvent::Kind::PointerMove) e.input().PointerMove(at_);
    else e.input().PointerUp(at_);
  }
  bool draws() const override { return false; }

 private:
  InputEvent::Kind kind_ = InputEvent::Kind::PointerDown;
  Vector2 at_;
  bool pending_ = false;
};

struct Count {
  uint64_t allocations = 0, frames = 0;
  uint64_t poolGrowth = 0;  // of those, blocks the world's and the routines' pools took to reach a new most alive
  int chains = 0;
};

// Plays `chains` chains after `warmUp` uncounted ones; counts the frames' allocations.
Count Cascades(int level, uint64_t seed, int warmUp, int chains) {
  SimOptions o;
  o.level = level;
  o.seed = seed;
  LevelSim sim(o, [](const std::string&) {});
  Count n;
  if (sim.Run("") != 0) return n;
  PointerFeed feed;
  Engine& e = sim.engine();
  e.backend(&feed);
  LevelManager& lm = *sim.levelManager();
  lm.Limit = 1000;  // moves enough for every chain
  e.RunFrames(600);
  for (int k = 0; k < warmUp + chains; ++k) {
    const Camera* cam = Camera::main(e.world());
    if (!cam || lm.gameStatus() != GameState::Playing) break;
    const std::vector<std::pair<int, int>> cells = sim.BotChainCells(true);
    if (cells.empty()) break;
    const bool counted = k >= warmUp;
    auto poolBlocks = [&] { return e.world().blocks().heapBlocks() + e.scheduler().frames().heapBlocks(); };
    auto frame = [&] {
      const uint64_t before = bench::Allocations(), blocksBefore = poolBlocks();
      e.Frame();
      if (!counted) return;
      n.allocations += bench::Allocations() - before;
      n.poolGrowth += poolBlocks() - blocksBefore;
      ++n.frames;
    };
    for (size_t i = 0; i <= cells.size(); ++i) {
      const auto [c, r] = cells[std::min(i, cells.size() - 1)];
      const Vector3 p = cam->WorldToScreenPoint(lm.GetSquare(c, r, false)->transform().position());
      feed.Next(i == 0 ? InputEvent::Kind::PointerDown
                       : i == cells.size() ? InputEvent::Kind::PointerUp : InputEvent::Kind::PointerMove,
                {p.x, p.y});
      frame();
    }
    for (int f = 0; f < 600 && !sim.AtRest(); ++f) frame();
    for (int f = 0; f < 10; ++f) frame();
    if (counted) ++n.chains;
  }
  e.backend(nullptr);
  return n;
}

void BM_HeadlessCascadeAllocations(benchmark::State& state) {
  Count n;
  for (auto _ : state) n = Cascades(86, 1, 1, 12);
  if (n.chains == 0) return state.SkipWithError("no chain was played");
  state.counters["chains"] = n.chains;
  state.counters["frames"] = static_cast<double>(n.frames);
  state.counters["allocs/frame"] = static_cast<double>(n.allocations) / static_cast<double>(n.frames);
  // Pools keep every block they take, so their growth stops once a game has
  // seen its largest cascade; the rest is what steady play still allocates.
  state.counters["pool growth/frame"] = static_cast<double>(n.poolGrowth) / static_cast<double>(n.frames);
  state.counters["other allocs/frame"] =
      static_cast<double>(n.allocations - n.poolGrowth) / static_cast<double>(n.frames);
}
BENCHMARK(BM_HeadlessCascadeAllocations)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bc
BENCHMARK_MAIN();
