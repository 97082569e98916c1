// Scripted animations that are code rather than clips: a timed bomb flying to
// the centre, shaking and bursting.
#pragma once

#include <functional>

#include "platform/scene.h"

namespace bc {

class AnimatorHelper : public Component {
 public:
  static inline thread_local AnimatorHelper* Instance = nullptr;
  std::function<void()> callbackFct;

  void Start() override { Instance = this; }
  void Awake() override { Instance = this; }
  void OnDestroy() override {
    if (Instance == this) Instance = nullptr;
  }
  void BombFailed(GameObject* obj, Vector3 from, Vector3 to, float speed, std::function<void()> callback);

 private:
  Routine BombFailedCor(Ref<GameObject> obj, Vector3 from, Vector3 to, float speed, std::function<void()> callback);
};

}  // namespace bc
