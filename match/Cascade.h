// The cascade after a chain: the chain's pieces go one by one (every few a
// flower flies off), the board falls, refills and lets pieces slide past
// obstacles until it rests, then thriving blocks grow, the level is checked,
// a long chain is praised and the timed bombs tick. Input is held throughout.
// Owned by the level controller, which keeps its names (FindMatches, ...).
#pragma once

#include <vector>

#include "platform/object.h"
#include "platform/routine.h"

namespace bc {

class Engine;
class Item;
class InputHold;
class MatchContext;
class World;

class Cascade {
 public:
  explicit Cascade(MatchContext& level) : level_(level) {}
  Cascade(const Cascade&) = delete;
  Cascade& operator=(const Cascade&) = delete;

  // The timed bombs' counts when the board last came to rest (a regenerated board keeps them).
  std::vector<int> bombTimers;

  // Starts the cascade on the controller's clock.
  void FallingDown();
  void FindMatches();
  // Waits 0.2 s, then starts the cascade; a boost hands over its hold, kept until the cascade has its own.
  Routine FindMatchDelay(InputHold hold);
  // No piece is still playing its removal.
  bool IsAllDestoyFinished() const;
  // No piece is still falling (always, during the win sequence).
  bool IsAllItemsFallDown() const;

 private:
  Routine FallingDownCor();

  // The controller's engine and scene.
  Engine& engine() const;
  World& world() const;

  MatchContext& level_;
  // Lists a cascade fills and empties, kept for their storage; a second
  // cascade running at once finds them taken and makes its own.
  std::vector<Ref<Item>> doomedSpare_;
  std::vector<Item*> piecesSpare_;
};

}  // namespace bc
