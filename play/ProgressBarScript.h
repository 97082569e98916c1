// The score bar of the level panel: a cover image whose fill shrinks as the
// score rises, with the three star marks along it.
#pragma once

#include <array>

#include "platform/render.h"
#include "platform/scene.h"

namespace bc {

class ProgressBarScript : public Component {
 public:
  // The engine's score bar (in its game context).
  static ProgressBarScript*& Instance(Engine& e);
  Ref<Image> slider;
  float maxWidth = 1;
  std::array<Ref<GameObject>, 3> stars;

  void OnEnable() override;
  void OnDestroy() override {
    if (Instance(engine()) == this) Instance(engine()) = nullptr;
  }
  void UpdateDisplay(float fraction);
  void ResetBar() { UpdateDisplay(0); }
};

}  // namespace bc
