/*
 * Keeps a local copy of the server's tree in cache_ and moves changes between it and the server
 * over HTTP. Plain writes go through queue_ (Set or Post, then Flush, then Sent), while steps read
 * and write conditionally (StartStep, Attempt, WriteStep, Finish) and start once that queue is
 * empty. Server values from reads, streams and steps enter through ApplyServer, which puts unsent
 * local writes back on top. Answers report to Online or Offline, which switch between sending and
 * waiting. Pump must be called regularly: it polls the transport, starts reconnection attempts and
 * runs the callbacks collected in due_.
 */
#include "platform/remote_database.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>
#include <sstream>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/remote_auth.h"
#include "platform/ruled_database.h"

namespace bc {
namespace {

constexpr const char* kQueueHeader = "bloomchain-queue 1 ";
constexpr int kMaxStepTries = 30;
// After a conditional write lost to another device, a step waits a little before
// reading again, longer each time and by a random share, so that two devices
// writing the same node do not meet in lockstep again and again.
constexpr double kStepBackoffSeconds = 0.004;

// An empty root stands for the whole tree, so it holds every path. DbPathWithin is not asked about
// that case.
bool Within(const std::string& path, const std::string& root) {
  return root.empty() || DbPathWithin(path, root);
}

bool Overlap(const std::string& a, const std::string& b) { return Within(a, b) || Within(b, a); }

// The deepest node that holds both paths ("" for the root).
std::string CommonNode(const std::string& a, const std::string& b) {
  if (Within(a, b)) return b;
  if (Within(b, a)) return a;
  // Remembers the last slash inside the shared prefix, so the cut falls between whole segments.
  // "p/u1/gold" and "p/u12/gold" share the characters "p/u1", but the last common slash is at 1
  // and the result is "p". Without any common slash the result is the root.
  size_t end = 0;
  for (size_t i = 0; i < a.size() && i < b.size() && a[i] == b[i]; ++i)
    if (a[i] == '/') end = i;
  return a.substr(0, end);
}

// 32 hex digits drawn from random_device, 128 bits in all. The server tells a repeated request
// from a new one by this id, so each new write needs a fresh one and a resend must keep the old
// one.
std::string NewId() {
  std::random_device device;
  static const char kHex[] = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 32; ++i) id += kHex[device() & 15];
  return id;
}

// Percent-encodes one path segment, so a space becomes "%20". A slash would become "%2F", which is
// why Url splits the path before calling this. The bytes are read as unsigned char because isalnum
// and the shift that indexes kHex need non-negative values.
std::string Encode(const std::string& segment) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : segment) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

DbSnapshot Faulted() {
  DbSnapshot s;
  s.faulted = true;
  return s;
}

std::string Rel(const std::string& path, const std::string& root) {
  // The extra 1 skips the slash after root: "p/u1/gold" under "p/u1" gives "gold". The path must
  // lie strictly below a non-empty root; for a path equal to root the substr would start past the
  // end and throw, so Attempt rules that case out first.
  return root.empty() ? path : path.substr(root.size() + 1);
}

}  // namespace

// A step over several nodes (a single node's update is one too): where it
// reads, and what it wrote when it was stored.
struct RemoteDatabase::Step {
  Batch batch;
  Done done;
  std::string root;
  // False until root has been settled. Transact sets both at once because it touches a single
  // known node; for RunTransaction, StartStep finds root by a dry run.
  bool rooted = false;
  int tries = 0;
};

RemoteDatabase::RemoteDatabase(HttpTransport& http, RemoteAuth& auth, std::string queueFile, Log& log)
    : http_(http), auth_(auth), queueFile_(std::move(queueFile)), log_(log) {
  // Restores the unsent writes into the queue and the cache before anyone can read, but sends
  // nothing; the first Pump does that.
  LoadQueue();
}

RemoteDatabase::~RemoteDatabase() {
  for (Listener& l : listeners_)
    if (l.stream) http_.Close(l.stream);
}

