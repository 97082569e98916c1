// The countdown label to the next life; it also runs the shared refill clock.
#pragma once

#include "platform/render.h"
#include "platform/scene.h"

namespace bc {

class LIFESAddCounter : public Component {
 public:
  Ref<Text> text;
  float TotalTimeForRestLife = 900;
  bool startTimer = false;

  void Start() override;
  void OnEnable() override { startTimer = false; }
  void Update() override;

  // Applies the time spent away; false when every missing life came back at once.
  bool CheckPassedTime();
  void TimeCount(float tick);
  void ResetTimer();
  // Leaving notes the time of leaving; coming back applies the time away on the next frame.
  void OnApplicationPause(bool paused) override;
  void OnApplicationQuit() override;
};

}  // namespace bc
