/*
 * Exercises the board grid and its cells on small levels written as text: building, lookups,
 * refilling, falling, damage, cages, thriving growth and the highlight. LevelText turns rows of
 * tokens into a level, and Still loads it and then parks the game state, so a test can call grid
 * and cell methods directly and read the result. Effects that depend on time are reached by
 * stepping frames by hand, sixty to the second. Where turns cells into coordinate pairs, so lists
 * are compared by position and by order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/animation.h"
#include "platform/audio.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/tween.h"
#include "tests/board_fixture.h"

namespace bc {
namespace {

using Cells = std::vector<std::pair<int, int>>;

// A level text around rows of cell tokens ("11 00 13").
std::string LevelText(const std::vector<std::string>& rows, const std::string& extra = {}) {
  // The column count is taken from the first row alone, so the rows must hold equally many tokens;
  // "11 00 13" gives 3. At least one row is required.
  std::istringstream first(rows.front());
  int cols = 0;
  for (std::string t; first >> t;) ++cols;
  // The extra text lands between the header and the cell rows, so each line in it must bring its
  // own newline, as "CAGE 4\n" does, or it would run into the first row.
  std::string text = "MODE 0\nSIZE " + std::to_string(cols) + "/" + std::to_string(rows.size()) +
                     "\nLIMIT 0/10\nCOLOR LIMIT 3\nSTARS 10/20/30\n" + extra;
  for (const std::string& r : rows) text += r + "\n";
  return text;
}

// A board that stays still between steps: no hint search and no regeneration run.
struct Still : test::Board {
  explicit Still(const std::vector<std::string>& rows, const std::string& extra = {})
      : test::Board(LevelText(rows, extra)) {
    // Set after the base class has built the level, so the starting pieces are already in place.
    if (loaded) lm->gameStatus(GameState::BlockedGame);
  }
  // Removes a piece without going through the damage code, so no hit reaches the cell or its
  // neighbours. The link is dropped by hand to make the cell count as empty at once; a position
  // without a cell or piece is left alone.
  void Clear(int col, int row) {
    Square* s = Cell(col, row);
    if (s && s->item) {
      e.world().Destroy(&s->item->gameObject());
      s->item = nullptr;
    }
  }
  void ClearAll() {
    for (int r = 0; r < lm->maxRows; ++r)
      for (int c = 0; c < lm->maxCols; ++c) Clear(c, r);
  }
  // Lists the layers bottom first. A layer that is gone or has no Square is reported as NONE
  // instead of being skipped, so the length still equals the number of layers.
  std::vector<SquareTypes> LayerKinds(int col, int row) const {
    std::vector<SquareTypes> out;
    for (const auto& layer : Cell(col, row)->block)
      out.push_back(layer && layer->GetComponent<Square>() ? layer->GetComponent<Square>()->type : SquareTypes::NONE);
    return out;
  }
  // Counts by the kind of the cell itself, not by its layers.
  int Thriving() const {
    int n = 0;
    for (Square* s : lm->GetSquares()) n += s->type == SquareTypes::THRIVING;
    return n;
  }
  // Searches the whole list of played clips, so a clip played earlier in the same test also
  // counts. Checks that a clip is absent must therefore come before the step that plays it.
  bool Played(const std::string& clip) const {
    for (const auto& p : e.audio().played())
      if (p.clip == clip) return true;
    return false;
  }
  void Steps(int frames) {
    for (int i = 0; i < frames; ++i) e.Frame();
  }
};

// A missing cell becomes (-9, -9), a pair no real cell can have because columns and rows count
// from 0.
std::pair<int, int> Where(const Square* s) { return s ? std::pair{s->col, s->row} : std::pair{-9, -9}; }

// Keeps order, duplicates and missing cells, so a comparison also pins down the way the list was
// walked.
Cells Where(const std::vector<Square*>& cells) {
  Cells out;
  for (const Square* s : cells) out.push_back(Where(s));
  return out;
}

// ---- Building

struct TokenCase {
  // The first digit picks the ground layers and the second the obstacle, so "23" is a block with a
  // cage over it.
  const char* token;
  // The kind of the topmost layer, or NONE or EMPTY where there are no layers.
  SquareTypes kind;
  std::vector<SquareTypes> layers;  // bottom first
  bool piece;
  // Counts block layers and not cells, so "61" adds 2.
  int targetBlocks;
  int targetCages;
};

TEST(BoardGrid, EachTokenBuildsItsKindLayersAndPiece) {
  using T = SquareTypes;
  const std::vector<TokenCase> cases = {
      {"00", T::NONE, {}, false, 0, 0},
      {"03", T::NONE, {}, false, 0, 0},  // a hole: no cage, and none to break for the goal
      {"11", T::EMPTY, {}, true, 0, 0},
      {"21", T::BLOCK, {T::BLOCK}, true, 1, 0},
      {"61", T::BLOCK, {T::BLOCK, T::BLOCK}, true, 2, 0},
      {"62", T::BLOCK, {T::BLOCK, T::BLOCK}, true, 2, 0},  // a second digit 2 builds nothing
      {"13", T::WIREBLOCK, {T::WIREBLOCK}, true, 0, 1},
      {"23", T::WIREBLOCK, {T::BLOCK, T::WIREBLOCK}, true, 1, 1},
      {"14", T::SOLIDBLOCK, {T::SOLIDBLOCK}, false, 0, 0},
      {"15", T::SOLIDBLOCK, {T::SOLIDBLOCK, T::SOLIDBLOCK}, false, 0, 0},
      {"16", T::EMPTY, {}, true, 0, 0},
      {"17", T::UNDESTROYABLE, {T::UNDESTROYABLE}, false, 0, 0},
      {"18", T::THRIVING, {T::THRIVING}, false, 0, 0},
      {"34", T::EMPTY, {}, true, 0, 0},  // an unknown first digit stops before the obstacle
      {"94", T::EMPTY, {}, true, 0, 0},
  };
  for (const TokenCase& c : cases) {
    SCOPED_TRACE(c.token);
    // The cage line is given to each one-cell board, which also shows that its 4 hit points reach
    // caged cells and leave other kinds at 0.
    Still b({c.token}, "CAGE 4\n");
    ASSERT_TRUE(b.loaded);
    Square* s = b.Cell(0, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->type, c.kind);
    EXPECT_EQ(b.LayerKinds(0, 0), c.layers);
    EXPECT_EQ(b.At(0, 0) != nullptr, c.piece);
    EXPECT_EQ(b.lm->TargetBlocks(), c.targetBlocks);
    EXPECT_EQ(b.lm->TargetCages, c.targetCages);
    EXPECT_EQ(s->cageHP, c.kind == T::WIREBLOCK ? 4 : 0);
    EXPECT_EQ(s->GetComponent<SpriteRenderer>()->enabled(), c.kind != T::NONE);
    for (size_t i = 0; i < s->block.size(); ++i) {
      GameObject* layer = s->block[i].get();
      ASSERT_NE(layer, nullptr);
      EXPECT_EQ(layer->parent(), &s->gameObject());
      // Pieces sit 0.2 in front of their cell, so block layers at 0.01 lie behind the piece while
      // cages and solid layers at 0.5 lie in front of it.
      const bool lower = c.layers[i] == T::BLOCK;
      EXPECT_FLOAT_EQ(layer->transform().localPosition().z, lower ? -0.01f : -0.5f);
    }
  }
}

TEST(BoardGrid, UpperLayersOfDoubleKindsShowTheirImageAndOrder) {
  Still b({"61 15 13 17 18"});
  ASSERT_TRUE(b.loaded);
  // Takes the column, which selects the token, and the layer counted from the bottom. The checked
  // lookup throws when a layer is missing, so the test fails instead of reading past the end.
  auto look = [&](int col, size_t layer) { return b.Cell(col, 0)->block.at(layer)->GetComponent<SpriteRenderer>(); };
  EXPECT_EQ(look(0, 1)->sprite, b.lm->doubleBlock);
  EXPECT_EQ(look(0, 1)->sortingOrder, 1);
  EXPECT_NE(look(0, 0)->sprite, b.lm->doubleBlock);
  // Solid layers start at order 3 and the second one goes to 4, so the upper image covers the
  // lower. Cages and thriving blocks share order 3.
  EXPECT_EQ(look(1, 0)->sortingOrder, 3);
  EXPECT_NE(look(1, 0)->sprite, b.lm->doubleSolidBlock);
  EXPECT_EQ(look(1, 1)->sprite, b.lm->doubleSolidBlock);
  EXPECT_EQ(look(1, 1)->sortingOrder, 4);
  EXPECT_EQ(look(2, 0)->sortingOrder, 3);
  EXPECT_EQ(look(4, 0)->sortingOrder, 3);
}

TEST(BoardGrid, ChessboardColourFollowsTheParityOfTheWidth) {
  // Here the pairs are sizes, columns then rows. They mix odd and even widths with odd and even
  // heights, to show that the height has no influence.
  for (auto [cols, rows] : Cells{{3, 2}, {4, 3}, {1, 3}, {2, 2}, {5, 1}}) {
    SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
    std::vector<std::string> grid(static_cast<size_t>(rows));
    for (auto& r : grid)
      for (int c = 0; c < cols; ++c) r += c ? " 11" : "11";
    Still b(grid);
    ASSERT_TRUE(b.loaded);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) {
        const bool odd = (c + r) % 2 == 1;
        // An example for the first cell, where column plus row is 0: with 3 columns it does not
        // get squareSprite1, with 4 columns it does.
        const bool chess = cols % 2 == 1 ? odd : !odd;
        EXPECT_EQ(b.Cell(c, r)->GetComponent<SpriteRenderer>()->sprite == b.lm->squareSprite1, chess)
            << "cell " << c << "," << r;
      }
  }
}

TEST(BoardGrid, CellsSitOnTheGridUnderTheBoard) {
  // The hole at (1, 1) still has a Square, so it keeps its place in the array and on the grid.
  Still b({"11 11 11", "11 00 11"});
  ASSERT_TRUE(b.loaded);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c) {
      Square* s = b.Cell(c, r);
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(Where(s), std::pair(c, r));
      // Cells are stored row by row: with 3 columns, cell (2, 1) has index 1 * 3 + 2 = 5.
      EXPECT_EQ(b.lm->squaresArray[static_cast<size_t>(r * 3 + c)].get(), s);
      EXPECT_EQ(s->gameObject().parent(), b.lm->GameField.get());
      const Vector3 p = s->transform().localPosition();
      EXPECT_NEAR(p.x, 1.2f * c, 1e-5);
      // Rows count downwards while y grows upwards, so row 1 lies at -1.2.
      EXPECT_NEAR(p.y, -1.2f * r, 1e-5);
      EXPECT_FLOAT_EQ(p.z, 0);
    }
}

// ---- Queries

TEST(BoardGrid, SafeLookupsClampAndUnsafeOnesMissBeyondTheBorder) {
  Still b({"11 11 11", "11 11 11"});
  ASSERT_TRUE(b.loaded);
  struct Case {
    int col, row;
    bool safe;
    std::pair<int, int> expect;  // (-9, -9): no cell
  };
  // With safe set, each coordinate is clamped on its own: (5, -3) on this 3 by 2 board becomes (2,
  // 0). Without it the same kind of position gives no cell.
  const Case cases[] = {
      {-1, 0, false, {-9, -9}}, {0, -1, false, {-9, -9}}, {3, 0, false, {-9, -9}}, {0, 2, false, {-9, -9}},
      {2, 1, false, {2, 1}},    {-1, 0, true, {0, 0}},    {5, -3, true, {2, 0}},    {-2, 9, true, {0, 1}},
      {1, 1, true, {1, 1}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Where(b.lm->GetSquare(c.col, c.row, c.safe)), c.expect) << c.col << "," << c.row << " safe " << c.safe;
}

TEST(BoardGrid, AroundTheCornerTheCornerIsListedFourTimes) {
  Still b({"11 11 11", "11 11 11", "11 11 11"});
  ASSERT_TRUE(b.loaded);
  Square* corner = b.Cell(0, 0);
  // The walk takes nine positions row by row, from one up and left to one down and right, and
  // clamps each. For (0, 0) the offsets (-1, -1), (0, -1), (-1, 0) and (0, 0) all end on the
  // corner itself.
  const Cells expected = {{0, 0}, {0, 0}, {1, 0}, {0, 0}, {0, 0}, {1, 0}, {0, 1}, {0, 1}, {1, 1}};
  EXPECT_EQ(Where(b.lm->GetSquaresAround(corner)), expected);
  std::vector<Item*> pieces;
  for (auto [c, r] : expected) pieces.push_back(b.At(c, r));
  // The pieces follow the cells entry by entry, repeats included, so a caller that walks this list
  // near a border meets the same piece more than once.
  EXPECT_EQ(b.lm->GetItemsAround(corner), pieces);

  const Cells middle = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}};
  EXPECT_EQ(Where(b.lm->GetSquaresAround(b.Cell(1, 1))), middle);
}

TEST(BoardGrid, PieceListsKeepAnEmptyEntryForCellsWithoutPiece) {
  Still b({"11 14 11", "11 11 00"});
  ASSERT_TRUE(b.loaded);
  EXPECT_EQ(b.lm->GetRow(0), (std::vector<Item*>{b.At(0, 0), nullptr, b.At(2, 0)}));
  EXPECT_EQ(b.lm->GetColumn(1), (std::vector<Item*>{nullptr, b.At(1, 1)}));
  // Empty entries keep the index tied to the cell: the solid block at (1, 0) is entry 1 and the
  // hole at (2, 1) is entry 5. Callers must therefore check entries for null.
  EXPECT_EQ(b.lm->GetItems(), (std::vector<Item*>{b.At(0, 0), nullptr, b.At(2, 0), b.At(0, 1), b.At(1, 1), nullptr}));
  EXPECT_EQ(Where(b.lm->GetRowSquare(1)), (Cells{{0, 1}, {1, 1}, {2, 1}}));
  EXPECT_EQ(Where(b.lm->GetColumnSquare(2)), (Cells{{2, 0}, {2, 1}}));
  // The same lines into a kept list, which is cleared first.
  PoolVector<Square*> line{PoolAllocator<Square*>(&b.e.world().blocks())};
  // Both rows go through the same list, so leftovers from row 0 would show up as extra cells in
  // row 1.
  for (int row : {0, 1}) {
    b.lm->FillLineSquares(true, row, line);
    EXPECT_EQ(Where(std::vector<Square*>(line.begin(), line.end())), Where(b.lm->GetRowSquare(row))) << row;
  }
  for (int col : {0, 1, 2}) {
    b.lm->FillLineSquares(false, col, line);
    EXPECT_EQ(Where(std::vector<Square*>(line.begin(), line.end())), Where(b.lm->GetColumnSquare(col))) << col;
  }
  EXPECT_EQ(Where(b.lm->GetSquares()), (Cells{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}));
}

TEST(BoardGrid, BottomRowSkipsHolesAndColumnsOfHoles) {
  Still b({"11 00 11", "11 00 11", "11 00 00"});
  ASSERT_TRUE(b.loaded);
  // Column 0 answers with its last row, column 1 has only holes and adds nothing, and column 2
  // climbs over the hole in row 2 to row 1.
  EXPECT_EQ(Where(b.lm->GetBottomRow()), (Cells{{0, 2}, {2, 1}}));
}

TEST(SquareGrid, NeighboursComeBottomTopLeftRightAndIncludeHoles) {
  Still b({"11 00 11", "11 11 11", "11 11 11"});
  ASSERT_TRUE(b.loaded);
  // The cell above, (1, 0), is a hole and is still listed, so callers have to look at the kind
  // themselves.
  EXPECT_EQ(Where(b.Cell(1, 1)->GetAllNeghbors()), (Cells{{1, 2}, {1, 0}, {0, 1}, {2, 1}}));
  // Sides beyond the border are left out instead of being entered as null, which makes the list
  // shorter at corners.
  EXPECT_EQ(Where(b.Cell(0, 0)->GetAllNeghbors()), (Cells{{0, 1}, {1, 0}}));
  EXPECT_EQ(Where(b.Cell(2, 2)->GetAllNeghbors()), (Cells{{2, 1}, {1, 2}}));
  EXPECT_EQ(b.Cell(0, 0)->GetNeighborLeft(), nullptr);
  // The safe lookup clamps back onto the asking cell, so at the border a cell is its own
  // neighbour.
  EXPECT_EQ(Where(b.Cell(0, 0)->GetNeighborLeft(true)), std::pair(0, 0));
  EXPECT_EQ(Where(b.Cell(0, 2)->GetNeighborBottom(true)), std::pair(0, 2));
}

// ---- Filling and falling

struct FillCase {
  std::vector<std::string> column;  // one token per row
  std::set<int> refilled;           // rows that get a new piece during play
};

TEST(BoardGrid, PlayRefillSkipsCellsUnderCagesAndSolidBlocks) {
  // New pieces come from above, so a cage, solid, thriving or undestroyable cell cuts off itself
  // and what lies below it. A plain block does not obstruct, and a hole is skipped while the cell
  // under it is still filled.
  const std::vector<FillCase> cases = {
      {{"11", "14", "11"}, {0}},    {{"11", "13", "11"}, {0}},       {{"11", "17", "11"}, {0}},
      {{"11", "18", "11"}, {0}},    {{"11", "21", "11"}, {0, 1, 2}}, {{"11", "00", "11"}, {0, 2}},
      {{"11", "23", "11"}, {0}},
  };
  for (const FillCase& c : cases) {
    SCOPED_TRACE(c.column[1]);
    Still b(c.column);
    ASSERT_TRUE(b.loaded);
    // The pieces made while loading are removed first, so whatever is found afterwards was made by
    // this call.
    b.ClearAll();
    b.lm->GenerateNewItems(true);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(b.At(0, r) != nullptr, c.refilled.count(r) == 1) << "row " << r;
  }
}

TEST(BoardGrid, LevelStartFillsEveryCellThatCanHoldAPiece) {
  Still b({"11", "13", "11", "14", "11"});
  ASSERT_TRUE(b.loaded);
  b.ClearAll();
  // With false, obstacles do not cut off the column: the caged cell in row 1 and the cells under
  // it are filled. Only the solid block in row 3 stays without a piece.
  b.lm->GenerateNewItems(false);
  for (int r = 0; r < 5; ++r) EXPECT_EQ(b.At(0, r) != nullptr, r != 3) << "row " << r;
}

TEST(SquareGrid, NewPiecesAreLinkedAndPlacedInFrontOfTheCell) {
  for (bool falling : {false, true}) {
    SCOPED_TRACE(falling ? "falling" : "in place");
    Still b({"11 11"});
    ASSERT_TRUE(b.loaded);
    b.Clear(1, 0);
    Square* s = b.Cell(1, 0);
    Item* piece = s->GenItem(falling);
    ASSERT_NE(piece, nullptr);
    // Cell and piece point at each other; both links have to agree, since falling and damage start
    // from either end.
    EXPECT_EQ(s->item.get(), piece);
    EXPECT_EQ(piece->square.get(), s);
    EXPECT_EQ(piece->gameObject().parent(), b.lm->GameField.get());
    EXPECT_EQ(piece->justCreatedItem, falling);
    const Vector3 at = piece->transform().position(), cell = s->transform().position();
    EXPECT_NEAR(at.x, cell.x, 1e-5);
    // A falling piece starts 3 units above its cell, two and a half rows of 1.2, and has to drop
    // into place.
    EXPECT_NEAR(at.y, cell.y + (falling ? 3 : 0), 1e-5);
    EXPECT_NEAR(at.z, cell.z - 0.2f, 1e-5);
    EXPECT_EQ(piece->transform().localScale(), Vector3(0.9f, 0.9f, 0));
  }
  Still holes({"00"});
  ASSERT_TRUE(holes.loaded);
  EXPECT_EQ(holes.Cell(0, 0)->GenItem(false), nullptr);
}

struct FallCase {
  std::vector<std::string> column;
  std::vector<int> cleared;  // rows emptied first
  int landsOn;               // row the piece of row 0 links to after one FallOut
};

TEST(SquareFall, PiecesPassHolesButNeverEnterOrCrossACage) {
  // Holes are jumped over in one step, so in the first case the piece goes from row 0 straight to
  // row 3. With a cage in row 2 it stays, although row 3 is empty, and with nothing but holes
  // below it also stays.
  const std::vector<FallCase> cases = {
      {{"11", "00", "00", "11"}, {3}, 3},
      {{"11", "00", "13", "11"}, {2, 3}, 0},
      {{"11", "13"}, {1}, 0},
      {{"13", "11"}, {1}, 0},  // a caged piece stays
      {{"11", "00", "00"}, {}, 0},
      {{"11", "14", "11"}, {2}, 0},
      {{"11", "18"}, {}, 0},
      {{"11", "17"}, {}, 0},
      {{"11", "21"}, {1}, 1},
      {{"11", "61", "11"}, {1, 2}, 1},  // one step at a time
      {{"11", "11"}, {}, 0},            // occupied
  };
  for (const FallCase& c : cases) {
    std::string name;
    for (const auto& t : c.column) name += t + " ";
    SCOPED_TRACE(name);
    Still b(c.column);
    ASSERT_TRUE(b.loaded);
    for (int r : c.cleared) b.Clear(0, r);
    Item* piece = b.At(0, 0);
    ASSERT_NE(piece, nullptr);
    // One call moves the piece at most to the next cell that is not a hole. No frame is run, so
    // the test sees the links change and not the movement on screen.
    b.Cell(0, 0)->FallOut();
    EXPECT_EQ(b.At(0, c.landsOn), piece);
    EXPECT_EQ(piece->square.get(), b.Cell(0, c.landsOn));
    if (c.landsOn != 0) {
      EXPECT_EQ(b.At(0, 0), nullptr);
    }
  }
}

// ---- Damage

TEST(SquareDamage, DoubleBlockNeedsTwoDestructionsOfItsPiece) {
  Still b({"61 11"});
  ASSERT_TRUE(b.loaded);
  Square* s = b.Cell(0, 0);
  ASSERT_EQ(b.lm->TargetBlocks(), 2);
  // Kept before the hit, because the layer leaves the cell's list while its object lives on for a
  // while and can still be inspected.
  GameObject* upper = s->block.back().get();
  s->DestroyBlock();
  EXPECT_EQ(s->type, SquareTypes::BLOCK);
  EXPECT_EQ(s->block.size(), 1u);
  EXPECT_EQ(b.lm->TargetBlocks(), 1);
  EXPECT_FALSE(upper->GetComponent<SpriteRenderer>()->enabled());
  EXPECT_FALSE(b.Played("block_destroy"));  // block layers go quietly

  s->DestroyBlock();
  EXPECT_EQ(s->type, SquareTypes::EMPTY);
  EXPECT_TRUE(s->block.empty());
  EXPECT_EQ(b.lm->TargetBlocks(), 0);

  // A further hit on the now plain cell must not take the goal count below zero.
  s->DestroyBlock();
  EXPECT_EQ(b.lm->TargetBlocks(), 0);
}

TEST(SquareDamage, KnockedOffLayersStayForOneAndAHalfSeconds) {
  Still b({"11 14"});
  ASSERT_TRUE(b.loaded);
  // A Ref turns false once its object is destroyed, which is how the test notices the end of the
  // layer's life.
  Ref<GameObject> layer = b.Cell(1, 0)->block.back();
  // The hit lands on the plain cell and is passed on to the solid block beside it.
  b.Cell(0, 0)->DestroyBlock();
  ASSERT_TRUE(layer);
  b.Steps(84);  // 1.4 s
  EXPECT_TRUE(layer);
  b.Steps(9);  // 1.55 s
  EXPECT_FALSE(layer);
}

TEST(SquareDamage, DoubleSolidNeedsTwoHitsFromOrthogonalNeighbours) {
  Still b({"11 11 11", "11 15 11", "11 11 11"});
  ASSERT_TRUE(b.loaded);
  Square* solid = b.Cell(1, 1);
  // Cells (0, 0) and (2, 2) touch the centre only at its corners, so their hits must not reach it.
  b.Cell(0, 0)->DestroyBlock();  // diagonal
  b.Cell(2, 2)->DestroyBlock();
  EXPECT_EQ(solid->block.size(), 2u);

  GameObject* upper = solid->block.back().get();
  b.Cell(1, 0)->DestroyBlock();
  EXPECT_EQ(solid->type, SquareTypes::SOLIDBLOCK);
  EXPECT_EQ(solid->block.size(), 1u);
  EXPECT_TRUE(b.Played("block_destroy"));

  // The knocked-off layer tumbles: drawn in front, pushed upwards, spinning.
  EXPECT_EQ(upper->GetComponent<SpriteRenderer>()->sortingOrder, 4);
  Rigidbody2D* body = upper->GetComponent<Rigidbody2D>();
  ASSERT_NE(body, nullptr);
  // The push and the spin are read after one frame, when physics and animation have been stepped.
  b.Steps(1);
  EXPECT_GT(body->velocity.y, 0);
  EXPECT_TRUE(upper->GetComponent<Animator>()->IsInState("BrickRotate"));

  b.Cell(2, 1)->DestroyBlock();
  EXPECT_EQ(solid->type, SquareTypes::EMPTY);
  EXPECT_TRUE(solid->block.empty());
}

TEST(SquareDamage, SolidBlocksDoNotPassHitsToEachOtherAndUndestroyableTakesNone) {
  Still b({"14 14 17 11"});
  ASSERT_TRUE(b.loaded);
  // A direct hit removes the first solid block, but it is not handed on to the second one beside
  // it.
  b.Cell(0, 0)->DestroyBlock();
  EXPECT_EQ(b.Cell(0, 0)->type, SquareTypes::EMPTY);
  EXPECT_EQ(b.Cell(1, 0)->type, SquareTypes::SOLIDBLOCK);
  // The undestroyable cell is hit directly and then from the plain cell on its right, and keeps
  // its layer both times.
  b.Cell(2, 0)->DestroyBlock();
  b.Cell(3, 0)->DestroyBlock();
  EXPECT_EQ(b.Cell(2, 0)->type, SquareTypes::UNDESTROYABLE);
  EXPECT_EQ(b.Cell(2, 0)->block.size(), 1u);
}

TEST(SquareDamage, ThrivingBlockGoesWithABurstInsteadOfTumbling) {
  Still b({"11 18"});
  ASSERT_TRUE(b.loaded);
  Ref<GameObject> layer = b.Cell(1, 0)->block.back();
  b.Cell(0, 0)->DestroyBlock();
  EXPECT_EQ(b.Cell(1, 0)->type, SquareTypes::EMPTY);
  ASSERT_TRUE(layer);
  // The layer is hidden at once and gets no body to fall with; its object remains, as for other
  // removed layers.
  EXPECT_FALSE(layer->GetComponent<SpriteRenderer>()->enabled());
  EXPECT_EQ(layer->GetComponent<Rigidbody2D>(), nullptr);
  EXPECT_NE(b.e.world().Find("boom"), nullptr);
  // After 1.05 s the burst is gone, while the hidden layer is still within its one and a half
  // seconds.
  b.Steps(63);  // 1.05 s
  EXPECT_EQ(b.e.world().Find("boom"), nullptr);
  EXPECT_TRUE(layer);
}

struct CageCase {
  const char* token;
  int hp;
  std::vector<int> chains;   // lengths of successive chains through the cage
  // Holds one entry for each chain, so both lists must have the same length.
  std::vector<bool> broken;  // answer for each
  SquareTypes after;         // kind once the broken cage is removed
};

TEST(SquareDamage, CageHoldsUntilChainsAddUpToItsHitPoints) {
  // Hit points carry over between chains: 5 goes to 3, then 1, then 0 with three chains of two,
  // and the last answers true. A chain longer than what is left, 5 against 3, stops at 0. Under
  // the cage of "23" the block comes to light.
  const std::vector<CageCase> cases = {
      {"13", 3, {2, 1}, {false, true}, SquareTypes::EMPTY},
      {"13", 3, {3}, {true}, SquareTypes::EMPTY},
      {"13", 3, {5}, {true}, SquareTypes::EMPTY},
      {"23", 5, {2, 2, 2}, {false, false, true}, SquareTypes::BLOCK},
  };
  for (const CageCase& c : cases) {
    SCOPED_TRACE(std::string(c.token) + " hp " + std::to_string(c.hp));
    Still b({std::string(c.token) + " 11 11 11 11 11"}, "CAGE " + std::to_string(c.hp) + "\n");
    ASSERT_TRUE(b.loaded);
    Square* cage = b.Cell(0, 0);
    Item* caged = b.At(0, 0);
    ASSERT_NE(caged, nullptr);
    const int cages = b.lm->TargetCages;
    for (size_t i = 0; i < c.chains.size(); ++i) {
      // The damage is the number of pieces in this list, so it is emptied before each chain to
      // stop lengths adding up.
      b.lm->destroyAnyway.clear();
      for (int k = 0; k < c.chains[i]; ++k) b.lm->destroyAnyway.emplace_back(b.At(k, 0));
      EXPECT_EQ(cage->IsCageGoingToBroke(0), c.broken[i]) << "chain " << i;
      if (!c.broken[i]) {
        cage->DestroyBlock();  // a holding cage ignores hits
        EXPECT_EQ(cage->type, SquareTypes::WIREBLOCK);
        EXPECT_EQ(b.At(0, 0), caged);
      }
    }
    b.lm->destroyAnyway.clear();
    EXPECT_EQ(cage->cageHP, 0);
    // The check only counts the damage down. The cage goes, and the goal count drops, when the
    // cell is hit with no hit points left.
    cage->DestroyBlock();
    EXPECT_EQ(cage->type, c.after);
    EXPECT_EQ(b.lm->TargetCages, cages - 1);
  }
}

TEST(SquareDamage, StripesAndBoostsDealFiveAndOtherCellsAreAlwaysFree) {
  Still b({"13 11"}, "CAGE 7\n");
  ASSERT_TRUE(b.loaded);
  Square* cage = b.Cell(0, 0);
  b.lm->destroyAnyway.emplace_back(b.At(1, 0));  // the chain does not count here
  // The first hit leaves 7 - 5 = 2 and answers false because the cage still holds; the second
  // would give -3 and is held at 0.
  EXPECT_FALSE(cage->CheckDamage(5));
  EXPECT_EQ(cage->cageHP, 2);
  EXPECT_TRUE(cage->CheckDamage(5));
  EXPECT_EQ(cage->cageHP, 0);  // never below zero
  EXPECT_TRUE(b.Cell(1, 0)->IsCageGoingToBroke(0));
  EXPECT_TRUE(b.Cell(1, 0)->CheckDamage(1));
  b.lm->destroyAnyway.clear();
}

TEST(SquareDamage, CageCracksAndItsNumberFollowsAfterTheFrame) {
  Still b({"13 11 11"}, "CAGE 3\n");
  ASSERT_TRUE(b.loaded);
  Square* cage = b.Cell(0, 0);
  // One frame is needed before the label shows the starting number.
  b.Steps(1);
  Text* label = cage->block.back()->GetComponentInChildren<Text>();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text, "3");

  b.lm->destroyAnyway = {b.At(1, 0), b.At(2, 0)};
  // A chain of two takes 3 down to 1. The sound, the ice and the shake start here at once, ahead
  // of the number.
  EXPECT_FALSE(cage->IsCageGoingToBroke(0));
  b.lm->destroyAnyway.clear();
  EXPECT_EQ(cage->cageHPPreview, 3);  // copied once per frame, after the frame's work
  EXPECT_TRUE(b.Played("iceCrack"));
  EXPECT_NE(b.e.world().Find("ice"), nullptr);
  EXPECT_TRUE(b.e.tweens().IsTweening(cage->block.back().get()));
  // The number needs two frames: the first copies the hit points into the preview at its end, and
  // the second writes that preview to the label.
  b.Steps(1);
  EXPECT_EQ(cage->cageHPPreview, 1);
  b.Steps(1);
  EXPECT_EQ(label->text, "1");
  b.Steps(60);
  EXPECT_EQ(b.e.world().Find("ice"), nullptr);
}

// ---- Thriving growth

TEST(BoardGrid, ThrivingGrowsAtMostOneBlockPerCallOntoPlainPieces) {
  Still b({"11 11 11", "11 18 11", "11 11 11"});
  ASSERT_TRUE(b.loaded);
  int grown = 0;
  for (int call = 0; call < 40; ++call) {
    // Refs are taken so that a piece removed by the call reads as false afterwards instead of
    // leaving a stale pointer.
    std::vector<Ref<Item>> pieces;
    std::vector<SquareTypes> kinds;
    for (Square* s : b.lm->GetSquares()) {
      pieces.emplace_back(s->item.get());
      kinds.push_back(s->type);
    }
    b.lm->GrowThriving();
    const auto cells = b.lm->GetSquares();
    int fresh = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
      // Looks only at cells that turned thriving during this call. Both lists come from
      // GetSquares, so index i is the same cell before and after.
      if (kinds[i] == SquareTypes::THRIVING || cells[i]->type != SquareTypes::THRIVING) continue;
      ++fresh;
      EXPECT_EQ(kinds[i], SquareTypes::EMPTY);
      EXPECT_FALSE(pieces[i]) << "the grown-over piece is removed";
      EXPECT_EQ(cells[i]->item.get(), nullptr);
      EXPECT_EQ(b.LayerKinds(cells[i]->col, cells[i]->row), std::vector<SquareTypes>{SquareTypes::THRIVING});
    }
    // A call may grow nothing, so the test accepts zero or one each time and asks for some growth
    // over the forty calls together.
    ASSERT_LE(fresh, 1);
    grown += fresh;
  }
  EXPECT_GT(grown, 0);
}

TEST(BoardGrid, ThrivingNeverGrowsOntoAnythingButAPlainPieceOnAnEmptyCell) {
  enum class Prep { None, NoPieces, Striped };
  const std::vector<std::pair<const char*, Prep>> cases = {
      {"21", Prep::None}, {"13", Prep::None}, {"14", Prep::None},     {"17", Prep::None},
      {"00", Prep::None}, {"11", Prep::NoPieces}, {"11", Prep::Striped},
  };
  for (auto [token, prep] : cases) {
    SCOPED_TRACE(std::string(token) + " prep " + std::to_string(static_cast<int>(prep)));
    const std::string t = token;
    // The eight cells around the thriving centre carry the same token, so growth in any direction
    // would meet the case under test.
    Still b({t + " " + t + " " + t, t + " 18 " + t, t + " " + t + " " + t});
    ASSERT_TRUE(b.loaded);
    for (Square* s : b.lm->GetSquares()) {
      if (prep == Prep::NoPieces) b.Clear(s->col, s->row);
      if (prep == Prep::Striped && s->item) s->item->CurrentType = ItemsTypes::VERTICAL_STRIPPED;
    }
    // Since a single call may do nothing, many are made; the count must stay at 1, the block in
    // the centre.
    for (int call = 0; call < 60; ++call) b.lm->GrowThriving();
    EXPECT_EQ(b.Thriving(), 1);
  }
}

// ---- Highlight

TEST(SquareHighlight, PulsesDarkerEveryThreeTenthsUntilSwitchedOff) {
  Still b({"11 11"});
  ASSERT_TRUE(b.loaded);
  Square* s = b.Cell(0, 0);
  // Also checks that the colour is a pure grey, so one channel can stand for the brightness.
  auto tint = [&] {
    const Color c = s->GetComponent<SpriteRenderer>()->color;
    EXPECT_FLOAT_EQ(c.r, c.g);
    EXPECT_FLOAT_EQ(c.r, c.b);
    return c.r;
  };
  s->HighLight(true, 0.8f);
  EXPECT_TRUE(s->hightlighted);
  EXPECT_NEAR(tint(), 0.8f, 1e-5);
  const float expected[] = {0.8f, 0.7f, 0.8f, 0.7f};  // at 0.15, 0.45, 0.75 and 1.05 s
  // Nine frames are 0.15 s, which puts each sample halfway between two switches at multiples of
  // 0.3 s. A frame more or less cannot change the expected value.
  b.Steps(9);
  for (float want : expected) {
    EXPECT_NEAR(tint(), want, 1e-5);
    b.Steps(18);
  }
  // Switching off restores white whatever brightness is passed.
  s->HighLight(false, 0.8f);
  EXPECT_FALSE(s->hightlighted);
  EXPECT_EQ(s->GetComponent<SpriteRenderer>()->color, Color::white());
  // Forty frames span more than two pulse steps, enough to show a pulse that was still running.
  b.Steps(40);
  EXPECT_EQ(s->GetComponent<SpriteRenderer>()->color, Color::white());

  s->HighLight(true, 0.6f);  // switched on again, the pulse starts over
  // After 0.45 s the first darker step is active: 0.6 - 0.1 = 0.5.
  b.Steps(27);
  EXPECT_NEAR(tint(), 0.5f, 1e-5);
  s->HighLight(false, 0);
}

}  // namespace
}  // namespace bc
