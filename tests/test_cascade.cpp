// The cascade after a released chain, seen from the board: the order and pace
// of removal, falling, refilling and sliding, ingredients, flowers and praise.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "match/ChainSearch.h"
#include "match/Flower.h"
#include "platform/audio.h"
#include "tests/board_fixture.h"

namespace bc {
namespace {

using Cells = std::vector<std::pair<int, int>>;

// Builds level text from rows of two-character square codes joined by single spaces. The width
// comes from the first row: "11 14 11" has 8 characters, and (8 + 1) / 3 gives 3 columns. There
// must be at least one row. Lines in extra go between the header and the grid, and each must bring
// its own newline, as "CAGE 9\n" does.
std::string Level(const std::vector<std::string>& rows, const std::string& extra = "") {
  const int cols = static_cast<int>((rows.front().size() + 1) / 3);
  std::string text = "MODE 0\nSIZE " + std::to_string(cols) + "/" + std::to_string(rows.size()) +
                     "\nLIMIT 0/20\nCOLOR LIMIT 4\nSTARS 10000/20000/30000\n" + extra;
  for (const std::string& r : rows) text += r + "\n";
  return text;
}

// Repeats one row of code 11 squares. No space follows the last code, because Level derives the
// column count from the exact row length.
std::string PlainLevel(int cols, int rows) {
  std::string row;
  for (int c = 0; c < cols; ++c) row += c ? " 11" : "11";
  return Level(std::vector<std::string>(static_cast<size_t>(rows), row));
}

// A 4 x 4 snake through every cell, top row first.
const Cells kSnake{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {2, 1}, {1, 1}, {0, 1},
                   {0, 2}, {1, 2}, {2, 2}, {3, 2}, {3, 3}, {2, 3}, {1, 3}, {0, 3}};

// n must not be larger than the number of cells, since the end iterator is computed without a
// check.
Cells Prefix(const Cells& cells, size_t n) { return Cells(cells.begin(), cells.begin() + static_cast<long>(n)); }

// Gives a settled board, or null when the level does not load or the pieces never come to rest, so
// callers assert on the result before using it. Each string in colors is one board row, top first,
// with one character per column and '.' where no piece stands.
std::unique_ptr<test::Board> MakeBoard(const std::string& level, const std::vector<std::string>& colors,
                                       uint64_t seed = 1) {
  auto b = std::make_unique<test::Board>(level, seed);
  if (!b->loaded) return nullptr;
  b->SetColors(colors);
  if (!b->RunUntilRest()) return nullptr;
  return b;
}

// Returns Ref handles instead of raw pointers, because the tests go on asking about these pieces
// after the cascade has destroyed them. A handle to a destroyed piece tests as false.
std::vector<Ref<Item>> Pieces(const test::Board& b, const Cells& cells) {
  std::vector<Ref<Item>> out;
  for (auto [c, r] : cells) out.emplace_back(b.At(c, r));
  return out;
}

// Returns the first flying flower in pool order. Empty pool slots are passed over, and null means
// that none is in the air.
Flower* FlyingFlower(const test::Board& b) {
  for (const Ref<GameObject>& o : b.lm->flowersPool)
    if (Flower* f = o ? o->GetComponent<Flower>() : nullptr)
      if (f->flying()) return f;
  return nullptr;
}

// Each comparison yields a bool that is added as 0 or 1. Cells without a piece are skipped, so
// blocks and gaps do not count.
int CountKinds(const test::Board& b, std::initializer_list<ItemsTypes> kinds) {
  int n = 0;
  for (int c = 0; c < b.lm->maxCols; ++c)
    for (int r = 0; r < b.lm->maxRows; ++r)
      if (Item* it = b.At(c, r)) n += std::find(kinds.begin(), kinds.end(), it->CurrentType) != kinds.end();
  return n;
}

// Every piece on the board sits on its own cell, drawn just in front of it,
// once the last drops (already counted as landed) have ended.
void ExpectPiecesOnTheirCells(test::Board& b) {
  b.e.RunFrames(60);
  for (int c = 0; c < b.lm->maxCols; ++c)
    for (int r = 0; r < b.lm->maxRows; ++r) {
      Item* it = b.At(c, r);
      if (!it) continue;
      // The link must agree in both directions: the board finds the piece in this cell, and the
      // piece names the same cell as its square.
      EXPECT_EQ(it->square.get(), b.Cell(c, r)) << c << "," << r;
      const Vector3 p = it->transform().position(), s = b.Cell(c, r)->transform().position();
      EXPECT_NEAR(p.x, s.x, 1e-3) << c << "," << r;
      EXPECT_NEAR(p.y, s.y, 1e-3) << c << "," << r;
      EXPECT_NEAR(p.z, s.z - 0.2f, 1e-3) << c << "," << r;
    }
}

// Checks the pace of removal. The first piece goes 0.13 s after the release and each later one
// 0.03 s after the one before, so the eighth is due at about 0.13 + 7 * 0.03 = 0.34 s, plus frame
// rounding.
TEST(CascadeTest, ChainPiecesGoOneAfterAnotherInDrawingOrder) {
  auto b = MakeBoard(PlainLevel(4, 4), {"0000", "0000", "1212", "2121"});
  ASSERT_TRUE(b);
  // The first eight snake cells are the top two rows, which hold only colour 0, so the whole path
  // is one valid chain.
  const Cells path = Prefix(kSnake, 8);
  const std::vector<Ref<Item>> pieces = Pieces(*b, path);
  b->Chain(path);
  ASSERT_TRUE(b->lm->DragBlocked());
  const double released = b->e.clock().time();
  // -1 marks a piece not yet seen going. The loop below ends when no -1 is left, or after 120
  // frames if some piece never goes.
  std::vector<double> when(pieces.size(), -1);
  for (int frame = 0; frame < 120 && std::count(when.begin(), when.end(), -1.0) > 0; ++frame) {
    b->e.Frame();
    // A piece counts as gone when its handle is empty or its destroying flag is set, whichever is
    // noticed first. Testing the handle first also keeps the flag from being read through an empty
    // one.
    for (size_t i = 0; i < pieces.size(); ++i)
      if (when[i] < 0 && (!pieces[i] || pieces[i]->destroying)) when[i] = b->e.clock().time();
  }
  const double frame = b->e.config().frameTime;
  EXPECT_GE(when[0] - released, 0.13 - 1e-6);
  EXPECT_LE(when[0] - released, 0.13 + 2 * frame);
  for (size_t i = 1; i < when.size(); ++i) {
    // Times are read once per frame, so a gap may come out up to one frame long. It may not be
    // short, apart from floating-point rounding.
    EXPECT_GE(when[i] - when[i - 1], 0.03 - 1e-6) << "piece " << i;
    EXPECT_LE(when[i] - when[i - 1], 0.03 + frame + 1e-6) << "piece " << i;
  }
  // Nothing falls before the last explosion has played.
  EXPECT_TRUE(b->lm->DragBlocked());
  ASSERT_TRUE(b->RunUntilRest());
  // The old pieces must be gone for good, and the four full rows checked next therefore contain
  // new pieces in the emptied places.
  for (const Ref<Item>& p : pieces) EXPECT_FALSE(p);
  EXPECT_EQ(b->Colors().size(), 4u);
  for (const std::string& row : b->Colors()) EXPECT_EQ(row.find('.'), std::string::npos) << row;
  ExpectPiecesOnTheirCells(*b);
}

TEST(CascadeTest, ColumnUnderASolidBlockIsFilledByDiagonalSlides) {
  // Nothing next to the solid block goes, so it stays and column 1 gets no new pieces from the top.
  auto b = MakeBoard(Level({"11 14 11", "11 11 11", "11 11 11", "11 11 11"}), {"1.2", "202", "101", "000"});
  ASSERT_TRUE(b);
  // The solid block in the top row holds no piece from the start, which is why the colour row
  // above has '.' in that place.
  ASSERT_EQ(b->At(1, 0), nullptr);
  // Empties the log of played sounds, so that the drop sound looked for at the end can only come
  // from this cascade.
  b->e.audio().clearPlayed();
  // The four cells hold colour 0 and touch by side or corner. Column 1 loses rows 2 and 3, its one
  // remaining piece falls to row 3, and rows 1 and 2 can then be filled only from the neighbouring
  // columns.
  b->Chain({{2, 3}, {1, 3}, {1, 2}, {0, 3}});
  ASSERT_EQ(b->lm->moveID, 1);
  ASSERT_TRUE(b->RunUntilRest());
  EXPECT_EQ(b->Cell(1, 0)->type, SquareTypes::SOLIDBLOCK);
  EXPECT_EQ(b->At(1, 0), nullptr);
  // Every other cell holds a piece, and no further slide is possible.
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 4; ++r)
      if (!(c == 1 && r == 0)) {
        EXPECT_NE(b->At(c, r), nullptr) << c << "," << r;
      }
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 4; ++r)
      if (Item* it = b->At(c, r)) {
        // A piece that still finds an empty square to slide into would mean that the cascade
        // stopped too soon.
        EXPECT_FALSE(it->GetNearEmptySquares()) << c << "," << r;
      }
  ExpectPiecesOnTheirCells(*b);
  const auto& played = b->e.audio().played();
  EXPECT_TRUE(std::any_of(played.begin(), played.end(), [](const Audio::Played& p) { return p.clip.starts_with("drop_"); }));
}

