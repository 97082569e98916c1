/*
 * Serves the game's HTTP API: accounts, a JSON tree with live listeners, wins, purchases,
 * withdrawals and the operators' calls. Each connection is a coroutine on its own strand that
 * parses a request, picks the route and hands the blocking part to a thread pool through Offload.
 * Handlers that write run as one storage transaction, through Once or Stored, and fill a Reply
 * that the connection sends and logs. Committed changes come back through the storage's watcher to
 * one strand, which reads the new values and queues them on the listening streams. Start must
 * succeed before port or Run is used; Stop makes Run return.
 */
#include "server/server.h"

#include <utility>  // before asio: its awaitable header needs std::exchange

#include <sodium.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <deque>
#include <iostream>
#include <map>
#include <set>
#include <thread>

#include "platform/db_rules.h"
#include "core/TronAddress.h"
#include "server/ledger.h"
#include "server/json.h"
#include "server/sandbox_store.h"
#include "server/receipts.h"
#include "platform/pay_rules.h"

namespace bc::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using asio::awaitable;
using asio::use_awaitable;

// The time is formatted in UTC before the lock is taken, and the lock is held just for the output,
// so lines from different threads do not mix. struct tm counts years from 1900 and months from 0,
// hence the additions.
void ServerLog::Line(const std::string& text) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  const int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[96];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  std::lock_guard lock(mu_);
  std::cerr << stamp << ' ' << text << '\n' << std::flush;
}

// Makes a 20-character key that sorts by creation time: 8 characters of milliseconds in base 64,
// then 12 random ones. The alphabet is in ASCII order, so comparing keys as text compares their
// numbers. lastMs and tail are shared by all callers in the process, which is why the whole body
// runs under the lock.
std::string PushKey() {
  static const char* alphabet = "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
  static std::mutex mu;
  static int64_t lastMs = -1;
  static unsigned char tail[12];
  std::lock_guard lock(mu);
  int64_t ms = Accounts::NowMs();
  if (ms < lastMs) ms = lastMs;  // a clock stepped back still gives later keys
  if (ms == lastMs) {
    // The same millisecond: count the random part up, so the keys still sort in order.
    int k = 11;
    while (k >= 0 && tail[k] == 63) tail[k--] = 0;
    // The loop above turned trailing 63s into 0 and stopped at a digit that can grow, so a tail
    // ending in 5, 63 becomes 6, 0. With all twelve at 63 nothing can be raised, and the key moves
    // to the next millisecond, which also draws a new tail below.
    if (k >= 0) ++tail[k];
    else ++ms;
  }
  // A new millisecond starts from a fresh random tail, so keys made by separate processes are
  // unlikely to meet.
  if (ms != lastMs)
    for (unsigned char& c : tail) c = static_cast<unsigned char>(randombytes_uniform(64));
  lastMs = ms;
  std::string key(20, ' ');
  int64_t t = ms;
  // Fills in the time from its last digit backwards: a time of 130 gives 130 % 64 = 2 at position
  // 7, then 2 at position 6, and zeros before them, written as '-'.
  for (int k = 7; k >= 0; --k) {
    key[static_cast<size_t>(k)] = alphabet[t % 64];
    t /= 64;
  }
  for (int k = 0; k < 12; ++k) key[static_cast<size_t>(8 + k)] = alphabet[tail[k]];
  return key;
}

// An unkeyed BLAKE2b hash, as raw bytes and not hex. Its fixed length lets the operator route
// compare two hashes whatever the length of the token sent.
std::string OperatorTokenHash(const std::string& token) {
  std::string out(crypto_generichash_BYTES, '\0');
  crypto_generichash(reinterpret_cast<unsigned char*>(out.data()), out.size(),
                     reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr, 0);
  return out;
}

namespace {

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// What a handler decides, apart from HTTP: Connection turns a non-empty etag into the ETag header
// and replay into Idempotent-Replay, while refusal goes to the log line.
struct Reply {
  int status = 200;
  std::string body;
  std::string etag;
  bool replay = false;
  std::string refusal;  // the rules' reason, logged
};

Reply Error(int status, const std::string& why) {
  Reply r;
  r.status = status;
  r.body = "{\"error\":" + QuoteJson(why) + "}";
  return r;
}

std::string SseEvent(const std::string& name, const std::string& data) {
  return "event: " + name + "\ndata: " + data + "\n\n";
}

std::string EventData(const std::string& rel, const Json& data) {
  return "{\"path\":" + QuoteJson("/" + rel) + ",\"data\":" + DumpJson(data) + "}";
}

// Takes path as lying at or inside root and does not check it, so the caller tests Within first.
// "p/u1/l/3" under "p/u1" gives "l/3", and a path equal to root gives an empty text.
std::string Relative(const std::string& path, const std::string& root) {
  if (root.empty()) return path;
  return path.size() > root.size() ? path.substr(root.size() + 1) : std::string();
}

// Decodes a query value: "a%2Fb+c" becomes "a/b c". A percent sign without two hex digits after it
// is kept as it stands, so stoi sees hex digits alone and cannot throw.
std::string PercentDecode(std::string_view s) {
  std::string out;
  for (size_t k = 0; k < s.size(); ++k) {
    if (s[k] == '%' && k + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[k + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[k + 2]))) {
      out += static_cast<char>(std::stoi(std::string(s.substr(k + 1, 2)), nullptr, 16));
      k += 2;
    } else {
      out += s[k] == '+' ? ' ' : s[k];
    }
  }
  return out;
}

// Since ':' and '/' are refused, a client's key cannot equal a prefixed one such as "win:a1" made
// by the handlers below, and an id can stand as one segment of a storage path.
bool ValidIdempotencyKey(const std::string& k) {
  if (k.empty() || k.size() > 100) return false;
  for (char c : k)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  return true;
}

// Whether the If-Match header accepts a node with this tag.
bool Matches(const std::string& header, const std::string& etag, bool exists) {
  size_t start = 0;
  while (start < header.size()) {
    size_t end = header.find(',', start);
    if (end == std::string::npos) end = header.size();
    std::string tag = header.substr(start, end - start);
    while (!tag.empty() && tag.front() == ' ') tag.erase(tag.begin());
    while (!tag.empty() && tag.back() == ' ') tag.pop_back();
    // A "*" asks just for the node to exist; another tag must equal the current one character for
    // character.
    if (tag == "*" ? exists : tag == etag) return true;
    start = end + 1;
  }
  return false;
}

// A whole number stored at path; none when missing or not a whole number.
std::optional<int64_t> IntAt(Transaction& tx, const std::string& path) {
  const Leaves l = tx.Read(path);
  // Read returns the leaves at and under path, so a node with a single child also gives one leaf.
  // Comparing the leaf's own path keeps that child from passing as a value stored at path.
  if (l.size() != 1 || l.front().first != path) return std::nullopt;
  if (const int64_t* n = std::get_if<int64_t>(&l.front().second)) return *n;
  return std::nullopt;
}

std::optional<std::string> TextAt(Transaction& tx, const std::string& path) {
  const Leaves l = tx.Read(path);
  if (l.size() != 1 || l.front().first != path) return std::nullopt;
  if (const std::string* t = std::get_if<std::string>(&l.front().second)) return *t;
  return std::nullopt;
}

