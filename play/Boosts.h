// The level's boosts: the buttons on the level panel, the boost armed for a
// cell and the one whose effect is running, the pre-level choices, and what
// spending them does on the board. Owned by the level controller, which keeps
// their names for the rest of the game.
#pragma once

#include <vector>

#include "core/GameTypes.h"
#include "platform/math.h"
#include "platform/object.h"

namespace bc {

class BoostIcon;
class LevelManager;

class Boosts {
 public:
  explicit Boosts(LevelManager& level) : level_(level) {}
  Boosts(const Boosts&) = delete;
  Boosts& operator=(const Boosts&) = delete;

  std::vector<Ref<BoostIcon>> InGameBoosts;
  Ref<BoostIcon> emptyBoostIcon;
  Ref<BoostIcon> activatedBoost;
  Ref<BoostIcon> waitingBoost;  // a cell boost whose effect is playing
  // The pre-level choices: pieces to turn striped, a colour mix, a package.
  int BoostStriped = 0;
  int BoostColorfullBomb = 0;
  int BoostPackage = 0;

  // The armed in-level boost; reading it when none is armed gives emptyBoostIcon (possibly none).
  BoostIcon* ActivatedBoost() const;
  // Arms a boost (the others lock), or with none disarms the armed one, which
  // is spent when play was on; extra moves or time act at once.
  void ActivatedBoost(BoostIcon* b);
  BoostType ActivatedBoostType() const;
  void LockBoosts();
  void UnLockBoosts();
  // Spends the pre-level choices on the new board, then play starts.
  void SetPreBoosts();
  // A cell boost armed and released over a board cell: fires its effect there; false when it did not fire.
  bool FireCellBoost(Vector2 worldPoint);

 private:
  LevelManager& level_;
};

}  // namespace bc
