// Chain drawing through the real pointer path: the pieces that join, leave and
// light up, and what a release does.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "match/Flower.h"
#include "match/Line.h"
#include "platform/audio.h"
#include "tests/board_fixture.h"
#include "play/BoostIcon.h"

namespace bc {
namespace {

using Cells = std::vector<std::pair<int, int>>;

// Writes a level with the same code in every square. The limit "0/10" gives ten moves and "1/60" a
// level played against time. Lines in extra come before the grid and need their own newlines.
std::string Level(int cols, int rows, const std::string& limit = "0/10", const std::string& cell = "11",
                  const std::string& extra = "") {
  std::string text = "MODE 0\nSIZE " + std::to_string(cols) + "/" + std::to_string(rows) + "\nLIMIT " + limit +
                     "\nCOLOR LIMIT 4\nSTARS 10000/20000/30000\n" + extra;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) text += (c ? " " : "") + cell;
    text += "\n";
  }
  return text;
}

// A player's finger: one pointer event per frame.
struct Finger {
  // Held by reference, so the board must outlive the finger.
  test::Board& b;
  // The event is stamped for the next frame and that frame is run at once, so the game has handled
  // the pointer by the time this returns.
  void Event(InputEvent::Kind kind, std::pair<int, int> cell) {
    b.backend.Add({b.e.clock().frameCount() + 1, kind, b.ScreenOf(cell.first, cell.second)});
    b.e.Frame();
  }
  void Down(std::pair<int, int> cell) { Event(InputEvent::Kind::PointerDown, cell); }
  void Move(std::pair<int, int> cell) { Event(InputEvent::Kind::PointerMove, cell); }
  void Up(std::pair<int, int> cell) { Event(InputEvent::Kind::PointerUp, cell); }
  // Presses on the first cell and moves through the rest, one frame each, and leaves the pointer
  // down so that a test can look at the chain before calling Up. The list must not be empty.
  void Drag(const Cells& cells) {
    Down(cells.front());
    for (size_t i = 1; i < cells.size(); ++i) Move(cells[i]);
  }
};

// Lists the chain in the order its pieces joined. The raw pointers are good only as long as the
// pieces exist, so compare them before a release takes the chain away.
std::vector<Item*> ChainOf(const test::Board& b) {
  std::vector<Item*> out;
  for (const Ref<Item>& r : b.lm->destroyAnyway) out.push_back(r.get());
  return out;
}

// Keeps the order of the cells, so the result can be compared directly with ChainOf. An empty cell
// gives null.
std::vector<Item*> PiecesAt(const test::Board& b, const Cells& cells) {
  std::vector<Item*> out;
  for (auto [c, r] : cells) out.push_back(b.At(c, r));
  return out;
}

class ChainTest : public ::testing::Test {
 protected:
  // Has to return void, because the ASSERT macros leave a function with a plain return.
  void Make(const std::string& level, const std::vector<std::string>& colors) {
    board = std::make_unique<test::Board>(level);
    ASSERT_TRUE(board->loaded);
    board->SetColors(colors);
    ASSERT_TRUE(board->RunUntilRest());
  }
  test::Board& b() { return *board; }
  // A finger keeps nothing but the board, so one made here can end a drag that another one began.
  Finger finger() { return Finger{*board}; }
  std::unique_ptr<test::Board> board;
};

TEST_F(ChainTest, ReleasedChainOfThreeIsRemovedAndCostsOneMove) {
  Make(Level(4, 3), {"0001", "1212", "2121"});
  const Cells path{{0, 0}, {1, 0}, {2, 0}};
  std::vector<Ref<Item>> pieces;
  // Handles are kept because the pieces are destroyed later in the test, when raw pointers could
  // no longer be asked anything.
  for (Item* it : PiecesAt(b(), path)) pieces.emplace_back(it);
  Finger f = finger();
  f.Drag(path);
  EXPECT_EQ(ChainOf(b()), PiecesAt(b(), path));
  EXPECT_EQ(b().lm->selectedColor, 0);
  for (const Ref<Item>& p : pieces) EXPECT_TRUE(p->awaken);
  f.Up(path.back());
  EXPECT_TRUE(b().lm->DragBlocked());
  EXPECT_EQ(b().lm->Limit, 9);
  EXPECT_EQ(b().lm->moveID, 1);
  // -1 means that no colour is selected. The release clears it at once, while the pieces are still
  // waiting to go.
  EXPECT_EQ(b().lm->selectedColor, -1);

  ASSERT_TRUE(b().RunUntilRest());
  for (const Ref<Item>& p : pieces) EXPECT_FALSE(p) << "chain piece still on the board";
  EXPECT_TRUE(b().lm->destroyAnyway.empty());
  // Asked again after the cascade: the move is charged at the release, 10 to 9, and must not be
  // charged a second time at the end.
  EXPECT_EQ(b().lm->Limit, 9);
  EXPECT_EQ(b().lm->moveID, 1);
  EXPECT_FALSE(b().lm->DragBlocked());
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 3; ++r) EXPECT_NE(b().At(c, r), nullptr) << c << "," << r;
}

