// Plain log lines. Every engine owns one Log; tests capture its lines.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace bc {

enum class LogLevel { Info, Warning, Error };

class Log {
 public:
  using Sink = std::function<void(LogLevel, std::string_view)>;

  void Info(std::string_view line) { Write(LogLevel::Info, line); }
  void Warning(std::string_view line) { Write(LogLevel::Warning, line); }
  void Error(std::string_view line) { Write(LogLevel::Error, line); }
  void Write(LogLevel level, std::string_view line);

  // Lines go to standard error unless quiet; captured lines are kept for tests.
  void quiet(bool q) { quiet_ = q; }
  void capture(bool c) { capture_ = c; }
  void sink(Sink s) { sink_ = std::move(s); }
  const std::vector<std::string>& lines() const { return lines_; }
  bool Contains(std::string_view fragment) const;
  void Clear() { lines_.clear(); }

 private:
  bool quiet_ = false;
  bool capture_ = false;
  Sink sink_;
  std::vector<std::string> lines_;
};

}  // namespace bc
