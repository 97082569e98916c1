/*
 * Parses JSON text into a Value tree by recursive descent and writes such a tree back as text.
 * Parse and ParseString each run a fresh Parser, whose methods share one position, p_, and one
 * error; Member picks the method for the next value, and objects and arrays call it again for what
 * they hold. Dump walks the tree the other way, with Quote escaping texts and names. AppendUtf8
 * and ValidUtf8 serve the string reader.
 */
#include "platform/json.h"

#include <cerrno>
#include <cstdlib>

namespace bc::json {
namespace {

class Parser {
 public:
  Parser(std::string_view t, const Options& options) : t_(t), options_(options) {}

  // Succeeds only if a single value fills the text, apart from white space around it. The byte in
  // the message is where p_ stood when parsing stopped.
  std::optional<Value> Document(std::string* error) {
    Value j;
    bool ok = Member(j, 0);
    if (ok) {
      Space();
      if (p_ != t_.size()) ok = Fail("trailing bytes after the value");
    }
    if (!ok) {
      if (error) *error = error_ + " (at byte " + std::to_string(p_) + ")";
      return std::nullopt;
    }
    return j;
  }

  // Unlike Document, this skips no white space, so a blank before or after the quotes gives none.
  std::optional<std::string> WholeString() {
    std::string out;
    if (t_.empty() || t_[0] != '"' || !String(out) || p_ != t_.size()) return std::nullopt;
    return out;
  }

 private:
  // Keeps the first reason given, and returns false so that callers can fail in one statement.
  bool Fail(const char* why) {
    if (error_.empty()) error_ = why;
    return false;
  }
  void Space() {
    while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\t' || t_[p_] == '\n' || t_[p_] == '\r')) ++p_;
  }
  bool Literal(std::string_view word) {
    if (t_.substr(p_, word.size()) != word) return Fail("not JSON");
    p_ += word.size();
    return true;
  }

  // Expects out to be a fresh Value: "false" and "null" rely on its defaults for b and kind. The
  // first byte alone decides which reader runs.
  bool Member(Value& out, int depth) {
    Space();
    if (p_ >= t_.size()) return Fail("unexpected end of JSON");
    const char c = t_[p_];
    if (c == '{' || c == '[') {
      // The outermost container has depth 0, so with maxDepth 2, [[1]] passes and [[[1]]] fails.
      // Plain values are not limited. The bound also limits how deep the parser's own recursion
      // goes.
      if (depth >= options_.maxDepth) return Fail("JSON nested too deep");
      return c == '{' ? ObjectValue(out, depth) : ArrayValue(out, depth);
    }
    if (c == '"') {
      out.kind = Value::Kind::String;
      return String(out.s);
    }
    if (c == 't') {
      out.kind = Value::Kind::Bool;
      out.b = true;
      return Literal("true");
    }
    if (c == 'f') {
      out.kind = Value::Kind::Bool;
      return Literal("false");
    }
    if (c == 'n') return Literal("null");
    if (c == '-' || (c >= '0' && c <= '9')) return Number(out);
    return Fail("not JSON");
  }

  bool ObjectValue(Value& out, int depth) {
    out.kind = Value::Kind::Object;
    ++p_;
    Space();
    if (p_ < t_.size() && t_[p_] == '}') return ++p_, true;
    for (;;) {
      // After a comma the loop needs another name, so {"a":1,} fails here.
      Space();
      if (p_ >= t_.size() || t_[p_] != '"') return Fail("expected a member name");
      std::string key;
      if (!String(key)) return false;
      Space();
      if (p_ >= t_.size() || t_[p_] != ':') return Fail("expected ':'");
      ++p_;
      Value v;
      if (!Member(v, depth + 1)) return false;
      if (!out.o.emplace(std::move(key), std::move(v)).second) return Fail("a member name is repeated");
      Space();
      if (p_ < t_.size() && t_[p_] == ',') {
        ++p_;
        continue;
      }
      if (p_ < t_.size() && t_[p_] == '}') return ++p_, true;
      return Fail("expected ',' or '}'");
    }
  }

