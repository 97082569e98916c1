// A small JSON reader and writer for the server's bodies and events: strict
// (one value, no trailing bytes, valid UTF-8, a nesting limit), objects kept in
// key order so the same value always writes the same text.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bc::server {

struct Json {
  enum class Kind { Null, Bool, Int, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool b = false;
  int64_t i = 0;      // Int
  std::string s;      // String; the text of a Number that is not a whole 64-bit number
  std::vector<Json> a;
  std::map<std::string, Json> o;

  static Json Text(std::string t) {
    Json j;
    j.kind = Kind::String;
    j.s = std::move(t);
    return j;
  }
  static Json Integer(int64_t v) {
    Json j;
    j.kind = Kind::Int;
    j.i = v;
    return j;
  }
  static Json Object() {
    Json j;
    j.kind = Kind::Object;
    return j;
  }
  bool IsNull() const { return kind == Kind::Null; }
  // A member's text, none when missing or not a string.
  std::optional<std::string> Str(const std::string& key) const;
};

// Parses text as one JSON value nested at most maxDepth deep; on failure
// returns none and says why in *error.
std::optional<Json> ParseJson(std::string_view text, int maxDepth, std::string* error);
std::string DumpJson(const Json& j);
// A string as a JSON string literal.
std::string QuoteJson(std::string_view s);
// Whether s is valid UTF-8.
bool ValidUtf8(std::string_view s);

}  // namespace bc::server
