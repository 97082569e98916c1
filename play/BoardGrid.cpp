// The level's board: building its cells with their obstacle layers, filling
// them with pieces, the grid lookups the rest of the game uses, what the cells
// ask of their level, and the spreading of thriving blocks.
#include <algorithm>

#include "board/Square.h"
#include "match/Item.h"
#include "platform/engine.h"
#include "platform/render.h"
#include "play/LevelManager.h"

namespace bc {
namespace {

// One obstacle layer from a template, parented to the cell at the given local
// position, registered on top of the cell's stack; kind is set on cell and layer.
GameObject* AddLayer(World& world, const std::string& prefab, GameObject& cellObject, Square& cell, Vector3 local,
                     SquareTypes kind) {
  GameObject* layer = world.Instantiate(prefab, cellObject.transform().position(), &cellObject);
  // A template that can't be made leaves the cell's stack and type as they were; both setters
  // below accept the null this returns.
  if (!layer) return nullptr;
  layer->transform().localPosition(local);
  cell.block.emplace_back(layer);
  cell.type = kind;
  // A layer may carry a Square of its own, apart from the cell's; both must name the same kind.
  if (Square* own = layer->GetComponent<Square>()) own->type = kind;
  return layer;
}

// An empty sprite keeps the template's picture and only the order changes.
void SetLayerLook(GameObject* layer, const SpriteRef& sprite, int sortingOrder) {
  if (!layer) return;
  if (SpriteRenderer* r = layer->GetComponent<SpriteRenderer>()) {
    if (sprite) r->sprite = sprite;
    r->sortingOrder = sortingOrder;
  }
}

void SetSortingOrder(GameObject* layer, int sortingOrder) {
  if (!layer) return;
  if (SpriteRenderer* r = layer->GetComponent<SpriteRenderer>()) r->sortingOrder = sortingOrder;
}

}  // namespace

void LevelManager::GenerateLevel() {
  const size_t cells = static_cast<size_t>(maxCols) * static_cast<size_t>(maxRows);
  // The array is rebuilt only when the board's size changes; at the same size CreateSquare
  // overwrites the entries one by one.
  if (squaresArray.size() != cells) squaresArray.assign(cells, nullptr);

  // Chessboard: the flag flips after every cell, and at the start of each row on even widths.
  bool chessColor = false;
  for (int row = 0; row < maxRows; ++row) {
    // On 9 columns the nine flips of a row already leave the next row starting on the other
    // colour. On 8 they cancel out, so without this extra flip the columns would come out striped.
    if (maxCols % 2 == 0) chessColor = !chessColor;
    for (int col = 0; col < maxCols; ++col) {
      CreateSquare(col, row, chessColor);
      chessColor = !chessColor;
    }
  }
  // The board's middle column comes to the camera's centre line: with cells 1.6 wide this is
  // -maxCols * 0.8 + 0.8; it is worked out from the real cell width so any width stays centred.
  // Its top row stands at maxRows / 1.4 for cells 1.6 high, which leaves the board's middle a
  // little above the screen's; shorter cells keep that middle (at 1.6 the term is 0), so a tall
  // board does not slide up under the top panel.
  const float top = static_cast<float>(maxRows / 1.4) + (maxRows - 1) * (squareHeight - 1.6f) * 0.5f;
  // With 11 rows, cells 1.6 high give top = 7.86 and cells 1.4 high give 7.86 - 10 * 0.2 * 0.5 =
  // 6.86. Half the span between first and last row is 8 and 7, so the middle stays at -0.14 in
  // both.
  AnimateField({-(maxCols - 1) * squareWidth * 0.5f, top, -10});
}

// Makes one cell, enters it in squaresArray, then stacks its block layers and last its obstacle,
// since the layer added last decides the cell's type.
void LevelManager::CreateSquare(int col, int row, bool chessColor) {
  GameObject* obj = world().Instantiate(squarePrefab, GameField.get());
  if (!obj) return;
  // Rows count downwards: with cells of 1.6, column 2 of row 3 stands 3.2 right of the first cell
  // and 4.8 below it.
  Vector3 local = firstSquarePosition + Vector3(squareWidth * col, -squareHeight * row, 0);
  local.z = 0;
  obj->transform().localPosition(local);
  SpriteRenderer* image = obj->GetComponent<SpriteRenderer>();
  if (chessColor && image && squareSprite1) image->sprite = squareSprite1;

  Square* sq = obj->GetComponent<Square>();
  if (!sq) sq = obj->AddComponent<Square>();
  // Cells are stored row by row, and levelSquaresFile is read with the same index.
  const size_t index = static_cast<size_t>(row) * static_cast<size_t>(maxCols) + static_cast<size_t>(col);
  if (index < squaresArray.size()) squaresArray[index] = sq;
  sq->row = row;
  sq->col = col;
  // Set before any layer goes on, because AddLayer replaces it with the layer's kind.
  sq->type = SquareTypes::EMPTY;

  // A missing file record reads as a plain cell.
  const SquareBlocks record = index < levelSquaresFile.size() ? levelSquaresFile[index] : SquareBlocks{};
  switch (record.block) {
    // A hole in the board is still an object in squaresArray, only unseen. GetSquare returns it,
    // so callers have to test IsNone as well as null.
    case SquareTypes::NONE:
      if (image) image->enabled(false);
      sq->type = SquareTypes::NONE;
      return;
    case SquareTypes::EMPTY:
      break;
    case SquareTypes::BLOCK:
      AddLayer(world(), blockPrefab, *obj, *sq, {0, 0, -0.01f}, SquareTypes::BLOCK);
      break;
    // A double block is two BLOCK layers, the upper with its own picture and drawn above the
    // lower. The cell's type therefore reads BLOCK, not DOUBLEBLOCK.
    case SquareTypes::DOUBLEBLOCK: {
      AddLayer(world(), blockPrefab, *obj, *sq, {0, 0, -0.01f}, SquareTypes::BLOCK);
      GameObject* upper = AddLayer(world(), blockPrefab, *obj, *sq, {0, 0, -0.01f}, SquareTypes::BLOCK);
      SetLayerLook(upper, doubleBlock, 1);
      break;
    }
    // Any other block value leaves a plain cell, and its obstacle record is not read.
    default:
      return;
  }
  // NONE here means "take the obstacle from the level's record".
  CreateObstacles(col, row, obj, SquareTypes::NONE);
}

// Puts an obstacle on an existing cell: the given kind, or the recorded one when type is NONE.
// Level building uses the second way, GrowThriving the first.
void LevelManager::CreateObstacles(int col, int row, GameObject* square, SquareTypes type) {
  if (!square) return;
  Square* sq = square->GetComponent<Square>();
  if (!sq) return;
  SquareTypes kind = type;
  if (kind == SquareTypes::NONE) {
    const size_t index = static_cast<size_t>(row) * static_cast<size_t>(maxCols) + static_cast<size_t>(col);
    // The column needs its own check: on 9 columns, column 9 of row 0 would give index 9, which is
    // the first cell of row 1. A row too far down is caught by the index.
    if (col < 0 || row < 0 || col >= maxCols || index >= levelSquaresFile.size()) return;
    kind = levelSquaresFile[index].obstacle;
  }
  const Vector3 local{0, 0, -0.5f};
  switch (kind) {
    case SquareTypes::WIREBLOCK:
      SetSortingOrder(AddLayer(world(), wireBlockPrefab, *square, *sq, local, SquareTypes::WIREBLOCK), 3);
      sq->SetCage(cageHP);
      break;
    case SquareTypes::SOLIDBLOCK:
      SetSortingOrder(AddLayer(world(), solidBlockPrefab, *square, *sq, local, SquareTypes::SOLIDBLOCK), 3);
      break;
    // As with double blocks, both layers count as SOLIDBLOCK; order 4 draws the upper one over the
    // lower one's 3.
    case SquareTypes::DOUBLESOLIDBLOCK: {
      SetSortingOrder(AddLayer(world(), solidBlockPrefab, *square, *sq, local, SquareTypes::SOLIDBLOCK), 3);
      GameObject* upper = AddLayer(world(), solidBlockPrefab, *square, *sq, local, SquareTypes::SOLIDBLOCK);
      SetLayerLook(upper, doubleSolidBlock, 4);
      break;
    }
    case SquareTypes::UNDESTROYABLE:
      AddLayer(world(), undesroyableBlockPrefab, *square, *sq, local, SquareTypes::UNDESTROYABLE);
      break;
    case SquareTypes::THRIVING:
      SetSortingOrder(AddLayer(world(), thrivingBlockPrefab, *square, *sq, local, SquareTypes::THRIVING), 3);
      // The block fills the cell: its piece goes without score or effect.
      if (Item* piece = sq->item.get()) {
        world().Destroy(&piece->gameObject());
        // The link is cleared at once, so lookups through the cell no longer find the destroyed
        // piece.
        sq->item = nullptr;
      }
      break;
    default:
      break;
  }
}

// Gives a piece to each cell that can hold one and has none, column by column from the bottom up.
// When falling, cells with something solid above are left empty, as a piece could not drop into
// them from the top.
void LevelManager::GenerateNewItems(bool falling) {
  for (int col = 0; col < maxCols; ++col) {
    for (int row = maxRows - 1; row >= 0; --row) {
      Square* sq = GetSquare(col, row);
      if (!sq || sq->IsNone() || !sq->CanGoInto() || sq->item) continue;
      if (falling && sq->IsHaveSolidAbove()) continue;
      sq->GenItem(falling);
    }
  }
}

// With safe set, a position off the board moves to the nearest edge cell: on a 9 x 9 board (-1, 4)
// becomes (0, 4). Otherwise it gives null.
Square* LevelManager::GetSquare(int col, int row, bool safe) const {
  // An empty board must stop here, since clamping to a range of 0 to -1 is undefined.
  if (maxCols < 1 || maxRows < 1) return nullptr;
  if (safe) {
    col = std::clamp(col, 0, maxCols - 1);
    row = std::clamp(row, 0, maxRows - 1);
  } else if (col < 0 || row < 0 || col >= maxCols || row >= maxRows) {
    return nullptr;
  }
  const size_t index = static_cast<size_t>(row) * static_cast<size_t>(maxCols) + static_cast<size_t>(col);
  return index < squaresArray.size() ? squaresArray[index].get() : nullptr;
}

// Makes a piece and links it both ways with its cell. The piece hangs on the cell's parent, not on
// the cell, so it can move from cell to cell.
Item* LevelManager::MakePiece(Square& cell, bool falling) {
  GameObject* board = cell.gameObject().parent();
  GameObject* obj = cell.world().Instantiate(itemPrefab, board);
  if (!obj) return nullptr;
  Item* piece = obj->GetComponent<Item>();
  if (!piece) {
    // A template without an Item is of no use as a piece, so its object is not left on the board.
    cell.world().Destroy(obj);
    return nullptr;
  }
  obj->transform().localScale({0.9f, 0.9f, 0});
  piece->square = &cell;
  Vector3 at = cell.transform().position();
  at.z -= 0.2f;  // in front of the cell and its layers
  if (falling) {
    at.y += 3;
    piece->justCreatedItem = true;
    // It drops in from above the board: shown only once inside, never over the frame.
    ClipArea* clip = obj->AddComponent<ClipArea>();
    clip->space = Ref<GameObject>(board);
    clip->rect = BoardArea();
  }
  obj->transform().position(at);
  cell.item = piece;
  return piece;
}

bool LevelManager::PieceIsExtra(const Item& piece) const { return piece.IsExtraItem(); }

void LevelManager::PieceMayFall(Item& piece, Square& target) { piece.CheckNeedToFall(&target); }

// Books the score and the level's targets for one destroyed layer. Double obstacles were built
// from single layers, so each of their layers is booked by itself under the single kind.
void LevelManager::ObstacleLayerDestroyed(SquareTypes kind, GameObject* layer, Vector3 at) {
  switch (kind) {
    case SquareTypes::BLOCK:
      CheckCollectedTarget(layer);
      PopupScore(scoreForBlock, at, 0);
      TargetBlocks(TargetBlocks() - 1);
      break;
    case SquareTypes::WIREBLOCK:
      --TargetCages;
      PopupScore(scoreForWireBlock, at, 0);
      break;
    case SquareTypes::SOLIDBLOCK:
      PopupScore(scoreForSolidBlock, at, 0);
      break;
    case SquareTypes::THRIVING:
      PopupScore(scoreForThrivingBlock, at, 0);
      break;
    default:
      break;
  }
}

namespace {
Item* PieceOf(const Square* sq) { return sq ? sq->item.get() : nullptr; }
}  // namespace

// Holds one entry for each column, null where there is no piece, so the position in the list is
// the column. A row off the board reads as the nearest edge row.
std::vector<Item*> LevelManager::GetRow(int row) const {
  std::vector<Item*> out;
  for (int col = 0; col < maxCols; ++col) out.push_back(PieceOf(GetSquare(col, row, true)));
  return out;
}

std::vector<Item*> LevelManager::GetColumn(int col) const {
  std::vector<Item*> out;
  for (int row = 0; row < maxRows; ++row) out.push_back(PieceOf(GetSquare(col, row, true)));
  return out;
}

// Unlike GetRow, missing cells are left out, so positions in the list need not match columns.
std::vector<Square*> LevelManager::GetRowSquare(int row) const {
  std::vector<Square*> out;
  for (int col = 0; col < maxCols; ++col)
    if (Square* sq = GetSquare(col, row, true)) out.push_back(sq);
  return out;
}

// Fills the caller's list, so it can be reused without a new one for each call; index is a row
// when row is true, else a column.
void LevelManager::FillLineSquares(bool row, int index, PoolVector<Square*>& out) const {
  out.clear();
  if (row) {
    for (int col = 0; col < maxCols; ++col)
      if (Square* sq = GetSquare(col, index, true)) out.push_back(sq);
  } else {
    for (int r = 0; r < maxRows; ++r)
      if (Square* sq = GetSquare(index, r, true)) out.push_back(sq);
  }
}

std::vector<Square*> LevelManager::GetColumnSquare(int col) const {
  std::vector<Square*> out;
  for (int row = 0; row < maxRows; ++row)
    if (Square* sq = GetSquare(col, row, true)) out.push_back(sq);
  return out;
}

// Gives nine entries, the centre included, with null for cells without a piece. Positions past the
// edge are clamped, so cells repeat: around corner (0, 0) the corner itself comes four times, (1,
// 0) and (0, 1) twice and (1, 1) once.
std::vector<Item*> LevelManager::GetItemsAround(const Square* square) const {
  std::vector<Item*> out;
  if (!square) return out;
  for (int row = square->row - 1; row <= square->row + 1; ++row)
    for (int col = square->col - 1; col <= square->col + 1; ++col) out.push_back(PieceOf(GetSquare(col, row, true)));
  return out;
}

// Repeats edge cells as GetItemsAround does, and includes the centre, but leaves out missing
// cells.
std::vector<Square*> LevelManager::GetSquaresAround(const Square* square) const {
  std::vector<Square*> out;
  if (!square) return out;
  for (int row = square->row - 1; row <= square->row + 1; ++row)
    for (int col = square->col - 1; col <= square->col + 1; ++col)
      if (Square* sq = GetSquare(col, row, true)) out.push_back(sq);
  return out;
}

std::vector<Item*> LevelManager::GetItems() const {
  std::vector<Item*> out;
  FillItems(out);
  return out;
}

// Empty cells and holes stay in as null, so the entry for a cell is at row * maxCols + col: column
// 2 of row 3 on 9 columns is entry 29.
void LevelManager::FillItems(std::vector<Item*>& out) const {
  out.clear();
  for (int row = 0; row < maxRows; ++row)
    for (int col = 0; col < maxCols; ++col) out.push_back(PieceOf(GetSquare(col, row)));
}

std::vector<Square*> LevelManager::GetSquares() const {
  std::vector<Square*> out;
  for (int row = 0; row < maxRows; ++row)
    for (int col = 0; col < maxCols; ++col)
      if (Square* sq = GetSquare(col, row)) out.push_back(sq);
  return out;
}

// Finds the lowest real cell of each column, so the cells may lie in different rows; a column made
// only of holes adds nothing.
std::vector<Square*> LevelManager::GetBottomRow() const {
  std::vector<Square*> out;
  for (int col = 0; col < maxCols; ++col) {
    for (int row = maxRows - 1; row >= 0; --row) {
      Square* sq = GetSquare(col, row);
      if (sq && !sq->IsNone()) {
        out.push_back(sq);
        break;
      }
    }
  }
  return out;
}

// Spreads by at most one cell a call, searching from the left column and the bottom row. It may
// also spread nowhere, when no roll succeeds or no neighbour fits.
void LevelManager::GrowThriving() {
  for (int col = 0; col < maxCols; ++col) {
    for (int row = maxRows - 1; row >= 0; --row) {
      Square* sq = GetSquare(col, row);
      if (!sq || sq->type != SquareTypes::THRIVING) continue;
      for (Square* next : GetSquaresAround(sq)) {
        if (!next->CanFallInto()) continue;
        // The roll comes before the test of the cell's contents, so unsuitable neighbours use up
        // random numbers too; swapping the two would change the later rolls of a seeded game.
        if (engine().random().Int(0, 4) != 0) continue;
        // Only a bare cell holding a piece of type NONE is taken. This also rules out the source
        // cell, which is among its own neighbours.
        if (next->type == SquareTypes::EMPTY && next->item && next->item->CurrentType == ItemsTypes::NONE) {
          CreateObstacles(next->col, next->row, &next->gameObject(), SquareTypes::THRIVING);
          // Stopping here also keeps the new block from spreading in the same call.
          return;
        }
      }
    }
  }
}

}  // namespace bc