// One drop height with its expected outcome. When animates is false the piece must neither fall,
// nor move, nor make a sound.
struct DropCase {
  const char* name;
  float lift;  // units above its cell the piece starts from
  bool animates;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }

class CascadeDropTest : public ::testing::TestWithParam<DropCase> {};

TEST_P(CascadeDropTest, PieceDropsIntoItsCell) {
  const DropCase& c = GetParam();
  auto b = MakeBoard(PlainLevel(3, 3), {"012", "120", "201"});
  ASSERT_TRUE(b);
  Item* it = b->At(1, 0);
  const Vector3 cell = b->Cell(1, 0)->transform().position();
  // Only the height is changed. The z offset of -0.2 is the one a resting piece has, and the check
  // after the drop expects to find it again.
  it->transform().position(cell + Vector3(0, c.lift, -0.2f));
  b->e.audio().clearPlayed();
  it->StartFalling();
  // Read before any frame runs, so StartFalling itself has to decide whether there is a fall.
  EXPECT_EQ(it->falling, c.animates);
  bool landedEarly = false;
  for (int frame = 0; frame < 120; ++frame) {
    b->e.Frame();
    // A piece counts as landed once 30 % of its way is done, before it reaches the cell.
    landedEarly = landedEarly || (!it->falling && it->transform().position().y > cell.y + 0.01f);
  }
  // A piece that never falls has falling false while it hangs 0.4 above the cell, which sets
  // landedEarly on the first frame. The flag means something only for pieces that animate.
  if (c.animates) {
    EXPECT_TRUE(landedEarly);
  }
  const Vector3 p = it->transform().position();
  // The piece that does not animate must stay where it was put: a lift of 0.4 is still 0.4 after
  // 120 frames.
  EXPECT_NEAR(p.y, c.animates ? cell.y : cell.y + c.lift, 1e-3);
  EXPECT_NEAR(p.z, cell.z - 0.2f, 1e-3);
  const auto& played = b->e.audio().played();
  EXPECT_EQ(std::any_of(played.begin(), played.end(), [](const Audio::Played& pl) { return pl.clip.starts_with("drop_"); }),
            c.animates);
}

