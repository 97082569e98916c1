// The storage in one SQLite file: for one machine and one server process
// (changes reach the listeners of this process only).
#include <sqlite3.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <mutex>

#include "server/storage.h"

namespace bc::server {
namespace {

// Owns one prepared statement from construction to destruction, so an exception can't leak it.
// Parameters are numbered from 1 and columns from 0, as in SQLite. Bind and Null return the
// statement so that calls chain into Step.
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK) Throw();
  }
  ~Stmt() { sqlite3_finalize(st_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  Stmt& Bind(int i, const std::string& t) {
    // SQLITE_TRANSIENT has SQLite copy the bytes at once, so a temporary such as path + "/" may
    // die before Step runs.
    sqlite3_bind_text(st_, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& Bind(int i, int64_t v) {
    sqlite3_bind_int64(st_, i, v);
    return *this;
  }
  Stmt& Null(int i) {
    sqlite3_bind_null(st_, i);
    return *this;
  }
  // True while there is a row.
  bool Step() {
    // An INSERT, UPDATE or DELETE without result rows does all its work in this one call and comes
    // back as SQLITE_DONE, hence false; its callers ignore the result.
    const int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    Throw();
    return false;
  }
  std::string Text(int col) {
    // NULL comes back as "", so a caller that must tell the two apart asks IsNull first. The text
    // is fetched before its byte count, since fetching may convert the value and change its
    // length.
    const unsigned char* t = sqlite3_column_text(st_, col);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(st_, col))) : "";
  }
  int64_t Int(int col) { return sqlite3_column_int64(st_, col); }
  bool IsNull(int col) { return sqlite3_column_type(st_, col) == SQLITE_NULL; }

 private:
  [[noreturn]] void Throw() {
    // Open turns on extended result codes; the low byte is the primary code. SQLITE_BUSY_SNAPSHOT,
    // 517, becomes 517 & 0xff = 5, which is SQLITE_BUSY, and so counts as retryable.
    const int code = sqlite3_extended_errcode(db_) & 0xff;
    throw StorageError(std::string("sqlite: ") + sqlite3_errmsg(db_), code == SQLITE_BUSY || code == SQLITE_LOCKED);
  }
  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
};

void Exec(sqlite3* db, const std::string& sql) {
  char* msg = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
    // The message is allocated by SQLite and must be freed here, so it is copied before the throw.
    std::string why = msg ? msg : "error";
    sqlite3_free(msg);
    const int code = sqlite3_extended_errcode(db) & 0xff;
    throw StorageError("sqlite: " + why, code == SQLITE_BUSY || code == SQLITE_LOCKED);
  }
}

// Works on a borrowed connection inside a transaction that SqliteStorage::Run has already begun;
// it neither commits nor rolls back itself. Failures leave as StorageError, which Run turns into a
// retry or an error.
class SqliteTx : public Transaction {
 public:
  explicit SqliteTx(sqlite3* db) : db_(db) {}

