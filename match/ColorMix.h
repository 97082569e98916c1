// The colour-mix effect of the colour-bomb pre-level boost; its animation
// events drive the recolouring.
#pragma once

#include "platform/scene.h"
#include "core/GameTypes.h"

namespace bc {

class ColorMix : public Component {
 public:
  ColorMix();
  void OnEnable() override;
  void StartAction();
  void Explosion();
  void OnFinish();

 private:
  // The state play was in when the mix began; its end starts play only from there
  // (with both pre-level boosts play has begun, and may even have ended, by then).
  GameState startState_ = GameState::PrepareBoosts;
};

}  // namespace bc
