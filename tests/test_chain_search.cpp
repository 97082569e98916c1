// The bots' chain search against the plain recursive walk the bots used
// before it was shared: on boards of many sizes, colour counts and weights the
// pruned search must give the very same chain (ties broken the same way), on
// boards beyond a full search's size the chain of a plain form of the rule for
// large boards, always within that rule's total of paths; and the board model
// must read the level as every reader expects.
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
      {"greedy, a full search's largest board", 10, 10, 3, 0, true, Value(3), 1500, false, 30},
      {"greedy, just beyond a full search", 11, 10, 3, 0, true, Value(3), 1500, false, 30},
      {"greedy, large boards of many regions", 24, 20, 5, 10, true, Value(3), 1500, false, 20},
      {"the goal-aware bot, large boards of many regions", 20, 20, 4, 5, true, Value(3, 5, 6, 8, -10), 1200,
       false, 20},
      {"random, a large board of many colours", 40, 30, 6, 5, false, Value(0), 200, true, 20},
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
      // Boards beyond a full search's size follow the rule for large boards.
      const bool large = static_cast<int>(starts.size()) > kFullSearchStarts;
      const Cells expected = large && !k.shuffled ? test::ReferenceLargeBoard(plain, order, k.value, k.budget)
                                                  : ReferenceWalk(plain, order, k.value, k.budget, k.shuffled);
      ChainSearchCount count;
      const Cells got = BestChain(board, starts, weights, k.value, k.budget, k.shuffled, &count);
      ASSERT_EQ(got, expected) << k.name << ", board " << n << (large ? " (large)" : "");
      if (large) {
        EXPECT_LT(count.paths, ChainSearchTotal(static_cast<int>(starts.size()), k.budget)) << k.name;
      }
    }
  }
}

// A chain as chain input would take it: three or more distinct cells of one
// colour, each next to the one before.
void ExpectValidChain(const ChainBoard& board, const Cells& chain, const char* what) {
  ASSERT_GE(chain.size(), 3u) << what;
  const int colour = board.at(chain[0].first, chain[0].second).chain;
  EXPECT_GE(colour, 0) << what;
  std::vector<char> seen(static_cast<size_t>(board.size()), 0);
  for (size_t i = 0; i < chain.size(); ++i) {
    const auto [c, r] = chain[i];
    ASSERT_TRUE(c >= 0 && r >= 0 && c < board.cols() && r < board.rows()) << what << ", cell " << i;
    EXPECT_EQ(board.at(c, r).chain, colour) << what << ", cell " << i;
    EXPECT_FALSE(seen[static_cast<size_t>(board.Index(c, r))]++) << what << ", cell " << i << " twice";
    if (i) {
      const int dc = c - chain[i - 1].first, dr = r - chain[i - 1].second;
      EXPECT_TRUE(dc >= -1 && dc <= 1 && dr >= -1 && dr <= 1) << what << ", cell " << i << " not beside the one before";
    }
  }
}

TEST(ChainSearch, LargeBoardsGiveAValidChainWithinTheirTotal) {
  // The game's fill of a 64 x 64 board of two colours is nearly a checkerboard
  // (two regions of 2,048 cells); colours drawn at random make a few huge regions
  // and many small ones. Blocks of 5 x 5 cells in four colours, each with its
  // four corners cut off by holes, make 169 regions that no path covers (a path
  // has two ends, a block four dead ends), so none reaches its bound and every
  // walk runs its full budget: more than the total lets a search walk.
  struct LargeCase {
    const char* name;
    std::function<int(int, int)> colour;
    bool worthEverywhere;  // every cell worth one: a region's bound needs all of it
    int budget;
    bool spendsTotal;
  };
  Random rnd(11);
  const LargeCase cases[] = {
      {"nearly a checkerboard", [](int c, int r) { return (c + r) % 2; }, false, 1500, false},
      {"colours drawn at random", [&](int, int) { return rnd.Int(0, 1); }, true, 1500, false},
      {"blocks of four colours with dead ends", [](int c, int r) {
         const int x = c % 5, y = r % 5;
         const bool hole = (y == 0 || y == 4) ? x == 1 || x == 3 : (y == 1 || y == 3) && (x == 0 || x == 4);
         return hole ? -1 : (c / 5) % 2 + 2 * ((r / 5) % 2);
       },
       true, 1500, true},
  };
  for (const LargeCase& k : cases) {
    ChainBoard board(64, 64);
    ChainWeights weights;
    weights.worth.assign(static_cast<size_t>(board.size()), 0);
    for (int r = 0; r < 64; ++r)
      for (int c = 0; c < 64; ++c) {
        board.Place(c, r, k.colour(c, r));
        if (k.worthEverywhere) weights.worth[static_cast<size_t>(board.Index(c, r))] = 1;
      }
    board.Flood();
    const std::vector<int> starts = ChainStarts(board);
    ChainSearchCount count;
    const Cells chain = BestChain(board, starts, weights, Value(3), k.budget, false, &count);
    ExpectValidChain(board, chain, k.name);
    const long long total = ChainSearchTotal(static_cast<int>(starts.size()), k.budget);
    // The last walk may visit the cells it can still step to once its share is spent.
    EXPECT_LE(count.paths, total + 8LL * (k.budget + 1)) << k.name;
    // Spent: what is left cannot give a walk its full budget.
    EXPECT_EQ(count.paths + k.budget > total, k.spendsTotal)
        << k.name << ": " << count.paths << " paths of " << total << " in " << count.walks << " walks";
    EXPECT_LE(count.walks, board.regions()) << k.name << ": each region is walked at most once";
    // The random bot's first chain, on the same boards.
    const Cells first = BestChain(board, starts, {}, Value(0), 200, true);
    ExpectValidChain(board, first, k.name);
  }
}

TEST(ChainSearch, TotalOfALargeBoardGrowsWithItsStarts) {
  const int budget = 1500;
  EXPECT_EQ(ChainSearchTotal(1, budget), budget);
  EXPECT_EQ(ChainSearchTotal(81, budget), 81LL * budget) << "a level's board: a budget for every start";
  EXPECT_EQ(ChainSearchTotal(kFullSearchStarts, budget), 1LL * kFullSearchStarts * budget);
  EXPECT_EQ(ChainSearchTotal(kFullSearchStarts + 1, budget), 1LL * kFullSearchStarts * budget + kPathsPerStartBeyond);
  EXPECT_EQ(ChainSearchTotal(4096, budget), 1LL * kFullSearchStarts * budget + kPathsPerStartBeyond * (4096LL - kFullSearchStarts));
  EXPECT_EQ(ChainSearchTotal(0, budget), 0);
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
