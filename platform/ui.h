// Placeholder: filled in by its own change.
#pragma once

namespace bc {

class Engine;

class Ui {
 public:
  explicit Ui(Engine& engine) : engine_(&engine) {}
  void ProcessPointer() {}

 private:
  Engine* engine_;
};

}  // namespace bc
