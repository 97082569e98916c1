/*
 * Moves transform values and plain floats along easing curves, one step per frame. A factory
 * method of Tweens builds a Tween and Add stores it, returning a handle that can still adjust it.
 * Update passes the frame's time to Advance, which uses up the delay, calls Begin to read the
 * start value, handles loops and applies the eased value, or calls Finish at the end. Ending a
 * tween only marks it dead; the list is cleaned at the end of Update, so setters and completion
 * calls may add or kill tweens while the list is being walked.
 */
#include "platform/tween.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/engine.h"

namespace bc {

// The ends are answered before the curves, so rounding cannot leave a tween just short of its
// goal. In between, the Back and Elastic curves leave the range 0 to 1.
float EaseValue(Ease ease, float t) {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  constexpr float kPi = 3.14159265358979f;
  constexpr float kBack = 1.70158f;
  constexpr float kBackInOut = kBack * 1.525f;
  switch (ease) {
    case Ease::Linear:
      return t;
    case Ease::InQuad:
      return t * t;
    case Ease::OutQuad:
      return 1 - (1 - t) * (1 - t);
    case Ease::InOutQuad:
      // The second half is the first one mirrored: t = 0.75 gives -1.5 + 2 = 0.5, squared and
      // halved 0.125, so 0.875.
      return t < 0.5f ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2.0f) / 2;
    case Ease::InCubic:
      return t * t * t;
    case Ease::OutCubic:
      return 1 - std::pow(1 - t, 3.0f);
    case Ease::InOutCubic:
      return t < 0.5f ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3.0f) / 2;
    case Ease::InSine:
      return 1 - std::cos(t * kPi / 2);
    case Ease::OutSine:
      return std::sin(t * kPi / 2);
    case Ease::InOutSine:
      return -(std::cos(kPi * t) - 1) / 2;
    case Ease::InBack:
      // The square outweighs the cube at first, which pulls the value backwards: t = 0.5 gives
      // about 0.338 - 0.425 = -0.088.
      return (kBack + 1) * t * t * t - kBack * t * t;
    case Ease::OutBack: {
      // u runs from -1 to 0, which turns InBack around: t = 0.5 gives about 1.088, past the goal
      // before settling.
      const float u = t - 1;
      return 1 + (kBack + 1) * u * u * u + kBack * u * u;
    }
    case Ease::InOutBack: {
      const float u = 2 * t;
      if (t < 0.5f) return u * u * ((kBackInOut + 1) * u - kBackInOut) / 2;
      const float v = u - 2;
      return (v * v * ((kBackInOut + 1) * v + kBackInOut) + 2) / 2;
    }
    case Ease::OutBounce: {
      // Four parabolas that meet at height 1. n is d squared, so the first reaches 1 at t = 1/d,
      // about 0.364; the second dips to 0.75 at 1.5/d and is back at 1 at 2/d.
      constexpr float n = 7.5625f, d = 2.75f;
      if (t < 1 / d) return n * t * t;
      if (t < 2 / d) {
        t -= 1.5f / d;
        return n * t * t + 0.75f;
      }
      if (t < 2.5f / d) {
        t -= 2.25f / d;
        return n * t * t + 0.9375f;
      }
      t -= 2.625f / d;
      return n * t * t + 0.984375f;
    }
    case Ease::OutElastic:
      // A sine around 1 whose swing shrinks with 2^(-10t). It first crosses the goal at t = 0.075,
      // where the sine's argument is zero.
      return std::pow(2.0f, -10 * t) * std::sin((10 * t - 0.75f) * (2 * kPi / 3)) + 1;
  }
  return t;
}

enum class TweenKind { Move, MoveLocal, Scale, Rotate, ShakePosition, ShakeScale, Float };

// The state of one running tween. Tweens owns it and handles refer to it; from and to describe the
// current loop, as Incremental loops shift both.
class Tween : public Object {
 public:
  // Only marks the tween. The object stays in the list until Update removes it, so code still
  // working on it keeps a valid pointer.
  void Die() { MarkDead(); }

  TweenKind kind = TweenKind::MoveLocal;
  Ref<GameObject> target;
  bool bound = true;  // false: a float tween without a target
  Vector3 from, to;   // Rotate and Float use x
  Vector3 strength;
  int vibrato = 10;
  std::vector<Vector3> shakePoints;  // offsets at each shake step, zero at both ends
  std::function<void(float)> setter;
  std::function<void()> onComplete;