double RemoteDatabase::Now() const {
  // Both pauses, reconnecting and the wait after a lost step, are measured with this clock. The
  // default is the steady clock, so a change of the system time neither shortens nor stretches
  // them.
  if (now_) return now_();
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string RemoteDatabase::Uid() const { return auth_.currentUser() ? auth_.currentUser()->userId : std::string(); }

// Encodes each segment and keeps the slashes between them: "p/u 1" becomes "/db/p/u%201.json"
// after the server's address. The root, an empty path, gives "/db/.json", which a step uses when
// its nodes share nothing higher.
std::string RemoteDatabase::Url(const std::string& path) const {
  std::string url = auth_.server() + "/db/";
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (start) url += '/';
    url += Encode(path.substr(start, end - start));
    start = end + 1;
  }
  return url + ".json";
}

void RemoteDatabase::Request(HttpRequest r, std::function<void(const HttpResponse&)> done, bool retried) {
  // Callbacks may arrive after this object is destroyed. They hold a weak reference to life_ and
  // return before touching any member once it has expired.
  std::weak_ptr<int> alive = life_;
  ++inflight_;
  done = [this, alive, done = std::move(done)](const HttpResponse& a) {
    if (alive.expired()) return;
    --inflight_;
    done(a);
  };
  auth_.WithToken([this, alive, r = std::move(r), done = std::move(done), retried](const std::string& token) mutable {
    if (alive.expired()) return;
    // Sends a copy and keeps r without the Authorization header, so a retry after a 401 does not
    // carry the old token beside the new one.
    HttpRequest sent = r;
    if (!token.empty()) sent.headers.emplace_back("Authorization", "Bearer " + token);
    http_.Send(std::move(sent), [this, alive, r = std::move(r), done = std::move(done), retried,
                                 token](const HttpResponse& a) mutable {
      if (alive.expired()) return;
      if (a.status != 401 || retried) return done(a);
      // A refused token is renewed once and the request sent again with the new one.
      auth_.TokenRefused(token, [this, alive, r = std::move(r), done = std::move(done), a](const std::string& fresh) mutable {
        if (alive.expired()) return;
        if (fresh.empty()) return done(a);
        --inflight_;  // counted again by the new request
        Request(std::move(r), std::move(done), true);
      });
    });
  });
}

void RemoteDatabase::Offline(const std::string& why) {
  probing_ = false;
  if (online_) log_.Warning("game server " + auth_.server() + " cannot be reached (" + why + "); playing offline");
  online_ = false;
  // A growing pause, a little uneven so that many clients do not come back in step.
  std::random_device device;
  const double jitter = 0.8 + 0.4 * static_cast<double>(device() % 1000) / 1000.0;
  // The jitter runs from 0.8 to just under 1.2, so the first pause is about 0.4 to 0.6 seconds.
  // The base then doubles from 0.5 through 1, 2, 4, 8 and 16 to the cap of 30, and Online sets it
  // back to 0.5.
  retryAt_ = Now() + backoff_ * jitter;
  backoff_ = std::min(backoff_ * 2, 30.0);
}

// Called after every answer that shows the server is up, not just after an outage. The pause is
// reset each time; reopening streams and flushing the queue happen only on the change from offline
// to online.
void RemoteDatabase::Online() {
  probing_ = false;
  backoff_ = 0.5;
  if (online_) return;
  online_ = true;
  log_.Info("game server " + auth_.server() + " reached again");
  for (Listener& l : listeners_)
    if (!l.stream && !l.refused) Open(l);
  Flush();
}

void RemoteDatabase::Set(const std::string& path, DbValue value) {
  if (!ValidDbPath(path)) {
    log_.Warning("cloud database: write to \"" + path + "\" refused");
    return;
  }
  // The uid is recorded with the write because the queue can outlive the session: Flush compares
  // it with the signed-in player before sending.
  Op op;
  op.id = NewId();
  op.uid = Uid();
  op.path = path;
  op.method = std::holds_alternative<std::monostate>(value) ? "DELETE" : "PUT";
  if (op.method == "PUT") op.body = DumpJson(Json::Of(value));
  // A queued write that this one covers need not be sent (the one on its way stays).
  for (size_t i = sending_ ? 1 : 0; i < queue_.size();)
    if (Within(queue_[i].path, path)) queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(i));
    else ++i;
  // The order matters: the cache changes first so that listeners see the new value, and the queue
  // is saved before Flush so that a write already sent can still be found after a crash. Marking
  // the path as known lets it be read offline straight away.
  ApplyOp(op);
  known_.insert(path);
  queue_.push_back(std::move(op));
  SaveQueue();
  Changed(path);
  Flush();
}

