// Tweens: a transform value or any float eased from where it stands to a goal
// over game time. Each tween is bound to its target object and dies silently
// with it; handles read as inactive once the tween has ended or been killed.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "platform/math.h"
#include "platform/object.h"

namespace bc {

class Engine;
class GameObject;
class Tween;

enum class Ease {
  Linear,
  InQuad,
  OutQuad,
  InOutQuad,
  InCubic,
  OutCubic,
  InOutCubic,
  InSine,
  OutSine,
  InOutSine,
  InBack,
  OutBack,
  InOutBack,
  OutBounce,
  OutElastic,
};

// Eased progress for t in [0, 1]; 0 and 1 map exactly to 0 and 1.
float EaseValue(Ease ease, float t);

// Restart jumps back to the start, Yoyo plays back and forth, Incremental
// carries on from where the last loop ended.
enum class LoopType { Restart, Yoyo, Incremental };

// Names one tween; every call on an ended or empty handle does nothing.
class TweenHandle {
 public:
  TweenHandle() = default;
  explicit TweenHandle(Tween* tween);

  TweenHandle SetEase(Ease ease) const;
  TweenHandle SetDelay(float seconds) const;  // only before the tween has started
  // loops: how many times to play, -1 for ever.
  TweenHandle SetLoops(int loops, LoopType type = LoopType::Restart) const;
  // Runs on the real clock, also while the game clock is frozen.
  TweenHandle SetUnscaled(bool unscaled = true) const;
  TweenHandle OnComplete(std::function<void()> fn) const;

  // Stops where it stands, without the completion call.
  void Kill() const;
  // Jumps to the end value and makes the completion call.
  void Complete() const;
  bool active() const;
  explicit operator bool() const { return active(); }

 private:
  Ref<Tween> tween_;
};

class Tweens {
 public:
  explicit Tweens(Engine& engine);
  ~Tweens();
  Tweens(const Tweens&) = delete;
  Tweens& operator=(const Tweens&) = delete;

  // A null target gives an empty handle.
  TweenHandle Move(GameObject* target, Vector3 to, float duration);  // world position
  TweenHandle MoveLocal(GameObject* target, Vector3 to, float duration);
  TweenHandle Scale(GameObject* target, Vector3 to, float duration);  // local scale
  TweenHandle Rotate(GameObject* target, float toZ, float duration);  // local z angle, degrees
  // Random offsets up to strength per axis, vibrato changes over the duration,
  // fading out; ends exactly where it began.
  TweenHandle ShakePosition(GameObject* target, Vector3 strength, float duration, int vibrato = 10);
  TweenHandle ShakeScale(GameObject* target, Vector3 strength, float duration, int vibrato = 10);
  // Feeds the eased value to setter; with a null target the tween is bound to nothing.
  TweenHandle Float(GameObject* target, float from, float to, float duration, std::function<void(float)> setter);

  // Ends every tween of target, completing them when asked; returns how many.
  int Kill(GameObject* target, bool complete = false);
  void KillAll();
  bool IsTweening(const GameObject* target) const;
  size_t activeCount() const;

  // Once per frame, called by the engine.
  void Update();

 private:
  TweenHandle Add(std::unique_ptr<Tween> tween);
  void Advance(Tween& t, float dt);

  Engine* engine_;
  std::vector<std::unique_ptr<Tween>> tweens_;
  bool updating_ = false;
};

}  // namespace bc
