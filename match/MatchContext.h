// What the match side asks of the level it is played on: the pieces, chain
// input, the cascade, the special pieces, the hint and the chain search. Beyond
// the cells' view (BoardContext) it is the level's definition as play has it
// now, the play state and the input block, the board's rows, columns and
// ingredients, the effects and praise the level shows, and the goal, limit and
// score hooks a move, a destroyed piece or a failed bomb report to. The level
// controller implements it and registers itself as its engine's match context
// where it becomes the engine's level; the match side reaches it through the
// engine and never names the level's side.
#pragma once

#include <string>
#include <vector>

#include "board/BoardContext.h"
#include "board/LevelDef.h"
#include "core/GameTypes.h"
#include "match/InputBlock.h"
#include "platform/block_pool.h"
#include "platform/math.h"

namespace bc {

class Cascade;
class ChainInput;
class Component;
class Engine;
class GameObject;
class Item;
class Specials;
class Square;

class MatchContext : public BoardContext {
 public:
  // The engine's match context, null while no level controller is in the scene.
  static MatchContext*& Of(Engine& e);

  // ---- The controller: the component whose clock the match's routines run on
  // (they end with it), with its engine and scene.
  virtual Component& controller() = 0;
  // The match's parts the controller owns.
  virtual ChainInput& chainInput() = 0;
  virtual Cascade& cascade() = 0;
  virtual Specials& specials() = 0;

  // ---- The level as play has it now: its definition (sizes, colours, goal,
  // limit left, bomb timer), the play state and the block on the player's input.
  virtual const LevelDef& levelDef() const = 0;
  virtual GameState gameStatus() const = 0;
  // Setting the state runs its entry actions.
  virtual void gameStatus(GameState state) = 0;
  virtual bool DragBlocked() const = 0;
  // A hold of the input block, kept until released or destroyed.
  [[nodiscard]] virtual InputHold HoldInput() = 0;

  // ---- The board's cells and pieces, in the level's order.
  virtual std::vector<Item*> GetItems() const = 0;
  // GetItems into a list the caller keeps (cleared first).
  virtual void FillItems(std::vector<Item*>& out) const = 0;
  virtual std::vector<Square*> GetSquares() const = 0;
  virtual std::vector<Item*> GetColumn(int col) const = 0;
  virtual std::vector<Square*> GetRowSquare(int row) const = 0;
  virtual std::vector<Square*> GetColumnSquare(int col) const = 0;
  // A row's (or a column's) cells into a list the caller keeps, in the same order.
  virtual void FillLineSquares(bool row, int index, PoolVector<Square*>& out) const {
    const std::vector<Square*> cells = row ? GetRowSquare(index) : GetColumnSquare(index);
    out.assign(cells.begin(), cells.end());
  }
  // New pieces for every empty cell the refill reaches.
  virtual void GenerateNewItems(bool falling = true) = 0;
  // At most one new thriving block next to an existing one.
  virtual void GrowThriving() = 0;
  // The board has no chain left: it is regenerated.
  virtual void NoMatches() = 0;

  // ---- Ingredients: the kinds a collect goal counts, their targets, and the
  // pieces of kind k on the board (-1: of every kind).
  virtual int ingredientKinds() const = 0;
  virtual const std::vector<IngredientRef>& ingredientTargets() const = 0;
  virtual std::vector<Item*> GetIngredients(int k) const = 0;
  // A collected piece is still on its way to its goal icon.
  virtual bool ingredientsFlying() const = 0;

  // ---- The level's looks: the pieces' colours (the chain line, the bursts), a
  // flower launched by every so many pieces of a chain, the effects' pools and
  // the stripes' effect, the praise of a long chain (0 to 2, longer is bigger),
  // and the board's scene object (the cells' and pieces' parent), or null.
  virtual const std::vector<Color>& pieceColours() const = 0;
  virtual float flowerEvery() const = 0;
  virtual GameObject* GetExplFromPool() = 0;
  virtual GameObject* GetFlowerFromPool() = 0;
  virtual const std::string& stripesEffectPrefab() const = 0;
  virtual void ShowPraise(int word) = 0;
  virtual GameObject* boardObject() const = 0;

  // ---- What the match reports to play: the player holds the pointer in play,
  // an armed boost fires on the cell under a release (true when one did), a
  // chain went to the cascade as a move, a time bonus, a destroyed piece's
  // score and the goal it counts towards, the collected ingredients, the
  // board at rest, a timed bomb that ran out.
  virtual void PointerHeldInPlay() = 0;
  virtual BoostType ActivatedBoostType() const = 0;
  virtual bool FireCellBoost(Vector2 worldPoint) = 0;
  virtual void MoveMade() = 0;
  virtual void ExtendTimeLimit(int seconds) = 0;
  virtual void PieceScored(Vector3 at, int colour) = 0;
  virtual void CheckCollectedTarget(GameObject* obj) = 0;
  virtual void CheckIngredient() = 0;
  virtual void CheckWinLose() = 0;
  virtual void BombFailed(Item* bomb) = 0;

 protected:
  ~MatchContext() = default;
};

}  // namespace bc
