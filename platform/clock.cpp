/*
 * Each frame's scaled length goes into an accumulator that NextFixedStep drains one step per call,
 * after BeginFrame has reset the step count.
 */
#include "platform/clock.h"

namespace bc {

void Clock::BeginFrame(double realDelta) {
  if (realDelta < 0) realDelta = 0;
  ++frameCount_;
  unscaledDeltaTime_ = realDelta;
  unscaledTime_ += realDelta;
  deltaTime_ = realDelta * timeScale_;
  time_ += deltaTime_;
  fixedAccumulator_ += deltaTime_;
  fixedStepsThisFrame_ = 0;
}

bool Clock::NextFixedStep() {
  // A small tolerance keeps 0.02 + 0.02 + ... from missing a step to rounding.
  if (fixedAccumulator_ + 1e-9 < kFixedDeltaTime || fixedStepsThisFrame_ >= kMaxFixedStepsPerFrame) {
    // At the cap the backlog is dropped: a 1 s frame runs 16 steps and loses 0.68 s.
    if (fixedStepsThisFrame_ >= kMaxFixedStepsPerFrame) fixedAccumulator_ = 0;
    inFixedStep_ = false;
    return false;
  }
  fixedAccumulator_ -= kFixedDeltaTime;
  fixedTime_ += kFixedDeltaTime;
  ++fixedStepsThisFrame_;
  inFixedStep_ = true;
  return true;
}

}  // namespace bc