TEST_F(ChainTest, ChainOfTwoIsDroppedAndCostsNothing) {
  Make(Level(4, 3), {"0011", "1212", "2121"});
  const Cells path{{0, 0}, {1, 0}};
  const std::vector<Item*> pieces = PiecesAt(b(), path);
  Finger f = finger();
  f.Drag(path);
  // Two pieces do form a chain while the pointer is down. The minimum of three applies only on
  // release.
  EXPECT_EQ(ChainOf(b()).size(), 2u);
  f.Up(path.back());
  EXPECT_TRUE(b().lm->destroyAnyway.empty());
  EXPECT_TRUE(b().lm->gatheredTypes.empty());
  EXPECT_FALSE(b().lm->DragBlocked());
  EXPECT_EQ(b().lm->Limit, 10);
  EXPECT_EQ(b().lm->moveID, 0);
  EXPECT_EQ(b().lm->selectedColor, -1);
  b().e.RunFrames(30);
  // Comparing the same pointers half a minute of frames or less later would not be enough by
  // colour alone: identity shows that neither piece was removed and replaced.
  EXPECT_EQ(PiecesAt(b(), path), pieces);
  for (Item* p : pieces) EXPECT_FALSE(p->awaken);
}

TEST_F(ChainTest, TimeLevelReleaseLeavesTheLimit) {
  Make(Level(3, 3, "1/60"), {"000", "121", "212"});
  // Read from the loaded board and compared after the release, so that the test depends only on
  // the limit not being changed by the move.
  const int before = b().lm->Limit;
  Finger f = finger();
  f.Drag({{0, 0}, {1, 0}, {2, 0}});
  f.Up({2, 0});
  EXPECT_TRUE(b().lm->DragBlocked());
  EXPECT_EQ(b().lm->moveID, 1);
  EXPECT_EQ(b().lm->Limit, before);
}

TEST_F(ChainTest, SecondReleaseDuringTheCascadeIsNotCountedAgain) {
  Make(Level(4, 3), {"0001", "1212", "2121"});
  Finger f = finger();
  f.Drag({{0, 0}, {1, 0}, {2, 0}});
  f.Up({2, 0});
  ASSERT_TRUE(b().lm->DragBlocked());
  // Still inside the cascade's first wait: the chain is not yet emptied.
  f.Down({1, 1});
  f.Up({1, 1});
  EXPECT_EQ(b().lm->moveID, 1);
  EXPECT_EQ(b().lm->Limit, 9);
  EXPECT_EQ(b().lm->selectedColor, -1);
  ASSERT_TRUE(b().RunUntilRest());
  EXPECT_EQ(b().lm->moveID, 1);
  EXPECT_EQ(b().lm->Limit, 9);
}

TEST_F(ChainTest, PressDuringTheCascadeFixesTheColourOnly) {
  Make(Level(4, 3), {"0001", "1212", "2121"});
  Finger f = finger();
  f.Drag({{0, 0}, {1, 0}, {2, 0}});
  f.Up({2, 0});
  f.Down({3, 0});
  // The pressed piece has colour 1, and the selection takes that colour although the input is
  // blocked. The piece itself neither joins the chain nor wakes.
  EXPECT_EQ(b().lm->selectedColor, 1);
  EXPECT_EQ(ChainOf(b()).size(), 3u);  // the released chain, nothing added
  EXPECT_FALSE(b().At(3, 0)->awaken);
  f.Up({3, 0});
  ASSERT_TRUE(b().RunUntilRest());
  EXPECT_EQ(b().lm->selectedColor, -1);
}

