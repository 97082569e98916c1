// libFuzzer target: the JSON reader must never crash, hang or read out of
// bounds, whatever the text; what it reads writes back as text that reads to
// the same value, and any bytes quoted read back as themselves.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/json.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const bc::json::Options options : {bc::json::Options{}, bc::json::Options{.maxDepth = 4, .checkUtf8 = false}}) {
    std::string error;
    const std::optional<bc::json::Value> v = bc::json::Parse(text, options, &error);
    Check(v.has_value() == error.empty());
    if (v) {
      const std::string dumped = bc::json::Dump(*v);
      const std::optional<bc::json::Value> again = bc::json::Parse(dumped, options);
      Check(again && bc::json::Dump(*again) == dumped);
    }
    bc::json::ParseString(text, options);
  }
  const std::optional<std::string> quoted = bc::json::ParseString(bc::json::Quote(text), {.checkUtf8 = false});
  Check(quoted && *quoted == text);
  return 0;
}
