// Video adverts: placements that are ready or not, shown with a result. The
// embedded service plays a test advert: a short countdown on the unscaled
// clock that ends finished (or skipped when the player closes it early).
#pragma once

#include <functional>
#include <map>
#include <string>

namespace bc {

enum class ShowResult { Finished, Skipped, Failed };

class Adverts {
 public:
  using Done = std::function<void(ShowResult)>;
  static constexpr double kTestLength = 3.0;  // seconds of the test advert

  bool IsReady(const std::string& placement) const;
  // Shows the advert; done hears how it ended (Failed at once when none is ready).
  void Show(const std::string& placement, Done done = {});
  // The player closes the advert before its end.
  void Skip();
  bool showing() const { return showing_; }
  double remaining() const { return remaining_; }

  // Test switches: whether any advert is ready, and readiness per placement.
  void ready(bool r) { ready_ = r; }
  void ready(const std::string& placement, bool r) { readiness_[placement] = r; }

  // The engine advances a showing advert once per frame with the real frame time.
  void Update(double realDelta);

 private:
  bool ready_ = true;
  std::map<std::string, bool> readiness_;
  bool showing_ = false;
  double remaining_ = 0;
  Done done_;
  ShowResult pending_ = ShowResult::Finished;
  bool finishedPending_ = false;
};

}  // namespace bc
