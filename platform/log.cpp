/*
 * Passes each line to the captured list, the sink and standard error independently; only captured
 * lines can be searched.
 */
#include "platform/log.h"

#include <cstdio>

namespace bc {

void Log::Write(LogLevel level, std::string_view line) {
  if (capture_) lines_.emplace_back(line);
  if (sink_) sink_(level, line);
  if (!quiet_) {
    const char* prefix = level == LogLevel::Error ? "error: " : level == LogLevel::Warning ? "warning: " : "";
    // The explicit length is needed because a string_view need not end in a null.
    std::fprintf(stderr, "%s%.*s\n", prefix, static_cast<int>(line.size()), line.data());
  }
}

bool Log::Contains(std::string_view fragment) const {
  for (const auto& l : lines_)
    if (l.find(fragment) != std::string::npos) return true;
  return false;
}

}  // namespace bc
