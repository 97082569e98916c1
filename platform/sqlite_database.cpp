/*
 * Keeps a tree of values in one SQLite table, a row per path, so a subtree is a range of the
 * primary key and a branch needs no row of its own. Open makes the connection: it tells a damaged
 * file from one that merely cannot be read, and only a damaged one is replaced. Get rebuilds two
 * levels below a path from the ordered rows, and Write stores or deletes on the same connection.
 * StoreUpdate and Atomically wrap such calls in a transaction, so reads and writes between BEGIN
 * and COMMIT belong together and must go through db_.
 */
#include "platform/sqlite_database.h"

#include <sqlite3.h>

#include <ctime>
#include <filesystem>

#include "platform/log.h"

namespace bc {
namespace {

// A prepared statement that finalises itself.
class Statement {
 public:
  // A failed prepare leaves st_ null. Finalising null does nothing, so the destructor needs no
  // check.
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &st_, nullptr); }
  ~Statement() { sqlite3_finalize(st_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return st_ != nullptr; }
  // SQLITE_TRANSIENT makes SQLite copy the text during the call, so a temporary such as the result
  // of Below may be bound. The explicit size keeps NUL bytes inside the text.
  void Bind(int i, const std::string& text) { sqlite3_bind_text(st_, i, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT); }
  void Bind(int i, int64_t v) { sqlite3_bind_int64(st_, i, v); }
  void BindNull(int i) { sqlite3_bind_null(st_, i); }
  // A statement that was not prepared steps to SQLITE_ERROR: Get and Children then see no rows,
  // and Write answers false.
  int Step() { return st_ ? sqlite3_step(st_) : SQLITE_ERROR; }
  sqlite3_stmt* get() const { return st_; }

 private:
  sqlite3_stmt* st_ = nullptr;
};

// A text column whole, NUL bytes included; "" for none.
std::string ColumnText(sqlite3_stmt* st, int col) {
  // The text is asked for before its byte count, since reading it may convert the column and the
  // count must match the converted form.
  const unsigned char* t = sqlite3_column_text(st, col);
  return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(st, col))) : std::string();
}

// Paths below p sort between "p/" and "p0", since '0' follows '/'.
std::string Below(const std::string& p) { return p + "/"; }
// For "users/7" the open range runs from "users/7/" to "users/70": "users/7/name" falls inside,
// while "users/7" itself and "users/70" stay out.
std::string Beyond(const std::string& p) { return p + "0"; }