// The lifts 0.4 and 1.2 lie on either side of the distance below which a piece is left alone. The
// generated names become part of the test names, so they must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(CascadeDrop, CascadeDropTest,
                         ::testing::Values(DropCase{"ThreeUnitsAbove", 3, true}, DropCase{"OneCellAbove", 1.2f, true},
                                           DropCase{"AlmostInPlace", 0.4f, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CascadeTest, IngredientReachingTheBottomGoesInTheSameCascade) {
  auto b = MakeBoard(PlainLevel(3, 3), {"321", "123", "000"});
  ASSERT_TRUE(b);
  // The piece stands one row above the bottom, so removing the bottom row drops it exactly onto
  // the last row.
  Ref<Item> ingredient = b->At(0, 1);
  ingredient->CurrentType = ItemsTypes::INGREDIENT;
  ingredient->COLOR = kIngredientColorBase;
  b->Chain({{0, 2}, {1, 2}, {2, 2}});
  ASSERT_TRUE(b->lm->DragBlocked());
  // The input must stay blocked in every frame until the ingredient has gone. One free frame in
  // between would mean that the first cascade ended and another one took the ingredient.
  bool blockedThroughout = true;
  for (int frame = 0; frame < 600 && ingredient; ++frame) {
    b->e.Frame();
    blockedThroughout = blockedThroughout && b->lm->DragBlocked();
  }
  EXPECT_FALSE(ingredient) << "the ingredient stayed on the bottom row";
  EXPECT_TRUE(blockedThroughout) << "the ingredient went in a later cascade";
  ASSERT_TRUE(b->RunUntilRest());
  EXPECT_EQ(b->lm->moveID, 1);
  // The level starts with a limit of 20, and the ingredient's removal must not cost a second move.
  EXPECT_EQ(b->lm->Limit, 19);
  // In these rows '.' stands for an empty cell and 'I' for an ingredient. Neither may remain once
  // the board is refilled.
  for (const std::string& row : b->Colors()) EXPECT_EQ(row.find_first_of(".I"), std::string::npos) << row;
}

TEST(CascadeTest, CagedChainPieceThatHoldsStaysAndSleeps) {
  auto b = MakeBoard(Level({"11 11 11", "11 11 11", "13 11 11"}, "CAGE 9\n"), {"321", "123", "000"});
  ASSERT_TRUE(b);
  Ref<Item> caged = b->At(0, 2);
  b->Chain({{0, 2}, {1, 2}, {2, 2}});
  ASSERT_TRUE(b->RunUntilRest());
  // Stops the test here if the piece was destroyed, because the lines below read through the
  // handle.
  ASSERT_TRUE(caged);
  EXPECT_EQ(b->At(0, 2), caged.get());
  EXPECT_FALSE(caged->awaken);
  // The cage starts at 9 and the chain has 3 pieces, which leaves 9 - 3 = 6.
  EXPECT_EQ(b->Cell(0, 2)->cageHP, 6);
}

// The seven cells all hold colour 0. With one flower for every sixth piece a chain of seven earns
// exactly one, as the next would need twelve.
TEST(FlowerTest, ChainOfSevenLaunchesOneFlowerThatWaitsForTheCascade) {
  auto b = MakeBoard(PlainLevel(4, 4), {"0000", "1000", "2121", "1212"});
  ASSERT_TRUE(b);
  b->Chain(Prefix(kSnake, 7));
  bool launched = false, pendingWhileBlocked = false;
  Ref<Flower> flower;
  for (int frame = 0; frame < 600 && b->lm->DragBlocked(); ++frame) {
    b->e.Frame();
    if (Flower* f = FlyingFlower(*b)) {
      // Placed at its start after one physics step, then held in front of the board.
      if (launched) {
        EXPECT_NEAR(f->transform().position().z, -15, 1e-4);
      }
      launched = true;
      flower = f;
    }
    // The frame just run may have ended the cascade, after which a target may be chosen, so the
    // input is tested again. A NextType other than NONE on any piece would show that a flower had
    // already picked it.
    if (b->lm->DragBlocked())
      for (GameObject* o : b->e.world().FindGameObjectsWithTag("Item"))
        if (Item* it = o->GetComponent<Item>()) pendingWhileBlocked = pendingWhileBlocked || it->NextType != ItemsTypes::NONE;
  }
  EXPECT_TRUE(launched);
  EXPECT_FALSE(pendingWhileBlocked) << "the flower chose its target during the cascade";
  ASSERT_TRUE(flower);
  // Counted at the moment the cascade ends: the flower is still in the air, and it is the only
  // one.
  int flying = 0;
  for (const Ref<GameObject>& o : b->lm->flowersPool) flying += o->GetComponent<Flower>()->flying() ? 1 : 0;
  EXPECT_EQ(flying, 1);
  ASSERT_TRUE(b->RunUntilRest());
  EXPECT_FALSE(flower->flying());
  EXPECT_FALSE(b->lm->CheckFlowerStillFly());
  // The landing turns one piece into a striped one, horizontal or vertical, so both kinds are
  // counted together.
  EXPECT_EQ(CountKinds(*b, {ItemsTypes::HORIZONTAL_STRIPPED, ItemsTypes::VERTICAL_STRIPPED}), 1);
  EXPECT_FALSE(b->lm->DragBlocked());
}

// A flower flies once its cascade is over; a chain drawn meanwhile starts a second
// cascade, and the flower landing in the middle of it must not let the player in.
TEST(FlowerTest, LandingDuringALaterCascadeKeepsTheInputBlocked) {
  // A seed whose flower has far to go, so that it lands after the second chain's release.
  std::unique_ptr<test::Board> b;
  // Set only in the round that ends the search, so it points into the board that is kept. Boards
  // from earlier seeds are destroyed when b is assigned again.
  Flower* flower = nullptr;
  for (uint64_t seed = 1; seed <= 30 && !flower; ++seed) {
    b = MakeBoard(PlainLevel(4, 4), {"0000", "1000", "2121", "1212"}, seed);
    ASSERT_TRUE(b);
    b->Chain(Prefix(kSnake, 7));
    for (int frame = 0; frame < 600 && b->lm->DragBlocked(); ++frame) b->e.Frame();
    b->e.Frame();
    Flower* f = FlyingFlower(*b);
    // More than 2 units between flower and target leaves enough flight time to draw the second
    // chain. A shorter distance moves on to the next seed.
    if (f && f->target && Vector3::Distance(f->transform().position(), f->target->transform().position()) > 2) flower = f;
  }
  ASSERT_TRUE(flower);
  Cells second;
  // The target is kept out of the second chain, since drawing a chain through it would make the
  // flower exchange its target. The size check then makes sure that three pieces are still left to
  // draw.
  for (Item* it : FindAnyChain(*b->lm))
    if (it != flower->target.get()) second.emplace_back(it->square->col, it->square->row);
  ASSERT_EQ(second.size(), 3u);
  b->Chain(second);
  ASSERT_TRUE(flower->flying()) << "the flower landed before the second chain was released";
  bool landedMeanwhile = false;
  for (int frame = 0; frame < 600; ++frame) {
    const std::vector<std::string> rows = b->Colors();
    // Judges from the board itself whether a cascade is running: pieces falling, pieces being
    // destroyed, or an empty cell. Asking DragBlocked here would make the assertion below prove
    // nothing.
    const bool busy = !b->lm->IsAllItemsFallDown() || !b->lm->IsAllDestoyFinished() ||
                      std::any_of(rows.begin(), rows.end(), [](const std::string& row) { return row.find('.') != std::string::npos; });
    if (!busy && !b->lm->DragBlocked()) break;
    if (busy) {
      ASSERT_TRUE(b->lm->DragBlocked()) << "input free while the board refills, frame " << frame;
      // Recorded only in busy frames, so a landing on a board already refilled does not count as
      // the case under test.
      landedMeanwhile = landedMeanwhile || !flower->flying();
    }
    b->e.Frame();
  }
  EXPECT_TRUE(landedMeanwhile) << "the flower landed after the second cascade; the case is not exercised";
  ASSERT_TRUE(b->RunUntilRest());
}

TEST(FlowerTest, NoFreeFlowerMeansNoFlower) {
  auto b = MakeBoard(PlainLevel(4, 4), {"0000", "1000", "2121", "1212"});
  ASSERT_TRUE(b);
  // Enabling the sprite makes each flower in the pool count as taken, so the chain of seven finds
  // none to launch.
  for (const Ref<GameObject>& o : b->lm->flowersPool) o->GetComponent<Flower>()->sprite->enabled(true);
  b->Chain(Prefix(kSnake, 7));
  for (int frame = 0; frame < 900 && b->lm->DragBlocked(); ++frame) b->e.Frame();
  EXPECT_FALSE(b->lm->DragBlocked()) << "the cascade did not end";
  // The pool is given back only after the cascade is over, too late for this chain to launch
  // anything, so no striped piece may appear.
  for (const Ref<GameObject>& o : b->lm->flowersPool) o->GetComponent<Flower>()->sprite->enabled(false);
  ASSERT_TRUE(b->RunUntilRest());
  EXPECT_EQ(CountKinds(*b, {ItemsTypes::HORIZONTAL_STRIPPED, ItemsTypes::VERTICAL_STRIPPED}), 0);
}

TEST(FlowerTest, TargetPickedIntoTheChainIsExchanged) {
  auto b = MakeBoard(PlainLevel(4, 4), {"0000", "1100", "2121", "1212"});
  ASSERT_TRUE(b);
  b->Chain(Prefix(kSnake, 6));
  Flower* flower = nullptr;
  // Two waits in one loop: first for a flower to appear, then for it to choose a target. The
  // pointer is kept once found, so both steps concern the same flower.
  for (int frame = 0; frame < 900 && !(flower && flower->target); ++frame) {
    b->e.Frame();
    if (!flower) flower = FlyingFlower(*b);
  }
  ASSERT_TRUE(flower && flower->target);
  Ref<Item> first = flower->target.get();
  ASSERT_NE(first->NextType, ItemsTypes::NONE);
  ASSERT_TRUE(first->square);
  const std::pair<int, int> cell{first->square->col, first->square->row};
  // Pressing on the target makes it the first piece of a new chain. The event is stamped with the
  // next frame, which the loop below runs.
  b->backend.Add({b->e.clock().frameCount() + 1, InputEvent::Kind::PointerDown, b->ScreenOf(cell.first, cell.second)});
  bool exchanged = false;
  for (int frame = 0; frame < 120 && !exchanged; ++frame) {
    b->e.Frame();
    exchanged = flower->target && flower->target != first.get();
  }
  ASSERT_TRUE(exchanged);
  EXPECT_TRUE(first->awaken);
  // The first target gives up its promised change but stays awake, because it is still held in the
  // chain.
  EXPECT_EQ(first->NextType, ItemsTypes::NONE);
  // The pointer is lifted only after the exchange. A chain of one is dropped on release, so the
  // old target survives as a plain piece and the stripe appears on another one.
  b->backend.Add({b->e.clock().frameCount() + 1, InputEvent::Kind::PointerUp, b->ScreenOf(cell.first, cell.second)});
  ASSERT_TRUE(b->RunUntilRest());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->CurrentType, ItemsTypes::NONE);
  EXPECT_EQ(CountKinds(*b, {ItemsTypes::HORIZONTAL_STRIPPED, ItemsTypes::VERTICAL_STRIPPED}), 1);
}

