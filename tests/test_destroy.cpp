#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "tests/board_fixture.h"

namespace bc {
namespace {

// In a grid row "11" is a plain cell, "13" a caged one and "00" a hole. The limit "1/60" makes a
// timed level, the default "0/10" does not.
std::string Level(int cols, int rows, const std::vector<std::string>& grid, const std::string& extra = "",
                  const std::string& limit = "0/10") {
  // The extra text lands directly before the grid, so it must end with its own newline or the
  // first row would join it.
  std::string text = "MODE 0\nSIZE " + std::to_string(cols) + "/" + std::to_string(rows) + "\nLIMIT " + limit +
                     "\nCOLOR LIMIT 3\nSTARS 10/20/30\n" + extra;
  for (const std::string& row : grid) text += row + "\n";
  return text;
}

using test::PlainRows;

std::vector<std::string> Ones(int cols, int rows) {
  return std::vector<std::string>(static_cast<size_t>(rows), std::string(static_cast<size_t>(cols), '1'));
}

// Expects a piece at the spot, since the pointer is used unchecked. A colour bomb also gives up
// its painted colour for its own value.
void MakeKind(Item* it, ItemsTypes kind) {
  it->CurrentType = it->debugType = kind;
  if (kind == ItemsTypes::CHOCOBOMB) it->COLOR = kChocoBombColor;
}

using Placed = std::tuple<int, int, ItemsTypes>;

// Boards below keep a possible chain, so the hint search never regenerates them.
TEST(DestroyItem, CagedPieceStaysUntilItsCageBreaks) {
  test::Board b(Level(3, 2, {"11 13 11", "11 11 11"}, "CAGE 3\n"));
  ASSERT_TRUE(b.loaded);
  b.SetColors(Ones(3, 2));
  // A Ref reads as null once its piece is gone, which the end of this test checks; a plain pointer
  // would dangle there.
  Ref<Item> caged = b.At(1, 0);
  const int score = LevelManager::Score(b.e);
  caged->DestroyItem(true, false);
  b.RunSeconds(1);
  // The refused call must leave no trace: same piece, not marked as being destroyed, no points.
  ASSERT_EQ(b.At(1, 0), caged);
  EXPECT_FALSE(caged->destroying);
  EXPECT_EQ(LevelManager::Score(b.e), score);

  // Damage of 3 uses up all 3 hit points of the cage, so the cell becomes EMPTY and the same
  // DestroyItem call now removes the piece.
  EXPECT_TRUE(b.Cell(1, 0)->CheckDamage(3));
  caged->DestroyItem(true, false);
  b.RunSeconds(1);
  EXPECT_FALSE(caged);
  EXPECT_EQ(b.At(1, 0), nullptr);
  EXPECT_EQ(b.Cell(1, 0)->type, SquareTypes::EMPTY);
  EXPECT_GT(LevelManager::Score(b.e), score);
}

TEST(DestroyItem, SecondCallIsIgnored) {
  test::Board b(Level(3, 2, PlainRows(3, 2)));
  ASSERT_TRUE(b.loaded);
  b.SetColors(Ones(3, 2));
  int score = LevelManager::Score(b.e);
  b.At(0, 0)->DestroyItem(true, false);
  b.RunSeconds(1);
  const int once = LevelManager::Score(b.e) - score;
  // The baseline is read again, so the doubled call is measured alone and must earn exactly what a
  // single one did.
  score = LevelManager::Score(b.e);
  Item* twice = b.At(2, 0);
  twice->DestroyItem(true, false);
  twice->DestroyItem(true, true);
  b.RunSeconds(1);
  EXPECT_GT(once, 0);
  EXPECT_EQ(LevelManager::Score(b.e) - score, once);
}

TEST(DestroyItem, FinishesWithoutAFreeExplosion) {
  test::Board b(Level(3, 2, PlainRows(3, 2)));
  ASSERT_TRUE(b.loaded);
  b.SetColors(Ones(3, 2));
  // Drains the pool until it hands out null, so the piece below has to finish its removal with no
  // explosion object to use.
  while (b.lm->GetExplFromPool()) {
  }
  Ref<Item> piece = b.At(1, 0);
  piece->DestroyItem(true, false);
  b.RunSeconds(0.8);
  EXPECT_FALSE(piece);
  EXPECT_EQ(b.At(1, 0), nullptr);
  EXPECT_TRUE(b.lm->IsAllDestoyFinished());
}

TEST(DestroyItem, TimeBonusMarkerAddsSecondsOnlyInTimedLevels) {
  for (auto [limit, gain] : {std::pair{"1/60", 5}, std::pair{"0/10", 0}}) {
    test::Board b(Level(3, 1, {"11 11 11"}, "", limit));
    ASSERT_TRUE(b.loaded);
    b.SetColors(Ones(3, 1));
    Item* it = b.At(0, 0);
    GameObject* marker = b.e.world().CreateObject("5sec", &it->gameObject());
    const int before = b.lm->Limit;
    it->DestroyItem(true, false);
    // Read before any frame runs: the seconds must be added within the call itself. Where they
    // count, the marker is also detached from the piece; otherwise it stays its child.
    EXPECT_EQ(b.lm->Limit - before, gain) << limit;
    EXPECT_EQ(marker->parent() == nullptr, gain > 0) << limit;
  }
}

// One board and the two pictures expected of it: atOnce is taken right after the destroy call,
// before any frame, and after is taken 1.5 seconds later. The specials are placed by column, row
// and kind.
struct LineCase {
  const char* name;
  int cols, rows;
  std::vector<std::string> grid;
  std::vector<Placed> specials;
  int col, row;  // the piece destroyed directly
  std::vector<std::string> atOnce, after;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class DestroyLine : public testing::TestWithParam<LineCase> {};

TEST_P(DestroyLine, ClearsWhatItsLinesReach) {
  const LineCase& c = GetParam();
  test::Board b(Level(c.cols, c.rows, c.grid, "CAGE 5\n"));
  ASSERT_TRUE(b.loaded);
  b.SetColors(Ones(c.cols, c.rows));
  for (const auto& [col, row, kind] : c.specials) MakeKind(b.At(col, row), kind);
  b.At(c.col, c.row)->DestroyItem(true, true);
  EXPECT_EQ(b.Colors(), c.atOnce);
  b.RunSeconds(1.5);
  EXPECT_EQ(b.Colors(), c.after);
}

const auto H = ItemsTypes::HORIZONTAL_STRIPPED;
const auto V = ItemsTypes::VERTICAL_STRIPPED;

// In HorizontalHitByAColumn the V at column 1, row 0 clears column 1 at once, down to the H in row
// 3, which still shows. The H fires across its stripes, along the column already cleared, and its
// own removal then empties row 3, giving "....". Gaps stay open in these pictures: nothing falls
// or refills in the time run.
INSTANTIATE_TEST_SUITE_P(
    DestroyLines, DestroyLine,
    testing::Values(
        // The second stripe is set off once and fires its column.
        LineCase{"TwoHorizontalsInARow", 5, 4, PlainRows(5, 4), {{0, 2, H}, {3, 2, H}}, 0, 2,
                 {"111.1", "111.1", "...H.", "111.1"}, {"111.1", "111.1", ".....", "111.1"}},
        // A hit stripe fires across its stripes (the row again), then its own removal fires along them.
        LineCase{"VerticalHitByARow", 5, 4, PlainRows(5, 4), {{0, 2, H}, {3, 2, V}}, 0, 2,
                 {"11111", "11111", "...V.", "11111"}, {"111.1", "111.1", ".....", "111.1"}},
        LineCase{"HorizontalHitByAColumn", 4, 4, PlainRows(4, 4), {{1, 0, V}, {1, 3, H}}, 1, 0,
                 {"1.11", "1.11", "1.11", "1H11"}, {"1.11", "1.11", "1.11", "...."}},
        LineCase{"ColourBombSkipped", 4, 2, PlainRows(4, 2), {{0, 1, H}, {2, 1, ItemsTypes::CHOCOBOMB}}, 0, 1,
                 {"1111", "..C."}, {"1111", "..C."}},
        // Five hit points go with one line; the piece goes with them.
        LineCase{"CageOfFiveBreaks", 4, 2, {"11 11 11 11", "11 11 13 11"}, {{0, 1, H}}, 0, 1, {"1111", "...."},
                 {"1111", "...."}},
        LineCase{"Holes", 4, 2, {"11 00 11 11", "11 11 11 11"}, {{0, 0, H}}, 0, 0, {". ..", "1111"}, {". ..", "1111"}}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(DestroyLine, CageAboveFiveHoldsForOneLineAndBreaksOnTheNext) {
  test::Board b(Level(4, 2, {"11 11 11 11", "11 11 13 11"}, "CAGE 8\n"));
  ASSERT_TRUE(b.loaded);
  b.SetColors(Ones(4, 2));
  Item* caged = b.At(2, 1);
  MakeKind(b.At(0, 1), H);
  MakeKind(b.At(2, 0), V);
  b.At(0, 1)->DestroyItem(true, true);
  b.RunSeconds(1.5);
  // The first line takes 5 of the cage's 8 hit points, so 3 remain and the piece stays. The second
  // line, down column 2, is more than the remaining 3 can stand, and cage and piece go together.
  EXPECT_EQ(b.Colors(), (std::vector<std::string>{"11V1", "..1."}));
  EXPECT_EQ(b.Cell(2, 1)->cageHP, 3);
  EXPECT_EQ(b.At(2, 1), caged);
  b.At(2, 0)->DestroyItem(true, true);
  b.RunSeconds(1.5);
  EXPECT_EQ(b.Colors(), (std::vector<std::string>{"11.1", "...."}));
  EXPECT_EQ(b.Cell(2, 1)->type, SquareTypes::EMPTY);
}

TEST(DestroyLine, CrossedStripeGoesOffOnceWhenItsLineIsFiredTwice) {
  test::Board b(Level(5, 3, {"11 11 11 13 11", "11 11 11 11 11", "11 11 11 11 11"}, "CAGE 8\n"));
  ASSERT_TRUE(b.loaded);
  b.SetColors(Ones(5, 3));
  Item* caged = b.At(3, 0);
  MakeKind(b.At(0, 2), H);
  MakeKind(b.At(3, 2), H);
  // Firing the line with false leaves the origin in its cell, so the second lookup of the same
  // cell still finds a piece to fire from.
  b.At(0, 2)->DestroyHorizontal(false);
  b.At(0, 2)->DestroyHorizontal(false);
  b.RunSeconds(1.5);
  // B's own removal fires its row while A still lies in its cell, which sets A off across its stripes.
  EXPECT_EQ(b.Colors(), (std::vector<std::string>{".1111", ".11.1", "....."}));
  EXPECT_EQ(b.At(3, 0), caged);
  // The cage tells how often column 3 was fired: one pass leaves 8 - 5 = 3, while a second would
  // have broken it and taken the piece.
  EXPECT_EQ(b.Cell(3, 0)->cageHP, 3);
}

// With true, the line clears the rest of column 1, but the piece it starts from survives.
TEST(DestroyLine, BoostLeavesTheOriginInPlace) {
  test::Board b(Level(3, 2, PlainRows(3, 2)));
  ASSERT_TRUE(b.loaded);
  b.SetColors(Ones(3, 2));
  b.At(1, 0)->DestroyVertical(true);
  b.RunSeconds(1.5);
  EXPECT_EQ(b.Colors(), (std::vector<std::string>{"111", "1.1"}));
}

// The first special is the one set off; any others are bystanders that the blast may have to
// spare.
struct PackageCase {
  const char* name;
  std::vector<Placed> specials;
  std::vector<std::string> after;
};

void PrintTo(const PackageCase& c, std::ostream* os) { *os << c.name; }

class DestroyPackage : public testing::TestWithParam<PackageCase> {};

TEST_P(DestroyPackage, ClearsTheCellsAroundIt) {
  test::Board b(Level(4, 4, PlainRows(4, 4)));
  ASSERT_TRUE(b.loaded);
  b.SetColors(Ones(4, 4));
  const PackageCase& c = GetParam();
  for (const auto& [col, row, kind] : c.specials) MakeKind(b.At(col, row), kind);
  const auto& [col, row, kind] = c.specials.front();
  b.At(col, row)->DestroyItem(true, false);
  b.RunSeconds(1.5);
  EXPECT_EQ(b.Colors(), c.after);
}

// The blast covers the cell and its eight neighbours, cut off at the board's edge: from 0,0 it
// clears 2 by 2 cells, from 1,1 it clears 3 by 3.
INSTANTIATE_TEST_SUITE_P(DestroyPackages, DestroyPackage,
                         testing::Values(PackageCase{"Corner", {{0, 0, ItemsTypes::PACKAGE}},
                                                     {"..11", "..11", "1111", "1111"}},
                                         PackageCase{"Middle", {{1, 1, ItemsTypes::PACKAGE}},
                                                     {"...1", "...1", "...1", "1111"}},
                                         PackageCase{"SparesIngredientsAndColourBombs",
                                                     {{0, 0, ItemsTypes::PACKAGE},
                                                      {1, 1, ItemsTypes::CHOCOBOMB},
                                                      {0, 1, ItemsTypes::INGREDIENT}},
                                                     {"..11", "IC11", "1111", "1111"}}),
                         [](const testing::TestParamInfo<PackageCase>& info) { return std::string(info.param.name); });

// While playing, a colour bomb destroyed on its own just disappears, leaving the rest picture. In
// PreWinAnimations it also takes one colour off the board.
TEST(DestroyColourBomb, ActsWithARandomPartnerOnlyInTheWinSequence) {
  const std::vector<std::string> rest{".120", "1201", "2012"};
  for (GameState state : {GameState::Playing, GameState::PreWinAnimations}) {
    test::Board b(Level(4, 3, PlainRows(4, 3)));
    ASSERT_TRUE(b.loaded);
    b.SetColors({"0120", "1201", "2012"});
    MakeKind(b.At(0, 0), ItemsTypes::CHOCOBOMB);
    b.lm->gameStatus(state);
    b.At(0, 0)->DestroyItem(false, false);
    b.RunSeconds(1.5);
    const std::vector<std::string> after = b.Colors();
    if (state == GameState::Playing) {
      EXPECT_EQ(after, rest);
      continue;
    }
    // Exactly one colour has gone, every piece of it.
    int gone = 0;
    // The colour is random, so each candidate is tried. With '1' gone, rest becomes "..20",
    // ".20.", "20.2". All three colours occur in rest, so the candidates differ and at most one
    // can match.
    for (char colour : {'0', '1', '2'}) {
      std::vector<std::string> expected = rest;
      for (std::string& row : expected)
        for (char& ch : row)
          if (ch == colour) ch = '.';
      gone += after == expected;
    }
    EXPECT_EQ(gone, 1) << after[0] << "/" << after[1] << "/" << after[2];
  }
}

}  // namespace
}  // namespace bc
