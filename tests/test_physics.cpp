/*
 * Exercises the 2D physics through a whole engine: point queries against box and circle colliders,
 * then rigid bodies under forces, gravity and velocity. A test or table row builds a fresh engine,
 * places objects in its world, and then either queries at once or lets frames run. Queries are
 * expected to see transform, layer and enabled changes without a frame in between, while pushes
 * act only when a fixed step runs. The expected velocities rest on a fixed step of 0.02 seconds.
 */
#include "platform/physics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/engine.h"

namespace {

using bc::Collider2D;
using bc::Rigidbody2D;
using bc::Vector2;
using bc::Vector3;

bc::EngineConfig Quiet() {
  bc::EngineConfig c;
  c.openSettings = false;
  c.quietLog = true;
  return c;
}

// Runs frames until n more fixed steps have happened.
void RunFixedSteps(bc::Engine& e, int n) {
  // The small subtraction keeps rounding in the summed fixed time from costing an extra step. Time
  // advances by whole frames, so the loop stops after the first frame that reaches the target. It
  // ends only if fixed time moves on, so don't call it with a time scale of 0.
  const double target = e.clock().fixedTime() + n * bc::Clock::kFixedDeltaTime - 1e-6;
  while (e.clock().fixedTime() < target) e.Frame();
}

// The object has no parent, so the local position is also its world position. The collider keeps
// its default shape, and several tests rely on that shape covering the object's own origin.
Collider2D* MakeCollider(bc::Engine& e, const std::string& name, Vector3 position = {}) {
  bc::GameObject* o = e.world().CreateObject(name);
  o->transform().localPosition(position);
  return o->AddComponent<Collider2D>();
}

TEST(PhysicsOverlap, ShapesFollowTheWorldTransform) {
  using Shape = Collider2D::Shape;
  struct Case {
    const char* what;
    Shape shape;
    // A circle reads only x, so the circle rows leave y at 0.
    Vector2 size;  // box size, or circle radius in x
    Vector2 offset;
    Vector3 position;
    float rotation;
    Vector3 scale;
    Vector2 point;
    bool hit;
  };
  const Vector3 one = Vector3::one();
  // Points sit just inside or just outside an edge, so a small error flips the result. A 1 by 1
  // box at 45 degrees has its corner at about 0.707 on the x axis, so 0.69 hits; (0.45, 0.45) lies
  // about 0.636 out along a face normal, past the half size of 0.5. For the unit circle at (2, 2),
  // the point (2.7, 2.7) gives 0.49 + 0.49 = 0.98 and hits, while 2.75 gives 1.125 and misses.
  // Uneven scale stretches a circle into an ellipse, and zero scale leaves nothing to hit, even at
  // the centre.
  const std::vector<Case> cases = {
      {"box inside", Shape::Box, {2, 1}, {}, {5, 5}, 0, one, {5.9f, 5.4f}, true},
      {"box edge counts", Shape::Box, {2, 1}, {}, {5, 5}, 0, one, {6, 5.5f}, true},
      {"box right of it", Shape::Box, {2, 1}, {}, {5, 5}, 0, one, {6.1f, 5}, false},
      {"box above it", Shape::Box, {2, 1}, {}, {5, 5}, 0, one, {5, 5.6f}, false},
      {"box offset", Shape::Box, {2, 1}, {1, 0}, {5, 5}, 0, one, {6.9f, 5}, true},
      {"box offset leaves the centre", Shape::Box, {2, 1}, {1, 0}, {5, 5}, 0, one, {4.5f, 5}, false},
      {"box turned upright", Shape::Box, {2, 1}, {}, {}, 90, one, {0, 0.9f}, true},
      {"box turned, old long side", Shape::Box, {2, 1}, {}, {}, 90, one, {0.9f, 0}, false},
      {"box at 45, corner", Shape::Box, {1, 1}, {}, {}, 45, one, {0.69f, 0}, true},
      {"box at 45, old corner", Shape::Box, {1, 1}, {}, {}, 45, one, {0.45f, 0.45f}, false},
      {"box offset turns with it", Shape::Box, {1, 1}, {2, 0}, {}, 90, one, {0, 2}, true},
      {"box stretched", Shape::Box, {1, 1}, {}, {}, 0, {4, 1, 1}, {1.9f, 0}, true},
      {"box stretched, not taller", Shape::Box, {1, 1}, {}, {}, 0, {4, 1, 1}, {0, 0.6f}, false},
      {"box mirrored", Shape::Box, {1, 1}, {}, {}, 0, {-2, 1, 1}, {-0.9f, 0}, true},
      {"box scaled to nothing", Shape::Box, {1, 1}, {}, {}, 0, {0, 0, 1}, {0, 0}, false},
      {"circle inside", Shape::Circle, {1, 0}, {}, {2, 2}, 0, one, {2.7f, 2.7f}, true},
      {"circle, box corner outside", Shape::Circle, {1, 0}, {}, {2, 2}, 0, one, {2.75f, 2.75f}, false},
      {"circle offset turns with it", Shape::Circle, {0.5f, 0}, {0, 1}, {}, 90, one, {-1, 0}, true},
      {"circle offset, unturned spot", Shape::Circle, {0.5f, 0}, {0, 1}, {}, 90, one, {0, 1}, false},
      {"circle scaled", Shape::Circle, {0.5f, 0}, {}, {}, 0, {2, 2, 1}, {0.9f, 0}, true},
      {"circle scaled, outside", Shape::Circle, {0.5f, 0}, {}, {}, 0, {2, 2, 1}, {1.1f, 0}, false},
      {"circle stretched wide", Shape::Circle, {0.5f, 0}, {}, {}, 0, {2, 1, 1}, {0.9f, 0}, true},
      {"circle stretched, not taller", Shape::Circle, {0.5f, 0}, {}, {}, 0, {2, 1, 1}, {0, 0.6f}, false},
  };
  for (const Case& c : cases) {
    bc::Engine e(Quiet());
    Collider2D* col = MakeCollider(e, c.what, c.position);
    if (c.shape == Shape::Box)
      col->SetBox(c.size, c.offset);
    else
      col->SetCircle(c.size.x, c.offset);
    // Turn and scale are set after the shape, so a collider that fixed its world shape in SetBox
    // or SetCircle would fail the turned and scaled rows.
    col->transform().localEulerAngles({0, 0, c.rotation});
    col->transform().localScale(c.scale);
    EXPECT_EQ(col->OverlapPoint(c.point), c.hit) << c.what;
    // The world-wide query must agree with the collider's own test and return that same collider,
    // or null on a miss.
    EXPECT_EQ(e.physics().OverlapPoint(c.point), c.hit ? col : nullptr) << c.what;
  }
}

// Parent scale applies before parent rotation: the cell's local (1, 0) becomes (2, 0), turns to
// (0, 2) and lands at (10, 2). Its box then spans x 9.5 to 10.5 and y 1 to 3, and the three points
// test inside, past the right edge and past the top.
TEST(PhysicsOverlap, ChildFollowsTurnedAndScaledParent) {
  bc::Engine e(Quiet());
  bc::GameObject* board = e.world().CreateObject("Board");
  board->transform().localPosition({10, 0});
  board->transform().localEulerAngles({0, 0, 90});
  board->transform().localScale({2, 2, 1});
  bc::GameObject* cell = e.world().CreateObject("Cell", board);
  cell->transform().localPosition({1, 0});  // world (10, 2)
  auto* col = cell->AddComponent<Collider2D>();
  col->SetBox({1, 0.5f});  // world 1 wide, 2 tall after the turn and scale

  EXPECT_EQ(e.physics().OverlapPoint({10.4f, 2.9f}), col);
  EXPECT_EQ(e.physics().OverlapPoint({10.6f, 2}), nullptr);
  EXPECT_EQ(e.physics().OverlapPoint({10, 3.1f}), nullptr);
}

// Both colliders cover the origin, with the item nearer because its z is lower. A mask that leaves
// out the item must reveal the ground behind it, and a mask of 0 matches nothing.
TEST(PhysicsOverlap, LayerMaskSelects) {
  bc::Engine e(Quiet());
  bc::World& w = e.world();
  Collider2D* item = MakeCollider(e, "Item", {0, 0, -1});  // in front
  item->gameObject().layer(w.AddLayer("Item"));
  Collider2D* ground = MakeCollider(e, "Ground", {0, 0, 0});

  struct Case {
    const char* what;
    uint32_t mask;
    Collider2D* expected;
  };
  const std::vector<Case> cases = {
      {"all layers", bc::Physics::kAllLayers, item},
      {"item layer", w.GetMask("Item"), item},
      {"default layer", w.GetMask("Default"), ground},
      {"both", w.GetMask("Item") | w.GetMask("Default"), item},
      {"another layer", w.GetMask("UI"), nullptr},
      {"no layer", 0, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(e.physics().OverlapPoint({0, 0}, c.mask), c.expected) << c.what;
    const auto all = e.physics().OverlapPointAll({0, 0}, c.mask);
    // The single query must return the same collider that heads the full list, with null standing
    // for an empty list.
    EXPECT_EQ(all.empty() ? nullptr : all.front(), c.expected) << c.what;
  }
  EXPECT_EQ(e.physics().OverlapPointAll({0, 0}, w.GetMask("Default")), std::vector<Collider2D*>{ground});
}

TEST(PhysicsOverlap, ColliderThatIsOffIsNotFound) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas below capture nothing; the engine and
    // collider are passed in.
    void (*act)(bc::Engine&, Collider2D*);
  };
  const std::vector<Case> cases = {
      {"collider disabled", [](bc::Engine&, Collider2D* c) { c->enabled(false); }},
      {"object inactive", [](bc::Engine&, Collider2D* c) { c->gameObject().SetActive(false); }},
      {"parent inactive", [](bc::Engine&, Collider2D* c) { c->gameObject().parent()->SetActive(false); }},
      {"object destroyed", [](bc::Engine& e, Collider2D* c) { e.world().Destroy(&c->gameObject()); }},
      {"collider destroyed", [](bc::Engine& e, Collider2D* c) { e.world().Destroy(c); }},
      {"parent destroyed", [](bc::Engine& e, Collider2D* c) { e.world().Destroy(c->gameObject().parent()); }},
  };
  for (const Case& c : cases) {
    bc::Engine e(Quiet());
    bc::GameObject* parent = e.world().CreateObject("Cell");
    auto* col = e.world().CreateObject("Piece", parent)->AddComponent<Collider2D>();
    // Proves the collider can be found first, so a later null comes from the action and not from a
    // bad setup.
    ASSERT_EQ(e.physics().OverlapPoint({0, 0}), col);
    c.act(e, col);
    // Checked before a frame runs: a destroyed collider must drop out of queries at once, even
    // though its memory is freed later. After that frame col may dangle, so it must not be used
    // again.
    EXPECT_EQ(e.physics().OverlapPoint({0, 0}), nullptr) << c.what;
    EXPECT_TRUE(e.physics().OverlapPointAll({0, 0}).empty()) << c.what;
    e.Frame();  // destroyed ones are freed here
    EXPECT_EQ(e.physics().OverlapPoint({0, 0}), nullptr) << c.what;
  }
}

