// What the stored cloud trees share, whatever keeps their nodes (an SQLite file
// on the desktop, a text file in the browser): the per-player rules, the queue
// that answers on the next Pump and never inside the call, and the listeners.
// The per-player rules are those of db_rules.h; a refusal is logged. Without a
// player check (the operators' console, tests) every path is open.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/database.h"
#include "platform/db_rules.h"

namespace bc {

class Log;

class RuledDatabase : public Database {
 public:
  // The signed-in player's user id ("" when none); leave unset for full access.
  void player(std::function<std::string()> uid) { player_ = std::move(uid); }

  void Set(const std::string& path, DbValue value) override;
  void Read(const std::string& path, ReadCallback done) override;
  int Listen(const std::string& path, ReadCallback changed) override;
  void Unlisten(int id) override;
  void Transact(const std::string& path, Update update, ReadCallback done = {}) override;
  void RunTransaction(Batch batch, Done done = {}) override;
  void Pump() override;
  std::string storageProblem() const override { return problem_; }
  int storageFailures() const override { return failures_; }
  void faultReads(bool f) override { faultReads_ = f; }

  // Direct reading, without rules or queue (the operators' console, tests).
  virtual DbSnapshot Get(const std::string& path) = 0;

 protected:
  explicit RuledDatabase(Log& log) : log_(&log) {}
  // Keeps the value (nothing: removes the node and all below it); false when that failed, logged.
  virtual bool Store(const std::string& path, const DbValue& value) = 0;
  // The read and the write of an update as one step no other writer can split.
  virtual bool StoreUpdate(const std::string& path, const Update& update) { return Store(path, update(Get(path))); }
  // Runs body so that the Stores it makes are kept together only when it returns true.
  virtual bool Atomically(const std::function<bool()>& body) = 0;

  Log* log_;

 private:
  bool MayRead(const std::string& path) const;
  bool MayStore(const std::string& path, const DbValue& value);
  void Changed(const std::string& path);

  void StoreFailed(const std::string& path);

  std::function<std::string()> player_;
  std::string problem_;
  int failures_ = 0;
  std::vector<std::pair<std::string, ReadCallback>> pending_;
  std::vector<std::function<void()>> done_;
  std::vector<std::pair<int, std::pair<std::string, ReadCallback>>> listeners_;
  int nextListener_ = 1;
  bool faultReads_ = false;
};

}  // namespace bc
