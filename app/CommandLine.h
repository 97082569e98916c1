// Small helpers shared by the command-line programs.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/json.h"

namespace bc {

// A whole decimal number, nothing more, in the range of long long.
// Level numbers a command line takes; larger ones are refused rather than cut to an int.
inline constexpr long long kMaxLevelNumber = 99999;

inline bool ParseWholeNumber(const char* text, long long& out) {
  char* end = nullptr;
  errno = 0;
  out = std::strtoll(text, &end, 10);
  return end && *end == 0 && end != text && errno == 0;
}

// The text as a JSON string, quotes included.
inline std::string JsonString(std::string_view s) { return json::Quote(s); }

}  // namespace bc
