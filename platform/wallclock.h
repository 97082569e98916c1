// The device's date and time (not the game clock): for the life refill clock
// and dates written to the cloud. Tests move it by hand.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace bc {

class WallClock {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  TimePoint Now() const { return fixed_ ? *fixed_ + offset_ : std::chrono::system_clock::now() + offset_; }
  int64_t NowMillis() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Now().time_since_epoch()).count();
  }
  // Tests: stop the clock at a moment, then move it.
  void Freeze(TimePoint t) {
    fixed_ = t;
    offset_ = {};
  }
  void Advance(double seconds) {
    offset_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(seconds));
  }

  // Local date and time as "YYYY-MM-DD HH:MM:SS", and back; nothing for a text that is not such a date.
  static std::string ToLocalText(TimePoint t) {
    const std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&secs, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
  }
  static std::optional<TimePoint> FromLocalText(const std::string& text) {
    std::tm tm{};
    const char* end = strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &tm);
    if (!end || *end) return std::nullopt;
    tm.tm_isdst = -1;
    const std::time_t secs = std::mktime(&tm);
    if (secs == static_cast<std::time_t>(-1)) return std::nullopt;
    return std::chrono::system_clock::from_time_t(secs);
  }

 private:
  std::optional<TimePoint> fixed_;
  TimePoint::duration offset_{};
};

}  // namespace bc
