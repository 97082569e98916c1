// A quiet engine for tests: no settings file, log lines captured.
#pragma once

#include <string>
#include <vector>

#include "platform/engine.h"

namespace bc::test {

inline EngineConfig QuietConfig(uint64_t seed = 1) {
  EngineConfig c;
  c.seed = seed;
  c.openSettings = false;
  c.quietLog = true;
  return c;
}

// Records lifecycle calls as "name:Call" into a shared list.
class Recorder : public Component {
 public:
  explicit Recorder(std::vector<std::string>* calls = nullptr) : calls_(calls) {}
  void Awake() override { Note("Awake"); }
  void OnEnable() override { Note("OnEnable"); }
  void Start() override { Note("Start"); }
  void Update() override { Note("Update"); }
  void FixedUpdate() override { Note("FixedUpdate"); }
  void LateUpdate() override { Note("LateUpdate"); }
  void OnDisable() override { Note("OnDisable"); }
  void OnDestroy() override { Note("OnDestroy"); }

  void Note(const std::string& what) {
    if (calls_) calls_->push_back(gameObject().name() + ":" + what);
  }

 private:
  std::vector<std::string>* calls_;
};

}  // namespace bc::test