// The server's storage as the payment decisions see it: one transaction,
// the ledger behind the balance, and the server's own record of the stars it
// paid in this journey, "j/<uid>/<N>", out of players' reach (they may read
// and write only "o" and their own profile), so a player who removes the stars
// the profile shows ("p/<uid>/l") is not paid for them again.
class ServerBooks : public pay::Books {
 public:
  explicit ServerBooks(Transaction& tx) : tx_(tx) {}
  std::optional<int64_t> Int(const std::string& path) override { return IntAt(tx_, path); }
  std::optional<std::string> Text(const std::string& path) override { return TextAt(tx_, path); }
  bool Exists(const std::string& path) override { return tx_.Exists(path); }
  std::vector<std::pair<std::string, int64_t>> Ints(const std::string& path) override {
    std::vector<std::pair<std::string, int64_t>> out;
    const std::string base = path + "/";
    // Keeps the whole numbers that are direct children, under their names: for "j/u1", the leaf
    // "j/u1/3" = 2 gives ("3", 2), while "j/u1/3/x", a text, or a leaf at "j/u1" itself is passed
    // over.
    for (const auto& [at, value] : tx_.Read(path)) {
      if (!at.starts_with(base)) continue;
      const std::string key = at.substr(base.size());
      if (const int64_t* n = std::get_if<int64_t>(&value); n && key.find('/') == std::string::npos)
        out.emplace_back(key, *n);
    }
    return out;
  }
  void Write(const std::string& path, const DbValue& value) override { tx_.Write(path, value); }
  void Remove(const std::string& path) override { tx_.Remove(path); }
  void Changed(const std::string& path, std::vector<std::string> keys) override {
    tx_.Announce(Change{Change::Kind::Data, path, std::move(keys), {}});
  }
  std::optional<int64_t> Balance(const std::string& uid) override { return tx_.LedgerSum(uid); }
  // Posts in the same transaction as the other writes, so a ledger entry and the records beside it
  // are kept or dropped together. The server:: prefix is needed because this member hides the free
  // function.
  pay::Posted Post(const std::string& uid, const pay::Entry& e) override {
    const Posting p = server::Post(tx_, uid, LedgerEntry{0, e.kind, e.amount, e.cause, e.key, Accounts::NowMs()});
    pay::Posted out;
    out.ok = p.ok;
    out.balance = p.balance;
    out.why = p.why;
    return out;
  }
  std::string PaidStars(const std::string& uid) override { return "j/" + uid; }
  int64_t NowMs() override { return Accounts::NowMs(); }

 private:
  Transaction& tx_;
};

// A store's transaction id: 1 to 200 printable ASCII characters, no spaces.
bool ValidTransaction(const std::string& t) {
  if (t.empty() || t.size() > 200) return false;
  for (unsigned char c : t)
    if (c <= 0x20 || c >= 0x7f) return false;
  return true;
}

// A listener on one node of one player, living on its connection's strand.
struct Stream {
  Stream(beast::tcp_stream s, Caller c, std::string p)
      : socket(std::move(s)), wake(socket.get_executor()), caller(std::move(c)), path(std::move(p)) {}
  beast::tcp_stream socket;
  asio::steady_timer wake;
  Caller caller;
  std::string path;
  // queue, closing and closed are touched only on the socket's strand, which is why they have no
  // lock; other threads reach them through Push.
  std::deque<std::string> queue;
  bool closing = false;  // after the queued events, the stream ends
  bool closed = false;
};

}  // namespace

// The gems of a profile that holds none yet (a new profile starts with them).
constexpr int64_t kStartingGems = 10;

struct Server::Impl {
  // options is built first, so the pool's size is read from the member after o was moved into it.
  // fanout needs work and acceptor needs io, so the declaration order of the members must stay as
  // it is.
  Impl(ServerOptions o, Storage& s, Accounts& a, ServerLog& l)
      : options(std::move(o)), storage(s), accounts(a), log(l), work(static_cast<size_t>(std::max(1, options.workThreads))),
        fanout(asio::make_strand(work.get_executor())), acceptor(io) {}

  ServerOptions options;
  Storage& storage;
  Accounts& accounts;
  ServerLog& log;
  asio::io_context io;
  asio::thread_pool work;
  asio::strand<asio::thread_pool::executor_type> fanout;
  tcp::acceptor acceptor;
  std::vector<std::thread> threads;

  std::mutex streamsMu;
  // Entries are weak: the connection's coroutines own the Stream, and a dead entry stays until
  // LiveStreams next walks the map.
  std::multimap<std::string, std::weak_ptr<Stream>> streams;  // by listened path

  // Runs f on the work pool and brings its result, or its exception, back to the coroutine, which
  // resumes on its own executor. The coroutine is suspended meanwhile, so f may refer to its
  // locals, and the I/O threads stay free for other connections.
  template <class F>
  awaitable<std::invoke_result_t<F>> Offload(F f) {
    co_return co_await asio::co_spawn(
        work, [f = std::move(f)]() mutable -> awaitable<std::invoke_result_t<F>> { co_return f(); }, use_awaitable);
  }

  // Queues an event on a stream (from any thread); close ends it after that event.
  static void Push(const std::shared_ptr<Stream>& st, std::string text, bool close) {
    asio::post(st->socket.get_executor(), [st, text = std::move(text), close] {
      if (st->closed || st->closing) return;
      st->queue.push_back(text);
      st->closing = close;
      // Cancelling wakes Listen if it is waiting; during a write it does nothing, and Listen finds
      // the event when it looks at the queue again.
      st->wake.cancel();
    });
  }

  // Gathers the streams that still exist and drops the others from the map on the way. The strong
  // pointers keep each stream alive while Deliver works, after the lock is released.
  std::vector<std::pair<std::string, std::shared_ptr<Stream>>> LiveStreams() {
    std::vector<std::pair<std::string, std::shared_ptr<Stream>>> out;
    std::lock_guard lock(streamsMu);
    for (auto it = streams.begin(); it != streams.end();) {
      if (auto st = it->second.lock()) {
        out.emplace_back(it->first, st);
        ++it;
      } else {
        it = streams.erase(it);
      }
    }
    return out;
  }

  std::optional<Json> ReadJson(const std::string& path) {
    Leaves leaves;
    std::string error;
    // The comma expression stores the leaves and returns false, so nothing is committed; Run still
    // reports success, and a result of none means that the storage failed.
    if (!storage.Run([&](Transaction& tx) { return leaves = tx.Read(path), false; }, &error)) {
      log.Line("storage: " + error);
      return std::nullopt;
    }
    return LeavesToJson(leaves, path);
  }

  // A committed change reaches every stream it concerns, in the order changes
  // arrive: one strand reads and hands out, one read per listened node.
  void Changed(const Change& change) {
    asio::post(fanout, [this, change] { Deliver(change); });
  }

  // Works in two passes: the first ends the streams of a signed-out session or groups the streams
  // concerned by path, the second builds one event per path and queues it on the group. The values
  // are read now, not taken from the change, so an event may already show a later commit, whose
  // own event then repeats it.
  void Deliver(const Change& change) {
    std::map<std::string, std::vector<std::shared_ptr<Stream>>> byPath;
    for (auto& [path, st] : LiveStreams()) {
      if (change.kind == Change::Kind::SignOut) {
        if (st->caller.sid == change.sid) Push(st, SseEvent("auth_revoked", "{\"error\":\"signed out\"}"), true);
        continue;
      }
      // A change concerns a listener both when it lies inside the listened node and when it lies
      // above it, as when "p/u1" is replaced under a listener on "p/u1/l".
      if (change.kind == Change::Kind::Resync || Within(change.path, path) || Within(path, change.path))
        byPath[path].push_back(st);
    }
    for (auto& [path, list] : byPath) {
      std::string event;
      // Picks among three events. A change above the node, or a Resync, sends the whole node as a
      // put at "/"; a change inside it without keys sends the changed part at its relative path;
      // one with keys sends a patch of those members.
      const bool below = change.kind == Change::Kind::Data && Within(change.path, path);
      if (!below) {
        std::optional<Json> data = ReadJson(path);
        if (!data) continue;
        event = SseEvent("put", EventData("", *data));
      } else if (change.keys.empty()) {
        std::optional<Json> data = ReadJson(change.path);
        if (!data) continue;
        event = SseEvent("put", EventData(Relative(change.path, path), *data));
      } else {
        std::optional<Json> data = ReadJson(change.path);
        if (!data) continue;
        Json patch = Json::Object();
        for (const std::string& key : change.keys) {
          // Each member as the patch left it: the node at that relative path.
          Json at = *data;
          size_t start = 0;
          // Follows a key such as "l/3" into the data one name at a time: start goes 0, 2, 4, and
          // passing the key's length of 3 means that both names were used. An absent name goes on
          // as a default Json.
          while (start <= key.size() && at.kind == Json::Kind::Object) {
            size_t end = key.find('/', start);
            if (end == std::string::npos) end = key.size();
            auto it = at.o.find(key.substr(start, end - start));
            // Copied out first: the found member lives inside at, so assigning it to at directly
            // would destroy its own source.
            Json next = it == at.o.end() ? Json() : it->second;
            at = std::move(next);
            start = end + 1;
          }
          // The walk stopped early at something that is not an object, so the rest of the key
          // names nothing: with "l" holding 5, "l/3" stops with start at 2, not past 3.
          if (start <= key.size()) at = Json();
          patch.o[key] = std::move(at);
        }
        event = SseEvent("patch", EventData(Relative(change.path, path), patch));
      }
      for (const auto& st : list) {
        // The rules are asked again for every event, and a listener that may not read the path
        // gets a cancel event and is closed instead of getting the data.
        const std::string why = DbReadRefusal(st->caller.uid, path);
        if (!why.empty()) Push(st, SseEvent("cancel", "{\"error\":" + QuoteJson(why) + "}"), true);
        else Push(st, event, false);
      }
    }
  }