void RemoteDatabase::Post(const std::string& route, const std::string& id, std::string body,
                          std::function<void(const HttpResponse&)> done) {
  // Asked again while the first is still queued (a purchase delivered again
  // after a restart): one request goes, and this caller hears its answer.
  for (const Op& queued : queue_)
    if (queued.method == "POST" && queued.id == id && queued.path == route) {
      // The newer callback replaces the one stored under this id. An earlier caller waiting for
      // the same id is no longer told.
      if (done) posted_[id] = std::move(done);
      return Flush();
    }
  Op op;
  op.id = id;
  op.uid = Uid();
  op.method = "POST";
  op.path = route;
  op.body = std::move(body);
  if (done) posted_[id] = std::move(done);
  queue_.push_back(std::move(op));
  SaveQueue();
  Flush();
}

void RemoteDatabase::ApplyOp(const Op& op) {
  if (op.method == "POST") return;  // the server's to decide: its answer says what changed
  Json value;
  if (op.method == "PUT")
    if (auto j = ParseJson(op.body)) value = std::move(*j);
  // For a DELETE the value is still the default Json, so storing it clears the node.
  PutTree(cache_, op.path, value);
}

void RemoteDatabase::ApplyServer(const std::string& path, const Json& value) {
  // The server's value goes in first and the pending writes are replayed over it in queue order.
  // If the server reports 5 for a node while a write of 7 is still waiting, the cache ends at 7
  // and the player does not see the value jump back. Writes above the path count as well as writes
  // below it.
  PutTree(cache_, path, value);
  // This device's writes that the server has not acknowledged come after what it sent.
  for (const Op& op : queue_)
    if (Overlap(op.path, path)) ApplyOp(op);
  Changed(path);
}

// A node is known when it or any node above it was seen whole: after "p/u1" has been read,
// "p/u1/gold" is known even if it is absent. This separates a value that is really missing from
// one that was never fetched, which is reported as faulted.
bool RemoteDatabase::Known(const std::string& path) const {
  for (const std::string& k : known_)
    if (Within(path, k)) return true;
  return false;
}

void RemoteDatabase::Changed(const std::string& path) {
  for (const Listener& l : listeners_)
    if (Overlap(path, l.path) && !l.refused) {
      const int id = l.id;
      // Delivery is deferred to Pump, so a listener is not called in the middle of a change. The
      // id is captured, not a pointer, because listeners_ may reallocate or lose the entry before
      // then. The snapshot is taken at delivery, so two quick changes may both report the latest
      // value.
      due_.push_back([this, id] {
        if (Listener* found = Find(id)) found->changed(Snapshot(found->path));
      });
    }
}

void RemoteDatabase::Flush() {
  // One write at a time keeps the server's order equal to the queue's. While offline, nothing goes
  // out unless Pump has begun a probe, in which case the front write serves as that probe.
  if (sending_ || queue_.empty() || (!online_ && !probing_)) return;
  const Op& op = queue_.front();
  if (op.uid != Uid()) return;  // another player's writes wait for that player
  sending_ = true;
  HttpRequest r;
  r.method = op.method;
  r.url = op.method == "POST" ? auth_.server() + op.path : Url(op.path);
  r.body = op.body;
  r.headers.emplace_back(kIdHeader, op.id);
  // The capture copies the op although op is a reference here, so Sent has its own data whatever
  // happens to the queue meanwhile. The op stays at the front until the answer comes.
  Request(std::move(r), [this, op](const HttpResponse& a) { Sent(op, a); });
}

