// What a level's help cards are about, read from its text alone.
#include <gtest/gtest.h>

#include <set>

#include "board/LevelDef.h"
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

}  // namespace
}  // namespace bc