  // --- the tree ---

  struct Assignment {
    std::string target;
    Leaves leaves;
  };

  // Handles one request on the tree at path. A GET checks the read rules and answers at once; the
  // writing methods are first reduced to a list of Assignments, then checked against If-Match and
  // the write rules and stored inside Once. PUT, POST and DELETE give one Assignment, PATCH one
  // for each member.
  Reply Db(const Caller& caller, http::verb method, const std::string& path, const std::string& body,
           const std::string& ifMatch, const std::string& idemKey) {
    const std::string& uid = caller.uid;
    if (method == http::verb::get) {
      const std::string why = DbReadRefusal(uid, path);
      if (!why.empty()) {
        Reply r = Error(403, why);
        r.refusal = why;
        return r;
      }
      std::optional<Json> data = ReadJson(path);
      if (!data) return Error(503, "the storage failed");
      Reply r;
      r.body = DumpJson(*data);
      r.etag = ETagOf(*data);
      return r;
    }
    if (method != http::verb::put && method != http::verb::patch && method != http::verb::post &&
        method != http::verb::delete_)
      return Error(405, "the method is not allowed");
    if (!idemKey.empty() && !ValidIdempotencyKey(idemKey)) return Error(400, "a bad Idempotency-Key");
    if (!ifMatch.empty() && method == http::verb::post) return Error(400, "If-Match does not apply to POST");

    // Everything is checked before the transaction: a bad body writes nothing.
    std::vector<Assignment> writes;
    std::string error;
    std::optional<Json> value;
    if (method != http::verb::delete_) {
      value = ParseJson(body, kMaxDepth, &error);
      if (!value) return Error(400, "the body is not JSON: " + error);
    }
    std::string postKey;
    std::vector<std::string> patchKeys;
    std::string changed = path;
    if (method == http::verb::put || method == http::verb::post) {
      std::string target = path;
      if (method == http::verb::post) {
        if (value->IsNull()) return Error(400, "POST needs a value");
        // The key is made before the transaction, so a step that the storage runs again writes to
        // the same place.
        postKey = PushKey();
        target = JoinPath(path, postKey);
        changed = target;
      }
      Assignment a{target, {}};
      if (!JsonToLeaves(*value, target, a.leaves, &error)) return Error(400, error);
      writes.push_back(std::move(a));
    } else if (method == http::verb::patch) {
      if (value->kind != Json::Kind::Object) return Error(400, "PATCH needs an object");
      // Member names may be paths, so {"a/b": 1} at "p/u1" sets "p/u1/a/b" and leaves the other
      // children of "a" alone.
      for (const auto& [name, v] : value->o) {
        std::string decodeError;
        std::optional<std::string> rel = DecodeDbPath(name, &decodeError);
        if (!rel || rel->empty() || name.find('%') != std::string::npos) return Error(400, "a bad member name in the patch");
        Assignment a{JoinPath(path, *rel), {}};
        if (PathDepth(a.target) > kMaxDepth) return Error(400, "the path is too deep");
        if (!JsonToLeaves(v, a.target, a.leaves, &error)) return Error(400, error);
        // Each member replaces its whole node, so with {"a": 1, "a/b": 2} the result would hang on
        // the order of the writes; such a pair is refused.
        for (const Assignment& other : writes)
          if (Within(other.target, a.target) || Within(a.target, other.target))
            return Error(400, "patch members overlap");
        patchKeys.push_back(*rel);
        writes.push_back(std::move(a));
      }
    } else if (method == http::verb::delete_) {
      writes.push_back(Assignment{path, {}});
    } else {
      return Error(405, "the method is not allowed");
    }
    // The root can be changed through PATCH alone, whose members each name a node below it and
    // face the rules one by one.
    if (path.empty() && method != http::verb::patch) {
      Reply r = Error(403, "the rules refuse writing the root");
      r.refusal = "the rules refuse writing the root";
      return r;
    }

    return Once(uid, idemKey, [&](Transaction& tx, Reply& reply) {
          if (!ifMatch.empty()) {
            // Read in the same transaction as the writes, so the tag is compared with the very
            // state they replace. On a mismatch the 412 carries the current value and its tag,
            // from which the client can try again.
            const Leaves now = tx.Read(path);
            const Json current = LeavesToJson(now, path);
            if (!Matches(ifMatch, ETagOf(current), !now.empty())) {
              reply = Reply{412, DumpJson(current), ETagOf(current), false, {}};
              return false;
            }
          }
          // What the rules see of the rest of the tree: none for a missing node, the value as text
          // for a leaf (7 becomes "7"), and an empty text for a node with children. They run
          // before the first write, so they see the tree as it was.
          const DbLookup lookup = [&tx](const std::string& p) -> std::optional<std::string> {
            const Leaves l = tx.Read(p);
            if (l.empty()) return std::nullopt;
            if (l.front().first == p) {
              if (const int64_t* i = std::get_if<int64_t>(&l.front().second)) return std::to_string(*i);
              return std::get<std::string>(l.front().second);
            }
            return std::string();
          };
          // Every node the write stores or removes must be allowed, or nothing is written.
          for (const Assignment& a : writes) {
            // Replacing a node also removes what the new value lacks. A PUT of {"a": 1} over {"a":
            // 5, "b": 2} is thus checked twice: "b" as a removal, "a" as a write of 1. The first
            // refusal is kept and skips the checks after it.
            std::set<std::string> kept;
            for (const auto& leaf : a.leaves) kept.insert(leaf.first);
            std::string why;
            bool touched = false;
            for (const auto& [p, v] : tx.Read(a.target))
              if (!kept.count(p) && why.empty()) why = DbWriteRefusal(uid, p, DbValue{}, lookup, options.rules), touched = true;
            for (const auto& [p, v] : a.leaves)
              if (why.empty()) why = DbWriteRefusal(uid, p, v, lookup, options.rules), touched = true;
            // With nothing stored there and nothing to store, neither loop asked the rules, so the
            // target itself is checked; otherwise removing an absent node out of the player's
            // reach would be answered as a success.
            if (!touched && why.empty()) why = DbWriteRefusal(uid, a.target, DbValue{}, lookup, options.rules);
            if (!why.empty()) {
              reply = Error(403, why);
              reply.refusal = why;
              return false;
            }
          }
          // Starts after every assignment has passed; each target is cleared first, or old leaves
          // that the new value lacks would remain.
          for (const Assignment& a : writes) {
            tx.Remove(a.target);
            for (const auto& [p, v] : a.leaves) tx.Write(p, v);
          }
          // For a PATCH, changed is the patched path and patchKeys its members; for the others the
          // keys are empty and changed is the written node, which for a POST is the new child.
          tx.Announce(Change{Change::Kind::Data, changed, patchKeys, {}});
          const Json after = LeavesToJson(tx.Read(changed), changed);
          reply.status = 200;
          reply.etag = ETagOf(after);
          if (method == http::verb::post) reply.body = "{\"name\":" + QuoteJson(postKey) + "}";
          else if (method == http::verb::delete_) reply.body = "null";
          else if (method == http::verb::put) reply.body = DumpJson(after);
          else reply.body = DumpJson(*value);
          return true;
        });
  }