void RemoteDatabase::Sent(const Op& op, const HttpResponse& r) {
  sending_ = false;
  // The op stays at the front of the queue with its id unchanged, so the next attempt is
  // recognised by the server as the same request.
  if (Unreachable(r)) return Offline(r.status ? "status " + std::to_string(r.status) : r.error);
  // Taken off the queue before anything else is sent, so it is never sent twice.
  if (!queue_.empty() && queue_.front().id == op.id && op.method == "POST") {
    queue_.pop_front();
    SaveQueue();
    if (r.status < 200 || r.status >= 300)
      log_.Warning("game server: " + op.path + " refused (" + std::to_string(r.status) + "): " + r.body);
    else if (op.uid == Uid())
      Read("p/" + op.uid, {});  // what it paid reaches the values seen and their listeners
    if (auto waiting = posted_.find(op.id); waiting != posted_.end()) {
      // The callback is moved out and its entry erased before the call, so it may safely call Post
      // again, even with the same id.
      auto done = std::move(waiting->second);
      posted_.erase(waiting);
      done(r);
    }
  } else if (!queue_.empty() && queue_.front().id == op.id) {
    queue_.pop_front();
    if (r.status < 200 || r.status >= 300) {
      // Refused for good (the rules, a bad value): dropped, said, and the node read again.
      ++failures_;
      problem_ = "the game server refused a change of \"" + op.path + "\"";
      log_.Warning("cloud database: write to \"" + op.path + "\" refused by the server (" + std::to_string(r.status) + ")");
      // The cache still shows the refused value. With the op already off the queue, this read
      // brings back what the server holds and nothing replays the write over it.
      Read(op.path, {});
    }
    SaveQueue();
  }
  Online();
  Flush();
  // Steps wait for an empty queue, so the answer to the last write is the moment to let the next
  // one begin.
  if (queue_.empty()) StartStep();
}

void RemoteDatabase::SaveQueue() {
  if (queueFile_.empty()) return;
  std::string body;
  // One line per op with five tab-separated fields. Free text is escaped because LoadQueue splits
  // on raw tabs and line ends before it unescapes. The header line carries a checksum of
  // everything after it, written as 16 hex digits; the buffer's 17th byte is the terminator.
  for (const Op& op : queue_)
    body += EscapeLine(op.id) + "\t" + EscapeLine(op.uid) + "\t" + op.method + "\t" + EscapeLine(op.path) + "\t" +
            EscapeLine(op.body) + "\n";
  char sum[17];
  std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(Fnv1a(body)));
  std::string error;
  if (!WriteFileAtomically(queueFile_, kQueueHeader + std::string(sum) + "\n" + body, &error)) {
    ++failures_;
    problem_ = "the changes waiting for the game server could not be kept on this device";
    log_.Error("write queue not saved: " + error);
  }
}

// All or nothing: a wrong header, a checksum that differs or one bad line rejects the whole file,
// since sending part of the queue could apply later writes without the earlier ones. A file that
// cannot be read leaves the queue empty without a message.
void RemoteDatabase::LoadQueue() {
  if (queueFile_.empty()) return;
  std::string text;
  if (!ReadWholeFile(queueFile_, text)) return;
  bool ok = text.starts_with(kQueueHeader) && text.find('\n') != std::string::npos;
  std::deque<Op> ops;
  if (ok) {
    const size_t eol = text.find('\n');
    const std::string body = text.substr(eol + 1);
    char sum[17];
    std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(Fnv1a(body)));
    ok = text.substr(std::string(kQueueHeader).size(), eol - std::string(kQueueHeader).size()) == sum;
    std::istringstream in(body);
    for (std::string line; ok && std::getline(in, line);) {
      std::vector<std::string> f;
      size_t start = 0;
      for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) f.push_back(line.substr(start, tab - start));
      f.push_back(line.substr(start));
      Op op;
      ok = f.size() == 5 && UnescapeLine(f[0], op.id) && UnescapeLine(f[1], op.uid) &&
           (f[2] == "PUT" || f[2] == "DELETE" || f[2] == "POST") && UnescapeLine(f[3], op.path) && UnescapeLine(f[4], op.body) &&
           (f[2] == "POST" ? PostRoute(op.path) : ValidDbPath(op.path));
      op.method = f.size() > 2 ? f[2] : "";
      if (ok) ops.push_back(std::move(op));
    }
  }
  if (!ok) {
    const std::string aside = queueFile_ + ".corrupt-" + std::to_string(static_cast<long long>(std::time(nullptr)));
    // Moved away so that the next SaveQueue does not overwrite it.
    std::rename(queueFile_.c_str(), aside.c_str());
    log_.Error("the write queue " + queueFile_ + " is unreadable; kept as " + aside);
    return;
  }
  queue_ = std::move(ops);
  for (const Op& op : queue_) ApplyOp(op);
  if (!queue_.empty()) log_.Info(std::to_string(queue_.size()) + " change(s) wait for the game server");
}

