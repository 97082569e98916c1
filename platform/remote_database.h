// The cloud tree on the game server, behind the same Database interface as
// the embedded one: nodes are "/db/<path>.json" (GET, PUT, DELETE, PATCH with
// several paths), listeners are streams of server-sent events, steps over
// several nodes read their nearest common node with its ETag and write back
// under If-Match, again on 412.
//
// Writes land in the values seen at once and go to the server in order, one
// at a time, from a queue kept in a file of the data folder (written
// atomically before each is sent), each with an id of its own in an
// Idempotency-Key header so a write sent again after a lost answer is applied
// once. While the server cannot be reached, reads answer from the last values
// seen, the queue waits, storageProblem() says the game is offline, and the
// connection is tried again with a growing pause. Steps need the server: they
// wait for the queued writes before them and decline while offline.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/database.h"
#include "platform/remote_http.h"
#include "platform/remote_json.h"

namespace bc {

class Log;
class RemoteAuth;

class RemoteDatabase : public Database {
 public:
  // queueFile: where unsent writes are kept ("" keeps them in memory only).
  RemoteDatabase(HttpTransport& http, RemoteAuth& auth, std::string queueFile, Log& log);
  ~RemoteDatabase() override;

  void Set(const std::string& path, DbValue value) override;
  void Read(const std::string& path, ReadCallback done) override;
  int Listen(const std::string& path, ReadCallback changed) override;
  void Unlisten(int id) override;
  void Transact(const std::string& path, Update update, ReadCallback done = {}) override;
  void RunTransaction(Batch batch, Done done = {}) override;
  void Pump() override;
  std::string storageProblem() const override;
  int storageFailures() const override { return failures_; }
  void faultReads(bool f) override { faultReads_ = f; }

  // A request to one of the server's own addresses ("/wins", "/withdrawals",
  // "/purchases", "/restart"),
  // sent through the queue like a write: kept in the queue file under its id
  // (sent as its Idempotency-Key), sent in order, again after a lost answer or
  // a restart. done hears the server's final answer (a lost connection is not
  // one); after a restart nobody does, but the player's profile is read again.
  void Post(const std::string& route, const std::string& id, std::string body, std::function<void(const HttpResponse&)> done);
  static bool PostRoute(const std::string& route) {
    return route == "/wins" || route == "/withdrawals" || route == "/purchases" || route == "/restart" ||
           route == "/sandbox-store/receipts";
  }
  // What an answer of the server says a node holds now.
  void Learned(const std::string& path, const Json& value) { ApplyServer(path, value); }

  bool online() const { return online_; }
  // Writes not yet acknowledged by the server.
  size_t queued() const { return queue_.size(); }
  // The node as the last values seen hold it (with this device's own writes).
  DbSnapshot Peek(const std::string& path) const { return SnapshotOf(cache_, path); }
  Json SeenJson(const std::string& path) const { return TreeJson(cache_, path); }
  // Work under way: requests, queued writes while online, steps, listeners not yet heard.
  bool busy() const;
  // The clock of the reconnection pauses, in seconds (tests move it).
  void clock(std::function<double()> now) { now_ = std::move(now); }

  static constexpr const char* kIdHeader = "Idempotency-Key";

 private:
  struct Op {
    std::string id, uid, method, path, body;
  };
  struct Listener {
    int id = 0;
    std::string path;
    ReadCallback changed;
    int stream = 0;
    bool live = false, refused = false;
  };
  struct Step;

  std::string Url(const std::string& path) const;
  void Request(HttpRequest r, std::function<void(const HttpResponse&)> done, bool retried = false);
  // No answer, or the server failing for now: kept and sent again. 501 is a
  // server that does not offer the request at all (no level files, no store
  // key): an answer for good, refused, never retried.
  static bool Unreachable(const HttpResponse& r) { return r.status == 0 || (r.status >= 500 && r.status != 501); }
  void Offline(const std::string& why);
  void Online();
  void Flush();
  void Sent(const Op& op, const HttpResponse& r);
  void SaveQueue();
  void LoadQueue();
  void ApplyServer(const std::string& path, const Json& value);
  void ApplyOp(const Op& op);
  void Changed(const std::string& path);
  bool Known(const std::string& path) const;
  DbSnapshot Snapshot(const std::string& path) const { return SnapshotOf(cache_, path); }
  void Open(Listener& l);
  void Event(int id, const std::string& event, const std::string& data);
  void Ended(int id, const HttpResponse& r);
  Listener* Find(int id);
  void StartStep();
  void Attempt(std::shared_ptr<Step> s);
  void WriteStep(std::shared_ptr<Step> s, HttpRequest req, DbWrites writes, int lost);
  void Finish(std::shared_ptr<Step> s, bool stored);
  std::string Uid() const;
  double Now() const;

  HttpTransport& http_;
  RemoteAuth& auth_;
  std::string queueFile_;
  Log& log_;
  std::function<double()> now_;
  DbTree cache_;
  std::set<std::string> known_;  // nodes whose whole value has been seen
  std::deque<Op> queue_;
  std::map<std::string, std::function<void(const HttpResponse&)>> posted_;  // by id: who waits for a Post's answer
  bool sending_ = false;
  std::vector<Listener> listeners_;
  int nextListener_ = 1;
  std::deque<std::shared_ptr<Step>> steps_;
  bool stepping_ = false;
  std::shared_ptr<Step> waitingStep_;  // a step waiting to read again after losing a write
  double waitingUntil_ = 0;
  std::vector<std::function<void()>> due_;
  bool online_ = true, probing_ = false, faultReads_ = false;
  double retryAt_ = 0, backoff_ = 0.5;
  std::string problem_;
  int failures_ = 0, inflight_ = 0;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace bc