  Leaves Read(const std::string& path) override {
    Leaves out;
    // '0' is the byte right after '/', so in byte order the range from "a/" to "a0" holds just
    // what lies below "a": "a/b" is in, "a-b" and "ab" are out. The first test adds the node
    // itself. An empty path reads the whole tree.
    Stmt st(db_, path.empty() ? "SELECT path, i, s FROM nodes ORDER BY path"
                              : "SELECT path, i, s FROM nodes WHERE path = ?1 OR (path > ?2 AND path < ?3) ORDER BY path");
    if (!path.empty()) st.Bind(1, path).Bind(2, path + "/").Bind(3, path + "0");
    while (st.Step()) out.emplace_back(st.Text(0), st.IsNull(1) ? DbValue(st.Text(2)) : DbValue(st.Int(1)));
    return out;
  }
  void Write(const std::string& path, const DbValue& value) override {
    // Clears the old value and everything below it, so a value replaces a whole subtree. With the
    // loop that follows, writing "a/b/c" also deletes values held at "a" and "a/b": no leaf is
    // left above or below another.
    Remove(path);
    // A node above that held a value becomes a node with children.
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
      Stmt(db_, "DELETE FROM nodes WHERE path = ?1").Bind(1, path.substr(0, slash)).Step();
    Stmt st(db_, "INSERT INTO nodes(path, i, s) VALUES(?1, ?2, ?3)");
    st.Bind(1, path);
    // Exactly one of i and s is set and the other is NULL; Read tells integers from strings by
    // whether i is NULL.
    if (const int64_t* i = std::get_if<int64_t>(&value)) st.Bind(2, *i).Null(3);
    else st.Null(2).Bind(3, std::get<std::string>(value));
    st.Step();
  }
  void Remove(const std::string& path) override {
    if (path.empty()) {
      Stmt(db_, "DELETE FROM nodes").Step();
      return;
    }
    Stmt(db_, "DELETE FROM nodes WHERE path = ?1 OR (path > ?2 AND path < ?3)")
        .Bind(1, path).Bind(2, path + "/").Bind(3, path + "0").Step();
  }
  std::optional<StoredReply> Reply(const std::string& uid, const std::string& key) override {
    Stmt st(db_, "SELECT status, body, etag FROM replies WHERE uid = ?1 AND key = ?2");
    st.Bind(1, uid).Bind(2, key);
    if (!st.Step()) return std::nullopt;
    return StoredReply{static_cast<int>(st.Int(0)), st.Text(1), st.Text(2)};
  }
  void KeepReply(const std::string& uid, const std::string& key, const StoredReply& r) override {
    Stmt(db_, "INSERT INTO replies(uid, key, status, body, etag, at) VALUES(?1, ?2, ?3, ?4, ?5, strftime('%s','now'))")
        .Bind(1, uid).Bind(2, key).Bind(3, static_cast<int64_t>(r.status)).Bind(4, r.body).Bind(5, r.etag).Step();
  }
  std::vector<LedgerEntry> Ledger(const std::string& uid) override {
    std::vector<LedgerEntry> out;
    Stmt st(db_, "SELECT seq, kind, amount, cause, key, at FROM ledger WHERE uid = ?1 ORDER BY seq");
    st.Bind(1, uid);
    while (st.Step()) out.push_back(LedgerEntry{st.Int(0), st.Text(1), st.Int(2), st.Text(3), st.Text(4), st.Int(5)});
    return out;
  }
  std::optional<LedgerEntry> LedgerEntryByKey(const std::string& uid, const std::string& key) override {
    Stmt st(db_, "SELECT seq, kind, amount, cause, key, at FROM ledger WHERE uid = ?1 AND key = ?2");
    st.Bind(1, uid).Bind(2, key);
    if (!st.Step()) return std::nullopt;
    return LedgerEntry{st.Int(0), st.Text(1), st.Int(2), st.Text(3), st.Text(4), st.Int(5)};
  }
  int64_t LedgerSum(const std::string& uid) override {
    // SUM over no rows is NULL, which COALESCE turns into 0 for a player without entries.
    Stmt st(db_, "SELECT COALESCE(SUM(amount), 0) FROM ledger WHERE uid = ?1");
    st.Bind(1, uid);
    return st.Step() ? st.Int(0) : 0;
  }
  bool AppendLedger(const std::string& uid, LedgerEntry& e) override {
    // A key already in this uid's ledger makes the call a no-op: false, with e unchanged.
    // Repeating a request with the same key therefore can't book the amount twice.
    if (LedgerEntryByKey(uid, e.key)) return false;
    {
      // Numbers run per uid: the first entry gets 1, and one after seq 4 gets 5. Reading the
      // maximum and then inserting is free of races because Run's BEGIN IMMEDIATE already holds
      // the write lock.
      Stmt st(db_, "SELECT COALESCE(MAX(seq), 0) + 1 FROM ledger WHERE uid = ?1");
      st.Bind(1, uid);
      e.seq = st.Step() ? st.Int(0) : 1;
    }
    Stmt(db_, "INSERT INTO ledger(uid, seq, kind, amount, cause, key, at) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)")
        .Bind(1, uid).Bind(2, e.seq).Bind(3, e.kind).Bind(4, e.amount).Bind(5, e.cause).Bind(6, e.key).Bind(7, e.atMs)
        .Step();
    return true;
  }
  std::optional<Account> AccountByEmail(const std::string& email) override {
    Stmt st(db_, "SELECT uid, email, password FROM accounts WHERE email = ?1");
    st.Bind(1, email);
    if (!st.Step()) return std::nullopt;
    return Account{st.Text(0), st.Text(1), st.Text(2)};
  }
  bool AddAccount(const Account& a) override {
    Stmt st(db_, "INSERT INTO accounts(uid, email, password) VALUES(?1, ?2, ?3) ON CONFLICT DO NOTHING");
    st.Bind(1, a.uid);
    // An account without an email is stored with NULL, which equals nothing in SQL, so
    // AccountByEmail can't find it even when asked for "".
    if (a.email.empty()) st.Null(2);
    else st.Bind(2, a.email);
    st.Bind(3, a.passwordHash).Step();
    // On a conflict the insert does nothing and the count is 0, so false means the account was not
    // added.
    return sqlite3_changes(db_) == 1;
  }
  std::optional<std::string> UidOfIdentity(const std::string& issuer, const std::string& subject) override {
    Stmt st(db_, "SELECT uid FROM identities WHERE issuer = ?1 AND subject = ?2");
    st.Bind(1, issuer).Bind(2, subject);
    if (!st.Step()) return std::nullopt;
    return st.Text(0);
  }
  void AddIdentity(const std::string& issuer, const std::string& subject, const std::string& uid) override {
    Stmt(db_, "INSERT INTO identities(issuer, subject, uid) VALUES(?1, ?2, ?3)").Bind(1, issuer).Bind(2, subject).Bind(3, uid).Step();
  }
  void AddSession(const Session& s) override {
    Stmt(db_, "INSERT INTO sessions(sid, uid, refresh, expires, revoked) VALUES(?1, ?2, ?3, ?4, ?5)")
        .Bind(1, s.sid).Bind(2, s.uid).Bind(3, s.refreshHash).Bind(4, s.expiresMs).Bind(5, int64_t{s.revoked}).Step();
  }
  std::optional<Session> SessionById(const std::string& sid) override {
    Stmt st(db_, "SELECT sid, uid, refresh, expires, revoked FROM sessions WHERE sid = ?1");
    st.Bind(1, sid);
    if (!st.Step()) return std::nullopt;
    return Session{st.Text(0), st.Text(1), st.Text(2), st.Int(3), st.Int(4) != 0};
  }
  // The uid stays as AddSession wrote it; an unknown sid matches no row and changes nothing,
  // without an error.
  void UpdateSession(const Session& s) override {
    Stmt(db_, "UPDATE sessions SET refresh = ?2, expires = ?3, revoked = ?4 WHERE sid = ?1")
        .Bind(1, s.sid).Bind(2, s.refreshHash).Bind(3, s.expiresMs).Bind(4, int64_t{s.revoked}).Step();
  }
  // The two limits differ in unit: KeepReply stamps at in seconds since 1970, while expires holds
  // the session's expiresMs.
  void Tidy(int64_t keptBefore, int64_t expiredBefore) override {
    Stmt(db_, "DELETE FROM replies WHERE at < ?1").Bind(1, keptBefore).Step();
    Stmt(db_, "DELETE FROM sessions WHERE expires < ?1").Bind(1, expiredBefore).Step();
  }
  // Only collects the change; Run passes the list on after COMMIT, so listeners don't hear of work
  // that was rolled back.
  void Announce(const Change& c) override { changes.push_back(c); }

