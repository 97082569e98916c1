// The game clock: scaled game time advanced once per frame, and the fixed
// step of 0.02 s run as many times as the scaled time asks.
#pragma once

#include <cstdint>

namespace bc {

class Clock {
 public:
  static constexpr double kFixedDeltaTime = 0.02;

  // Game time in seconds; inside a fixed step it is the time of that step.
  double time() const { return inFixedStep_ ? fixedTime_ : time_; }
  // Scaled length of this frame; inside a fixed step the fixed step.
  float deltaTime() const { return static_cast<float>(inFixedStep_ ? kFixedDeltaTime : deltaTime_); }
  double unscaledTime() const { return unscaledTime_; }
  float unscaledDeltaTime() const { return static_cast<float>(unscaledDeltaTime_); }
  float fixedDeltaTime() const { return static_cast<float>(kFixedDeltaTime); }
  double fixedTime() const { return fixedTime_; }
  uint64_t frameCount() const { return frameCount_; }
  bool inFixedStep() const { return inFixedStep_; }

  // 0 freezes the game clock, 1 is normal speed.
  float timeScale() const { return timeScale_; }
  void timeScale(float s) { timeScale_ = s < 0 ? 0 : s; }

  // Everything the clock holds, to start a run exactly where another stood
  // (a recorded attempt begins at its level's start, not at the run's).
  struct State {
    double time = 0, deltaTime = 0, unscaledTime = 0, unscaledDeltaTime = 0, fixedTime = 0, fixedAccumulator = 0;
    int fixedStepsThisFrame = 0;
    float timeScale = 1;
    uint64_t frameCount = 0;
  };
  State state() const {
    return {time_, deltaTime_, unscaledTime_, unscaledDeltaTime_, fixedTime_, fixedAccumulator_, fixedStepsThisFrame_,
            timeScale_, frameCount_};
  }
  void Restore(const State& s) {
    time_ = s.time;
    deltaTime_ = s.deltaTime;
    unscaledTime_ = s.unscaledTime;
    unscaledDeltaTime_ = s.unscaledDeltaTime;
    fixedTime_ = s.fixedTime;
    fixedAccumulator_ = s.fixedAccumulator;
    fixedStepsThisFrame_ = s.fixedStepsThisFrame;
    timeScale_ = s.timeScale;
    frameCount_ = s.frameCount;
    inFixedStep_ = false;
  }

  // Engine side: start a frame of the given real length.
  void BeginFrame(double realDelta);
  // Whether another fixed step is due in this frame; advances the fixed time.
  bool NextFixedStep();
  void EndFixedSteps() { inFixedStep_ = false; }

 private:
  static constexpr int kMaxFixedStepsPerFrame = 16;
  double time_ = 0;
  double deltaTime_ = 0;
  double unscaledTime_ = 0;
  double unscaledDeltaTime_ = 0;
  double fixedTime_ = 0;
  double fixedAccumulator_ = 0;
  int fixedStepsThisFrame_ = 0;
  float timeScale_ = 1;
  uint64_t frameCount_ = 0;
  bool inFixedStep_ = false;
};

}  // namespace bc
