// The one JSON reader and writer of the game, its tools and its server:
// strict (one value, no trailing bytes, a nesting limit, no repeated member
// names, no control characters or lone surrogates in a text, valid UTF-8 unless
// a caller reads bytes that were never checked), objects kept in key order so
// the same value always writes the same text. Callers with a value model of
// their own (the cloud tree's) convert at their edge.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bc::json {

struct Value {
  enum class Kind { Null, Bool, Int, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool b = false;
  int64_t i = 0;      // Int
  std::string s;      // String; the text of a Number that is not a whole 64-bit number
  std::vector<Value> a;
  std::map<std::string, Value> o;

  static Value Text(std::string t) {
    Value j;
    j.kind = Kind::String;
    j.s = std::move(t);
    return j;
  }
  static Value Integer(int64_t v) {
    Value j;
    j.kind = Kind::Int;
    j.i = v;
    return j;
  }
  static Value Object() {
    Value j;
    j.kind = Kind::Object;
    return j;
  }
  bool IsNull() const { return kind == Kind::Null; }
  // A member's text, none when missing or not a string.
  std::optional<std::string> Str(const std::string& key) const;
};

struct Options {
  int maxDepth = 64;      // arrays and objects nested at most this deep
  bool checkUtf8 = true;  // refuse texts that are not UTF-8
};

// Parses text as one JSON value; on failure returns none and says why (and at
// which byte) in *error.
std::optional<Value> Parse(std::string_view text, const Options& options = {}, std::string* error = nullptr);
// The text of one JSON string literal that makes up the whole of quoted.
std::optional<std::string> ParseString(std::string_view quoted, const Options& options = {});
std::string Dump(const Value& j);
// A string as a JSON string literal: quotes, backslash and control characters
// (and DEL) escaped, everything else as it stands.
std::string Quote(std::string_view s);
// Appends the code point as UTF-8 (nothing past U+10FFFF).
void AppendUtf8(std::string& out, uint32_t cp);
// Whether s is valid UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool ValidUtf8(std::string_view s);

}  // namespace bc::json
