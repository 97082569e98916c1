// The cloud profile's tree kept in an SQLite file in the per-user data folder:
// the embedded stand-in for the hosted database, with the rules and answer
// queue of RuledDatabase.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ruled_database.h"

struct sqlite3;

namespace bc {

class Log;

class SqliteDatabase : public RuledDatabase {
 public:
  // Opens or creates the file. One that reads but is not a sound database is
  // logged, kept aside as "<file>.corrupt-<time>" and replaced by a new one.
  // One that cannot be read or written (a full disk, no access, an I/O error)
  // is no sign of damage: it is left where it is and none is answered, with the
  // reason in *problem (when given) to tell the player and try again later.
  static std::unique_ptr<SqliteDatabase> Open(const std::string& path, Log& log, std::string* problem = nullptr);
  ~SqliteDatabase() override;

  // Direct access for the operators' console and tests (no rules, no queue).
  DbSnapshot Get(const std::string& path) override;
  std::vector<std::string> Children(const std::string& path);
  bool Write(const std::string& path, const DbValue& value);

 protected:
  bool Store(const std::string& path, const DbValue& value) override;
  bool StoreUpdate(const std::string& path, const Update& update) override;
  bool Atomically(const std::function<bool()>& body) override;

 private:
  SqliteDatabase(sqlite3* db, Log& log) : RuledDatabase(log), db_(db) {}
  bool Exec(const char* sql);

  sqlite3* db_;
};

}  // namespace bc
