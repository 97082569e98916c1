// The cloud profile's tree kept in an SQLite file in the per-user data folder:
// the embedded stand-in for the hosted database. Answers reach the game on
// the next Pump, never inside the call. A signed-in player may read "o" and
// its own "p/<uid>", and write its own "p/<uid>" and new entries under "w";
// anything else is refused and logged. Without a player check (the operators'
// console) every path is open.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/database.h"

struct sqlite3;

namespace bc {

class Log;

class SqliteDatabase : public Database {
 public:
  // Opens or creates the file. One that is not a sound database is logged, kept
  // aside as "<file>.corrupt-<time>" and replaced by a new one. None when even
  // a new file cannot be made.
  static std::unique_ptr<SqliteDatabase> Open(const std::string& path, Log& log);
  ~SqliteDatabase() override;

  // The signed-in player's user id ("" when none); leave unset for full access.
  void player(std::function<std::string()> uid) { player_ = std::move(uid); }

  void Set(const std::string& path, DbValue value) override;
  void Read(const std::string& path, ReadCallback done) override;
  int Listen(const std::string& path, ReadCallback changed) override;
  void Unlisten(int id) override;
  void Transact(const std::string& path, Update update, ReadCallback done = {}) override;
  void Pump() override;

  // Direct access for the operators' console and tests (no rules, no queue).
  DbSnapshot Get(const std::string& path);
  std::vector<std::string> Children(const std::string& path);
  bool Write(const std::string& path, const DbValue& value);

 private:
  SqliteDatabase(sqlite3* db, Log& log) : db_(db), log_(&log) {}
  bool MayRead(const std::string& path) const;
  bool MayWrite(const std::string& path);
  void Changed(const std::string& path);
  bool Exec(const char* sql);

  sqlite3* db_;
  Log* log_;
  std::function<std::string()> player_;
  std::vector<std::pair<std::string, ReadCallback>> pending_;
  std::vector<std::pair<int, std::pair<std::string, ReadCallback>>> listeners_;
  int nextListener_ = 1;
};

}  // namespace bc
