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
    told_.emplace_back(std::move(done), ShowResult::Failed);
    return;
  }
  showing_ = true;
  remaining_ = kTestLength;
  done_ = std::move(done);
}

void TestAdverts::Skip() {
  if (!showing_) return;
  showing_ = false;
  told_.emplace_back(std::move(done_), ShowResult::Skipped);
  done_ = nullptr;
}

void TestAdverts::Update(double realDelta) {
  // What ended before this frame is told now; an advert that ends in this
  // frame is told on the next.
  std::vector<std::pair<Done, ShowResult>> now;
  now.swap(told_);
  if (showing_) {
    remaining_ -= realDelta;
    if (remaining_ <= 0) {
      showing_ = false;
      told_.emplace_back(std::move(done_), ShowResult::Finished);
      done_ = nullptr;
    }
  }
  for (auto& [done, result] : now)
    if (done) done(result);
}

}  // namespace bc
