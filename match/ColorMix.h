// The colour-mix effect of the colour-bomb pre-level boost; its animation
// events drive the recolouring.
#pragma once

#include "platform/scene.h"

namespace bc {

class ColorMix : public Component {
 public:
  ColorMix();
  void OnEnable() override;
  void StartAction();
  void Explosion();
  void OnFinish();
};

}  // namespace bc
