// The board's cells stand on their own: with a plain stand-in for the level
// they find their neighbours, ask for pieces and report destroyed obstacle
// layers through the board context, and without one they do nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "board/BoardContext.h"
#include "board/Square.h"
#include "platform/engine.h"
#include "platform/render.h"
#include "tests/engine_fixture.h"

namespace bc {
namespace {

// A grid of plain cells with a stand-in level that records what it is asked.
struct Stand : BoardContext {
  Engine e{test::QuietConfig()};
  int cols = 0;
  int rows = 0;
  std::vector<Square*> cells;
  std::vector<std::pair<int, int>> pieceAsked;  // (col, row) of each MakePiece
  std::vector<std::pair<SquareTypes, GameObject*>> destroyed;
  int chain = 0;

  Stand(int cols_, int rows_) : cols(cols_), rows(rows_) {
    GameObject* field = e.world().CreateObject("GameField");
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) {
        Square* sq = e.world().CreateObject("Square", field)->AddComponent<Square>();
        sq->col = c;
        sq->row = r;
        cells.push_back(sq);
      }
    BoardContext::Of(e) = this;
  }
  ~Stand() { BoardContext::Of(e) = nullptr; }

  Square* Cell(int col, int row) const { return cells[static_cast<size_t>(row * cols + col)]; }
  // One obstacle layer of the given kind on top of a cell.
  GameObject* Layer(Square* cell, SquareTypes kind) {
    GameObject* layer = e.world().CreateObject("Layer", &cell->gameObject());
    cell->block.emplace_back(layer);
    cell->type = kind;
    return layer;
  }

  Square* GetSquare(int col, int row, bool safe) const override {
    if (safe) {
      col = std::clamp(col, 0, cols - 1);
      row = std::clamp(row, 0, rows - 1);
    } else if (col < 0 || row < 0 || col >= cols || row >= rows) {
      return nullptr;
    }
    return Cell(col, row);
  }
  int BoardRows() const override { return rows; }
  Item* MakePiece(Square& cell, bool) override {
    pieceAsked.emplace_back(cell.col, cell.row);
    return nullptr;
  }
  bool PieceIsExtra(const Item&) const override { return false; }
  void PieceMayFall(Item&, Square&) override {}
  void ObstacleLayerDestroyed(SquareTypes kind, GameObject* layer, Vector3) override {
    destroyed.emplace_back(kind, layer);
  }
  int ChainLength() const override { return chain; }
};

TEST(BoardContext, CellsFindNeighboursAndAskForPiecesThroughTheContextOnly) {
  Stand s(3, 3);
  Square* middle = s.Cell(1, 1);
  EXPECT_EQ(middle->GetNeighborBottom(), s.Cell(1, 2));
  EXPECT_EQ(middle->GetNeighborTop(), s.Cell(1, 0));
  EXPECT_EQ(middle->GetNeighborLeft(), s.Cell(0, 1));
  EXPECT_EQ(middle->GetNeighborRight(), s.Cell(2, 1));
  EXPECT_EQ(s.Cell(0, 0)->GetNeighborLeft(), nullptr);
  EXPECT_EQ(s.Cell(0, 0)->GetNeighborLeft(true), s.Cell(0, 0));
  EXPECT_EQ(s.Cell(0, 0)->GetAllNeghbors().size(), 2u);

  s.Cell(2, 0)->GenItem(true);
  s.Cell(0, 1)->type = SquareTypes::NONE;
  EXPECT_EQ(s.Cell(0, 1)->GenItem(false), nullptr);  // a hole never asks
  EXPECT_EQ(s.pieceAsked, (std::vector<std::pair<int, int>>{{2, 0}}));

  // Without a level the cells are alone: no neighbours, no pieces, no damage reported.
  BoardContext::Of(s.e) = nullptr;
  EXPECT_EQ(middle->GetNeighborBottom(), nullptr);
  EXPECT_TRUE(middle->GetAllNeghbors().empty());
  EXPECT_EQ(middle->GenItem(false), nullptr);
  EXPECT_FALSE(middle->IsExtraItem());
  s.Layer(middle, SquareTypes::BLOCK);
  middle->DestroyBlock();
  EXPECT_EQ(s.pieceAsked.size(), 1u);
  EXPECT_TRUE(s.destroyed.empty());
  EXPECT_EQ(middle->block.size(), 1u);
}

TEST(BoardContext, EachDestroyedLayerIsReportedOnceWithItsKindAndCagesOnlyWhenBroken) {
  struct Case {
    SquareTypes kind;
    int cageHP;
    bool reported;
  };
  const Case cases[] = {
      {SquareTypes::BLOCK, 0, true},      {SquareTypes::WIREBLOCK, 0, true}, {SquareTypes::WIREBLOCK, 2, false},
      {SquareTypes::SOLIDBLOCK, 0, true}, {SquareTypes::THRIVING, 0, true},  {SquareTypes::UNDESTROYABLE, 0, false},
  };
  for (const Case& c : cases) {
    Stand s(1, 1);
    Square* cell = s.Cell(0, 0);
    GameObject* layer = s.Layer(cell, c.kind);
    cell->cageHP = c.cageHP;
    cell->DestroyBlock();
    const std::vector<std::pair<SquareTypes, GameObject*>> want =
        c.reported ? std::vector<std::pair<SquareTypes, GameObject*>>{{c.kind, layer}}
                   : std::vector<std::pair<SquareTypes, GameObject*>>{};
    EXPECT_EQ(s.destroyed, want) << Name(c.kind) << " cage " << c.cageHP;
    EXPECT_EQ(cell->block.empty(), c.reported) << Name(c.kind);
  }
}

TEST(BoardContext, ACageExpectsTheContextsChainLengthPlusTheExtraDamage) {
  Stand s(1, 1);
  Square* cell = s.Cell(0, 0);
  s.Layer(cell, SquareTypes::WIREBLOCK);
  cell->SetCage(5);
  s.chain = 3;
  EXPECT_FALSE(cell->IsCageGoingToBroke(1));
  EXPECT_EQ(cell->cageHP, 1);
  s.chain = 0;
  EXPECT_TRUE(cell->IsCageGoingToBroke(1));
  EXPECT_EQ(cell->cageHP, 0);
}

}  // namespace
}  // namespace bc
