/*
 * Answers which collider lies under a world point and moves free bodies one fixed step at a time.
 * Colliders and bodies enter the lists of Physics when enabled and leave them when disabled, and
 * both queries and steps walk those lists of raw pointers. Forces gather in a body between steps;
 * Step hands gravity and the step length to Advance, which uses the forces up and writes the
 * transform.
 */
#include "platform/physics.h"

#include <algorithm>
#include <cmath>

#include "platform/engine.h"

namespace bc {
namespace {

// Keeps the division by mass finite for a zero or negative mass: an impulse of 1 on a massless
// body adds a speed of 10000.
constexpr float kMinMass = 1e-4f;

Vector2 Rotated(Vector2 v, float degrees) {
  const float rad = degrees * mathf::Deg2Rad;
  const float cs = std::cos(rad), sn = std::sin(rad);
  return {cs * v.x - sn * v.y, sn * v.x + cs * v.y};
}

// The range is tested first because shifting a 32-bit value by a negative count, or by 32 or more,
// is undefined. A layer outside 0 to 31 matches no mask, not even kAllLayers.
bool InMask(int layer, uint32_t mask) { return layer >= 0 && layer < 32 && ((mask >> layer) & 1u); }

}  // namespace

// ---- Collider2D

void Collider2D::SetBox(Vector2 boxSize, Vector2 centre) {
  shape = Shape::Box;
  size = boxSize;
  offset = centre;
}

void Collider2D::SetCircle(float circleRadius, Vector2 centre) {
  shape = Shape::Circle;
  radius = circleRadius;
  offset = centre;
}

bool Collider2D::OverlapPoint(Vector2 world) const {
  const Transform::Matrix m = transform().localToWorld();
  const Vector3 local = Transform::InverseApply(m, Vector3(world.x, world.y, m.tz));
  const float x = local.x - offset.x, y = local.y - offset.y;
  if (shape == Shape::Circle) return x * x + y * y <= radius * radius;
  // A negative size counts as its absolute value; a width of 2 accepts x from -1 to 1 around the
  // offset.
  return std::fabs(x) <= std::fabs(size.x) * 0.5f && std::fabs(y) <= std::fabs(size.y) * 0.5f;
}

void Collider2D::OnEnable() { engine().physics().Add(this); }
void Collider2D::OnDisable() { engine().physics().Remove(this); }

std::unique_ptr<Component> Collider2D::Clone() const {
  auto c = std::make_unique<Collider2D>();
  c->shape = shape;
  c->size = size;
  c->radius = radius;
  c->offset = offset;
  return c;
}

// ---- Rigidbody2D

void Rigidbody2D::AddForce(Vector2 force, ForceMode mode) {
  if (mode == ForceMode::Impulse)
    impulse_ = impulse_ + force;
  else
    force_ = force_ + force;
}

void Rigidbody2D::AddRelativeForce(Vector2 force, ForceMode mode) { AddForce(Rotated(force, rotation()), mode); }

void Rigidbody2D::ClearForces() {
  force_ = {};
  impulse_ = {};
}

// Velocity is updated first and the new velocity then moves the body. From rest, with gravity
// -9.81, no drag and dt 0.02, velocity becomes -0.1962 and y drops by about 0.0039 in the same
// step.
void Rigidbody2D::Advance(Vector2 gravity, float dt) {
  if (!isKinematic) {
    const float m = std::max(mass, kMinMass);
    velocity = velocity + (gravity * gravityScale + force_ / m) * dt + impulse_ / m;
    // Damping that stays stable for any drag: v / (1 + c dt) per step.
    velocity = velocity / (1 + std::max(drag, 0.0f) * dt);
    angularVelocity /= 1 + std::max(angularDrag, 0.0f) * dt;
  }
  // Done for kinematic bodies too, so a push they ignored does not take effect once they stop
  // being kinematic.
  ClearForces();
  Transform& t = transform();
  const Vector3 p = t.position();
  t.position({p.x + velocity.x * dt, p.y + velocity.y * dt, p.z});
  if (angularVelocity != 0) t.rotationZ(t.rotationZ() + angularVelocity * dt);
}

void Rigidbody2D::OnEnable() { engine().physics().Add(this); }

void Rigidbody2D::OnDisable() {
  // A body switched off keeps its velocity but not a push meant for the step it missed.
  ClearForces();
  engine().physics().Remove(this);
}

std::unique_ptr<Component> Rigidbody2D::Clone() const {
  auto b = std::make_unique<Rigidbody2D>();
  b->velocity = velocity;
  b->angularVelocity = angularVelocity;
  b->mass = mass;
  b->gravityScale = gravityScale;
  b->drag = drag;
  b->angularDrag = angularDrag;
  b->isKinematic = isKinematic;
  return b;
}

// ---- Physics

Physics::Physics(Engine& engine) : engine_(&engine) {}
Physics::~Physics() = default;

void Physics::Add(Collider2D* c) {
  if (std::find(colliders_.begin(), colliders_.end(), c) == colliders_.end()) colliders_.push_back(c);
  // Renewed even when the collider is already listed, since ties go by this number and not by the
  // place in the list.
  c->registration_ = nextRegistration_++;
}

void Physics::Remove(Collider2D* c) { std::erase(colliders_, c); }

void Physics::Add(Rigidbody2D* b) {
  if (std::find(bodies_.begin(), bodies_.end(), b) == bodies_.end()) bodies_.push_back(b);
}

void Physics::Remove(Rigidbody2D* b) { std::erase(bodies_, b); }

std::vector<Collider2D*> Physics::OverlapPointAll(Vector2 point, uint32_t layerMask) const {
  struct Hit {
    Collider2D* collider;
    float z;
  };
  std::vector<Hit> hits;
  for (Collider2D* c : colliders_)
    if (c->isActiveAndEnabled() && InMask(c->layer(), layerMask) && c->OverlapPoint(point))
      hits.push_back({c, c->transform().position().z});
  // Registration numbers differ between colliders, so equal depths still sort the same way every
  // time.
  std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    if (a.z != b.z) return a.z < b.z;
    return a.collider->registration_ > b.collider->registration_;
  });
  std::vector<Collider2D*> out;
  out.reserve(hits.size());
  for (const Hit& h : hits) out.push_back(h.collider);
  return out;
}

Collider2D* Physics::OverlapPoint(Vector2 point, uint32_t layerMask) const {
  Collider2D* best = nullptr;
  float bestZ = 0;
  for (Collider2D* c : colliders_) {
    if (!c->isActiveAndEnabled() || !InMask(c->layer(), layerMask) || !c->OverlapPoint(point)) continue;
    const float z = c->transform().position().z;
    if (!best || z < bestZ || (z == bestZ && c->registration_ > best->registration_)) {
      best = c;
      bestZ = z;
    }
  }
  return best;
}

void Physics::Step() {
  const float dt = engine_->clock().fixedDeltaTime();
  // The loop walks bodies_ itself, so nothing Advance sets off may enable or disable a body.
  for (Rigidbody2D* b : bodies_)
    if (b->isActiveAndEnabled()) b->Advance(gravity_, dt);
}

}  // namespace bc