  // One step of the storage under an idempotency key ("" for none): a key
  // already used answers as it did the first time; a step that commits keeps
  // its answer under the key, in the same transaction. A storage failure is 503.
  Reply Once(const std::string& uid, const std::string& key, const std::function<bool(Transaction&, Reply&)>& step) {
    // The key alone decides: a second request with the same uid and key gets the first answer,
    // whatever its body. Refusals return false from step and are not kept, so the same key can be
    // tried again after a 409 or a 412.
    return Stored([&](Transaction& tx, Reply& reply) {
      if (!key.empty())
        if (std::optional<StoredReply> kept = tx.Reply(uid, key)) {
          reply = Reply{kept->status, kept->body, kept->etag, true, {}};
          return false;
        }
      if (!step(tx, reply)) return false;
      if (!key.empty()) tx.KeepReply(uid, key, StoredReply{reply.status, reply.body, reply.etag});
      return true;
    });
  }

  // One transaction of the storage that answers the request: body fills the
  // reply (afresh each time the storage runs it again) and returns whether
  // its writes are kept. A failure of the storage is logged and answers 503.
  Reply Stored(const std::function<bool(Transaction&, Reply&)>& body) {
    Reply reply;
    std::string error;
    // Run's result says whether the storage worked, not whether the writes were kept: a body that
    // returns false still has its reply returned here.
    if (storage.Run(
            [&](Transaction& tx) {
              // Cleared on each run, so nothing of an abandoned attempt stays in the answer. For
              // the same reason a body should change nothing that outlives it but the transaction
              // and the reply.
              reply = Reply{};
              return body(tx, reply);
            },
            &error))
      return reply;
    log.Line("storage: " + error);
    return Error(503, "the storage failed");
  }

  // A read-only answer: the JSON that read makes of the storage.
  Reply ReadAnswer(const std::function<Json(Transaction&)>& read) {
    return Stored([&](Transaction& tx, Reply& reply) {
      reply.body = DumpJson(read(tx));
      return false;
    });
  }

  // --- accounts ---

  // A won level: the recording is played before anything is stored; then, in
  // one transaction, the level's stars and the reward for the stars that are
  // new, each attempt once. Two wins of the same level racing each other are
  // serialised by the storage, so the second finds the stars already there.
  Reply Win(const Caller& caller, const std::string& body) {
    const std::string& uid = caller.uid;
    // 501, not 503: a server without level files never checks wins, so the claim is not retried.
    if (!options.wins) return Error(501, "this server does not check wins (it was started without --data)");
    std::string error;
    std::optional<Json> j = ParseJson(body, 4, &error);
    if (!j || j->kind != Json::Kind::Object) return Error(400, "the body is not a JSON object");
    const std::optional<std::string> attempt = j->Str("attempt"), recording = j->Str("recording");
    // Takes whole numbers alone: a missing member, a text "3" or another kind of value gives none
    // and ends as a 400.
    auto number = [&](const char* k) -> std::optional<int64_t> {
      auto it = j->o.find(k);
      if (it == j->o.end() || it->second.kind != Json::Kind::Int) return std::nullopt;
      return it->second.i;
    };
    const std::optional<int64_t> level = number("level"), stars = number("stars");
    if (!attempt || !ValidIdempotencyKey(*attempt)) return Error(400, "a bad attempt id");
    if (!recording) return Error(400, "the recording is missing");
    if (!level || *level < 1 || *level > 100000) return Error(400, "a bad level");
    if (!stars || *stars < 1 || *stars > 3) return Error(400, "a bad number of stars");
    const std::string key = "win:" + *attempt;

    // An attempt already paid answers as it did, without playing it again.
    const Reply kept = Stored([&](Transaction& tx, Reply& reply) {
      if (std::optional<StoredReply> k = tx.Reply(uid, key)) reply = Reply{k->status, k->body, k->etag, true, {}};
      return false;
    });
    // A miss leaves kept as a fresh Reply with status 200 and replay false; anything else is a
    // kept answer or a storage failure, and both go straight back.
    if (kept.replay || kept.status != 200) return kept;

    const WinVerdict verdict = options.wins->Check(*recording, static_cast<int>(*level), static_cast<int>(*stars));
    if (!verdict.won) {
      Reply r = Error(422, verdict.why);
      r.refusal = "win of level " + std::to_string(*level) + ": " + verdict.why;
      return r;
    }
    // Once looks the key up again: two copies of the same attempt can both pass the early look,
    // and the second to commit gets the first one's answer.
    return Once(uid, key, [&](Transaction& tx, Reply& reply) {
      ServerBooks books(tx);
      const pay::WinPaid paid = pay::PayWin(books, uid, static_cast<int>(*level), static_cast<int>(*stars), key);
      if (!paid.ok) {
        reply = Error(409, paid.why);
        reply.refusal = "win of level " + std::to_string(*level) + ": " + paid.why;
        return false;
      }
      reply.status = 200;
      reply.body = "{\"level\":" + std::to_string(*level) + ",\"stars\":" + std::to_string(*stars) +
                   ",\"newStars\":" + std::to_string(paid.newStars) + ",\"reward\":" + std::to_string(paid.reward) +
                   ",\"balance\":" + std::to_string(paid.balance) + "}";
      return true;
    });
  }

  // A withdrawal: once levels 1 to 100 are won in this journey, the whole
  // balance (at least 100) moves to a pending request for the operators.
  Reply Withdraw(const Caller& caller, const std::string& body) {
    const std::string& uid = caller.uid;
    std::string error;
    std::optional<Json> j = ParseJson(body, 4, &error);
    if (!j || j->kind != Json::Kind::Object) return Error(400, "the body is not a JSON object");
    const std::optional<std::string> id = j->Str("request"), address = j->Str("address");
    if (!id || !ValidIdempotencyKey(*id)) return Error(400, "a bad request id");
    if (!address) return Error(400, "the address is missing");
    if (std::string problem = TronAddressProblem(*address); !problem.empty())
      return Error(400, "the address " + problem);
    // The prefix keeps the operations apart: a withdrawal and a restart that carry the same id do
    // not answer for each other.
    const std::string key = "withdraw:" + *id;
    return Once(uid, key, [&](Transaction& tx, Reply& reply) {
      ServerBooks books(tx);
      const pay::Withdrawn out = pay::Withdraw(books, uid, *id, *address, key);
      if (!out.ok) {
        reply = Error(409, out.why);
        return false;
      }
      reply.status = 200;
      reply.body = "{\"request\":" + QuoteJson(*id) + ",\"amount\":" + std::to_string(out.amount) +
                   ",\"status\":\"pending\",\"balance\":0}";
      return true;
    });
  }

