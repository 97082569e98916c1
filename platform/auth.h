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

// The sign-in service as the game sees it. The engine holds an embedded one
// (LocalAuth); a hosted service plugs in behind the same calls
// (Engine::auth(Auth*)).
class Auth {
 public:
  using Listener = std::function<void()>;
  using Done = std::function<void(const std::optional<AuthUser>& user, const std::string& error)>;
  virtual ~Auth() = default;

  virtual const std::optional<AuthUser>& currentUser() const = 0;
  // Told after every change of the signed-in player, on Pump.
  virtual int Subscribe(Listener l) = 0;
  virtual void Unsubscribe(int id) = 0;

  // Signs in with an e-mail and a display name; done hears the player or why not.
  virtual void SignInLocal(const std::string& email, const std::string& displayName, Done done) = 0;
  // Whether the service signs in with a password (a game server's accounts)
  // rather than a display name; such a service takes SignInWithPassword.
  virtual bool passwordSignIn() const { return false; }
  virtual void SignInWithPassword(const std::string&, std::string, Done done) {
    if (done) done(std::nullopt, "this sign-in takes no password");
  }
  // Whether the service signs in with a provider's OpenID Connect ID token (a
  // game server's accounts); such a service takes SignInWithIdToken, which
  // keeps the token no longer than its request.
  virtual bool idTokenSignIn() const { return false; }
  virtual void SignInWithIdToken(const std::string&, std::string, Done done) {
    if (done) done(std::nullopt, "this sign-in takes no ID token");
  }
  virtual void SignOut() = 0;
  // Signs a player in at once (tests and tools).
  virtual void SignedIn(AuthUser user) = 0;
  // Reports the signed-in player again (storage that came back, say).
  virtual void Remind() = 0;

  // Test switches. Offline: every sign-in fails as if the network were down.
  // Nothing ready: the service has not come up yet, so a kept session is not
  // reported and sign-ins wait, until the switch is off again.
  virtual void offline(bool o) = 0;
  virtual void nothingReady(bool n) = 0;
  // Delivers due answers and state changes; the engine calls it once a frame.
  virtual void Pump() = 0;
};

// The embedded service: local accounts kept in a folder.
class LocalAuth : public Auth {
 public:
  // Where the accounts and the session live; without a folder they stay in memory.
  void Open(const std::string& folder, Log* log);

  const std::optional<AuthUser>& currentUser() const override { return nothingReady_ ? none_ : user_; }
  int Subscribe(Listener l) override;
  void Unsubscribe(int id) override;
  void SignInLocal(const std::string& email, const std::string& displayName, Done done) override;
  void SignOut() override;
  void SignedIn(AuthUser user) override;
  void Remind() override {
    if (user_) Changed();
  }
  void offline(bool o) override { offline_ = o; }
  void nothingReady(bool n) override { nothingReady_ = n; }
  void Pump() override;

 private:
  void Save();
  void Changed() { changed_ = true; }

  std::string folder_;
  Log* log_ = nullptr;
  std::optional<AuthUser> user_;
  const std::optional<AuthUser> none_;
  std::map<std::string, AuthUser> accounts_;  // by e-mail
  std::vector<std::pair<int, Listener>> listeners_;
  std::vector<std::function<void()>> pending_;
  int next_ = 1;
  bool changed_ = false;
  bool offline_ = false;
  bool nothingReady_ = false;
};

}  // namespace bc