  std::vector<Change> changes;

 private:
  sqlite3* db_;
};

// Keeps a pool of connections, each used by one Run at a time, which is what SQLITE_OPEN_NOMUTEX
// requires. mu_ guards the pool and the watcher, not the database work.
class SqliteStorage : public Storage {
 public:
  explicit SqliteStorage(std::string path) : path_(std::move(path)) {}
  // Closes only connections that are back in the pool, so every Run must have returned before the
  // storage is destroyed.
  ~SqliteStorage() override {
    for (sqlite3* db : idle_) sqlite3_close(db);
  }

  sqlite3* Open(std::string* error) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
      if (error) *error = "cannot open " + path_ + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
      // A failed open can still hand out a handle that needs closing; closing null does nothing.
      sqlite3_close(db);
      return nullptr;
    }
    // A statement that meets another connection's lock waits up to 5000 ms before it fails as
    // busy.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_extended_result_codes(db, 1);
    // synchronous and foreign_keys are settings of the connection, not of the file, so they are
    // applied at every open.
    try {
      // An acknowledged write is on the disk: the journal is synced at every commit.
      Exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON");
    } catch (const StorageError& e) {
      if (error) *error = e.what();
      sqlite3_close(db);
      return nullptr;
    }
    return db;
  }

  bool Migrate(std::string* error) {
    sqlite3* db = Open(error);
    if (!db) return false;
    bool ok = true;
    try {
      // Taking the write lock before reading the version keeps two processes that start together
      // from running the same steps.
      Exec(db, "BEGIN IMMEDIATE");
      Exec(db, "CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL)");
      int64_t version = 0;
      {
        Stmt st(db, "SELECT version FROM schema_version");
        if (st.Step()) version = st.Int(0);
        else Exec(db, "INSERT INTO schema_version(version) VALUES(0)");
      }
      const auto& steps = Migrations();
      if (version > static_cast<int64_t>(steps.size()))
        throw StorageError("the database was made by a newer server (schema " + std::to_string(version) + ")", false);
      // Step k takes the schema from version k to k + 1: at version 2 with 5 steps, steps 2, 3 and
      // 4 run and 5 is recorded. New steps must go at the end, since a position already passed
      // isn't run again.
      for (size_t k = static_cast<size_t>(version); k < steps.size(); ++k) Exec(db, steps[k].sqlite);
      Exec(db, "UPDATE schema_version SET version = " + std::to_string(steps.size()));
      Exec(db, "COMMIT");
      version_ = static_cast<int>(steps.size());
    } catch (const StorageError& e) {
      if (error) *error = e.what();
      // Calls SQLite directly because Exec would throw out of this handler if there were no
      // transaction to roll back.
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      ok = false;
    }
    Give(db);
    return ok;
  }

  // True means the storage worked, even when body returned false and its writes were rolled back.
  // A retry calls body again from the start, so whatever it changes outside the transaction must
  // bear repeating.
  bool Run(const std::function<bool(Transaction&)>& body, std::string* error) override {
    sqlite3* db = Take(error);
    if (!db) return false;
    bool ok = false;
    for (int attempt = 0;; ++attempt) {
      // A new object for each attempt, so changes announced in a failed one are dropped.
      SqliteTx tx(db);
      try {
        // Takes the write lock up front, so a body that reads and then writes can't be refused the
        // lock halfway.
        Exec(db, "BEGIN IMMEDIATE");
        if (body(tx)) {
          Exec(db, "COMMIT");
          Tell(tx.changes);
        } else {
          Exec(db, "ROLLBACK");
        }
        ok = true;
        break;
      } catch (const StorageError& e) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        // Attempts count from 0, so a busy database gets six tries in all; other errors end the
        // loop at once.
        if (!e.retryable || attempt >= 5) {
          if (error) *error = e.what();
          break;
        }
      }
    }
    Give(db);
    return ok;
  }

  // There is one watcher: a second call replaces the first. io must stay alive until StopWatching.
  void Watch(boost::asio::io_context& io, std::function<void(const Change&)> onChange) override {
    std::lock_guard lock(mu_);
    io_ = &io;
    onChange_ = std::move(onChange);
  }
  // Nothing more is posted after this returns, but callbacks posted earlier may still run.
  void StopWatching() override {
    std::lock_guard lock(mu_);
    io_ = nullptr;
  }
  int schemaVersion() override { return version_; }

 private:
  sqlite3* Take(std::string* error) {
    {
      std::lock_guard lock(mu_);
      if (!idle_.empty()) {
        sqlite3* db = idle_.back();
        idle_.pop_back();
        return db;
      }
    }
    // Opens outside the lock, so a slow open doesn't hold up other threads. The pool grows to the
    // largest number of connections in use at once.
    return Open(error);
  }
  void Give(sqlite3* db) {
    std::lock_guard lock(mu_);
    idle_.push_back(db);
  }
  void Tell(const std::vector<Change>& changes) {
    if (changes.empty()) return;
    std::lock_guard lock(mu_);
    if (!io_) return;
    // Posting moves the callback from the thread that committed to the watcher's io_context. Each
    // handler carries its own copies of the callback and the change, so it needs neither the lock
    // nor this object.
    for (const Change& c : changes) boost::asio::post(*io_, [fn = onChange_, c] { fn(c); });
  }

  std::string path_;
  std::mutex mu_;
  std::vector<sqlite3*> idle_;
  boost::asio::io_context* io_ = nullptr;
  std::function<void(const Change&)> onChange_;
  int version_ = 0;
};

}  // namespace

std::unique_ptr<Storage> OpenSqliteStorage(const std::string& path, std::string* error) {
  auto s = std::make_unique<SqliteStorage>(path);
  // Migrating before the storage is handed out means callers only see the current schema. On
  // failure s is destroyed here, which closes the connection Migrate put in the pool.
  if (!s->Migrate(error)) return nullptr;
  return s;
}

}  // namespace bc::server
