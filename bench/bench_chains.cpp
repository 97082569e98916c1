// The bots' chain search on a 64 x 64 board of two colours: as the game fills
// it (nearly a checkerboard, two regions of 2,048 pieces) and with colours drawn
// at random. Timed: one move of each bot, from reading the board to its command
// (the search alone on the board that spends the move's whole total).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/Balance.h"
#include "app/LevelSim.h"
#include "platform/random.h"
#include "tests/board_fixture.h"
#include "tests/chain_reference.h"

namespace bc {
namespace {

std::string Level(int side, int colours) {
  std::string text = "MODE 0\nSIZE " + std::to_string(side) + "/" + std::to_string(side) + "\nLIMIT 0/30\nCOLOR LIMIT " +
                     std::to_string(colours) + "\nSTARS 100/200/300\n";
  for (const std::string& row : test::PlainRows(side, side)) text += row + "\n";
  return text;
}

// Colours drawn at random over the game's fill.
void DrawColours(test::Board& b) {
  Random rnd(7);
  std::vector<std::string> rows(64, std::string(64, '0'));
  for (std::string& row : rows)
    for (char& c : row) c = static_cast<char>('0' + rnd.Int(0, 1));
  b.SetColors(rows);
}

void BM_GreedyBotMove64x64TwoColours(benchmark::State& state) {
  test::Board b(Level(64, 2));
  size_t length = 0;
  for (auto _ : state) length = BotChain(*b.lm, true, nullptr).size();
  state.counters["command_chars"] = static_cast<double>(length);
}
BENCHMARK(BM_GreedyBotMove64x64TwoColours)->Unit(benchmark::kMillisecond);

// The same move by the walk the bots used before the search was shared (the worth
// of a plain board is nothing, so the board alone decides).
void BM_GreedyBotMove64x64TwoColoursFirstWalk(benchmark::State& state) {
  test::Board b(Level(64, 2));
  const ChainBoard board(*b.lm);
  const test::Plain plain = test::PlainOf(board, {});
  std::vector<std::pair<int, int>> starts;
  for (int s : ChainStarts(board)) starts.emplace_back(board.Col(s), board.Row(s));
  ChainValue value;
  value.perWorth = 3;
  for (auto _ : state) benchmark::DoNotOptimize(test::ReferenceWalk(plain, starts, value, 1500, false));
}
BENCHMARK(BM_GreedyBotMove64x64TwoColoursFirstWalk)->Unit(benchmark::kMillisecond);

void BM_GreedyBotMove64x64RandomTwoColours(benchmark::State& state) {
  test::Board b(Level(64, 2));
  DrawColours(b);
  for (auto _ : state) benchmark::DoNotOptimize(BotChain(*b.lm, true, nullptr));
}
BENCHMARK(BM_GreedyBotMove64x64RandomTwoColours)->Unit(benchmark::kMillisecond);

// The most a greedy move on a 64 x 64 board can walk: blocks of 5 x 5 cells in
// four colours, their corners cut off by holes and every cell worth something,
// so no path reaches a region's bound and the walks run until the move's total
// of paths is spent.
void BM_GreedyBotMove64x64SpendsItsTotal(benchmark::State& state) {
  ChainBoard board(64, 64);
  ChainWeights weights;
  weights.worth.assign(static_cast<size_t>(board.size()), 0);
  for (int r = 0; r < 64; ++r)
    for (int c = 0; c < 64; ++c) {
      const int x = c % 5, y = r % 5;
      const bool hole = (y == 0 || y == 4) ? x == 1 || x == 3 : (y == 1 || y == 3) && (x == 0 || x == 4);
      board.Place(c, r, hole ? -1 : (c / 5) % 2 + 2 * ((r / 5) % 2));
      weights.worth[static_cast<size_t>(board.Index(c, r))] = 1;
    }
  board.Flood();
  const std::vector<int> starts = ChainStarts(board);
  ChainValue value;
  value.perWorth = 3;
  ChainSearchCount count;
  for (auto _ : state) benchmark::DoNotOptimize(BestChain(board, starts, weights, value, 1500, false, &count));
  state.counters["paths"] = static_cast<double>(count.paths);
}
BENCHMARK(BM_GreedyBotMove64x64SpendsItsTotal)->Unit(benchmark::kMillisecond);

void BM_SmartBotMove64x64TwoColours(benchmark::State& state) {
  test::Board b(Level(64, 2));
  for (auto _ : state) benchmark::DoNotOptimize(SmartBotMove(*b.lm));
}
BENCHMARK(BM_SmartBotMove64x64TwoColours)->Unit(benchmark::kMillisecond);

void BM_RandomBotMove64x64TwoColours(benchmark::State& state) {
  test::Board b(Level(64, 2));
  Random shuffle(3);
  for (auto _ : state) benchmark::DoNotOptimize(BotChain(*b.lm, false, &shuffle));
}
BENCHMARK(BM_RandomBotMove64x64TwoColours)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bc
