// One engine frame with 500 scene objects and 1,000 waiting routines.
// Kinds of wait: timed (a long WaitForSeconds), polled (WaitUntil on a false
// condition), and resumed (a NextFrame loop that runs every frame).
#include <benchmark/benchmark.h>

#include "platform/engine.h"

namespace bc {
namespace {

// Builds one engine per run, hangs 500 objects under a single parent, starts the routines the
// benchmark argument asks for, and runs three frames before the timed loop, which holds nothing
// but Frame(). Each object's Piece adds a small Update of its own, so the kNone run is the
// baseline to subtract from the other kinds. The counters report what was set up, not what was
// measured.
struct Piece : Component {
  float phase = 0;
  void Update() override { phase += engine().clock().deltaTime(); }
};

struct Waiter : Component {
  bool flag = false;
  int resumed = 0;
  Routine Timed() {
    for (;;) co_await WaitForSeconds(1e9);
  }
  Routine Polled() {
    co_await WaitUntil([this] { return flag; });
  }
  Routine EveryFrame() {
    for (;;) {
      co_await NextFrame();
      ++resumed;
    }
  }
};

enum Kind { kNone, kTimed, kPolled, kEveryFrame };

void BM_Frame(benchmark::State& state) {
  const Kind kind = static_cast<Kind>(state.range(0));
  const int routines = kind == kNone ? 0 : 1000;
  EngineConfig config;
  config.openSettings = false;
  config.quietLog = true;
  Engine e(config);
  GameObject* field = e.world().CreateObject("GameField");
  std::vector<Waiter*> waiters;
  for (int i = 0; i < 500; ++i) {
    GameObject* o = e.world().CreateObject("Item", field);
    o->tag("Item");
    o->AddComponent<Piece>();
    waiters.push_back(o->AddComponent<Waiter>());
  }
  for (int i = 0; i < routines; ++i) {
    // With 1,000 routines and 500 waiters the index wraps once, so each Waiter carries two: i = 3
    // and i = 503 both start on waiters[3].
    Waiter* w = waiters[static_cast<size_t>(i) % waiters.size()];
    w->StartCoroutine(kind == kTimed ? w->Timed() : kind == kPolled ? w->Polled() : w->EveryFrame());
  }
  e.RunFrames(3);
  for (auto _ : state) e.Frame();
  state.counters["routines"] = routines;
  state.counters["objects"] = static_cast<double>(e.world().objectCount());
  state.counters["live"] = static_cast<double>(e.scheduler().liveCount());
}

BENCHMARK(BM_Frame)->Arg(kNone)->Arg(kTimed)->Arg(kPolled)->Arg(kEveryFrame)->ArgName("kind")->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace bc

BENCHMARK_MAIN();
