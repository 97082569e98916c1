// Runs bloomchain-server processes for a test and talks to them over HTTP: a
// storage of the test's own (an SQLite file, or a fresh database on the
// PostgreSQL that with_postgres.sh started), plain requests and listeners.
#pragma once

#include <libpq-fe.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/json.h"

// ServerProcess spawns the server on a port the system picks and learns it from the first line the
// server prints; Call and Listener then connect to it on 127.0.0.1. Call blocks for one request
// and its answer. A Listener's thread gathers the raw response in text_ while the test's thread
// polls and parses it, with mu_ guarding text_ and ended_. FreshPostgres makes an address to pass
// as a ServerProcess's db. The variable declared here hands the test's environment to the spawned
// server.
extern char** environ;

namespace bc::test {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using server::Json;
using server::DumpJson;  // Json is the JSON library's value, in its own namespace

struct HttpReply {
  int status = 0;
  std::string body;
  std::map<std::string, std::string> headers;
  std::optional<Json> json() const { return server::ParseJson(body, 64, nullptr); }
  // The lookup is case-sensitive, so name must be spelled as the server sent it; an absent header
  // and an empty one both give "".
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
  }
};

// One request on a connection of its own.
inline HttpReply Call(uint16_t port, const std::string& method, const std::string& target, const std::string& body = "",
                      const std::vector<std::pair<std::string, std::string>>& headers = {}) {
  HttpReply out;
  try {
    asio::io_context io;
    asio::ip::tcp::socket s(io);
    s.connect({asio::ip::make_address("127.0.0.1"), port});
    http::request<http::string_body> req{http::string_to_verb(method), target, 11};
    req.set(http::field::host, "127.0.0.1");
    for (const auto& [k, v] : headers) req.set(k, v);
    req.body() = body;
    if (!body.empty() || method == "PUT" || method == "POST" || method == "PATCH") req.prepare_payload();
    http::write(s, req);
    boost::beast::flat_buffer buf;
    http::response_parser<http::string_body> p;
    // 64 MiB; a longer body makes read throw, which ends as status -1 like a lost connection.
    p.body_limit(64 << 20);
    http::read(s, buf, p);
    out.status = static_cast<int>(p.get().result_int());
    out.body = p.get().body();
    for (const auto& f : p.get()) out.headers[std::string(f.name_string())] = std::string(f.value());
  } catch (const std::exception&) {
    out.status = -1;  // no answer: the connection failed or was closed
  }
  return out;
}

// A listener: reads events on a thread of its own until closed.
class Listener {
 public:
  struct Event {
    std::string name;
    std::string data;
  };
  // A failed connect does not throw: the request is skipped, the reader's first read fails and
  // ended_ becomes true, so callers see it through status() or WaitEnded().
  Listener(uint16_t port, const std::string& target, const std::string& token) : socket_(io_) {
    boost::system::error_code ec;
    socket_.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
    const std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n" +
                            (token.empty() ? "" : "Authorization: Bearer " + token + "\r\n") + "\r\n";
    if (!ec) asio::write(socket_, asio::buffer(req), ec);
    // Started in the body, not the initialiser list, because the thread uses mu_, text_ and
    // ended_, which are declared after reader_ and so constructed later.
    reader_ = std::thread([this] {
      char buf[4096];
      for (;;) {
        boost::system::error_code rec;
        const size_t n = socket_.read_some(asio::buffer(buf), rec);
        std::lock_guard lock(mu_);
        if (rec) {
          ended_ = true;
          return;
        }
        text_.append(buf, n);
      }
    });
  }
  ~Listener() {
    boost::system::error_code ec;
    // Makes a blocked read return, which ends the reader's loop; without it join could wait as
    // long as the server keeps the stream open.
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    socket_.close(ec);
    reader_.join();
  }
  // The status line's code, once the head has arrived.
  int status() {
    Wait([&] { return text_.find("\r\n\r\n") != std::string::npos || ended_; }, 5000);
    std::lock_guard lock(mu_);
    // In "HTTP/1.1 200 OK" the code is the three characters from offset 9; -1 means too little
    // text came for a status line.
    return text_.size() > 12 ? std::atoi(text_.substr(9, 3).c_str()) : -1;
  }
  std::vector<Event> events() {
    std::lock_guard lock(mu_);
    std::vector<Event> out;
    size_t start = text_.find("\r\n\r\n");
    if (start == std::string::npos) return out;
    start += 4;
    for (;;) {
      // A block counts only once its blank line has arrived; a half-received event is left for a
      // later call, which parses text_ from the start again.
      const size_t end = text_.find("\n\n", start);
      if (end == std::string::npos) break;
      const std::string block = text_.substr(start, end - start);
      Event e;
      const size_t nl = block.find('\n');
      // With the lines "event: put" and "data: {}" nl is 10: the name is the 3 characters from 7,
      // and the data starts at 17, past the newline and "data: ".
      if (block.starts_with("event: ")) e.name = block.substr(7, nl - 7);
      if (nl != std::string::npos && block.substr(nl + 1).starts_with("data: ")) e.data = block.substr(nl + 7);
      out.push_back(e);
      start = end + 2;
    }
    return out;
  }
  // Waits until there are at least n events; false on a timeout.
  bool WaitForEvents(size_t n, int ms = 5000) {
    return Wait([&] { return CountLocked() >= n; }, ms);
  }
  bool ended() {
    std::lock_guard lock(mu_);
    return ended_;
  }
  bool WaitEnded(int ms) {
    return Wait([&] { return ended_; }, ms);
  }

