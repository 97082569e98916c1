// Placeholder: filled in by its own change.
#pragma once

namespace bc {

class Engine;

class Audio {
 public:
  explicit Audio(Engine& engine) : engine_(&engine) {}
  void Update() {}

 private:
  Engine* engine_;
};

}  // namespace bc
