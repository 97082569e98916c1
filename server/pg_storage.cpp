// The storage in PostgreSQL (libpq): any number of server processes share it;
// every commit's changes go out with NOTIFY and each process LISTENs, so a
// write through one process reaches the listeners of all.
#include <libpq-fe.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstring>
#include <memory>
#include <mutex>

#include "server/storage.h"

namespace bc::server {
namespace {

constexpr const char* kChannel = "bc_changes";
constexpr size_t kMaxNotify = 7000;  // PostgreSQL takes payloads under 8000 bytes

struct ResultFree {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

// Turns a failed libpq call into a StorageError. 40001 is a serialization failure and 40P01 a
// deadlock: running the same transaction again can succeed, so these are marked retryable. r may
// be null, and then the connection's message is used; r stays owned by the caller.
[[noreturn]] void Throw(PGconn* c, PGresult* r) {
  const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  const bool retry = state && (!std::strcmp(state, "40001") || !std::strcmp(state, "40P01"));
  std::string why = r ? PQresultErrorMessage(r) : PQerrorMessage(c);
  while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
  throw StorageError("postgresql: " + why, retry);
}

// Sends one statement with its parameters as text, $1 being params[0], and returns only on
// success. PQexecParams takes a single command, so Migrate uses PQexec for its steps. After a
// failure inside a transaction PostgreSQL refuses further statements until the ROLLBACK that Run
// and Migrate send.
Result Exec(PGconn* c, const char* sql, const std::vector<std::string>& params = {}) {
  std::vector<const char*> values;
  std::vector<int> lengths;
  for (const std::string& p : params) {
    values.push_back(p.c_str());
    lengths.push_back(static_cast<int>(p.size()));
  }
  Result r(PQexecParams(c, sql, static_cast<int>(params.size()), nullptr, values.data(), lengths.data(), nullptr, 0));
  const ExecStatusType st = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) Throw(c, r.get());
  return r;
}

// A NULL cell comes back as an empty string, which is why Read asks PQgetisnull first.
std::string Cell(const Result& r, int row, int col) {
  return std::string(PQgetvalue(r.get(), row, col), static_cast<size_t>(PQgetlength(r.get(), row, col)));
}

// Takes cells by position, so the SELECTs that feed it must keep the order seq, kind, amount,
// cause, key, at.
LedgerEntry Entry(const Result& r, int k) {
  return LedgerEntry{std::stoll(Cell(r, k, 0)), Cell(r, k, 1), std::stoll(Cell(r, k, 2)), Cell(r, k, 3), Cell(r, k, 4),
                     std::stoll(Cell(r, k, 5))};
}

// One transaction's view of the tables, over a connection it borrows. Run sends the BEGIN and
// COMMIT, so the object is of use only inside Run's body.
class PgTx : public Transaction {
 public:
  explicit PgTx(PGconn* c) : c_(c) {}

