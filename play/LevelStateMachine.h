// The level's play state and what entering each state does: the map, a
// level's preparation and its pre-level boosts, play, pause, the failure and
// its continue offer, the win sequence and the win; the switch between the map
// and the board, and the keys. Owned by the level controller, which keeps its
// names (gameStatus) for the rest of the game.
#pragma once

#include "core/GameTypes.h"
#include "platform/routine.h"

namespace bc {

class LevelManager;

class LevelStateMachine {
 public:
  explicit LevelStateMachine(LevelManager& level) : level_(level) {}
  LevelStateMachine(const LevelStateMachine&) = delete;
  LevelStateMachine& operator=(const LevelStateMachine&) = delete;

  GameState gameStatus() const { return status_; }
  // Enters a state: its entry actions run, then the adverts' schedule hears of it.
  void gameStatus(GameState state);

  int passLevelCounter = 0;  // levels won since the scene started

  // Entering PrepareGame: the last level's state goes, the level is read, a life is spent.
  void PrepareGame();
  // The board of the level just read: cells, outline, pieces, timer and goals.
  void InitLevel();
  // The map (true) or the board (false) in view.
  void EnableMap(bool enable);
  // Escape, and the keys that help while testing a level.
  void HandleKeys();

 private:
  void EnterState(GameState state);
  // The limit left turns into flowers, special pieces go off, the stars are stored; then Win.
  Routine PreWinAnimationsCor();

  LevelManager& level_;
  GameState status_ = GameState::Map;
};

}  // namespace bc