// The callback may be empty, as when Sent just wants the cache refreshed. Offline answers and
// faults come through due_ on a later pass of Pump, while a server answer calls back directly.
// Even then the result is a snapshot of the cache, so it includes this device's unsent writes.
void RemoteDatabase::Read(const std::string& path, ReadCallback done) {
  if (faultReads_ || !ValidDbPath(path)) {
    if (done) due_.push_back([done] { done(Faulted()); });
    return;
  }
  auto fromCache = [this, path, done] {
    if (!done) return;
    const bool known = Known(path);
    due_.push_back([this, path, done, known] { done(known ? Snapshot(path) : Faulted()); });
  };
  if (!online_) return fromCache();
  HttpRequest r;
  r.url = Url(path);
  Request(std::move(r), [this, path, done, fromCache](const HttpResponse& a) {
    if (Unreachable(a)) {
      Offline(a.status ? "status " + std::to_string(a.status) : a.error);
      return fromCache();
    }
    Online();
    std::optional<Json> j = a.status == 200 ? ParseJson(a.body) : std::nullopt;
    if (!j) {
      if (a.status == 200) log_.Warning("cloud database: the server's answer for \"" + path + "\" is not JSON");
      else log_.Warning("cloud database: read of \"" + path + "\" refused by the server (" + std::to_string(a.status) + ")");
      if (done) done(Faulted());
      return;
    }
    ApplyServer(path, *j);
    known_.insert(path);
    if (done) done(Snapshot(path));
  });
}

RemoteDatabase::Listener* RemoteDatabase::Find(int id) {
  for (Listener& l : listeners_)
    if (l.id == id) return &l;
  return nullptr;
}

int RemoteDatabase::Listen(const std::string& path, ReadCallback changed) {
  if (!ValidDbPath(path)) {
    log_.Warning("cloud database: listening to \"" + path + "\" refused");
    // Ids start at 1, so 0 tells the caller that nothing was registered.
    return 0;
  }
  Listener l;
  l.id = nextListener_++;
  l.path = path;
  l.changed = std::move(changed);
  const int id = l.id;
  // What was seen answers at once; the stream then says what the server holds.
  const bool known = Known(path);
  // Online with an unknown node, nothing is said here and the stream's first event brings the
  // value. Offline there may be no event for long, so the listener hears a faulted snapshot at
  // once.
  due_.push_back([this, id, known] {
    Listener* f = Find(id);
    if (f && (known || !online_)) f->changed(known ? Snapshot(f->path) : Faulted());
  });
  listeners_.push_back(std::move(l));
  if (online_) Open(listeners_.back());
  return id;
}

void RemoteDatabase::Unlisten(int id) {
  for (Listener& l : listeners_)
    if (l.id == id && l.stream) http_.Close(l.stream);
  std::erase_if(listeners_, [id](const Listener& l) { return l.id == id; });
}

// The stream field is 0 without a stream, -1 while a token is awaited, and otherwise what the
// transport returned. The -1 keeps Online and Pump from opening the same listener twice. Callbacks
// look the listener up by id, since it may be gone by the time they run.
void RemoteDatabase::Open(Listener& l) {
  const int id = l.id;
  l.stream = -1;  // opening
  std::weak_ptr<int> alive = life_;
  auth_.WithToken([this, alive, id](const std::string& token) {
    if (alive.expired()) return;
    Listener* l = Find(id);
    if (!l) return;
    HttpRequest r;
    r.url = Url(l->path);
    if (!token.empty()) r.headers.emplace_back("Authorization", "Bearer " + token);
    l->stream = http_.Open(
        std::move(r),
        [this, alive, id](const std::string& e, const std::string& d) {
          if (!alive.expired()) Event(id, e, d);
        },
        [this, alive, id, token](const HttpResponse& a) {
          if (alive.expired()) return;
          Listener* l = Find(id);
          if (!l) return;
          // Back to 0 before anything else, so that Online can open this listener again after an
          // outage.
          l->stream = 0;
          l->live = false;
          if (a.status == 401) {
            return auth_.TokenRefused(token, [this, alive, id](const std::string& fresh) {
              if (alive.expired()) return;
              Listener* l = Find(id);
              if (l && !fresh.empty()) Open(*l);
              else if (l) Ended(id, HttpResponse{403, "", "", ""});
            });
          }
          Ended(id, a);
        });
  });
}