  // Returns the leaf at path and those below it. '0' is the character right after '/', so for
  // "p/u1" the range from "p/u1/" to "p/u10" holds "p/u1/qor" but not "p/u10/qor". This needs
  // paths compared in byte order. An empty path reads the whole tree.
  Leaves Read(const std::string& path) override {
    Result r = path.empty() ? Exec(c_, "SELECT path, i, s FROM nodes ORDER BY path")
                            : Exec(c_, "SELECT path, i, s FROM nodes WHERE path = $1 OR (path > $2 AND path < $3) ORDER BY path",
                                   {path, path + "/", path + "0"});
    Leaves out;
    for (int k = 0; k < PQntuples(r.get()); ++k) {
      if (PQgetisnull(r.get(), k, 1)) out.emplace_back(Cell(r, k, 0), DbValue(Cell(r, k, 2)));
      else out.emplace_back(Cell(r, k, 0), DbValue(static_cast<int64_t>(std::stoll(Cell(r, k, 1)))));
    }
    return out;
  }
  // Keeps the rule that a path is either a leaf or has children, never both. Writing "p/u1/qor"
  // removes that leaf and anything below it, then any leaf at "p" or "p/u1", and then inserts. One
  // of i and s stays NULL, which is how Read tells numbers from strings.
  void Write(const std::string& path, const DbValue& value) override {
    Remove(path);
    std::vector<std::string> above;
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
      above.push_back(path.substr(0, slash));
    for (const std::string& a : above) Exec(c_, "DELETE FROM nodes WHERE path = $1", {a});
    if (const int64_t* i = std::get_if<int64_t>(&value))
      Exec(c_, "INSERT INTO nodes(path, i, s) VALUES($1, $2::bigint, NULL)", {path, std::to_string(*i)});
    else
      Exec(c_, "INSERT INTO nodes(path, i, s) VALUES($1, NULL, $2)", {path, std::get<std::string>(value)});
  }
  void Remove(const std::string& path) override {
    if (path.empty()) Exec(c_, "DELETE FROM nodes");
    else Exec(c_, "DELETE FROM nodes WHERE path = $1 OR (path > $2 AND path < $3)", {path, path + "/", path + "0"});
  }
  std::optional<StoredReply> Reply(const std::string& uid, const std::string& key) override {
    Result r = Exec(c_, "SELECT status, body, etag FROM replies WHERE uid = $1 AND key = $2", {uid, key});
    if (PQntuples(r.get()) == 0) return std::nullopt;
    return StoredReply{std::stoi(Cell(r, 0, 0)), Cell(r, 0, 1), Cell(r, 0, 2)};
  }
  void KeepReply(const std::string& uid, const std::string& key, const StoredReply& rep) override {
    Exec(c_,
         "INSERT INTO replies(uid, key, status, body, etag, at) VALUES($1, $2, $3::int, $4, $5,"
         " extract(epoch from now())::bigint)",
         {uid, key, std::to_string(rep.status), rep.body, rep.etag});
  }
  std::vector<LedgerEntry> Ledger(const std::string& uid) override {
    Result r = Exec(c_, "SELECT seq, kind, amount, cause, key, at FROM ledger WHERE uid = $1 ORDER BY seq", {uid});
    std::vector<LedgerEntry> out;
    for (int k = 0; k < PQntuples(r.get()); ++k) out.push_back(Entry(r, k));
    return out;
  }
  std::optional<LedgerEntry> LedgerEntryByKey(const std::string& uid, const std::string& key) override {
    Result r = Exec(c_, "SELECT seq, kind, amount, cause, key, at FROM ledger WHERE uid = $1 AND key = $2", {uid, key});
    if (PQntuples(r.get()) == 0) return std::nullopt;
    return Entry(r, 0);
  }
  int64_t LedgerSum(const std::string& uid) override {
    Result r = Exec(c_, "SELECT COALESCE(SUM(amount), 0) FROM ledger WHERE uid = $1", {uid});
    return std::stoll(Cell(r, 0, 0));
  }
  // Numbers entries per player from 1: after a highest seq of 7 the new one gets 8, and e.seq is
  // set for the caller. A used key returns false and leaves e alone. Reading the maximum and then
  // inserting relies on Run's serializable isolation to keep two appends from both committing the
  // same seq.
  bool AppendLedger(const std::string& uid, LedgerEntry& e) override {
    if (LedgerEntryByKey(uid, e.key)) return false;
    Result r = Exec(c_, "SELECT COALESCE(MAX(seq), 0) + 1 FROM ledger WHERE uid = $1", {uid});
    e.seq = std::stoll(Cell(r, 0, 0));
    Exec(c_,
         "INSERT INTO ledger(uid, seq, kind, amount, cause, key, at) VALUES($1, $2::bigint, $3, $4::bigint, $5, $6,"
         " $7::bigint)",
         {uid, std::to_string(e.seq), e.kind, std::to_string(e.amount), e.cause, e.key, std::to_string(e.atMs)});
    return true;
  }
  std::optional<Account> AccountByEmail(const std::string& email) override {
    Result r = Exec(c_, "SELECT uid, email, password FROM accounts WHERE email = $1", {email});
    if (PQntuples(r.get()) == 0) return std::nullopt;
    return Account{Cell(r, 0, 0), Cell(r, 0, 1), Cell(r, 0, 2)};
  }
  // Returns whether a row was added. ON CONFLICT DO NOTHING makes a clash show as 0 rows instead
  // of an error, which would abort the surrounding transaction. An empty e-mail is stored as NULL,
  // which equals nothing in SQL, so AccountByEmail does not match it.
  bool AddAccount(const Account& a) override {
    Result r = a.email.empty()
                   ? Exec(c_, "INSERT INTO accounts(uid, email, password) VALUES($1, NULL, $2) ON CONFLICT DO NOTHING",
                          {a.uid, a.passwordHash})
                   : Exec(c_, "INSERT INTO accounts(uid, email, password) VALUES($1, $2, $3) ON CONFLICT DO NOTHING",
                          {a.uid, a.email, a.passwordHash});
    return std::strcmp(PQcmdTuples(r.get()), "1") == 0;
  }
  std::optional<std::string> UidOfIdentity(const std::string& issuer, const std::string& subject) override {
    Result r = Exec(c_, "SELECT uid FROM identities WHERE issuer = $1 AND subject = $2", {issuer, subject});
    if (PQntuples(r.get()) == 0) return std::nullopt;
    return Cell(r, 0, 0);
  }
  void AddIdentity(const std::string& issuer, const std::string& subject, const std::string& uid) override {
    Exec(c_, "INSERT INTO identities(issuer, subject, uid) VALUES($1, $2, $3)", {issuer, subject, uid});
  }
  void AddSession(const Session& s) override {
    Exec(c_, "INSERT INTO sessions(sid, uid, refresh, expires, revoked) VALUES($1, $2, $3, $4::bigint, $5::int)",
         {s.sid, s.uid, s.refreshHash, std::to_string(s.expiresMs), s.revoked ? "1" : "0"});
  }
  std::optional<Session> SessionById(const std::string& sid) override {
    Result r = Exec(c_, "SELECT sid, uid, refresh, expires, revoked FROM sessions WHERE sid = $1", {sid});
    if (PQntuples(r.get()) == 0) return std::nullopt;
    return Session{Cell(r, 0, 0), Cell(r, 0, 1), Cell(r, 0, 2), std::stoll(Cell(r, 0, 3)), Cell(r, 0, 4) != "0"};
  }
  void UpdateSession(const Session& s) override {
    Exec(c_, "UPDATE sessions SET refresh = $2, expires = $3::bigint, revoked = $4::int WHERE sid = $1",
         {s.sid, s.refreshHash, std::to_string(s.expiresMs), s.revoked ? "1" : "0"});
  }
  // The cutoffs use different units: replies.at holds seconds, set by KeepReply, while
  // sessions.expires holds the milliseconds of Session::expiresMs.
  void Tidy(int64_t keptBefore, int64_t expiredBefore) override {
    Exec(c_, "DELETE FROM replies WHERE at < $1::bigint", {std::to_string(keptBefore)});
    Exec(c_, "DELETE FROM sessions WHERE expires < $1::bigint", {std::to_string(expiredBefore)});
  }
  // pg_notify takes part in the transaction, so listeners hear of the change only after COMMIT and
  // a rollback drops it. The payload shrinks in steps: the full change, the change without its
  // keys, then a bare Resync.
  void Announce(const Change& c) override {
    std::string payload = EncodeChange(c);
    if (payload.size() > kMaxNotify) {
      // Too long to send: the listeners read the written node whole instead.
      Change whole = c;
      whole.keys.clear();
      payload = EncodeChange(whole);
      if (payload.size() > kMaxNotify) payload = EncodeChange(Change{Change::Kind::Resync, {}, {}, {}});
    }
    Exec(c_, "SELECT pg_notify($1, $2)", {kChannel, payload});
  }