  // A purchase the store confirmed: its receipt is checked, then what the
  // product grants is stored in one transaction with the transaction id as its
  // key, kept for good ("p/<uid>/k/<id>"), so a receipt is spent once.
  Reply Purchase(const Caller& caller, const std::string& body) {
    const std::string& uid = caller.uid;
    if (options.storePublicKey.empty() || options.products.empty())
      return Error(501, "this server does not sell products (it was started without --store-key-file and --data)");
    std::string error;
    std::optional<Json> j = ParseJson(body, 4, &error);
    if (!j || j->kind != Json::Kind::Object) return Error(400, "the body is not a JSON object");
    const std::optional<std::string> transaction = j->Str("transaction"), product = j->Str("product"),
                                     receipt = j->Str("receipt");
    if (!transaction || !ValidTransaction(*transaction)) return Error(400, "a bad transaction id");
    if (!product || product->empty() || product->size() > 200) return Error(400, "a bad product id");
    if (!receipt) return Error(400, "the receipt is missing");
    // What the product grants comes from the server's own list; the request just names it.
    const auto it = options.products.find(*product);
    if (it == options.products.end()) {
      Reply r = Error(422, "unknown product \"" + *product + "\"");
      r.refusal = "purchase " + *transaction + ": unknown product";
      return r;
    }
    if (!VerifyReceipt(options.storePublicKey, *receipt, *transaction, *product, uid)) {
      Reply r = Error(422, "the receipt is not the store's signature of this purchase by this player");
      r.refusal = "purchase " + *transaction + ": the receipt does not verify";
      return r;
    }
    const Product grant = it->second;
    // The transaction id is the key, so a client that lost the answer may send the same purchase
    // again and get it once more without a second grant.
    const std::string key = "purchase:" + *transaction;
    return Once(uid, key, [&](Transaction& tx, Reply& reply) {
      ServerBooks books(tx);
      const pay::Granted g = pay::GrantPurchase(books, uid, *transaction, grant, key, kStartingGems);
      if (!g.ok) {
        reply = Error(409, g.why);
        reply.refusal = "purchase " + *transaction + ": " + g.why;
        return false;
      }
      Json granted = Json::Object();
      if (g.gemsAdded) granted.o["gems"] = Json::Integer(g.gemsAdded);
      if (g.premium) {
        granted.o["premium"] = Json::Integer(1);
        granted.o["reward"] = Json::Integer(g.reward);
      }
      if (g.restart) granted.o["restart"] = Json::Integer(1);
      Json out = Json::Object();
      out.o["transaction"] = Json::Text(*transaction);
      out.o["product"] = Json::Text(*product);
      out.o["granted"] = granted;
      out.o["balance"] = Json::Integer(g.balance);
      out.o["gems"] = Json::Integer(g.gems);
      reply.status = 200;
      reply.body = DumpJson(out);
      // Granted longer ago than answers are kept: nothing more, and it says so.
      reply.replay = g.repeated;
      // False for a repeat, so nothing is written again and no new answer is kept; otherwise the
      // grant and its answer are committed together.
      return !g.repeated;
    });
  }

  // The journey restart asked for by a premium player whose journey is
  // complete; without premium it is bought (the restart product). Each request once.
  Reply Restart(const Caller& caller, const std::string& body) {
    const std::string& uid = caller.uid;
    std::string error;
    std::optional<Json> j = ParseJson(body, 4, &error);
    if (!j || j->kind != Json::Kind::Object) return Error(400, "the body is not a JSON object");
    const std::optional<std::string> id = j->Str("request");
    if (!id || !ValidIdempotencyKey(*id)) return Error(400, "a bad request id");
    // The answer is kept under the id, so a repeated request does not restart the journey a second
    // time, while a refusal may be tried again.
    return Once(uid, "restart:" + *id, [&](Transaction& tx, Reply& reply) {
      ServerBooks books(tx);
      const pay::Restarted out = pay::FreeRestart(books, uid);
      if (!out.ok) {
        reply = Error(409, out.why);
        return false;
      }
      reply.status = 200;
      reply.body = "{\"request\":" + QuoteJson(*id) + ",\"restarts\":" + std::to_string(out.restarts) +
                   ",\"balance\":" + std::to_string(out.balance) + "}";
      return true;
    });
  }

  // An operator marks a pending withdrawal paid (with the transfer's id) or
  // rejected (with the reason the player is shown), which gives the amount back.
  Reply MarkWithdrawal(const std::string& id, const std::string& body) {
    std::string error;
    std::optional<Json> j = ParseJson(body, 4, &error);
    if (!j || j->kind != Json::Kind::Object) return Error(400, "the body is not a JSON object");
    const std::optional<std::string> paid = j->Str("paid"), rejected = j->Str("rejected");
    // Equal has_value results mean that both or neither were sent; exactly one must be there, and
    // not empty.
    if (paid.has_value() == rejected.has_value() || (paid && paid->empty()) || (rejected && rejected->empty()))
      return Error(400, "say either \"paid\" with the transfer id or \"rejected\" with the reason");
    // Uses Stored without a kept answer, because the status is the guard: after it has left
    // "pending", a second call gets a 409, so the refund below is posted a single time.
    return Stored([&](Transaction& tx, Reply& reply) {
          const Leaves owner = tx.Read("w/" + id + "/u");
          const std::string* uid =
              owner.size() == 1 ? std::get_if<std::string>(&owner.front().second) : nullptr;
          if (!uid) {
            reply = Error(404, "no such withdrawal request");
            return false;
          }
          // The request lives in two places: "w/<id>" gives the owner and the amount, and
          // "p/<uid>/t/<id>" in the player's profile holds the status.
          const std::string mine = "p/" + *uid + "/t/" + id;
          const Leaves st = tx.Read(mine + "/s");
          const std::string* status = st.size() == 1 ? std::get_if<std::string>(&st.front().second) : nullptr;
          if (!status || *status != "pending") {
            reply = Error(409, "it is " + (status ? *status : std::string("not pending")));
            return false;
          }
          const Leaves a = tx.Read("w/" + id + "/a");
          const int64_t* amount = a.size() == 1 ? std::get_if<int64_t>(&a.front().second) : nullptr;
          if (!amount) {
            reply = Error(409, "its amount is not a number");
            return false;
          }
          const int64_t now = Accounts::NowMs();
          if (paid) {
            tx.Write(mine + "/s", std::string("paid"));
            tx.Write(mine + "/pd", now);
            tx.Write(mine + "/tx", *paid);
          } else {
            // The posting comes before the status change, and returning false when it is refused
            // drops the whole step, so a request is not shown as rejected while the amount is
            // still missing.
            const Posting back =
                Post(tx, *uid, LedgerEntry{0, "refund", *amount, "withdrawal " + id + " rejected: " + *rejected, "refund:" + id, now});
            if (!back.ok) {
              reply = Error(409, back.why);
              return false;
            }
            tx.Write(mine + "/s", std::string("rejected"));
            tx.Write(mine + "/why", *rejected);
          }
          tx.Announce(Change{Change::Kind::Data, mine, {}, {}});
          reply.status = 200;
          reply.body = "{\"request\":" + QuoteJson(id) + ",\"status\":" + QuoteJson(paid ? "paid" : "rejected") + "}";
          return true;
        });
  }

  // Withdrawal requests for the operators, oldest first (their ids are made
  // from the time), with each one's status; only those of status when given.
  Reply ListWithdrawals(const std::string& status) {
    return ReadAnswer([&](Transaction& tx) {
          std::map<std::string, Json> requests;
          for (const auto& [path, value] : tx.Read("w")) {
            // Leaves come as "w/<id>/<field>", so the id starts at 2: for "w/r7/a" the slash is at
            // 4, the id is "r7" and the field "a". try_emplace makes the request's object at its
            // first leaf and finds it again for the rest.
            const size_t slash = path.find('/', 2);
            if (slash == std::string::npos) continue;
            const std::string id = path.substr(2, slash - 2), field = path.substr(slash + 1);
            Json& r = requests.try_emplace(id, Json::Object()).first->second;
            r.o["request"] = Json::Text(id);
            const char* name = field == "u" ? "uid" : field == "a" ? "amount" : field == "to" ? "to" : field == "d" ? "at" : nullptr;
            if (!name) continue;
            if (const int64_t* n = std::get_if<int64_t>(&value)) r.o[name] = Json::Integer(*n);
            else r.o[name] = Json::Text(std::get<std::string>(value));
          }
          Json list;
          list.kind = Json::Kind::Array;
          for (auto& [id, r] : requests) {
            const std::optional<std::string> owner = r.Str("uid");
            const std::string mine = "p/" + owner.value_or("") + "/t/" + id;
            // The status is read from the owner's record, not from "w"; a request without an owner
            // or a status counts as "unknown", which a filter on another status leaves out.
            const std::string now = owner ? TextAt(tx, mine + "/s").value_or("unknown") : "unknown";
            if (!status.empty() && now != status) continue;
            r.o["status"] = Json::Text(now);
            if (std::optional<std::string> t = owner ? TextAt(tx, mine + "/tx") : std::nullopt) r.o["transfer"] = Json::Text(*t);
            if (std::optional<std::string> why = owner ? TextAt(tx, mine + "/why") : std::nullopt) r.o["why"] = Json::Text(*why);
            list.a.push_back(std::move(r));
          }
          Json out = Json::Object();
          out.o["withdrawals"] = std::move(list);
          return out;
        });
  }

