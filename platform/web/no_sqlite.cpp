// The browser has no SQLite: the engine's embedded SQLite file is never made
// here (Open answers none, so the engine keeps its tree in memory) and the web
// game plugs in its FileDatabase instead.
#include "platform/log.h"
#include "platform/sqlite_database.h"

namespace bc {

std::unique_ptr<SqliteDatabase> SqliteDatabase::Open(const std::string&, Log&, std::string*) { return nullptr; }
SqliteDatabase::~SqliteDatabase() = default;
DbSnapshot SqliteDatabase::Get(const std::string&) { return {}; }
std::vector<std::string> SqliteDatabase::Children(const std::string&) { return {}; }
bool SqliteDatabase::Write(const std::string&, const DbValue&) { return false; }
bool SqliteDatabase::Store(const std::string&, const DbValue&) { return false; }
bool SqliteDatabase::StoreUpdate(const std::string&, const Update&) { return false; }
bool SqliteDatabase::Atomically(const std::function<bool()>&) { return false; }

}  // namespace bc
