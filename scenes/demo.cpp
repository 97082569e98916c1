#include "scenes/demo.h"

#include "platform/engine.h"

namespace bc {
namespace {

// One bloom: falls a little each fixed step, then goes after its lifetime.
class Bloom : public Component {
 public:
  int color = 0;
  float speed = 1;

  void Start() override {
    StartCoroutine(Fall());
    world().Destroy(&gameObject(), 2.0f);
  }

 private:
  Routine Fall() {
    for (;;) {
      co_await FixedStep();
      transform().localPosition(transform().localPosition() + Vector3{0, -speed * engine().clock().fixedDeltaTime(), 0});
    }
  }
};

// Makes a bloom every quarter second at a random place.
class Spawner : public Component {
 public:
  int spawned = 0;
  void Start() override { StartCoroutine(Spawn()); }

 private:
  Routine Spawn() {
    for (;;) {
      co_await WaitForSeconds(0.25);
      Random& rnd = engine().random();
      GameObject* o = world().CreateObject("Bloom", &gameObject());
      o->tag("Item");
      o->transform().localPosition({rnd.Float(-3, 3), rnd.Float(2, 5), 0});
      Bloom* b = o->AddComponent<Bloom>();
      b->color = rnd.Int(0, 5);
      b->speed = rnd.Float(0.5f, 2.0f);
      ++spawned;
    }
  }
};

}  // namespace

void RegisterDemoScene(Engine& engine) {
  engine.RegisterScene("demo", [](World& world) {
    GameObject* field = world.CreateObject("GameField");
    field->AddComponent<Spawner>();
  });
}

}  // namespace bc
