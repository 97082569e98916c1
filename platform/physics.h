// 2-D physics for a board game: point tests against box and circle colliders
// (what a pointer touches) and free-flying bodies under gravity (pieces knocked
// off the board). There are no contacts between bodies.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/math.h"
#include "platform/scene.h"

namespace bc {

class Engine;

// A box or circle in the object's local space; it follows the object's world
// position, rotation about z and scale (a circle under uneven scale stretches
// with the object, as its sprite does). The object's layer is the collider's
// layer. Only colliders that are active and enabled are found.
class Collider2D : public Component {
 public:
  unsigned Phases() const override { return 0; }
  enum class Shape { Box, Circle };

  Shape shape = Shape::Box;
  Vector2 size{1, 1};  // box: full width and height
  float radius = 0.5f;  // circle
  Vector2 offset;       // centre relative to the object, local units

  void SetBox(Vector2 boxSize, Vector2 centre = {});
  void SetCircle(float circleRadius, Vector2 centre = {});

  int layer() const { return gameObject().layer(); }
  // Whether the world point lies inside (edges included); a collider scaled
  // to nothing contains no point.
  bool OverlapPoint(Vector2 world) const;

  void OnEnable() override;
  void OnDisable() override;
  std::unique_ptr<Component> Clone() const override;

 private:
  friend class Physics;
  uint64_t registration_ = 0;  // order of the last OnEnable, for ties
};

// A body the physics step moves: velocity and spin carry the object's world
// position and z rotation; gravity and forces change them unless kinematic.
class Rigidbody2D : public Component {
 public:
  unsigned Phases() const override { return 0; }
  enum class ForceMode {
    Force,    // spread over one fixed step: dv = F / m * dt
    Impulse,  // all at once: dv = F / m
  };

  Vector2 velocity;
  float angularVelocity = 0;  // degrees per second, counter-clockwise
  float mass = 1;
  float gravityScale = 1;
  float drag = 0;            // linear damping per second
  float angularDrag = 0.05f;  // the same for spin
  bool isKinematic = false;  // moved by its velocity only; forces and gravity are ignored

  // Forces add up until the next fixed step applies them.
  void AddForce(Vector2 force, ForceMode mode = ForceMode::Force);
  // A force in the body's own axes, turned by its world rotation.
  void AddRelativeForce(Vector2 force, ForceMode mode = ForceMode::Force);
  // Drops forces not yet applied.
  void ClearForces();

  Vector2 position() const { return transform().position().xy(); }
  float rotation() const { return transform().rotationZ(); }

  void OnEnable() override;
  void OnDisable() override;
  std::unique_ptr<Component> Clone() const override;

 private:
  friend class Physics;
  void Advance(Vector2 gravity, float dt);

  Vector2 force_;
  Vector2 impulse_;
};

class Physics {
 public:
  static constexpr uint32_t kAllLayers = 0xffffffffu;

  explicit Physics(Engine& engine);
  ~Physics();
  Physics(const Physics&) = delete;
  Physics& operator=(const Physics&) = delete;

  Vector2 gravity() const { return gravity_; }
  void gravity(Vector2 g) { gravity_ = g; }

  // The collider under the point on a layer in the mask: the one drawn in
  // front (smallest world z), and of those the one enabled last.
  Collider2D* OverlapPoint(Vector2 point, uint32_t layerMask = kAllLayers) const;
  // Every collider under the point, front first in the same order.
  std::vector<Collider2D*> OverlapPointAll(Vector2 point, uint32_t layerMask = kAllLayers) const;

  // One fixed step: the engine calls it after FixedUpdate.
  void Step();

 private:
  friend class Collider2D;
  friend class Rigidbody2D;

  void Add(Collider2D* c);
  void Remove(Collider2D* c);
  void Add(Rigidbody2D* b);
  void Remove(Rigidbody2D* b);

  Engine* engine_;
  Vector2 gravity_{0, -9.81f};
  // Members unregister in OnDisable, which the world calls before any is freed.
  std::vector<Collider2D*> colliders_;
  std::vector<Rigidbody2D*> bodies_;
  uint64_t nextRegistration_ = 1;
};

}  // namespace bc
