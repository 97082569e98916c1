// The level parse on its own: texts in, plain definitions or errors out, no engine.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "board/LevelDef.h"

namespace bc {
namespace {

// Bounds the catalogue positions a collect goal may use to 0 to 2, which the expected targets and
// the last bad text below rely on.
constexpr size_t kCatalogue = 3;

// Cells are stored row by row, so the index depends on the definition's own width: in a grid 4
// wide, column 1 of row 1 is entry 5. The column must be below maxCols and the row below maxRows,
// as nothing here checks them.
SquareBlocks Cell(const LevelDef& d, int col, int row) {
  return d.levelSquaresFile[static_cast<size_t>(row * d.maxCols + col)];
}

TEST(ParseLevel, GoodTextsGiveTheirDefinitionAndTheSameOneWhenReadAgain) {
  struct Case {
    const char* text;
    // Takes the whole parse result, since resized and bombLines are kept outside the definition.
    std::function<void(const LevelParse&)> check;
  };
  const std::vector<Case> cases = {
      {"MODE 3\r\nSIZE 4/2\r\nLIMIT 1/90\r\nCOLOR LIMIT 5\r\nSTARS 100/200/300\r\nGETSTARS 2\r\nCAGE 3\r\n"
       "11 00 21 61\r\n13 23 03 92\r\n",
       [](const LevelParse& p) {
         const LevelDef& d = p.def;
         EXPECT_EQ(d.target, Target::BLOCKS);
         EXPECT_EQ(d.maxCols, 4);
         EXPECT_EQ(d.maxRows, 2);
         EXPECT_EQ(d.limitType, LIMIT::TIME);
         EXPECT_EQ(d.Limit, 90);
         EXPECT_EQ(d.colorLimit, 5);
         EXPECT_EQ(d.star2, 200);
         EXPECT_EQ(d.starsTargetCount, CollectStars::STARS_2);
         EXPECT_EQ(d.cageHP, 3);
         EXPECT_EQ(d.levelSquaresFile.size(), 8u);
         // The first digit of a cell is its block and the second its obstacle, so "61" is a double
         // block with nothing on it.
         EXPECT_EQ(Cell(d, 3, 0), (SquareBlocks{SquareTypes::DOUBLEBLOCK, SquareTypes::EMPTY}));
         EXPECT_EQ(Cell(d, 1, 1), (SquareBlocks{SquareTypes::BLOCK, SquareTypes::WIREBLOCK}));
         // A digit without a named type here is still kept as its number.
         EXPECT_EQ(Cell(d, 3, 1).block, static_cast<SquareTypes>(9));
         // "21" and "23" count one each and the double block "61" counts two.
         EXPECT_EQ(d.targetBlocks, 4);
         EXPECT_EQ(d.TargetCages, 2);  // 13 and 23; a cage digit under a hole is no goal
         EXPECT_TRUE(p.resized);
         EXPECT_TRUE(d.gridSized);
       }},
      // A collect goal's targets are catalogue entries by position (no more than it has),
      // named in the order read; other goals make targets of their own.
      {"MODE 1\nCOLLECT COUNT 5/6/7/8\nCOLLECT ITEMS 1/0\n",
       [](const LevelParse& p) {
         // Four counts are given but the catalogue has three entries, so the 8 is dropped.
         EXPECT_EQ(p.def.ingredients, (std::vector<IngredientTarget>{{5, 0}, {6, 1}, {7, 2}}));
         // Each pair is the place in the list, then the catalogue entry read there: 1/0 gives {0,
         // 1} and {1, 0}.
         EXPECT_EQ(p.def.namings, (std::vector<IngredientNaming>{{0, 1}, {1, 0}}));
         EXPECT_FALSE(p.resized);
       }},
      {"MODE 0\nCOLLECT COUNT 5/6/7/8\nCOLLECT ITEMS 1/0\n",
       [](const LevelParse& p) {
         // Here the catalogue sets no limit: all four counts stay, with -1 in place of a position.
         EXPECT_EQ(p.def.ingredients, (std::vector<IngredientTarget>{{5, -1}, {6, -1}, {7, -1}, {8, -1}}));
         EXPECT_TRUE(p.def.namings.empty());
       }},
      {"MODE 2\nCOLLECT COUNT 10/12\nCOLLECT ITEMS 0/5\nCOLOR LIMIT 6\n",
       [](const LevelParse& p) {
         // Colours are numbered from 0 in the text, so 0 gives Item1 and 5 gives Item6; places not
         // listed stay None.
         EXPECT_EQ(p.def.collectItems[0], CollectItems::Item1);
         EXPECT_EQ(p.def.collectItems[1], CollectItems::Item6);
         EXPECT_EQ(p.def.collectItems[2], CollectItems::None);
       }},
      {"BOMBS 2/7\nBOMBS 3/9\n",
       [](const LevelParse& p) {
         // A later BOMBS line replaces the values of an earlier one, while bombLines counts both.
         EXPECT_EQ(p.def.bombsCollect, 3);
         EXPECT_EQ(p.def.bombTimer, 9);
         EXPECT_EQ(p.bombLines, 2);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const LevelParse p = ParseLevel(c.text, LevelDef{}, kCatalogue);
    ASSERT_TRUE(p.ok()) << p.error->message;
    c.check(p);
    // Reading the text over its own result catches anything that adds up instead of starting
    // afresh, such as 4 target blocks becoming 8.
    const LevelParse again = ParseLevel(c.text, p.def, kCatalogue);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.def, p.def);
  }
}

TEST(ParseLevel, BadTextsNameTheirLineAndWhy) {
  struct Case {
    std::string text;
    int line;
    std::string message;
  };
  // Lines count from 1, blank ones included, and a quoted word is cut after 40 characters. A
  // carriage return is accepted after a full cell, but in "1\r" it stands as the second digit and
  // is refused. Listed colours are held against a COLOR LIMIT that comes later, yet the error
  // names the COLLECT ITEMS line: with limit 4, only 0 to 3 pass.
  const std::vector<Case> cases = {
      {"MODE 2\nSIZE 7\n", 2, "SIZE needs 2 numbers separated by \"/\""},
      {"STARS 1/2\n", 1, "STARS needs 3 numbers separated by \"/\""},
      {"MODE 0\n\nLIMIT x/5\n", 3, "\"x\" in LIMIT is not a whole number"},
      {"MODE " + std::string(50, '7') + "\n", 1, "\"" + std::string(40, '7') + "...\" in MODE is not a whole number"},
      {"MODE 9\n", 1, "MODE 9 is not a goal kind (0 to 5)"},
      {"LIMIT 2/30\n", 1, "LIMIT kind 2 is neither moves (0) nor time (1)"},
      {"LIMIT 0/1000001\n", 1, "LIMIT 1000001 is outside 0 to 1000000"},
      {"SIZE 0/5\n", 1, "SIZE 0/5 is outside 1 to 64"},
      {"COLOR LIMIT 7\n", 1, "COLOR LIMIT 7 is outside 1 to 6"},
      {"BOMBS 1/-5\n", 1, "BOMBS -5 is outside 0 to 1000000"},
      {"CAGE -2\n", 1, "CAGE -2 is outside 0 to 1000000"},
      {"11 11\n", 1, "a grid row comes before the SIZE line"},
      {"SIZE 2/1\n1a 11\n", 2, "cell \"1a\" is not two digits"},
      {"SIZE 2/1\n11 1\r\n", 2, "cell \"1\\r\" is not two digits"},
      {"SIZE 2/1\n11 11\n11\n", 3, "the grid has more cells than SIZE 2/1"},
      {"MODE 2\nCOLLECT ITEMS 0/1/2/3/4/5/0\n", 2, "COLLECT ITEMS lists more than 6 colours"},
      {"MODE 2\nCOLLECT ITEMS -1\n", 2, "COLLECT ITEMS -1 is not a colour (0 to 5)"},
      {"MODE 2\nCOLLECT ITEMS 1/4\nCOLOR LIMIT 4\n", 2, "COLLECT ITEMS 4 is not among the level's 4 colours (COLOR LIMIT)"},
      {"MODE 1\nCOLLECT COUNT 3\nCOLLECT ITEMS 9\n", 3,
       "COLLECT ITEMS 9 is not an ingredient of the catalogue (0 to 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const LevelParse p = ParseLevel(c.text, LevelDef{}, kCatalogue);
    // Stops here on an unexpected success, because the next checks read through p.error.
    ASSERT_FALSE(p.ok());
    EXPECT_EQ(p.error->line, c.line);
    EXPECT_EQ(p.error->message, c.message);
  }
}

TEST(ParseLevel, StartsFromTheDefinitionItIsGiven) {
  LevelDef from;
  from.target = Target::BOMBS;
  from.Limit = 12;
  from.bombsCollect = 3;
  from.bombTimer = 4;
  from.ingredients = {{2, -1}};
  from.targetBlocks = 5;
  from.TargetCages = 1;

  // Absent lines keep their values; the counts and targets start afresh.
  const LevelParse p = ParseLevel("SIZE 2/1\n21 11\n", from);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.def.target, Target::BOMBS);
  EXPECT_EQ(p.def.Limit, 12);
  EXPECT_EQ(p.def.bombTimer, 4);
  EXPECT_EQ(p.def.bombsCollect, 0);
  EXPECT_TRUE(p.def.ingredients.empty());
  // Only the new "21" counts; the 5 passed in is not added to.
  EXPECT_EQ(p.def.targetBlocks, 1);
  EXPECT_EQ(p.def.TargetCages, 0);

  // A grid once sized takes rows without a SIZE line of its own, over its old cells.
  const LevelParse rows = ParseLevel("13\n", p.def);
  ASSERT_TRUE(rows.ok());
  EXPECT_FALSE(rows.resized);
  EXPECT_EQ(Cell(rows.def, 0, 0).obstacle, SquareTypes::WIREBLOCK);
  EXPECT_EQ(rows.def.targetBlocks, 0);  // the old "21" was overwritten
  // The cage digit of the new "13" is counted just as it is in a text with a SIZE line.
  EXPECT_EQ(rows.def.TargetCages, 1);

  // A failure keeps the lines before it and the given values after it.
  const LevelParse failed = ParseLevel("MODE 2\nSIZE 5/4\nCOLLECT ITEMS 1\nLIMIT 0/x\nCAGE 9\n", from);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error->line, 4);
  EXPECT_EQ(failed.def.target, Target::ITEMS);
  EXPECT_EQ(failed.def.maxCols, 5);
  EXPECT_EQ(failed.def.collectItems[0], CollectItems::Item2);
  // SIZE was read before the failure, so the new grid size is reported even though the parse
  // failed.
  EXPECT_TRUE(failed.resized);
  EXPECT_EQ(failed.def.Limit, 12);
  // CAGE 9 comes after the bad line and is never applied.
  EXPECT_EQ(failed.def.cageHP, 0);
  // The counts are cleared even when the parse fails, so the 3 bombs and 5 blocks passed in are
  // gone; a caller that wants the old definition must keep its own.
  EXPECT_EQ(failed.def.bombsCollect, 0);
  EXPECT_EQ(failed.def.targetBlocks, 0);
}

}  // namespace
}  // namespace bc