  float duration = 0;
  float delay = 0;
  int loops = 1;  // -1: for ever
  LoopType loopType = LoopType::Restart;
  Ease ease = Ease::OutQuad;
  bool unscaled = false;

  double elapsed = 0;  // within the current loop
  int loopsDone = 0;
  bool started = false;
  bool backward = false;  // second half of a yoyo
  uint64_t createdFrame = 0;
  Random* random = nullptr;  // the engine's visual source: shaking is looks only

  bool Shake() const { return kind == TweenKind::ShakePosition || kind == TweenKind::ShakeScale; }

  // Start values are read when the tween starts, after its delay.
  void Begin() {
    // Apart from Float, the kinds below use the target unchecked, so callers make sure first that
    // it still exists.
    started = true;
    GameObject* o = target.get();
    switch (kind) {
      case TweenKind::Move:
        from = o->transform().position();
        break;
      case TweenKind::MoveLocal:
        from = o->transform().localPosition();
        break;
      case TweenKind::Scale:
        from = o->transform().localScale();
        break;
      case TweenKind::Rotate:
        from.x = o->transform().localEulerAngles().z;
        break;
      case TweenKind::ShakePosition:
      case TweenKind::ShakeScale: {
        // Start and goal are the same for a shake, so Finish puts the object back exactly where it
        // stood.
        from = to = kind == TweenKind::ShakePosition ? o->transform().localPosition() : o->transform().localScale();
        // A vibrato of 10 gives 11 steps and 12 points: 1 to 10 are random, 0 and 11 stay zero.
        // Values below 1 count as 1.
        const int steps = std::max(vibrato, 1) + 1;
        shakePoints.assign(static_cast<size_t>(steps) + 1, Vector3{});
        for (int i = 1; i < steps; ++i)
          shakePoints[static_cast<size_t>(i)] = {random->Float(-1, 1) * strength.x, random->Float(-1, 1) * strength.y,
                                                 random->Float(-1, 1) * strength.z};
        break;
      }
      case TweenKind::Float:
        break;
    }
  }

  Vector3 ValueAt(float progress) const {
    // On the way back the curve is retraced rather than eased anew: progress 0.25 is read at 0.75.
    const float p = backward ? 1 - progress : progress;
    const float e = EaseValue(ease, p);
    // Unclamped, because the Back and Elastic curves need to pass beyond from and to.
    if (!Shake()) return Vector3::LerpUnclamped(from, to, e);
    // With 12 points and e = 0.5, pos is 5.5: halfway between points 5 and 6, then scaled by 1 - e
    // = 0.5 so that the shake fades out.
    const float pos = e * static_cast<float>(shakePoints.size() - 1);
    // The limit keeps i + 1 inside the list when e reaches 1.
    const size_t i = std::min(static_cast<size_t>(pos), shakePoints.size() - 2);
    const float frac = pos - static_cast<float>(i);
    return from + Vector3::LerpUnclamped(shakePoints[i], shakePoints[i + 1], frac) * (1 - e);
  }

  void Apply(Vector3 v) {
    if (kind == TweenKind::Float) {
      if (setter) setter(v.x);
      return;
    }
    GameObject* o = target.get();
    if (!o) return;
    Transform& tr = o->transform();
    switch (kind) {
      case TweenKind::Move:
        tr.position(v);
        break;
      case TweenKind::MoveLocal:
      case TweenKind::ShakePosition:
        tr.localPosition(v);
        break;
      case TweenKind::Scale:
      case TweenKind::ShakeScale:
        tr.localScale(v);
        break;
      case TweenKind::Rotate: {
        // The current angles are read back so that x and y keep whatever they have now; only z is
        // driven.
        Vector3 e = tr.localEulerAngles();
        e.z = v.x;
        tr.localEulerAngles(e);
        break;
      }
      case TweenKind::Float:
        break;
    }
  }

  // Puts the exact end value, dies, then makes the completion call.
  void Finish() {
    // Complete and Kill can get here during the delay. A shake has no end value, and a yoyo no
    // start value to return to, until Begin has read it.
    if (!started) Begin();
    // A yoyo that ends on its way back stops at the start value, as with two loops.
    Apply(backward ? from : to);
    Die();
    if (onComplete) {
      // The function is moved out and called last, with the tween already dead, so a completion
      // call that kills the same target's tweens does not finish this one twice.
      auto fn = std::move(onComplete);
      fn();
    }
  }
};

