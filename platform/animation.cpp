/*
 * Turns keyframed curves, timed events and state machines into per-frame changes on game objects,
 * and moves particles by the same clock. The system's update walks its registered components; each
 * works out its step and hands it to a shared clip routine that moves a cursor, writes curve
 * values to the objects and then sends the events passed. Values and events can run game code that
 * restarts, disables or destroys the component, so a generation number is compared after each such
 * call. A component with nothing to do is put to sleep, and the skipped frame times are kept and
 * replayed when it wakes. Whatever changes such a component must therefore wake it first, while
 * its old state still stands.
 */
#include "platform/animation.h"

#include <algorithm>
#include <cmath>

#include "platform/engine.h"

namespace bc {
namespace {

// Strict order on time alone, so keys with equal times count as equivalent and keep the order in
// which they were given.
bool ByTime(const Keyframe& a, const Keyframe& b) { return a.time < b.time; }

// 0, 1 or 2 for "<base>.x", ".y" or ".z"; -1 for anything else.
int Axis(std::string_view property, std::string_view base) {
  // For base "localScale" (10 characters), "localScale.x" has 12, a dot at index 10 and ends in x,
  // which gives 0.
  if (property.size() != base.size() + 2 || property.substr(0, base.size()) != base || property[base.size()] != '.')
    return -1;
  switch (property.back()) {
    case 'x':
      return 0;
    case 'y':
      return 1;
    case 'z':
      return 2;
    default:
      return -1;
  }
}

Vector3 WithAxis(Vector3 v, int axis, float value) {
  (axis == 0 ? v.x : axis == 1 ? v.y : v.z) = value;
  return v;
}

// Done once when a curve is added, so sampling switches on an enum instead of comparing strings
// per frame. A name that matches no transform axis ends with axis -1.
void Resolve(CurveBinding& b) {
  using T = CurveBinding::Target;
  if ((b.axis = Axis(b.property, "localPosition")) >= 0)
    b.target = T::Position;
  else if ((b.axis = Axis(b.property, "localScale")) >= 0)
    b.target = T::Scale;
  else if ((b.axis = Axis(b.property, "localEulerAngles")) >= 0)
    b.target = T::Euler;
  else
    b.target = b.property == "active" ? T::Active : T::Component;
}

// A transform curve carries a single axis: the vector is read, one part replaced and the whole
// written back, so separate x, y and z curves add up to one pose.
void ApplyProperty(GameObject& o, const CurveBinding& b, float value) {
  Transform& t = o.transform();
  switch (b.target) {
    case CurveBinding::Target::Position:
      t.localPosition(WithAxis(t.localPosition(), b.axis, value));
      break;
    case CurveBinding::Target::Scale:
      t.localScale(WithAxis(t.localScale(), b.axis, value));
      break;
    case CurveBinding::Target::Euler:
      t.localEulerAngles(WithAxis(t.localEulerAngles(), b.axis, value));
      break;
    case CurveBinding::Target::Active:
      // A curve holds floats only, so the switch is a threshold: 0.6 activates, exactly 0.5
      // deactivates.
      o.SetActive(value > 0.5f);
      break;
    case CurveBinding::Target::Component:
      // By index: a component may add others while it takes the value.
      for (size_t i = 0; i < o.components().size(); ++i) {
        Component* comp = o.components()[i].get();
        // Each live component is offered the value under the full property name; which of them
        // takes it is not checked here.
        if (comp->alive()) comp->AnimateProperty(b.property, value);
      }
      break;
  }
}

constexpr float kGravity = 9.81f;
constexpr long kMaxLoopsPerStep = 1000;  // a tiny looping clip cannot stall a frame

}  // namespace

// ---- AnimationCurve

AnimationCurve::AnimationCurve(std::vector<Keyframe> keys) : keys_(std::move(keys)) {
  std::stable_sort(keys_.begin(), keys_.end(), ByTime);
}

void AnimationCurve::AddKey(Keyframe key) {
  // The upper bound puts a key after those already at its time, the same order the constructor's
  // stable sort gives.
  keys_.insert(std::upper_bound(keys_.begin(), keys_.end(), key, ByTime), key);
}

// Cubic Hermite interpolation between the two keys around time, held at the end values outside
// them. Linear(0, 0, 2, 10) has slope 5; at time 0.5, s is 0.25 and the terms are 0 + 1.40625 +
// 1.5625 - 0.46875 = 2.5. With EaseInOut's zero tangents the same point gives 1.5625.
float AnimationCurve::Evaluate(float time) const {
  if (keys_.empty()) return 0;
  if (time <= keys_.front().time) return keys_.front().value;
  if (time >= keys_.back().time) return keys_.back().value;
  // The two checks above leave a time strictly between the first and last key, so the search stops
  // at neither end and the key before the found one exists.
  auto next = std::upper_bound(keys_.begin(), keys_.end(), Keyframe{time, 0, 0, 0}, ByTime);
  const Keyframe& k1 = *next;
  const Keyframe& k0 = *(next - 1);
  const float span = k1.time - k0.time;
  if (span <= 0) return k1.value;
  // An infinite tangent marks a step: the earlier value holds until the next key. It must be
  // caught before the formula, where zero times infinity would give NaN.
  if (std::isinf(k0.outTangent) || std::isinf(k1.inTangent)) return k0.value;
  const float s = (time - k0.time) / span;
  const float s2 = s * s, s3 = s2 * s;
  const float h00 = 2 * s3 - 3 * s2 + 1;
  const float h10 = s3 - 2 * s2 + s;
  const float h01 = -2 * s3 + 3 * s2;
  const float h11 = s3 - s2;
  return h00 * k0.value + h10 * span * k0.outTangent + h01 * k1.value + h11 * span * k1.inTangent;
}

AnimationCurve AnimationCurve::Linear(float timeStart, float valueStart, float timeEnd, float valueEnd) {
  // Equal times would divide by zero; the slope becomes 0 and the curve is a jump from valueStart
  // to valueEnd at that time.
  const float slope = timeEnd != timeStart ? (valueEnd - valueStart) / (timeEnd - timeStart) : 0;
  return AnimationCurve({{timeStart, valueStart, slope, slope}, {timeEnd, valueEnd, slope, slope}});
}

AnimationCurve AnimationCurve::EaseInOut(float timeStart, float valueStart, float timeEnd, float valueEnd) {
  return AnimationCurve({{timeStart, valueStart, 0, 0}, {timeEnd, valueEnd, 0, 0}});
}

AnimationCurve AnimationCurve::Constant(float timeStart, float timeEnd, float value) {
  // One key would give the same values, but the second carries the end time, which Measure reads.
  return AnimationCurve({{timeStart, value, 0, 0}, {timeEnd, value, 0, 0}});
}

// ---- AnimationClip

void AnimationClip::Measure() {
  // length_ acts as a minimum: curves and events can stretch the result beyond it but not shorten
  // it. Events are kept sorted, so the last one is the latest.
  float len = length_;
  for (const auto& b : curves_) len = std::max(len, b.curve.endTime());
  if (!events_.empty()) len = std::max(len, events_.back().time);
  longest_ = len;
}

void AnimationClip::SetCurve(std::string path, std::string property, AnimationCurve curve) {
  for (auto& b : curves_)
    if (b.path == path && b.property == property) {
      // Replacing the curve in place keeps its index and its resolved target, so objects cached by
      // index in a ClipTargets still match.
      b.curve = std::move(curve);
      Measure();
      return;
    }
  curves_.push_back({std::move(path), std::move(property), std::move(curve)});
  Resolve(curves_.back());
  Measure();
}

void AnimationClip::AddEvent(float time, std::string function, MessageArg arg) {
  AnimationEvent e{time, std::move(function), std::move(arg)};
  // Sorted insertion, with equal times in the order they were added. StepClip stops at the first
  // event past its step and relies on this order.
  auto at = std::upper_bound(events_.begin(), events_.end(), e,
                             [](const AnimationEvent& a, const AnimationEvent& b) { return a.time < b.time; });
  events_.insert(at, std::move(e));
  Measure();
}

// Writes each curve's value at time to the object its path names. With targets given, the path
// lookups are kept and reused while clip, root, tree version and curve count stay the same;
// without it, paths are looked up on each call.
void AnimationClip::Sample(GameObject& root, float time, ClipTargets* targets) const {
  const World& world = root.world();
  const uint64_t version = world.treeVersion();
  // Curves are only ever added, so a clip with as many as before has the same paths.
  const bool known = targets && targets->clip == this && targets->root == &root && targets->treeVersion == version &&
                     targets->objects.size() == curves_.size();
  if (targets && !known) {
    targets->clip = this;
    targets->root = &root;
    targets->treeVersion = version;
    StoreIn(targets->objects, root.world().blocks());
    // One slot per curve, so index i serves both lists; a path that finds nothing stays null and
    // its curve is passed over.
    targets->objects.assign(curves_.size(), nullptr);
  }
  for (size_t i = 0; i < curves_.size(); ++i) {
    // Writing the previous value may have destroyed the root, for instance through a component
    // that reacts to it.
    if (!root.alive()) break;
    const CurveBinding& b = curves_[i];
    GameObject* target;
    if (b.path.empty()) target = &root;
    else if (known && world.treeVersion() == version) target = targets->objects[i];
    else target = root.Find(b.path);
    if (targets && !known) targets->objects[i] = target;
    if (target && target->alive()) ApplyProperty(*target, b, b.curve.Evaluate(time));
  }
  // A curve that changed the tree (or a root gone) leaves nothing to keep.
  if (targets && (world.treeVersion() != version || !root.alive())) targets->clip = nullptr;
}

// ---- AnimatedComponent

void AnimatedComponent::OnEnable() { engine().animation().Register(this); }
void AnimatedComponent::OnDisable() { engine().animation().Unregister(this); }

// The flag spares a call to the system for a component that is awake.
void AnimatedComponent::Wake() {
  if (asleep_) engine().animation().Wake(this);
}

// Raising the generation tells a StepClip still on the stack that its clip is no longer the
// current one. The fresh mark lets events at time 0 fire.
void AnimatedComponent::Begin(ClipCursor& cursor, ClipPtr clip) {
  cursor.clip = std::move(clip);
  cursor.time = 0;
  cursor.startFrame = engine().clock().frameCount();
  cursor.fresh = true;
  ++generation_;
}

// In the frame a clip starts the step is zero, so it shows its opening pose and is not charged for
// time that passed before it began.
double AnimatedComponent::StepLength(const ClipCursor& cursor, float seconds) const {
  return cursor.startFrame == engine().clock().frameCount() ? 0.0 : static_cast<double>(seconds);
}

AnimatedComponent::Step AnimatedComponent::KeepTime(ClipCursor& cursor, double seconds) {
  const AnimationClip& clip = *cursor.clip;
  const double len = clip.length();
  double to = cursor.time + std::max(seconds, 0.0);
  const bool ended = !clip.loop() && to >= len;
  // Only a clip that loops and has a length may run past its end, and its time is not wrapped:
  // with length 1, 0.9 plus 0.2 is kept as 1.1, while a clip without loop stops at 1 and reports
  // Ended. A looping clip of length 0 stays at 0 and goes on playing.
  if ((!clip.loop() || len <= 0) && to >= len) to = len;
  cursor.time = to;
  cursor.fresh = false;
  return ended ? Step::Ended : Step::Playing;
}

AnimatedComponent::Step AnimatedComponent::StepClip(ClipCursor& cursor, double seconds) {
  if (!cursor.clip) return Step::Ended;
  // A clip that moves nothing and calls nothing (a resting state) only keeps time.
  if (cursor.clip->still()) return KeepTime(cursor, seconds);
  const ClipPtr clip = cursor.clip;  // kept alive while handlers run
  Ref<Component> self(this);
  Engine& eng = engine();
  const uint32_t generation = generation_;
  // self is tested first because the other two read members, which must not be touched once the
  // component is gone.
  auto current = [&] { return self && generation_ == generation && isActiveAndEnabled(); };

  const bool loop = clip->loop();
  const double len = clip->length();
  const double from = cursor.time;
  double to = from + std::max(seconds, 0.0);
  bool ended = false;
  if (!loop || len <= 0) {
    if (to >= len) {
      to = len;
      ended = !loop;
    }
  }
  // Stored before anything can run a handler; a Begin called from one resets the cursor, and a
  // later write here would overwrite that.
  cursor.time = to;
  const bool inclusive = cursor.fresh;
  cursor.fresh = false;

  // A looping clip is sampled at the wrapped time, so at exactly one length it shows its start. A
  // clip without loop is sampled at its length and shows its final pose.
  clip->Sample(gameObject(), static_cast<float>(loop && len > 0 ? std::fmod(to, len) : to), &cursor.targets);
  if (!current()) return Step::Interrupted;

  // Events in [from, to] on the unwrapped timeline, from only on the first step;
  // a looping clip repeats its events once per loop.
  long first = 0, last = 0;
  if (loop && len > 0) {
    first = static_cast<long>(std::floor(from / len));
    // With length 1 and a step from 1.9 to 2.3, loops 1 and 2 are examined: an event at 0.1 falls
    // at 1.1, already past, and at 2.1, which fires. Beyond the loop limit events are dropped,
    // though the time has still moved on in full.
    last = std::min(static_cast<long>(std::floor(to / len)), first + kMaxLoopsPerStep);
  }
  for (long k = first; k <= last; ++k) {
    // Indexed, with the size read each time, because a handler may add events while the loop runs.
    for (size_t i = 0; i < clip->events().size(); ++i) {
      const double at = static_cast<double>(k) * len + clip->events()[i].time;
      if (at > to) break;
      // An event exactly at from was sent by the step that ended there; only a fresh cursor has
      // had no such step.
      if (at < from || (at == from && !inclusive)) continue;
      // Copied to fire, as a handler may edit the clip: into a kept copy, so its storage serves again.
      AnimationSystem& system = eng.animation();
      // Should a handler lead to another event being sent, that one takes the next slot and leaves
      // the outer event, still needed for the warning, as it is.
      if (system.firingDepth_ == system.firing_.size()) system.firing_.emplace_back();
      AnimationEvent& e = system.firing_[system.firingDepth_++];
      // Lowers the depth on every way out, including the early return when a handler interrupts
      // the step.
      struct Done {
        size_t& depth;
        ~Done() { --depth; }
      } done{system.firingDepth_};
      e = clip->events()[i];
      if (!gameObject().SendMessage(e.function, e.arg))
        eng.log().Warning("animation event \"" + e.function + "\" of clip \"" + clip->name() + "\" on \"" + name() +
                          "\" has no receiver");
      if (!current()) return Step::Interrupted;
    }
  }
  return ended ? Step::Ended : Step::Playing;
}

// ---- Animation

void Animation::AddClip(ClipPtr clip, std::string name) {
  if (!clip) return;
  if (name.empty()) name = clip->name();
  for (auto& c : clips_)
    if (c.first == name) {
      // The replaced clip keeps its place, so the first entry, which Play takes for an empty name,
      // does not change. One already playing goes on, as the cursor holds its own pointer.
      c.second = std::move(clip);
      return;
    }
  clips_.emplace_back(std::move(name), std::move(clip));
}

ClipPtr Animation::GetClip(std::string_view name) const {
  for (const auto& c : clips_)
    if (c.first == name) return c.second;
  return nullptr;
}

// An empty name plays the first clip added. Playing a clip that already runs restarts it from 0;
// an unknown name returns false and leaves the current one running.
bool Animation::Play(std::string_view name) {
  if (clips_.empty() && name.empty()) return false;
  const std::string clipName = name.empty() ? clips_.front().first : std::string(name);
  ClipPtr clip = GetClip(clipName);
  if (!clip) {
    engine().log().Warning("no animation clip \"" + clipName + "\" on \"" + this->name() + "\"");
    return false;
  }
  Wake();
  playingName_ = clipName;
  Begin(cursor_, std::move(clip));
  playing_ = true;
  return true;
}

void Animation::Stop() {
  playing_ = false;
  // When called from an event handler this ends the running step, so the clip's remaining events
  // are not sent.
  ++generation_;
}

bool Animation::IsPlaying(std::string_view name) const { return playing_ && playingName_ == name; }

void Animation::OnEnable() {
  AnimatedComponent::OnEnable();
  if (playAutomatically && !clips_.empty()) Play();
}

// The copy gets the settings and the same clip pointers but not the playback position: it starts
// from its own OnEnable or Play.
std::unique_ptr<Component> Animation::Clone() const {
  auto copy = std::make_unique<Animation>();
  copy->playAutomatically = playAutomatically;
  copy->speed = speed;
  copy->unscaledTime = unscaledTime;
  copy->clips_ = clips_;
  return copy;
}

// Returning true lets the system put the component to sleep. The speed scales the step, and a
// negative one stands still, since StepClip does not go below zero.
bool Animation::Advance(float deltaTime, float unscaledDeltaTime) {
  if (!playing_) return true;  // nothing to do until Play
  const double step = StepLength(cursor_, unscaledTime ? unscaledDeltaTime : deltaTime) * speed;
  // Only Ended clears the flag. After Interrupted the handler may have started another clip, or
  // this component may be gone, so no member is touched.
  if (StepClip(cursor_, step) == Step::Ended) playing_ = false;
  return false;
}

// ---- AnimatorController

AnimatorState& AnimatorController::AddState(std::string name, ClipPtr clip, float speed) {
  // The first state becomes the default unless one was named before.
  if (states_.empty() && default_.empty()) default_ = name;
  states_.push_back({std::move(name), std::move(clip), speed});
  return states_.back();
}

// An empty from means any state, as Enter and TakeTransitions read it.
AnimatorTransition& AnimatorController::AddTransition(std::string from, std::string to) {
  AnimatorTransition t;
  t.from = std::move(from);
  t.to = std::move(to);
  transitions_.push_back(std::move(t));
  return transitions_.back();
}

void AnimatorController::AddParameter(std::string name, AnimatorParameterType type, int defaultValue) {
  for (auto& p : parameters_)
    if (p.name == name) {
      // Only the controller's own entry changes; animators that already took the parameter keep
      // their value.
      p.type = type;
      p.value = defaultValue;
      return;
    }
  parameters_.push_back({std::move(name), type, defaultValue});
}

const AnimatorState* AnimatorController::FindState(std::string_view name) const {
  for (const auto& s : states_)
    if (s.name == name) return &s;
  return nullptr;
}

// ---- Animator

void Animator::controller(ControllerPtr c) {
  // Must come first: catching up on slept frames reads the current state's speed and the cursor's
  // clip, and current_ is cleared below.
  Wake();
  controller_ = std::move(c);
  current_ = nullptr;
  candidatesController_ = nullptr;
  ++generation_;
  if (!controller_) return;
  // Room beside the controller's own for the few that game code sets unasked.
  StoreIn(params_, world().blocks());
  params_.reserve(params_.size() + controller_->parameters().size() + 4);
  // Parameters already present keep their value, so a trigger set before the controller was
  // assigned still counts.
  for (const auto& p : controller_->parameters())
    if (!HasParameter(p.name)) params_.push_back({p.name, p.type, p.value});
  if (const AnimatorState* s = controller_->FindState(controller_->defaultState())) Enter(*s);
}

// Every kind of parameter is kept as an int, and a name the controller does not declare is added,
// not refused. Setting the same value again still causes a full look at the transitions.
void Animator::Set(std::string_view name, AnimatorParameterType type, int value) {
  Wake();
  transitionsDirty_ = true;
  if (Param* p = FindParam(name)) {
    p->type = type;
    p->value = value;
  } else {
    params_.push_back({std::string(name), type, value});
  }
}

const Animator::Param* Animator::FindParam(std::string_view name) const {
  for (const Param& p : params_)
    if (p.name == name) return &p;
  return nullptr;
}

// A trigger stays at 1 until a transition that names it is taken or ResetTrigger clears it, so it
// can wait for a later state.
void Animator::SetTrigger(std::string_view name) { Set(name, AnimatorParameterType::Trigger, 1); }
void Animator::ResetTrigger(std::string_view name) { Set(name, AnimatorParameterType::Trigger, 0); }
void Animator::SetBool(std::string_view name, bool value) { Set(name, AnimatorParameterType::Bool, value ? 1 : 0); }
void Animator::SetInteger(std::string_view name, int value) { Set(name, AnimatorParameterType::Int, value); }

bool Animator::GetBool(std::string_view name) const {
  const Param* p = FindParam(name);
  return p && p->value != 0;
}

int Animator::GetInteger(std::string_view name) const {
  const Param* p = FindParam(name);
  return p ? p->value : 0;
}

// Enters the state at once, whatever the transitions say, and leaves the triggers as they are.
bool Animator::Play(std::string_view state) {
  const AnimatorState* s = controller_ ? controller_->FindState(state) : nullptr;
  if (!s) {
    engine().log().Warning("no animator state \"" + std::string(state) + "\" on \"" + name() + "\"");
    return false;
  }
  Enter(*s);
  return true;
}

std::string_view Animator::currentStateName() const { return current_ ? std::string_view(current_->name) : ""; }

float Animator::normalizedTime() const {
  const_cast<Animator*>(this)->Wake();  // the time slept through counts
  // Without a clip or a length the state counts as finished, so a transition waiting for its end
  // can pass. A looping clip goes above 1: two and a half loops give 2.5.
  if (!current_ || !cursor_.clip) return 1;
  const float len = cursor_.clip->length();
  return len > 0 ? static_cast<float>(cursor_.time / len) : 1;
}

void Animator::Enter(const AnimatorState& state) {
  // Before current_ changes, so the slept frames are counted at the old state's speed.
  Wake();
  current_ = &state;
  Begin(cursor_, state.clip);
  transitionsDirty_ = true;
  // Set when a transition from this state, or from any state, depends on time: it has an exit
  // time, or no conditions and so waits for the clip's end. Such a state is looked at every frame
  // and does not sleep.
  timedTransitions_ = false;
  if (controller_)
    for (const AnimatorTransition& t : controller_->transitions())
      if ((t.from.empty() || t.from == state.name) && (t.hasExitTime || t.conditions.empty())) timedTransitions_ = true;
}

bool Animator::Passes(const AnimatorTransition& t) const {
  // With an exit time of 0.75 and a clip of 2 seconds the transition waits until 1.5. Without exit
  // time and conditions it waits for 1; with conditions alone, time does not matter.
  if (t.hasExitTime ? normalizedTime() < t.exitTime : t.conditions.empty() && normalizedTime() < 1) return false;
  for (const auto& c : t.conditions) {
    // All conditions must hold. A parameter that was never set reads 0, so a False condition on it
    // passes.
    const int v = GetInteger(c.parameter);
    bool ok = false;
    switch (c.mode) {
      case AnimatorConditionMode::Trigger:
      case AnimatorConditionMode::True:
        ok = v != 0;
        break;
      case AnimatorConditionMode::False:
        ok = v == 0;
        break;
      case AnimatorConditionMode::Equals:
        ok = v == c.threshold;
        break;
      case AnimatorConditionMode::NotEqual:
        ok = v != c.threshold;
        break;
      case AnimatorConditionMode::Greater:
        ok = v > c.threshold;
        break;
      case AnimatorConditionMode::Less:
        ok = v < c.threshold;
        break;
    }
    if (!ok) return false;
  }
  return true;
}

void Animator::TakeTransitions() {
  if (!transitionsDirty_ && !timedTransitions_) return;
  // With no parameter and no state changed since the last look, a transition
  // that waits on parameters alone fails again: only those that wait on time
  // are tried (all were tried then, and none passed, or the state would have changed).
  bool timeOnly = !transitionsDirty_;
  // Cleared before the transitions are tried, because ResetTrigger and Enter set it again and the
  // new state must get a full look on the next update.
  transitionsDirty_ = false;
  const auto& all = controller_->transitions();
  // The list holds pointers to the controller's transitions, so a changed count rebuilds it as
  // well as a new state or controller; a fresh list is then tried in full.
  if (candidatesController_ != controller_.get() || candidatesState_ != current_ || candidatesFrom_ != all.size()) {
    timeOnly = false;
    // Transitions from any state come first, then the state's own.
    candidates_.clear();
    StoreIn(candidates_, world().blocks());
    candidates_.reserve(all.size());  // one allocation for an animator's first list, not a growth per transition
    for (int pass = 0; pass < 2; ++pass)
      for (const AnimatorTransition& t : all) {
        const bool any = t.from.empty();
        if (any != (pass == 0)) continue;
        // A transition from any state into the current one is left out, so it cannot keep
        // restarting the state it leads to.
        if (any ? t.to == current_->name : t.from != current_->name) continue;
        candidates_.push_back(&t);
      }
    candidatesController_ = controller_.get();
    candidatesState_ = current_;
    candidatesFrom_ = all.size();
  }
  // At most one fires per frame.
  for (const AnimatorTransition* t : candidates_) {
    if (timeOnly && !t->hasExitTime && !t->conditions.empty()) continue;
    if (!Passes(*t)) continue;
    const AnimatorState* next = controller_->FindState(t->to);
    // A transition to an unknown state is passed over with its triggers unspent, and the next one
    // gets its chance.
    if (!next) continue;
    // Only the triggers of the transition taken are spent; others stay set for later states.
    for (const auto& c : t->conditions)
      if (c.mode == AnimatorConditionMode::Trigger) ResetTrigger(c.parameter);
    Enter(*next);
    return;
  }
}

void Animator::OnEnable() {
  AnimatedComponent::OnEnable();
  if (!controller_) return;
  // Without keepStateOnDisable, enabling starts over in the default state; with it, the current
  // state goes on, and only an animator that has none yet enters the default.
  if (!keepStateOnDisable || !current_) {
    if (const AnimatorState* s = controller_->FindState(controller_->defaultState())) Enter(*s);
  }
}

std::unique_ptr<Component> Animator::Clone() const {
  auto copy = std::make_unique<Animator>();
  copy->speed = speed;
  copy->unscaledTime = unscaledTime;
  copy->keepStateOnDisable = keepStateOnDisable;
  copy->controller_ = controller_;  // the copy enters the default state when enabled
  // Values are copied as they stand, so a trigger still set on the source is set on the copy too.
  copy->params_ = params_;
  return copy;
}

bool Animator::Advance(float deltaTime, float unscaledDeltaTime) {
  if (!controller_ || !current_) return false;
  // Most pieces rest in a state that moves nothing with no transition to look
  // at: only their time goes on, and nothing can run a handler. Once past the
  // frame the state began, every frame is the same step: the animator sleeps
  // until a parameter, the state or the controller changes.
  if (!transitionsDirty_ && !timedTransitions_ && cursor_.clip && cursor_.clip->still()) {
    KeepTime(cursor_, StepLength(cursor_, unscaledTime ? unscaledDeltaTime : deltaTime) * speed * current_->speed);
    return cursor_.startFrame != engine().clock().frameCount();
  }
  const ControllerPtr hold = controller_;  // a handler may swap the controller
  TakeTransitions();
  // A state without a clip still has its transitions looked at above; there is just nothing to
  // play.
  if (!cursor_.clip) return false;
  const double step = StepLength(cursor_, unscaledTime ? unscaledDeltaTime : deltaTime) * speed * current_->speed;
  // The result is not needed: a finished clip stays in its state, held at its last pose, until a
  // transition or Play leaves it.
  StepClip(cursor_, step);
  return false;
}

// Needs a current state and a clip, which held when the animator fell asleep. Steps are added one
// by one with the clamp after each, as the frames themselves would have done.
void Animator::Rest(const std::pair<float, float>* steps, size_t count) {
  // KeepTime once a frame, with the clip's length read once.
  const AnimationClip& clip = *cursor_.clip;
  const double len = clip.length();
  const bool clamp = !clip.loop() || len <= 0;
  double t = cursor_.time;
  for (size_t i = 0; i < count; ++i) {
    const double step = static_cast<double>(unscaledTime ? steps[i].second : steps[i].first) * speed * current_->speed;
    t += std::max(step, 0.0);
    if (clamp && t >= len) t = len;
  }
  cursor_.time = t;
  if (count) cursor_.fresh = false;
}

// ---- ParticleSystem

void ParticleSystem::Play() {
  // Playing again while emitting does not restart the cycle. The burst is only marked here and
  // comes with the next Advance that has time to spend.
  if (emitting_) return;
  Wake();
  emitting_ = true;
  cycleTime_ = 0;
  pendingEmission_ = 0;
  burstDue_ = true;
}

// Particles already out live on to the end of their lifetime.
void ParticleSystem::Stop() { emitting_ = false; }

void ParticleSystem::Emit(int count) {
  if (count <= 0) return;
  Wake();
  Random& rnd = engine().visualRandom();
  const Vector3 origin = transform().position();
  // Room for the whole emission at once (a burst grows the list once, not step by step).
  const size_t want = static_cast<size_t>(std::max(0, std::min(particleCount() + count, maxParticles)));
  StoreIn(particles_, world().blocks());
  // At least doubling keeps a steady trickle of small emissions from reallocating each time.
  if (want > particles_.capacity()) particles_.reserve(std::max(want, particles_.capacity() * 2));
  for (int i = 0; i < count && particleCount() < maxParticles; ++i) {
    Vector3 dir = Vector3(rnd.InsideUnitCircle()).normalized();
    // A point at the very centre of the circle has no direction, and the particle would hang
    // still; it goes up instead.
    if (dir == Vector3::zero()) dir = Vector3::up();
    Particle p;
    p.position = origin;
    p.velocity = dir * startSpeed;
    p.color = startColor;
    p.size = startSize;
    p.lifetime = startLifetime;
    particles_.push_back(p);
  }
}

void ParticleSystem::OnEnable() {
  AnimatedComponent::OnEnable();
  if (playOnAwake) Play();
}

// Settings only: the copy begins without particles and emits when it is enabled or played.
std::unique_ptr<Component> ParticleSystem::Clone() const {
  auto copy = std::make_unique<ParticleSystem>();
  copy->startColor = startColor;
  copy->gravityModifier = gravityModifier;
  copy->textureSheetFrame = textureSheetFrame;
  copy->duration = duration;
  copy->loop = loop;
  copy->startLifetime = startLifetime;
  copy->startSpeed = startSpeed;
  copy->startSize = startSize;
  copy->emissionRate = emissionRate;
  copy->burstCount = burstCount;
  copy->maxParticles = maxParticles;
  copy->playOnAwake = playOnAwake;
  return copy;
}

bool ParticleSystem::Advance(float deltaTime, float /*unscaledDeltaTime*/) {
  const float dt = deltaTime;
  // With no time passing nothing is born or aged, and a burst that is due stays due.
  if (dt <= 0) return !emitting_ && particles_.empty();
  // Particles born this frame live through it too, so none shows at age 0.
  if (emitting_) {
    if (burstDue_) {
      burstDue_ = false;
      Emit(burstCount);
    }
    // The fraction is carried over: at 30 a second and steps of 0.05, the first gives 1.5, so one
    // particle and 0.5 left, and the second reaches 2 and gives two.
    pendingEmission_ += emissionRate * dt;
    const int n = static_cast<int>(pendingEmission_);
    pendingEmission_ -= static_cast<float>(n);
    Emit(n);
    cycleTime_ += dt;
    if (cycleTime_ >= duration) {
      // The duration test keeps fmod from dividing by zero; without a duration, emission ends
      // after one step. A loop keeps its overshoot: 1.02 of a 1 second cycle starts the next at
      // 0.02.
      if (loop && duration > 0) {
        cycleTime_ = std::fmod(cycleTime_, duration);
        burstDue_ = true;
      } else {
        emitting_ = false;
      }
    }
  }
  for (Particle& p : particles_) {
    p.age += dt;
    // Velocity changes before position, so this step's gravity already counts in this step's
    // movement.
    p.velocity.y -= kGravity * gravityModifier * dt;
    p.position += p.velocity * dt;
  }
  std::erase_if(particles_, [](const Particle& p) { return p.age >= p.lifetime; });
  return !emitting_ && particles_.empty();  // nothing to do until Play or Emit
}

// ---- AnimationSystem

void AnimationSystem::Register(AnimatedComponent* c) {
  if (!c) return;
  // A slot number may be out of date, so it counts only if the entry there holds this component.
  // That makes a second registration do nothing.
  if (c->slot_ < entries_.size() && entries_[c->slot_].component.get() == c) return;
  // Added at the end; one registered during an update lies past that update's count and is first
  // advanced in the next.
  c->slot_ = entries_.size();
  c->asleep_ = false;
  entries_.push_back({Ref<AnimatedComponent>(c)});
}

void AnimationSystem::CatchUp(Entry& e, size_t slot) {
  AnimatedComponent* c = e.component.get();
  // In a running update, one not yet reached is advanced or passed over there.
  const uint64_t end = stepsBase_ + steps_.size() - (updating_ && slot >= visited_ ? 1 : 0);
  // Steps are numbered from the first update on, and stepsBase_ is the number of steps_[0]. With
  // base 256, four steps stored and sleep from 258, end is 260 and the last two are handed over;
  // during an update that has not passed this slot, end is 259 and only one is.
  if (end > e.asleepFrom) {
    c->Rest(steps_.data() + (e.asleepFrom - stepsBase_), static_cast<size_t>(end - e.asleepFrom));
    e.asleepFrom = end;
  }
}

void AnimationSystem::Wake(AnimatedComponent* c) {
  if (c->slot_ >= entries_.size() || entries_[c->slot_].component.get() != c) return;
  Entry& e = entries_[c->slot_];
  if (!e.asleep) return;
  CatchUp(e, c->slot_);
  e.asleep = false;
  c->asleep_ = false;
}

void AnimationSystem::Unregister(AnimatedComponent* c) {
  if (!c) return;
  Wake(c);  // the frames it slept through while enabled are its own
  // The entry is emptied, not erased: an update may be walking the list by index, and other
  // components' slots must stay valid.
  if (c->slot_ < entries_.size() && entries_[c->slot_].component.get() == c) {
    entries_[c->slot_].component = nullptr;
    ++holes_;  // closed at the end of the next update: the order of the rest is the same
  }
}

void AnimationSystem::Compact() {
  if (holes_ == 0) return;
  holes_ = 0;
  size_t kept = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    AnimatedComponent* c = entries_[i].component.get();
    if (!c) continue;
    if (kept != i) entries_[kept] = std::move(entries_[i]);
    // Each survivor learns its new slot, or Wake and Unregister would no longer find it.
    c->slot_ = kept++;
  }
  entries_.resize(kept);
}

