// A small game server inside a test: the tree by path with ETags, event
// streams, password accounts with access and refresh tokens, and an
// Idempotency-Key table, on 127.0.0.1 in a thread of its own. It can be
// stopped and started again on its port (its data kept), expire every access
// token, and apply a write but lose its answer, so the clients' offline and
// retry paths can be seen from outside. A won level claimed at /wins is
// checked by playing its recording, as the real server does.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/WinCheck.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "platform/remote_json.h"
#include "platform/ruled_database.h"

namespace bc::test {

// Serves HTTP from one background thread that gathers each connection's bytes in a buffer and lets
// Handle take complete requests off it, passing them to Auth, Win or the tree. Each change to the
// tree goes through Write, which also sends the new value to the open streams it touches. The
// test's thread works on the same state through Run, under the mutex the loop holds while it
// serves, so a test's change falls between two passes of the loop and never inside a request.
class FakeGameServer {
 public:
  FakeGameServer() {
    // Port 0 lets the system pick a free one. Binding before the thread starts means port() and
    // url() are ready once the constructor returns.
    Bind(0);
    thread_ = std::thread([this] { Loop(); });
  }
  ~FakeGameServer() {
    // Loop looks at quit_ after each poll of at most 10 ms. Only once the thread has joined can
    // the sockets be closed without taking the mutex.
    quit_ = true;
    thread_.join();
    CloseAll();
  }
  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Down: no connection is taken and every open one is cut; the data stays.
  void Stop() { Run([this] { CloseAll(); }); }
  // port_ outlives Stop, so clients find the server again at the same url. Call it after a Stop,
  // as Bind puts a new socket in listen_.
  void Start() { Run([this] { Bind(port_); }); }
  // Every access token given so far is refused from now on (401).
  void ExpireTokens() { Run([this] { access_.clear(); }); }
  // The next n writes are applied, and then their connections cut before the answer.
  void LoseAnswers(int n) { Run([this, n] { loseAnswers_ = n; }); }
  // Before the next n conditional writes, another writer changes this node.
  void Interfere(const std::string& path, int n) { Run([this, path, n] { interferePath_ = path, interfere_ = n; }); }
  // Skips the token, ownership and If-Match checks of a client's write, but still reaches the open
  // streams.
  void Put(const std::string& path, const Json& v) { Run([this, path, v] { Write(path, v); }); }

  Json Get(const std::string& path) {
    Json out;
    Run([&] { out = TreeJson(tree_, path); });
    return out;
  }
  // How often the write with this id was applied, and every id applied.
  std::map<std::string, int> applied() {
    std::map<std::string, int> out;
    Run([&] { out = applied_; });
    return out;
  }
  int count(const std::string& what) {
    int n = 0;
    Run([&] { n = counts_[what]; });
    return n;
  }
  std::string uidOf(const std::string& email) {
    std::string uid;
    // Looks before indexing, since operator[] would create an empty account for an unknown e-mail.
    Run([&] { uid = accounts_.count(email) ? accounts_[email].second : ""; });
    return uid;
  }
  // Every request's headers seen so far, one string a request.
  std::vector<std::string> heard() {
    std::vector<std::string> out;
    Run([&] { out = heard_; });
    return out;
  }

 private:
  // An fd of -1 marks a connection already closed, which Loop removes at the end of its pass. The
  // in buffer holds bytes not yet taken as a request.
  struct Conn {
    int fd = -1;
    std::string in;
    bool stream = false;
    std::string streamPath, uid;
  };

  void Run(std::function<void()> fn) {
    // The mutex is not recursive, so fn must not call Run or a public method that uses it.
    std::lock_guard<std::mutex> lock(mutex_);
    fn();
  }