 private:
  PGconn* c_;
};

// Shared with the pending handlers, so timer and socket live until those have run, even after
// StopWatching.
struct Listening {
  PGconn* conn = nullptr;
  std::unique_ptr<boost::asio::posix::stream_descriptor> socket;
  std::unique_ptr<boost::asio::steady_timer> retry;
};

// Keeps a pool of idle connections for Run and a separate one that listens. mu_ guards idle_
// alone; the listening state has no lock, so Watch, StopWatching and the handlers must not
// overlap.
class PgStorage : public Storage {
 public:
  explicit PgStorage(std::string conninfo) : conninfo_(std::move(conninfo)) {}
  ~PgStorage() override {
    StopWatching();
    for (PGconn* c : idle_) PQfinish(c);
  }

  PGconn* Connect(std::string* error) {
    PGconn* c = PQconnectdb(conninfo_.c_str());
    // A failed PQconnectdb still hands back an object to finish, and its message must be copied
    // before that.
    if (PQstatus(c) != CONNECTION_OK) {
      // libpq's message can repeat the connection string's host, never its password.
      if (error) *error = std::string("postgresql: cannot connect: ") + PQerrorMessage(c);
      PQfinish(c);
      return nullptr;
    }
    PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
    return c;
  }

  // Brings the schema up to date in one transaction. With version 2 stored and five steps,
  // steps[2] to steps[4] run and 5 is stored. PostgreSQL rolls back table changes too, so a
  // failing step leaves the old schema and version. schema_version keeps a single row, which the
  // UPDATE without WHERE relies on.
  bool Migrate(std::string* error) {
    PGconn* c = Connect(error);
    if (!c) return false;
    bool ok = true;
    try {
      Exec(c, "BEGIN");
      // Two processes starting together migrate one after the other.
      Exec(c, "SELECT pg_advisory_xact_lock(7274010)");
      Exec(c, "CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL)");
      Result r = Exec(c, "SELECT version FROM schema_version");
      int64_t version = 0;
      if (PQntuples(r.get()) > 0) version = std::stoll(Cell(r, 0, 0));
      else Exec(c, "INSERT INTO schema_version(version) VALUES(0)");
      const auto& steps = Migrations();
      if (version > static_cast<int64_t>(steps.size()))
        throw StorageError("the database was made by a newer server (schema " + std::to_string(version) + ")", false);
      for (size_t k = static_cast<size_t>(version); k < steps.size(); ++k) {
        Result step(PQexec(c, steps[k].postgresql));
        if (!step || PQresultStatus(step.get()) != PGRES_COMMAND_OK) Throw(c, step.get());
      }
      Exec(c, "UPDATE schema_version SET version = $1::int", {std::to_string(steps.size())});
      Exec(c, "COMMIT");
      version_ = static_cast<int>(steps.size());
    } catch (const StorageError& e) {
      if (error) *error = e.what();
      PQclear(PQexec(c, "ROLLBACK"));
      ok = false;
    }
    Give(c);
    return ok;
  }

