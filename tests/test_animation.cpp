/*
 * Exercises curves, clips, animators and particles by building small scenes in a quiet engine and
 * stepping it frame by frame. A test attaches clips or a controller, runs a set number of frames,
 * then reads transforms, states or the calls its listeners recorded. Sixty frames make one second
 * at normal time scale, so the frame counts follow from the clip times. Many counts stop just
 * before or just after an event, so changing a clip's times means working them out again.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/animation.h"
#include "platform/engine.h"
#include "platform/render.h"
#include "tests/engine_fixture.h"

namespace bc {
namespace {


// Takes "color.a" the way a renderer would.
class Fader : public Component {
 public:
  float alpha = 1;
  // Returning true claims the property; false says that this component has no such property.
  bool AnimateProperty(std::string_view property, float value) override {
    if (property != "color.a") return false;
    alpha = value;
    return true;
  }
};

// Counts the operations animation events reach by name.
class Listener : public Component {
 public:
  std::vector<std::string> calls;
  std::vector<double> times;
  MessageArg lastArg;
  void Listen(const std::string& name) {
    // The name is copied into the handler, which outlives this call and the string passed to it.
    Bind(name, [this, name](const MessageArg& arg) {
      calls.push_back(name);
      times.push_back(engine().clock().time());
      lastArg = arg;
    });
  }
};

TEST(AnimCurve, HermiteBetweenKeysAndFlatOutside) {
  // Zero slopes give an S-shaped course: a quarter of the way from 0 to 10 it reads 10 * (3 *
  // 0.0625 - 2 * 0.015625) = 1.5625, and halfway from 10 to 4 it reads 7.
  const AnimationCurve flat({{0, 0, 0, 0}, {1, 10, 0, 0}, {2, 4, 0, 0}});
  const AnimationCurve linear = AnimationCurve::Linear(0, 0, 1, 10);
  const float inf = std::numeric_limits<float>::infinity();
  // Infinite slopes turn the stretch into a step: it holds 1 up to the second key and takes 0
  // exactly on it.
  const AnimationCurve step({{0, 1, 0, inf}, {1, 0, inf, 0}});
  struct Case {
    const AnimationCurve* curve;
    float time;
    float expected;
  };
  const Case cases[] = {
      {&flat, -1, 0},    {&flat, 0, 0},      {&flat, 0.25f, 1.5625f}, {&flat, 0.5f, 5},   {&flat, 1, 10},
      {&flat, 1.5f, 7},  {&flat, 3, 4},      {&linear, 0.25f, 2.5f},  {&linear, 2, 10},   {&step, 0.99f, 1},
      {&step, 1, 0},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.curve->Evaluate(c.time), c.expected, 1e-5f) << "at " << c.time;
  // A curve without keys reads as 0.
  EXPECT_EQ(AnimationCurve().Evaluate(1), 0.0f);
}

// The board slides in and tells the game once the whole clip is done.
TEST(AnimClip, BoardSlideFiresItsEventAtOneSecondAfterTheLastKey) {
  Engine e(test::QuietConfig());
  GameObject* field = e.world().CreateObject("GameField");
  auto* listener = field->AddComponent<Listener>();
  listener->Listen("EndAnimGamField");
  auto clip = std::make_shared<AnimationClip>("slide");
  clip->SetCurve("", "localPosition.x", AnimationCurve({{0, 12, 0, 0}, {0.7f, -0.4f, 0, 0}, {0.8f, 0, 0, 0}}));
  clip->SetCurve("", "localPosition.y", AnimationCurve({{0, -1, 0, 0}, {0.8f, 0.5f, 0, 0}}));
  clip->AddEvent(1.0f, "EndAnimGamField");
  // The last key is at 0.8 s, so it is the event at 1.0 s that sets the length.
  ASSERT_EQ(clip->length(), 1.0f);
  auto* anim = field->AddComponent<Animation>();
  anim->AddClip(clip);
  ASSERT_TRUE(anim->Play("slide"));

  e.RunFrames(30);
  EXPECT_GT(field->transform().localPosition().x, 0.0f);
  // Now 59 frames in all, just short of one second: the curves have ended but the event is still
  // to come.
  e.RunFrames(29);
  EXPECT_TRUE(listener->calls.empty());
  EXPECT_TRUE(anim->IsPlaying("slide"));
  // Frame 60 reaches the end. The event fires once, the clip stops, and the object keeps the
  // values of the last keys, x 0 and y 0.5.
  e.Frame();
  ASSERT_EQ(listener->calls.size(), 1u);
  EXPECT_NEAR(listener->times[0], 1.0, 1e-6);
  EXPECT_EQ(field->transform().localPosition(), Vector3(0, 0.5f, 0));
  EXPECT_FALSE(anim->isPlaying());
  e.RunFrames(30);
  EXPECT_EQ(listener->calls.size(), 1u);
}

TEST(AnimClip, DrivesTransformsChildrenActivityAndComponentProperties) {
  Engine e(test::QuietConfig());
  GameObject* root = e.world().CreateObject("Tile");
  GameObject* sprite = e.world().CreateObject("Sprite", root);
  GameObject* glow = e.world().CreateObject("Glow", sprite);
  auto* fader = sprite->AddComponent<Fader>();
  auto clip = std::make_shared<AnimationClip>("pop");
  struct Case {
    const char* path;
    const char* property;
    float end;
    std::function<float()> read;
  };
  // An empty path means the object that carries the Animation; the others lead down through
  // children by name. Each row reads its value back from the place the curve should have driven.
  const Case cases[] = {
      {"", "localScale.x", 1.5f, [&] { return root->transform().localScale().x; }},
      {"", "localEulerAngles.z", 45, [&] { return root->transform().localEulerAngles().z; }},
      {"Sprite", "localPosition.y", 0.25f, [&] { return sprite->transform().localPosition().y; }},
      {"Sprite", "color.a", 0.2f, [&] { return fader->alpha; }},
      {"Sprite/Glow", "active", 0, [&] { return glow->activeSelf() ? 1.0f : 0.0f; }},
  };
  for (const Case& c : cases) clip->SetCurve(c.path, c.property, AnimationCurve::Linear(0, 1, 0.5f, c.end));
  // Nothing takes these; they are skipped.
  clip->SetCurve("Missing", "localPosition.x", AnimationCurve::Linear(0, 0, 0.5f, 1));
  clip->SetCurve("", "noSuchProperty", AnimationCurve::Linear(0, 0, 0.5f, 1));
  auto* anim = root->AddComponent<Animation>();
  anim->AddClip(clip);
  anim->Play();
  // 40 frames are about 0.67 s, past the 0.5 s of the curves, so the end values must be met
  // exactly. For "active" that is 0, which switches the object off.
  e.RunFrames(40);
  for (const Case& c : cases) EXPECT_EQ(c.read(), c.end) << c.path << " " << c.property;
}

TEST(AnimClip, LoopingClipFiresEventsAtBothEndsOfEveryLoop) {
  Engine e(test::QuietConfig());
  GameObject* o = e.world().CreateObject("Flower");
  auto* listener = o->AddComponent<Listener>();
  listener->Listen("Begin");
  listener->Listen("End");
  auto clip = std::make_shared<AnimationClip>("sway", true);
  clip->SetCurve("", "localEulerAngles.z", AnimationCurve({{0, 0, 0, 0}, {0.25f, 10, 0, 0}, {0.5f, 0, 0, 0}}));
  clip->AddEvent(0, "Begin");
  clip->AddEvent(0.5f, "End");
  auto* anim = o->AddComponent<Animation>();
  anim->AddClip(clip);
  anim->Play();
  // That is one loop of 0.5 s and half of the next: Begin at 0, End at 0.5 and Begin again at the
  // restart. The second End, at 1.0 s, is not reached.
  e.RunFrames(45);  // 0.75 s
  EXPECT_EQ(listener->calls, (std::vector<std::string>{"Begin", "End", "Begin"}));
  EXPECT_TRUE(anim->isPlaying());
}

// An event destroys its own object and another animated one and makes a new animated one.
TEST(AnimClip, EventHandlersMayDestroyAndCreateAnimatedObjects) {
  Engine e(test::QuietConfig());
  // Events without a receiver are reported in the log, which is kept here so that it can be
  // searched.
  e.log().capture(true);
  auto clip = std::make_shared<AnimationClip>("burst");
  clip->SetCurve("", "localPosition.x", AnimationCurve::Linear(0, 0, 0.2f, 1));
  clip->AddEvent(0.05f, "Nobody");
  clip->AddEvent(0.1f, "Boom");
  // At the same time as Boom but added after it. Once Boom has destroyed both objects, neither may
  // still hear this one.
  clip->AddEvent(0.1f, "After");

  GameObject* first = e.world().CreateObject("First");
  GameObject* second = e.world().CreateObject("Second");
  GameObject* made = nullptr;
  int after = 0;
  for (GameObject* o : {first, second})
    o->AddComponent<Listener>()->Bind("After", [&after](const MessageArg&) { ++after; });
  // Runs in the middle of the animation update, so the engine has to cope with its list losing two
  // entries and gaining one while it is being walked.
  first->AddComponent<Listener>()->Bind("Boom", [&](const MessageArg&) {
    e.world().Destroy(first);
    e.world().Destroy(second);
    made = e.world().CreateObject("Made");
    made->AddComponent<Animation>()->AddClip(clip);
    made->GetComponent<Animation>()->Play();
  });
  // The second object can answer Boom as well, so an unanswered Boom in the log can only come from
  // the new object.
  second->AddComponent<Listener>()->Bind("Boom", [](const MessageArg&) {});
  for (GameObject* o : {first, second}) {
    auto* anim = o->AddComponent<Animation>();
    anim->AddClip(clip);
    anim->Play();
  }
  // These references turn false once their objects are gone, whereas the plain pointers must not
  // be followed after the run.
  Ref<GameObject> firstRef(first), secondRef(second);
  // Half a second is long enough for the object made at about 0.1 s to reach its own Boom.
  e.RunFrames(30);
  EXPECT_FALSE(firstRef);
  EXPECT_FALSE(secondRef);
  EXPECT_EQ(after, 0);
  EXPECT_TRUE(e.log().Contains("\"Nobody\""));
  ASSERT_NE(made, nullptr);
  EXPECT_GT(made->transform().localPosition().x, 0.0f);
  EXPECT_TRUE(e.log().Contains("\"Boom\""));  // the new object has no receiver
}

// Idle is left only by the trigger and Pop only by time, so a trigger set while Pop plays stays
// set until Idle is entered again.
std::shared_ptr<AnimatorController> PopController(ClipPtr idle, ClipPtr pop) {
  auto ctrl = std::make_shared<AnimatorController>();
  ctrl->AddState("Idle", std::move(idle));
  ctrl->AddState("Pop", std::move(pop));
  ctrl->AddTransition("Idle", "Pop").When(AnimatorConditionMode::Trigger, "pop");
  ctrl->AddTransition("Pop", "Idle");  // when the clip ends
  return ctrl;
}

class Piece : public Component {
 public:
  int pops = 0;
  int lastArg = 0;
  void Awake() override {
    Bind("OnPopped", [this](const MessageArg& arg) {
      ++pops;
      // std::get throws if the event carries anything but an int, so a clip that calls OnPopped
      // has to pass one.
      lastArg = std::get<int>(arg);
    });
  }
};

TEST(Animator, TriggerPlaysAStateAndExitTimeBringsItBack) {
  Engine e(test::QuietConfig());
  auto idle = std::make_shared<AnimationClip>("idle", true);
  idle->SetCurve("", "localScale.x", AnimationCurve::Constant(0, 1, 1));
  auto pop = std::make_shared<AnimationClip>("pop");
  pop->SetCurve("", "localScale.x", AnimationCurve({{0, 1, 0, 0}, {0.25f, 2, 0, 0}, {0.5f, 1.2f, 0, 0}}));
  pop->AddEvent(0.25f, "OnPopped", 7);

  GameObject* o = e.world().CreateObject("Piece");
  auto* piece = o->AddComponent<Piece>();
  auto* animator = o->AddComponent<Animator>();
  animator->controller(PopController(idle, pop));
  std::vector<std::string> states{std::string(animator->currentStateName())};
  // Steps one frame at a time and notes each change of state. Running all frames at once would
  // show only the last state and hide a short visit to Idle.
  auto run = [&](int frames) {
    for (int i = 0; i < frames; ++i) {
      e.Frame();
      if (animator->currentStateName() != states.back()) states.emplace_back(animator->currentStateName());
    }
  };
  run(10);
  EXPECT_EQ(states, std::vector<std::string>{"Idle"});

  animator->SetTrigger("pop");
  run(1);
  EXPECT_TRUE(animator->IsInState("Pop"));
  EXPECT_FALSE(animator->GetBool("pop"));  // used by the transition
  // The event lies 0.25 s, or 15 frames, into the clip. After about 20 it has fired once, and the
  // scale is on its way down from 2 to 1.2.
  run(20);
  EXPECT_EQ(piece->pops, 1);
  EXPECT_EQ(piece->lastArg, 7);
  EXPECT_GT(o->transform().localScale().x, 1.2f);
  animator->SetTrigger("pop");  // no transition from Pop uses it: it waits
  // Pop's 30 frames run out in this stretch. Idle is entered, uses the waiting trigger and leaves
  // for Pop again.
  run(20);
  EXPECT_EQ(states, (std::vector<std::string>{"Idle", "Pop", "Idle", "Pop"}));
  EXPECT_FALSE(animator->GetBool("pop"));
  run(40);
  EXPECT_EQ(states, (std::vector<std::string>{"Idle", "Pop", "Idle", "Pop", "Idle"}));
  EXPECT_EQ(piece->pops, 2);
  // Pop ends with a scale of 1.2; Idle's constant curve brings it back to 1.
  EXPECT_EQ(o->transform().localScale().x, 1.0f);
}

TEST(Animator, ConditionsOnParameters) {
  using M = AnimatorConditionMode;
  // Each case sets parameter "p", runs some frames and says whether A has given way to B. An
  // exitTime of -1 means the transition has none.
  struct Case {
    M mode;
    std::function<void(Animator&)> set;
    bool fires;
    float exitTime = -1;
    int frames = 2;
  };
  // All cases compare with 3, so a value of 3 separates the strict Greater and Less from Equals.
  // In the last two rows the condition holds from the start but the exit time of 0.5 must pass
  // too: 20 frames are 0.33 s and too early, 40 are 0.67 s.
  const Case cases[] = {
      {M::Trigger, [](Animator&) {}, false},
      {M::Trigger, [](Animator& a) { a.SetTrigger("p"); }, true},
      {M::Trigger, [](Animator& a) { a.SetTrigger("p"); a.ResetTrigger("p"); }, false},
      {M::True, [](Animator& a) { a.SetBool("p", true); }, true},
      {M::True, [](Animator&) {}, false},
      {M::False, [](Animator&) {}, true},
      {M::False, [](Animator& a) { a.SetBool("p", true); }, false},
      {M::Equals, [](Animator& a) { a.SetInteger("p", 3); }, true},
      {M::Equals, [](Animator& a) { a.SetInteger("p", 2); }, false},
      {M::NotEqual, [](Animator& a) { a.SetInteger("p", 2); }, true},
      {M::NotEqual, [](Animator& a) { a.SetInteger("p", 3); }, false},
      {M::Greater, [](Animator& a) { a.SetInteger("p", 4); }, true},
      {M::Greater, [](Animator& a) { a.SetInteger("p", 3); }, false},
      {M::Less, [](Animator& a) { a.SetInteger("p", 2); }, true},
      {M::Less, [](Animator& a) { a.SetInteger("p", 3); }, false},
      {M::True, [](Animator& a) { a.SetBool("p", true); }, false, 0.5f, 20},
      {M::True, [](Animator& a) { a.SetBool("p", true); }, true, 0.5f, 40},
  };
  auto loop = std::make_shared<AnimationClip>("loop", true);
  // The clip has no curves to give it a length, so it is set to one second, which makes exit times
  // read as seconds.
  loop->length(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.mode) << " exit " << c.exitTime << " frames " << c.frames);
    auto ctrl = std::make_shared<AnimatorController>();
    ctrl->AddState("A", loop);
    ctrl->AddState("B", loop);
    AnimatorTransition& t = ctrl->AddTransition("A", "B").When(c.mode, "p", 3);
    if (c.exitTime >= 0) t.ExitTime(c.exitTime);
    // A new engine and controller for each case, so that no parameter or state carries over.
    Engine e(test::QuietConfig());
    auto* animator = e.world().CreateObject("O")->AddComponent<Animator>();
    animator->controller(ctrl);
    c.set(*animator);
    e.RunFrames(c.frames);
    EXPECT_EQ(animator->IsInState("B"), c.fires);
  }
}

TEST(Animator, AStateWaitingOnTimeStillTakesTransitionsOnParameters) {
  using M = AnimatorConditionMode;
  // One second long, so the exit time of 1 is still far off when the 20 frames, a third of a
  // second, have passed.
  auto clip = std::make_shared<AnimationClip>("a");
  clip->length(1);
  struct Case {
    const char* name;
    std::function<void(Animator&, AnimatorController&)> act;
    const char* state;
  };
  // The second case adds its transition to a controller already in use, while "q" has been true
  // all along. The animator must notice it although no parameter changes at that moment.
  const Case cases[] = {
      {"a trigger set while waiting", [](Animator& a, AnimatorController&) { a.SetTrigger("go"); }, "C"},
      {"a transition added while waiting, on a parameter set before",
       [](Animator&, AnimatorController& c) { c.AddTransition("A", "D").When(M::True, "q"); }, "D"},
      {"nothing", [](Animator&, AnimatorController&) {}, "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ctrl = std::make_shared<AnimatorController>();
    for (const char* s : {"A", "B", "C", "D"}) ctrl->AddState(s, clip);
    ctrl->AddTransition("A", "C").When(M::Trigger, "go");
    ctrl->AddTransition("A", "B").ExitTime(1);
    Engine e(test::QuietConfig());
    auto* animator = e.world().CreateObject("O")->AddComponent<Animator>();
    animator->controller(ctrl);
    animator->SetBool("q", true);
    e.RunFrames(20);  // A looks at its exit time every frame
    ASSERT_TRUE(animator->IsInState("A"));
    c.act(*animator, *ctrl);
    // One frame has to be enough; an animator that slept until the exit time would miss the
    // change.
    e.RunFrames(1);
    EXPECT_TRUE(animator->IsInState(c.state)) << animator->currentStateName();
  }
}

TEST(Animator, KeepsParametersTheControllerDoesNotKnow) {
  Engine e(test::QuietConfig());
  auto* animator = e.world().CreateObject("Package")->AddComponent<Animator>();
  animator->SetBool("package_idle", true);
  animator->SetInteger("count", 4);
  // With no controller there is no transition to use the trigger up, so it must still be set after
  // the frames.
  animator->SetTrigger("hit");
  e.RunFrames(3);
  EXPECT_TRUE(animator->GetBool("package_idle"));
  EXPECT_EQ(animator->GetInteger("count"), 4);
  EXPECT_TRUE(animator->GetBool("hit"));
  EXPECT_FALSE(animator->GetBool("unknown"));
  EXPECT_EQ(animator->GetInteger("unknown"), 0);
  EXPECT_EQ(animator->currentStateName(), "");

  auto ctrl = std::make_shared<AnimatorController>();
  // A state may have no clip at all.
  ctrl->AddState("Idle", nullptr);
  ctrl->AddParameter("lives", AnimatorParameterType::Int, 3);
  ctrl->AddParameter("count", AnimatorParameterType::Int, 9);
  animator->controller(ctrl);
  // The controller's starting value fills in a parameter nobody has set, but it does not replace
  // the 4 set earlier for "count".
  EXPECT_EQ(animator->GetInteger("lives"), 3);
  EXPECT_EQ(animator->GetInteger("count"), 4);  // already set by the game
  EXPECT_TRUE(animator->IsInState("Idle"));
  // An unknown state is refused and the current one stays.
  EXPECT_FALSE(animator->Play("Nowhere"));
  EXPECT_TRUE(animator->IsInState("Idle"));
}

// A resting state (a looping clip that moves nothing, left only by a trigger),
// and a state that calls "OnLanded" when it begins.
std::shared_ptr<AnimatorController> RestController() {
  auto rest = std::make_shared<AnimationClip>("rest", true);
  // With a length of one second the state's normalized time equals the seconds played.
  rest->length(1);
  auto land = std::make_shared<AnimationClip>("land");
  land->SetCurve("", "localScale.y", AnimationCurve::EaseInOut(0, 0.8f, 0.2f, 1));
  // At time 0, so the call comes as soon as the state is entered and marks the moment of the
  // switch.
  land->AddEvent(0, "OnLanded");
  auto ctrl = std::make_shared<AnimatorController>();
  ctrl->AddState("Rest", rest);
  ctrl->AddState("Land", land);
  ctrl->AddTransition("Rest", "Land").When(AnimatorConditionMode::Trigger, "stop");
  return ctrl;
}

TEST(Animator, ARestingAnimatorSleepsAndKeepsTheTimeOfEveryFrameItSlept) {
  Engine e(test::QuietConfig());
  GameObject* o = e.world().CreateObject("Piece");
  auto* animator = o->AddComponent<Animator>();
  // Without this, disabling the object further down could restart the state, and the time would
  // not carry on.
  animator->keepStateOnDisable = true;
  animator->speed = 1.5f;
  animator->controller(RestController());
  // What the rest state's time must read: each enabled frame's step, in order
  // (the state began before the first frame).
  double expected = 0;
  auto run = [&](int frames, bool counted = true) {
    for (int i = 0; i < frames; ++i) {
      e.Frame();
      // Added up in double, one step at a time and in the same order as the frames. The checks
      // below ask for exact equality, and a sum taken in another order could round differently.
      if (counted) expected += static_cast<double>(e.clock().deltaTime()) * 1.5f * 1.0f;
    }
  };
  run(5);
  EXPECT_EQ(e.animation().asleepCount(), 1u);
  // A sleeper that only counted its frames and multiplied by one step would now give a wrong time.
  e.clock().timeScale(0.37f);  // steps of another length, and past a handing over of the steps
  run(300);
  e.clock().timeScale(1);
  run(7);
  // Reading the time has to take in the steps slept through, short ones and long ones alike.
  EXPECT_EQ(animator->normalizedTime(), static_cast<float>(expected / 1.0));
  o->SetActive(false);  // frames while disabled are not the animator's
  run(50, false);
  o->SetActive(true);
  // Enabled again, the animator must fall asleep once more and carry on from the time it had.
  run(20);
  EXPECT_EQ(e.animation().asleepCount(), 1u);
  EXPECT_EQ(animator->normalizedTime(), static_cast<float>(expected / 1.0));
  run(3);
  animator->SetTrigger("stop");
  // The trigger wakes it at once, before any frame has run.
  EXPECT_EQ(e.animation().asleepCount(), 0u);
  e.Frame();
  EXPECT_TRUE(animator->IsInState("Land"));
}

// A trigger set on a sleeping animator by another's event during the update
// is seen in that frame by one later in the list and in the next by one before.
TEST(Animator, ASleeperWokenDuringTheUpdateMovesWhenItsTurnComes) {
  Engine e(test::QuietConfig());
  auto ctrl = RestController();
  // The order of these calls fixes the order in the update list: Before, then Caller, then After.
  // The test depends on it.
  auto make = [&](const char* name) {
    GameObject* o = e.world().CreateObject(name);
    auto* a = o->AddComponent<Animator>();
    a->controller(ctrl);
    auto* l = o->AddComponent<Listener>();
    l->Listen("OnLanded");
    return std::pair{a, l};
  };
  auto [before, beforeHeard] = make("Before");
  auto* caller = e.world().CreateObject("Caller")->AddComponent<Animation>();
  auto [after, afterHeard] = make("After");
  auto tick = std::make_shared<AnimationClip>("tick");
  // The only thing in the clip, so the clip ends in the very frame the event fires. The loop below
  // uses this to find that frame.
  tick->AddEvent(0.5f, "Wake");
  // Keeps the caller idle for the first frames, so that all three can be seen asleep.
  caller->playAutomatically = false;
  caller->AddClip(tick);
  // The pointers are copied under new names because structured bindings could not be captured by
  // lambdas before C++20.
  caller->gameObject().AddComponent<Listener>()->Bind("Wake", [&, b = before, a = after](const MessageArg&) {
    b->SetTrigger("stop");
    a->SetTrigger("stop");
  });
  e.RunFrames(10);
  EXPECT_EQ(e.animation().asleepCount(), 3u);  // the two resting and the clip player that plays nothing
  caller->Play();
  uint64_t called = 0, beforeLanded = 0, afterLanded = 0;
  // Looks after every frame and notes the first one in which each change shows. 60 frames leave
  // room beyond the event at 0.5 s.
  for (int i = 0; i < 60; ++i) {
    e.Frame();
    if (!called && caller->isPlaying() == false) called = e.clock().frameCount();
    if (!beforeLanded && before->IsInState("Land")) beforeLanded = e.clock().frameCount();
    if (!afterLanded && after->IsInState("Land")) afterLanded = e.clock().frameCount();
  }
  ASSERT_NE(called, 0u);
  // After's turn comes later in the same update, so it moves at once; Before's turn has already
  // passed, so it moves one frame later.
  EXPECT_EQ(afterLanded, called);
  EXPECT_EQ(beforeLanded, called + 1);
  ASSERT_EQ(afterHeard->times.size(), 1u);
  ASSERT_EQ(beforeHeard->times.size(), 1u);
  EXPECT_LT(afterHeard->times[0], beforeHeard->times[0]);
}

TEST(ParticleSystem, EmitsAndDiesWithoutTouchingTheGameRandom) {
  struct Case {
    bool loop;
    int stopAfter;  // frames; -1: ends on its own
  };
  const Case cases[] = {{false, -1}, {true, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loop);
    Engine e(test::QuietConfig());
    // Both engines start from the same settings. If particles drew from the game's random numbers,
    // the two sequences would differ at the end of the test.
    Engine plain(test::QuietConfig());  // the same run without particles
    plain.world().CreateObject("Sparkle");
    GameObject* o = e.world().CreateObject("Sparkle");
    o->transform().localPosition({2, 3, 0});
    auto* ps = o->AddComponent<ParticleSystem>();
    ps->loop = c.loop;
    ps->duration = 0.5f;
    ps->startLifetime = 0.4f;
    ps->startSpeed = 2;
    ps->emissionRate = 40;
    ps->burstCount = 5;
    ps->gravityModifier = 1;
    ps->startColor = Color(1, 0.5f, 0, 1);
    ASSERT_TRUE(ps->isPlaying());

    // Ten frames are a sixth of a second: the burst of 5 and about six more at 40 a second, hence
    // more than 5.
    e.RunFrames(10);
    ASSERT_GT(ps->particleCount(), 5);
    for (const Particle& p : ps->particles()) {
      EXPECT_GT(p.age, 0.0f);
      EXPECT_LT(p.age, p.lifetime);
      // A bound rather than an exact place: start speed times age, plus a generous allowance for
      // gravity. At an age of 0.1 it is 0.2 + 0.1 = 0.3.
      EXPECT_NEAR(Vector3::Distance(p.position, {2, 3, 0}), 0.0f, 2 * p.age + 10 * p.age * p.age);
      EXPECT_EQ(p.color, Color(1, 0.5f, 0, 1));
    }
    if (c.stopAfter > 0) {
      // stopAfter counts from the start, and ten of those frames have already run.
      e.RunFrames(c.stopAfter - 10);
      ps->Stop();
      EXPECT_FALSE(ps->isPlaying());
      // Stopping ends the emission but not the particles in flight: some must remain, and their
      // number may no longer grow.
      const int live = ps->particleCount();
      EXPECT_GT(live, 0);
      e.Frame();
      EXPECT_LE(ps->particleCount(), live);
    }
    // One more second outlasts the 0.4 s lifetime after a stop, and for the case that ends by
    // itself the 0.5 s of emission plus that lifetime.
    e.RunFrames(60);
    EXPECT_FALSE(ps->isPlaying());
    EXPECT_EQ(ps->particleCount(), 0);
    EXPECT_FALSE(ps->IsAlive());
    // The plain engine runs as many frames, so any random numbers drawn per frame by other parts
    // match.
    plain.RunFrames(static_cast<int>(e.clock().frameCount()));
    EXPECT_EQ(e.random().Next(), plain.random().Next());
  }
}

// A playing clip keeps the objects its paths lead to between frames; once the
// tree changes (a rename, a move, a destruction, a new object at the path) it
// drives whatever the path leads to now, as if looked up every frame.
TEST(AnimClip, CurvesFollowTheirPathWhenTheTreeChangesWhilePlaying) {
  struct Case {
    const char* what;
    std::function<GameObject*(World&, GameObject* root, GameObject* arm)> change;  // the object now at "Arm", or none
    // Set where the change destroys the old arm, whose pointer must not be used afterwards.
    bool destroys = false;
  };
  const Case cases[] = {
      {"renamed away", [](World&, GameObject*, GameObject* arm) { arm->name("Leg"); return nullptr; }},
      {"another renamed to it",
       [](World& w, GameObject* root, GameObject* arm) {
         arm->name("Leg");
         GameObject* other = w.CreateObject("Other");
         other->transform().SetParent(&root->transform(), false);
         other->name("Arm");
         return other;
       }},
      {"moved out", [](World&, GameObject*, GameObject* arm) { arm->transform().SetParent(nullptr); return nullptr; }},
      {"destroyed and made again",
       [](World& w, GameObject* root, GameObject* arm) {
         w.Destroy(arm);
         GameObject* again = w.CreateObject("Arm");
         again->transform().SetParent(&root->transform(), false);
         return again;
       },
       true},
  };
  for (const Case& c : cases) {
    Engine e(test::QuietConfig());
    GameObject* root = e.world().CreateObject("Root");
    GameObject* arm = e.world().CreateObject("Arm");
    arm->transform().SetParent(&root->transform(), false);
    auto clip = std::make_shared<AnimationClip>("wave", true);
    // The same value at both ends, so a driven object reads 5 at any time in the loop.
    clip->SetCurve("Arm", "localPosition.x", AnimationCurve::Linear(0, 5, 1, 5));
    auto* anim = root->AddComponent<Animation>();
    anim->AddClip(clip);
    anim->Play();
    e.RunFrames(5);
    ASSERT_EQ(arm->transform().localPosition().x, 5.0f) << c.what;
    // Put back to 0 by hand: an arm that is still driven would return to 5, and one that was let
    // go stays here.
    arm->transform().localPosition({0, 0, 0});
    GameObject* now = c.change(e.world(), root, arm);
    e.RunFrames(5);
    if (!c.destroys) {
      EXPECT_EQ(arm->transform().localPosition().x, 0.0f) << c.what;
    }
    if (now) {
      EXPECT_EQ(now->transform().localPosition().x, 5.0f) << c.what;
    }
  }
}

// Looking a component up by its role stays right as components of that role come and go.
TEST(SceneRoles, GetComponentByRoleFollowsComponentsAddedAndDestroyed) {
  Engine e(test::QuietConfig());
  GameObject* o = e.world().CreateObject("Panel");
  // Asked before one exists, so an answer of "none" that was remembered would show up as wrong
  // after the next line.
  EXPECT_EQ(o->GetComponent<RectTransform>(), nullptr);
  auto* first = o->AddComponent<RectTransform>();
  EXPECT_EQ(o->GetComponent<RectTransform>(), first);
  e.world().Destroy(first);
  EXPECT_EQ(o->GetComponent<RectTransform>(), nullptr);  // gone at once, removed at the frame's end
  e.Frame();
  EXPECT_EQ(o->GetComponent<RectTransform>(), nullptr);
  EXPECT_EQ(o->GetComponent<Canvas>(), nullptr);
  auto* second = o->AddComponent<RectTransform>();
  EXPECT_EQ(o->GetComponent<RectTransform>(), second);
  // The destroyed component must not be listed beside its successor.
  EXPECT_EQ(o->GetComponents<RectTransform>().size(), 1u);
}

}  // namespace
}  // namespace bc
