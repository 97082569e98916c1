#include <gtest/gtest.h>

#include "platform/engine.h"
#include "tests/engine_fixture.h"

namespace bc {
namespace {

using test::QuietConfig;

// A component whose routines write what they reach into a shared trace.
struct Host : Component {
  std::vector<std::string>* trace = nullptr;
  void Mark(const std::string& s) { trace->push_back(s); }

  Routine Timed(std::string tag, double seconds) {
    Mark(tag + ":start");
    co_await WaitForSeconds(seconds);
    Mark(tag + ":end");
  }
  Routine Frames() {
    co_await NextFrame();
    Mark("frame:" + std::to_string(engine().clock().frameCount()));
    co_await EndOfFrame();
    Mark("eof:" + std::to_string(engine().clock().frameCount()));
    co_await FixedStep();
    Mark("fixed");
  }
  Routine SelfDestruct() {
    co_await NextFrame();
    world().Destroy(&gameObject());
    Mark("after destroy, same step");
    co_await WaitForSeconds(0.1);
    Mark("never");
  }
  // Destroys its own object before its first wait, as a striped piece's line can.
  Routine DestroysOwnerAtOnce() {
    world().Destroy(&gameObject());
    co_await FixedStep();
    Mark("resumed on a dead owner");
  }
  Routine Child(int n) {
    for (int i = 0; i < n; ++i) co_await NextFrame();
    Mark("child done");
  }
  Routine Parent() {
    co_await Child(3);
    Mark("parent resumed");
    co_await Child(0);  // ends at once: the parent goes straight on
    Mark("parent past empty child");
  }
  Routine Throws() {
    co_await NextFrame();
    throw std::runtime_error("boom");
  }
};

struct Fixture {
  std::vector<std::string> trace;
  Engine e{QuietConfig()};
  Host* host = nullptr;
  Fixture() {
    host = e.world().CreateObject("Host")->AddComponent<Host>();
    host->trace = &trace;
  }
};

TEST(Routine, SecondsFollowTheGameClockAndHoldWhenFrozen) {
  Fixture f;
  f.host->StartCoroutine(f.host->Timed("b", 0.5));
  f.host->StartCoroutine(f.host->Timed("a", 0.5));
  EXPECT_EQ(f.trace, (std::vector<std::string>{"b:start", "a:start"}));  // runs to its first wait at once
  f.e.RunFrames(20);
  EXPECT_EQ(f.trace.size(), 2u);
  f.e.clock().timeScale(0);
  f.e.RunFrames(600);
  EXPECT_EQ(f.trace.size(), 2u);
  f.e.clock().timeScale(1);
  f.e.RunFrames(11);
  // Equal wake times resume in the order they began waiting.
  EXPECT_EQ(f.trace, (std::vector<std::string>{"b:start", "a:start", "b:end", "a:end"}));
  EXPECT_EQ(f.e.scheduler().liveCount(), 0u);
}

TEST(Routine, FrameEndOfFrameAndFixedStepWaits) {
  Fixture f;
  f.e.Frame();  // frame 1
  f.host->StartCoroutine(f.host->Frames());
  f.e.Frame();  // frame 2: resumes, then again at the end of the same frame
  EXPECT_EQ(f.trace, (std::vector<std::string>{"frame:2", "eof:2"}));
  f.e.clock().timeScale(0);
  f.e.RunFrames(30);
  EXPECT_EQ(f.trace.size(), 2u);  // a frozen clock runs no fixed steps
  f.e.clock().timeScale(1);
  f.e.Frame(0.02);
  EXPECT_EQ(f.trace.back(), "fixed");
}

TEST(Routine, EveryFixedStepStepsInTheRoutinesPlaceUntilItEnds) {
  // A stepping routine keeps its place among routines that wait a fixed step
  // each time round: the trace reads as if it resumed and waited again.
  struct Stepper : Component {
    std::vector<std::string>* trace = nullptr;
    std::string tag;
    Routine Loop() {
      while (true) {
        co_await FixedStep();
        trace->push_back(tag);
      }
    }
    Routine Every() {
      trace->push_back(tag + ":start");
      co_await EveryFixedStep([](void* s) { static_cast<Stepper*>(s)->trace->push_back(static_cast<Stepper*>(s)->tag); },
                              this);
      trace->push_back(tag + ":resumed");
    }
  };
  Fixture f;
  auto make = [&](const char* tag) {
    auto* s = f.e.world().CreateObject(tag)->AddComponent<Stepper>();
    s->trace = &f.trace;
    s->tag = tag;
    return s;
  };
  Stepper* a = make("a");
  Stepper* b = make("b");
  Stepper* c = make("c");
  Stepper* d = make("d");
  a->StartCoroutine(a->Loop());
  const RoutineHandle hb = b->StartCoroutine(b->Every());
  c->StartCoroutine(c->Loop());
  d->StartCoroutine(d->Every());
  EXPECT_EQ(f.trace, (std::vector<std::string>{"b:start", "d:start"}));
  f.trace.clear();
  f.e.Frame(0.02);
  f.e.Frame(0.02);
  EXPECT_EQ(f.trace, (std::vector<std::string>{"a", "b", "c", "d", "a", "b", "c", "d"}));
  EXPECT_EQ(f.e.scheduler().liveCount(), 4u);
  f.trace.clear();
  b->StopCoroutine(hb);
  d->gameObject().SetActive(false);  // ends with its owner, as any routine
  f.e.Frame(0.02);
  EXPECT_EQ(f.trace, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(f.e.scheduler().liveCount(), 2u);
  f.e.clock().timeScale(0);
  f.e.RunFrames(10);  // no fixed steps, no calls
  EXPECT_EQ(f.trace.size(), 2u);
}

TEST(Routine, WaitUntilPollsLaterFrames) {
  Fixture f;
  bool ready = true;
  struct Waiter : Component {
    int resumed = 0;
    Routine Run(bool* flag) {
      co_await WaitUntil([flag] { return *flag; });
      ++resumed;
    }
  };
  auto* w = f.e.world().CreateObject("W")->AddComponent<Waiter>();
  w->StartCoroutine(w->Run(&ready));
  EXPECT_EQ(w->resumed, 0);  // never in the frame it began waiting, even when already true
  ready = false;
  f.e.RunFrames(5);
  EXPECT_EQ(w->resumed, 0);
  ready = true;
  f.e.Frame();
  EXPECT_EQ(w->resumed, 1);
}

TEST(Routine, EndsWithItsOwner) {
  struct Case {
    const char* name;
    std::function<void(Fixture&)> act;
  };
  const std::vector<Case> cases = {
      {"object deactivated", [](Fixture& f) { f.host->gameObject().SetActive(false); }},
      {"component disabled", [](Fixture& f) { f.host->enabled(false); }},
      {"object destroyed", [](Fixture& f) { f.e.world().Destroy(&f.host->gameObject()); }},
      {"parent destroyed",
       [](Fixture& f) {
         GameObject* p = f.e.world().CreateObject("Parent");
         f.host->transform().SetParent(&p->transform());
         f.e.world().Destroy(p);
       }},
      {"stopped by handle", [](Fixture& f) { f.host->StopAllCoroutines(); }},
  };
  for (const Case& c : cases) {
    Fixture f;
    Ref<Host> host(f.host);
    f.host->StartCoroutine(f.host->Timed("t", 0.1));
    c.act(f);
    f.e.RunFrames(30);
    EXPECT_EQ(f.trace, (std::vector<std::string>{"t:start"})) << c.name;
    EXPECT_EQ(f.e.scheduler().liveCount(), 0u) << c.name;
    EXPECT_EQ(f.e.scheduler().frames().outstanding(), 0u) << c.name;  // its frame went back
    // Re-enabling does not bring the old routine back.
    if (host) {
      f.host->enabled(true);
      f.host->gameObject().SetActive(true);
      f.e.RunFrames(30);
      EXPECT_EQ(f.trace.size(), 1u) << c.name;
    }
  }
}

TEST(Routine, DestroyingItsOwnObjectFromInsideIsSafe) {
  Fixture f;
  f.host->StartCoroutine(f.host->SelfDestruct());
  f.e.RunFrames(30);
  EXPECT_EQ(f.trace, (std::vector<std::string>{"after destroy, same step"}));
  EXPECT_EQ(f.e.world().objectCount(), 0u);
  EXPECT_EQ(f.e.scheduler().liveCount(), 0u);
}

TEST(Routine, OwnerDestroyedDuringTheFirstStepsEndsTheRoutine) {
  Fixture f;
  EXPECT_FALSE(f.host->StartCoroutine(f.host->DestroysOwnerAtOnce()));
  f.e.RunFrames(10);
  EXPECT_TRUE(f.trace.empty());
  EXPECT_EQ(f.e.scheduler().liveCount(), 0u);
}

TEST(Routine, ChildRoutinesAndHandles) {
  Fixture f;
  RoutineHandle h = f.host->StartCoroutine(f.host->Parent());
  EXPECT_TRUE(f.host->IsRunning(h));
  f.e.RunFrames(3);
  EXPECT_EQ(f.trace, (std::vector<std::string>{"child done", "parent resumed", "child done", "parent past empty child"}));
  EXPECT_FALSE(f.host->IsRunning(h));

  f.trace.clear();
  h = f.host->StartCoroutine(f.host->Parent());
  f.e.Frame();
  f.host->StopCoroutine(h);  // stops the child with it
  f.e.RunFrames(10);
  EXPECT_TRUE(f.trace.empty());
  EXPECT_EQ(f.e.scheduler().liveCount(), 0u);
}

TEST(Routine, NotStartedOnInactiveOwnerAndErrorsAreLogged) {
  Fixture f;
  f.e.log().capture(true);
  f.host->gameObject().SetActive(false);
  EXPECT_FALSE(f.host->StartCoroutine(f.host->Timed("x", 0)));
  EXPECT_TRUE(f.e.log().Contains("routine not started"));
  f.host->gameObject().SetActive(true);
  f.host->StartCoroutine(f.host->Throws());
  f.e.RunFrames(2);
  EXPECT_TRUE(f.e.log().Contains("boom"));
  EXPECT_EQ(f.e.scheduler().liveCount(), 0u);
}

TEST(Routine, InvokeCallsABoundOperationLater) {
  Fixture f;
  int calls = 0;
  f.host->Bind("FindMatches", [&](const MessageArg&) { ++calls; });
  f.host->Invoke("FindMatches", 0.2f);
  f.e.RunFrames(11);
  EXPECT_EQ(calls, 0);
  f.e.RunFrames(2);
  EXPECT_EQ(calls, 1);
}

TEST(Routine, FramesComeFromTheOwnersEngineAndAreReused) {
  Fixture a, b;  // two games side by side on one thread
  for (int round = 0; round < 50; ++round) {
    a.host->StartCoroutine(a.host->Timed("a", 0.05));
    a.host->StartCoroutine(a.host->Parent());
    EXPECT_EQ(a.e.scheduler().frames().outstanding(), 3u);  // the parent runs its first child at once
    a.e.RunFrames(10);
    EXPECT_EQ(a.e.scheduler().liveCount(), 0u);
  }
  // One block for each frame alive at once; the routines of later rounds took none.
  EXPECT_EQ(a.e.scheduler().frames().outstanding(), 0u);
  EXPECT_LE(a.e.scheduler().frames().heapBlocks(), 3u);
  EXPECT_EQ(b.e.scheduler().frames().heapBlocks(), 0u);

  // A routine that is not a component's member takes its frame from the heap.
  const auto free = []() -> Routine { co_await NextFrame(); };
  b.host->StartCoroutine(free());
  EXPECT_EQ(b.e.scheduler().liveCount(), 1u);
  EXPECT_EQ(b.e.scheduler().frames().outstanding(), 0u);
  b.e.RunFrames(2);
  EXPECT_EQ(b.e.scheduler().liveCount(), 0u);
}

TEST(Routine, AFrameNeverStartedMayOutliveItsEngine) {
  Routine kept;
  {
    Fixture f;
    f.host->StartCoroutine(f.host->Timed("ran", 0));
    kept = f.host->Timed("kept", 1);
    EXPECT_EQ(f.e.scheduler().frames().outstanding(), 2u);  // the started one waits for a frame
  }
  kept = Routine();  // goes to the heap, and the pool's last part with it
  EXPECT_FALSE(kept.valid());
}

}  // namespace
}  // namespace bc
