// Animation: curves over time applied to an object and its children, clips of
// such curves with named events, a simple clip player, a state machine player
// driven by parameters, and particle systems. Everything here advances once
// per frame in AnimationSystem::Update, only while its component is enabled.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/math.h"
#include "platform/object.h"
#include "platform/scene.h"

namespace bc {

class Engine;

// An infinite tangent holds the previous key's value until the next key (a step).
struct Keyframe {
  float time = 0;
  float value = 0;
  float inTangent = 0;
  float outTangent = 0;
};

// Cubic Hermite between keys; flat before the first key and after the last.
class AnimationCurve {
 public:
  AnimationCurve() = default;
  explicit AnimationCurve(std::vector<Keyframe> keys);

  // A key with flat tangents, so each segment eases in and out.
  void AddKey(float time, float value) { AddKey(Keyframe{time, value, 0, 0}); }
  void AddKey(Keyframe key);
  float Evaluate(float time) const;
  const std::vector<Keyframe>& keys() const { return keys_; }
  float endTime() const { return keys_.empty() ? 0 : keys_.back().time; }

  static AnimationCurve Linear(float timeStart, float valueStart, float timeEnd, float valueEnd);
  static AnimationCurve EaseInOut(float timeStart, float valueStart, float timeEnd, float valueEnd);
  static AnimationCurve Constant(float timeStart, float timeEnd, float value);

 private:
  std::vector<Keyframe> keys_;  // sorted by time
};

// A curve driving one property of the animated object or of a child of it.
struct CurveBinding {
  std::string path;      // "" is the animated object itself, "Sprite" or "A/B" a child
  std::string property;  // "localPosition.x", "active", or anything a component animates
  AnimationCurve curve;
  // The property read once when the curve is set, so sampling compares no text.
  enum class Target : uint8_t { Position, Scale, Euler, Active, Component } target = Target::Component;
  int axis = -1;
};

// At time, the animated object receives SendMessage(function, arg).
struct AnimationEvent {
  float time = 0;
  std::string function;
  MessageArg arg;
};

class AnimationClip {
 public:
  explicit AnimationClip(std::string name = {}, bool loop = false) : name_(std::move(name)), loop_(loop) {}

  const std::string& name() const { return name_; }
  void name(std::string n) { name_ = std::move(n); }
  bool loop() const { return loop_; }
  void loop(bool l) { loop_ = l; }
  // The longest of the set length, the last key and the last event, so every event is reached.
  float length() const { return longest_; }
  void length(float seconds) {
    length_ = seconds;
    Measure();
  }

  // Replaces an earlier curve for the same path and property.
  void SetCurve(std::string path, std::string property, AnimationCurve curve);
  void AddEvent(float time, std::string function, MessageArg arg = {});
  const std::vector<CurveBinding>& curves() const { return curves_; }
  const std::vector<AnimationEvent>& events() const { return events_; }  // by time
  // Moves nothing and calls nothing: playing it only keeps time.
  bool still() const { return curves_.empty() && events_.empty(); }

  // Applies every curve at time to root and its children (no events). With
  // targets, the objects the curves' paths lead to are kept there and found
  // again only when the clip, the root or the world's tree changed.
  void Sample(GameObject& root, float time, struct ClipTargets* targets = nullptr) const;

 private:
  std::string name_;
  bool loop_ = false;
  float length_ = 0;
  float longest_ = 0;  // what length() answers, measured again whenever the clip changes
  void Measure();
  std::vector<CurveBinding> curves_;
  std::vector<AnimationEvent> events_;
};

using ClipPtr = std::shared_ptr<const AnimationClip>;

// The objects a clip's curves were applied to, and the tree they were found in.
struct ClipTargets {
  const AnimationClip* clip = nullptr;
  const GameObject* root = nullptr;
  uint64_t treeVersion = 0;
  PoolVector<GameObject*> objects;  // one a curve, in the root's world's pool
};

// Where a playing clip stands.
struct ClipCursor {
  ClipPtr clip;
  ClipTargets targets;
  double time = 0;  // seconds since the clip started, loops not wrapped
  uint64_t startFrame = 0;
  bool fresh = true;  // events at time 0 are still due
};

// Base of the components the animation system advances; they register while enabled.
class AnimatedComponent : public Component {
 public:
  unsigned Phases() const override { return 0; }
  void OnEnable() override;
  void OnDisable() override;

 protected:
  friend class AnimationSystem;
  enum class Step { Playing, Ended, Interrupted };

