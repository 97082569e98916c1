/*
 * Puts the player's rules between callers and a stored tree: a path and value are judged first,
 * then handed to the storage hooks of the derived class. Callers' callbacks are queued, in
 * pending_ for snapshots and done_ for transaction results, and Pump runs them. A queued path is
 * read when Pump reaches it, so a callback sees the tree as it is then.
 */
#include "platform/ruled_database.h"

#include "platform/log.h"

namespace bc {

bool RuledDatabase::MayRead(const std::string& path) const {
  return !player_ || DbReadRefusal(player_(), path).empty();
}

bool RuledDatabase::MayStore(const std::string& path, const DbValue& value) {
  // The path's form is checked even when no player is set; only the rules need one.
  bool ok = ValidDbPath(path);
  if (ok && player_) {
    // The rules can look up stored nodes through this reader; a missing node reads as nullopt,
    // which keeps it apart from an empty value.
    const std::string why = DbWriteRefusal(player_(), path, value, [this](const std::string& p) {
      DbSnapshot s = Get(p);
      return s.exists ? std::optional<std::string>(s.value) : std::nullopt;
    });
    ok = why.empty();
  }
  if (!ok) log_->Warning("cloud database: write to \"" + path + "\" refused");
  return ok;
}

void RuledDatabase::Changed(const std::string& path) {
  // Both directions count: a write to "a/b" wakes a listener on "a" and one on "a/b/c".
  for (const auto& [id, l] : listeners_)
    if (DbPathWithin(path, l.first) || DbPathWithin(l.first, path)) pending_.emplace_back(l.first, l.second);
}

void RuledDatabase::StoreFailed(const std::string& path) {
  ++failures_;
  problem_ = "the cloud profile could not be saved on this device (\"" + path + "\")";
}

void RuledDatabase::Set(const std::string& path, DbValue value) {
  if (!MayStore(path, value)) return;
  if (!Store(path, value)) return StoreFailed(path);
  problem_.clear();
  Changed(path);
}

void RuledDatabase::RunTransaction(Batch batch, Done done) {
  DbWrites writes;
  bool declined = false;
  const bool stored = batch && Atomically([&] {
    bool faulted = false;
    const DbReader read = [&](const std::string& path) {
      if (ValidDbPath(path) && MayRead(path) && !faultReads_) return Get(path);
      if (!faultReads_) log_->Warning("cloud database: read of \"" + path + "\" refused");
      faulted = true;
      DbSnapshot refused;
      refused.faulted = true;
      return refused;
    };
    std::optional<DbWrites> w = batch(read);
    declined = !w || faulted;
    // Every write is judged before the first Store, so the rules see the tree as it was before the
    // batch.
    for (size_t i = 0; !declined && i < w->size(); ++i) declined = !MayStore((*w)[i].first, (*w)[i].second);
    if (declined) return false;
    for (const auto& [path, value] : *w)
      if (!Store(path, value)) return false;
    // Filled only once all Stores succeeded, so a failure at a Store is reported as "a
    // transaction" and a later one by its first path.
    writes = std::move(*w);
    return true;
  });
  if (stored) problem_.clear();
  else if (batch && !declined) StoreFailed(writes.empty() ? "a transaction" : writes.front().first);
  if (stored)
    for (const auto& [path, value] : writes) Changed(path);
  if (done) done_.push_back([done, stored] { done(stored); });
}

void RuledDatabase::Read(const std::string& path, ReadCallback done) {
  if (!MayRead(path)) {
    log_->Warning("cloud database: read of \"" + path + "\" refused");
    // The empty path tells Pump to read nothing; the callback makes its own answer.
    pending_.emplace_back(std::string(), [done](const DbSnapshot&) {
      DbSnapshot refused;
      refused.faulted = true;
      if (done) done(refused);
    });
    return;
  }
  pending_.emplace_back(path, std::move(done));
}

int RuledDatabase::Listen(const std::string& path, ReadCallback changed) {
  if (!MayRead(path)) {
    log_->Warning("cloud database: listening to \"" + path + "\" refused");
    // Listener ids start at 1, so 0 can stand for a refusal.
    return 0;
  }
  listeners_.push_back({nextListener_, {path, changed}});
  pending_.emplace_back(path, std::move(changed));
  return nextListener_++;
}

void RuledDatabase::Unlisten(int id) {
  std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
}

void RuledDatabase::Transact(const std::string& path, Update update, ReadCallback done) {
  // The value an update makes is not known yet: the rules judge the path as a removal would be.
  if (!ValidDbPath(path) || !MayRead(path) || !MayStore(path, DbValue{})) {
    log_->Warning("cloud database: update of \"" + path + "\" refused");
    return;
  }
  if (faultReads_) {  // nothing is read, so nothing is written
    if (done)
      pending_.emplace_back(std::string(), [done](const DbSnapshot&) {
        DbSnapshot faulted;
        faulted.faulted = true;
        done(faulted);
      });
    return;
  }
  if (!StoreUpdate(path, update)) return StoreFailed(path);
  Changed(path);
  if (done) pending_.emplace_back(path, std::move(done));
}

void RuledDatabase::Pump() {
  std::vector<std::pair<std::string, ReadCallback>> due;
  // Swapped out first, so whatever a callback queues waits for the next Pump.
  due.swap(pending_);
  std::vector<std::function<void()>> finished;
  finished.swap(done_);
  DbSnapshot faulted;
  faulted.faulted = true;
  for (auto& [path, cb] : due)
    if (cb) cb(path.empty() ? DbSnapshot{} : faultReads_ ? faulted : Get(path));
  for (auto& fn : finished) fn();
}

}  // namespace bc
