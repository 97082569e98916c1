// Where the server keeps the tree, the accounts, the sessions and the answers
// kept for idempotency keys: one interface, an SQLite file (one machine, one
// process) or PostgreSQL (any number of server processes). Every use is a
// transaction run by Storage::Run; schemas are brought up to date by numbered
// migrations when the storage opens.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/tree.h"

namespace boost::asio {
class io_context;
}

namespace bc::server {

struct Account {
  std::string uid;
  std::string email;         // "" for an account made by an identity provider
  std::string passwordHash;  // argon2id string, "" when none
};

struct Session {
  std::string sid;
  std::string uid;
  std::string refreshHash;  // SHA-256 of the current refresh secret, hex
  int64_t expiresMs = 0;
  bool revoked = false;
};

struct StoredReply {
  int status = 0;
  std::string body;
  std::string etag;
};

// One change of a player's balance. kind: "level" (a won level's new stars),
// "premium" (the instant reward of premium), "withdrawal" (negative),
// "refund" (a rejected withdrawal given back), "restart" (a journey begun
// again). cause says what it was for ("level 7: 2 new stars at 10"); key makes
// it once: a second entry with the same key is never written.
struct LedgerEntry {
  int64_t seq = 0;  // 1, 2, ... per player
  std::string kind;
  int64_t amount = 0;
  std::string cause;
  std::string key;
  int64_t atMs = 0;
};

// A committed change, told to every process's listeners. kind Data: path was
// written (keys: the children a patch wrote, empty for a whole write); kind
// SignOut: the session sid ended; kind Resync: changes may have been missed,
// every listener reads again.
struct Change {
  enum class Kind { Data, SignOut, Resync };
  Kind kind = Kind::Data;
  std::string path;
  std::vector<std::string> keys;
  std::string sid;
};
std::string EncodeChange(const Change& c);
std::optional<Change> DecodeChange(const std::string& text);

// A failure of the storage itself (not of the request); Run catches it.
struct StorageError : std::runtime_error {
  StorageError(const std::string& what, bool retry) : std::runtime_error(what), retryable(retry) {}
  bool retryable;  // a conflict with another transaction: running again may succeed
};

class Transaction {
 public:
  virtual ~Transaction() = default;
  // The node at path and everything below it ("" is the whole tree).
  virtual Leaves Read(const std::string& path) = 0;
  // Whether anything is stored at path or below it.
  bool Exists(const std::string& path) { return !Read(path).empty(); }
  // Stores one leaf; what was at or below path, and values of nodes above it, go.
  virtual void Write(const std::string& path, const DbValue& value) = 0;
  // Removes the node and everything below it.
  virtual void Remove(const std::string& path) = 0;

  virtual std::optional<StoredReply> Reply(const std::string& uid, const std::string& key) = 0;
  virtual void KeepReply(const std::string& uid, const std::string& key, const StoredReply& reply) = 0;

  // The ledger of uid, oldest first; its entry under key, if any; its sum.
  virtual std::vector<LedgerEntry> Ledger(const std::string& uid) = 0;
  virtual std::optional<LedgerEntry> LedgerEntryByKey(const std::string& uid, const std::string& key) = 0;
  virtual int64_t LedgerSum(const std::string& uid) = 0;
  // Appends e as uid's next entry (its seq is set); false when key is taken.
  virtual bool AppendLedger(const std::string& uid, LedgerEntry& e) = 0;

  virtual std::optional<Account> AccountByEmail(const std::string& email) = 0;
  // False when the e-mail is taken.
  virtual bool AddAccount(const Account& a) = 0;
  virtual std::optional<std::string> UidOfIdentity(const std::string& issuer, const std::string& subject) = 0;
  virtual void AddIdentity(const std::string& issuer, const std::string& subject, const std::string& uid) = 0;
  virtual void AddSession(const Session& s) = 0;
  virtual std::optional<Session> SessionById(const std::string& sid) = 0;
  virtual void UpdateSession(const Session& s) = 0;

  // Forgets answers kept for idempotency keys before keptBefore (seconds since
  // 1970) and sessions that expired before expiredBefore (milliseconds).
  virtual void Tidy(int64_t keptBefore, int64_t expiredBefore) = 0;

  // Tells every process's listeners once the transaction commits.
  virtual void Announce(const Change& c) = 0;
};

class Storage {
 public:
  virtual ~Storage() = default;
  // Runs body as one transaction (again, from the start, after a conflict with
  // another one); body returns false to leave nothing written. False with
  // *error when the storage failed, which is logged by the caller.
  virtual bool Run(const std::function<bool(Transaction&)>& body, std::string* error) = 0;
  // Delivers every committed change, from any process sharing the storage, to
  // onChange (called on io's threads).
  virtual void Watch(boost::asio::io_context& io, std::function<void(const Change&)> onChange) = 0;
  virtual void StopWatching() {}
  virtual int schemaVersion() = 0;
};

// "sqlite:PATH" or "postgresql://..." (also "postgres://...").
std::unique_ptr<Storage> OpenStorage(const std::string& where, std::string* error);
std::unique_ptr<Storage> OpenSqliteStorage(const std::string& path, std::string* error);
std::unique_ptr<Storage> OpenPostgresStorage(const std::string& conninfo, std::string* error);

// The schema's steps, oldest first; version N has run the first N. Both
// engines run the same statements (the few differences are marked in them).
struct Migration {
  const char* sqlite;
  const char* postgresql;
};
const std::vector<Migration>& Migrations();

}  // namespace bc::server
