#include "platform/adverts.h"

namespace bc {

bool TestAdverts::IsReady(const std::string& placement) const {
  if (!ready_ || offline_) return false;
  auto it = readiness_.find(placement);
  return it == readiness_.end() || it->second;
}

void TestAdverts::Show(const std::string& placement, Done done) {
  if (showing_ || !IsReady(placement)) {
    // Told on the next frame, never inside the call.
    done_ = std::move(done);
    pending_ = ShowResult::Failed;
    finishedPending_ = true;
    return;
  }
  showing_ = true;
  remaining_ = kTestLength;
  done_ = std::move(done);
}

void TestAdverts::Skip() {
  if (!showing_) return;
  showing_ = false;
  pending_ = ShowResult::Skipped;
  finishedPending_ = true;
}

void TestAdverts::Update(double realDelta) {
  if (showing_) {
    remaining_ -= realDelta;
    if (remaining_ <= 0) {
      showing_ = false;
      pending_ = ShowResult::Finished;
      finishedPending_ = true;
      return;  // reported on the next frame
    }
  }
  if (finishedPending_) {
    finishedPending_ = false;
    Done done = std::move(done_);
    done_ = nullptr;
    if (done) done(pending_);
  }
}

}  // namespace bc