TEST(PhysicsOverlap, ColliderSwitchedBackOnIsFoundAgain) {
  bc::Engine e(Quiet());
  Collider2D* col = MakeCollider(e, "Piece");
  col->gameObject().SetActive(false);
  col->gameObject().SetActive(true);
  EXPECT_EQ(e.physics().OverlapPoint({0, 0}), col);
  col->enabled(false);
  col->enabled(true);
  EXPECT_EQ(e.physics().OverlapPoint({0, 0}), col);
}

// Lower z comes first, and colliders at equal z are ordered by the latest enabled. Second
// therefore beats First at z -2, having been created after it.
TEST(PhysicsOverlap, FrontMostThenLatestEnabledWins) {
  bc::Engine e(Quiet());
  Collider2D* back = MakeCollider(e, "Back", {0, 0, 0});
  Collider2D* first = MakeCollider(e, "First", {0, 0, -2});
  Collider2D* second = MakeCollider(e, "Second", {0, 0, -2});
  using List = std::vector<Collider2D*>;

  EXPECT_EQ(e.physics().OverlapPoint({0, 0}), second);
  EXPECT_EQ(e.physics().OverlapPointAll({0, 0}), (List{second, first, back}));

  // Switching off and on makes this collider the latest enabled, which moves it ahead of its equal
  // at the same depth.
  first->enabled(false);
  first->enabled(true);
  EXPECT_EQ(e.physics().OverlapPoint({0, 0}), first);
  EXPECT_EQ(e.physics().OverlapPointAll({0, 0}), (List{first, second, back}));

  // Depth is read when the query is made, so the move to z -3 counts without a frame or a new
  // enable.
  back->transform().localPosition({0, 0, -3});
  EXPECT_EQ(e.physics().OverlapPoint({0, 0}), back);
}