void RemoteDatabase::Ended(int id, const HttpResponse& a) {
  Listener* l = Find(id);
  if (!l) return;
  // The listener is not marked refused here, so the next Online opens it again.
  if (Unreachable(a)) return Offline(a.status ? "status " + std::to_string(a.status) : "a stream ended");
  // Refused (the rules, a bad path): said once, not tried again.
  l->refused = true;
  log_.Warning("cloud database: listening to \"" + l->path + "\" refused by the server (" + std::to_string(a.status) + ")");
  due_.push_back([this, id] {
    if (Listener* f = Find(id)) f->changed(Faulted());
  });
}

void RemoteDatabase::Event(int id, const std::string& event, const std::string& data) {
  Listener* l = Find(id);
  if (!l) return;
  if (event == "keep-alive") return Online();
  if (event == "cancel") {
    http_.Close(l->stream);
    l->stream = 0;
    return Ended(id, HttpResponse{403, "", "", ""});
  }
  if (event == "auth_revoked") {
    http_.Close(l->stream);
    l->stream = 0;
    l->live = false;
    return auth_.TokenRefused("", [this, id](const std::string& fresh) {
      if (Listener* f = Find(id)) {
        if (fresh.empty()) Ended(id, HttpResponse{403, "", "", ""});
        else Open(*f);
      }
    });
  }
  if (event != "put" && event != "patch") return;
  const std::optional<Json> j = ParseJson(data);
  const Json* at = j ? j->Find("path") : nullptr;
  const Json* value = j ? j->Find("data") : nullptr;
  if (!at || at->kind != Json::Kind::Text || !value || !at->text.starts_with("/")) {
    log_.Warning("cloud database: a malformed event on \"" + l->path + "\" was skipped");
    return;
  }
  Online();
  std::string base = l->path;
  const std::string rel = at->text.substr(1);
  // Event paths are relative to the listened node. On "p/u1", the path "/gold" means "p/u1/gold"
  // and "/" means the node itself.
  if (!rel.empty()) base += "/" + rel;
  if (!ValidDbPath(base)) return;
  if (event == "put") {
    ApplyServer(base, *value);
  } else if (value->kind == Json::Kind::Object) {
    // A patch replaces only the children it names, so each is applied on its own and the siblings
    // in the cache stay.
    for (const auto& [key, v] : value->object)
      if (ValidDbPath(base + "/" + key)) ApplyServer(base + "/" + key, v);
  }
  // Only a put of the whole node proves that everything under it has been seen. A patch or a
  // deeper put leaves the rest unknown.
  if (rel.empty() && event == "put") known_.insert(l->path);
  l->live = true;
}

void RemoteDatabase::Transact(const std::string& path, Update update, ReadCallback done) {
  if (!ValidDbPath(path)) {
    log_.Warning("cloud database: update of \"" + path + "\" refused");
    return;
  }
  auto s = std::make_shared<Step>();
  s->root = path;
  s->rooted = true;
  // Runs again after each lost write, so update must work from the snapshot it is given and
  // tolerate being called several times. Without a valid value to start from, the step declines
  // and writes nothing.
  s->batch = [path, update](const DbReader& read) -> std::optional<DbWrites> {
    const DbSnapshot before = read(path);
    if (before.faulted) return std::nullopt;
    return DbWrites{{path, update(before)}};
  };
  s->done = [this, path, done](bool stored) {
    if (done) done(stored ? Snapshot(path) : Faulted());
  };
  steps_.push_back(std::move(s));
  StartStep();
}

void RemoteDatabase::RunTransaction(Batch batch, Done done) {
  auto s = std::make_shared<Step>();
  s->batch = std::move(batch);
  s->done = std::move(done);
  steps_.push_back(std::move(s));
  StartStep();
}