// ---- TweenHandle

TweenHandle::TweenHandle(Tween* tween) : tween_(tween) {}

TweenHandle TweenHandle::SetEase(Ease ease) const {
  // Takes effect at once, so changing the ease of a running tween can make its value jump.
  if (Tween* t = tween_.get()) t->ease = ease;
  return *this;
}

TweenHandle TweenHandle::SetDelay(float seconds) const {
  // Ignored once the start value has been read; a negative delay counts as none.
  if (Tween* t = tween_.get(); t && !t->started) t->delay = std::max(seconds, 0.0f);
  return *this;
}

TweenHandle TweenHandle::SetLoops(int loops, LoopType type) const {
  if (Tween* t = tween_.get()) {
    // Negative counts become -1, for ever, and 0 becomes 1.
    t->loops = loops < 0 ? -1 : std::max(loops, 1);
    t->loopType = type;
  }
  return *this;
}

TweenHandle TweenHandle::SetUnscaled(bool unscaled) const {
  if (Tween* t = tween_.get()) t->unscaled = unscaled;
  return *this;
}

TweenHandle TweenHandle::OnComplete(std::function<void()> fn) const {
  if (Tween* t = tween_.get()) t->onComplete = std::move(fn);
  return *this;
}

void TweenHandle::Kill() const {
  if (Tween* t = tween_.get()) t->Die();
}

void TweenHandle::Complete() const {
  Tween* t = tween_.get();
  if (!t) return;
  // A bound tween whose target is gone has nothing to finish on: it ends without the completion
  // call, and Begin is kept from using a null target.
  if (t->bound && !t->target)
    t->Die();
  else
    t->Finish();
}

bool TweenHandle::active() const { return tween_.get() != nullptr; }

// ---- Tweens

Tweens::Tweens(Engine& engine) : engine_(&engine) {}
// Defined here, where Tween is complete: the header only declares it, and destroying the list
// needs the full type.
Tweens::~Tweens() = default;

// Notes the frame so that Update leaves the tween alone until the next one. The list holds
// pointers, so the tween keeps its address when the list grows.
TweenHandle Tweens::Add(std::unique_ptr<Tween> tween) {
  tween->createdFrame = engine_->clock().frameCount();
  tween->random = &engine_->visualRandom();
  Tween* raw = tween.get();
  tweens_.push_back(std::move(tween));
  return TweenHandle(raw);
}

namespace {
// A negative duration becomes 0, which Advance finishes on the first step that gets past the
// delay.
std::unique_ptr<Tween> Make(TweenKind kind, GameObject* target, Vector3 to, float duration) {
  auto t = std::make_unique<Tween>();
  t->kind = kind;
  t->target = target;
  t->to = to;
  t->duration = std::max(duration, 0.0f);
  return t;
}
}  // namespace

TweenHandle Tweens::Move(GameObject* target, Vector3 to, float duration) {
  if (!target) return {};
  return Add(Make(TweenKind::Move, target, to, duration));
}

TweenHandle Tweens::MoveLocal(GameObject* target, Vector3 to, float duration) {
  if (!target) return {};
  return Add(Make(TweenKind::MoveLocal, target, to, duration));
}

TweenHandle Tweens::Scale(GameObject* target, Vector3 to, float duration) {
  if (!target) return {};
  return Add(Make(TweenKind::Scale, target, to, duration));
}

TweenHandle Tweens::Rotate(GameObject* target, float toZ, float duration) {
  if (!target) return {};
  // The angle travels in x and is interpolated as a plain number, with no search for the shorter
  // way: from 350 to 10 it sweeps down through 180.
  return Add(Make(TweenKind::Rotate, target, {toZ, 0, 0}, duration));
}

TweenHandle Tweens::ShakePosition(GameObject* target, Vector3 strength, float duration, int vibrato) {
  if (!target) return {};
  auto t = Make(TweenKind::ShakePosition, target, {}, duration);
  t->strength = strength;
  t->vibrato = vibrato;
  // Linear progress spaces the shake steps evenly and makes the fade steady.
  t->ease = Ease::Linear;
  return Add(std::move(t));
}

