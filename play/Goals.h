// The level's goals and limits: what is left to collect, the time countdown,
// the outcome check after every change, the collected pieces' flights to their
// goal icons, a timed bomb going off, and the continue after a failure. Owned
// by the level controller, which keeps their names for the rest of the game.
#pragma once

#include <vector>

#include "core/GameTypes.h"
#include "platform/object.h"
#include "platform/routine.h"

namespace bc {

class GameObject;
class Item;
class LevelManager;

class Goals {
 public:
  explicit Goals(LevelManager& level) : level_(level) {}
  Goals(const Goals&) = delete;
  Goals& operator=(const Goals&) = delete;

  // The collection targets of the definition as play counts them down; in a collect
  // goal they are the catalogue's own entries (the wallet's ingredientCatalogue).
  std::vector<IngredientRef> ingrTarget;
  int TargetBombs = 0;  // bombs defused so far
  bool ingredientFly = false;  // a collected piece is on its way to its goal icon
  // What a continue after a failure gives.
  int ExtraFailedMoves = 5;
  int ExtraFailedSecs = 30;

  int GetRestIngredients() const;
  int GetActualIngredients() const;
  // Starts the countdown of a timed level again (moves levels have none).
  void RestartTimer();
  // Wins when the goal is met with a star, loses when the limit ran out without it.
  void CheckWinLose();
  // A piece or cell that counts for the goal was cleared: a copy flies to its icon.
  void CheckCollectedTarget(GameObject* obj);
  void StartAnimateIngredient(GameObject* copy, int k);
  // Continue after a failure: more moves or seconds, bombs put back, play resumes.
  void GoOnFailed();
  // A timed bomb ran out while playing: the failure animation starts here.
  void BombFailed(Item* bomb);

 private:
  Routine TimeTick();
  Routine IngredientFlight(Ref<GameObject> copy, Ref<GameObject> destination, int k);

  LevelManager& level_;
  RoutineHandle timer_;
};

}  // namespace bc
