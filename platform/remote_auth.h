// Sign-in on the game server: e-mail and password accounts (signed up on
// first use) or a provider's OpenID Connect ID token, a short-lived access token sent with every request and a
// refresh token that renews it before it expires and whenever the server
// refuses it. Only the refresh token is kept, in the settings folder, readable
// by its owner alone; the password and the ID token are never kept or logged. A kept session
// reports its player at start even while the server cannot be reached.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/auth.h"
#include "platform/remote_http.h"

namespace bc {

class Log;

class RemoteAuth : public Auth {
 public:
  // server: the address ("https://host:port"); folder: where the session is kept ("" keeps it in memory).
  RemoteAuth(HttpTransport& http, std::string server, std::string folder, Log& log);
  ~RemoteAuth() override;

  const std::optional<AuthUser>& currentUser() const override { return nothingReady_ ? none_ : user_; }
  int Subscribe(Listener l) override;
  void Unsubscribe(int id) override;
  // The server's accounts need a password: this refuses, with the reason.
  void SignInLocal(const std::string& email, const std::string& displayName, Done done) override;
  bool passwordSignIn() const override { return true; }
  // Signs in, or signs the account up when the server knows no such account.
  void SignInWithPassword(const std::string& email, std::string password, Done done) override;
  // Signs in with a provider's ID token; the server checks it and signs the
  // provider's account in (made on its first sign-in). From then on the
  // session is a password sign-in's.
  bool idTokenSignIn() const override { return true; }
  void SignInWithIdToken(const std::string& provider, std::string idToken, Done done) override;
  void SignOut() override;
  void SignedIn(AuthUser user) override;
  void Remind() override {
    if (user_) changed_ = true;
  }
  void offline(bool o) override { offline_ = o; }
  void nothingReady(bool n) override { nothingReady_ = n; }
  void Pump() override;

  // The database's side. fn hears the access token to send ("" when there is
  // none: nobody signed in, or the session ended), at once when one is fresh,
  // else once a renewal has ended.
  void WithToken(std::function<void(const std::string&)> fn);
  // The server refused the token it was sent (401): it is renewed, and fn
  // hears the new one ("" when the session could not be renewed).
  void TokenRefused(const std::string& token, std::function<void(const std::string&)> fn);
  const std::string& server() const { return server_; }
  // Whether the last exchange with the server failed for want of a connection.
  bool unreachable() const { return unreachable_; }
  // A sign-in or a renewal under way.
  bool busy() const { return refreshing_ || inflight_ > 0 || !pending_.empty() || changed_; }
  // The clock of token lifetimes and retries, in seconds (tests move it).
  void clock(std::function<double()> now) { now_ = std::move(now); }

 private:
  struct Tokens;
  void Post(const std::string& route, const std::string& body, HttpTransport::Done done);
  void Accept(const HttpResponse& r, const std::string& email, Done done, const std::string& name = "");
  void Refresh();
  void RefreshEnded(const std::string& token);
  void EndSession(const std::string& why);
  void Save();
  void Load();
  double Now() const;

  HttpTransport& http_;
  std::string server_, folder_;
  Log& log_;
  std::function<double()> now_;
  std::optional<AuthUser> user_;
  const std::optional<AuthUser> none_;
  std::string access_, refresh_;
  double renewAt_ = 0, retryAt_ = 0, backoff_ = 1;
  bool refreshing_ = false, unreachable_ = false;
  std::vector<std::function<void(const std::string&)>> waiting_;
  std::vector<std::pair<int, Listener>> listeners_;
  std::vector<std::function<void()>> pending_;
  int next_ = 1, inflight_ = 0;
  bool changed_ = false, offline_ = false, nothingReady_ = false;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace bc
