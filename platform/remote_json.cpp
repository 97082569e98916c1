#include "platform/remote_json.h"

#include <charconv>
#include <cstdio>

namespace bc {
namespace {

class Parser {
 public:
  Parser(std::string_view s, int maxDepth) : s_(s), maxDepth_(maxDepth) {}

  std::optional<Json> Document(std::string* error) {
    Json j;
    Space();
    if (!Value(j, 0)) return Fail(error);
    Space();
    if (p_ != s_.size()) {
      why_ = "text after the value";
      return Fail(error);
    }
    return j;
  }

 private:
  std::optional<Json> Fail(std::string* error) {
    if (error) *error = why_ + " at byte " + std::to_string(p_);
    return std::nullopt;
  }
  void Space() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\t' || s_[p_] == '\n' || s_[p_] == '\r')) ++p_;
  }
  bool Literal(std::string_view word) {
    if (s_.substr(p_, word.size()) != word) return Bad("an unknown word");
    p_ += word.size();
    return true;
  }
  bool Bad(const char* why) {
    why_ = why;
    return false;
  }
  bool Value(Json& j, int depth) {
    if (depth > maxDepth_) return Bad("nesting too deep");
    if (p_ >= s_.size()) return Bad("the text ends early");
    const char c = s_[p_];
    if (c == '{') return Object(j, depth);
    if (c == '[') return Array(j, depth);
    if (c == '"') {
      j.kind = Json::Kind::Text;
      return String(j.text);
    }
    if (c == 'n') {
      j.kind = Json::Kind::Null;
      return Literal("null");
    }
    if (c == 't' || c == 'f') {
      j.kind = Json::Kind::Text;
      j.text = c == 't' ? "true" : "false";
      return Literal(j.text);
    }
    return Number(j);
  }
  bool Number(Json& j) {
    const size_t start = p_;
    if (p_ < s_.size() && s_[p_] == '-') ++p_;
    bool digits = false, integral = true;
    while (p_ < s_.size()) {
      const char c = s_[p_];
      if (c >= '0' && c <= '9') digits = true;
      else if (c == '.' || c == 'e' || c == 'E' || c == '+' || (c == '-' && p_ > start)) integral = false;
      else break;
      ++p_;
    }
    if (!digits) return Bad("not a value");
    const std::string_view text = s_.substr(start, p_ - start);
    int64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (integral && ec == std::errc() && end == text.data() + text.size()) {
      j.kind = Json::Kind::Number;
      j.number = n;
    } else {
      j.kind = Json::Kind::Text;  // a fraction or a number past 64 bits keeps its text
      j.text = std::string(text);
    }
    return true;
  }
  static void Utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xc0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xe0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
      out += static_cast<char>(0xf0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    }
  }
  bool Hex4(uint32_t& v) {
    if (p_ + 4 > s_.size()) return Bad("a short \\u escape");
    v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = s_[p_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<uint32_t>(c - 'A' + 10);
      else return Bad("a bad \\u escape");
    }
    return true;
  }
  bool String(std::string& out) {
    ++p_;  // the opening quote
    out.clear();
    while (p_ < s_.size()) {
      const char c = s_[p_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return Bad("a control character in a text");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (p_ >= s_.size()) break;
      const char e = s_[p_++];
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
          if (cp >= 0xd800 && cp < 0xdc00) {
            uint32_t low = 0;
            if (s_.substr(p_, 2) != "\\u") return Bad("a lone surrogate");
            p_ += 2;
            if (!Hex4(low) || low < 0xdc00 || low >= 0xe000) return Bad("a lone surrogate");
            cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
          } else if (cp >= 0xdc00 && cp < 0xe000) {
            return Bad("a lone surrogate");
          }
          Utf8(out, cp);
          break;
        }
        default: return Bad("an unknown escape");
      }
    }
    return Bad("an unfinished text");
  }
  bool Object(Json& j, int depth) {
    j.kind = Json::Kind::Object;
    ++p_;
    Space();
    if (p_ < s_.size() && s_[p_] == '}') {
      ++p_;
      return true;
    }
    while (true) {
      Space();
      if (p_ >= s_.size() || s_[p_] != '"') return Bad("a member without a quoted name");
      std::string key;
      if (!String(key)) return false;
      Space();
      if (p_ >= s_.size() || s_[p_] != ':') return Bad("a member without ':'");
      ++p_;
      Space();
      Json v;
      if (!Value(v, depth + 1)) return false;
      j.object[key] = std::move(v);
      Space();
      if (p_ < s_.size() && s_[p_] == ',') {
        ++p_;
        continue;
      }
      if (p_ < s_.size() && s_[p_] == '}') {
        ++p_;
        return true;
      }
      return Bad("an object without ',' or '}'");
    }
  }
  bool Array(Json& j, int depth) {
    j.kind = Json::Kind::Object;
    ++p_;
    Space();
    if (p_ < s_.size() && s_[p_] == ']') {
      ++p_;
      return true;
    }
    for (int i = 0;; ++i) {
      Space();
      Json v;
      if (!Value(v, depth + 1)) return false;
      if (v.kind != Json::Kind::Null) j.object[std::to_string(i)] = std::move(v);
      Space();
      if (p_ < s_.size() && s_[p_] == ',') {
        ++p_;
        continue;
      }
      if (p_ < s_.size() && s_[p_] == ']') {
        ++p_;
        return true;
      }
      return Bad("an array without ',' or ']'");
    }
  }

  std::string_view s_;
  size_t p_ = 0;
  int maxDepth_;
  std::string why_;
};

