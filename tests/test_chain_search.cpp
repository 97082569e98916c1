// The bots' chain search against the plain recursive walk the bots used
// before it was shared: on boards of many sizes, colour counts and weights the
// pruned search must give the very same chain (ties broken the same way), and
// the board model must read the level as every reader expects.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "match/ChainSearch.h"
#include "platform/random.h"
#include "tests/board_fixture.h"
#include "tests/chain_reference.h"

namespace bc {
namespace {

using Cells = std::vector<std::pair<int, int>>;
using test::Plain;
using test::ReferenceWalk;

struct SearchCase {
  const char* name;
  int cols, rows, colours;
  int holesPercent;   // cells without a piece that can join
  bool weights;       // worth, cages and specials on some cells
  ChainValue value;
  int budget;
  bool shuffled;      // starts in a drawn order, the first start with a chain wins
  int boards;
};

ChainValue Value(int perWorth, int cageWeight = 0, int longChain = 0, int specialLong = 0, int specialShort = 0) {
  ChainValue v;
  v.perWorth = perWorth;
  v.cageWeight = cageWeight;
  v.longChain = longChain;
  v.specialLong = specialLong;
  v.specialShort = specialShort;
  return v;
}

TEST(ChainSearch, PrunedSearchChoosesTheChainsOfTheFullWalk) {
  const SearchCase cases[] = {
      {"greedy, level-sized boards of four to six colours", 9, 9, 5, 5, true, Value(3), 1500, false, 300},
      {"greedy, one colour: the budget cuts every walk", 7, 7, 1, 0, false, Value(3), 1500, false, 20},
      {"greedy, two colours and holes", 12, 10, 2, 15, true, Value(3), 1500, false, 40},
      {"greedy, a small budget", 9, 9, 3, 0, true, Value(3), 40, false, 100},
      {"the goal-aware bot, cages and specials", 9, 9, 4, 5, true, Value(3, 5, 6, 8, -10), 1200, false, 300},
      {"the goal-aware bot on a cage level", 8, 8, 3, 10, true, Value(3, 14, 6, 8, -10), 1200, false, 100},
      {"the goal-aware bot, two colours", 16, 16, 2, 5, true, Value(3, 5, 6, 8, -10), 1200, false, 10},
      {"random, the first start with a chain", 9, 9, 5, 5, false, Value(0), 200, true, 300},
      {"random, wide boards of two colours", 30, 20, 2, 10, false, Value(0), 200, true, 20},
      {"lone pieces and pairs only", 6, 6, 6, 40, false, Value(3), 1500, false, 100},
      {"greedy, a 64 x 64 board of two colours", 64, 64, 2, 0, false, Value(3), 1500, false, 1},
  };
  for (const SearchCase& k : cases) {
    Random rnd(static_cast<uint64_t>(k.cols * 131 + k.colours * 7 + k.budget));
    for (int n = 0; n < k.boards; ++n) {
      Plain plain;
      plain.cols = k.cols;
      plain.rows = k.rows;
      const size_t cells = static_cast<size_t>(k.cols * k.rows);
      plain.colour.assign(cells, -1);
      plain.worth.assign(cells, 0);
      plain.cageHP.assign(cells, 0);
      plain.special.assign(cells, 0);
      ChainBoard board(k.cols, k.rows);
      ChainWeights weights;
      weights.worth.assign(static_cast<size_t>(board.size()), 0);
      weights.cageHP.assign(weights.worth.size(), 0);
      weights.special.assign(weights.worth.size(), 0);
      for (int r = 0; r < k.rows; ++r)
        for (int c = 0; c < k.cols; ++c) {
          const size_t i = static_cast<size_t>(r * k.cols + c);
          const size_t at = static_cast<size_t>(board.Index(c, r));
          if (rnd.Int(0, 99) < k.holesPercent) continue;
          plain.colour[i] = rnd.Int(0, k.colours - 1);
          board.Place(c, r, plain.colour[i]);
          if (!k.weights) continue;
          if (rnd.Int(0, 5) == 0) plain.worth[i] = weights.worth[at] = rnd.Int(1, 9);
          if (rnd.Int(0, 9) == 0) plain.cageHP[i] = weights.cageHP[at] = rnd.Int(1, 8);
          if (rnd.Int(0, 11) == 0) plain.special[i] = weights.special[at] = 1;
        }
      board.Flood();
      std::vector<int> starts = ChainStarts(board);
      if (k.shuffled)
        for (size_t i = starts.size(); i > 1; --i)
          std::swap(starts[i - 1], starts[static_cast<size_t>(rnd.Int(0, static_cast<int>(i) - 1))]);
      Cells order;
      for (int s : starts) order.emplace_back(board.Col(s), board.Row(s));
      const Cells expected = ReferenceWalk(plain, order, k.value, k.budget, k.shuffled);
      const Cells got = BestChain(board, starts, weights, k.value, k.budget, k.shuffled);
      ASSERT_EQ(got, expected) << k.name << ", board " << n;
    }
  }
}

TEST(ChainSearch, BoardModelReadsWhatChainInputCanJoin) {
  // A hole, a cage, an ingredient and a piece being destroyed, among plain pieces.
  test::Board b(
      "MODE 0\nSIZE 4/3\nLIMIT 0/10\nCOLOR LIMIT 4\nSTARS 100/200/300\n"
      "11 13 00 11\n11 11 11 11\n11 11 11 11\n");
  ASSERT_TRUE(b.loaded);
  b.SetColors({"00 1", "0011", "2233"});
  b.At(0, 2)->destroying = true;
  b.At(3, 1)->CurrentType = ItemsTypes::INGREDIENT;
  const ChainBoard board(*b.lm);
  struct Expect {
    int col, row, chain;
    bool cage;
    const char* why;
  };
  const Expect expect[] = {
      {0, 0, 0, false, "a plain piece"},
      {1, 0, 0, true, "a caged piece joins a chain"},
      {2, 0, -1, false, "a hole"},
      {3, 1, -1, false, "an ingredient never joins"},
      {0, 2, -1, false, "a piece being destroyed"},
      {1, 2, 2, false, "a piece beside one being destroyed"},
  };
  for (const Expect& e : expect) {
    EXPECT_EQ(board.at(e.col, e.row).chain, e.chain) << e.why;
    EXPECT_EQ(board.at(e.col, e.row).cage, e.cage) << e.why;
  }
  EXPECT_EQ(board.at(-1, 0).colour, -1) << "beyond the board reads as empty";
  EXPECT_EQ(board.at(4, 3).square, nullptr);
  // The regions: four zeros together, the ones, and a lone two beside a piece going away.
  EXPECT_EQ(board.at(0, 0).region, board.at(1, 1).region);
  EXPECT_EQ(board.RegionSize(board.at(0, 0).region), 4);
  EXPECT_EQ(board.RegionSize(board.at(1, 2).region), 1);
  EXPECT_EQ(board.RegionSize(board.at(2, 1).region), 2);
  EXPECT_EQ(board.RegionSize(board.at(2, 2).region), 2);
}

}  // namespace
}  // namespace bc
