// bloomchain-server run by a test: a SQLite file and a signing secret in a
// folder of the test's own, on a free port of 127.0.0.1. Kill stops it at
// once (kill -9), Start brings it back on the same port and file.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/resources.h"

namespace bc::test {

class ServerProcess {
 public:
  // ttl: the access tokens' life in seconds (0: the server's own); extra: more of the server's options.
  explicit ServerProcess(std::filesystem::path folder, int ttl = 0, std::vector<std::string> extra = {})
      : folder_(std::move(folder)), ttl_(std::to_string(ttl)), extra_(std::move(extra)) {
    std::string error;
    WriteFileAtomically((folder_ / "secret").string(), "a test's signing secret, 32 bytes or more of it\n", &error);
    port_ = FreePort();
  }
  ~ServerProcess() { Kill(); }

  // False when the server did not answer its health check within the time. It
  // checks won levels with the game's own data folder.
  bool Start() {
    const std::string listen = "127.0.0.1:" + std::to_string(port_), db = "sqlite:" + (folder_ / "server.db").string(),
                      secret = (folder_ / "secret").string(), log = (folder_ / "server.log").string();
    std::vector<std::string> args = {BC_SERVER_PATH, "--listen", listen, "--db", db, "--secret-file", secret,
                                     "--data", Resources::DefaultFolder()};
    if (ttl_ != "0") args.insert(args.end(), {"--access-ttl", ttl_});
    args.insert(args.end(), extra_.begin(), extra_.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      std::freopen(log.c_str(), "a", stdout);
      std::freopen(log.c_str(), "a", stderr);
      ::execv(BC_SERVER_PATH, argv.data());
      std::_Exit(127);
    }
    for (int i = 0; i < 500; ++i) {
      if (Answers()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string log() const {
    std::string text;
    ReadWholeFile((folder_ / "server.log").string(), text);
    return text;
  }

 private:
  static int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
  }
  bool Answers() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port_));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
  }

  std::filesystem::path folder_;
  std::string ttl_;
  std::vector<std::string> extra_;
  int port_ = 0;
  pid_t pid_ = 0;
};

}  // namespace bc::test