TEST(PhysicsBody, ForceIsTurnedOnlyWhenRelative) {
  struct Case {
    const char* what;
    float parentRotation, rotation, mass;
    bool relative;
    Vector2 force, expectedVelocity;
  };
  // One step gives velocity = force / mass * 0.02, so a force of 10 on mass 1 gives 0.2; an eighth
  // turn splits that evenly over x and y, about 0.141 each. In the heavy row (0, 10) turns to (0,
  // -10), and mass 2 halves the result to -0.1. Parent and own rotation add up: 30 + 60 acts as a
  // quarter turn.
  const float d = 0.2f * std::sqrt(0.5f);
  const std::vector<Case> cases = {
      {"unturned", 0, 0, 1, true, {10, 0}, {0.2f, 0}},
      {"quarter turn", 0, 90, 1, true, {10, 0}, {0, 0.2f}},
      {"half turn, heavy", 0, 180, 2, true, {0, 10}, {0, -0.1f}},
      {"quarter turn back", 0, -90, 1, true, {0, 10}, {0.2f, 0}},
      {"eighth turn", 0, 45, 1, true, {10, 0}, {d, d}},
      {"turn from the parent", 30, 60, 1, true, {10, 0}, {0, 0.2f}},
      {"world force ignores the turn", 0, 90, 1, false, {10, 0}, {0.2f, 0}},
  };
  for (const Case& c : cases) {
    bc::Engine e(Quiet());
    bc::GameObject* parent = e.world().CreateObject("Board");
    parent->transform().localEulerAngles({0, 0, c.parentRotation});
    bc::GameObject* o = e.world().CreateObject("Piece", parent);
    o->transform().localEulerAngles({0, 0, c.rotation});
    auto* body = o->AddComponent<Rigidbody2D>();
    // Without gravity, the push is the only thing that changes the velocity being compared.
    body->gravityScale = 0;
    body->angularDrag = 0;
    body->mass = c.mass;
    if (c.relative)
      body->AddRelativeForce(c.force);
    else
      body->AddForce(c.force);
    RunFixedSteps(e, 1);
    EXPECT_NEAR(body->velocity.x, c.expectedVelocity.x, 1e-4f) << c.what;
    EXPECT_NEAR(body->velocity.y, c.expectedVelocity.y, 1e-4f) << c.what;
  }
}

