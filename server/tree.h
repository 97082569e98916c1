// The cloud tree as the server keeps it: nodes stored as leaves (full path and
// value), the key and path limits of the protocol, and the conversions between
// leaves and JSON.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/database.h"
#include "server/json.h"

namespace bc::server {

constexpr int kMaxDepth = 32;           // keys in a path, counting those inside a body
constexpr size_t kMaxKeyBytes = 768;

// Leaves in path order: the node's own value and those of everything below it.
using Leaves = std::vector<std::pair<std::string, DbValue>>;

bool ValidKey(std::string_view key);
// Keys in a path ("" is the root: 0).
int PathDepth(const std::string& path);
// "a/b" + "c" = "a/b/c"; the root joins to the other side.
std::string JoinPath(const std::string& base, const std::string& rel);
// Whether path is within root (the root "" holds everything).
bool Within(const std::string& path, const std::string& root);

// The tree path of a URL path (percent-decoded, keys checked), or none with why.
std::optional<std::string> DecodeDbPath(std::string_view encoded, std::string* error);

// The leaves a JSON value makes at base; false with why for values the tree
// cannot hold (booleans, fractions, arrays), bad keys or too deep a value.
bool JsonToLeaves(const Json& value, const std::string& base, Leaves& out, std::string* error);
// The node at path as JSON (null when none), from leaves of it and below.
Json LeavesToJson(const Leaves& leaves, const std::string& path);
// The node's entity tag, quoted.
std::string ETagOf(const Json& value);

}  // namespace bc::server
