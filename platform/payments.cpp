#include "platform/payments.h"

#ifndef __EMSCRIPTEN__
#include <future>
#endif
#include <memory>
#include <optional>

#include "platform/engine.h"
#include "platform/routine.h"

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

namespace {

// The device's tree as the payment decisions see it: reads through the
// transaction's reader, writes gathered for it to store together. The
// balance is the profile's "qor" (none until the profile is made).
class DeviceBooks : public pay::Books {
 public:
  DeviceBooks(const Database::DbReader& read, int64_t nowMs) : read_(read), nowMs_(nowMs) {}
  std::optional<int64_t> Int(const std::string& path) override {
    const DbSnapshot s = Snap(path);
    if (!s.exists) return std::nullopt;
    const auto n = CloudInt(s.value);
    return n ? std::optional<int64_t>(*n) : std::nullopt;
  }
  std::optional<std::string> Text(const std::string& path) override {
    const DbSnapshot s = Snap(path);
    if (!s.exists || s.childrenCount > 0) return std::nullopt;
    return s.value;
  }
  bool Exists(const std::string& path) override { return Snap(path).exists; }
  std::vector<std::pair<std::string, int64_t>> Ints(const std::string& path) override {
    std::vector<std::pair<std::string, int64_t>> out;
    for (const DbChild& c : Snap(path).children)
      if (const auto n = c.hasValue ? CloudInt(c.value) : std::nullopt) out.emplace_back(c.key, *n);
    return out;
  }
  void Write(const std::string& path, const DbValue& value) override { writes_.emplace_back(path, value); }
  void Remove(const std::string& path) override { writes_.emplace_back(path, DbValue{}); }
  std::optional<int64_t> Balance(const std::string& uid) override { return Int(pay::ProfilePath(uid) + "/qor"); }
  pay::Posted Post(const std::string& uid, const pay::Entry& e) override {
    pay::Posted out;
    const std::optional<int64_t> balance = Balance(uid);
    if (!balance) {
      out.retry = true;
      out.why = "the profile has no balance yet";
      return out;
    }
    if (*balance + e.amount < 0) {
      out.why = "the balance would go below 0";
      return out;
    }
    out.ok = true;
    out.balance = *balance + e.amount;
    Write(pay::ProfilePath(uid) + "/qor", out.balance);
    return out;
  }
  std::string PaidStars(const std::string& uid) override { return pay::ProfilePath(uid) + "/l"; }
  int64_t NowMs() override { return nowMs_; }

  bool faulted() const { return faulted_; }
  Database::DbWrites Take() { return std::move(writes_); }

 private:
  DbSnapshot Snap(const std::string& path) {
    DbSnapshot s = read_(path);
    if (s.faulted || !s.completed) faulted_ = true;
    return s;
  }
  const Database::DbReader& read_;
  int64_t nowMs_;
  Database::DbWrites writes_;
  bool faulted_ = false;
};

// Runs decide as one transaction of the device's tree: its writes are stored
// only when it says ok; done hears on a later frame what it decided and
// whether that was stored (a read that faulted decides nothing, to be tried again).
template <class R>
void RunDecision(Engine& engine, std::function<R(pay::Books&)> decide, std::function<void(const R&, bool stored)> done) {
  auto out = std::make_shared<R>();
  const int64_t now = engine.wallClock().NowMillis();
  engine.database().RunTransaction(
      [decide = std::move(decide), out, now](const Database::DbReader& read) -> std::optional<Database::DbWrites> {
        DeviceBooks books(read, now);
        *out = decide(books);
        if (books.faulted()) {
          *out = R{};
          out->retry = true;
          out->why = "the cloud profile could not be read";
          return std::nullopt;
        }
        if (!out->ok) return std::nullopt;
        return books.Take();
      },
      [out, done = std::move(done)](bool stored) { done(*out, stored && out->ok); });
}

// A won level's recording is played again off the game's frame (20 to 50 ms
// of work on the desktop); the game plays on for this many frames, and then
// the answer is taken, waiting only for what is left of the check. The frame
// is fixed, whatever the machine's speed, so the same seed and input still
// make the same game. (A build with no threads checks in slices instead.)
constexpr int kCheckFrames = 3;

Routine AfterCheck(std::function<std::string()> verdict, std::function<void(const std::string&)> then) {
  for (int k = 0; k < kCheckFrames; ++k) co_await NextFrame();
  then(verdict());
}

// The check in slices, one a frame, the answer taken in the frame of its last
// slice: that frame follows from the recording, not from the machine's speed.
Routine AfterCheck(std::unique_ptr<SteppedCheck> check, std::function<void(const std::string&)> then) {
  for (;;) {
    co_await NextFrame();
    if (std::optional<std::string> why = check->Step()) {
      check.reset();
      then(*why);
      co_return;
    }
  }
}

template <class A>
bool SignedOut(Engine& engine, const std::function<void(const A&)>& done) {
  if (engine.auth().currentUser()) return false;
  A a;
  a.refused = "nobody is signed in";
  if (done) done(a);
  return true;
}

}  // namespace