TEST(PhysicsBody, ForcesAddUpAndAreSpentInOneStep) {
  using Mode = Rigidbody2D::ForceMode;
  struct Push {
    Vector2 force;
    Mode mode;
  };
  struct Case {
    const char* what;
    float mass;
    std::vector<Push> pushes;
    Vector2 expectedVelocity;
  };
  // A force is scaled by the step time, an impulse only by mass: an impulse of 1 on mass 2 gives
  // 0.5 at once. In the mixed row 50 * 0.02 = 1 up and 2 down leave -1.
  const std::vector<Case> cases = {
      {"forces add up", 1, {{{3, 0}, Mode::Force}, {{7, 0}, Mode::Force}}, {0.2f, 0}},
      {"impulse is not spread", 2, {{{1, 0}, Mode::Impulse}}, {0.5f, 0}},
      {"both kinds", 1, {{{0, 50}, Mode::Force}, {{0, -2}, Mode::Impulse}}, {0, -1}},
  };
  for (const Case& c : cases) {
    bc::Engine e(Quiet());
    auto* body = e.world().CreateObject("Piece")->AddComponent<Rigidbody2D>();
    body->gravityScale = 0;
    body->mass = c.mass;
    for (const Push& p : c.pushes) body->AddForce(p.force, p.mode);
    EXPECT_EQ(body->velocity, Vector2{}) << c.what << ": nothing before the step";
    RunFixedSteps(e, 1);
    EXPECT_NEAR(body->velocity.x, c.expectedVelocity.x, 1e-5f) << c.what;
    EXPECT_NEAR(body->velocity.y, c.expectedVelocity.y, 1e-5f) << c.what;
    // More steps must leave the velocity as it is; a push that stayed stored would add to it again
    // each step.
    RunFixedSteps(e, 3);
    EXPECT_NEAR(body->velocity.x, c.expectedVelocity.x, 1e-5f) << c.what << ": spent once";
    EXPECT_NEAR(body->velocity.y, c.expectedVelocity.y, 1e-5f) << c.what << ": spent once";
  }
}

