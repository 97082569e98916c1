// One device of a game server's player in a test: a transport, its sign-in
// and its tree, on a folder of its own, pumped in real time.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/log.h"
#include "platform/remote_auth.h"
#include "platform/remote_database.h"

namespace bc::test {

struct Device {
  Log log;
  std::unique_ptr<HttpTransport> http = MakeHttpTransport();
  std::unique_ptr<RemoteAuth> auth;
  std::unique_ptr<RemoteDatabase> db;
  explicit Device(const std::string& url, const std::string& folder = "") {
    log.quiet(true);
    log.capture(true);
    auth = std::make_unique<RemoteAuth>(*http, url, folder, log);
    db = std::make_unique<RemoteDatabase>(*http, *auth, folder.empty() ? "" : folder + "/remote-queue.txt", log);
  }
  void Pump() {
    auth->Pump();
    db->Pump();
  }
  // Pumps until the condition holds; false after the time is up.
  bool Until(const std::function<bool()>& done, double seconds = 5) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      Pump();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  std::string SignIn(const std::string& email, const std::string& password) {
    std::optional<std::string> answer;
    auth->SignInWithPassword(email, password, [&](const std::optional<AuthUser>& u, const std::string& e) {
      answer = u ? "" : e;
    });
    Until([&] { return answer.has_value(); });
    return answer.value_or("no answer");
  }
  DbSnapshot Read(const std::string& path) {
    std::optional<DbSnapshot> got;
    db->Read(path, [&](const DbSnapshot& s) { got = s; });
    Until([&] { return got.has_value(); });
    if (got) return *got;
    DbSnapshot none;
    none.faulted = true;
    return none;
  }
  std::string uid() const { return auth->currentUser() ? auth->currentUser()->userId : ""; }
};

}  // namespace bc::test
