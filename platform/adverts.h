// Video adverts: placements that are ready or not, shown with a result. The
// engine holds an embedded service (TestAdverts); a hosted one plugs in behind
// the same calls (Engine::adverts(Adverts*)). Results reach the game on a
// later frame, never inside the call.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bc {

enum class ShowResult { Finished, Skipped, Failed };

class Adverts {
 public:
  using Done = std::function<void(ShowResult)>;
  virtual ~Adverts() = default;

  virtual bool IsReady(const std::string& placement) const = 0;
  // Shows the advert; done hears how it ended (Failed when none is ready).
  virtual void Show(const std::string& placement, Done done = {}) = 0;
  // The player closes the advert before its end.
  virtual void Skip() = 0;
  virtual bool showing() const = 0;
  // Seconds left of the advert that shows (0 when the service does not say).
  virtual double remaining() const = 0;

  // Test switches. Nothing ready: no placement has an advert (or only the
  // placements switched off). Offline: none is ready and a show fails.
  virtual void ready(bool r) = 0;
  virtual void ready(const std::string& placement, bool r) = 0;
  virtual void offline(bool o) = 0;

  // The engine calls it once per frame with the real frame time.
  virtual void Update(double realDelta) = 0;
};

// The embedded service plays a test advert: a short countdown on the real
// clock that ends finished (or skipped when the player closes it early).
class TestAdverts : public Adverts {
 public:
  static constexpr double kTestLength = 3.0;  // seconds of the test advert

  bool IsReady(const std::string& placement) const override;
  void Show(const std::string& placement, Done done = {}) override;
  void Skip() override;
  bool showing() const override { return showing_; }
  double remaining() const override { return remaining_; }
  void ready(bool r) override { ready_ = r; }
  void ready(const std::string& placement, bool r) override { readiness_[placement] = r; }
  void offline(bool o) override { offline_ = o; }
  void Update(double realDelta) override;

 private:
  bool ready_ = true;
  bool offline_ = false;
  std::map<std::string, bool> readiness_;
  bool showing_ = false;
  double remaining_ = 0;
  Done done_;  // the playing advert's
  // Ends to tell on the next frame, in the order they came: a request refused
  // while another advert plays is told alone and leaves that advert's done.
  std::vector<std::pair<Done, ShowResult>> told_;
};

}  // namespace bc
