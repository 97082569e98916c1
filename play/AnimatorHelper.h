// Scripted animations that are code rather than clips: a timed bomb flying to
// the centre, shaking and bursting.
#pragma once

#include <functional>

#include "platform/scene.h"

namespace bc {

class AnimatorHelper : public Component {
 public:
  // The engine's helper (in its game context).
  static AnimatorHelper*& Instance(Engine& e);
  std::function<void()> callbackFct;

  void Start() override { Instance(engine()) = this; }
  void Awake() override { Instance(engine()) = this; }
  void OnDestroy() override {
    if (Instance(engine()) == this) Instance(engine()) = nullptr;
  }
  void BombFailed(GameObject* obj, Vector3 from, Vector3 to, float speed, std::function<void()> callback);

 private:
  Routine BombFailedCor(Ref<GameObject> obj, Vector3 from, Vector3 to, float speed, std::function<void()> callback);
};

}  // namespace bc