// With time scale 0, frames still run but neither gravity nor the stored push may act. Once time
// resumes, the push of 100 is applied for a single step, giving 100 * 0.02 = 2.
TEST(PhysicsBody, FrozenClockHoldsGravityAndPushes) {
  bc::Engine e(Quiet());
  auto* falling = e.world().CreateObject("Falling")->AddComponent<Rigidbody2D>();
  auto* pushed = e.world().CreateObject("Pushed")->AddComponent<Rigidbody2D>();
  pushed->gravityScale = 0;
  pushed->AddForce({100, 0});

  e.clock().timeScale(0);
  e.RunFrames(120);
  EXPECT_EQ(falling->position(), Vector2{});
  EXPECT_EQ(falling->velocity, Vector2{});
  EXPECT_EQ(pushed->position(), Vector2{});

  e.clock().timeScale(1);
  e.RunFrames(30);
  EXPECT_LT(falling->position().y, 0);
  EXPECT_LT(falling->velocity.y, 0);
  EXPECT_NEAR(pushed->velocity.x, 2, 1e-5f);  // the push waited for the first step
}

TEST(PhysicsBody, KnockedOffPieceFliesUpThenFalls) {
  struct Case {
    // x is the side, 1 for right and -1 for left; a and b are the push sizes sideways and up.
    float x, a, b;  // push (x * a, b)
  };
  const std::vector<Case> cases = {{1, 30, 100}, {-1, 30, 100}, {1, 199, 149}, {-1, 199, 149}, {1, 30, 149},
                                   {-1, 199, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "push (" << c.x * c.a << ", " << c.b << ")");
    bc::Engine e(Quiet());
    bc::GameObject* cell = e.world().CreateObject("Cell");
    cell->transform().localPosition({3, 4});
    bc::GameObject* piece = e.world().CreateObject("Piece", cell);
    piece->transform().localPosition({0, 0.5f, -1});
    e.Frame();

    piece->layer(e.world().AddLayer("KnockedOff"));
    auto* body = piece->AddComponent<Rigidbody2D>();
    body->AddForce({c.x * c.a, c.b});
    // Taken after the body is added but before any frame moves it. The piece starts at world (3,
    // 4.5, -1), so the checks below compare against this and not against zero.
    const Vector3 start = piece->transform().position();
    float highest = start.y;
    int framesToTop = 0;
    for (int frame = 1; frame <= 90; ++frame) {
      e.Frame();
      const float y = piece->transform().position().y;
      if (y > highest) {
        highest = y;
        framesToTop = frame;
      }
    }
    const Vector3 end = piece->transform().position();
    EXPECT_GT(highest - start.y, 0.15f) << "rises visibly";
    EXPECT_GT(framesToTop, 5) << "keeps rising for a while";
    EXPECT_LT(end.y, start.y - 1) << "falls well below where it was";
    // Multiplying by the side makes one check serve both: a move to the left is negative, and
    // times -1 it becomes positive.
    EXPECT_GT((end.x - start.x) * c.x, 0) << "flies off to the pushed side";
    // Exact equality holds because the body moves the piece only in x and y.
    EXPECT_EQ(end.z, start.z) << "stays at its drawing depth";
  }
}