  // Returns true when every later frame's Advance would only be Rest(...) until
  // Wake is called: the system then stops visiting this component and hands it
  // the frames it slept through when it wakes (or is disabled).
  virtual bool Advance(float deltaTime, float unscaledDeltaTime) = 0;
  // What the frames asleep do, one step (deltaTime, unscaledDeltaTime) a frame
  // in order: keeping a resting state's time; nothing by default.
  virtual void Rest(const std::pair<float, float>* /*steps*/, size_t /*count*/) {}
  // To be called before anything that may change what Advance does.
  void Wake();
  bool asleep() const { return asleep_; }
  // Starts cursor on clip at time 0; the first frame shows time 0.
  void Begin(ClipCursor& cursor, ClipPtr clip);
  // Moves the cursor on, applies the clip and sends the events passed.
  // Interrupted when an event handler or property changed what this component plays,
  // disabled or destroyed it; the caller must then leave at once.
  Step StepClip(ClipCursor& cursor, double seconds);
  // StepClip for a still clip: the time goes on, nothing else happens.
  static Step KeepTime(ClipCursor& cursor, double seconds);
  // Seconds to advance a cursor this frame: none in the frame the clip began.
  double StepLength(const ClipCursor& cursor, float seconds) const;

  uint32_t generation_ = 0;  // bumped whenever what plays changes

 private:
  size_t slot_ = 0;  // its entry in the animation system while registered
  bool asleep_ = false;
};

// A clip player without a state machine.
class Animation : public AnimatedComponent {
 public:
  bool playAutomatically = true;  // plays the first clip whenever enabled
  float speed = 1;
  bool unscaledTime = false;

  // An empty name takes the clip's own.
  void AddClip(ClipPtr clip, std::string name = {});
  ClipPtr GetClip(std::string_view name) const;
  // From the start; an empty name plays the first clip. False when there is no such clip.
  bool Play(std::string_view name = {});
  void Stop();
  bool IsPlaying(std::string_view name) const;
  bool isPlaying() const { return playing_; }
  double time() const { return cursor_.time; }

  void OnEnable() override;
  std::unique_ptr<Component> Clone() const override;

 protected:
  bool Advance(float deltaTime, float unscaledDeltaTime) override;

 private:
  std::vector<std::pair<std::string, ClipPtr>> clips_;
  std::string playingName_;
  ClipCursor cursor_;
  bool playing_ = false;
};

enum class AnimatorParameterType { Trigger, Bool, Int };

enum class AnimatorConditionMode { Trigger, True, False, Equals, NotEqual, Greater, Less };

struct AnimatorCondition {
  AnimatorConditionMode mode = AnimatorConditionMode::Trigger;
  std::string parameter;
  int threshold = 0;  // for the integer tests
};

struct AnimatorTransition {
  std::string from;  // empty: from any state (never back into the state it would leave)
  std::string to;
  std::vector<AnimatorCondition> conditions;
  // Normalized time of the state before the transition may fire. A transition
  // without conditions waits for the end of the clip when none is given.
  bool hasExitTime = false;
  float exitTime = 1;

  AnimatorTransition& When(AnimatorConditionMode mode, std::string parameter, int threshold = 0) {
    conditions.push_back({mode, std::move(parameter), threshold});
    return *this;
  }
  AnimatorTransition& ExitTime(float normalized) {
    hasExitTime = true;
    exitTime = normalized;
    return *this;
  }
};

struct AnimatorState {
  std::string name;
  ClipPtr clip;
  float speed = 1;
};

// States and transitions, shared by every animator that uses them.
class AnimatorController {
 public:
  // The first state added is the default one.
  AnimatorState& AddState(std::string name, ClipPtr clip, float speed = 1);
  AnimatorTransition& AddTransition(std::string from, std::string to);
  AnimatorTransition& AddAnyStateTransition(std::string to) { return AddTransition({}, std::move(to)); }
  void AddParameter(std::string name, AnimatorParameterType type, int defaultValue = 0);

  void defaultState(std::string name) { default_ = std::move(name); }
  const std::string& defaultState() const { return default_; }
  const AnimatorState* FindState(std::string_view name) const;
  const std::deque<AnimatorState>& states() const { return states_; }
  const std::deque<AnimatorTransition>& transitions() const { return transitions_; }

  struct Parameter {
    std::string name;
    AnimatorParameterType type;
    int value;
  };
  const std::vector<Parameter>& parameters() const { return parameters_; }

 private:
  // Deques keep the returned references valid as more are added.
  std::deque<AnimatorState> states_;
  std::deque<AnimatorTransition> transitions_;
  std::vector<Parameter> parameters_;
  std::string default_;
};

using ControllerPtr = std::shared_ptr<const AnimatorController>;

// Plays the states of a controller. Parameters are kept even when the
// controller does not know them, and without a controller at all.
class Animator : public AnimatedComponent {
 public:
  float speed = 1;
  bool unscaledTime = false;
  bool keepStateOnDisable = false;  // otherwise enabling again starts in the default state

  // Enters the controller's default state.
  void controller(ControllerPtr c);
  const ControllerPtr& controller() const { return controller_; }

  // A trigger stays set until a transition uses it.
  void SetTrigger(std::string_view name);
  void ResetTrigger(std::string_view name);
  void SetBool(std::string_view name, bool value);
  bool GetBool(std::string_view name) const;  // also reads whether a trigger is set
  void SetInteger(std::string_view name, int value);
  int GetInteger(std::string_view name) const;
  bool HasParameter(std::string_view name) const { return FindParam(name) != nullptr; }