// Damage, as opposed to trouble reading or writing the device.
bool Corrupt(int code) { return (code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB; }

// The open file, or none with the reason and whether the file is damaged.
sqlite3* OpenFile(const std::string& path, std::string& error, bool& corrupt) {
  corrupt = false;
  sqlite3* db = nullptr;
  // FULLMUTEX serialises use of this connection between threads. CREATE lets a missing file open
  // as a new, empty database.
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    error = db ? sqlite3_errmsg(db) : "cannot open";
    corrupt = Corrupt(rc);
    // SQLite usually hands out a connection even when opening fails. It has to be closed, and only
    // after its message has been copied.
    sqlite3_close(db);
    return nullptr;
  }
  // From here on result codes carry detail in their higher bits, which is why Corrupt looks at the
  // low byte: 267 & 0xff is 11, SQLITE_CORRUPT.
  sqlite3_extended_result_codes(db, 1);
  // A lock held by another connection is waited for up to 2000 ms before a call fails as busy.
  sqlite3_busy_timeout(db, 2000);
  const char* setup =
      "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
      "CREATE TABLE IF NOT EXISTS nodes(path TEXT PRIMARY KEY, i INTEGER, s TEXT) WITHOUT ROWID;";
  char* msg = nullptr;
  // SQLite reads the file lazily, so a file that is no database commonly opens without complaint
  // and is found out by this first real access.
  if ((rc = sqlite3_exec(db, setup, nullptr, nullptr, &msg)) != SQLITE_OK) {
    error = msg ? msg : "cannot set up";
    corrupt = Corrupt(rc);
    sqlite3_free(msg);
    sqlite3_close(db);
    return nullptr;
  }
  // A sound database answers with the single row "ok"; otherwise the rows describe what is wrong,
  // so the first row is enough to decide.
  Statement check(db, "PRAGMA quick_check");
  rc = check.ok() ? check.Step() : SQLITE_ERROR;
  if (rc != SQLITE_ROW) {
    error = sqlite3_errmsg(db);
    // When the statement could not even be prepared, rc is the plain SQLITE_ERROR, so the
    // connection's own code is asked as well.
    corrupt = Corrupt(rc) || Corrupt(sqlite3_extended_errcode(db));
    sqlite3_close(db);
    return nullptr;
  }
  if (ColumnText(check.get(), 0) != "ok") {
    error = "failed its integrity check";
    corrupt = true;
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

}  // namespace

// Tries the path once, and a second time only after damage. A null result means there is no
// connection, and the reason is in the log and, when given, in *problem.
std::unique_ptr<SqliteDatabase> SqliteDatabase::Open(const std::string& path, Log& log, std::string* problem) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // A failure here is not reported by itself: without the folder the open below fails and gives
  // the reason.
  fs::create_directories(fs::path(path).parent_path(), ec);
  std::string error;
  bool corrupt = false;
  sqlite3* db = OpenFile(path, error, corrupt);
  if (!db && !corrupt) {
    // Not damage: the file stays as it is, to be opened once the device lets us.
    log.Error("cloud database " + path + " cannot be opened: " + error + "; it is kept and tried again");
    if (problem) *problem = "the cloud profile cannot be opened (" + error + ")";
    return nullptr;
  }
  if (!db) {
    // Keep the bad file (and its journal) for inspection and start a new one.
    const std::string aside = path + ".corrupt-" + std::to_string(static_cast<long long>(std::time(nullptr)));
    fs::rename(path, aside, ec);
    for (const char* suffix : {"-wal", "-shm"}) fs::remove(path + suffix, ec);
    log.Error("cloud database " + path + " is unusable (" + error + "); kept as " + aside + "; starting a new one");
    db = OpenFile(path, error, corrupt);
    if (!db) {
      log.Error("cloud database " + path + " cannot be created: " + error);
      if (problem) *problem = "the cloud profile cannot be created (" + error + ")";
      return nullptr;
    }
  }
  // The constructor is private, so std::make_unique cannot reach it. The new object takes over the
  // connection and closes it in its destructor.
  return std::unique_ptr<SqliteDatabase>(new SqliteDatabase(db, log));
}

SqliteDatabase::~SqliteDatabase() { sqlite3_close(db_); }

bool SqliteDatabase::Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Reads the node's own row, then the rows below it. A node exists when it has a row or at least
// one child, so a pure branch exists with an empty value.
DbSnapshot SqliteDatabase::Get(const std::string& path) {
  DbSnapshot s;
  Statement one(db_, "SELECT i, s FROM nodes WHERE path = ?");
  one.Bind(1, path);
  if (one.Step() == SQLITE_ROW) {
    s.exists = true;
    // Write fills one of the two columns and leaves the other NULL, so a non-NULL i marks an
    // integer, given here as decimal text.
    if (sqlite3_column_type(one.get(), 0) != SQLITE_NULL)
      s.value = std::to_string(sqlite3_column_int64(one.get(), 0));
    else
      s.value = ColumnText(one.get(), 1);
  }
  Statement below(db_, "SELECT path, i, s FROM nodes WHERE path > ? AND path < ? ORDER BY path");
  below.Bind(1, Below(path));
  below.Bind(2, Beyond(path));
  // Skips the path and its slash. For "a/b" it is 4, so the row "a/b/c/d" has its next slash at 5,
  // child "c" and field "d".
  const size_t skip = path.size() + 1;
  while (below.Step() == SQLITE_ROW) {
    const std::string p = ColumnText(below.get(), 0);
    const size_t slash = p.find('/', skip);
    // With no further slash the length is npos - skip, still far beyond the end, and substr cuts
    // it to the rest of the path.
    const std::string child = p.substr(skip, slash - skip);
    if (s.children.empty() || s.children.back().key != child) s.children.push_back({child, false, {}, {}});
    DbChild& c = s.children.back();
    std::string text = sqlite3_column_type(below.get(), 1) != SQLITE_NULL
                           ? std::to_string(sqlite3_column_int64(below.get(), 1))
                           : ColumnText(below.get(), 2);
    if (slash == std::string::npos) {
      c.hasValue = true;
      c.value = std::move(text);
    } else if (p.find('/', slash + 1) == std::string::npos) {
      // Only the level right below a child becomes a field. For "a/b", the row "a/b/c/d/e" brings
      // in child "c" but adds no field.
      c.fields.emplace_back(p.substr(slash + 1), std::move(text));
    }
  }
  s.childrenCount = static_cast<int>(s.children.size());
  if (!s.children.empty()) s.exists = true;
  return s;
}

