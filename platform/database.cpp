#include "platform/database.h"

#include <algorithm>
#include <climits>
#include <string>

namespace bc {

std::optional<int> CloudInt(const std::string& text) {
  if (text.empty()) return std::nullopt;
  try {
    size_t used = 0;
    const long long v = std::stoll(text, &used);
    // stoll stops at the first character it cannot use, so "12a" gives 12 with used = 2 and is
    // refused here. Text without digits, or too long for 64 bits, throws and ends in the catch.
    if (used != text.size() || v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return static_cast<int>(v);
  } catch (...) {
    return std::nullopt;
  }
}

std::string DbChild::Field(std::string_view name) const {
  for (const auto& [k, v] : fields)
    if (k == name) return v;
  return {};
}

// The pointer leads into children, so it is good only while this snapshot lives and its list is
// unchanged.
const DbChild* DbSnapshot::Child(std::string_view key) const {
  for (const DbChild& c : children)
    if (c.key == key) return &c;
  return nullptr;
}

void MemoryDatabase::Set(const std::string& path, DbValue value) {
  if (std::holds_alternative<std::monostate>(value)) {
    // Deleting a node deletes what lies under it.
    for (auto it = values_.begin(); it != values_.end();)
      it = it->first == path || it->first.starts_with(path + "/") ? values_.erase(it) : std::next(it);
  } else {
    values_[path] = std::move(value);
  }
  // A listener on "p/1" hears a write to "p/1/g" below it and to "p" above it, since deleting "p"
  // takes "p/1" along. Values are not compared, so storing the same value again also queues a
  // call.
  for (const auto& [id, l] : listeners_)
    if (path == l.first || path.starts_with(l.first + "/") || l.first.starts_with(path + "/"))
      pending_.emplace_back(l.first, l.second);
}

void MemoryDatabase::Read(const std::string& path, ReadCallback done) { pending_.emplace_back(path, std::move(done)); }

int MemoryDatabase::Listen(const std::string& path, ReadCallback changed) {
  listeners_.push_back({nextListener_, {path, changed}});
  pending_.emplace_back(path, std::move(changed));
  return nextListener_++;
}

// Calls already queued in pending_ still go out on the next Pump.
void MemoryDatabase::Unlisten(int id) {
  std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
}

DbSnapshot SnapshotOf(const std::map<std::string, DbValue>& tree, const std::string& path) {
  DbSnapshot s;
  if (auto it = tree.find(path); it != tree.end()) {
    s.exists = true;
    if (const int64_t* i = std::get_if<int64_t>(&it->second))
      s.value = std::to_string(*i);
    else if (const std::string* t = std::get_if<std::string>(&it->second))
      s.value = *t;
  }
  // The closing slash keeps "p/10" out of a read of "p/1".
  const std::string prefix = path + "/";
  std::string lastChild;
  for (auto it = tree.lower_bound(prefix); it != tree.end() && it->first.starts_with(prefix); ++it) {
    // A node with no value of its own still exists when something lies under it.
    s.exists = true;
    const std::string rest = it->first.substr(prefix.size());
    const size_t slash = rest.find('/');
    const std::string child = rest.substr(0, slash);
    if (child != lastChild) {
      ++s.childrenCount;
      s.children.push_back({child, false, {}, {}});
      lastChild = child;
    }
    std::string text;
    if (const int64_t* i = std::get_if<int64_t>(&it->second))
      text = std::to_string(*i);
    else if (const std::string* t = std::get_if<std::string>(&it->second))
      text = *t;
    DbChild& c = s.children.back();
    if (slash == std::string::npos) {
      c.hasValue = true;
      c.value = std::move(text);
    } else if (rest.find('/', slash + 1) == std::string::npos) {
      // Reading "p" with "p/1/g" = 5 stored gives child "1" with field "g" = "5". Deeper paths
      // such as "p/1/g/x" add no field.
      c.fields.emplace_back(rest.substr(slash + 1), std::move(text));
    }
  }
  return s;
}

DbSnapshot MemoryDatabase::Snapshot(const std::string& path) const {
  DbSnapshot s;
  if (faultReads_) {
    s.faulted = true;
    return s;
  }
  return SnapshotOf(values_, path);
}

void MemoryDatabase::Transact(const std::string& path, Update update, ReadCallback done) {
  // Everything runs on the main loop, so reading and writing here cannot interleave.
  const DbSnapshot before = Snapshot(path);
  // A faulted read skips the update, so no value is worked out from a node that could not be read.
  if (!before.faulted) Set(path, update(before));
  if (done) pending_.emplace_back(path, std::move(done));
}

void MemoryDatabase::RunTransaction(Batch batch, Done done) {
  bool faulted = false;
  const DbReader read = [&](const std::string& path) {
    DbSnapshot s = Snapshot(path);
    // The fault is remembered here, so the writes are dropped even when the batch overlooks it.
    faulted = faulted || s.faulted;
    return s;
  };
  std::optional<DbWrites> writes = batch ? batch(read) : std::nullopt;
  const bool stored = writes && !faulted;
  // Writes start after the batch has returned, so its reads never see its own changes.
  if (stored)
    for (auto& [path, value] : *writes) Set(path, std::move(value));
  if (done) done_.push_back([done, stored] { done(stored); });
}

void MemoryDatabase::Pump() {
  std::vector<std::pair<std::string, ReadCallback>> due;
  // Swapping first lets callbacks queue new work without disturbing the loops; that work waits for
  // the next Pump.
  due.swap(pending_);
  std::vector<std::function<void()>> finished;
  finished.swap(done_);
  for (auto& [path, cb] : due)
    if (cb) cb(Snapshot(path));
  for (auto& fn : finished) fn();
}

namespace {
DbSnapshot Faulted() {
  DbSnapshot s;
  s.faulted = true;
  return s;
}
}  // namespace

void UnavailableDatabase::Read(const std::string&, ReadCallback done) {
  if (done) due_.push_back([done] { done(Faulted()); });
}

int UnavailableDatabase::Listen(const std::string&, ReadCallback changed) {
  if (changed) due_.push_back([changed] { changed(Faulted()); });
  // MemoryDatabase hands out ids from 1, so 0 matches none of its listeners.
  return 0;
}

void UnavailableDatabase::Transact(const std::string&, Update, ReadCallback done) {
  ++failures_;
  if (done) due_.push_back([done] { done(Faulted()); });
}

void UnavailableDatabase::RunTransaction(Batch, Done done) {
  ++failures_;
  if (done) due_.push_back([done] { done(false); });
}

void UnavailableDatabase::Pump() {
  std::vector<std::function<void()>> due;
  due.swap(due_);
  for (auto& fn : due) fn();
}

std::optional<DbValue> MemoryDatabase::Get(const std::string& path) const {
  auto it = values_.find(path);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::pair<std::string, DbValue>> MemoryDatabase::Subtree(const std::string& path) const {
  std::vector<std::pair<std::string, DbValue>> out;
  for (auto it = values_.lower_bound(path); it != values_.end(); ++it) {
    // "p/1-x" sorts between "p/1" and "p/1/g" because '-' comes before '/', so such a neighbour is
    // stepped over rather than ending the walk.
    if (it->first != path && !it->first.starts_with(path + "/")) {
      if (!it->first.starts_with(path)) break;  // past every path that begins with it
      continue;
    }
    out.push_back(*it);
  }
  return out;
}

}  // namespace bc