  // Runs body in a serializable transaction, at most nine times: one try and eight more. body may
  // thus start over, so its effects outside the transaction must bear repeating. When body returns
  // false the work is rolled back, yet Run returns true; false means a database error. Failing to
  // get a connection is not retried.
  bool Run(const std::function<bool(Transaction&)>& body, std::string* error) override {
    for (int attempt = 0;; ++attempt) {
      PGconn* c = Take(error);
      if (!c) return false;
      bool committing = false;
      try {
        Exec(c, "BEGIN ISOLATION LEVEL SERIALIZABLE");
        PgTx tx(c);
        if (body(tx)) {
          committing = true;
          Exec(c, "COMMIT");
        } else {
          Exec(c, "ROLLBACK");
        }
        Give(c);
        return true;
      } catch (const StorageError& e) {
        // A broken connection is closed, not pooled. A usable one is rolled back first, so the
        // next Take does not get one inside a failed transaction.
        const bool broken = PQstatus(c) != CONNECTION_OK;
        if (broken) PQfinish(c);
        else {
          PQclear(PQexec(c, "ROLLBACK"));
          Give(c);
        }
        // A connection lost during COMMIT leaves its outcome unknown: the
        // client hears of a failure and retries with its idempotency key.
        const bool again = (e.retryable || (broken && !committing)) && attempt < 8;
        if (!again) {
          if (error) *error = e.what();
          return false;
        }
      }
    }
  }