// Fifty steps of 0.02 make one second, so the body moves by exactly its velocity and turns 90
// degrees. Gravity is left on and a large force is added to show that neither changes a kinematic
// body.
TEST(PhysicsBody, KinematicBodyMovesByVelocityOnly) {
  bc::Engine e(Quiet());
  auto* body = e.world().CreateObject("Piece")->AddComponent<Rigidbody2D>();
  body->isKinematic = true;
  body->velocity = {1, -2};
  body->angularVelocity = 90;
  body->AddForce({1000, 1000});
  RunFixedSteps(e, 50);
  EXPECT_NEAR(body->position().x, 1, 1e-4f);
  EXPECT_NEAR(body->position().y, -2, 1e-4f);
  EXPECT_NEAR(body->rotation(), 90, 1e-3f);
  EXPECT_EQ(body->velocity, (Vector2{1, -2}));
}

// Gravity stays on and a push is waiting, so either would move the piece if the body still ran. In
// the destroyed case only the body goes; its object stays and can still be read.
TEST(PhysicsBody, BodyThatIsOffStaysPut) {
  struct Case {
    const char* what;
    void (*act)(bc::Engine&, Rigidbody2D*);
  };
  const std::vector<Case> cases = {
      {"body disabled", [](bc::Engine&, Rigidbody2D* b) { b->enabled(false); }},
      {"object inactive", [](bc::Engine&, Rigidbody2D* b) { b->gameObject().SetActive(false); }},
      {"body destroyed", [](bc::Engine& e, Rigidbody2D* b) { e.world().Destroy(b); }},
  };
  for (const Case& c : cases) {
    bc::Engine e(Quiet());
    bc::GameObject* o = e.world().CreateObject("Piece");
    auto* body = o->AddComponent<Rigidbody2D>();
    body->AddForce({0, 500});
    c.act(e, body);
    RunFixedSteps(e, 20);
    EXPECT_EQ(o->transform().position(), Vector3{}) << c.what;
  }
}

// Disabling throws away stored pushes. Had this one survived, the first step would give an upward
// velocity of 500 * 0.02 = 10.
TEST(PhysicsBody, PushGivenBeforeDisableIsDropped) {
  bc::Engine e(Quiet());
  auto* body = e.world().CreateObject("Piece")->AddComponent<Rigidbody2D>();
  body->gravityScale = 0;
  body->AddForce({0, 500});
  body->enabled(false);
  body->enabled(true);
  RunFixedSteps(e, 5);
  EXPECT_EQ(body->velocity, Vector2{});
}

}  // namespace