  // The player's ledger, oldest first, with the balance and whether they agree.
  Reply LedgerOf(const std::string& uid) {
    return ReadAnswer([&](Transaction& tx) {
          Json entries;
          entries.kind = Json::Kind::Array;
          for (const LedgerEntry& e : tx.Ledger(uid)) {
            Json o = Json::Object();
            o.o["seq"] = Json::Integer(e.seq);
            o.o["kind"] = Json::Text(e.kind);
            o.o["amount"] = Json::Integer(e.amount);
            o.o["cause"] = Json::Text(e.cause);
            o.o["key"] = Json::Text(e.key);
            o.o["at"] = Json::Integer(e.atMs);
            entries.a.push_back(std::move(o));
          }
          Json out = Json::Object();
          out.o["entries"] = std::move(entries);
          out.o["sum"] = Json::Integer(tx.LedgerSum(uid));
          const std::string problem = BalanceProblem(tx, uid);
          if (!problem.empty()) out.o["problem"] = Json::Text(problem);
          return out;
        });
  }

  // Maps the last part of the address to a call on Accounts. A successful signout answers {},
  // having no tokens to return; the other successes share one form with the uid, both tokens and
  // the lifetime.
  Reply AuthCall(const std::string& what, const std::string& body, const std::optional<Caller>& caller) {
    std::string error;
    std::optional<Json> j = body.empty() && what == "signout" ? Json::Object() : ParseJson(body, 4, &error);
    if (!j || j->kind != Json::Kind::Object) return Error(400, "the body must be a JSON object");
    AuthAnswer a;
    if (what == "signup" || what == "signin") {
      std::optional<std::string> email = j->Str("email"), password = j->Str("password");
      if (!email || !password) return Error(400, "email and password must be texts");
      a = what == "signup" ? accounts.SignUp(*email, *password) : accounts.SignIn(*email, *password);
    } else if (what == "refresh") {
      std::optional<std::string> t = j->Str("refreshToken");
      if (!t) return Error(400, "refreshToken must be a text");
      a = accounts.Refresh(*t);
    } else if (what == "signout") {
      std::optional<std::string> t = j->Str("refreshToken");
      if (!t && !caller) return Error(401, "missing access token");
      // A refresh token in the body names the session to end; the caller's own is passed only
      // without one, so the two never compete.
      a = accounts.SignOut(t.value_or(""), t ? std::nullopt : caller);
      if (a.status == 200) return Reply{200, "{}", {}, false, {}};
    } else if (what == "oidc") {
      std::optional<std::string> t = j->Str("idToken");
      if (!t) return Error(400, "idToken must be a text");
      a = accounts.SignInWithIdToken(*t);
    } else {
      return Error(404, "no such address");
    }
    if (a.status != 200) return Error(a.status, a.error);
    Json out = Json::Object();
    out.o["uid"] = Json::Text(a.tokens.uid);
    out.o["accessToken"] = Json::Text(a.tokens.accessToken);
    out.o["refreshToken"] = Json::Text(a.tokens.refreshToken);
    out.o["expiresIn"] = Json::Integer(a.tokens.expiresIn);
    return Reply{200, DumpJson(out), {}, false, {}};
  }

  // --- connections ---

  static std::string TokenOf(const Request& req, const std::string& query) {
    const auto h = req.find(http::field::authorization);
    // An Authorization header settles it: if it is not a Bearer one the token is empty, and the
    // query is not looked at. The query form serves browsers' EventSource, which cannot set
    // request headers.
    if (h != req.end()) {
      const std::string v(h->value());
      return v.starts_with("Bearer ") ? v.substr(7) : std::string();
    }
    size_t start = 0;
    while (start < query.size()) {
      size_t end = query.find('&', start);
      if (end == std::string::npos) end = query.size();
      const std::string part = query.substr(start, end - start);
      if (part.starts_with("auth=")) return PercentDecode(part.substr(5));
      start = end + 1;
    }
    return {};
  }

