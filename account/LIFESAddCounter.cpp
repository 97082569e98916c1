/*
 * Counts down to the next life and writes the remaining time on a label. Each frame first settles
 * the time spent away, once, and then ticks the clock by the frame's time. The clock, the lives
 * and the leaving time live in the engine's context through InitScript, so they outlast this
 * component.
 */
#include "account/LIFESAddCounter.h"

#include <cmath>
#include <cstdio>

#include "account/InitScript.h"
#include "platform/engine.h"

namespace bc {

void LIFESAddCounter::Start() {
  if (InitScript* is = InitScript::Instance(engine())) TotalTimeForRestLife = is->RefillPeriod();
  if (!text) text = GetComponent<Text>();
}

void LIFESAddCounter::ResetTimer() { InitScript::RestLifeTimer(engine()) = TotalTimeForRestLife; }

void LIFESAddCounter::TimeCount(float tick) {
  InitScript* is = InitScript::Instance(engine());
  // A spent or never started clock only gets a full period here; the tick itself is not counted.
  if (InitScript::RestLifeTimer(engine()) <= 0) {
    ResetTimer();
    return;
  }
  InitScript::RestLifeTimer(engine()) -= tick;
  // The life comes when a second or less is left, so the label does not have to reach zero.
  if (InitScript::RestLifeTimer(engine()) <= 1.0f && is && InitScript::Lifes(engine()) < is->CapOfLife) {
    is->AddLife(1);
    ResetTimer();
  }
}

bool LIFESAddCounter::CheckPassedTime() {
  InitScript* is = InitScript::Instance(engine());
  const WallClock& clock = engine().wallClock();
  // An empty date, or one that cannot be read back, counts as "just now".
  auto left = WallClock::FromLocalText(InitScript::DateOfExit(engine()));
  if (!left) {
    InitScript::DateOfExit(engine()) = WallClock::ToLocalText(clock.Now());
    left = WallClock::FromLocalText(InitScript::DateOfExit(engine()));
  }
  const double away = left ? std::chrono::duration<double>(clock.Now() - *left).count() : 0;
  const int cap = is ? is->CapOfLife : 5;
  // The limit is the time all missing lives need: with a 960-second period and 3 of 5 lives it is
  // 1920 seconds. Being away 2000 seconds therefore refills everything at once.
  if (away <= TotalTimeForRestLife * static_cast<double>(cap - InitScript::Lifes(engine()))) {
    TimeCount(static_cast<float>(away));
    return true;
  }
  if (is) is->RestoreLifes();
  InitScript::RestLifeTimer(engine()) = 0;
  return false;
}

void LIFESAddCounter::Update() {
  InitScript* is = InitScript::Instance(engine());
  const int cap = is ? is->CapOfLife : 5;
  // Once startTimer is set, the time away is not applied again until a pause ends or the component
  // is enabled anew.
  if (!startTimer && InitScript::Lifes(engine()) < cap && CheckPassedTime()) startTimer = true;
  if (startTimer) TimeCount(engine().clock().unscaledDeltaTime());
  // The clock has already ticked above, so a missing label does not stop the refill.
  if (!text || !gameObject().activeInHierarchy()) return;
  if (InitScript::Lifes(engine()) < cap) {
    text->enabled(true);
    const float t = InitScript::RestLifeTimer(engine());
    char buf[32];
    if (!is || is->TotalTimeForRestLifeHours <= 0) {
      // 125.5 seconds give m = 2 and s = 5, shown as "02:05".
      const int m = static_cast<int>(std::floor(t / 60));
      const int s = static_cast<int>(std::floor(t - m * 60.0f));
      std::snprintf(buf, sizeof buf, "%02d:%02d", m, s);
    } else {
      const int h = static_cast<int>(std::floor(t / 3600));
      const int m = static_cast<int>(std::floor((t - h * 3600.0f) / 60));
      const int s = static_cast<int>(std::floor(t - h * 3600.0f - m * 60.0f));
      std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", h, m, s);
    }
    text->text = buf;
  } else {
    text->text = "   Full";
  }
}

void LIFESAddCounter::OnApplicationPause(bool paused) {
  // Coming back keeps the time of leaving: the next frame counts the time away from it.
  if (paused) InitScript::DateOfExit(engine()) = WallClock::ToLocalText(engine().wallClock().Now());
  else startTimer = false;
}

void LIFESAddCounter::OnApplicationQuit() {
  InitScript::DateOfExit(engine()) = WallClock::ToLocalText(engine().wallClock().Now());
}

}  // namespace bc
