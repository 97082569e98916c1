// The possible-chain scan on a 9 x 9 board of six colours, and the simulator's
// speed while the greedy bot plays whole levels.
#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <string>

#include "app/LevelSim.h"
#include "match/TipsManager.h"
#include "tests/board_fixture.h"

namespace bc {
namespace {

std::string Grid(int cols, int rows, const std::string& head) {
  std::string text = head;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) text += c ? " 11" : "11";
    text += "\n";
  }
  return text;
}

// A board with no chain anywhere, so the scan tries every colour, cell and shape.
void BM_PossibleChainScan(benchmark::State& state) {
  test::Board b(Grid(9, 9, "MODE 0\nSIZE 9/9\nLIMIT 0/30\nCOLOR LIMIT 6\nSTARS 100/200/300\n"));
  std::vector<std::string> colors(9, std::string(9, '0'));
  for (int r = 0; r < 9; ++r)
    for (int c = 0; c < 9; ++c) colors[static_cast<size_t>(r)][static_cast<size_t>(c)] = static_cast<char>('0' + (c % 3 + 3 * (r % 2)));
  b.SetColors(colors);
  TipsManager* tips = TipsManager::THIS(b.e);
  for (auto _ : state) benchmark::DoNotOptimize(tips->Scan(9, 9));
}
BENCHMARK(BM_PossibleChainScan)->Unit(benchmark::kMicrosecond);

double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Game seconds simulated per processor second while the greedy bot plays a 9 x 9 level.
void BM_SimulatorGreedyLevel(benchmark::State& state) {
  double game = 0, cpu = 0;
  long levels = 0;
  for (auto _ : state) {
    SimOptions o;
    o.levelText = Grid(9, 9, "MODE 0\nSIZE 9/9\nLIMIT 0/20\nCOLOR LIMIT 5\nSTARS 3000/6000/9000\nGETSTARS 3\n");
    o.seed = static_cast<uint64_t>(levels + 1);
    o.bot = "greedy";
    const double start = ThreadSeconds();
    LevelSim sim(o, [](const std::string&) {});
    sim.Run("");
    cpu += ThreadSeconds() - start;
    game += sim.engine().clock().unscaledTime();
    ++levels;
  }
  state.counters["times_real_time"] = cpu > 0 ? game / cpu : 0;
  state.counters["levels_per_s"] = cpu > 0 ? static_cast<double>(levels) / cpu : 0;
  state.counters["game_s_per_level"] = levels ? game / static_cast<double>(levels) : 0;
}
BENCHMARK(BM_SimulatorGreedyLevel)->Unit(benchmark::kMillisecond)->Iterations(20);

// The same on shipped levels 1, 43 and 86 (score, then harder goals), counting
// the simulator's own start-up (engine, scenes, the level's panel and Play) as
// part of each game, and its teardown; both are reported alone too.
void BM_SimulatorGreedyShippedLevels(benchmark::State& state) {
  double game = 0, cpu = 0, startup = 0, teardown = 0;
  long games = 0;
  for (auto _ : state) {
    for (int level : {1, 43, 86}) {
      SimOptions o;
      o.level = level;
      o.seed = static_cast<uint64_t>(games / 3 + 1);
      o.bot = "greedy";
      const double start = ThreadSeconds();
      auto sim = std::make_unique<LevelSim>(o, [](const std::string&) {});
      startup += ThreadSeconds() - start;
      sim->Run("");
      game += sim->engine().clock().unscaledTime();
      const double end = ThreadSeconds();
      sim.reset();
      teardown += ThreadSeconds() - end;
      cpu += ThreadSeconds() - start;
      ++games;
    }
  }
  state.counters["times_real_time"] = cpu > 0 ? game / cpu : 0;
  state.counters["game_s_per_game"] = games ? game / static_cast<double>(games) : 0;
  state.counters["ms_per_game"] = games ? cpu / static_cast<double>(games) * 1e3 : 0;
  state.counters["startup_ms"] = games ? startup / static_cast<double>(games) * 1e3 : 0;
  state.counters["teardown_ms"] = games ? teardown / static_cast<double>(games) * 1e3 : 0;
}
BENCHMARK(BM_SimulatorGreedyShippedLevels)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
}  // namespace bc