TweenHandle Tweens::ShakeScale(GameObject* target, Vector3 strength, float duration, int vibrato) {
  if (!target) return {};
  auto t = Make(TweenKind::ShakeScale, target, {}, duration);
  t->strength = strength;
  t->vibrato = vibrato;
  t->ease = Ease::Linear;
  return Add(std::move(t));
}

TweenHandle Tweens::Float(GameObject* target, float from, float to, float duration, std::function<void(float)> setter) {
  auto t = Make(TweenKind::Float, target, {to, 0, 0}, duration);
  // Without a target the tween is exempt from the checks for a lost one. Kill by target cannot
  // reach it either, so it runs until it ends, its handle stops it or KillAll is called.
  t->bound = target != nullptr;
  t->from = {from, 0, 0};
  t->setter = std::move(setter);
  return Add(std::move(t));
}

int Tweens::Kill(GameObject* target, bool complete) {
  if (!target) return 0;
  int n = 0;
  // Completion calls may add tweens; those are left alone.
  const size_t count = tweens_.size();
  // Walked by index, since a completion call may add a tween and make the list reallocate, which
  // would break iterators.
  for (size_t i = 0; i < count; ++i) {
    Tween* t = tweens_[i].get();
    if (!t->alive() || t->target.get() != target) continue;
    ++n;
    if (complete)
      t->Finish();
    else
      t->Die();
  }
  return n;
}

void Tweens::KillAll() {
  for (auto& t : tweens_) t->Die();
}

bool Tweens::IsTweening(const GameObject* target) const {
  if (!target) return false;
  for (const auto& t : tweens_)
    if (t->alive() && t->target.get() == target) return true;
  return false;
}

size_t Tweens::activeCount() const {
  size_t n = 0;
  for (const auto& t : tweens_)
    if (t->alive() && (!t->bound || t->target)) ++n;
  return n;
}

void Tweens::Update() {
  // A setter or completion call that leads back here returns at once; a nested run would erase
  // tweens the outer loop is still using.
  if (updating_) return;
  updating_ = true;
  const Clock& clock = engine_->clock();
  const uint64_t frame = clock.frameCount();
  // Tweens added while this runs wait for the next frame.
  const size_t count = tweens_.size();
  for (size_t i = 0; i < count; ++i) {
    Tween* t = tweens_[i].get();
    if (!t->alive()) continue;
    if (t->bound && !t->target) {
      t->Die();
      continue;
    }
    // A tween made earlier in this frame waits too, so its first step is not charged with time
    // from before it existed.
    if (t->createdFrame == frame) continue;
    Advance(*t, t->unscaled ? clock.unscaledDeltaTime() : clock.deltaTime());
  }
  updating_ = false;
  // Dead tweens are destroyed only here, after the walk, when no step is still running on them.
  std::erase_if(tweens_, [](const std::unique_ptr<Tween>& t) { return !t->alive(); });
}

void Tweens::Advance(Tween& t, float dt) {
  if (dt <= 0) return;  // a frozen clock holds every scaled tween
  if (t.delay > 0) {
    t.delay -= dt;
    if (t.delay > 0) return;
    // Time left over from the delay goes into the tween: a delay of 0.1 and a step of 0.25 leave
    // 0.15 to play.
    dt = -t.delay;
    t.delay = 0;
  }
  if (!t.started) t.Begin();
  // Ends here whatever the loop count. A zero length would keep an endless tween in the loop below
  // for ever and divide by zero after it.
  if (t.duration <= 0) {
    t.Finish();
    return;
  }
  t.elapsed += dt;
  // One long frame may cover several loops: with duration 1, three loops and elapsed 2.3, two are
  // counted off and the third stands at 0.3.
  while (t.elapsed >= t.duration) {
    // The last loop is not wrapped around but handed to Finish, which sets the exact end value.
    if (t.loops >= 0 && t.loopsDone + 1 >= t.loops) {
      t.Finish();
      return;
    }
    ++t.loopsDone;
    t.elapsed -= t.duration;
    if (t.loopType == LoopType::Yoyo && !t.Shake()) {
      t.backward = !t.backward;
    } else if (t.loopType == LoopType::Incremental && !t.Shake()) {
      // The whole span moves on by its own length: 0 to 10 is followed by 10 to 20.
      const Vector3 step = t.to - t.from;
      t.from = t.to;
      t.to = t.to + step;
    }
  }
  t.Apply(t.ValueAt(static_cast<float>(t.elapsed / t.duration)));
}

}  // namespace bc