  bool ArrayValue(Value& out, int depth) {
    out.kind = Value::Kind::Array;
    ++p_;
    Space();
    if (p_ < t_.size() && t_[p_] == ']') return ++p_, true;
    for (;;) {
      Value v;
      // A trailing comma, as in [1,], fails in Member, which finds ']' where a value must start.
      if (!Member(v, depth + 1)) return false;
      out.a.push_back(std::move(v));
      Space();
      if (p_ < t_.size() && t_[p_] == ',') {
        ++p_;
        continue;
      }
      if (p_ < t_.size() && t_[p_] == ']') return ++p_, true;
      return Fail("expected ',' or ']'");
    }
  }

  // Checks the JSON grammar by hand, since strtoll would accept more, such as leading zeros. "12"
  // becomes an Int; "1.0", "1e2" and whole numbers beyond 64 bits stay a Number with their exact
  // text in s, so nothing is rounded.
  bool Number(Value& out) {
    const size_t start = p_;
    bool whole = true;
    if (t_[p_] == '-') ++p_;
    if (p_ >= t_.size() || t_[p_] < '0' || t_[p_] > '9') return Fail("not JSON");
    // A leading zero may only stand alone: "0" and "0.5" pass, "01" does not.
    if (t_[p_] == '0' && p_ + 1 < t_.size() && t_[p_ + 1] >= '0' && t_[p_ + 1] <= '9') return Fail("not JSON");
    while (p_ < t_.size() && t_[p_] >= '0' && t_[p_] <= '9') ++p_;
    if (p_ < t_.size() && t_[p_] == '.') {
      whole = false;
      ++p_;
      if (p_ >= t_.size() || t_[p_] < '0' || t_[p_] > '9') return Fail("not JSON");
      while (p_ < t_.size() && t_[p_] >= '0' && t_[p_] <= '9') ++p_;
    }
    if (p_ < t_.size() && (t_[p_] == 'e' || t_[p_] == 'E')) {
      whole = false;
      ++p_;
      if (p_ < t_.size() && (t_[p_] == '+' || t_[p_] == '-')) ++p_;
      if (p_ >= t_.size() || t_[p_] < '0' || t_[p_] > '9') return Fail("not JSON");
      while (p_ < t_.size() && t_[p_] >= '0' && t_[p_] <= '9') ++p_;
    }
    // A copy is needed because strtoll wants a terminating zero, which a string_view does not
    // promise.
    const std::string text(t_.substr(start, p_ - start));
    out.kind = Value::Kind::Number;
    out.s = text;
    if (whole) {
      errno = 0;
      char* end = nullptr;
      const long long v = std::strtoll(text.c_str(), &end, 10);
      // errno was cleared first because strtoll sets it on overflow but does not reset it on
      // success. 9223372036854775808 is one too large, so it stays a Number.
      if (errno == 0 && end == text.c_str() + text.size()) {
        out.kind = Value::Kind::Int;
        out.i = v;
      }
    }
    return true;
  }

  // Reads four hex digits, high digit first, and leaves p_ just after them: "00e9" gives 0xe9.
  bool Hex4(uint32_t& v) {
    if (p_ + 4 > t_.size()) return Fail("bad \\u escape");
    v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = t_[p_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<uint32_t>(c - 'A' + 10);
      else return Fail("bad \\u escape");
    }
    return true;
  }