void Dump(const Json& j, std::string& out) {
  switch (j.kind) {
    case Json::Kind::Null: out += "null"; return;
    case Json::Kind::Number: out += std::to_string(j.number); return;
    case Json::Kind::Text: out += JsonQuote(j.text); return;
    case Json::Kind::Object: {
      out += '{';
      bool first = true;
      for (const auto& [k, v] : j.object) {
        if (!first) out += ',';
        first = false;
        out += JsonQuote(k);
        out += ':';
        Dump(v, out);
      }
      out += '}';
      return;
    }
  }
}

void Flatten(DbTree& tree, const std::string& path, const Json& value) {
  switch (value.kind) {
    case Json::Kind::Null: return;
    case Json::Kind::Number: tree[path] = value.number; return;
    case Json::Kind::Text: tree[path] = value.text; return;
    case Json::Kind::Object:
      for (const auto& [k, v] : value.object)
        if (!k.empty()) Flatten(tree, path.empty() ? k : path + "/" + k, v);
      return;
  }
}

bool Within(const std::string& path, const std::string& root) {
  return root.empty() || path == root || (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/');
}

}  // namespace

Json Json::Of(const DbValue& v) {
  Json j;
  if (const int64_t* n = std::get_if<int64_t>(&v)) {
    j.kind = Kind::Number;
    j.number = *n;
  } else if (const std::string* t = std::get_if<std::string>(&v)) {
    j.kind = Kind::Text;
    j.text = *t;
  }
  return j;
}

const Json* Json::Find(const std::string& key) const {
  auto it = object.find(key);
  return kind == Kind::Object && it != object.end() ? &it->second : nullptr;
}

std::string Json::Text(const std::string& key) const {
  const Json* j = Find(key);
  return j && j->kind == Kind::Text ? j->text : std::string();
}

std::optional<Json> ParseJson(std::string_view text, std::string* error, int maxDepth) {
  return Parser(text, maxDepth).Document(error);
}

std::string DumpJson(const Json& j) {
  std::string out;
  Dump(j, out);
  return out;
}

std::string JsonQuote(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"') out += "\\\"";
    else if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (u < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

void PutTree(DbTree& tree, const std::string& path, const Json& value) {
  for (auto it = path.empty() ? tree.begin() : tree.lower_bound(path); it != tree.end();) {
    if (Within(it->first, path)) it = tree.erase(it);
    else if (!path.empty() && !it->first.starts_with(path)) break;
    else ++it;
  }
  Flatten(tree, path, value);
}

Json TreeJson(const DbTree& tree, const std::string& path) {
  Json out;
  const std::string prefix = path.empty() ? std::string() : path + "/";
  if (!path.empty())
    if (auto it = tree.find(path); it != tree.end()) return Json::Of(it->second);
  for (auto it = tree.lower_bound(prefix); it != tree.end() && it->first.starts_with(prefix); ++it) {
    Json* at = &out;
    std::string_view rest = std::string_view(it->first).substr(prefix.size());
    while (true) {
      at->kind = Json::Kind::Object;
      const size_t slash = rest.find('/');
      Json& child = at->object[std::string(rest.substr(0, slash))];
      if (slash == std::string_view::npos) {
        child = Json::Of(it->second);
        break;
      }
      at = &child;
      rest = rest.substr(slash + 1);
    }
  }
  return out;
}

}  // namespace bc
