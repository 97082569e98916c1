/*
 * Checks keys and paths, and converts between URL paths, JSON values and the flat list of leaves
 * that storage keeps. A request path is decoded and checked key by key; a JSON body is then
 * flattened below a base path, and leaves read back are folded into nested objects again. The
 * entity tag is computed from the dumped JSON, so it depends on content alone.
 */
#include "server/tree.h"

#include <sodium.h>

namespace bc::server {

bool ValidKey(std::string_view key) {
  if (key.empty() || key.size() > kMaxKeyBytes || !ValidUtf8(key)) return false;
  // Bytes are compared unsigned, since UTF-8 bytes from 0x80 up would be negative in a signed char
  // and fall under the control character test.
  for (unsigned char c : key)
    if (c < 0x20 || c == 0x7f || c == '/' || c == '.' || c == '$' || c == '#' || c == '[' || c == ']') return false;
  return true;
}

int PathDepth(const std::string& path) {
  if (path.empty()) return 0;
  int n = 1;
  for (char c : path) n += c == '/';
  return n;
}

std::string JoinPath(const std::string& base, const std::string& rel) {
  if (base.empty()) return rel;
  if (rel.empty()) return base;
  return base + "/" + rel;
}

bool Within(const std::string& path, const std::string& root) {
  // The slash test keeps siblings apart: a/bc starts with a/b but is not within it, while a/b/c
  // is.
  return root.empty() || path == root || (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/');
}

std::optional<std::string> DecodeDbPath(std::string_view encoded, std::string* error) {
  auto fail = [&](const char* why) -> std::optional<std::string> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (encoded.empty()) return std::string();
  std::string out;
  std::string key;
  auto endKey = [&]() -> bool {
    // The key is checked after percent-decoding, so %2F cannot bring a slash into a key: it is
    // refused here instead of splitting the path.
    if (!ValidKey(key)) return false;
    if (!out.empty()) out += '/';
    out += key;
    key.clear();
    return true;
  };
  int depth = 0;
  for (size_t k = 0; k < encoded.size(); ++k) {
    const char c = encoded[k];
    if (c == '/') {
      if (!endKey()) return fail("a key in the path is empty or not allowed");
      // Counts slashes, one fewer than keys: 31 slashes make the 32 keys allowed, and the 32nd
      // slash fails.
      if (++depth >= kMaxDepth) return fail("the path is too deep");
      continue;
    }
    if (c == '%') {
      auto hex = [](char h) -> int {
        if (h >= '0' && h <= '9') return h - '0';
        if (h >= 'a' && h <= 'f') return h - 'a' + 10;
        if (h >= 'A' && h <= 'F') return h - 'A' + 10;
        return -1;
      };
      if (k + 2 >= encoded.size()) return fail("a bad percent escape in the path");
      const int hi = hex(encoded[k + 1]), lo = hex(encoded[k + 2]);
      if (hi < 0 || lo < 0) return fail("a bad percent escape in the path");
      key += static_cast<char>(hi * 16 + lo);
      k += 2;
      continue;
    }
    key += c;
  }
  // The last key has no slash after it, so it is closed here. A trailing slash, as in a/, leaves
  // an empty key and is refused.
  if (!endKey()) return fail("a key in the path is empty or not allowed");
  return out;
}

// Recurses with the path growing by one key per level. On failure, out may already hold leaves
// from earlier children, so the caller must discard it.
bool JsonToLeaves(const Json& value, const std::string& base, Leaves& out, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (PathDepth(base) > kMaxDepth) return fail("the value is nested too deep");
  switch (value.kind) {
    // Null adds no leaf, and neither does an empty object, so neither leaves a trace in the tree.
    case Json::Kind::Null: return true;
    case Json::Kind::Int:
      if (base.empty()) return fail("the root holds no value");
      out.emplace_back(base, DbValue(value.i));
      return true;
    case Json::Kind::String:
      if (base.empty()) return fail("the root holds no value");
      out.emplace_back(base, DbValue(value.s));
      return true;
    case Json::Kind::Object:
      for (const auto& [key, child] : value.o) {
        if (!ValidKey(key)) return fail("a key in the body is empty or not allowed");
        if (!JsonToLeaves(child, JoinPath(base, key), out, error)) return false;
      }
      return true;
    default: return fail("values are whole numbers or texts");
  }
}

Json LeavesToJson(const Leaves& leaves, const std::string& path) {
  Json root;
  for (const auto& [full, value] : leaves) {
    if (!Within(full, path)) continue;
    Json* at = &root;
    // The part below path, without its slash: for path a/b, the leaf a/b/c/d leaves c/d. It is
    // empty when the leaf is the node itself, and the value then becomes the root.
    std::string rest = full.size() > path.size() ? full.substr(path.empty() ? 0 : path.size() + 1) : std::string();
    size_t start = 0;
    while (!rest.empty() && start <= rest.size()) {
      size_t end = rest.find('/', start);
      if (end == std::string::npos) end = rest.size();
      // A node turns into an object only once a leaf below it needs one, so with no matching
      // leaves the root stays as constructed.
      if (at->kind != Json::Kind::Object) *at = Json::Object();
      at = &at->o[rest.substr(start, end - start)];
      start = end + 1;
    }
    if (const int64_t* i = std::get_if<int64_t>(&value)) *at = Json::Integer(*i);
    else if (const std::string* s = std::get_if<std::string>(&value)) *at = Json::Text(*s);
  }
  return root;
}

std::string ETagOf(const Json& value) {
  const std::string text = DumpJson(value);
  unsigned char hash[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  static const char* hex = "0123456789abcdef";
  std::string tag = "\"";
  // Uses the first 16 of the hash's 32 bytes, two digits each with the high half first (0xa7 gives
  // a7): 32 digits, 34 characters with the quotes.
  for (int k = 0; k < 16; ++k) {
    tag += hex[hash[k] >> 4];
    tag += hex[hash[k] & 15];
  }
  return tag + "\"";
}

}  // namespace bc::server
