// A floating score number: it pops up where the points were earned, rises
// and fades before its object goes (the level controller destroys it after
// 1.4 s). Looks only: it reads the game clock's frame time and no random.
#pragma once

#include "platform/engine.h"
#include "platform/render.h"
#include "platform/scene.h"

namespace bc {

class FloatingScore : public Component {
 public:
  unsigned Phases() const override { return kUpdate; }
  float rise = 1.1f;      // world units over its life
  float life = 1.2f;      // seconds until it has faded
  Ref<Text> label;

  void OnEnable() override { age_ = 0; }
  void Update() override {
    age_ += engine().clock().deltaTime();
    const float k = age_ / life < 1 ? age_ / life : 1;
    GameObject* textObj = label ? &label->gameObject() : nullptr;
    if (!textObj) return;
    // Out fast and settle: a short overshoot in size, then an easing rise.
    const float pop = age_ < 0.12f ? 0.6f + 0.6f * age_ / 0.12f : age_ < 0.22f ? 1.2f - 2.0f * (age_ - 0.12f) : 1.0f;
    textObj->transform().localScale({pop, pop, 1});
    const float eased = 1 - (1 - k) * (1 - k);
    textObj->transform().localPosition({0, rise * eased, 0});
    const float alpha = k < 0.55f ? 1 : 1 - (k - 0.55f) / 0.45f;
    label->color.a = alpha;
    label->outlineColor.a = alpha;
  }

 private:
  float age_ = 0;
};

}  // namespace bc
