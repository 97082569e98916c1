#include "platform/remote_auth.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <sstream>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/remote_json.h"

namespace bc {
namespace {

constexpr const char* kSessionHeader = "bloomchain-session 1";

// What the server said was wrong, short and printable, for the player.
std::string Reason(const HttpResponse& r) {
  if (r.status == 0) return "the game server cannot be reached";
  std::string why;
  if (auto j = ParseJson(r.body)) why = !j->Text("error").empty() ? j->Text("error") : j->Text("reason");
  std::string clean;
  for (char c : why.substr(0, 200))
    if (static_cast<unsigned char>(c) >= 0x20) clean += c;
  return clean.empty() ? "the game server refused (" + std::to_string(r.status) + ")" : clean;
}

// A JWT's claims (its middle part), unchecked: the server is what checks them.
std::optional<Json> JwtClaims(const std::string& token) {
  const size_t a = token.find('.'), b = a == std::string::npos ? a : token.find('.', a + 1);
  if (b == std::string::npos) return std::nullopt;
  std::string payload;
  int bits = 0;
  unsigned value = 0;
  for (char c : token.substr(a + 1, b - a - 1)) {
    int d = c >= 'A' && c <= 'Z' ? c - 'A' : c >= 'a' && c <= 'z' ? c - 'a' + 26 : c >= '0' && c <= '9' ? c - '0' + 52
            : c == '-' || c == '+' ? 62 : c == '_' || c == '/' ? 63 : -1;
    if (d < 0) break;
    value = (value << 6) | static_cast<unsigned>(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      payload += static_cast<char>((value >> bits) & 0xff);
    }
  }
  return ParseJson(payload);
}

// Seconds from now until a JWT's "exp", or -1 when the token carries none.
double JwtSecondsLeft(const std::string& token) {
  const auto j = JwtClaims(token);
  const Json* exp = j ? j->Find("exp") : nullptr;
  if (!exp || exp->kind != Json::Kind::Number) return -1;
  return static_cast<double>(exp->number - static_cast<int64_t>(std::time(nullptr)));
}

// A claim fit to show: printable, one line, not too long.
std::string ShownClaim(const std::optional<Json>& claims, const char* name, size_t max) {
  const std::string v = claims ? claims->Text(name) : std::string();
  if (v.size() > max || std::any_of(v.begin(), v.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
    return {};
  return v;
}

}  // namespace

RemoteAuth::RemoteAuth(HttpTransport& http, std::string server, std::string folder, Log& log)
    : http_(http), server_(std::move(server)), folder_(std::move(folder)), log_(log) {
  while (!server_.empty() && server_.back() == '/') server_.pop_back();
  Load();
}

RemoteAuth::~RemoteAuth() = default;

double RemoteAuth::Now() const {
  if (now_) return now_();
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int RemoteAuth::Subscribe(Listener l) {
  listeners_.emplace_back(next_, std::move(l));
  return next_++;
}

void RemoteAuth::Unsubscribe(int id) {
  std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
}

void RemoteAuth::Post(const std::string& route, const std::string& body, HttpTransport::Done done) {
  HttpRequest r;
  r.method = "POST";
  r.url = server_ + route;
  r.body = body;
  if (!access_.empty() && route == "/auth/signout") r.headers.emplace_back("Authorization", "Bearer " + access_);
  std::weak_ptr<int> alive = life_;
  ++inflight_;
  http_.Send(std::move(r), [this, alive, done = std::move(done)](const HttpResponse& a) {
    if (alive.expired()) return;
    --inflight_;
    done(a);
  });
}

void RemoteAuth::SignInLocal(const std::string&, const std::string&, Done done) {
  pending_.push_back([done] {
    if (done) done(std::nullopt, "this game server signs in with a password");
  });
}

void RemoteAuth::SignInWithPassword(const std::string& email, std::string password, Done done) {
  if (offline_ || email.find('@') == std::string::npos || password.empty()) {
    const std::string why = offline_ ? "no connection to the sign-in service" : "enter an e-mail address and a password";
    pending_.push_back([done, why] {
      if (done) done(std::nullopt, why);
    });
    return;
  }
  const std::string body = "{\"email\":" + JsonQuote(email) + ",\"password\":" + JsonQuote(password) + "}";
  // The password lives only in the request's body, which goes once it is sent.
  std::fill(password.begin(), password.end(), '\0');
  Post("/auth/signin", body, [this, email, body, done](const HttpResponse& r) {
    if (r.status != 401 && r.status != 404) return Accept(r, email, done);
    // No such account, or a wrong password: signing up tells the two apart. An
    // address that has an account keeps the sign-in's reason; one the server
    // will not take (a short password, say) gets the sign-up's.
    Post("/auth/signup", body, [this, email, done, first = r](const HttpResponse& up) {
      Accept(up.status == 401 || up.status == 409 ? first : up, email, done);
    });
  });
}

void RemoteAuth::SignInWithIdToken(const std::string& provider, std::string idToken, Done done) {
  if (offline_ || idToken.empty()) {
    const std::string why = offline_ ? "no connection to the sign-in service" : provider + " gave no sign-in";
    pending_.push_back([done, why] {
      if (done) done(std::nullopt, why);
    });
    return;
  }
  // The e-mail and the name shown are the token's own claims, taken only once
  // the server has accepted the token that carries them.
  const std::optional<Json> claims = JwtClaims(idToken);
  const std::string email = ShownClaim(claims, "email", 254), name = ShownClaim(claims, "name", 64);
  std::string body = "{\"idToken\":" + JsonQuote(idToken) + "}";
  // The token lives only in the request's body, which goes once it is sent.
  std::fill(idToken.begin(), idToken.end(), '\0');
  Post("/auth/oidc", body, [this, email, name, provider, done](const HttpResponse& r) {
    Accept(r, email, done, !name.empty() ? name : !email.empty() ? std::string() : provider + " player");
  });
  std::fill(body.begin(), body.end(), '\0');
}

void RemoteAuth::Accept(const HttpResponse& r, const std::string& email, Done done, const std::string& name) {
  std::optional<Json> j = r.status == 200 || r.status == 201 ? ParseJson(r.body) : std::nullopt;
  unreachable_ = r.status == 0;
  if (!j || j->Text("uid").empty() || j->Text("accessToken").empty() || j->Text("refreshToken").empty()) {
    const std::string why = j ? "the game server answered without a session" : Reason(r);
    log_.Warning("sign-in on " + server_ + " failed: " + why);
    if (done) done(std::nullopt, why);
    return;
  }
  access_ = j->Text("accessToken");
  refresh_ = j->Text("refreshToken");
  const Json* in = j->Find("expiresIn");
  double life = in && in->kind == Json::Kind::Number ? static_cast<double>(in->number) : JwtSecondsLeft(access_);
  renewAt_ = life > 0 ? Now() + std::max(1.0, life - std::min(60.0, life / 5)) : 0;
  user_ = AuthUser{j->Text("uid"), email, !name.empty() ? name : email.substr(0, email.find('@'))};
  Save();
  changed_ = true;
  log_.Info("signed in on " + server_ + " as " + user_->userId);
  if (done) done(user_, "");
  RefreshEnded(access_);
}

void RemoteAuth::SignOut() {
  if (!user_) return;
  if (!refresh_.empty()) Post("/auth/signout", "{\"refreshToken\":" + JsonQuote(refresh_) + "}", [](const HttpResponse&) {});
  EndSession("");
}

void RemoteAuth::EndSession(const std::string& why) {
  if (!why.empty()) log_.Warning("session on " + server_ + " ended: " + why);
  user_.reset();
  access_.clear();
  refresh_.clear();
  renewAt_ = 0;
  Save();
  changed_ = true;
  RefreshEnded("");
}

void RemoteAuth::SignedIn(AuthUser user) {
  user_ = std::move(user);
  changed_ = true;
}

void RemoteAuth::WithToken(std::function<void(const std::string&)> fn) {
  if (!user_ || refresh_.empty()) return fn(access_);
  if (!access_.empty() && (renewAt_ == 0 || Now() < renewAt_ + 30)) return fn(access_);
  waiting_.push_back(std::move(fn));
  Refresh();
}

void RemoteAuth::TokenRefused(const std::string& token, std::function<void(const std::string&)> fn) {
  if (token != access_ && !access_.empty()) return fn(access_);  // renewed since it was sent
  access_.clear();
  waiting_.push_back(std::move(fn));
  Refresh();
}

void RemoteAuth::Refresh() {
  if (refreshing_ || refresh_.empty()) {
    if (refresh_.empty()) RefreshEnded(access_);
    return;
  }
  if (Now() < retryAt_) return;  // Pump tries again after the pause
  refreshing_ = true;
  Post("/auth/refresh", "{\"refreshToken\":" + JsonQuote(refresh_) + "}", [this](const HttpResponse& r) {
    refreshing_ = false;
    unreachable_ = r.status == 0 || r.status >= 500;
    const std::optional<Json> j = r.status == 200 ? ParseJson(r.body) : std::nullopt;
    if (j && !j->Text("accessToken").empty()) {
      access_ = j->Text("accessToken");
      if (!j->Text("refreshToken").empty() && j->Text("refreshToken") != refresh_) {
        refresh_ = j->Text("refreshToken");
        Save();
      }
      const Json* in = j->Find("expiresIn");
      const double life = in && in->kind == Json::Kind::Number ? static_cast<double>(in->number) : JwtSecondsLeft(access_);
      renewAt_ = life > 0 ? Now() + std::max(1.0, life - std::min(60.0, life / 5)) : 0;
      backoff_ = 1;
      return RefreshEnded(access_);
    }
    if (r.status == 400 || r.status == 401 || r.status == 403) return EndSession(Reason(r));
    // The server cannot be reached: the player stays signed in and the renewal is tried again.
    retryAt_ = Now() + backoff_;
    backoff_ = std::min(backoff_ * 2, 30.0);
    RefreshEnded("");
  });
}

void RemoteAuth::RefreshEnded(const std::string& token) {
  std::vector<std::function<void(const std::string&)>> due;
  due.swap(waiting_);
  for (auto& fn : due) fn(token);
}

void RemoteAuth::Pump() {
  http_.Poll();
  if (nothingReady_) return;
  // Renewed ahead of the expiry, so requests rarely meet a refused token.
  if (user_ && !refresh_.empty() && !refreshing_ && ((renewAt_ > 0 && Now() >= renewAt_) || access_.empty()) &&
      Now() >= retryAt_)
    Refresh();
  std::vector<std::function<void()>> due;
  due.swap(pending_);
  for (auto& fn : due) fn();
  if (!changed_) return;
  changed_ = false;
  const auto listeners = listeners_;
  for (const auto& [id, l] : listeners) l();
}

void RemoteAuth::Save() {
  if (folder_.empty()) return;
  std::string text = std::string(kSessionHeader) + "\n";
  if (user_ && !refresh_.empty())
    text += EscapeLine(server_) + "\n" + EscapeLine(user_->userId) + "\n" + EscapeLine(user_->email) + "\n" +
            EscapeLine(refresh_) + "\n";
  std::string error;
  const std::string path = folder_ + "/remote-session.txt";
  // A new file of the owner's alone (the atomic writer makes it 0600); said again in case.
  if (!WriteFileAtomically(path, text, &error)) log_.Error("sign-in not saved: " + error);
  ::chmod(path.c_str(), 0600);
}

void RemoteAuth::Load() {
  if (folder_.empty()) return;
  std::string text;
  if (!ReadWholeFile(folder_ + "/remote-session.txt", text)) return;
  std::istringstream in(text);
  std::string header, server, uid, email, refresh;
  if (!std::getline(in, header) || header != kSessionHeader) return log_.Warning("the kept session is unreadable");
  std::string a, b, c, d;
  if (!std::getline(in, a) || !std::getline(in, b) || !std::getline(in, c) || !std::getline(in, d)) return;
  if (!UnescapeLine(a, server) || !UnescapeLine(b, uid) || !UnescapeLine(c, email) || !UnescapeLine(d, refresh)) return;
  if (server != server_ || uid.empty() || refresh.empty()) return;  // a session with another server stays unused
  user_ = AuthUser{uid, email, email.substr(0, email.find('@'))};
  refresh_ = refresh;
  changed_ = true;  // reported once after start, as hosted services do
}

}  // namespace bc
