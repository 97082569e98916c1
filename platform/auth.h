// The signed-in player and the sign-in service. The embedded service stands in
// for the Google and Facebook providers with local accounts (an e-mail and a
// display name): the same e-mail always gets the same user id, of the form the
// hosted service gives (28 letters and digits), and the signed-in player stays
// signed in across runs until SignOut; a kept session is reported to the
// listeners once more after start, as hosted services do. Answers and state changes reach the
// game on the main loop, never inside the call.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bc {

class Log;

struct AuthUser {
  std::string userId;
  std::string email;
  std::string displayName;
};

class Auth {
 public:
  using Listener = std::function<void()>;
  using Done = std::function<void(const std::optional<AuthUser>& user, const std::string& error)>;

  // Where the accounts and the session live; without a folder they stay in memory.
  void Open(const std::string& folder, Log* log);

  const std::optional<AuthUser>& currentUser() const { return user_; }
  // Told after every change of the signed-in player.
  int Subscribe(Listener l);
  void Unsubscribe(int id);

  void SignInLocal(const std::string& email, const std::string& displayName, Done done);
  void SignOut();
  // Signs a player in at once (tests and tools).
  void SignedIn(AuthUser user);
  // Reports the signed-in player again (storage that came back, say).
  void Remind() {
    if (user_) Changed();
  }

  // A switch for tests: every sign-in fails as if the network were down.
  void offline(bool o) { offline_ = o; }
  void Pump();

 private:
  void Save();
  void Changed() { changed_ = true; }

  std::string folder_;
  Log* log_ = nullptr;
  std::optional<AuthUser> user_;
  std::map<std::string, AuthUser> accounts_;  // by e-mail
  std::vector<std::pair<int, Listener>> listeners_;
  std::vector<std::function<void()>> pending_;
  int next_ = 1;
  bool changed_ = false;
  bool offline_ = false;
};

}  // namespace bc
