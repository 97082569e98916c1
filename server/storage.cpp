/*
 * Holds the schema steps for both database engines, turns change announcements into compact JSON
 * text and back, and picks the engine from the storage address. The two directions of the change
 * format must stay in step: fields left out when encoding come back empty when decoding, and text
 * without a valid kind is refused. Opening a storage only looks at the address prefix and leaves
 * the rest to that engine's opener.
 */
#include "server/storage.h"

#include "server/json.h"

namespace bc::server {

// The list is built on the first call and shared afterwards. A step's position is its version
// number, so new steps go at the end; changing or reordering old ones would leave existing
// databases with a different schema from new ones.
const std::vector<Migration>& Migrations() {
  // PostgreSQL's INTEGER has 32 bits, too few for a time in milliseconds (about 1.7 trillion),
  // hence BIGINT there. COLLATE "C" gives it the byte order that SQLite uses by default.
  static const std::vector<Migration> steps = {
      // 1: the tree as leaves, kept in byte order so a node's subtree is one range.
      {"CREATE TABLE nodes(path TEXT PRIMARY KEY, i INTEGER, s TEXT) WITHOUT ROWID",
       "CREATE TABLE nodes(path TEXT COLLATE \"C\" PRIMARY KEY, i BIGINT, s TEXT)"},
      // 2: accounts, provider identities and sign-in sessions.
      {"CREATE TABLE accounts(uid TEXT PRIMARY KEY, email TEXT UNIQUE, password TEXT NOT NULL);"
       "CREATE TABLE identities(issuer TEXT NOT NULL, subject TEXT NOT NULL, uid TEXT NOT NULL,"
       " PRIMARY KEY(issuer, subject));"
       "CREATE TABLE sessions(sid TEXT PRIMARY KEY, uid TEXT NOT NULL, refresh TEXT NOT NULL,"
       " expires INTEGER NOT NULL, revoked INTEGER NOT NULL DEFAULT 0)",
       "CREATE TABLE accounts(uid TEXT PRIMARY KEY, email TEXT UNIQUE, password TEXT NOT NULL);"
       "CREATE TABLE identities(issuer TEXT NOT NULL, subject TEXT NOT NULL, uid TEXT NOT NULL,"
       " PRIMARY KEY(issuer, subject));"
       "CREATE TABLE sessions(sid TEXT PRIMARY KEY, uid TEXT NOT NULL, refresh TEXT NOT NULL,"
       " expires BIGINT NOT NULL, revoked INTEGER NOT NULL DEFAULT 0)"},
      // 3: answers kept for idempotency keys.
      {"CREATE TABLE replies(uid TEXT NOT NULL, key TEXT NOT NULL, status INTEGER NOT NULL, body TEXT NOT NULL,"
       " etag TEXT NOT NULL, at INTEGER NOT NULL, PRIMARY KEY(uid, key))",
       "CREATE TABLE replies(uid TEXT NOT NULL, key TEXT NOT NULL, status INTEGER NOT NULL, body TEXT NOT NULL,"
       " etag TEXT NOT NULL, at BIGINT NOT NULL, PRIMARY KEY(uid, key))"},
      // 4: the ledger: every change of a player's balance, in order, each once
      // per idempotency key; rows are never changed or removed.
      {"CREATE TABLE ledger(uid TEXT NOT NULL, seq INTEGER NOT NULL, kind TEXT NOT NULL, amount INTEGER NOT NULL,"
       " cause TEXT NOT NULL, key TEXT NOT NULL, at INTEGER NOT NULL, PRIMARY KEY(uid, seq), UNIQUE(uid, key));"
       "CREATE TRIGGER ledger_no_update BEFORE UPDATE ON ledger BEGIN SELECT RAISE(ABORT, 'the ledger is append-only'); END;"
       "CREATE TRIGGER ledger_no_delete BEFORE DELETE ON ledger BEGIN SELECT RAISE(ABORT, 'the ledger is append-only'); END",
       "CREATE TABLE ledger(uid TEXT NOT NULL, seq BIGINT NOT NULL, kind TEXT NOT NULL, amount BIGINT NOT NULL,"
       " cause TEXT NOT NULL, key TEXT NOT NULL, at BIGINT NOT NULL, PRIMARY KEY(uid, seq), UNIQUE(uid, key));"
       "CREATE FUNCTION ledger_append_only() RETURNS trigger LANGUAGE plpgsql AS"
       " $$BEGIN RAISE EXCEPTION 'the ledger is append-only'; END$$;"
       "CREATE TRIGGER ledger_no_change BEFORE UPDATE OR DELETE ON ledger"
       " FOR EACH ROW EXECUTE FUNCTION ledger_append_only()"},
  };
  return steps;
}

std::string EncodeChange(const Change& c) {
  Json j = Json::Object();
  j.o["k"] = Json::Integer(static_cast<int>(c.kind));
  if (!c.path.empty()) j.o["p"] = Json::Text(c.path);
  if (!c.sid.empty()) j.o["s"] = Json::Text(c.sid);
  // An empty list is left out; for a Data change that means the whole node was written.
  if (!c.keys.empty()) {
    Json keys;
    keys.kind = Json::Kind::Array;
    for (const std::string& k : c.keys) keys.a.push_back(Json::Text(k));
    j.o["c"] = std::move(keys);
  }
  return DumpJson(j);
}

std::optional<Change> DecodeChange(const std::string& text) {
  std::optional<Json> j = ParseJson(text, 4, nullptr);
  if (!j || j->kind != Json::Kind::Object) return std::nullopt;
  Change c;
  auto k = j->o.find("k");
  // The range is checked before the cast, so 3 or -1 gives no change. The limit 2 is Resync, the
  // last kind; a new kind needs a higher limit here.
  if (k == j->o.end() || k->second.kind != Json::Kind::Int || k->second.i < 0 || k->second.i > 2) return std::nullopt;
  c.kind = static_cast<Change::Kind>(k->second.i);
  c.path = j->Str("p").value_or("");
  c.sid = j->Str("s").value_or("");
  // Elements that are not strings are skipped without refusing the change.
  if (auto keys = j->o.find("c"); keys != j->o.end())
    for (const Json& key : keys->second.a)
      if (key.kind == Json::Kind::String) c.keys.push_back(key.s);
  return c;
}

std::unique_ptr<Storage> OpenStorage(const std::string& where, std::string* error) {
  // The prefix is seven characters long: sqlite:data.db opens data.db. A PostgreSQL address is
  // passed on whole.
  if (where.starts_with("sqlite:")) return OpenSqliteStorage(where.substr(7), error);
  if (where.starts_with("postgresql://") || where.starts_with("postgres://")) return OpenPostgresStorage(where, error);
  if (error) *error = "--db takes sqlite:PATH or postgresql://...";
  return nullptr;
}

}  // namespace bc::server
