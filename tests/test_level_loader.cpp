/*
 * Feeds level texts to LevelManager's parser and checks the settings, the grid and the error it
 * leaves behind. Loader sets up an engine with an ingredient catalogue and a manager on one
 * object, and its Parse runs one text. Parses through the same Loader share state, which the
 * checks on kept and reset fields rely on; the table-driven tests build a new Loader per row, so
 * no row sees another's values. A grid cell is two digits, block first and obstacle second. The
 * last test goes through LoadLevel, which picks its text by a stored setting.
 */
#include <gtest/gtest.h>

#include "account/InitScript.h"
#include "play/LevelManager.h"
#include "tests/engine_fixture.h"

namespace bc {
namespace {

struct Loader {
  Engine e{test::QuietConfig()};
  // Both point at components made in e's world, so they must not be used once this Loader is gone.
  InitScript* init = nullptr;
  LevelManager* lm = nullptr;
  // The catalogue is filled before LevelManager is added, so the manager meets a complete list
  // from its first moment. Log capture is turned on first because some tests search the log for
  // messages.
  explicit Loader(int catalogue = 3) {
    e.log().capture(true);
    GameObject* o = e.world().CreateObject("LevelManager");
    init = o->AddComponent<InitScript>();
    for (int i = 0; i < catalogue; ++i) {
      auto c = std::make_shared<CollectedIngredients>();
      c->name = "ingredient" + std::to_string(i);
      init->collectedIngredients.push_back(c);
    }
    lm = o->AddComponent<LevelManager>();
  }
  bool Parse(const std::string& text) { return lm->ProcessGameDataFromString(text); }
  // Cells lie row by row: with 4 columns, column 1 of row 1 is index 1 * 4 + 1 = 5. The width is
  // that of the latest SIZE line, so call this only after a parse that sized the grid, with col
  // and row inside it.
  SquareBlocks Cell(int col, int row) const { return lm->levelSquaresFile[static_cast<size_t>(row * lm->maxCols + col)]; }
};

TEST(LevelLoader, CompleteLevelWithEveryKindOfCell) {
  Loader l;
  ASSERT_TRUE(l.Parse(
      "MODE 3\r\nSIZE 4/3\r\nLIMIT 0/25\r\nCOLOR LIMIT 5\r\nSTARS 100/200/300\r\nGETSTARS 2\r\nCAGE 3\r\n"
      "11 00 21 61\r\n13 23 03 14\r\n15 17 18 92\r\n"));
  EXPECT_EQ(l.lm->target, Target::BLOCKS);
  EXPECT_EQ(l.lm->maxCols, 4);
  EXPECT_EQ(l.lm->maxRows, 3);
  EXPECT_EQ(l.lm->limitType, LIMIT::MOVES);
  EXPECT_EQ(l.lm->Limit, 25);
  EXPECT_EQ(l.lm->colorLimit, 5);
  EXPECT_EQ(l.lm->star1, 100);
  EXPECT_EQ(l.lm->star3, 300);
  EXPECT_EQ(l.lm->starsTargetCount, CollectStars::STARS_2);
  EXPECT_EQ(l.lm->cageHP, 3);
  EXPECT_EQ(l.lm->squaresArray.size(), 12u);
  EXPECT_EQ(l.Cell(3, 0).block, SquareTypes::DOUBLEBLOCK);
  EXPECT_EQ(l.Cell(1, 1).block, SquareTypes::BLOCK);
  EXPECT_EQ(l.Cell(1, 1).obstacle, SquareTypes::WIREBLOCK);
  // The cell is "92": a first digit of 9 is stored as the number 9, so the check needs a cast
  // rather than a name.
  EXPECT_EQ(l.Cell(3, 2).block, static_cast<SquareTypes>(9));
  // Blocks: 21 and 23 count one, 61 two. Cages: a second digit 3 on a cell that carries
  // obstacles (13, 23); one under a hole (03) builds no cage and is not a goal.
  EXPECT_EQ(l.lm->TargetBlocks(), 4);
  EXPECT_EQ(l.lm->TargetCages, 2);
}

// Each row checks one keyword line, often with a second check that a similar keyword did not catch
// it too. "COLOR LIMIT 4" must leave the move limit at 30, and "GETSTARS 3" must leave star1 at 0.
// Repeated keywords, spaces around a slash and a doubled slash are accepted, and numbers after the
// third on a STARS line are ignored.
TEST(LevelLoader, KeywordLines) {
  struct Case {
    const char* text;
    std::function<void(const LevelManager&)> check;
  };
  const std::vector<Case> cases = {
      {"COLOR LIMIT 4\n", [](const LevelManager& m) { EXPECT_EQ(m.colorLimit, 4); EXPECT_EQ(m.Limit, 30); }},
      {"GETSTARS 3\n", [](const LevelManager& m) { EXPECT_EQ(m.starsTargetCount, CollectStars::STARS_3); EXPECT_EQ(m.star1, 0); }},
      {"MODE 2 MODE\n", [](const LevelManager& m) { EXPECT_EQ(m.target, Target::ITEMS); }},
      {"MODEMODE 1\n", [](const LevelManager& m) { EXPECT_EQ(m.target, Target::COLLECT); }},
      {"LIMIT 1 / 90 \r\n", [](const LevelManager& m) { EXPECT_EQ(m.limitType, LIMIT::TIME); EXPECT_EQ(m.Limit, 90); }},
      {"STARS 10//20/30/99\n", [](const LevelManager& m) { EXPECT_EQ(m.star2, 20); EXPECT_EQ(m.star3, 30); }},
      {"BOMBS 2/7\n", [](const LevelManager& m) { EXPECT_EQ(m.bombsCollect, 2); EXPECT_EQ(m.bombTimer, 7); }},
      {"CAGE 2\n", [](const LevelManager& m) { EXPECT_EQ(m.cageHP, 2); }},
  };
  for (const Case& c : cases) {
    // A new Loader per row keeps the starting values intact; otherwise a check such as star1 being
    // 0 would depend on the rows before it.
    Loader l;
    EXPECT_TRUE(l.Parse(c.text)) << c.text;
    c.check(*l.lm);
  }
  Loader l;
  l.Parse("BOMBS 1/3\n");
  EXPECT_TRUE(l.e.log().Contains("load bomb"));
}

TEST(LevelLoader, AbsentLinesKeepValuesAndResetFieldsAreReset) {
  Loader l;
  // Sets values that differ from what the next text gives, so the checks below can tell a kept
  // field from a reset one.
  ASSERT_TRUE(l.Parse("MODE 5\nGETSTARS 1\nBOMBS 3/4\nCOLLECT COUNT 2/2\nSIZE 2/1\n21 13\n"));
  ASSERT_TRUE(l.Parse("SIZE 2/1\n11 11\n"));
  EXPECT_EQ(l.lm->target, Target::BOMBS);                   // kept
  EXPECT_EQ(l.lm->starsTargetCount, CollectStars::STAR_1);  // kept
  EXPECT_EQ(l.lm->bombTimer, 4);                            // kept
  EXPECT_EQ(l.lm->bombsCollect, 0);                         // reset
  EXPECT_TRUE(l.lm->ingrTarget.empty());                    // reset
  EXPECT_EQ(l.lm->TargetBlocks(), 0);
  EXPECT_EQ(l.lm->TargetCages, 0);

  // Loading the same text twice gives the same settings.
  const std::string text = "MODE 1\nCOLLECT COUNT 3/4\nCOLLECT ITEMS 2/1\nSIZE 3/1\n61 13 11\n";
  ASSERT_TRUE(l.Parse(text));
  ASSERT_TRUE(l.Parse(text));
  // Two entries, not four: the goal list is rebuilt by each parse rather than added to. The counts
  // below work the same way, with 61 giving two blocks and 13 one cage.
  EXPECT_EQ(l.lm->ingrTarget.size(), 2u);
  EXPECT_EQ(l.lm->TargetBlocks(), 2);
  EXPECT_EQ(l.lm->TargetCages, 1);
}

TEST(LevelLoader, GridRowsShortLongAndBlank) {
  Loader l;
  ASSERT_TRUE(l.Parse("SIZE 3/3\n21\n   \n\r\n14 14 17\n"));
  EXPECT_EQ(l.Cell(0, 0).block, SquareTypes::BLOCK);
  EXPECT_EQ(l.Cell(1, 0).block, SquareTypes::EMPTY);  // a short row leaves the rest plain
  // Lines of blanks or a lone carriage return are no rows: the next row is row 1.
  EXPECT_EQ(l.Cell(2, 1).obstacle, SquareTypes::UNDESTROYABLE);
  // Row 2 has no line in the text, so its obstacle stays NONE. That differs from a cell read as
  // "11", whose obstacle is EMPTY.
  EXPECT_EQ(l.Cell(0, 2).obstacle, SquareTypes::NONE);
  // A file edited on Windows, with a trailing blank line, loads.
  EXPECT_TRUE(l.Parse("SIZE 2/1\r\n11 11\r\n\r\n"));

  // A long row spills into the next row, whose own tokens overwrite it.
  ASSERT_TRUE(l.Parse("SIZE 2/2\n21 21 13\n11\n"));
  EXPECT_EQ(l.Cell(0, 1).obstacle, SquareTypes::EMPTY);  // "11" replaced the spilled "13"
  EXPECT_EQ(l.lm->TargetCages, 0);
  EXPECT_EQ(l.lm->TargetBlocks(), 2);
}

TEST(LevelLoader, CollectTargetsShareCatalogueEntries) {
  Loader l(3);
  ASSERT_TRUE(l.Parse("MODE 1\nCOLLECT COUNT 5/6/7/8\nCOLLECT ITEMS 1/0\n"));
  // Four counts were given, but for MODE 1 each goal is a catalogue entry, so the fourth has
  // nothing to attach to and is dropped.
  ASSERT_EQ(l.lm->ingrTarget.size(), 3u);  // the catalogue has three entries
  // Compares pointers, not contents: the goal is the catalogue object itself, so counts and names
  // set by a level change the catalogue as well.
  EXPECT_EQ(l.lm->ingrTarget[0], l.init->collectedIngredients[0]);
  // Entry 0 takes entry 1's name, then entry 1 takes the changed entry 0's: both show the second ingredient.
  EXPECT_EQ(l.init->collectedIngredients[0]->name, "ingredient1");
  EXPECT_EQ(l.init->collectedIngredients[1]->name, "ingredient1");
  EXPECT_TRUE(l.lm->ingrTarget[1]->check);
  EXPECT_EQ(l.init->collectedIngredients[2]->count, 7);

  ASSERT_TRUE(l.Parse("MODE 0\nCOLLECT COUNT 5/6/7/8\n"));
  EXPECT_EQ(l.lm->ingrTarget.size(), 4u);  // other goals make their own entries
  EXPECT_EQ(l.lm->ingrTarget[3]->name, "");

  ASSERT_TRUE(l.Parse("MODE 2\nCOLLECT COUNT 10/12\nCOLLECT ITEMS 0/5\nCOLOR LIMIT 6\n"));
  // Item numbers in the text start at 0 while the enum names start at 1, so 0 gives Item1 and 5
  // gives Item6. Colour 5 is allowed only because the colour limit is 6.
  EXPECT_EQ(l.lm->collectItems[0], CollectItems::Item1);
  EXPECT_EQ(l.lm->collectItems[1], CollectItems::Item6);
}

TEST(LevelLoader, FailuresStopAtTheirLineAndKeepWhatWasRead) {
  struct Case {
    const char* text;
    int line;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"MODE 2\nSIZE 7\n", 2, "SIZE needs 2 numbers"},
      {"STARS 1/2\n", 1, "STARS needs 3"},
      {"MODE 0\n\nLIMIT x/5\n", 3, "\"x\" in LIMIT"},
      {"MODE 99999999999\n", 1, "not a whole number"},
      {"SIZE 2/1\n1\n", 2, "not two digits"},
      {"SIZE 2/1\n1a 11\n", 2, "not two digits"},
      {"SIZE 2/1\n11 11\n11\n", 3, "more cells"},
      {"SIZE 2/1\n11 11 11\n", 2, "more cells"},
      {"MODE 2\nCOLLECT ITEMS 0/1/2/3/4/5/0\n", 2, "more than 6"},
      {"MODE 1\nCOLLECT COUNT 3\nCOLLECT ITEMS 9\n", 3, "not an ingredient"},
      {"MODE 9\n", 1, "not a goal kind"},
      {"LIMIT 2/30\n", 1, "neither moves"},
      {"SIZE 0/5\n", 1, "outside 1 to 64"},
      {"SIZE 100000/100000\n", 1, "outside 1 to 64"},
      {"COLOR LIMIT 7\n", 1, "outside 1 to 6"},
      // Goals that could never be met, and numbers the game would overflow adding to.
      {"MODE 2\nCOLLECT COUNT 5/5\nCOLLECT ITEMS 1/4\nCOLOR LIMIT 4\n", 3, "not among the level's 4 colours"},
      {"MODE 2\nCOLLECT ITEMS 2147483647\n", 2, "not a colour"},
      {"MODE 2\nCOLLECT ITEMS -1\n", 2, "not a colour"},
      {"CAGE -2\n", 1, "CAGE -2 is outside"},
      {"CAGE -2147483648\n", 1, "outside 0 to"},
      {"MODE 1\nCOLLECT COUNT 2147483647/2147483647\n", 2, "outside 0 to"},
      {"LIMIT 0/2147483647\n", 1, "outside 0 to"},
      {"BOMBS 1/-5\n", 1, "outside 0 to"},
  };
  for (const Case& c : cases) {
    Loader l;
    EXPECT_FALSE(l.Parse(c.text)) << c.text;
    EXPECT_EQ(l.lm->lastLoadError().line, c.line) << c.text;
    EXPECT_NE(l.lm->lastLoadError().message.find(c.reason), std::string::npos) << l.lm->lastLoadError().message;
    EXPECT_TRUE(l.e.log().Contains("line " + std::to_string(c.line))) << c.text;
  }
  Loader l;
  EXPECT_FALSE(l.Parse("11 11\n"));  // no grid sized yet in this run
  // The bad number is on the third line, so MODE and SIZE have already taken effect and stay,
  // while the limit keeps its starting 30.
  EXPECT_FALSE(l.Parse("MODE 2\nSIZE 5/4\nLIMIT 0/x\n"));
  EXPECT_EQ(l.lm->target, Target::ITEMS);  // read before the failure
  EXPECT_EQ(l.lm->maxCols, 5);
  EXPECT_EQ(l.lm->Limit, 30);  // not reached
}

TEST(LevelLoader, LoadLevelReadsTheOpenLevelResource) {
  Loader l;
  // The key has no file extension, and the number after the slash is the level that LoadLevel
  // looks up.
  l.e.resources().AddText("Levels/1", "MODE 0\nSIZE 1/1\n11\n");
  l.e.resources().AddText("Levels/7", "MODE 4\nCOLLECT COUNT 1/1\nSIZE 1/1\n13\n");
  EXPECT_TRUE(l.lm->LoadLevel());  // "OpenLevel" absent: level 1
  EXPECT_EQ(l.lm->currentLevel, 1);
  l.e.settings().SetInt("OpenLevel", 7);
  EXPECT_TRUE(l.lm->LoadLevel());
  EXPECT_EQ(l.lm->currentLevel, 7);
  EXPECT_EQ(l.lm->target, Target::CAGES);
  EXPECT_EQ(l.lm->NumIngredients, 2);
  l.e.settings().SetInt("OpenLevel", 99999);  // no such level is shipped
  EXPECT_FALSE(l.lm->LoadLevel());
  // The message names the resource that was looked for, so a wrong level number can be read
  // straight from the error.
  EXPECT_NE(l.lm->lastLoadError().message.find("Levels/99999"), std::string::npos);
}

}  // namespace
}  // namespace bc
