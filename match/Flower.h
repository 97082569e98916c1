// A flying flower: from where it was released it flies to a random plain piece
// and turns it striped.
#pragma once

#include "platform/animation.h"
#include "platform/render.h"
#include "platform/scene.h"

namespace bc {

class Item;

class Flower : public Component {
 public:
  unsigned Phases() const override { return 0; }  // flies in a routine
  Ref<SpriteRenderer> sprite;
  Ref<ParticleSystem> particles;
  Ref<Item> target;

  void Awake() override;
  void StartFly(Vector3 from, bool directFly);
  bool flying() const { return sprite && sprite->enabled(); }

 private:
  Routine Fly(Vector3 from, bool directFly);
  RoutineHandle flight_;
};

}  // namespace bc
