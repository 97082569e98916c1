// Placeholder: filled in by its own change.
#pragma once

namespace bc {

class Engine;

class AnimationSystem {
 public:
  explicit AnimationSystem(Engine& engine) : engine_(&engine) {}
  void Update() {}

 private:
  Engine* engine_;
};

}  // namespace bc