// Names are cut from the paths of the rows in the subtree, so a child without a row of its own is
// still listed.
std::vector<std::string> SqliteDatabase::Children(const std::string& path) {
  std::vector<std::string> out;
  Statement below(db_, "SELECT path FROM nodes WHERE path > ? AND path < ? ORDER BY path");
  below.Bind(1, Below(path));
  below.Bind(2, Beyond(path));
  const size_t skip = path.size() + 1;
  while (below.Step() == SQLITE_ROW) {
    const std::string p = ColumnText(below.get(), 0);
    const std::string child = p.substr(skip, p.find('/', skip) - skip);
    if (out.empty() || out.back() != child) out.push_back(child);
  }
  return out;
}

// An empty value deletes the node with its whole subtree, and deleting what is not there still
// succeeds. Storing a value replaces that one row and leaves the rows below it alone.
bool SqliteDatabase::Write(const std::string& path, const DbValue& value) {
  if (!ValidDbPath(path)) return false;
  if (std::holds_alternative<std::monostate>(value)) {
    Statement del(db_, "DELETE FROM nodes WHERE path = ? OR (path > ? AND path < ?)");
    del.Bind(1, path);
    del.Bind(2, Below(path));
    del.Bind(3, Beyond(path));
    return del.Step() == SQLITE_DONE;
  }
  Statement put(db_, "INSERT OR REPLACE INTO nodes(path, i, s) VALUES(?, ?, ?)");
  put.Bind(1, path);
  if (const int64_t* i = std::get_if<int64_t>(&value)) {
    put.Bind(2, *i);
    put.BindNull(3);
  } else {
    put.BindNull(2);
    put.Bind(3, std::get<std::string>(value));
  }
  return put.Step() == SQLITE_DONE;
}

bool SqliteDatabase::Store(const std::string& path, const DbValue& value) {
  if (Write(path, value)) return true;
  log_->Error("cloud database: cannot write \"" + path + "\": " + sqlite3_errmsg(db_));
  return false;
}

bool SqliteDatabase::StoreUpdate(const std::string& path, const Update& update) {
  // IMMEDIATE takes the write lock first, so two processes cannot both read the old value.
  bool ok = Exec("BEGIN IMMEDIATE");
  if (ok) {
    // The update function gets the current snapshot and returns the new value. Both the read and
    // the write happen under the lock taken by BEGIN IMMEDIATE.
    ok = Write(path, update(Get(path)));
    // The trailing "&& ok" keeps the answer false when the write failed but the ROLLBACK went
    // through.
    ok = Exec(ok ? "COMMIT" : "ROLLBACK") && ok;
  }
  if (!ok) log_->Error("cloud database: cannot update \"" + path + "\": " + sqlite3_errmsg(db_));
  return ok;
}

// A body that returns false undoes its writes without a log entry here. It must not call
// StoreUpdate or Atomically, since SQLite refuses a BEGIN inside an open transaction.
bool SqliteDatabase::Atomically(const std::function<bool()>& body) {
  if (!Exec("BEGIN IMMEDIATE")) {
    log_->Error(std::string("cloud database: cannot start a transaction: ") + sqlite3_errmsg(db_));
    return false;
  }
  if (!body()) {
    Exec("ROLLBACK");
    return false;
  }
  if (Exec("COMMIT")) return true;
  log_->Error(std::string("cloud database: cannot commit: ") + sqlite3_errmsg(db_));
  // A failed COMMIT can leave the transaction open, which would make the next BEGIN fail. The
  // message is logged first because this call replaces it.
  Exec("ROLLBACK");
  return false;
}

}  // namespace bc
