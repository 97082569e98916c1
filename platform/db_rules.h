// The access rules of the cloud tree, one implementation for every place that
// keeps it: the embedded trees on the device and the server. A player with a
// user id may read "o" and its own "p/<uid>", and write its own "p/<uid>" and
// new entries under "w" (each field once, the owner field naming the writer);
// anything else is refused, with the reason. Where the server decides what pays,
// the fields that hold or record value are its own (DbPaidFields) and a player's
// write to them is refused too.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/database.h"

namespace bc {

// A path of one or more non-empty parts joined by "/", without control characters.
bool ValidDbPath(const std::string& path);
// The path is root or lies below it.
bool DbPathWithin(const std::string& path, const std::string& root);

// What a rule needs to know of the stored tree: a node's value as text ("" for
// a node that only has children), none when the node does not exist.
using DbLookup = std::function<std::optional<std::string>(const std::string& path)>;

// "" when the player uid may read (or listen to) path, else why not.
std::string DbReadRefusal(const std::string& uid, const std::string& path);
// Who decides what pays. The server does (and then only it writes the balance,
// premium, restarts, purchase records and withdrawal statuses); a tree kept on
// the device alone has no one else to decide, so the game's own account code does.
struct DbRules {
  bool serverOwnsPaidFields = false;
};

// The fields of "p/<uid>" that only the deciding side writes: the balance "qor",
// premium "v", restarts "r", purchase records "p" and their keys "k", the
// withdrawal statuses "t", and the journey's stars "l" (written on a verified
// win; the withdrawal and the free restart depend on them).
bool DbPaidField(const std::string& uid, const std::string& path);

// "" when the player uid may store value at path, given the tree as it is now.
// Under serverOwnsPaidFields, a paid field may only be written with the value
// it already holds (a whole profile written back unchanged).
std::string DbWriteRefusal(const std::string& uid, const std::string& path, const DbValue& value,
                           const DbLookup& stored, const DbRules& rules = {});

}  // namespace bc