void RemoteDatabase::StartStep() {
  if (stepping_ || steps_.empty()) return;
  if (faultReads_ || !online_) {
    // A step needs what the server holds now: without it, it declines.
    auto s = steps_.front();
    steps_.pop_front();
    due_.push_back([this, s] {
      Finish(s, false);
      StartStep();
    });
    return;
  }
  if (!queue_.empty()) return Flush();  // the writes made before it go first
  // Held until Finish, including the wait after a 412, so steps run strictly one after another.
  // Every path from here on must end in Finish, or the later steps would never start.
  stepping_ = true;
  auto s = steps_.front();
  steps_.pop_front();
  if (!s->batch) return Finish(s, false);
  if (!s->rooted) {
    // A first run on the values seen tells where the step reads and writes.
    bool any = false;
    std::string root;
    auto note = [&](const std::string& p) {
      root = any ? CommonNode(root, p) : p;
      any = true;
    };
    const DbReader dry = [&](const std::string& p) {
      note(p);
      return Snapshot(p);
    };
    // Only the paths are kept from this run; the writes it returns are dropped, and Attempt runs
    // the batch again on server data. Touching "p/u1/gold" and "p/u1/gems" gives the root "p/u1".
    if (auto w = s->batch(dry))
      for (const auto& [p, v] : *w) note(p);
    s->root = root;
    s->rooted = true;
  }
  Attempt(s);
}

void RemoteDatabase::Attempt(std::shared_ptr<Step> s) {
  // Counts every read, whether it follows a lost write or a widened root. 30 attempts are made and
  // the 31st call gives up.
  if (++s->tries > kMaxStepTries) {
    log_.Warning("cloud database: a step met other writes " + std::to_string(kMaxStepTries) + " times; given up");
    return Finish(s, false);
  }
  HttpRequest get;
  get.url = Url(s->root);
  Request(std::move(get), [this, s](const HttpResponse& a) {
    if (Unreachable(a)) {
      Offline(a.status ? "status " + std::to_string(a.status) : a.error);
      return Finish(s, false);
    }
    Online();
    std::optional<Json> j = a.status == 200 ? ParseJson(a.body) : std::nullopt;
    // Without an ETag the write could not be made conditional, and another device's change might
    // be overwritten unnoticed.
    if (!j || a.etag.empty()) {
      log_.Warning("cloud database: a step's read of \"" + s->root + "\" failed (" +
                   (j ? std::string("no ETag") : std::to_string(a.status)) + ")");
      return Finish(s, false);
    }
    // The batch sees a private tree with just this answer, not the cache, so its decision rests on
    // exactly the version the ETag names.
    DbTree tree;
    PutTree(tree, s->root, *j);
    std::string wider = s->root;
    bool outside = false;
    const DbReader read = [&](const std::string& p) {
      if (!Within(p, s->root)) {
        outside = true;
        wider = CommonNode(wider, p);
      }
      return SnapshotOf(tree, p);
    };
    std::optional<DbWrites> writes = s->batch(read);
    for (size_t i = 0; writes && i < writes->size(); ++i)
      if (!Within((*writes)[i].first, s->root)) {
        outside = true;
        wider = CommonNode(wider, (*writes)[i].first);
      }
    if (outside) {
      // The batch was shown nothing for the outside path, so its result is discarded. The new root
      // is always higher than the old one, so widening ends at the tree's root at the latest.
      s->root = wider;  // it reached further than its first run did: read the wider node
      return Attempt(s);
    }
    ApplyServer(s->root, *j);
    known_.insert(s->root);
    if (!writes) return Finish(s, false);
    if (writes->empty()) return Finish(s, true);
    HttpRequest w;
    w.headers.emplace_back("If-Match", a.etag);
    w.headers.emplace_back(kIdHeader, NewId());
    w.url = Url(s->root);
    // A single write to the root itself replaces or deletes that node. Anything else becomes one
    // PATCH with keys relative to the root, so under "p/u1" the path "p/u1/bag/3" is sent as
    // "bag/3" and all the changes are stored together or not at all.
    if (writes->size() == 1 && writes->front().first == s->root) {
      const DbValue& v = writes->front().second;
      w.method = std::holds_alternative<std::monostate>(v) ? "DELETE" : "PUT";
      if (w.method == "PUT") w.body = DumpJson(Json::Of(v));
    } else {
      Json patch;
      patch.kind = Json::Kind::Object;
      for (const auto& [p, v] : *writes) {
        if (p == s->root) {
          log_.Warning("cloud database: a step writes a node and what lies under it at once; refused");
          return Finish(s, false);
        }
        patch.object[Rel(p, s->root)] = Json::Of(v);
      }
      w.method = "PATCH";
      w.body = DumpJson(patch);
    }
    WriteStep(s, std::move(w), std::move(*writes), 0);
  });
}

