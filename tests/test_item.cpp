#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/board_fixture.h"
#include "ui/CountdownPulse.h"

namespace bc {
namespace {

std::string Level(int cols, int rows, int colors, const std::vector<std::string>& grid, const std::string& extra = "") {
  std::string text = "MODE 0\nSIZE " + std::to_string(cols) + "/" + std::to_string(rows) +
                     "\nLIMIT 0/10\nCOLOR LIMIT " + std::to_string(colors) + "\nSTARS 10/20/30\n" + extra;
  for (const std::string& row : grid) text += row + "\n";
  return text;
}

// Replaces the piece of a cell by a fresh one that picks its colour as a new piece does.
Item* Regenerate(test::Board& b, int col, int row) {
  Square* cell = b.Cell(col, row);
  if (Item* old = b.At(col, row)) b.e.world().Destroy(&old->gameObject());
  cell->item = nullptr;
  Item* fresh = cell->GenItem(false);
  b.e.Frame();
  return fresh;
}

struct ColourCase {
  const char* name;
  int cols, rows, colors;
  std::vector<std::string> grid;
  std::vector<std::string> colours;  // neighbour colours as SetColors takes them
  int col, row;                      // the cell that gets a new piece
  std::set<int> expected;            // every colour it may take, each seen over many draws
};

void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

class ItemColour : public testing::TestWithParam<ColourCase> {};

TEST_P(ItemColour, AvoidsExactlyTheTestedNeighbours) {
  const ColourCase& c = GetParam();
  test::Board b(Level(c.cols, c.rows, c.colors, c.grid, "CAGE 5\n"));
  ASSERT_TRUE(b.loaded);
  std::set<int> seen;
  for (int i = 0; i < 60; ++i) {
    b.SetColors(c.colours);
    Item* it = Regenerate(b, c.col, c.row);
    ASSERT_NE(it, nullptr);
    seen.insert(it->COLOR);
    EXPECT_EQ(it->sprRenderer->sprite, it->items[static_cast<size_t>(it->COLOR)]);
  }
  EXPECT_EQ(seen, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    ItemColours, ItemColour,
    testing::Values(
        // The cell above is never tested, and a single column has no side neighbours.
        ColourCase{"OneColumn", 1, 2, 2, {"11", "11"}, {"0", "."}, 0, 1, {0, 1}},
        // From column 1 the left neighbour is not tested; the right one is.
        ColourCase{"ColumnOneSkipsLeft", 3, 1, 3, {"11 11 11"}, {"0.1"}, 1, 0, {0, 2}},
        ColourCase{"LeftRightAndBelow", 4, 2, 4, {"11 11 11 11", "11 11 11 11"}, {".0.1", "..2."}, 2, 0, {3}},
        // Every colour excluded: all of them are drawn.
        ColourCase{"AllExcluded", 4, 2, 2, {"11 11 11 11", "11 11 11 11"}, {".0.1", "..0."}, 2, 0, {0, 1}},
        ColourCase{"CagedRightIgnored", 4, 1, 2, {"11 11 11 13"}, {".0.1"}, 2, 0, {1}},
        ColourCase{"CagedBelowIgnored", 3, 2, 2, {"11 11 11", "11 11 13"}, {".0.", "..1"}, 2, 0, {1}},
        ColourCase{"CagedLeftCounts", 4, 1, 2, {"11 13 11 11"}, {".0.0"}, 2, 0, {1}}),
    [](const testing::TestParamInfo<ColourCase>& info) { return std::string(info.param.name); });

std::string CollectLevel(int count) {
  return "MODE 1\nSIZE 3/3\nLIMIT 0/10\nCOLOR LIMIT 3\nSTARS 10/20/30\nCOLLECT COUNT " + std::to_string(count) +
         "\nCOLLECT ITEMS 0\n11 11 11\n11 11 11\n11 11 11\n";
}

int IngredientsOnBoard(test::Board& b) { return static_cast<int>(b.lm->GetIngredients(-1).size()); }

TEST(ItemIngredient, NeverInTheBottomRow) {
  test::Board b(CollectLevel(50));
  ASSERT_TRUE(b.loaded);
  for (int i = 0; i < 300; ++i) {
    Item* it = Regenerate(b, i % 3, 2);
    ASSERT_NE(it->CurrentType, ItemsTypes::INGREDIENT);
    ASSERT_LT(it->COLOR, 3);
  }
}

TEST(ItemIngredient, BecomesTheTargetAndStopsAtItsCount) {
  test::Board b(CollectLevel(1));
  ASSERT_TRUE(b.loaded);
  // Start from a board without ingredients.
  while (IngredientsOnBoard(b) > 0)
    for (Item* it : b.lm->GetIngredients(-1)) Regenerate(b, it->square->col, it->square->row);
  Item* ingredient = nullptr;
  for (int i = 0; i < 400 && !ingredient; ++i) {
    Item* it = Regenerate(b, 1, 0);
    if (it->CurrentType == ItemsTypes::INGREDIENT) ingredient = it;
  }
  ASSERT_NE(ingredient, nullptr);
  EXPECT_EQ(ingredient->COLOR, kIngredientColorBase);
  EXPECT_EQ(ingredient->sprRenderer->sprite, b.lm->ingrTarget[0]->sprite);
  EXPECT_NE(ingredient->gameObject().Find("arrow_ingredients"), nullptr);
  // The one allowed is on the board: no other cell gets one.
  const std::pair<int, int> others[] = {{0, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}};
  for (int i = 0; i < 300; ++i) {
    const auto [col, row] = others[i % 5];
    ASSERT_NE(Regenerate(b, col, row)->CurrentType, ItemsTypes::INGREDIENT);
    ASSERT_EQ(b.At(1, 0), ingredient);
  }
}

TEST(ItemReplacement, KeepsItsColourAndTakesThePendingKindInPlace) {
  struct Case {
    ItemsTypes kind;
    SpriteRef StripedItem::*look;
  };
  for (Case c : {Case{ItemsTypes::VERTICAL_STRIPPED, &StripedItem::vertical},
                 Case{ItemsTypes::HORIZONTAL_STRIPPED, &StripedItem::horizontal}}) {
    test::Board b(Level(3, 3, 3, {"11 11 11", "11 11 11", "11 11 11"}));
    ASSERT_TRUE(b.loaded);
    b.SetColors({"222", "012", "120"});
    Item* doomed = b.At(1, 1);
    doomed->NextType = c.kind;  // a flower's target, its change not yet begun
    doomed->DestroyItem(true, false);
    for (int f = 0; f < 120 && b.At(1, 1) == nullptr; ++f) b.e.Frame();
    Item* next = b.At(1, 1);
    ASSERT_NE(next, nullptr);
    ASSERT_NE(next, doomed);
    EXPECT_EQ(next->COLOR, 1);
    EXPECT_EQ(next->sprRenderer->sprite, next->stripedItems[1].*(c.look));
    EXPECT_FALSE(next->falling);
    const Vector3 cell = b.Cell(1, 1)->transform().position();
    EXPECT_FLOAT_EQ(next->transform().position().x, cell.x);
    EXPECT_FLOAT_EQ(next->transform().position().y, cell.y);
    b.RunSeconds(1);
    EXPECT_EQ(next->CurrentType, c.kind);
    EXPECT_EQ(next->NextType, ItemsTypes::NONE);
    EXPECT_EQ(next->COLOR, 1);
  }
}

TEST(ItemKindChange, ToNoneKeepsTheKindAndSpecialsTakeTheirLook) {
  test::Board b(Level(3, 3, 3, {"11 11 11", "11 11 11", "11 11 11"}));
  ASSERT_TRUE(b.loaded);
  b.SetColors({"012", "120", "201"});
  Item* it = b.At(0, 1);
  it->NextType = ItemsTypes::PACKAGE;
  it->ChangeType();
  b.RunSeconds(0.5);
  EXPECT_EQ(it->CurrentType, ItemsTypes::PACKAGE);
  EXPECT_EQ(it->debugType, ItemsTypes::PACKAGE);
  EXPECT_EQ(it->sprRenderer->sprite, it->packageItems[1]);
  it->NextType = ItemsTypes::NONE;
  it->ChangeType();
  b.RunSeconds(0.5);
  EXPECT_EQ(it->CurrentType, ItemsTypes::PACKAGE);

  Item* bomb = b.At(2, 2);
  bomb->NextType = ItemsTypes::CHOCOBOMB;
  bomb->ChangeType();
  b.RunSeconds(0.5);
  EXPECT_EQ(bomb->CurrentType, ItemsTypes::CHOCOBOMB);
  EXPECT_EQ(bomb->COLOR, kChocoBombColor);
  // Its colour lies outside the per-colour looks: selected or not it shows its own.
  bomb->AwakeItem();
  EXPECT_EQ(bomb->sprRenderer->sprite, bomb->ChocoBombItems[0]);
  bomb->SleepItem();
  EXPECT_EQ(bomb->sprRenderer->sprite, bomb->ChocoBombItems[0]);
}

TEST(ItemKindChange, DesignerTypeForcesAChangeWhilePlaying) {
  test::Board b(Level(3, 3, 3, {"11 11 11", "11 11 11", "11 11 11"}));
  ASSERT_TRUE(b.loaded);
  Item* it = b.At(1, 1);
  it->debugType = ItemsTypes::HORIZONTAL_STRIPPED;
  b.RunSeconds(0.5);
  EXPECT_TRUE(b.e.log().Contains("debug type HORIZONTAL_STRIPPED"));
  EXPECT_TRUE(b.e.log().Contains("current type NONE"));
  EXPECT_EQ(it->CurrentType, ItemsTypes::HORIZONTAL_STRIPPED);
  GameObject* overlay = it->gameObject().Find("Sprite/StripeEffect");
  ASSERT_NE(overlay, nullptr);
  EXPECT_FLOAT_EQ(overlay->transform().localEulerAngles().z, 90);
  EXPECT_NE(overlay->Find("BombSelection"), nullptr);
}

TEST(ItemBomb, TicksOnEveryPieceAndABombStartsFromTheLevelCountdown) {
  test::Board b(Level(3, 3, 3, {"11 11 11", "11 11 11", "11 11 11"}, "BOMBS 1/2\n"));
  ASSERT_TRUE(b.loaded);
  Item* it = b.At(1, 1);
  it->BombTick();
  it->BombTick();
  EXPECT_EQ(it->bombTimer, -2);
  EXPECT_EQ(b.lm->gameStatus(), GameState::Playing);

  it->NextType = ItemsTypes::BOMB;
  it->ChangeType();
  b.RunSeconds(0.5);
  ASSERT_EQ(it->CurrentType, ItemsTypes::BOMB);
  EXPECT_EQ(it->bombTimer, 2);
  ASSERT_TRUE(it->timerText);
  EXPECT_EQ(it->timerText->text, "2");

  it->gameObject().BroadcastMessage("BombTick");
  b.e.Frame();
  EXPECT_EQ(it->timerText->text, "1");
  EXPECT_EQ(b.lm->gameStatus(), GameState::Playing);
  it->gameObject().BroadcastMessage("BombTick");
  EXPECT_EQ(b.lm->gameStatus(), GameState::PreFailedBomb);
  EXPECT_FALSE(it->square);
  EXPECT_TRUE(it->light && it->light->activeSelf());
  EXPECT_FALSE(it->timerText->gameObject().activeInHierarchy());
}

// A bomb's count is drawn large; at 3 it stands still in white, at 2 or less
// it beats on the game's clock (the same scale at the same time) and turns red.
TEST(ItemBomb, CountdownBeatsOnceItIsAtTwoOrLess) {
  test::Board b(Level(3, 3, 3, {"11 11 11", "11 11 11", "11 11 11"}, "BOMBS 1/3\n"));
  ASSERT_TRUE(b.loaded);
  Item* it = b.At(1, 1);
  it->NextType = ItemsTypes::BOMB;
  it->ChangeType();
  b.RunSeconds(0.5);
  ASSERT_EQ(it->CurrentType, ItemsTypes::BOMB);
  ASSERT_TRUE(it->timerText);
  EXPECT_GE(it->timerText->fontSize, 56);
  auto scales = [&] {
    std::set<float> seen;
    for (int f = 0; f < 30; ++f) {
      b.e.Frame();
      seen.insert(it->timerText->gameObject().transform().localScale().x);
    }
    return seen;
  };
  EXPECT_EQ(it->timerText->text, "3");
  EXPECT_EQ(scales(), std::set<float>{1.0f});
  EXPECT_EQ(it->timerText->color.g, 1.0f);
  it->gameObject().BroadcastMessage("BombTick");
  const std::set<float> beating = scales();
  EXPECT_EQ(it->timerText->text, "2");
  EXPECT_GT(beating.size(), 5u);
  EXPECT_GT(*beating.rbegin(), 1.2f);
  EXPECT_LT(it->timerText->color.g, 0.5f);
  // Looks only: the beat is a function of the game's time.
  for (double t : {0.0, 0.13, 0.4, 7.9}) EXPECT_EQ(CountdownPulse::ScaleAt(1, t), CountdownPulse::ScaleAt(1, t + 1));
  EXPECT_EQ(CountdownPulse::ScaleAt(3, 0.13), 1.0f);
}

// Colours drawn over many seeds, at the start and in refills of whole rows; every
// colour must take close to its share (chance alone keeps each within a few percent).
TEST(ItemColour, EveryColourAppearsEvenlyAtTheStartAndInRefills) {
  constexpr int kColours = 6, kSide = 7, kSeeds = 30;
  std::vector<std::string> grid(kSide, "11 11 11 11 11 11 11");
  std::vector<int> start(kColours), refill(kColours);
  for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
    test::Board b(Level(kSide, kSide, kColours, grid), seed);
    ASSERT_TRUE(b.loaded);
    for (int r = 0; r < kSide; ++r)
      for (int c = 0; c < kSide - 1; ++c) ++start[static_cast<size_t>(b.At(c, r)->COLOR)];
    // The top three rows go at once and refill in one pass, as after a long chain.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < kSide; ++c) {
        b.e.world().Destroy(&b.At(c, r)->gameObject());
        b.Cell(c, r)->item = nullptr;
      }
    b.lm->GenerateNewItems(true);
    b.RunSeconds(1);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < kSide; ++c) ++refill[static_cast<size_t>(b.At(c, r)->COLOR)];
  }
  const double startShare = kSeeds * kSide * (kSide - 1) / double(kColours);
  const double refillShare = kSeeds * 3 * kSide / double(kColours);
  for (int k = 0; k < kColours; ++k) {
    EXPECT_GT(start[static_cast<size_t>(k)], 0.75 * startShare) << "colour " << k << " at the start";
    EXPECT_GT(refill[static_cast<size_t>(k)], 0.6 * refillShare) << "colour " << k << " in refills";
  }
}