 private:
  // The caller must hold mu_, as Wait does. The steps match those of events(), so the count equals
  // the size of its result.
  size_t CountLocked() {
    size_t n = 0, start = text_.find("\r\n\r\n");
    if (start == std::string::npos) return 0;
    for (size_t at = text_.find("\n\n", start + 4); at != std::string::npos; at = text_.find("\n\n", at + 2)) ++n;
    return n;
  }
  // Runs done with mu_ held, so done must not lock it again. The deadline is checked after done,
  // so even ms = 0 tests once; the lock is free during the sleep so that the reader can append.
  template <class F>
  bool Wait(F done, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      {
        std::lock_guard lock(mu_);
        if (done()) return true;
      }
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  asio::io_context io_;
  asio::ip::tcp::socket socket_;
  std::thread reader_;
  std::mutex mu_;
  std::string text_;
  bool ended_ = false;
};

// A server process on a storage; Kill stops it at once (SIGKILL), Stop politely.
class ServerProcess {
 public:
  ServerProcess(const std::string& db, const std::filesystem::path& folder, std::vector<std::string> extra = {}) {
    const std::string secret = (folder / "secret").string();
    // Kept if it exists, so a server started again in the same folder gets the same signing
    // secret.
    if (!std::filesystem::exists(secret)) {
      std::ofstream(secret) << "test-signing-secret-0123456789abcdefghijklmnopqrstuvwxyz\n";
      ::chmod(secret.c_str(), 0600);
    }
    std::vector<std::string> args = {BC_SERVER_PATH, "--listen", "127.0.0.1:0", "--db", db, "--secret-file", secret};
    for (std::string& e : extra) args.push_back(std::move(e));
    // These pointers lead into the strings of args, which must not change or go away before the
    // spawn.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    const std::string log = (folder / "server.log").string();
    posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (posix_spawn(&pid_, BC_SERVER_PATH, &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    // Blocks until the first line is complete. The parent's write end is closed by now, so a
    // server that exits without printing gives end of file, not a hang.
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    const size_t colon = line.rfind(':');
    if (line.starts_with("listening on ") && colon != std::string::npos) port_ = static_cast<uint16_t>(std::atoi(line.c_str() + colon + 1));
  }
  ~ServerProcess() { Stop(); }
  uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  bool running() const { return port_ != 0 && pid_ > 0; }
  void Kill() { End(SIGKILL); }
  // The exit status after a polite stop.
  int Stop() { return End(SIGTERM); }

 private:
  // Returns the exit code, or 128 plus the signal's number, such as 137 after SIGKILL (9).
  // Clearing pid_ makes a second call, such as the destructor's after Kill, return -1 without
  // signalling a pid that may be reused.
  int End(int sig) {
    if (pid_ <= 0) return -1;
    ::kill(pid_, sig);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

// A fresh database on the test PostgreSQL, as a libpq address; "" when none is running.
inline std::string FreshPostgres() {
  const char* base = std::getenv("BC_TEST_PG");
  if (!base || !*base) return {};
  static std::atomic<int> counter{0};
  const std::string name = "t" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
  PGconn* c = PQconnectdb(base);
  PQclear(PQexec(c, ("CREATE DATABASE " + name).c_str()));
  PQfinish(c);
  std::string url = base;
  const size_t at = url.find("///postgres");
  return url.substr(0, at) + "///" + name + url.substr(at + 11);
}

}  // namespace bc::test