  void Watch(boost::asio::io_context& io, std::function<void(const Change&)> onChange) override {
    io_ = &io;
    onChange_ = std::move(onChange);
    listen_ = std::make_shared<Listening>();
    listen_->retry = std::make_unique<boost::asio::steady_timer>(io);
    StartListening(false);
  }

  // Does nothing when not watching, so the destructor can call it again. Closing the socket ends
  // its pending wait with an error, and resetting listen_ makes a handler that had already
  // completed fail its comparison and return.
  void StopWatching() override {
    if (!listen_) return;
    listen_->retry->cancel();
    if (listen_->socket) {
      listen_->socket->cancel();
      listen_->socket->close();
    }
    if (listen_->conn) PQfinish(listen_->conn);
    listen_->conn = nullptr;
    listen_.reset();
  }

  int schemaVersion() override { return version_; }

 private:
  // Opens the listening connection, or tries again after a second. missed says that changes may
  // have gone unheard. The Resync goes out only once LISTEN has succeeded, so a write is covered
  // either by the re-read or by a later notice.
  void StartListening(bool missed) {
    std::shared_ptr<Listening> l = listen_;
    if (!l) return;
    std::string error;
    PGconn* c = Connect(&error);
    Result r;
    if (c) r.reset(PQexec(c, "LISTEN bc_changes"));
    if (!c || !r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
      if (c) PQfinish(c);
      l->retry->expires_after(std::chrono::seconds(1));
      l->retry->async_wait([this, l](const boost::system::error_code& ec) {
        if (!ec && listen_ == l) StartListening(true);
      });
      return;
    }
    l->conn = c;
    // libpq and the asio descriptor each close the descriptor they hold, so asio gets a duplicate.
    l->socket = std::make_unique<boost::asio::posix::stream_descriptor>(*io_, ::dup(PQsocket(c)));
    // Anything written while no one listened is read again by every listener.
    if (missed) onChange_(Change{Change::Kind::Resync, {}, {}, {}});
    WaitForNotice(l);
  }

  // Waits for readability only and leaves the reading to libpq. One wake-up can bring several
  // notices, so the queue is emptied before the next wait. Text that DecodeChange rejects is
  // skipped.
  void WaitForNotice(const std::shared_ptr<Listening>& l) {
    l->socket->async_wait(boost::asio::posix::stream_descriptor::wait_read,
                          [this, l](const boost::system::error_code& ec) {
                            if (ec || listen_ != l) return;
                            if (!PQconsumeInput(l->conn)) {
                              l->socket->close();
                              PQfinish(l->conn);
                              // Cleared so that StopWatching does not finish the connection a
                              // second time if reconnecting fails.
                              l->conn = nullptr;
                              StartListening(true);
                              return;
                            }
                            while (PGnotify* n = PQnotifies(l->conn)) {
                              if (std::optional<Change> c = DecodeChange(n->extra)) onChange_(*c);
                              PQfreemem(n);
                            }
                            WaitForNotice(l);
                          });
  }

  // Connect runs after the lock is released, so a slow connect does not hold up other threads. The
  // pool has no upper limit: overlapping Runs each take a connection, and Give keeps them all.
  PGconn* Take(std::string* error) {
    {
      std::lock_guard lock(mu_);
      if (!idle_.empty()) {
        PGconn* c = idle_.back();
        idle_.pop_back();
        return c;
      }
    }
    return Connect(error);
  }
  void Give(PGconn* c) {
    std::lock_guard lock(mu_);
    idle_.push_back(c);
  }

  std::string conninfo_;
  std::mutex mu_;
  std::vector<PGconn*> idle_;
  boost::asio::io_context* io_ = nullptr;
  std::function<void(const Change&)> onChange_;
  std::shared_ptr<Listening> listen_;
  int version_ = 0;
};

}  // namespace

// Returns null with the reason in error when migration fails, so a caller never holds storage with
// an outdated schema.
std::unique_ptr<Storage> OpenPostgresStorage(const std::string& conninfo, std::string* error) {
  auto s = std::make_unique<PgStorage>(conninfo);
  if (!s->Migrate(error)) return nullptr;
  return s;
}

}  // namespace bc::server
