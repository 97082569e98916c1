// Placeholder: filled in by its own change.
#pragma once

namespace bc {

class Engine;

class Tweens {
 public:
  explicit Tweens(Engine& engine) : engine_(&engine) {}
  void Update() {}

 private:
  Engine* engine_;
};

}  // namespace bc
