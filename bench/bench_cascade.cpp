// The cascade after a chain of 20 on a 9 x 9 board of six colours, drawn
// through pointer input and run to rest on the headless clock. Timed: the
// frames from the release to rest. Reported: processor time per frame, the
// game time until the cascade frees the input, and until the board rests
// (the flowers it launched have landed).
#include <benchmark/benchmark.h>

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "tests/board_fixture.h"

namespace bc {
namespace {

double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::string NineByNine() {
  std::string text = "MODE 0\nSIZE 9/9\nLIMIT 0/30\nCOLOR LIMIT 6\nSTARS 100/200/300\n";
  for (int r = 0; r < 9; ++r) text += "11 11 11 11 11 11 11 11 11\n";
  return text;
}

// Colour 0 along a snake of 20 cells; the rest cycles through colours 1 to 5.
std::vector<std::pair<int, int>> Snake(std::vector<std::string>& colors) {
  std::vector<std::pair<int, int>> path;
  for (int c = 0; c < 9; ++c) path.emplace_back(c, 0);
  for (int c = 8; c >= 0; --c) path.emplace_back(c, 1);
  path.emplace_back(0, 2);
  path.emplace_back(1, 2);
  colors.assign(9, std::string(9, '1'));
  for (int r = 0; r < 9; ++r)
    for (int c = 0; c < 9; ++c) colors[static_cast<size_t>(r)][static_cast<size_t>(c)] = static_cast<char>('1' + (r * 2 + c) % 5);
  for (auto [c, r] : path) colors[static_cast<size_t>(r)][static_cast<size_t>(c)] = '0';
  return path;
}

void BM_CascadeAfterChainOf20(benchmark::State& state) {
  double cpu = 0, cascadeTime = 0, restTime = 0;
  long frames = 0, runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    test::Board b(NineByNine(), static_cast<uint64_t>(runs + 1));
    std::vector<std::string> colors;
    const auto path = Snake(colors);
    b.SetColors(colors);
    b.RunUntilRest();
    b.Chain(path);
    if (!b.lm->DragBlocked()) {
      state.SkipWithError("the chain was not released into a cascade");
      break;
    }
    const double startGame = b.e.clock().time();
    state.ResumeTiming();

    const double start = ThreadSeconds();
    long n = 0;
    double unblocked = -1;
    do {
      b.e.Frame();
      ++n;
      if (unblocked < 0 && !b.lm->DragBlocked()) unblocked = b.e.clock().time();
    } while (!b.AtRest() && n < 60 * 60);
    const double spent = ThreadSeconds() - start;

    state.PauseTiming();
    cpu += spent;
    frames += n;
    cascadeTime += unblocked - startGame;
    restTime += b.e.clock().time() - startGame;
    ++runs;
    state.ResumeTiming();
  }
  if (frames > 0) {
    state.counters["us_per_frame"] = cpu / static_cast<double>(frames) * 1e6;
    state.counters["cascade_game_s"] = cascadeTime / static_cast<double>(runs);
    state.counters["rest_game_s"] = restTime / static_cast<double>(runs);
    state.counters["frames"] = static_cast<double>(frames) / static_cast<double>(runs);
  }
}
BENCHMARK(BM_CascadeAfterChainOf20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bc