  // Jumps to a state from its start; false (and a warning) when there is none.
  bool Play(std::string_view state);
  // Empty without a controller.
  std::string_view currentStateName() const;
  bool IsInState(std::string_view state) const { return current_ && current_->name == state; }
  // Time in the current state over the clip length; 1 for a state without a clip.
  float normalizedTime() const;

  void OnEnable() override;
  std::unique_ptr<Component> Clone() const override;

 protected:
  bool Advance(float deltaTime, float unscaledDeltaTime) override;
  void Rest(const std::pair<float, float>* steps, size_t count) override;

 private:
  struct Param {
    std::string name;
    AnimatorParameterType type;
    int value;
  };
  // A handful of parameters a controller: a short list beats a tree.
  const Param* FindParam(std::string_view name) const;
  Param* FindParam(std::string_view name) { return const_cast<Param*>(std::as_const(*this).FindParam(name)); }
  void Enter(const AnimatorState& state);
  bool Passes(const AnimatorTransition& t) const;
  void TakeTransitions();
  void Set(std::string_view name, AnimatorParameterType type, int value);

  ControllerPtr controller_;
  const AnimatorState* current_ = nullptr;  // inside controller_
  // Transitions are looked at again only after a parameter or the state changed,
  // or every frame while a transition of the state waits on time.
  bool transitionsDirty_ = true;
  bool timedTransitions_ = false;
  // The transitions that may leave the current state, in the order they are
  // tried, and what they were gathered from (transitions are only ever added).
  PoolVector<const AnimatorTransition*> candidates_;
  const AnimatorController* candidatesController_ = nullptr;
  const AnimatorState* candidatesState_ = nullptr;
  size_t candidatesFrom_ = 0;
  ClipCursor cursor_;
  PoolVector<Param> params_;
};

struct Particle {
  Vector3 position;  // world space
  Vector3 velocity;
  Color color;
  float size = 1;
  float age = 0;
  float lifetime = 1;
};

// Emits from the object's position in random directions of the view plane.
// Uses only the engine's visual random numbers, so looks never change the game.
class ParticleSystem : public AnimatedComponent {
 public:
  Color startColor;
  float gravityModifier = 0;  // times 9.81 units/s^2 downwards
  int textureSheetFrame = 0;
  float duration = 5;  // one emission cycle
  bool loop = true;
  float startLifetime = 5;
  float startSpeed = 5;
  float startSize = 1;
  float emissionRate = 10;  // particles per second
  int burstCount = 0;       // at the start of each cycle
  int maxParticles = 1000;
  bool playOnAwake = true;  // starts whenever enabled

  void Play();
  // Ends emission; live particles finish their lives.
  void Stop();
  void Clear() { particles_.clear(); }
  void Emit(int count);
  bool isPlaying() const { return emitting_; }
  // Emitting or with particles still alive.
  bool IsAlive() const { return emitting_ || !particles_.empty(); }
  int particleCount() const { return static_cast<int>(particles_.size()); }
  const PoolVector<Particle>& particles() const { return particles_; }

  void OnEnable() override;
  std::unique_ptr<Component> Clone() const override;

 protected:
  bool Advance(float deltaTime, float unscaledDeltaTime) override;

 private:
  PoolVector<Particle> particles_;
  float cycleTime_ = 0;
  float pendingEmission_ = 0;
  bool burstDue_ = false;
  bool emitting_ = false;
};

class AnimationSystem {
 public:
  explicit AnimationSystem(Engine& engine) : engine_(&engine) {}
  AnimationSystem(const AnimationSystem&) = delete;
  AnimationSystem& operator=(const AnimationSystem&) = delete;

  void Register(AnimatedComponent* c);
  void Unregister(AnimatedComponent* c);
  size_t activeCount() const;
  size_t asleepCount() const;

  // Once per frame, called by the engine. Components registered meanwhile start next frame.
  void Update();

 private:
  friend class AnimatedComponent;
  struct Entry {
    Ref<AnimatedComponent> component;
    uint64_t asleepFrom = 0;  // the first update it slept through (an index into the steps)
    bool asleep = false;
  };
  // Hands an asleep component the updates it slept through so far; it goes on sleeping.
  void CatchUp(Entry& e, size_t slot);
  void Wake(AnimatedComponent* c);
  void Compact();

  Engine* engine_;
  // The copies of the animation events being fired, nested ones further on; a
  // deque, so each stays where it is while handlers fire more.
  std::deque<AnimationEvent> firing_;
  size_t firingDepth_ = 0;
  std::vector<Entry> entries_;  // registration order; empty slots are dropped after each update
  // The steps of the updates since stepsBase_, for the components asleep.
  std::vector<std::pair<float, float>> steps_;
  uint64_t stepsBase_ = 0;
  size_t visited_ = 0;  // entries the running update has passed
  size_t holes_ = 0;    // entries emptied since the last compaction
  bool updating_ = false;
};

}  // namespace bc
