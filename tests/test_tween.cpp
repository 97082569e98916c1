/*
 * Checks the engine's tweens: the easing curves by themselves, then moves, shakes and plain float
 * tweens run frame by frame in an Engine of the test's own. A tween is started through e.tweens(),
 * frames advance it, and the test reads the target, the handle or a counter raised by OnComplete.
 * The expected numbers rest on 60 frames a second, so 30 frames take a linear one-second tween
 * from 0 to 5 of 10.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/engine.h"
#include "platform/tween.h"
#include "tests/engine_fixture.h"

namespace bc {
namespace {


TEST(TweenEase, EndPointsAreExactAndMidpointsFollowTheCurve) {
  struct Case {
    Ease ease;
    float mid;  // value at t = 0.5
  };
  // InQuad gives 0.5 squared, 0.25, and InCubic 0.125; an Out curve is 1 minus its In partner, as
  // 1 - 0.25 = 0.75. The Back curves leave the range 0 to 1, so EaseValue must not clamp.
  const Case cases[] = {
      {Ease::Linear, 0.5f},      {Ease::InQuad, 0.25f},      {Ease::OutQuad, 0.75f},   {Ease::InOutQuad, 0.5f},
      {Ease::InCubic, 0.125f},   {Ease::OutCubic, 0.875f},   {Ease::InOutCubic, 0.5f}, {Ease::InSine, 0.29289f},
      {Ease::OutSine, 0.70711f}, {Ease::InOutSine, 0.5f},    {Ease::InBack, -0.0877f}, {Ease::OutBack, 1.0877f},
      {Ease::InOutBack, 0.5f},   {Ease::OutBounce, 0.7656f}, {Ease::OutElastic, 1.0156f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.ease));
    EXPECT_EQ(EaseValue(c.ease, 0), 0.0f);
    EXPECT_EQ(EaseValue(c.ease, 1), 1.0f);
    EXPECT_NEAR(EaseValue(c.ease, 0.5f), c.mid, 1e-3f);
  }
}

TEST(Tween, EveryKindEndsExactlyOnItsGoal) {
  struct Case {
    const char* name;
    std::function<void(Engine&, GameObject*)> start;
    std::function<Vector3(GameObject*)> read;
    Vector3 expected;
  };
  float value = 0;
  const Case cases[] = {
      {"move", [](Engine& e, GameObject* o) { e.tweens().Move(o, {3, -2, 1}, 0.3f).SetEase(Ease::OutElastic); },
       [](GameObject* o) { return o->transform().position(); }, {3, -2, 1}},
      {"moveLocal",
       [](Engine& e, GameObject* o) { e.tweens().MoveLocal(o, {0.1f, 0.7f, 0}, 0.3f).SetEase(Ease::OutBounce); },
       [](GameObject* o) { return o->transform().localPosition(); }, {0.1f, 0.7f, 0}},
      {"scale", [](Engine& e, GameObject* o) { e.tweens().Scale(o, {2, 3, 1}, 0.3f).SetEase(Ease::InOutBack); },
       [](GameObject* o) { return o->transform().localScale(); }, {2, 3, 1}},
      {"rotate", [](Engine& e, GameObject* o) { e.tweens().Rotate(o, 90, 0.3f).SetEase(Ease::InOutSine); },
       [](GameObject* o) { return o->transform().localEulerAngles(); }, {0, 0, 90}},
      {"shake", [](Engine& e, GameObject* o) { e.tweens().ShakePosition(o, {1, 1, 0}, 0.3f, 12); },
       [](GameObject* o) { return o->transform().localPosition(); }, {5, 5, 0}},
      {"shakeScale", [](Engine& e, GameObject* o) { e.tweens().ShakeScale(o, {0.5f, 0.5f, 0}, 0.3f); },
       [](GameObject* o) { return o->transform().localScale(); }, {1, 1, 1}},
      {"float",
       [&value](Engine& e, GameObject* o) {
         e.tweens().Float(o, 0, 0.3f, 0.3f, [&value](float v) { value = v; }).SetEase(Ease::InCubic);
       },
       [&value](GameObject*) { return Vector3{value, 0, 0}; }, {0.3f, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e(test::QuietConfig());
    GameObject* o = e.world().CreateObject("Piece");
    // Differs from the goals of the move cases, so a tween that does nothing fails, and is where
    // the position shake has to come back to.
    o->transform().localPosition({5, 5, 0});
    c.start(e, o);
    // 0.3 seconds are 18 frames: 10 fall inside the tween, and 30 in all go past its end.
    e.RunFrames(10);
    EXPECT_TRUE(e.tweens().IsTweening(o));
    e.RunFrames(20);
    EXPECT_EQ(c.read(o), c.expected);
    EXPECT_FALSE(e.tweens().IsTweening(o));
  }
}

TEST(Tween, FrozenClockHoldsScaledTweensOnly) {
  Engine e(test::QuietConfig());
  GameObject* scaled = e.world().CreateObject("Scaled");
  GameObject* unscaled = e.world().CreateObject("Unscaled");
  e.tweens().MoveLocal(scaled, {10, 0, 0}, 1).SetEase(Ease::Linear);
  e.tweens().MoveLocal(unscaled, {10, 0, 0}, 1).SetEase(Ease::Linear).SetUnscaled();
  // After 30 frames the unscaled tween is halfway, at 5, and the scaled one has not left 0. The
  // held time is not made up later: 30 more frames bring the scaled one only to 5.
  e.clock().timeScale(0);
  e.RunFrames(30);
  EXPECT_EQ(scaled->transform().localPosition().x, 0.0f);
  EXPECT_NEAR(unscaled->transform().localPosition().x, 5.0f, 0.01f);
  e.clock().timeScale(1);
  e.RunFrames(30);
  EXPECT_NEAR(scaled->transform().localPosition().x, 5.0f, 0.01f);
  EXPECT_EQ(unscaled->transform().localPosition().x, 10.0f);
}

TEST(Tween, LoopTypesEndWhereTheyShould) {
  struct Case {
    LoopType type;
    float atHalf;  // after the first loop
    float atEnd;
  };
  const Case cases[] = {
      {LoopType::Restart, 10, 10},
      {LoopType::Yoyo, 10, 0},
      {LoopType::Incremental, 10, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    Engine e(test::QuietConfig());
    GameObject* o = e.world().CreateObject("Piece");
    int completed = 0;
    TweenHandle h = e.tweens()
                        .MoveLocal(o, {10, 0, 0}, 0.5f)
                        .SetEase(Ease::Linear)
                        .SetLoops(2, c.type)
                        .OnComplete([&] { ++completed; });
    // One frame short of the first 30-frame loop, a linear move stands at 29/30 of 10, about 9.67,
    // which the tolerance of 0.4 accepts. The next 40 frames pass the end of both loops at frame
    // 60, and OnComplete must have run once, not once a loop.
    e.RunFrames(29);
    EXPECT_NEAR(o->transform().localPosition().x, c.atHalf, 0.4f);
    EXPECT_TRUE(h.active());
    e.RunFrames(40);
    EXPECT_EQ(o->transform().localPosition().x, c.atEnd);
    EXPECT_EQ(completed, 1);
    EXPECT_FALSE(h.active());
    h.SetEase(Ease::InQuad).Kill();  // an ended handle is harmless
  }
}

TEST(Tween, DiesSilentlyWithItsTarget) {
  Engine e(test::QuietConfig());
  GameObject* o = e.world().CreateObject("Piece");
  GameObject* other = e.world().CreateObject("Other");
  int completed = 0;
  float last = -1;
  TweenHandle move = e.tweens().MoveLocal(o, {1, 1, 0}, 0.5f).SetLoops(-1, LoopType::Yoyo).OnComplete([&] { ++completed; });
  TweenHandle fade = e.tweens().Float(o, 0, 1, 0.5f, [&](float v) { last = v; }).OnComplete([&] { ++completed; });
  TweenHandle spin = e.tweens().Rotate(other, 180, 0.5f);
  e.tweens().Scale(other, {2, 2, 2}, 0.5f);
  e.RunFrames(5);
  // Only 5 of the 30 frames have passed, so a tween that outlived its target would still call the
  // setter or OnComplete in the 60 frames below.
  e.world().Destroy(o);
  const float seen = last;
  EXPECT_EQ(e.tweens().Kill(other), 2);
  e.RunFrames(60);
  EXPECT_EQ(completed, 0);
  EXPECT_EQ(last, seen);
  EXPECT_FALSE(move.active());
  EXPECT_FALSE(fade.active());
  EXPECT_FALSE(spin.active());
  EXPECT_EQ(e.tweens().activeCount(), 0u);
  move.Complete();
}

// Starts a tween in its first Update and reads the value in LateUpdate of the same frame.
class StartsTween : public Component {
 public:
  std::vector<float> seen;
  float value = 0;
  bool started = false;
  void Update() override {
    if (started) return;
    started = true;
    // The setter holds this, so the tween is tied to the component's own object and ends when that
    // is destroyed.
    engine().tweens().Float(&gameObject(), 1, 2, 0.1f, [this](float v) { value = v; }).SetEase(Ease::Linear);
  }
  void LateUpdate() override { seen.push_back(value); }
};

TEST(Tween, MadeDuringUpdateFirstMovesNextFrame) {
  Engine e(test::QuietConfig());
  auto* c = e.world().CreateObject("Maker")->AddComponent<StartsTween>();
  e.RunFrames(3);
  ASSERT_EQ(c->seen.size(), 3u);
  // Still 0, not even the tween's start of 1: the setter is first called in the next frame. With 6
  // frames to go from 1 to 2, that frame gives 1 + 1/6, about 1.167.
  EXPECT_EQ(c->seen[0], 0.0f);
  EXPECT_NEAR(c->seen[1], 1 + 1 / 6.0f, 1e-4f);
  EXPECT_NEAR(c->seen[2], 1 + 2 / 6.0f, 1e-4f);
}

TEST(Tween, ShakingLeavesTheGameRandomAlone) {
  Engine e(test::QuietConfig());
  Engine plain(test::QuietConfig());  // the same run without shaking
  plain.world().CreateObject("Piece");
  GameObject* o = e.world().CreateObject("Piece");
  e.tweens().ShakePosition(o, {0.3f, 0.3f, 0}, 0.5f, 20).SetLoops(3);
  bool moved = false;
  // Three loops of 0.5 seconds take 90 frames, so 100 reach the end and the piece must be back at
  // zero.
  for (int i = 0; i < 100; ++i) {
    e.Frame();
    moved = moved || !(o->transform().localPosition() == Vector3::zero());
  }
  EXPECT_TRUE(moved);
  EXPECT_EQ(o->transform().localPosition(), Vector3::zero());
  plain.RunFrames(100);
  // Both engines start alike, so their next numbers would differ if the shake had drawn even one
  // from e.random().
  EXPECT_EQ(e.random().Next(), plain.random().Next());
}

}  // namespace
}  // namespace bc
