// Small helpers shared by the command-line programs.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/files.h"

namespace bc {

// A whole decimal number, nothing more, in the range of long long.
inline bool ParseWholeNumber(const char* text, long long& out) {
  char* end = nullptr;
  errno = 0;
  out = std::strtoll(text, &end, 10);
  return end && *end == 0 && end != text && errno == 0;
}

}  // namespace bc
