/*
 * Turns JSON text into the small Json tree and back, and stores such trees as full paths to leaf
 * values. ParseJson reads through FromValue and DumpJson writes through ToValue. PutTree clears a
 * node before Flatten writes its new leaves, and TreeJson gathers the leaves under a path into
 * nested objects again. Nulls and empty objects leave no leaf, so they do not survive a trip
 * through the tree.
 */
#include "platform/remote_json.h"

#include "platform/json.h"

namespace bc {
namespace {

// The tree's values from full JSON: true, false and fractions keep their text,
// an array becomes an object keyed by index (its nulls left out).
Json FromValue(json::Value&& v) {
  Json j;
  switch (v.kind) {
    case json::Value::Kind::Null: break;
    case json::Value::Kind::Bool:
      j.kind = Json::Kind::Text;
      j.text = v.b ? "true" : "false";
      break;
    case json::Value::Kind::Int:
      j.kind = Json::Kind::Number;
      j.number = v.i;
      break;
    case json::Value::Kind::Number:
    case json::Value::Kind::String:
      j.kind = Json::Kind::Text;
      j.text = std::move(v.s);
      break;
    case json::Value::Kind::Array:
      j.kind = Json::Kind::Object;
      // [5,null,7] becomes {"0":5,"2":7}: later items keep their own index.
      for (size_t k = 0; k < v.a.size(); ++k)
        if (!v.a[k].IsNull()) j.object[std::to_string(k)] = FromValue(std::move(v.a[k]));
      break;
    case json::Value::Kind::Object:
      j.kind = Json::Kind::Object;
      // Both keep their members in key order: each goes in at the end, its name moved.
      while (!v.o.empty()) {
        // A map's key is const in place; taking the node out is what lets the name be moved.
        auto member = v.o.extract(v.o.begin());
        j.object.emplace_hint(j.object.end(), std::move(member.key()), FromValue(std::move(member.mapped())));
      }
      break;
  }
  return j;
}

// The way back is not exact: a true or 1.5 that was read as text is written as a quoted string, an
// array as an object.
json::Value ToValue(const Json& j) {
  switch (j.kind) {
    case Json::Kind::Null: return {};
    case Json::Kind::Number: return json::Value::Integer(j.number);
    case Json::Kind::Text: return json::Value::Text(j.text);
    case Json::Kind::Object: {
      json::Value v = json::Value::Object();
      for (const auto& [key, member] : j.object) v.o.emplace(key, ToValue(member));
      return v;
    }
  }
  return {};
}

// At p/u, {"g":5,"l":{"3":2}} writes p/u/g = 5 and p/u/l/3 = 2. A member with an empty name is
// skipped, as it would leave an empty part in the path.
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

// Needs the slash after the root: p/1/g lies within p/1, p/10 does not.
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
  std::optional<json::Value> v = json::Parse(text, {.maxDepth = maxDepth}, error);
  if (!v) return std::nullopt;
  return FromValue(std::move(*v));
}

std::string DumpJson(const Json& j) { return json::Dump(ToValue(j)); }

std::string JsonQuote(std::string_view s) { return json::Quote(s); }

void PutTree(DbTree& tree, const std::string& path, const Json& value) {
  // Keys that begin with the path's text are adjacent, but not all lie under it: p/1-x sorts
  // between p/1 and p/1/g. Such a key is stepped over, and the loop stops at the first one without
  // the prefix.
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
    // Takes one path part at a time, making objects on the way: under p/u, the key p/u/l/3 makes
    // member l, then its member 3.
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
