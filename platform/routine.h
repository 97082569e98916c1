// Routines: C++20 coroutines started on a component that wait on the game
// clock and resume on later frames. The scheduler owns every coroutine frame;
// a routine ends when its owner is disabled or destroyed or when it is stopped
// through its handle, and it is never resumed after that. Coroutine frames
// come from the frame pool of the engine their owner belongs to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/block_pool.h"
#include "platform/coro.h"

namespace bc {

class Component;
class Scheduler;
class Routine;

// Names one started routine; reads as not running once it has ended.
struct RoutineHandle {
  uint32_t slot = 0;
  uint32_t generation = 0;  // 0 never names a routine
  explicit operator bool() const { return generation != 0; }
  bool operator==(const RoutineHandle&) const = default;
};

struct RoutinePromise;

// The coroutine frames of one engine's routines, kept for reuse by size.
using RoutineFramePool = BlockPool;

// The frame pool of the engine a component belongs to (none while it has no
// object). A routine that is a member of a component, or whose first
// parameter is one, takes its frame from there; any other from the heap.
RoutineFramePool* RoutineFrames(const Component& owner);
inline RoutineFramePool* RoutineFrames(const Component* owner) { return owner ? RoutineFrames(*owner) : nullptr; }

// What a routine waits for; the scheduler keeps one of these per routine.
enum class WaitKind : uint8_t { None, Seconds, NextFrame, EndOfFrame, FixedStep, Condition, Child };

class Routine {
 public:
  using promise_type = RoutinePromise;
  using Handle = co::coroutine_handle<RoutinePromise>;

  Routine() = default;
  explicit Routine(Handle h) : handle_(h) {}
  Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      Reset();
      handle_ = std::exchange(o.handle_, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine() { Reset(); }

  bool valid() const { return static_cast<bool>(handle_); }
  Handle Release() { return std::exchange(handle_, {}); }

  // Awaiting a routine inside another runs it as a child; the parent resumes
  // when the child ends.
  bool await_ready() const noexcept { return false; }
  bool await_suspend(Handle parent);
  void await_resume() const noexcept {}

 private:
  void Reset() {
    if (handle_) handle_.destroy();
    handle_ = {};
  }
  Handle handle_;
};

struct RoutinePromise {
  // Declared so g++ does not treat the promise as an aggregate built from the
  // coroutine's arguments.
  RoutinePromise() {}

  // A member routine's first argument is its object.
  template <class Owner, class... Args>
    requires requires(Owner& owner) { RoutineFrames(owner); }
  static void* operator new(size_t n, Owner& owner, Args&&...) {
    return RoutineFramePool::Allocate(RoutineFrames(owner), n);
  }
  static void* operator new(size_t n) { return RoutineFramePool::Allocate(nullptr, n); }
  static void operator delete(void* frame, size_t n) noexcept { RoutineFramePool::Free(frame, n); }

  Routine get_return_object() { return Routine(Routine::Handle::from_promise(*this)); }
  co::suspend_always initial_suspend() noexcept { return {}; }
  co::suspend_always final_suspend() noexcept { return {}; }
  void return_void() noexcept {}
  void unhandled_exception() noexcept { error = std::current_exception(); }

  Scheduler* scheduler = nullptr;
  uint32_t slot = 0;
  std::exception_ptr error;
};

namespace wait_detail {
struct Base {
  bool await_ready() const noexcept { return false; }
  void await_resume() const noexcept {}
};
}  // namespace wait_detail

// co_await WaitForSeconds(t): t seconds of game time (a frozen clock holds it).
struct WaitForSeconds : wait_detail::Base {
  explicit WaitForSeconds(double s) : seconds(s) {}
  void await_suspend(Routine::Handle h) const;
  double seconds;
};
// co_await NextFrame(): resume in the next frame.
struct NextFrame : wait_detail::Base {
  void await_suspend(Routine::Handle h) const;
};
// co_await EndOfFrame(): resume at the end of this frame, before destroyed objects go.
struct EndOfFrame : wait_detail::Base {
  void await_suspend(Routine::Handle h) const;
};
// co_await FixedStep(): resume after the next fixed step.
struct FixedStep : wait_detail::Base {
  void await_suspend(Routine::Handle h) const;
};
// co_await EveryFixedStep(step, arg): from then on step(arg) is called at each
// fixed step, at the place in the step where the routine would have resumed,
// instead of resuming it; the routine stays suspended until it is stopped or
// its owner goes. A routine that only steps a few numbers on every fixed step
// (a breathing piece) costs a call then, not a resume and a new wait.
struct EveryFixedStep : wait_detail::Base {
  using Step = void (*)(void*);
  EveryFixedStep(Step s, void* a) : step(s), arg(a) {}
  void await_suspend(Routine::Handle h) const;
  Step step;
  void* arg;
};

// co_await WaitUntil(cond): resume in the first later frame in which cond() holds.
struct WaitUntil : wait_detail::Base {
  explicit WaitUntil(std::function<bool()> c) : cond(std::move(c)) {}
  void await_suspend(Routine::Handle h);
  std::function<bool()> cond;
};
// co_await WaitWhile(cond): resume in the first later frame in which cond() is false.
inline WaitUntil WaitWhile(std::function<bool()> cond) {
  return WaitUntil([c = std::move(cond)] { return !c(); });
}

// Owns the coroutine frames of all routines of one engine and resumes them in
// the phases of the frame loop.
class Scheduler {
 public:
  using ErrorReporter = std::function<void(const std::string&)>;