  void LogRequest(const std::string& method, const std::string& target, int status, size_t bytes,
                  std::chrono::steady_clock::time_point began, const std::string& uid, const std::string& refusal) {
    const auto ms = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began).count() / 1000.0;
    char took[32];
    std::snprintf(took, sizeof took, "%.1fms", ms);
    std::string line = method + " " + target + " " + std::to_string(status) + " " + std::to_string(bytes) + "B " + took +
                       " uid=" + (uid.empty() ? "-" : uid);
    if (!refusal.empty()) line += " refused: " + refusal;
    log.Line(line);
  }

  static void Common(Response& res) {
    res.set(http::field::server, "bloomchain-server");
    res.set(http::field::access_control_allow_origin, "*");
    res.set(http::field::access_control_expose_headers, "ETag, Idempotent-Replay");
  }

  // Answers one request after another until the client leaves, an error ends it or a reply closes
  // it. Each request is read, routed and turned into a Reply, which the code after the routes
  // sends and logs. A listener is the exception: its socket moves into Listen, and this coroutine
  // ends with it.
  awaitable<void> Connection(tcp::socket socket) {
    beast::tcp_stream stream(std::move(socket));
    // Declared outside the loop because it may already hold the first bytes of the next request.
    beast::flat_buffer buffer;
    for (;;) {
      http::request_parser<http::string_body> parser;
      parser.header_limit(8 * 1024);
      parser.body_limit(options.maxBody);
      stream.expires_after(std::chrono::seconds(options.idleSeconds));
      boost::system::error_code ec;
      co_await http::async_read(stream, buffer, parser, asio::redirect_error(use_awaitable, ec));
      const auto began = std::chrono::steady_clock::now();
      if (ec == http::error::end_of_stream || ec == asio::error::eof || ec == beast::error::timeout ||
          ec == asio::error::connection_reset || ec == asio::error::operation_aborted)
        co_return;
      if (ec) {
        int status = 400;
        std::string why = "a malformed request";
        if (ec == http::error::body_limit) status = 413, why = "the body is too large";
        else if (ec == http::error::header_limit) status = 431, why = "the request's headers are too large";
        Reply r = Error(status, why);
        // The message was not read to its end, so where the next one starts is unknown; the answer
        // therefore closes the connection. Version 11 is HTTP/1.1, used because the request's own
        // version may not have been parsed.
        Response res{static_cast<http::status>(status), 11};
        Common(res);
        res.set(http::field::content_type, "application/json");
        res.set(http::field::connection, "close");
        res.body() = r.body;
        res.prepare_payload();
        stream.expires_after(std::chrono::seconds(10));
        co_await http::async_write(stream, res, asio::redirect_error(use_awaitable, ec));
        LogRequest("?", "?", status, r.body.size(), began, "", why);
        beast::error_code ignored;
        stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        co_return;
      }
      Request req = parser.release();
      const std::string target(req.target());
      const size_t q = target.find('?');
      const std::string pathPart = target.substr(0, q);
      const std::string query = q == std::string::npos ? "" : target.substr(q + 1);
      const std::string method(req.method_string());
      std::string uid;
      Reply reply;
      const bool wantsStream = req.method() == http::verb::get &&
                               std::string(req[http::field::accept]).find("text/event-stream") != std::string::npos;
      std::optional<Caller> caller;
      std::string tokenError;
      const std::string token = TokenOf(req, query);
      // Leaves the result in caller and uid, or the reason in tokenError. Routes call it
      // themselves, so those that need no token, such as /health, do not touch the accounts.
      auto verify = [&]() -> awaitable<void> {
        if (token.empty()) {
          tokenError = "missing access token";
          co_return;
        }
        caller = co_await Offload([&] { return accounts.Verify(token, true, &tokenError); });
        if (caller) uid = caller->uid;
      };

      // Browsers send a preflight without the Authorization header, so it is answered before any
      // token check.
      if (req.method() == http::verb::options) {
        reply.status = 204;
      } else if (pathPart == "/health" && req.method() == http::verb::get) {
        reply.body = "{\"ok\":true}";
      } else if (pathPart.starts_with("/auth/")) {
        if (req.method() != http::verb::post) {
          reply = Error(405, "the method is not allowed");
        } else {
          // The token is optional here: if it does not verify, caller stays empty and the call
          // goes on, so a client with an expired token can still sign in or refresh.
          if (!token.empty()) co_await verify();
          const std::string what = pathPart.substr(6);
          const std::string body = req.body();
          reply = co_await Offload([&] { return AuthCall(what, body, caller); });
        }
      } else if (pathPart.starts_with("/operator/")) {
        // The operators' token is its own setting, compared by hash in constant time.
        const std::string given = OperatorTokenHash(token);
        const bool list = pathPart == "/operator/withdrawals";
        const bool mark = pathPart.starts_with("/operator/withdrawals/");
        const bool ledger = pathPart.starts_with("/operator/ledger/");
        const std::string id = mark ? pathPart.substr(22) : ledger ? pathPart.substr(17) : std::string();
        // The order of the checks matters: without a configured hash these routes answer 404 as if
        // absent, and the method and the id are judged only after the token, so a wrong token
        // gives the same 401 whatever they are.
        if (options.operatorTokenHash.empty() || !(list || mark || ledger)) {
          reply = Error(404, "no such address");
        } else if (token.empty() || sodium_memcmp(given.data(), options.operatorTokenHash.data(), given.size()) != 0) {
          reply = Error(401, "invalid operator token");
          reply.refusal = "operator call without the operators' token";
        } else if (req.method() != (mark ? http::verb::post : http::verb::get)) {
          reply = Error(405, "the method is not allowed");
        } else if (!list && !ValidIdempotencyKey(id)) {
          reply = Error(400, mark ? "a bad request id" : "a bad user id");
        } else {
          uid = "operator";
          const std::string body = req.body();
          std::string status;
          for (size_t start = 0; start < query.size();) {
            size_t end = query.find('&', start);
            if (end == std::string::npos) end = query.size();
            const std::string part = query.substr(start, end - start);
            if (part.starts_with("status=")) status = PercentDecode(part.substr(7));
            start = end + 1;
          }
          if (list && !status.empty() && status != "pending" && status != "paid" && status != "rejected")
            reply = Error(400, "status is pending, paid or rejected");
          else
            reply = co_await Offload([&] {
              return list ? ListWithdrawals(status) : mark ? MarkWithdrawal(id, body) : LedgerOf(id);
            });
        }
      } else if (pathPart == "/wins" || pathPart == "/ledger" || pathPart == "/withdrawals" || pathPart == "/purchases" ||
                 pathPart == "/restart" || pathPart == kSandboxStoreRoute) {
        const bool isLedger = pathPart == "/ledger";
        if (req.method() != (isLedger ? http::verb::get : http::verb::post)) {
          reply = Error(405, "the method is not allowed");
        } else {
          co_await verify();
          if (!caller) {
            reply = Error(401, tokenError);
          } else {
            const Caller who = *caller;
            const std::string body = req.body();
            reply = co_await Offload([&] {
              if (pathPart == "/wins") return Win(who, body);
              if (pathPart == "/withdrawals") return Withdraw(who, body);
              if (pathPart == "/purchases") return Purchase(who, body);
              if (pathPart == "/restart") return Restart(who, body);
              if (pathPart == kSandboxStoreRoute) {  // the test-only store, off unless switched on
                // With an empty sandboxStoreKey this gives the same 404 and words as an unknown
                // address.
                SandboxStoreAnswer a = SandboxStoreSale(options.sandboxStoreKey, options.products, who.uid, body);
                return Reply{a.status, std::move(a.body), {}, false, std::move(a.refusal)};
              }
              return LedgerOf(who.uid);
            });
          }
        }
      } else if (pathPart.starts_with("/db/") && pathPart.ends_with(".json")) {
        std::string error;
        // "/db/p/u1.json" has 13 characters; less 4 for "/db/" and 5 for ".json", 4 are left,
        // "p/u1". The two parts cannot overlap, so the length does not go below 0; "/db/.json"
        // gives the empty path, the root.
        std::optional<std::string> path =
            DecodeDbPath(std::string_view(pathPart).substr(4, pathPart.size() - 4 - 5), &error);
        if (!path) {
          reply = Error(400, error);
        } else {
          co_await verify();
          if (!caller) {
            reply = Error(401, tokenError);
          } else if (wantsStream) {
            // Checked before the stream opens, because after its 200 no other status can be sent.
            const std::string why = DbReadRefusal(caller->uid, *path);
            if (!why.empty()) {
              reply = Error(403, why);
              reply.refusal = why;
            } else {
              // The socket now belongs to Listen, so this coroutine must return without touching
              // stream again.
              co_await Listen(std::move(stream), *caller, *path, method, pathPart, began);
              co_return;
            }
          } else {
            const http::verb m = req.method();
            const std::string ifMatch(req[http::field::if_match]);
            const std::string idem(req["Idempotency-Key"]);
            const std::string body = req.body();
            const Caller who = *caller;
            const std::string p = *path;
            reply = co_await Offload([&] { return Db(who, m, p, body, ifMatch, idem); });
          }
        }
      } else {
        reply = Error(404, "no such address");
      }

      Response res{static_cast<http::status>(reply.status), req.version()};
      Common(res);
      if (req.method() == http::verb::options) {
        res.set(http::field::access_control_allow_methods, "GET, PUT, PATCH, DELETE, POST, OPTIONS");
        res.set(http::field::access_control_allow_headers, "Authorization, Content-Type, If-Match, Idempotency-Key");
        res.set(http::field::access_control_max_age, "86400");
      } else {
        res.set(http::field::content_type, "application/json");
        res.set(http::field::cache_control, "no-store");
      }
      if (!reply.etag.empty()) res.set(http::field::etag, reply.etag);
      if (reply.replay) res.set("Idempotent-Replay", "true");
      res.body() = reply.body;
      // A listener that did not open is not kept: an event source does not reuse it.
      res.keep_alive(req.keep_alive() && !wantsStream);
      res.prepare_payload();
      co_await http::async_write(stream, res, asio::redirect_error(use_awaitable, ec));
      // pathPart is logged rather than target, since the query may hold the access token.
      LogRequest(method, pathPart, reply.status, reply.body.size(), began, uid, reply.refusal);
      if (ec || !res.keep_alive()) {
        beast::error_code ignored;
        stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        co_return;
      }
    }
  }

  // Turns the connection into an event stream that lasts until the client leaves, the token
  // expires, the session is signed out, the rules cancel it or a write fails. The head goes out
  // first, then a put of the whole node, then whatever Push queues. A second coroutine reads the
  // socket to notice the client leaving; both run on the socket's strand, so they share the Stream
  // without a lock.
  awaitable<void> Listen(beast::tcp_stream socket, Caller caller, std::string path, std::string method,
                         std::string target, std::chrono::steady_clock::time_point began) {
    // The time-out set for reading requests would otherwise cut off a quiet stream.
    socket.expires_never();
    auto st = std::make_shared<Stream>(std::move(socket), caller, path);
    boost::system::error_code ec;
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
        "Access-Control-Allow-Origin: *\r\nServer: bloomchain-server\r\nConnection: close\r\n\r\n";
    co_await asio::async_write(st->socket, asio::buffer(head), asio::redirect_error(use_awaitable, ec));
    // Registered before the first read, so no change between the two is missed.
    {
      std::lock_guard lock(streamsMu);
      streams.emplace(path, st);
    }
    std::optional<Json> first = co_await Offload([&] { return ReadJson(path); });
    // The first value goes to the front, ahead of changes queued during the read, so the client
    // gets the whole node before anything that builds on it. If the read failed, the loop below is
    // skipped and the socket is closed.
    if (!first) st->closed = true;
    else st->queue.push_front(SseEvent("put", EventData("", *first)));
    // The client sends nothing more; a read that ends means it went away.
    asio::co_spawn(
        st->socket.get_executor(),
        [st]() -> awaitable<void> {
          char scratch[256];
          boost::system::error_code rec;
          for (;;) {
            co_await st->socket.async_read_some(asio::buffer(scratch), asio::redirect_error(use_awaitable, rec));
            if (rec) break;
          }
          st->closed = true;
          st->wake.cancel();
        },
        asio::detached);
    size_t sent = 0;
    auto lastEvent = std::chrono::steady_clock::now();
    while (!st->closed && !ec) {
      // Between finding the queue empty and starting the wait the coroutine does not leave the
      // strand, so no Push can slip in unseen.
      if (st->queue.empty()) {
        if (st->closing) break;
        const auto keepAlive = lastEvent + std::chrono::seconds(options.keepAliveSeconds);
        // The token's expiry is wall-clock time and the timer runs on steady time, so the
        // remaining milliseconds are added to now. With a keep-alive of 30 s just begun and a
        // token good for 12 s more, the wake comes after 12 s; an expiry already past gives 0.
        const auto expiry = std::chrono::steady_clock::now() +
                            std::chrono::milliseconds(std::max<int64_t>(0, caller.expiresMs - Accounts::NowMs()));
        st->wake.expires_at(std::min(keepAlive, expiry));
        boost::system::error_code wec;
        co_await st->wake.async_wait(asio::redirect_error(use_awaitable, wec));
        if (st->closed) break;
        // wec is set when Push cancelled the wait, and then the loop just looks at the queue
        // again. Otherwise the time is up: an expired token ends the stream after one last event,
        // or else a keep-alive goes out, unless an event came in meanwhile.
        if (!wec) {
          if (Accounts::NowMs() >= caller.expiresMs) {
            st->queue.push_back(SseEvent("auth_revoked", "{\"error\":\"access token expired\"}"));
            st->closing = true;
          } else if (st->queue.empty()) {
            st->queue.push_back(SseEvent("keep-alive", "null"));
          }
        }
        continue;
      }
      std::string text;
      // Everything queued goes out in one write, and it is moved to text first because Push may
      // add to the queue while the write is under way.
      while (!st->queue.empty()) {
        text += st->queue.front();
        st->queue.pop_front();
      }
      co_await asio::async_write(st->socket, asio::buffer(text), asio::redirect_error(use_awaitable, ec));
      sent += text.size();
      lastEvent = std::chrono::steady_clock::now();
    }
    // From here on Push drops its events. Closing the socket ends the reader's pending read, which
    // lets go of its hold on the Stream.
    st->closed = true;
    beast::error_code ignored;
    st->socket.socket().shutdown(tcp::socket::shutdown_both, ignored);
    st->socket.close();
    LogRequest(method + " (listen)", target, 200, sent, began, caller.uid, {});
  }

  // Once an hour (and at start): answers kept past their 7 days and sessions
  // long expired go. Any process may do it; doing it twice does no harm.
  awaitable<void> Tidy() {
    asio::steady_timer timer(io);
    for (;;) {
      co_await Offload([this] {
        const int64_t now = Accounts::NowMs();
        std::string error;
        // The two limits have different units. At a now of 1700000000000 ms the first is
        // 1699395200, in seconds and 7 days back, and the second is 1699913600000, in milliseconds
        // and one day back. The true after the comma commits the step.
        if (!storage.Run([&](Transaction& tx) { return tx.Tidy(now / 1000 - 7 * 24 * 3600, now - 24 * 3600 * 1000LL), true; },
                         &error))
          log.Line("storage: tidying failed: " + error);
        return 0;
      });
      timer.expires_after(std::chrono::hours(1));
      boost::system::error_code ec;
      co_await timer.async_wait(asio::redirect_error(use_awaitable, ec));
      if (ec) co_return;
    }
  }

  awaitable<void> Accept() {
    for (;;) {
      boost::system::error_code ec;
      // Each connection gets a strand of its own, so its coroutines do not run at the same time as
      // one another although several threads may run io.
      tcp::socket socket = co_await acceptor.async_accept(asio::make_strand(io), asio::redirect_error(use_awaitable, ec));
      if (ec == asio::error::operation_aborted) co_return;
      if (ec) {
        // Out of descriptors, say: wait a moment rather than spin.
        asio::steady_timer pause(io, std::chrono::milliseconds(50));
        co_await pause.async_wait(asio::redirect_error(use_awaitable, ec));
        continue;
      }
      socket.set_option(tcp::no_delay(true), ec);
      auto ex = socket.get_executor();
      asio::co_spawn(ex, Connection(std::move(socket)), asio::detached);
    }
  }
};

