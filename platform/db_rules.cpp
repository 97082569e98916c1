#include "platform/db_rules.h"

#include <vector>

namespace bc {
namespace {

std::vector<std::string> Segments(const std::string& path) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

bool ValidDbPath(const std::string& path) {
  if (path.empty()) return false;
  // Keys are text: a NUL or another control character would be cut or misread on the way back.
  for (unsigned char c : path)
    if (c < 0x20 || c == 0x7f) return false;
  for (const std::string& s : Segments(path))
    if (s.empty()) return false;
  return true;
}

bool DbPathWithin(const std::string& path, const std::string& root) {
  return path == root || path.starts_with(root + "/");
}

std::string DbReadRefusal(const std::string& uid, const std::string& path) {
  if (uid.empty()) return "reading needs a signed-in player";
  if (!ValidDbPath(path)) return "the rules refuse reading \"" + path + "\"";
  if (DbPathWithin(path, "o") || DbPathWithin(path, "p/" + uid)) return {};
  return "the rules refuse reading \"" + path + "\"";
}

bool DbPaidField(const std::string& uid, const std::string& path) {
  const std::string p = "p/" + uid;
  if (uid.empty() || !DbPathWithin(path, p)) return false;
  for (const char* field : {"qor", "v", "r", "p", "k", "t", "l"})
    if (DbPathWithin(path, p + "/" + field)) return true;
  return false;
}

std::string DbWriteRefusal(const std::string& uid, const std::string& path, const DbValue& value,
                           const DbLookup& stored, const DbRules& rules) {
  const std::string refused = "the rules refuse writing \"" + path + "\"";
  if (uid.empty()) return "writing needs a signed-in player";
  if (!ValidDbPath(path)) return refused;
  if (DbPathWithin(path, "p/" + uid)) {
    if (!rules.serverOwnsPaidFields || !DbPaidField(uid, path)) return {};
    // Writing back what is stored changes nothing; anything else would change what pays.
    const std::optional<std::string> now = stored(path);
    std::optional<std::string> wanted;
    if (const int64_t* n = std::get_if<int64_t>(&value)) wanted = std::to_string(*n);
    else if (const std::string* t = std::get_if<std::string>(&value)) wanted = *t;
    if (now && wanted && *now == *wanted && !now->empty()) return {};
    return refused + ": only the server changes balances, premium, restarts, purchases, withdrawals and the journey's stars";
  }
  // A withdrawal request: fields of a new entry under "w", once each, for oneself.
  const std::vector<std::string> seg = Segments(path);
  if (seg.size() != 3 || seg[0] != "w") return refused;
  if (stored(path)) return refused + ": it is already written";
  const std::optional<std::string> owner = stored("w/" + seg[1] + "/u");
  if (owner && *owner != uid) return refused + ": the request is another player's";
  // The owner field must name the one who writes it.
  if (seg[2] == "u") {
    const std::string* who = std::get_if<std::string>(&value);
    if (!who || *who != uid) return refused + ": the owner must be the writer";
  }
  return {};
}

}  // namespace bc
