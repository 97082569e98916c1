// Placeholder: filled in by its own change.
#pragma once

namespace bc {

class Engine;

class Physics {
 public:
  explicit Physics(Engine& engine) : engine_(&engine) {}
  void Step() {}

 private:
  Engine* engine_;
};

}  // namespace bc
