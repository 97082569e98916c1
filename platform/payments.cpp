#include "platform/payments.h"

#include <memory>

#include "platform/engine.h"

namespace bc {
namespace {

int LevelStars(const std::string& text) {
  const auto v = CloudInt(text);
  return v && *v >= 0 && *v <= 3 ? *v : 0;
}

bool Usable(const DbSnapshot& s) { return !s.faulted && s.completed; }

}  // namespace

int JourneyStars(const DbSnapshot& l) {
  int total = 0;
  for (const DbChild& c : l.children)
    if (const auto level = CloudInt(c.key); level && *level >= 1 && *level <= 100 && c.hasValue)
      total += LevelStars(c.value);
  return total;
}

bool JourneyComplete(const DbSnapshot& l) {
  if (!Usable(l) || !l.exists || l.childrenCount < 100) return false;
  const DbChild* last = l.Child("100");
  const auto stars = last && last->hasValue ? CloudInt(last->value) : std::nullopt;
  return stars && *stars > 0;
}

void EmbeddedPayments::Win(int level, int won, WinDone done) {
  const auto& user = engine_.auth().currentUser();
  if (!user) {
    WinAnswer a;
    a.refused = "nobody is signed in";
    if (done) done(a);
    return;
  }
  const std::string recording = TakeRecording(level);
  if (!recording.empty() && verifier_) {
    if (std::string why = verifier_(recording, level, won); !why.empty()) {
      WinAnswer a;
      a.refused = std::move(why);
      if (done) done(a);
      return;
    }
  }
  const std::string p = "p/" + user->userId;
  auto out = std::make_shared<WinAnswer>();
  engine_.database().RunTransaction(
      [p, level, won, out](const Database::DbReader& read) -> std::optional<Database::DbWrites> {
        const auto balance = CloudInt(read(p + "/qor"));
        if (!balance) return std::nullopt;  // no balance: no reward, "Loading..." stays
        const DbSnapshot l = read(p + "/l"), ts = read(p + "/ts"), v = read(p + "/v");
        if (l.faulted || ts.faulted || v.faulted) return std::nullopt;
        const std::string key = std::to_string(level);
        const DbChild* before = l.Child(key);
        const std::optional<int> prev = before ? (before->hasValue ? CloudInt(before->value) : std::nullopt) : 0;
        if (!prev) return std::nullopt;  // an entry that is not a number of stars pays nothing
        const int fresh = won - *prev;
        *out = WinAnswer{};
        out->journeyStars = JourneyStars(l);
        out->balance = *balance;
        if (fresh <= 0) return Database::DbWrites{};
        out->newStars = fresh;
        out->reward = fresh * (v.value == "t" ? 30 : 10);
        out->balance = *balance + out->reward;
        out->journeyStars += fresh;
        return Database::DbWrites{{p + "/l/" + key, int64_t{won}},
                                  {p + "/qor", out->balance},
                                  {p + "/ts", int64_t{ts.exists ? CloudInt(ts).value_or(0) : 0} + fresh}};
      },
      [out, done](bool stored) {
        out->paid = stored;
        out->retry = !stored;
        if (done) done(*out);
      });
}

// The request is one step of the database: it withdraws the whole balance as
// the cloud holds it, only when the cloud holds the journey complete, and the
// request, the player's record of it and the emptied balance are stored
// together. A request id already used is declined, so a request is made once.
void EmbeddedPayments::Withdraw(const std::string& id, const std::string& to, WithdrawDone done) {
  const auto& user = engine_.auth().currentUser();
  if (!user) {
    WithdrawAnswer a;
    a.refused = "nobody is signed in";
    if (done) done(a);
    return;
  }
  const std::string uid = user->userId, p = "p/" + uid;
  const int64_t ms = engine_.wallClock().NowMillis();
  auto why = std::make_shared<std::string>();
  auto amount = std::make_shared<int64_t>(0);
  engine_.database().RunTransaction(
      [p, uid, id, to, ms, why, amount](const Database::DbReader& read) -> std::optional<Database::DbWrites> {
        const DbSnapshot l = read(p + "/l"), qor = read(p + "/qor");
        if (!Usable(l) || !Usable(qor)) {
          *why = "the cloud profile could not be read";
          return std::nullopt;
        }
        if (read("w/" + id).exists || read(p + "/t/" + id).exists) {
          *why = "it was asked for already";
          return std::nullopt;
        }
        if (!JourneyComplete(l)) {
          *why = "the journey is not complete";
          return std::nullopt;
        }
        const auto balance = CloudInt(qor);
        if (!balance || *balance < 100) {
          *why = "100 QOR minimum to withdraw";
          return std::nullopt;
        }
        *amount = *balance;
        return Database::DbWrites{{"w/" + id + "/u", uid},
                                  {"w/" + id + "/a", *amount},
                                  {"w/" + id + "/to", to},
                                  {"w/" + id + "/d", ms},
                                  {p + "/t/" + id + "/d", ms},
                                  {p + "/t/" + id + "/a", *amount},
                                  {p + "/t/" + id + "/to", to},
                                  {p + "/t/" + id + "/s", std::string("pending")},
                                  {p + "/qor", int64_t{0}}};
      },
      [why, amount, done](bool stored) {
        WithdrawAnswer a;
        a.ok = stored;
        a.amount = *amount;
        if (!stored) a.refused = why->empty() ? std::string("please try again") : *why;
        if (done) done(a);
      });
}

}  // namespace bc