void RemoteDatabase::WriteStep(std::shared_ptr<Step> s, HttpRequest req, DbWrites writes, int lost) {
  // Copied before req is moved away, so a resend carries the same id and the same If-Match.
  HttpRequest again = req;
  Request(std::move(req), [this, s, writes = std::move(writes), again = std::move(again), lost](const HttpResponse& b) mutable {
    if (b.status == 412) {  // another write came between: read again after a short wait
      std::random_device device;
      const double share = 0.5 + static_cast<double>(device() % 1000) / 1000.0;
      waitingStep_ = s;
      // The share lies between 0.5 and 1.5, so the wait is about 2 to 6 ms after the first try and
      // about 20 to 60 ms from the tenth on. Pump resumes the step when the time is up.
      waitingUntil_ = Now() + kStepBackoffSeconds * std::min(s->tries, 10) * share;
      return;
    }
    if (Unreachable(b)) {
      // The answer was lost: sent again with the same id, so it is applied once.
      if (lost < 2) return WriteStep(s, std::move(again), std::move(writes), lost + 1);
      Offline(b.status ? "status " + std::to_string(b.status) : b.error);
      return Finish(s, false);
    }
    if (b.status < 200 || b.status >= 300) {
      log_.Warning("cloud database: a step on \"" + s->root + "\" was refused by the server (" + std::to_string(b.status) + ")");
      return Finish(s, false);
    }
    // Step writes do not pass through the queue, so the cache and the listeners are brought up to
    // date here. This comes before Finish because Transact's callback takes its snapshot from the
    // cache.
    for (const auto& [p, v] : writes) {
      PutTree(cache_, p, Json::Of(v));
      Changed(p);
    }
    Finish(s, true);
  });
}

void RemoteDatabase::Finish(std::shared_ptr<Step> s, bool stored) {
  // Cleared before the callback, so a step requested inside it can start at once; the StartStep
  // below then finds it running and returns. Emptying batch and done releases what their closures
  // hold.
  stepping_ = false;
  if (s->done) s->done(stored);
  s->batch = nullptr;
  s->done = nullptr;
  StartStep();
}

bool RemoteDatabase::busy() const {
  // Queued writes count only while online, since offline they may wait indefinitely and a caller
  // waiting for quiet would never get it.
  if (sending_ || stepping_ || !steps_.empty() || !due_.empty() || inflight_ > 0 || (online_ && !queue_.empty())) return true;
  return std::any_of(listeners_.begin(), listeners_.end(), [this](const Listener& l) { return online_ && !l.live && !l.refused; });
}

// Being offline takes precedence over a recorded problem, which shows again once the server is
// back. With three writes queued the text ends in " (3 change(s) waiting)".
std::string RemoteDatabase::storageProblem() const {
  if (!online_) {
    const std::string waiting = queue_.empty() ? "" : " (" + std::to_string(queue_.size()) + " change(s) waiting)";
    return "offline: the game server cannot be reached; your progress is kept here and sent when it is back" + waiting;
  }
  return problem_;
}

void RemoteDatabase::Pump() {
  http_.Poll();
  if (!online_ && !probing_ && Now() >= retryAt_) {
    // Tried again: the first waiting write, else a listener, else the server's health.
    probing_ = true;
    if (!queue_.empty() && queue_.front().uid == Uid()) {
      Flush();
    } else if (auto it = std::find_if(listeners_.begin(), listeners_.end(), [](const Listener& l) { return !l.stream && !l.refused; });
               it != listeners_.end()) {
      Open(*it);
    } else {
      HttpRequest r;
      r.url = auth_.server() + "/health";
      Request(std::move(r), [this](const HttpResponse& a) {
        if (Unreachable(a)) Offline(a.status ? "status " + std::to_string(a.status) : a.error);
        else Online();
      });
    }
  }
  Flush();  // writes kept from an earlier run, or waiting for their player
  // The move empties waitingStep_ before Attempt runs, so the same wait is not resumed twice.
  if (waitingStep_ && Now() >= waitingUntil_) Attempt(std::move(waitingStep_));
  StartStep();
  std::vector<std::function<void()>> due;
  // Callbacks may add to due_ while they run. Swapping keeps the loop's vector unchanged and
  // leaves the additions for the next Pump.
  due.swap(due_);
  for (auto& fn : due) fn();
}

}  // namespace bc