  void Bind(int port) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 64) != 0) {
      ::close(listen_);
      // With -1 the loop leaves the listener out and goes on with no new connections.
      listen_ = -1;
      return;
    }
    // Reads back the port really bound, which matters when 0 was asked for.
    socklen_t n = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    ::fcntl(listen_, F_SETFL, O_NONBLOCK);
  }

  void CloseAll() {
    if (listen_ >= 0) ::close(listen_);
    listen_ = -1;
    for (Conn& c : conns_) ::close(c.fd);
    conns_.clear();
  }

  void Loop() {
    while (!quit_) {
      // The list is built under the lock but polled without it, so a test's call need not wait out
      // the poll. Its results are not used: a socket may have been closed meanwhile, and the pass
      // below tries each current one without blocking.
      std::vector<pollfd> fds;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (listen_ >= 0) fds.push_back({listen_, POLLIN, 0});
        for (const Conn& c : conns_) fds.push_back({c.fd, POLLIN, 0});
      }
      ::poll(fds.data(), fds.size(), 10);
      std::lock_guard<std::mutex> lock(mutex_);
      if (listen_ >= 0)
        for (int fd; (fd = ::accept(listen_, nullptr, nullptr)) >= 0;) conns_.push_back({fd, "", false, "", ""});
      for (size_t i = 0; i < conns_.size(); ++i) {
        char buf[65536];
        // Tried on each connection in each pass, so it must return at once when a client has sent
        // nothing.
        const ssize_t n = ::recv(conns_[i].fd, buf, sizeof buf, MSG_DONTWAIT);
        // Zero means the client closed its end; EAGAIN and EWOULDBLOCK only mean there is nothing
        // to read yet.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
          ::close(conns_[i].fd);
          conns_[i].fd = -1;
          continue;
        }
        if (n > 0) conns_[i].in.append(buf, static_cast<size_t>(n));
        // Several requests may have arrived together, so it goes on until one is incomplete. fd
        // and stream are tested again each time because Handle can cut the connection or turn it
        // into a stream.
        while (conns_[i].fd >= 0 && !conns_[i].stream && Handle(conns_[i])) {
        }
      }
      // Removal waits until the pass is over, so the indexes and references used above stay valid.
      std::erase_if(conns_, [](const Conn& c) { return c.fd < 0; });
    }
  }

  static void SendAll(int fd, const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
      // send may take only part of the data, hence the loop. MSG_NOSIGNAL makes a client that has
      // gone away an error here instead of a SIGPIPE that would end the test process.
      const ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += static_cast<size_t>(n);
    }
  }

  static void Answer(Conn& c, int status, const std::string& body, const std::string& etag = "") {
    // The connection stays open after an answer, so Content-Length is what tells the client where
    // the body ends.
    std::string head = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n";
    if (!etag.empty()) head += "ETag: " + etag + "\r\n";
    SendAll(c.fd, head + "\r\n" + body);
  }

  static std::string Header(const std::string& head, const std::string& name) {
    // Names are compared in lower case, but the value is cut from the original head, so tokens and
    // tags keep their case.
    std::string lower = head;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // The leading line break ties the match to the start of a header line, so looking for "Accept"
    // cannot hit the end of a longer name.
    std::string key = "\r\n" + name + ":";
    for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const size_t at = lower.find(key);
    if (at == std::string::npos) return {};
    const size_t start = at + key.size(), end = head.find("\r\n", start);
    std::string v = head.substr(start, end - start);
    while (!v.empty() && v.front() == ' ') v.erase(0, 1);
    return v;
  }

  std::string ETag(const std::string& path) {
    // Hashes the whole subtree as JSON, so a change to a node below also changes the tag of its
    // parents, and a value set back to what it was gets its old tag again.
    return "\"" + std::to_string(Fnv1a(DumpJson(TreeJson(tree_, path)))) + "\"";
  }

  void Write(const std::string& path, const Json& v) {
    // Streams hear of a write above or below their own path: a write to p/u1/ts reaches a stream
    // on p/u1, and a write to p/u1 reaches one on p/u1/ts. Each is sent the full value at its own
    // path, not just the part that changed.
    PutTree(tree_, path, v);
    for (Conn& c : conns_)
      if (c.stream && c.fd >= 0 && (DbPathWithin(path, c.streamPath) || DbPathWithin(c.streamPath, path)))
        SendAll(c.fd, "event: put\ndata: {\"path\":\"/\",\"data\":" + DumpJson(TreeJson(tree_, c.streamPath)) + "}\n\n");
  }

  bool MayRead(const std::string& uid, const std::string& path) {
    // Any signed-in player may read under "o", but otherwise only under their own "p/" folder.
    // Writes are held to that folder alone.
    return DbPathWithin(path, "o") || DbPathWithin(path, "p/" + uid);
  }

  std::string Tokens(const std::string& uid) {
    // Both kinds draw on one serial, so the first sign-in gets at1 and rt2 and the next at3 and
    // rt4. Earlier access tokens keep working; the expiresIn sent below is not enforced by a
    // clock, only ExpireTokens ends them.
    const std::string access = "at" + std::to_string(++serial_), refresh = "rt" + std::to_string(++serial_);
    access_[access] = uid;
    refresh_[refresh] = uid;
    return "{\"uid\":" + JsonQuote(uid) + ",\"accessToken\":" + JsonQuote(access) + ",\"refreshToken\":" +
           JsonQuote(refresh) + ",\"expiresIn\":900}";
  }

  // One request from the connection's bytes; false while it is incomplete.
  bool Handle(Conn& c) {
    const size_t end = c.in.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    // Keeps the line break after the last header, which Header needs to find where that value
    // ends.
    const std::string head = c.in.substr(0, end + 2);
    const std::string length = Header(head, "Content-Length");
    const size_t bodyBytes = length.empty() ? 0 : std::stoul(length);
    // Nothing has been taken from the buffer yet, so the request is simply parsed again when more
    // bytes have come.
    if (c.in.size() < end + 4 + bodyBytes) return false;
    const std::string body = c.in.substr(end + 4, bodyBytes);
    c.in.erase(0, end + 4 + bodyBytes);
    heard_.push_back(head);
    const std::string line = head.substr(0, head.find("\r\n"));
    const std::string method = line.substr(0, line.find(' '));
    std::string target = line.substr(line.find(' ') + 1);
    target = target.substr(0, target.find(' '));
    ++counts_[method];
    // An empty body counts as null. A body that does not parse leaves json empty: Auth and Win
    // then see a null value, and a write to the tree is refused with 400 further down.
    const std::optional<Json> json = ParseJson(body.empty() ? "null" : body);
    if (target.starts_with("/auth/")) return Auth(c, target, json ? *json : Json{});
    std::string auth = Header(head, "Authorization");
    const auto who = auth.starts_with("Bearer ") ? access_.find(auth.substr(7)) : access_.end();
    if (who == access_.end()) {
      Answer(c, 401, "{\"error\":\"sign in again\"}");
      return true;
    }
    const std::string uid = who->second;
    if (target == "/wins" && method == "POST") return Win(c, uid, json ? *json : Json{});
    if (!target.starts_with("/db/") || !target.ends_with(".json")) {
      Answer(c, 404, "{\"error\":\"no such route\"}");
      return true;
    }
    // Drops the 4 characters of "/db/" and the 5 of ".json": "/db/p/u1.json" has 13, so 4 are kept
    // from position 4, giving "p/u1".
    std::string path = target.substr(4, target.size() - 9);
    std::string decoded;
    for (size_t i = 0; i < path.size(); ++i)
      if (path[i] == '%' && i + 2 < path.size()) {
        decoded += static_cast<char>(std::stoi(path.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        decoded += path[i];
      }
    // Decoded before any ownership check, so the path that is checked is the one read or written.
    path = decoded;
    if (method == "GET") {
      if (!MayRead(uid, path)) {
        Answer(c, 403, "{\"error\":\"not yours\"}");
        return true;
      }
      if (Header(head, "Accept") == "text/event-stream") {
        ++counts_["stream"];
        c.stream = true;
        c.streamPath = path;
        // The first event carries the current value, so a client needs no separate read. Loop
        // holds the mutex throughout, so no write can fall between this event and the later ones.
        SendAll(c.fd, "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n\r\n: hello\n\n"
                      "event: put\ndata: {\"path\":\"/\",\"data\":" + DumpJson(TreeJson(tree_, path)) + "}\n\n");
        // False ends Loop's handling of this connection; with stream set, later bytes from it are
        // no longer read as requests.
        return false;
      }
      Answer(c, 200, DumpJson(TreeJson(tree_, path)), ETag(path));
      return true;
    }
    if (!DbPathWithin(path, "p/" + uid)) {
      Answer(c, 403, "{\"error\":\"not yours\"}");
      return true;
    }
    const std::string match = Header(head, "If-Match");
    // Runs before the tag is compared, so the client's tag is out of date by the time it is
    // checked. The changed node must lie at or below the written path, or that path's tag would
    // not move.
    if (!match.empty() && interfere_ > 0 && DbPathWithin(interferePath_, path)) {
      --interfere_;
      Json other;
      other.kind = Json::Kind::Number;
      // The value differs each time, so each change gives a new tag: Interfere with n = 2 writes
      // 1001, then 1000.
      other.number = 1000 + interfere_;
      Write(interferePath_, other);
    }
    if (!match.empty() && match != ETag(path)) {
      ++counts_["412"];
      Answer(c, 412, "{\"error\":\"changed\"}", ETag(path));
      return true;
    }
    const std::string key = Header(head, "Idempotency-Key");
    // Tested after If-Match, so a repeated write whose tag has gone stale gets 412 rather than
    // this answer.
    if (!key.empty() && applied_.count(key)) {
      Answer(c, 200, "null");  // seen already: answered again, applied once
      return true;
    }
    if (!json) {
      Answer(c, 400, "{\"error\":\"bad JSON\"}");
      return true;
    }
    // PATCH writes each named child by itself, leaving the others alone, and streams get one event
    // for each child.
    if (method == "PUT") Write(path, *json);
    else if (method == "DELETE") Write(path, Json{});
    else if (method == "PATCH" && json->kind == Json::Kind::Object)
      for (const auto& [k, v] : json->object) Write(path + "/" + k, v);
    else {
      Answer(c, 400, "{\"error\":\"bad request\"}");
      return true;
    }
    // Recorded only once the write is done, so a refused request does not use up its key.
    if (!key.empty()) ++applied_[key];
    // Comes after the write and its key are recorded, so a client that sends the same key again is
    // recognised instead of being applied twice.
    if (loseAnswers_ > 0) {
      --loseAnswers_;
      ::close(c.fd);
      c.fd = -1;
      return false;
    }
    Answer(c, 200, body.empty() ? "null" : body);
    return true;
  }

  // A won level as the real server pays it: the recording played again with
  // the game's data folder, the new stars paid once per attempt, 10 a star (30 premium).
  bool Win(Conn& c, const std::string& uid, const Json& j) {
    const std::string attempt = j.Text("attempt"), recording = j.Text("recording");
    const Json* level = j.Find("level");
    const Json* stars = j.Find("stars");
    if (attempt.empty() || recording.empty() || !level || !stars || level->kind != Json::Kind::Number ||
        stars->kind != Json::Kind::Number) {
      Answer(c, 400, "{\"error\":\"a bad claim\"}");
      return true;
    }
    // Counts each well-formed claim, including repeats and those the check refuses; "win paid"
    // counts only the first accepted one of an attempt.
    ++counts_["win"];
    // A repeated claim gets the very same answer without being played or paid again. The uid is
    // part of the key, so two players may use the same attempt name.
    if (auto kept = wins_.find(uid + " " + attempt); kept != wins_.end()) {
      Answer(c, 200, kept->second);
      return true;
    }
    ReplayWinChecker checker(Resources::DefaultFolder());
    const server::WinVerdict v = checker.Check(recording, static_cast<int>(level->number), static_cast<int>(stars->number));
    // A refusal is not kept in wins_, so the same attempt can be claimed again and is checked
    // anew.
    if (!v.won) {
      Answer(c, 422, "{\"error\":" + JsonQuote(v.why) + "}");
      return true;
    }
    const std::string p = "p/" + uid, levelPath = p + "/l/" + std::to_string(level->number);
    const Json before = TreeJson(tree_, levelPath), ts = TreeJson(tree_, p + "/ts"), qor = TreeJson(tree_, p + "/qor");
    // Only stars beyond the level's stored number count: 3 stars over a stored 2 give 1 new star
    // and a reward of 10, or 30 when premium. With 2 over a stored 3 the difference is cut to 0.
    const int64_t fresh = std::max<int64_t>(0, stars->number - (before.kind == Json::Kind::Number ? before.number : 0));
    const int64_t reward = fresh * (TreeJson(tree_, p + "/v").text == "t" ? 30 : 10);
    auto number = [](int64_t n) {
      Json out;
      out.kind = Json::Kind::Number;
      out.number = n;
      return out;
    };
    const int64_t balance = (qor.kind == Json::Kind::Number ? qor.number : 0) + reward;
    // Without new stars nothing is written, so a weaker replay cannot lower the stored result. The
    // claim is still kept and answered, with a reward of 0.
    if (fresh > 0) {
      Write(levelPath, *stars);
      Write(p + "/ts", number((ts.kind == Json::Kind::Number ? ts.number : 0) + fresh));
      Write(p + "/qor", number(balance));
    }
    const std::string answer = "{\"level\":" + std::to_string(level->number) + ",\"stars\":" + std::to_string(stars->number) +
                               ",\"newStars\":" + std::to_string(fresh) + ",\"reward\":" + std::to_string(reward) +
                               ",\"balance\":" + std::to_string(balance) + "}";
    wins_[uid + " " + attempt] = answer;
    ++counts_["win paid"];
    Answer(c, 200, answer);
    return true;
  }

  bool Auth(Conn& c, const std::string& route, const Json& j) {
    const std::string email = j.Text("email"), password = j.Text("password");
    if (route == "/auth/signup") {
      if (accounts_.count(email)) {
        Answer(c, 401, "{\"error\":\"email already registered\"}");
        return true;
      }
      // Accounts are never removed, so their number gives each new one a different uid, starting
      // from u100000.
      const std::string uid = "u" + std::to_string(100000 + accounts_.size()) + "abcdefghijklmnopqrstu";
      accounts_[email] = {password, uid};
      Answer(c, 200, Tokens(uid));
    } else if (route == "/auth/signin") {
      auto it = accounts_.find(email);
      if (it == accounts_.end() || it->second.first != password) Answer(c, 401, "{\"error\":\"wrong e-mail or password\"}");
      else Answer(c, 200, Tokens(it->second.second));
    } else if (route == "/auth/refresh") {
      auto it = refresh_.find(j.Text("refreshToken"));
      if (it == refresh_.end()) {
        Answer(c, 401, "{\"error\":\"session ended\"}");
        return true;
      }
      // Copied first, because erasing the entry ends the life of the string it refers to.
      const std::string uid = it->second;
      refresh_.erase(it);  // each refresh token serves once
      Answer(c, 200, Tokens(uid));
    } else if (route == "/auth/signout") {
      // Only the refresh token goes; an access token already given out still works.
      refresh_.erase(j.Text("refreshToken"));
      Answer(c, 200, "{}");
    } else {
      Answer(c, 404, "{}");
    }
    // A sign-up for a taken e-mail and a refused refresh return before this and are not counted,
    // while a sign-in with a wrong password is.
    ++counts_[route];
    return true;
  }

  std::mutex mutex_;
  std::thread thread_;
  // Atomic because the destructor sets it without taking the mutex.
  std::atomic<bool> quit_{false};
  int listen_ = -1, port_ = 0;
  std::vector<Conn> conns_;
  DbTree tree_;
  std::map<std::string, std::pair<std::string, std::string>> accounts_;  // e-mail: password, uid
  std::map<std::string, std::string> access_, refresh_;
  // applied_ is keyed by Idempotency-Key. counts_ mixes HTTP methods, auth routes and the named
  // events "stream", "412", "win" and "win paid".
  std::map<std::string, int> applied_, counts_;
  std::map<std::string, std::string> wins_;  // "<uid> <attempt>": the answer it was paid with
  std::vector<std::string> heard_;
  std::string interferePath_;
  int interfere_ = 0, loseAnswers_ = 0, serial_ = 0;
};

}  // namespace bc::test
