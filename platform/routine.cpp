/*
 * Runs coroutines from a table of slots. A routine runs until it awaits something, which records
 * its wait in the slot and queues a reference in the list for that kind of wait; the frame,
 * fixed-step and end-of-frame passes then resume those that began waiting before the pass. Slots
 * are reused, so references carry a generation that tells an old routine from a new one.
 * Cancelling only marks a routine, and its frame is destroyed once no routine is executing.
 * BeginFrame must set a higher frame number before each ResumeFrame, or waits stamped with the
 * current number stay queued.
 */
#include "platform/routine.h"

#include <algorithm>

#include "platform/engine.h"
#include "platform/scene.h"

namespace bc {

RoutineFramePool* RoutineFrames(const Component& owner) {
  return owner.owner_ ? &owner.engine().scheduler().frames() : nullptr;
}

// Release hands the child's frame over to the scheduler. Returning false lets the parent go on at
// once, which happens when there is no child or it ended without having to wait.
bool Routine::await_suspend(Handle parent) {
  Handle child = Release();
  if (!child) return false;
  auto& p = parent.promise();
  return p.scheduler->StartChild(p.slot, child);
}

void WaitForSeconds::await_suspend(Routine::Handle h) const {
  h.promise().scheduler->WaitSeconds(h.promise().slot, seconds);
}
void NextFrame::await_suspend(Routine::Handle h) const {
  h.promise().scheduler->WaitFor(h.promise().slot, WaitKind::NextFrame);
}
void EndOfFrame::await_suspend(Routine::Handle h) const {
  h.promise().scheduler->WaitFor(h.promise().slot, WaitKind::EndOfFrame);
}
void FixedStep::await_suspend(Routine::Handle h) const {
  h.promise().scheduler->WaitFor(h.promise().slot, WaitKind::FixedStep);
}
void EveryFixedStep::await_suspend(Routine::Handle h) const {
  h.promise().scheduler->WaitEveryFixedStep(h.promise().slot, step, arg);
}
void WaitUntil::await_suspend(Routine::Handle h) {
  h.promise().scheduler->WaitCondition(h.promise().slot, std::move(cond));
}

Scheduler::Scheduler() { slots_.reserve(256); }

Scheduler::~Scheduler() {
  for (auto& s : slots_)
    if (s.handle) s.handle.destroy();
}

uint32_t Scheduler::Adopt(Routine::Handle h, Component* owner) {
  uint32_t slot;
  if (!free_.empty()) {
    slot = free_.back();
    free_.pop_back();
  } else {
    slot = static_cast<uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  Slot& s = slots_[slot];
  s.handle = h;
  s.owner = owner;
  s.parent = s.child = kNone;
  s.step = nullptr;
  s.wait = WaitKind::None;
  s.running = s.cancelled = false;
  // A new generation makes handles to the slot's former routine stale: after a reuse moves it from
  // 4 to 5, a handle holding 4 no longer matches. Zero is skipped when the counter wraps.
  if (++s.generation == 0) s.generation = 1;
  h.promise().scheduler = this;
  h.promise().slot = slot;
  ++live_;
  return slot;
}

RoutineHandle Scheduler::Start(Routine routine, Component* owner) {
  Routine::Handle h = routine.Release();
  if (!h) return {};
  const uint32_t slot = Adopt(h, owner);
  // Read before the resume, since the routine may end in it and its slot go to another routine. In
  // that case the caller gets an empty handle.
  const uint32_t gen = slots_[slot].generation;
  Resume(slot);
  RoutineHandle handle{slot, gen};
  return IsRunning(handle) ? handle : RoutineHandle{};
}

bool Scheduler::IsRunning(RoutineHandle h) const {
  return h && h.slot < slots_.size() && slots_[h.slot].generation == h.generation && slots_[h.slot].handle &&
         !slots_[h.slot].cancelled;
}

void Scheduler::Stop(RoutineHandle h) {
  if (IsRunning(h)) Cancel(h.slot);
}

void Scheduler::Resume(uint32_t slot) {
  {
    Slot& s = slots_[slot];
    if (!s.handle || s.cancelled || s.running) return;
    s.running = true;
    s.wait = WaitKind::None;
    s.step = nullptr;
  }
  // The handle is copied out because the resumed code may grow slots_, which would leave a
  // reference into it dangling.
  Routine::Handle h = slots_[slot].handle;
  ++depth_;
  h.resume();
  --depth_;
  // Routines started meanwhile may have grown the slot table.
  slots_[slot].running = false;
  if (h.promise().error) {
    std::string what = "unknown error";
    try {
      std::rethrow_exception(h.promise().error);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    h.promise().error = nullptr;
    if (report_) report_("routine ended by an error: " + what);
    Cancel(slot);
  } else if (h.done()) {
    // The slot is already free when Finish resumes a waiting parent, so the parent's next child
    // may take the same slot.
    Finish(slot);
  } else if (slots_[slot].cancelled) {
    // Cancelled while it was executing: Cancel could not queue it then, so it is queued here, now
    // that it is suspended.
    graveyard_.push_back(slot);
  }
  if (depth_ == 0) Sweep();
}

void Scheduler::Finish(uint32_t slot) {
  const uint32_t parent = slots_[slot].parent;
  slots_[slot].handle.destroy();
  slots_[slot].handle = {};
  slots_[slot].cond = nullptr;
  free_.push_back(slot);
  --live_;
  if (parent == kNone) return;
  Slot& p = slots_[parent];
  if (p.child != slot) return;
  p.child = kNone;
  // A parent still starting this child synchronously goes on by itself.
  if (!p.running && !p.cancelled && p.wait == WaitKind::Child) Resume(parent);
}

void Scheduler::Cancel(uint32_t slot) {
  Slot& s = slots_[slot];
  if (!s.handle || s.cancelled) return;
  // Marked before the child is cancelled, so that the child's own Cancel finds its parent
  // cancelled and does not set it waiting for the next frame.
  s.cancelled = true;
  if (s.child != kNone) Cancel(s.child);
  const uint32_t parent = slots_[slot].parent;
  if (parent != kNone && slots_[parent].child == slot && !slots_[parent].cancelled) {
    // The parent goes on in the next frame as if its child had ended.
    slots_[parent].child = kNone;
    if (slots_[parent].wait == WaitKind::Child) WaitFor(parent, WaitKind::NextFrame);
  }
  if (!slots_[slot].running) graveyard_.push_back(slot);
  if (depth_ == 0) Sweep();
}

void Scheduler::Sweep() {
  while (!graveyard_.empty()) {
    const uint32_t slot = graveyard_.back();
    graveyard_.pop_back();
    Slot& s = slots_[slot];
    if (!s.handle || s.running) continue;
    Routine::Handle h = s.handle;
    // The slot is emptied and freed before the frame is destroyed, because destructors may start
    // or stop routines and so change slots_ and graveyard_. The loop keeps no reference across
    // that call.
    s.handle = {};
    s.cond = nullptr;
    free_.push_back(slot);
    --live_;
    h.destroy();  // may run destructors of the routine's locals
  }
}

bool Scheduler::StartChild(uint32_t parentSlot, Routine::Handle child) {
  Component* owner = slots_[parentSlot].owner;
  const uint32_t c = Adopt(child, owner);
  slots_[c].parent = parentSlot;
  slots_[parentSlot].child = c;
  slots_[parentSlot].wait = WaitKind::Child;
  const uint32_t gen = slots_[c].generation;
  Resume(c);
  Slot& p = slots_[parentSlot];
  if (p.cancelled) return true;  // suspend; the frame is destroyed when the parent's resume returns
  // The child may have ended during Resume and its slot been taken by another routine, so the
  // generation is compared as well as the handle.
  const bool childRunning = slots_[c].generation == gen && slots_[c].handle && p.child == c;
  if (!childRunning) {
    p.wait = WaitKind::None;
    p.child = kNone;
  }
  return childRunning;
}

void Scheduler::WaitSeconds(uint32_t slot, double seconds) {
  Slot& s = slots_[slot];
  s.wait = WaitKind::Seconds;
  s.waitFrame = frame_;
  // With the clock at 10, a wait of 0.5 wakes at 10.5; without a clock the wake time is the bare
  // number of seconds.
  timed_.push_back({now_ ? now_() + seconds : seconds, seq_++, slot, s.generation});
  std::push_heap(timed_.begin(), timed_.end(), Later);
}

void Scheduler::WaitFor(uint32_t slot, WaitKind kind) {
  Slot& s = slots_[slot];
  s.wait = kind;
  switch (kind) {
    case WaitKind::NextFrame:
      s.waitFrame = frame_;
      nextFrame_.push_back({slot, s.generation});
      break;
    case WaitKind::FixedStep:
      s.waitFrame = fixedCount_;
      fixed_.push_back({slot, s.generation});
      break;
    case WaitKind::EndOfFrame:
      s.waitFrame = endCount_;
      endOfFrame_.push_back({slot, s.generation});
      break;
    default:
      break;
  }
}

void Scheduler::WaitCondition(uint32_t slot, std::function<bool()> cond) {
  Slot& s = slots_[slot];
  s.wait = WaitKind::Condition;
  s.waitFrame = frame_;
  s.cond = std::move(cond);
  conditions_.push_back({slot, s.generation});
}

void Scheduler::WaitEveryFixedStep(uint32_t slot, EveryFixedStep::Step step, void* arg) {
  WaitFor(slot, WaitKind::FixedStep);
  // With a step set, ResumeList calls the function in place of resuming the coroutine, so the
  // routine stays suspended at this await. Resume clears the step again.
  slots_[slot].step = step;
  slots_[slot].stepArg = arg;
}

void Scheduler::BeginFrame(uint64_t frame) { frame_ = frame; }

void Scheduler::ResumeList(std::vector<Ref>& list, WaitKind kind, uint64_t stamp) {
  scratch_.clear();
  // Swapping leaves list empty for waits that begin during the pass. Since scratch_ is also used
  // by the condition pass, no pass may be started from inside another.
  scratch_.swap(list);
  for (const Ref& r : scratch_) {
    if (!Current(r) || slots_[r.slot].wait != kind) continue;
    // If fixedCount_ is 7, a wait begun now is stamped 7 and resumed by the next pass, whose stamp
    // is 8. A wait begun during that pass is stamped 8 and held until 9.
    if (slots_[r.slot].waitFrame >= stamp) {
      list.push_back(r);  // began waiting in this phase: next time
      continue;
    }
    if (const EveryFixedStep::Step step = slots_[r.slot].step) {
      // What a resume that steps and waits again would do, in the same place.
      if (!slots_[r.slot].handle) continue;
      step(slots_[r.slot].stepArg);
      // The step may have stopped its own routine, so the slot is checked again before it is
      // queued for the next pass.
      if (!Current(r) || !slots_[r.slot].handle || slots_[r.slot].wait != kind) continue;
      slots_[r.slot].waitFrame = stamp;
      list.push_back(r);
      continue;
    }
    Resume(r.slot);
  }
  scratch_.clear();
}

void Scheduler::ResumeFixedStep() {
  ++fixedCount_;
  ResumeList(fixed_, WaitKind::FixedStep, fixedCount_);
}

void Scheduler::ResumeEndOfFrame() {
  ++endCount_;
  ResumeList(endOfFrame_, WaitKind::EndOfFrame, endCount_);
}

void Scheduler::ResumeFrame() {
  const double now = now_ ? now_() : 0;
  while (!timed_.empty() && timed_.front().wake <= now) {
    std::pop_heap(timed_.begin(), timed_.end(), Later);
    Timed t = timed_.back();
    timed_.pop_back();
    const Ref r{t.slot, t.generation};
    if (!Current(r) || slots_[t.slot].wait != WaitKind::Seconds) continue;
    if (slots_[t.slot].waitFrame >= frame_) {
      // Set aside until the loop ends: a wait of zero seconds begun in this frame is already due,
      // and pushing it straight back would make the loop pop it forever.
      timedLater_.push_back(t);
      continue;
    }
    Resume(t.slot);
  }
  for (const Timed& t : timedLater_) {
    timed_.push_back(t);
    std::push_heap(timed_.begin(), timed_.end(), Later);
  }
  timedLater_.clear();

  // Runs after the timers, yet a routine they resumed that now awaits the next frame carries the
  // stamp frame_ and is held back.
  ResumeList(nextFrame_, WaitKind::NextFrame, frame_);

  scratch_.clear();
  scratch_.swap(conditions_);
  for (const Ref& r : scratch_) {
    if (!Current(r) || slots_[r.slot].wait != WaitKind::Condition) continue;
    if (slots_[r.slot].waitFrame >= frame_) {
      conditions_.push_back(r);
      continue;
    }
    // The condition may start routines and grow the slot table, so it is held outside it.
    std::function<bool()> cond = std::move(slots_[r.slot].cond);
    // An empty condition counts as not met, so its routine keeps waiting until it is stopped.
    const bool met = cond && cond();
    if (!Current(r)) continue;
    if (met) {
      Resume(r.slot);
    } else {
      slots_[r.slot].cond = std::move(cond);
      conditions_.push_back(r);
    }
  }
  scratch_.clear();
}

}  // namespace bc