  // Starts on the opening quote and ends just past the closing one, appending the decoded bytes to
  // out.
  bool String(std::string& out) {
    ++p_;
    for (;;) {
      if (p_ >= t_.size()) return Fail("unterminated string");
      const unsigned char c = static_cast<unsigned char>(t_[p_]);
      if (c == '"') {
        ++p_;
        break;
      }
      if (c < 0x20) return Fail("control character in a string");
      if (c != '\\') {
        out += static_cast<char>(c);
        ++p_;
        continue;
      }
      ++p_;
      if (p_ >= t_.size()) return Fail("unterminated string");
      const char e = t_[p_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t cp = 0;
          if (!Hex4(cp)) return false;
          // A low half cannot come first; a high half must be followed at once by an escaped low
          // half.
          if (cp >= 0xdc00 && cp <= 0xdfff) return Fail("lone surrogate in a string");
          if (cp >= 0xd800 && cp <= 0xdbff) {
            uint32_t lo = 0;
            // At the end of the text substr gives a shorter view, which fails the comparison
            // without reading past the end.
            if (t_.substr(p_, 2) != "\\u") return Fail("lone surrogate in a string");
            p_ += 2;
            if (!Hex4(lo)) return false;
            if (lo < 0xdc00 || lo > 0xdfff) return Fail("lone surrogate in a string");
            cp = 0x10000 + ((cp - 0xd800) << 10) + (lo - 0xdc00);
          }
          AppendUtf8(out, cp);
          break;
        }
        default: return Fail("bad escape in a string");
      }
    }
    // The check runs on the finished string, so raw bytes and decoded escapes are covered
    // together.
    if (options_.checkUtf8 && !ValidUtf8(out)) return Fail("string is not UTF-8");
    return true;
  }

  std::string_view t_;
  Options options_;
  size_t p_ = 0;
  std::string error_;
};

// Appends to one shared string through the recursion. A Number is written from its kept text, so
// "1.0" comes back as "1.0"; object members follow the map's key order.
void DumpTo(const Value& j, std::string& out) {
  switch (j.kind) {
    case Value::Kind::Null: out += "null"; break;
    case Value::Kind::Bool: out += j.b ? "true" : "false"; break;
    case Value::Kind::Int: out += std::to_string(j.i); break;
    case Value::Kind::Number: out += j.s; break;
    case Value::Kind::String: out += Quote(j.s); break;
    case Value::Kind::Array: {
      out += '[';
      for (size_t k = 0; k < j.a.size(); ++k) {
        if (k) out += ',';
        DumpTo(j.a[k], out);
      }
      out += ']';
      break;
    }
    case Value::Kind::Object: {
      out += '{';
      bool first = true;
      for (const auto& [key, v] : j.o) {
        if (!first) out += ',';
        first = false;
        out += Quote(key);
        out += ':';
        DumpTo(v, out);
      }
      out += '}';
      break;
    }
  }
}

}  // namespace

// Looks only at direct members, and gives none when this value is not an object.
std::optional<std::string> Value::Str(const std::string& key) const {
  if (kind != Kind::Object) return std::nullopt;
  auto it = o.find(key);
  if (it == o.end() || it->second.kind != Kind::String) return std::nullopt;
  return it->second.s;
}

std::optional<Value> Parse(std::string_view text, const Options& options, std::string* error) {
  return Parser(text, options).Document(error);
}

std::optional<std::string> ParseString(std::string_view quoted, const Options& options) {
  return Parser(quoted, options).WholeString();
}

std::string Dump(const Value& j) {
  std::string out;
  DumpTo(j, out);
  return out;
}

std::string Quote(std::string_view s) {
  static const char* hex = "0123456789abcdef";
  std::string out = "\"";
  // The unsigned char matters: as a signed char, bytes of 0x80 and up would be negative, pass the
  // c < 0x20 test and be escaped.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// The lead byte tells the length and each following byte carries 6 bits. U+20AC takes three bytes:
// 0xe0 | 2, 0x80 | 2 and 0x80 | 0x2c, or e2 82 ac.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xc0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xe0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x110000) {
    out += static_cast<char>(0xf0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

// Decodes each sequence to its code point, because the bit patterns alone do not show an overlong
// form: c0 80 has the right shape but decodes to 0, which needs only one byte.
bool ValidUtf8(std::string_view s) {
  size_t k = 0;
  while (k < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[k]);
    int n = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      ++k;
      continue;
    } else if ((c & 0xe0) == 0xc0) {
      n = 1;
      cp = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
      n = 2;
      cp = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    for (int m = 1; m <= n; ++m) {
      // A sequence cut off by the end of the text is refused before its missing byte is read.
      if (k + m >= s.size()) return false;
      const unsigned char d = static_cast<unsigned char>(s[k + m]);
      if ((d & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3f);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10ffff ||
        (cp >= 0xd800 && cp <= 0xdfff))
      return false;
    k += n + 1;
  }
  return true;
}

}  // namespace bc::json