  Scheduler();
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Clock reading used for timed waits; set by the engine.
  void clock(std::function<double()> now) { now_ = std::move(now); }
  void errorReporter(ErrorReporter r) { report_ = std::move(r); }

  // Adopts the routine, runs it to its first wait and returns its handle
  // (an empty handle when it ended at once).
  RoutineHandle Start(Routine routine, Component* owner);
  void Stop(RoutineHandle h);
  bool IsRunning(RoutineHandle h) const;

  // Frame loop phases.
  void BeginFrame(uint64_t frame);
  void ResumeFixedStep();
  void ResumeFrame();  // timed waits, next-frame waits and conditions
  void ResumeEndOfFrame();

  size_t liveCount() const { return live_; }
  RoutineFramePool& frames() { return frames_; }

  // Used by the awaitables.
  void WaitSeconds(uint32_t slot, double seconds);
  void WaitFor(uint32_t slot, WaitKind kind);
  void WaitCondition(uint32_t slot, std::function<bool()> cond);
  void WaitEveryFixedStep(uint32_t slot, EveryFixedStep::Step step, void* arg);
  bool StartChild(uint32_t parentSlot, Routine::Handle child);

 private:
  struct Slot {
    Routine::Handle handle;
    Component* owner = nullptr;
    std::function<bool()> cond;
    EveryFixedStep::Step step = nullptr;  // called instead of a resume at each fixed step
    void* stepArg = nullptr;
    uint32_t generation = 0;
    uint32_t parent = kNone;
    uint32_t child = kNone;
    uint64_t waitFrame = 0;  // frame in which the current wait began
    WaitKind wait = WaitKind::None;
    bool running = false;
    bool cancelled = false;
  };
  struct Timed {
    double wake;
    uint64_t seq;
    uint32_t slot;
    uint32_t generation;
  };
  struct Ref {
    uint32_t slot;
    uint32_t generation;
  };
  static constexpr uint32_t kNone = UINT32_MAX;

  uint32_t Adopt(Routine::Handle h, Component* owner);
  // Runs the routine until it waits or ends, then resumes parents of ended children.
  void Resume(uint32_t slot);
  void Finish(uint32_t slot);
  void Cancel(uint32_t slot);
  void Sweep();
  bool Current(const Ref& r) const { return slots_[r.slot].generation == r.generation && !slots_[r.slot].cancelled; }
  void ResumeList(std::vector<Ref>& list, WaitKind kind, uint64_t stamp);
  static bool Later(const Timed& a, const Timed& b) { return a.wake > b.wake || (a.wake == b.wake && a.seq > b.seq); }

  // First, so it goes last: the slots' frames are destroyed before it.
  RoutineFramePool frames_;
  std::vector<Slot> slots_;
  std::vector<uint32_t> free_;
  std::vector<uint32_t> graveyard_;
  std::vector<Timed> timed_;  // min-heap on (wake, seq)
  std::vector<Timed> timedLater_;
  std::vector<Ref> nextFrame_, fixed_, endOfFrame_, conditions_;
  std::vector<Ref> scratch_;
  std::function<double()> now_;
  ErrorReporter report_;
  uint64_t frame_ = 0;
  uint64_t fixedCount_ = 0;
  uint64_t endCount_ = 0;
  uint64_t seq_ = 0;
  size_t live_ = 0;
  int depth_ = 0;
};

}  // namespace bc