// A chain length and the single praise word it should bring up.
struct PraiseCase {
  const char* name;
  size_t chain;
  int word;  // index into gratzWords, -1 for none
};

void PrintTo(const PraiseCase& c, std::ostream* os) { *os << c.name; }

class CascadePraiseTest : public ::testing::TestWithParam<PraiseCase> {};

TEST_P(CascadePraiseTest, LongChainsArePraised) {
  const PraiseCase& c = GetParam();
  auto b = MakeBoard(PlainLevel(4, 4), {"0000", "0000", "0000", "0000"});
  ASSERT_TRUE(b);
  b->lm->extraItemEvery = 100;  // no flowers: praise only
  b->Chain(Prefix(kSnake, c.chain));
  ASSERT_TRUE(b->RunUntilRest());
  // Checks all three words, so a second word shown beside the right one also fails.
  for (int w = 0; w < 3; ++w) EXPECT_EQ(b->lm->gratzWords[static_cast<size_t>(w)]->activeSelf(), w == c.word) << w;
}

// The lengths sit at the steps: 5 and 6 around the first word, 8 and 9 around the second, 11 and
// 12 around the third. Sixteen is the whole board.
INSTANTIATE_TEST_SUITE_P(CascadePraise, CascadePraiseTest,
                         ::testing::Values(PraiseCase{"Five", 5, -1}, PraiseCase{"Six", 6, 0}, PraiseCase{"Eight", 8, 0},
                                           PraiseCase{"Nine", 9, 1}, PraiseCase{"Eleven", 11, 1},
                                           PraiseCase{"Twelve", 12, 2}, PraiseCase{"Sixteen", 16, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CascadeTest, NoPraiseAfterTheCascadeSlidPieces) {
  // Column 1 sits under an undestroyable block: its cells refill only by sliding.
  auto b = MakeBoard(Level({"11 17 11 11", "11 11 11 11", "11 11 11 11", "11 11 11 11"}),
                     {"0.00", "0000", "0000", "0000"});
  ASSERT_TRUE(b);
  b->lm->extraItemEvery = 100;
  // Twelve pieces, which bring up the third word on a board without the block. All of column 1
  // below the block is emptied, so its refill has to slide in from the sides.
  b->Chain({{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {1, 2}, {1, 1}, {2, 1}, {2, 0}, {3, 0}, {3, 1}, {3, 2}});
  ASSERT_TRUE(b->RunUntilRest());
  for (int w = 0; w < 3; ++w) EXPECT_FALSE(b->lm->gratzWords[static_cast<size_t>(w)]->activeSelf()) << w;
  // Full cells under the block prove that slides took place. Without them the missing praise would
  // say nothing about sliding.
  for (int r = 1; r < 4; ++r) EXPECT_NE(b->At(1, r), nullptr) << r;
}

}  // namespace
}  // namespace bc
