/*
 * Sends wins, purchases, restarts and withdrawals to the game server through the database's Post
 * and turns the answers into what callers receive. Each request carries its id both in the body
 * and as an argument of Post. Win and Purchase also pass the answer's new values to db_.Learned,
 * under the player who was signed in when the request was made; Restart and Withdraw only report.
 * The callbacks hold a weak pointer to life_ and do nothing once this object is gone.
 */
#include "platform/remote_payments.h"

#include <random>

#include "platform/remote_auth.h"
#include "platform/remote_database.h"
#include "platform/remote_json.h"

namespace bc {
namespace {

// The server's reason in an error answer, or the status.
std::string Reason(const HttpResponse& r) {
  // An answer without a readable error text, such as an HTML page with status 503, gives "the game
  // server answered 503".
  if (auto j = ParseJson(r.body); j && !j->Text("error").empty()) return j->Text("error");
  return "the game server answered " + std::to_string(r.status);
}

// A missing member counts as 0, and so does a fraction, since ParseJson keeps 1.5 as text.
int64_t Number(const Json& j, const std::string& key) {
  const Json* v = j.Find(key);
  return v && v->kind == Json::Kind::Number ? v->number : 0;
}

}  // namespace

std::string RemotePayments::NewAttemptId() {
  std::random_device device;
  static const char kHex[] = "0123456789abcdef";
  std::string id;
  // Each draw gives its low four bits, one hex digit; 32 of them make 128 bits.
  for (int i = 0; i < 32; ++i) id += kHex[device() & 15];
  return id;
}

bool RemotePayments::waiting() const { return !db_.online(); }

void RemotePayments::Win(int level, int stars, WinDone done) {
  const std::string recording = TakeRecording(level);
  const auto& user = auth_.currentUser();
  // Refused here without a request; done then runs before Win returns.
  if (recording.empty() || !user) {
    WinAnswer a;
    a.refused = recording.empty() ? "the level's attempt was not recorded" : "nobody is signed in";
    if (done) done(a);
    return;
  }
  const std::string attempt = NewAttemptId();
  const std::string body = "{\"attempt\":" + JsonQuote(attempt) + ",\"level\":" + std::to_string(level) +
                           ",\"stars\":" + std::to_string(stars) + ",\"recording\":" + JsonQuote(recording) + "}";
  const std::string p = "p/" + user->userId;
  std::weak_ptr<int> alive = life_;
  db_.Post("/wins", attempt, body, [this, alive, p, level, done](const HttpResponse& r) {
    // Must come first: db_ is reached through this, which may be gone when the answer arrives.
    if (alive.expired()) return;
    WinAnswer a;
    std::optional<Json> j = r.status == 200 ? ParseJson(r.body) : std::nullopt;
    // A 200 that is not a JSON object is refused too, with a reason of its own, and nothing is
    // learned from it.
    if (!j || j->kind != Json::Kind::Object) {
      a.refused = r.status == 200 ? "the game server's answer does not read" : Reason(r);
      if (done) done(a);
      return;
    }
    a.paid = true;
    a.newStars = static_cast<int>(Number(*j, "newStars"));
    a.reward = Number(*j, "reward");
    a.balance = Number(*j, "balance");
    // What the answer says the profile holds now, until it is read again.
    Json balance;
    balance.kind = Json::Kind::Number;
    balance.number = a.balance;
    db_.Learned(p + "/qor", balance);
    const DbSnapshot had = db_.Peek(p + "/l/" + std::to_string(level));
    // The known stars only go up: an answer of 3 over a known 2 is learned, 2 over a known 3 is
    // not.
    if (Number(*j, "stars") > CloudInt(had).value_or(0)) {
      Json won;
      won.kind = Json::Kind::Number;
      won.number = Number(*j, "stars");
      db_.Learned(p + "/l/" + std::to_string(level), won);
    }
    if (done) done(a);
  });
}

// The server's answer sets what the game shows: its gems, balance and premium.
void RemotePayments::Purchase(const std::string& transaction, const std::string& product, const std::string& receipt,
                              PurchaseDone done) {
  const auto& user = auth_.currentUser();
  if (!user) {
    PurchaseAnswer a;
    a.refused = "nobody is signed in";
    if (done) done(a);
    return;
  }
  const std::string body = "{\"transaction\":" + JsonQuote(transaction) + ",\"product\":" + JsonQuote(product) +
                           ",\"receipt\":" + JsonQuote(receipt) + "}";
  const std::string p = "p/" + user->userId;
  std::weak_ptr<int> alive = life_;
  // Kept under the transaction id: sent again after a kill or offline, it is granted once.
  db_.Post("/purchases", transaction, body, [this, alive, p, done](const HttpResponse& r) {
    if (alive.expired()) return;
    PurchaseAnswer a;
    std::optional<Json> j = r.status == 200 ? ParseJson(r.body) : std::nullopt;
    if (!j || j->kind != Json::Kind::Object) {
      a.refused = r.status == 200 ? "the game server's answer does not read" : Reason(r);
      if (done) done(a);
      return;
    }
    a.granted = true;
    // -1 marks a total the answer left out, so that it is not learned below; 0 is a real total and
    // is learned.
    a.gems = j->Find("gems") ? Number(*j, "gems") : -1;
    a.balance = j->Find("balance") ? Number(*j, "balance") : -1;
    if (const Json* g = j->Find("granted"); g && g->kind == Json::Kind::Object) {
      a.premium = Number(*g, "premium") == 1;
      a.reward = Number(*g, "reward");
      a.restart = Number(*g, "restart") == 1;
    }
    auto number = [](int64_t n) {
      Json v;
      v.kind = Json::Kind::Number;
      v.number = n;
      return v;
    };
    if (a.gems >= 0) db_.Learned(p + "/g", number(a.gems));
    if (a.balance >= 0) db_.Learned(p + "/qor", number(a.balance));
    if (a.premium) {
      Json t;
      t.kind = Json::Kind::Text;
      t.text = "t";
      db_.Learned(p + "/v", t);
    }
    // Runs after the premium step, so with both set the last value learned for /v is "f". Json{}
    // is Null, which here says that no levels are held.
    if (a.restart) {
      Json f;
      f.kind = Json::Kind::Text;
      f.text = "f";
      db_.Learned(p + "/l", Json{});
      db_.Learned(p + "/v", f);
    }
    if (done) done(a);
  });
}

// Post gets the caller's request id as well, so sending the same restart again must use the same
// id, or it counts as a new one.
void RemotePayments::Restart(const std::string& request, RestartDone done) {
  const std::string body = "{\"request\":" + JsonQuote(request) + "}";
  std::weak_ptr<int> alive = life_;
  db_.Post("/restart", request, body, [alive, done](const HttpResponse& r) {
    if (alive.expired()) return;
    RestartAnswer a;
    std::optional<Json> j = r.status == 200 ? ParseJson(r.body) : std::nullopt;
    if (j && j->kind == Json::Kind::Object) {
      a.ok = true;
      a.restarts = static_cast<int>(Number(*j, "restarts"));
      a.balance = Number(*j, "balance");
    } else {
      a.refused = r.status == 200 ? "the game server's answer does not read" : Reason(r);
    }
    if (done) done(a);
  });
}

void RemotePayments::Withdraw(const std::string& request, const std::string& address, WithdrawDone done) {
  const std::string body = "{\"request\":" + JsonQuote(request) + ",\"address\":" + JsonQuote(address) + "}";
  std::weak_ptr<int> alive = life_;
  // Nothing is learned from this answer: the amount goes to the caller alone, and no new balance
  // is handed to the database.
  db_.Post("/withdrawals", request, body, [alive, done](const HttpResponse& r) {
    if (alive.expired()) return;
    WithdrawAnswer a;
    std::optional<Json> j = r.status == 200 ? ParseJson(r.body) : std::nullopt;
    if (j && j->kind == Json::Kind::Object) {
      a.ok = true;
      a.amount = Number(*j, "amount");
    } else {
      a.refused = r.status == 200 ? "the game server's answer does not read" : Reason(r);
    }
    if (done) done(a);
  });
}

}  // namespace bc