// One drag on a 3 x 3 board. The path lists each cell the pointer visits, repeats included, while
// chainAfter lists the pieces that should remain, in order.
struct PathCase {
  const char* name;
  std::vector<std::string> colors;
  Cells path;        // pressed on the first cell, dragged through the rest
  Cells chainAfter;  // the chain once the drag is done
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class ChainPathTest : public ChainTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(ChainPathTest, ChainFollowsThePointer) {
  const PathCase& c = GetParam();
  Make(Level(3, 3), c.colors);
  // Looked up before the drag, while every piece still stands in its starting cell.
  const std::vector<Item*> expected = PiecesAt(b(), c.chainAfter);
  Finger f = finger();
  f.Drag(c.path);
  b().e.Frame();  // held still: the line catches up with the chain
  EXPECT_EQ(ChainOf(b()), expected);
  for (int col = 0; col < 3; ++col)
    for (int row = 0; row < 3; ++row) {
      Item* it = b().At(col, row);
      // Every piece on the board is checked, so one that left the chain and stayed awake fails as
      // well as one that never woke.
      const bool inChain = std::find(expected.begin(), expected.end(), it) != expected.end();
      EXPECT_EQ(it->awaken, inChain) << col << "," << row;
    }
  // The line shows one segment per chain piece.
  int shown = 0;
  // Segments no longer needed stay in the list with their sprite disabled, so the enabled ones are
  // counted and not the list's size.
  for (const Ref<SpriteRenderer>& seg : b().lm->line->lines) shown += seg && seg->enabled() ? 1 : 0;
  EXPECT_EQ(shown, static_cast<int>(expected.size()));
  f.Up(c.path.back());
}

// Moving to the piece before the last takes the last one off. In the second case three pieces
// shrink to one and the final move adds (1,0) again, leaving two. Moving onto an earlier piece, as
// in the crossing case, does nothing. A jump from (0,0) to (2,0) is refused, yet the chain can
// still go on through (1,0).
INSTANTIATE_TEST_SUITE_P(
    ChainPaths, ChainPathTest,
    ::testing::Values(
        PathCase{"GoingBackTakesTheLastPieceOff", {"000", "000", "111"},
                 {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 0}}, {{0, 0}, {1, 0}, {2, 0}}},
        PathCase{"GoingBackToTheStartKeepsTheFirstPiece", {"000", "111", "111"},
                 {{0, 0}, {1, 0}, {2, 0}, {1, 0}, {0, 0}, {1, 0}}, {{0, 0}, {1, 0}}},
        PathCase{"FirstPieceCannotBeTakenOff", {"000", "111", "111"}, {{0, 0}, {1, 0}, {0, 0}, {0, 0}}, {{0, 0}}},
        PathCase{"CrossingTheChainLeavesItUnchanged", {"000", "000", "111"},
                 {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
        PathCase{"DiagonalBetweenOtherColours", {"010", "101", "110"}, {{0, 0}, {1, 1}, {2, 2}},
                 {{0, 0}, {1, 1}, {2, 2}}},
        PathCase{"OtherColourIsRefused", {"010", "111", "111"}, {{0, 0}, {1, 0}, {2, 0}}, {{0, 0}}},
        PathCase{"SkippedCellIsRefused", {"000", "111", "111"}, {{0, 0}, {2, 0}}, {{0, 0}}},
        PathCase{"ChainGoesOnFromANeighbourAfterASkip", {"000", "111", "111"}, {{0, 0}, {2, 0}, {1, 0}, {2, 0}},
                 {{0, 0}, {1, 0}, {2, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Says which pieces of the top row become colour bombs and how long the chain then gets.
struct BombCase {
  const char* name;
  std::vector<std::pair<int, int>> bombCells;  // cells holding colour bombs (555)
  size_t chainLength;                          // after dragging along the top row
};

void PrintTo(const BombCase& c, std::ostream* os) { *os << c.name; }

class ChainColourBombTest : public ChainTest, public ::testing::WithParamInterface<BombCase> {};

TEST_P(ChainColourBombTest, ColourBombJoinsOnlyColourBombs) {
  const BombCase& c = GetParam();
  Make(Level(3, 3), {"000", "111", "111"});
  // Only COLOR is overwritten, after the board has settled, so the outcome depends on matching
  // that value.
  for (auto [col, row] : c.bombCells) b().At(col, row)->COLOR = kChocoBombColor;
  Finger f = finger();
  f.Drag({{0, 0}, {1, 0}, {2, 0}});
  EXPECT_EQ(ChainOf(b()).size(), c.chainLength);
  f.Up({2, 0});
}

// With a plain start and a bomb at (1,0) the chain stays at 1: the bomb is refused, and (2,0) is
// then two cells away from the last piece.
INSTANTIATE_TEST_SUITE_P(ChainBombs, ChainColourBombTest,
                         ::testing::Values(BombCase{"BombsChainTogether", {{0, 0}, {1, 0}, {2, 0}}, 3},
                                           BombCase{"BombStartRefusesPlainPieces", {{0, 0}}, 1},
                                           BombCase{"PlainStartRefusesABomb", {{1, 0}}, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChainTest, IngredientAndArmedBoostStartNoChain) {
  Make(Level(3, 3), {"000", "111", "111"});
  Item* first = b().At(0, 0);
  first->CurrentType = ItemsTypes::INGREDIENT;
  Finger f = finger();
  f.Down({0, 0});
  EXPECT_TRUE(b().lm->destroyAnyway.empty());
  EXPECT_EQ(b().lm->selectedColor, -1);
  f.Up({0, 0});
  // Made plain again, because the drags below start on this same piece and must be refused for the
  // boost alone.
  first->CurrentType = ItemsTypes::NONE;

  // A stand-alone icon in the test's world serves for all three boosts; only its type changes
  // between rounds.
  auto* icon = b().e.world().CreateObject("ArmedBoost")->AddComponent<BoostIcon>();
  for (BoostType boost : {BoostType::Bomb, BoostType::Shovel, BoostType::Energy}) {
    icon->type = boost;
    b().lm->activatedBoost = icon;
    f.Drag({{0, 0}, {1, 0}});
    EXPECT_TRUE(b().lm->destroyAnyway.empty()) << Name(boost);
    b().lm->activatedBoost = nullptr;  // put away before the release, which would fire it
    f.Up({1, 0});
  }
  // The same drag with no boost armed gives a chain of two, which shows that the boost was what
  // held it back before.
  f.Drag({{0, 0}, {1, 0}});
  EXPECT_EQ(ChainOf(b()).size(), 2u);
  f.Up({1, 0});
}

// A 4 x 4 snake through every cell, top row first.
Cells Snake() {
  return {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {2, 1}, {1, 1}, {0, 1},
          {0, 2}, {1, 2}, {2, 2}, {3, 2}, {3, 3}, {2, 3}, {1, 3}, {0, 3}};
}

// A board with at most one caged piece and the chain positions expected to light. The same list
// gives the number of flowers, one for each lit piece.
struct LightCase {
  const char* name;
  int cageAt;             // position in the chain (1-based) of a caged piece, 0 for none
  int cageHP;             // the cage's strength: it breaks when the chain is at least this long
  std::vector<int> lit;   // chain positions (1-based) lit after drawing 14 pieces
};

void PrintTo(const LightCase& c, std::ostream* os) { *os << c.name; }

class ChainLightTest : public ChainTest, public ::testing::WithParamInterface<LightCase> {};

// The lit pieces are exactly those that launch a flower when the chain goes.
TEST_P(ChainLightTest, EveryKthFreedPieceIsLitAndLaunchesAFlower) {
  const LightCase& c = GetParam();
  const Cells snake = Snake();
  // Fourteen pieces reach past the twelfth position but not the eighteenth, so at most two can
  // light.
  const Cells path(snake.begin(), snake.begin() + 14);
  std::string level = "MODE 0\nSIZE 4/4\nLIMIT 0/10\nCOLOR LIMIT 4\nSTARS 10000/20000/30000\nCAGE " +
                      std::to_string(c.cageHP) + "\n";
  for (int r = 0; r < 4; ++r) {
    for (int col = 0; col < 4; ++col) {
      // Positions count from 1, so one is taken off for the index. Testing cageAt first keeps 0,
      // meaning no cage, from being used as index -1.
      const bool caged = c.cageAt > 0 && path[static_cast<size_t>(c.cageAt - 1)] == std::pair{col, r};
      level += std::string(col ? " " : "") + (caged ? "13" : "11");
    }
    level += "\n";
  }
  Make(level, {"0000", "0000", "0000", "0000"});
  // The lit positions in the cases are multiples of this value; changing the default means
  // changing those lists.
  EXPECT_EQ(b().lm->extraItemEvery, 6);
  finger().Drag(path);
  ASSERT_EQ(ChainOf(b()).size(), path.size());
  std::vector<int> lit;
  for (size_t i = 0; i < path.size(); ++i) {
    Item* it = b().At(path[i].first, path[i].second);
    // A piece may have no light object at all, which counts as unlit.
    if (it->light && it->light->activeSelf()) lit.push_back(static_cast<int>(i) + 1);
  }
  EXPECT_EQ(lit, c.lit);
  finger().Up(path.back());
  std::vector<const GameObject*> flown;
  // Runs a fixed number of frames and notes each flower the first time it is seen flying. One
  // flower is in the air for many frames, so the search through flown keeps it from being counted
  // again.
  for (int frame = 0; frame < 600; ++frame) {
    b().e.Frame();
    for (const Ref<GameObject>& o : b().lm->flowersPool)
      if (o && o->GetComponent<Flower>()->flying() && std::find(flown.begin(), flown.end(), o.get()) == flown.end())
        flown.push_back(o.get());
  }
  EXPECT_EQ(flown.size(), c.lit.size()) << "flowers launched";
}

// A chain of 14 is too short for a cage of 99 but breaks one of 10. A cage that holds darkens only
// its own position: with the sixth caged the next light is still at 12, so the caged piece keeps
// its place in the count.
INSTANTIATE_TEST_SUITE_P(ChainLights, ChainLightTest,
                         ::testing::Values(LightCase{"SixthAndTwelfth", 0, 99, {6, 12}},
                                           LightCase{"CagedSixthThatHoldsLaunchesNothing", 6, 99, {12}},
                                           LightCase{"CagedTwelfthThatHoldsLaunchesNothing", 12, 99, {6}},
                                           LightCase{"CagedSixthThatBreaksIsLit", 6, 10, {6, 12}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A caged piece lights once the chain grows long enough to break its cage.
TEST_F(ChainTest, ACagedPieceLightsWhenTheChainWillBreakItsCage) {
  const Cells snake = Snake();
  std::string level = "MODE 0\nSIZE 4/4\nLIMIT 0/10\nCOLOR LIMIT 4\nSTARS 10000/20000/30000\nCAGE 8\n";
  level += "11 11 11 11\n11 11 13 11\n11 11 11 11\n11 11 11 11\n";  // the sixth cell of the snake is caged
  Make(level, {"0000", "0000", "0000", "0000"});
  Finger f = finger();
  // Seven pieces reach one past the caged sixth, so its position is already a lighting one and
  // only the cage keeps it dark.
  f.Drag(Cells(snake.begin(), snake.begin() + 7));
  Item* sixth = b().At(snake[5].first, snake[5].second);
  EXPECT_FALSE(sixth->light && sixth->light->activeSelf()) << "seven pieces do not break a cage of eight";
  // The eighth piece meets the cage's strength exactly, which is enough to break it. The light
  // therefore has to be worked out again for pieces already in the chain, not just for the one
  // that joins.
  f.Move(snake[7]);
  EXPECT_TRUE(sixth->light && sixth->light->activeSelf());
  f.Move(snake[6]);  // back: seven again
  EXPECT_FALSE(sixth->light && sixth->light->activeSelf());
  f.Up(snake[6]);
}

TEST_F(ChainTest, GoingBackOffALitPieceHidesItsLight) {
  Make(Level(4, 4), {"0000", "0000", "0000", "0000"});
  const Cells snake = Snake();
  // Seven pieces, so that two steps back are needed before the lit sixth one leaves.
  const Cells path(snake.begin(), snake.begin() + 7);
  Finger f = finger();
  f.Drag(path);
  Item* sixth = b().At(path[5].first, path[5].second);
  ASSERT_TRUE(sixth->light && sixth->light->activeSelf());
  f.Move(path[5]);  // back onto the sixth: the seventh leaves
  f.Move(path[4]);  // back onto the fifth: the sixth leaves
  EXPECT_EQ(ChainOf(b()).size(), 5u);
  // The light object still exists after the piece has left and must only be switched off.
  EXPECT_FALSE(sixth->light->activeSelf());
  f.Up(path[4]);
}

TEST_F(ChainTest, SelectionToneRisesUpToTheTenthPiece) {
  Make(Level(4, 4), {"0000", "0000", "0000", "0000"});
  const Cells snake = Snake();
  // Drops the sounds made while the board was set up.
  b().e.audio().clearPlayed();
  finger().Drag(Cells(snake.begin(), snake.begin() + 12));
  std::vector<std::string> tones;
  // The prefix "selecting_" has ten characters, so substr(10) leaves just the number of the tone.
  for (const Audio::Played& p : b().e.audio().played())
    if (p.clip.starts_with("selecting_")) tones.push_back(p.clip.substr(10));
  // Twelve pieces give tones 0 to 9 and then 9 twice more, as the number stops rising at the tenth
  // piece.
  EXPECT_EQ(tones, (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "9", "9"}));
  finger().Up(snake[11]);
}

TEST_F(ChainTest, StripedPiecesAreGatheredAndGivenBack) {
  Make(Level(3, 3), {"000", "111", "111"});
  b().At(1, 0)->CurrentType = b().At(1, 0)->debugType = ItemsTypes::HORIZONTAL_STRIPPED;
  b().At(2, 0)->CurrentType = b().At(2, 0)->debugType = ItemsTypes::VERTICAL_STRIPPED;
  Finger f = finger();
  f.Drag({{0, 0}, {1, 0}, {2, 0}});
  // The stripes are listed in the order their pieces joined; the plain first piece adds nothing.
  EXPECT_EQ(b().lm->gatheredTypes,
            (std::vector<ItemsTypes>{ItemsTypes::HORIZONTAL_STRIPPED, ItemsTypes::VERTICAL_STRIPPED}));
  f.Move({1, 0});
  // Going back takes off the third piece and its vertical stripe with it. The release then drops a
  // chain of two, which empties the list.
  EXPECT_EQ(b().lm->gatheredTypes, std::vector<ItemsTypes>{ItemsTypes::HORIZONTAL_STRIPPED});
  f.Up({1, 0});
  EXPECT_TRUE(b().lm->gatheredTypes.empty());
}

// The line is drawn in the chain's own colour (white read poorly on the pale
// cells), the segments made as it grows included; the next chain takes its colour.
TEST_F(ChainTest, LineTakesTheChainsColour) {
  Make(Level(4, 3), {"0001", "1111", "2121"});
  Finger f = finger();
  // Collects the colours of visible segments only, so its size also tells how many segments are
  // shown.
  auto shownColours = [&] {
    std::vector<Color> out;
    for (const Ref<SpriteRenderer>& seg : b().lm->line->lines)
      if (seg && seg->enabled()) out.push_back(seg->color);
    return out;
  };
  f.Drag({{0, 0}, {1, 0}, {2, 0}});
  b().e.Frame();
  // The digit in the board rows is the index into scoresColors, so the first chain takes entry 0
  // and the second takes entry 1.
  const Color red = b().lm->scoresColors[0], blue = b().lm->scoresColors[1];
  ASSERT_EQ(shownColours().size(), 3u);
  for (const Color& c : shownColours()) EXPECT_EQ(c, red);
  // Two steps back leave one piece, so the release removes nothing and the second row is still in
  // place for the next chain.
  f.Move({1, 0});
  f.Move({0, 0});
  f.Up({0, 0});  // a chain of one is dropped
  b().RunSeconds(0.5);
  // Four pieces need one segment more than the first chain did, so this covers both segments used
  // again in a new colour and one made while the chain grows.
  f.Drag({{0, 1}, {1, 1}, {2, 1}, {3, 1}});
  b().e.Frame();
  ASSERT_EQ(shownColours().size(), 4u);
  for (const Color& c : shownColours()) EXPECT_EQ(c, blue);
  // If the two colours were equal, the checks above could not tell a changed line from an
  // unchanged one.
  EXPECT_NE(red, blue);
  f.Up({3, 1});
  // Released, the line shows on while the pieces go, still in their colour.
  for (int i = 0; i < 30; ++i) {
    b().e.Frame();
    for (const Color& c : shownColours()) ASSERT_EQ(c, blue) << "frame " << i << " after the release";
  }
}

TEST(LineTest, SegmentsSpanNeighbouringPoints) {
  test::Board b(Level(3, 3));
  ASSERT_TRUE(b.loaded);
  Line* line = b.lm->line.get();
  ASSERT_NE(line, nullptr);
  ASSERT_EQ(line->lines.size(), 1u);
  // One segment more per call at most.
  line->SetVertexCount(3);
  EXPECT_EQ(line->lines.size(), 2u);
  line->SetVertexCount(3);
  ASSERT_EQ(line->lines.size(), 3u);
  // Segment i joins point i - 1 to point i. Here segment 1 runs from (0,0) to (2,0) and segment 2
  // from there up to (2,3).
  line->AddPoint({0, 0, 0}, 0);
  line->AddPoint({2, 0, 0}, 1);
  line->AddPoint({2, 3, 0}, 2);
  SpriteRenderer* seg1 = line->lines[1].get();
  SpriteRenderer* seg2 = line->lines[2].get();
  EXPECT_TRUE(seg1->enabled());
  EXPECT_EQ(seg1->sortingOrder, 1);
  EXPECT_EQ(seg1->sortingLayerName, "Default");
  const Vector3 mid1 = seg1->transform().position();
  EXPECT_NEAR(mid1.x, 1, 1e-4);
  EXPECT_NEAR(mid1.y, 0, 1e-4);
  // The sprite's width times its world scale is the length on the board, which must equal the
  // distance between the points: 2 here, and 3 for the upright segment.
  EXPECT_NEAR(seg1->transform().lossyScale().x * seg1->sprite->size.x, 2, 1e-4);
  EXPECT_NEAR(seg2->transform().rotationZ(), 90, 1e-3);
  EXPECT_NEAR(seg2->transform().lossyScale().x * seg2->sprite->size.x, 3, 1e-4);
  // Asking for fewer hides the surplus segments but does not delete them, so seg1 and seg2 can
  // still be read below.
  line->SetVertexCount(1);
  EXPECT_TRUE(line->lines[0]->enabled());
  EXPECT_FALSE(seg1->enabled());
  EXPECT_FALSE(seg2->enabled());
}

// The line is asked every frame; asked again the same it changes nothing, and
// any change of count or colour reaches every segment and its glow.
TEST(LineTest, RepeatedRequestsKeepSegmentsAndGlowsInStep) {
  test::Board b(Level(3, 3));
  ASSERT_TRUE(b.loaded);
  Line* line = b.lm->line.get();
  ASSERT_NE(line, nullptr);
  const Color red{1, 0, 0, 1}, green{0, 1, 0, 1};
  // The glow is a child object named "Glow" under its segment; a segment without one gives null,
  // which the loop below treats as a failure.
  auto glowOf = [](SpriteRenderer* seg) {
    GameObject* g = seg->gameObject().Find("Glow");
    return g ? g->GetComponent<SpriteRenderer>() : nullptr;
  };
  line->color = red;
  // Two calls are enough to grow from one segment to three. The other two repeat the request and
  // must add nothing.
  for (int i = 0; i < 4; ++i) line->SetVertexCount(3);
  ASSERT_EQ(line->lines.size(), 3u);
  struct Case {
    int count;
    Color color;
  };
  // The order matters, since each request is judged against the one before: the same again, a new
  // colour alone, the same again, a smaller count alone, the same again, then count and colour
  // together.
  for (const Case& c : {Case{3, red}, Case{3, green}, Case{3, green}, Case{1, green}, Case{1, green}, Case{2, red}}) {
    line->color = c.color;
    line->SetVertexCount(c.count);
    // Goes through all three segments, hidden ones included, because a glow left on under a hidden
    // segment would still be seen.
    for (size_t i = 0; i < line->lines.size(); ++i) {
      SpriteRenderer* seg = line->lines[i].get();
      ASSERT_NE(seg, nullptr);
      SpriteRenderer* glow = glowOf(seg);
      ASSERT_NE(glow, nullptr);
      const bool shown = static_cast<int>(i) < c.count;
      EXPECT_EQ(seg->enabled(), shown) << "segment " << i << " of " << c.count;
      EXPECT_EQ(glow->enabled(), shown) << "glow " << i << " of " << c.count;
      if (shown) {
        EXPECT_EQ(seg->color, c.color) << "segment " << i;
        // The glow follows the red, green and blue of its segment but keeps its own alpha of 0.9.
        EXPECT_EQ(glow->color, (Color{c.color.r, c.color.g, c.color.b, 0.9f})) << "glow " << i;
      }
    }
  }
}

}  // namespace
}  // namespace bc