void EmbeddedPayments::Win(int level, int won, WinDone done) {
  if (SignedOut(engine_, done)) return;
  std::string recording = TakeRecording(level);
  if (!verifier_ && !stepped_) return PayWin(level, won, std::move(done));
  auto refuse = [done](std::string why) {
    WinAnswer a;
    a.refused = std::move(why);
    if (done) done(a);
  };
  if (recording.empty()) return refuse("the win came without its recording, which must play again to the win");
  auto then = [this, level, won, done, refuse](const std::string& why) {
    if (!why.empty()) return refuse(why);
    if (SignedOut(engine_, done)) return;
    PayWin(level, won, done);
  };
  if (stepped_) {
    std::unique_ptr<SteppedCheck> check = stepped_(recording, level, won);
    if (!check) return refuse("the win could not be checked");
    engine_.scheduler().Start(AfterCheck(std::move(check), std::move(then)), nullptr);
    return;
  }
#ifdef __EMSCRIPTEN__
  std::function<std::string()> verdict = [check = verifier_, recording, level, won] { return check(recording, level, won); };
#else
  std::shared_future<std::string> running = std::async(std::launch::async, verifier_, std::move(recording), level, won).share();
  std::function<std::string()> verdict = [running] { return running.get(); };
#endif
  engine_.scheduler().Start(AfterCheck(std::move(verdict), std::move(then)), nullptr);
}

void EmbeddedPayments::PayWin(int level, int won, WinDone done) {
  const std::string uid = engine_.auth().currentUser()->userId;
  RunDecision<pay::WinPaid>(
      engine_, [uid, level, won](pay::Books& b) { return pay::PayWin(b, uid, level, won, "win"); },
      [done](const pay::WinPaid& w, bool stored) {
        WinAnswer a;
        a.paid = stored;
        a.newStars = static_cast<int>(w.newStars);
        a.reward = w.reward;
        a.balance = w.balance;
        a.journeyStars = w.journeyStars;
        // A decision that could not be stored, or not yet, is made again at the next start.
        a.retry = !stored && (w.ok || w.retry);
        if (!stored && !a.retry) a.refused = w.why;
        if (done) done(a);
      });
}

// The request is one step of the database: it withdraws the whole balance as
// the cloud holds it, only when the cloud holds the journey complete, and the
// request, the player's record of it and the emptied balance are stored
// together. A request id already used is declined, so a request is made once.
void EmbeddedPayments::Withdraw(const std::string& id, const std::string& to, WithdrawDone done) {
  if (SignedOut(engine_, done)) return;
  const std::string uid = engine_.auth().currentUser()->userId;
  RunDecision<pay::Withdrawn>(
      engine_, [uid, id, to](pay::Books& b) { return pay::Withdraw(b, uid, id, to, "withdraw:" + id); },
      [done](const pay::Withdrawn& w, bool stored) {
        WithdrawAnswer a;
        a.ok = stored;
        a.amount = w.amount;
        if (!stored) a.refused = w.ok || w.why.empty() ? std::string("please try again") : w.why;
        if (done) done(a);
      });
}

void EmbeddedPayments::Grant(const std::string& transaction, const pay::Product& product, int64_t startingGems,
                             PurchaseDone done) {
  if (SignedOut(engine_, done)) return;
  const std::string uid = engine_.auth().currentUser()->userId;
  // A purchase without a store's id is still kept once, under its record's time.
  const std::string tx = transaction.empty() ? "pc_" + std::to_string(engine_.wallClock().NowMillis()) : transaction;
  RunDecision<pay::Granted>(
      engine_,
      [uid, tx, product, startingGems](pay::Books& b) {
        return pay::GrantPurchase(b, uid, tx, product, "purchase:" + tx, startingGems);
      },
      [done](const pay::Granted& g, bool stored) {
        PurchaseAnswer a;
        a.granted = stored;
        if (stored) {
          a.gems = g.gems;
          a.balance = g.balance;
          a.premium = g.premium;
          a.reward = g.reward;
          a.restart = g.restart;
        } else {
          a.refused = g.ok || g.why.empty() ? std::string("the cloud profile could not be updated") : g.why;
        }
        if (done) done(a);
      });
}

namespace {
void AnswerRestart(const pay::Restarted& r, bool stored, const Payments::RestartDone& done) {
  RestartAnswer a;
  a.ok = stored;
  a.restarts = static_cast<int>(r.restarts);
  a.balance = r.balance;
  if (!stored) a.refused = r.ok || r.why.empty() ? std::string("the restart could not be saved") : r.why;
  if (done) done(a);
}
}  // namespace

void EmbeddedPayments::Restart(const std::string& request, RestartDone done) {
  (void)request;  // a second restart finds the journey begun again, which is not complete
  if (SignedOut(engine_, done)) return;
  const std::string uid = engine_.auth().currentUser()->userId;
  RunDecision<pay::Restarted>(
      engine_, [uid](pay::Books& b) { return pay::FreeRestart(b, uid); },
      [done](const pay::Restarted& r, bool stored) { AnswerRestart(r, stored, done); });
}

void EmbeddedPayments::RestartBought(RestartDone done) {
  if (SignedOut(engine_, done)) return;
  const std::string uid = engine_.auth().currentUser()->userId;
  RunDecision<pay::Restarted>(
      engine_,
      [uid](pay::Books& b) {
        pay::Restarted r;
        r.restarts = b.Int(pay::ProfilePath(uid) + "/r").value_or(0) + 1;
        r.balance = b.Balance(uid).value_or(0);
        pay::RestartJourney(b, uid);
        r.ok = true;
        return r;
      },
      [done](const pay::Restarted& r, bool stored) { AnswerRestart(r, stored, done); });
}

}  // namespace bc
