// The app-wide controller of the game scene. This part holds the ingredient
// catalogue the levels draw their collection targets from.
#pragma once

#include <vector>

#include "platform/scene.h"
#include "play/GameTypes.h"

namespace bc {

class InitScript : public Component {
 public:
  // The one instance of the running game scene (per thread, so parallel simulations stay apart).
  static inline thread_local InitScript* Instance = nullptr;

  // Ingredient catalogue; entries are shared with the collection targets of COLLECT levels.
  std::vector<IngredientRef> collectedIngredients;

  void Awake() override { Instance = this; }
  void OnDestroy() override {
    if (Instance == this) Instance = nullptr;
  }
};

}  // namespace bc
