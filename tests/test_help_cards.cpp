// What a level's help cards are about, read from its text alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "board/LevelDef.h"
#include "board/Square.h"
#include "match/ChainSearch.h"
#include "match/Item.h"
#include "tests/board_fixture.h"
#include "tutorial/GuidedMove.h"
#include "tutorial/HelpCards.h"

namespace bc {
namespace {

std::vector<HelpTopic> Topics(const std::string& head, const std::string& rows) {
  const LevelParse p = ParseLevel("SIZE 3/2\nLIMIT 0/10\nCOLOR LIMIT 3\nSTARS 10/20/30\n" + head + rows, LevelDef{}, 4);
  EXPECT_TRUE(p.ok()) << head << rows;
  return HelpTopicsOf(p.def);
}

TEST(HelpCards, TopicsComeFromTheCellsTheGoalAndTheLimit) {
  using T = HelpTopic;
  const struct {
    const char* what;
    std::string head, rows;
    std::vector<HelpTopic> topics;
  } cases[] = {
      {"plain score level", "MODE 0\n", "11 11 11\n11 11 11\n", {}},
      {"a hole", "MODE 0\n", "11 00 11\n11 11 11\n", {T::Holes}},
      {"tiles, single and double", "MODE 3\n", "21 61 11\n11 11 11\n", {T::Blocks, T::DoubleBlocks}},
      {"a cage over a tile", "MODE 4\nCAGE 3\n", "23 11 11\n11 11 11\n", {T::Blocks, T::Cages}},
      {"stones single and double", "MODE 0\n", "14 15 11\n11 11 11\n", {T::SolidBlocks}},
      {"a rock and moss", "MODE 0\n", "17 11 18\n11 11 11\n", {T::Undestroyable, T::Thriving}},
      {"obstacle digits on a hole count for nothing", "MODE 0\n", "03 11 11\n11 11 11\n", {T::Holes}},
      {"colours", "MODE 2\nCOLLECT COUNT 5\nCOLLECT ITEMS 1\n", "11 11 11\n11 11 11\n", {T::Colours}},
      {"ingredients", "MODE 1\nCOLLECT COUNT 2\nCOLLECT ITEMS 0\n", "11 11 11\n11 11 11\n", {T::Ingredients}},
      {"bombs", "MODE 5\nBOMBS 2/6\n", "11 11 11\n11 11 11\n", {T::Bombs}},
  };
  for (const auto& c : cases) EXPECT_EQ(Topics(c.head, c.rows), c.topics) << c.what;
  const LevelParse timed = ParseLevel("MODE 0\nSIZE 3/2\nLIMIT 1/60\nSTARS 1/2/3\n11 11 11\n11 11 11\n");
  EXPECT_EQ(HelpTopicsOf(timed.def), std::vector<HelpTopic>{T::Clock});
}

TEST(HelpCards, EveryTopicHasItsOwnKeyAndAShortText) {
  std::set<std::string> keys;
  for (size_t i = 0; i < kHelpTopicCount; ++i) {
    const HelpCardText& c = HelpCardFor(static_cast<HelpTopic>(i));
    EXPECT_TRUE(keys.insert(HelpSeenKey(static_cast<HelpTopic>(i))).second) << c.key;
    EXPECT_LE(std::string(c.text).size(), 80u) << c.key;  // three lines of the card at most
  }
}

// The guided first move: among the board's chains of three, one that meets
// the topic's obstacle (through it, over it, beside it or under it); none for
// topics without a guided move or when no chain meets the obstacle.
TEST(GuidedMove, PicksAChainThatMeetsTheObstacle) {
  using T = HelpTopic;
  struct Case {
    const char* what;
    T topic;
    std::vector<std::string> cells, colours;
    std::pair<int, int> meets;  // a cell the chain must hold; -1, -1: no chain
  };
  // Each board has a chain of colour 0 on the top row that meets nothing, and
  // one of another colour that meets the obstacle.
  const Case cases[] = {
      {"through a cage", T::Cages, {"11 11 11 13", "11 11 11 11", "11 11 11 11"}, {"0002", "1122", "1212"}, {3, 0}},
      {"over tiles", T::Blocks, {"11 11 11 11", "11 11 11 11", "21 21 21 11"}, {"0002", "1212", "2221"}, {1, 2}},
      {"beside a stone", T::SolidBlocks, {"11 11 11 11", "11 11 11 11", "14 11 11 11"}, {"0001", "2211", "x212"}, {1, 2}},
      {"beside moss, the chain that meets it twice", T::Thriving, {"11 11 11 11", "11 11 11 11", "11 11 11 18"},
       {"0001", "1122", "121x"}, {3, 1}},
      {"no chain meets the rock", T::Undestroyable, {"11 11 11 11", "11 11 11 11", "11 11 11 17"}, {"0001", "1134", "225x"},
       {-1, -1}},
      {"the clock has none", T::Clock, {"11 11 11 11", "11 11 11 11", "11 11 11 11"}, {"0001", "1122", "1212"}, {-1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = "MODE 0\nSIZE 4/3\nLIMIT 0/10\nCOLOR LIMIT 3\nSTARS 10/20/30\n";
    for (const std::string& r : c.cells) text += r + "\n";
    test::Board b(text);
    ASSERT_TRUE(b.loaded);
    b.SetColors(c.colours);
    const std::vector<Item*> chain = FindGuidedChain(ChainBoard(*b.lm), c.topic);
    if (c.meets.first < 0) {
      EXPECT_TRUE(chain.empty());
      continue;
    }
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_NE(std::find(chain.begin(), chain.end(), b.At(c.meets.first, c.meets.second)), chain.end());
    for (Item* it : chain) EXPECT_EQ(it->COLOR, chain.front()->COLOR);
    for (size_t k = 0; k + 1 < chain.size(); ++k) {  // neighbours, diagonals counting
      const Square *a = chain[k]->square.get(), *z = chain[k + 1]->square.get();
      EXPECT_LE(std::abs(a->col - z->col), 1);
      EXPECT_LE(std::abs(a->row - z->row), 1);
    }
  }
}

}  // namespace
}  // namespace bc