// Pieces share their template's lists of looks; a sprite replaced under its
// name reaches the pieces made after it, and those made before keep theirs.
TEST(ItemLooks, PiecesShareTheirLooksUntilASpriteIsReplaced) {
  test::Board b(Level(3, 3, 3, {"11 11 11", "11 11 11", "11 11 11"}));
  ASSERT_TRUE(b.loaded);
  Item* first = Regenerate(b, 0, 0);
  Item* second = Regenerate(b, 1, 0);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->items.SharesWith(second->items));
  EXPECT_TRUE(first->stripedItems.SharesWith(second->stripedItems));
  const SpriteRef before = first->packageItems[2];

  Sprite replacement = *before;
  replacement.pivot = {0.5f, 0.25f};
  const SpriteRef after = b.e.sprites().Add(std::move(replacement));
  Item* third = Regenerate(b, 2, 0);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->packageItems[2], after);
  EXPECT_EQ(first->packageItems[2], before);
  for (size_t c = 0; c < third->items.size(); ++c) EXPECT_EQ(third->items[c], first->items[c]);
  EXPECT_FALSE(third->items.SharesWith(first->items));
  EXPECT_TRUE(third->items.SharesWith(Regenerate(b, 0, 1)->items));
}

}  // namespace
}  // namespace bc