Server::Server(ServerOptions options, Storage& storage, Accounts& accounts, ServerLog& log)
    : impl_(std::make_unique<Impl>(std::move(options), storage, accounts, log)) {}

// Watching ends before the pool is joined because a change posts work to that pool, and the join
// waits for handlers still running. They use the storage, accounts and log by reference, so those
// must outlive the server, and Run must have returned before it is destroyed.
Server::~Server() {
  Stop();
  impl_->storage.StopWatching();
  impl_->work.join();
}

// Opens the listening socket and queues the two long-lived coroutines, which do nothing until Run
// serves io. Each socket step runs only if the one before it succeeded, so ec holds the first
// error. Watching starts after all of them, so a failed start leaves no callback behind.
bool Server::Start(std::string* error) {
  Impl& s = *impl_;
  boost::system::error_code ec;
  const auto address = asio::ip::make_address(s.options.host, ec);
  if (ec) {
    if (error) *error = "not an address: " + s.options.host;
    return false;
  }
  tcp::endpoint ep(address, s.options.port);
  s.acceptor.open(ep.protocol(), ec);
  if (!ec) s.acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) s.acceptor.bind(ep, ec);
  if (!ec) s.acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    if (error) *error = "cannot listen on " + s.options.host + ":" + std::to_string(s.options.port) + ": " + ec.message();
    return false;
  }
  s.storage.Watch(s.io, [&s](const Change& c) { s.Changed(c); });
  asio::co_spawn(s.io, s.Accept(), asio::detached);
  asio::co_spawn(s.io, s.Tidy(), asio::detached);
  return true;
}

// Asks the socket, not the options, so with port 0 it gives the port the system chose. It needs a
// successful Start; without an open socket local_endpoint throws.
uint16_t Server::port() const { return impl_->acceptor.local_endpoint().port(); }

// The calling thread counts as one of the ioThreads: 4 starts 3 more, and 1 or less starts none.
// The guard keeps io.run from returning for lack of work, so Run lasts until Stop, then joins its
// threads.
void Server::Run() {
  Impl& s = *impl_;
  auto guard = asio::make_work_guard(s.io);
  for (int k = 1; k < std::max(1, s.options.ioThreads); ++k) s.threads.emplace_back([&s] { s.io.run(); });
  s.io.run();
  for (std::thread& t : s.threads) t.join();
  s.threads.clear();
}

// May be called from another thread. Handlers still queued are left unrun, so open listeners get
// no closing event.
void Server::Stop() { impl_->io.stop(); }

}  // namespace bc::server