// Counts the registered components that still exist, sleeping ones included.
size_t AnimationSystem::activeCount() const {
  return static_cast<size_t>(std::count_if(entries_.begin(), entries_.end(),
                                           [](const Entry& e) { return static_cast<bool>(e.component); }));
}

size_t AnimationSystem::asleepCount() const {
  return static_cast<size_t>(std::count_if(entries_.begin(), entries_.end(),
                                           [](const Entry& e) { return e.component && e.asleep; }));
}

void AnimationSystem::Update() {
  // A handler that calls back into the update gets no second pass.
  if (updating_) return;
  updating_ = true;
  const Clock& clock = engine_->clock();
  const float dt = clock.deltaTime(), udt = clock.unscaledDeltaTime();
  // Stored before the walk, so components already asleep are owed this step too.
  steps_.emplace_back(dt, udt);
  const uint64_t next = stepsBase_ + steps_.size();  // the first update after this one
  // By index and up to the count at the start: handlers may add or remove components.
  const size_t count = entries_.size();
  for (size_t i = 0; i < count; ++i) {
    // Tells CatchUp which slots this walk has yet to pass. A component woken ahead of it is
    // advanced here with the current step, so it must not receive that step twice.
    visited_ = i;
    if (entries_[i].asleep) continue;
    AnimatedComponent* c = entries_[i].component.get();
    if (!c) {
      ++holes_;  // gone without being unregistered
      continue;
    }
    if (!c->isActiveAndEnabled() || !c->Advance(dt, udt)) continue;
    if (c->slot_ == i && entries_[i].component.get() == c) {  // still registered where it was
      entries_[i].asleep = true;
      entries_[i].asleepFrom = next;
      c->asleep_ = true;
    }
  }
  visited_ = count;
  updating_ = false;
  Compact();
  // The steps are handed over now and then, so they never pile up.
  if (steps_.size() >= 256) {
    // Sleepers take what they are owed before the list is emptied, since asleepFrom points into
    // it. Raising the base by the number removed keeps the numbering: 256 steps from base 0 leave
    // both the base and each sleeper's asleepFrom at 256.
    for (size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].asleep && entries_[i].component) CatchUp(entries_[i], i);
    stepsBase_ += steps_.size();
    steps_.clear();
  }
}

}  // namespace bc
