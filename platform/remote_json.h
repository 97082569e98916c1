// The JSON the game server speaks, as the cloud tree holds it (read and written
// by the one JSON library, platform/json.h): objects, whole numbers and texts are the
// tree's own; other values (true, false, fractions) are kept as their text,
// arrays as objects keyed by index. Parsing refuses bad input and deep nesting.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/database.h"

namespace bc {

struct Json {
  enum class Kind { Null, Number, Text, Object };
  Kind kind = Kind::Null;
  int64_t number = 0;
  std::string text;
  std::map<std::string, Json> object;

  static Json Of(const DbValue& v);
  const Json* Find(const std::string& key) const;
  // A member's text ("" when missing or not a text).
  std::string Text(const std::string& key) const;
};

// Nothing, with the reason in *error, for text that is not one JSON value.
std::optional<Json> ParseJson(std::string_view text, std::string* error = nullptr, int maxDepth = 64);
std::string DumpJson(const Json& j);
std::string JsonQuote(std::string_view s);

// The tree kept as full paths to leaf values (as MemoryDatabase keeps it).
using DbTree = std::map<std::string, DbValue>;
// Replaces the node at path (and all below it) by the value (Null removes it).
void PutTree(DbTree& tree, const std::string& path, const Json& value);
// The node at path as JSON (Null when it holds nothing).
Json TreeJson(const DbTree& tree, const std::string& path);

}  // namespace bc
