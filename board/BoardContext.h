// What the board's cells ask of the level they belong to: the grid lookups,
// the board's height, making and moving their pieces, and the score and goal
// counters a destroyed obstacle layer bumps. The level controller implements
// it and registers itself as its engine's board context; the cells reach it
// through the engine and never name the level's side or the pieces' code.
#pragma once

#include "core/GameTypes.h"
#include "platform/math.h"

namespace bc {

class Engine;
class GameObject;
class Item;
class Square;

class BoardContext {
 public:
  // The engine's board context, null while no level controller is in the scene.
  static BoardContext*& Of(Engine& e);

  // The cell at a column and row; safe clamps to the board, otherwise outside is null.
  virtual Square* GetSquare(int col, int row, bool safe = false) const = 0;
  virtual int BoardRows() const = 0;

  // A new piece in the cell (dropping in from above when falling), or null.
  virtual Item* MakePiece(Square& cell, bool falling) = 0;
  virtual bool PieceIsExtra(const Item& piece) const = 0;
  // The piece starts to fall into target when it should.
  virtual void PieceMayFall(Item& piece, Square& target) = 0;

  // The top obstacle layer of a cell of the given kind goes: its score at a
  // point and the goal counters it counts towards.
  virtual void ObstacleLayerDestroyed(SquareTypes kind, GameObject* layer, Vector3 at) = 0;
  // The number of pieces in the chain being drawn (the damage a cage expects).
  virtual int ChainLength() const = 0;

 protected:
  ~BoardContext() = default;
};

}  // namespace bc
