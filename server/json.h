// The server's JSON: the game's one JSON library (platform/json.h), under the
// names the server's code uses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/json.h"

namespace bc::server {

using Json = json::Value;

// Parses text as one JSON value nested at most maxDepth deep; on failure
// returns none and says why in *error.
inline std::optional<Json> ParseJson(std::string_view text, int maxDepth, std::string* error) {
  return json::Parse(text, {.maxDepth = maxDepth}, error);
}
inline std::string DumpJson(const Json& j) { return json::Dump(j); }
// A string as a JSON string literal.
inline std::string QuoteJson(std::string_view s) { return json::Quote(s); }
// Whether s is valid UTF-8.
inline bool ValidUtf8(std::string_view s) { return json::ValidUtf8(s); }

}  // namespace bc::server
