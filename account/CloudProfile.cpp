// The game scene's side of the cloud profile: profile creation, the premium
// flag, the balance and operator-flag listeners, the journey completion check,
// and the token's dialogs: withdrawal, premium and journey restart.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>

#include "account/CloudReward.h"
#include "account/InitScript.h"
#include "account/OrvoInAppsIntegration.h"
#include "core/TronAddress.h"
#include "platform/engine.h"
#include "platform/payments.h"
#include "platform/remote_payments.h"
#include "core/GameSettings.h"

namespace bc {
namespace {

bool Usable(const DbSnapshot& s) { return !s.faulted && s.completed; }

void Show(const Ref<GameObject>& o, bool on) {
  if (o) o->SetActive(on);
}

std::string WithoutSpaces(std::string s) {
  std::erase(s, ' ');
  return s;
}

// A time in milliseconds as the local date "dd/MM/yyyy".
std::string LocalDate(int64_t ms) {
  const std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  char date[16];
  std::strftime(date, sizeof date, "%d/%m/%Y", &tm);
  return date;
}

}  // namespace

std::string InitScript::ProfilePath() const { return FBuser ? "p/" + FBuser->userId : std::string(); }

void UseEngineAdverts(Engine& engine);

void InitScript::Start() {
  UseEngineAdverts(engine());
  engine().log().Info("authentication set-up");
  Ref<InitScript> self(this);
  authListener_ = engine().auth().Subscribe([self] {
    if (self) self->AuthStateChanged();
  });
  AuthStateChanged();
}

void InitScript::StopCloud() {
  engine().auth().Unsubscribe(authListener_);
  for (int id : listeners_) engine().database().Unlisten(id);
  listeners_.clear();
}

void InitScript::AuthStateChanged() {
  const auto& user = engine().auth().currentUser();
  if (!user) return;
  FBuser = *user;
  engine().log().Info("Signed in " + user->userId);
  checkReset();
  PayRewardDue(engine());  // a won level's reward that a closed game never stored
  Database& db = engine().database();
  // Each report subscribes afresh; the last report's listeners go first.
  for (int id : listeners_) db.Unlisten(id);
  listeners_.clear();
  Ref<InitScript> self(this);
  listeners_.push_back(db.Listen("o/v", [self](const DbSnapshot& s) {
    if (self) self->HandleUpdateChanged(s);
  }));
  listeners_.push_back(db.Listen("o/m", [self](const DbSnapshot& s) {
    if (self) self->HandleMaintenanceChanged(s);
  }));
  const std::string p = ProfilePath();
  const std::string email = user->email;
  // Where a back end decides what pays (the game server), the balance, premium
  // and restarts are its own: the profile is known by its e-mail and made without them.
  const bool paidByServer = engine().payments().serverDecides();
  db.Read(p + (paidByServer ? "/e" : "/qor"), [this, self, p, email, paidByServer](const DbSnapshot& s) {
    if (!self || !Usable(s)) return;
    Database& d = engine().database();
    if (!s.exists) {
      std::time_t now = std::chrono::system_clock::to_time_t(engine().wallClock().Now());
      std::tm tm{};
      localtime_r(&now, &tm);
      char date[16];
      std::strftime(date, sizeof date, "%d/%m/%Y", &tm);
      d.Set(p + "/e", email);
      d.Set(p + "/d", std::string(date));
      d.Set(p + "/lf", int64_t{10});
      d.Set(p + "/g", int64_t{10});
      if (!paidByServer) {
        d.Set(p + "/qor", int64_t{0});
        d.Set(p + "/v", std::string("f"));
      }
    } else {
      d.Read(p + "/v", [self](const DbSnapshot& v) {
        if (self && Usable(v)) self->isVip = v.value;
      });
    }
    listeners_.push_back(d.Listen(p + "/qor", [self](const DbSnapshot& q) {
      if (self) self->HandleValueChanged(q);
    }));
    listeners_.push_back(d.Listen(p + "/t", [self](const DbSnapshot& t) {
      if (self) self->HandleWithdrawalsChanged(t);
    }));
  });
}

void InitScript::checkReset() {
  const std::string p = ProfilePath();
  if (p.empty()) return;
  Ref<InitScript> self(this);
  engine().database().Read(p + "/l", [this, self, p](const DbSnapshot& l) {
    if (!self || !JourneyComplete(l)) return;
    canWithdraw = true;
    engine().database().Read(p + "/r", [this, self, p](const DbSnapshot& r) {
      if (!self || !Usable(r)) return;
      if (r.exists) {
        canWithdraw = true;
        Show(ButtonRestart, true);
      } else if (!engine().payments().serverDecides()) {
        engine().database().Set(p + "/r", int64_t{0});
      }
    });
  });
}

void InitScript::HandleValueChanged(const DbSnapshot& s) {
  if (s.faulted) {
    engine().log().Error("balance listener: the read failed");
    return;
  }
  // No balance yet (a server's profile before its first reward) is none at all.
  const std::string balance = s.exists ? s.value : "0";
  if (QorBalance) QorBalance->text = balance;
  if (BalanceQOR1) BalanceQOR1->text = "Balance: " + balance + " QOR";
}

std::string InitScript::WithdrawalLines(const DbSnapshot& requests, size_t most) {
  std::string out;
  size_t shown = 0;
  // Request ids carry their time, so the newest sort last.
  for (auto it = requests.children.rbegin(); it != requests.children.rend() && shown < most; ++it, ++shown) {
    const DbChild& r = *it;
    std::string to = r.Field("to");
    if (to.size() > 12) to = to.substr(0, 6) + "..." + to.substr(to.size() - 4);
    std::string line = r.Field("a") + " QOR to " + to + ": ";
    const std::string status = r.Field("s");
    if (status == "paid") {
      const std::string paid = r.Field("pd");
      const bool dated = !paid.empty() && paid.find_first_not_of("0123456789") == std::string::npos && paid.size() < 16;
      line += dated ? "paid on " + LocalDate(std::stoll(paid)) : "paid";
    } else if (status == "rejected") {
      const std::string why = r.Field("why");
      line += why.empty() ? "rejected" : "rejected: " + why;
    } else {
      line += status.empty() ? "pending" : status;
    }
    out += (out.empty() ? "" : "\n") + line;
  }
  return out;
}

void InitScript::HandleWithdrawalsChanged(const DbSnapshot& s) {
  if (s.faulted) {
    engine().log().Error("withdrawals listener: the read failed");
    return;
  }
  const std::string lines = WithdrawalLines(s);
  for (const Ref<Text>& t : WithdrawalLists)
    if (t) t->text = lines.empty() ? "" : "Your withdrawals:\n" + lines;
}

void InitScript::HandleMaintenanceChanged(const DbSnapshot& s) {
  if (s.faulted) {
    engine().log().Error("maintenance listener: the read failed");
    return;
  }
  Show(DialogMaintenance, s.value == "t");
}

void InitScript::HandleUpdateChanged(const DbSnapshot& s) {
  if (s.faulted) {
    engine().log().Error("update listener: the read failed");
    return;
  }
  // No version published yet is no reason to ask for an update.
  Show(DialogUpdate, s.exists && s.value != appVersion);
}

void InitScript::OpenDialogGame() { Show(canWithdraw ? DialogWithdraw : Dialog, true); }

void InitScript::OpenGame() { Show(Dialog, false); }

void InitScript::ShowWithdrawError(const std::string& message) {
  if (!errorMessage) return;
  errorMessage->text = message;
  errorMessage->gameObject().SetActive(true);
  StartCoroutine(HideErrorLater());
}

Routine InitScript::HideErrorLater() {
  co_await WaitForSeconds(5);
  if (errorMessage) errorMessage->gameObject().SetActive(false);
}

void InitScript::CheckWithdraw() {
  const std::string address = tronAddress ? tronAddress->text : std::string();
  const std::string balance = QorBalance ? QorBalance->text : std::string();
  const char* kBadAddress = "Enter a valid Tron Address";
  if (address.empty() || address == " " || address.front() != 'T') return ShowWithdrawError(kBadAddress);
  if (balance == "0") return ShowWithdrawError("You don't have any QOR to withdraw");
  // A label that holds no number yet reads as nothing to withdraw, and the dialog stays usable.
  if (CloudInt(balance).value_or(0) < 100) return ShowWithdrawError("100 QOR minimum to withdraw");
  if (address.find_first_of("@.") != std::string::npos) return ShowWithdrawError(kBadAddress);
  // The full check the operators make before paying: a wrong address would lose the tokens.
  if (const std::string problem = TronAddressProblem(WithoutSpaces(address)); !problem.empty())
    return ShowWithdrawError(std::string(kBadAddress) + ": it " + problem);
  if (confirmRedeem) confirmRedeem->text = "Withdraw " + balance + " QOR to " + WithoutSpaces(address) + "?";
  Show(DialogConfirm, true);
}

// The request goes to what pays; the address is checked here first, as the
// operators would (a wrong address would lose the tokens).
void InitScript::completeWithdraw() {
  const std::string p = ProfilePath();
  if (p.empty() || withdrawing_) return;
  const std::string to = WithoutSpaces(tronAddress ? tronAddress->text : "");
  if (const std::string problem = TronAddressProblem(to); !problem.empty()) {
    Show(DialogConfirm, false);
    return ShowWithdrawError("Enter a valid Tron Address: it " + problem);
  }
  const int64_t ms = engine().wallClock().NowMillis();
  const std::string id = "tx_" + std::to_string(ms);
  withdrawing_ = true;
  Ref<InitScript> self(this);
  // The back end (the game server, or the same rules on this device) checks the
  // journey and the minimum and moves the whole balance to the request, once per id.
  engine().payments().Withdraw(id, to, [self](const WithdrawAnswer& a) {
    if (!self) return;
    self->withdrawing_ = false;
    if (a.ok) return Show(self->DialogSuccess, true);
    self->engine().log().Error("withdrawal not made: " + a.refused);
    Show(self->DialogConfirm, false);
    self->ShowWithdrawError("The withdrawal was not made: " + a.refused);
  });
}

void InitScript::withdrawSuccess() {
  for (const auto* d : {&DialogWithdraw, &DialogConfirm, &DialogSuccess}) Show(*d, false);
}

void InitScript::PremiumActivated() {
  if (PremiumQOR) PremiumQOR->text = "Instant Reward Claimed";
  if (PremiumDesk) PremiumDesk->text = "Premium Adventure Activated";
  Show(ButtonGetPremium, false);
  Show(DialogPremium, false);
  isVip = "t";
}

void InitScript::OpenDialogPremium() {
  if (isVip == "t") {
    if (PremiumQOR) PremiumQOR->text = "Instant Reward Claimed";
    if (PremiumDesk) PremiumDesk->text = "Premium Adventure Activated";
    Show(ButtonGetPremium, false);
  } else if (PremiumQOR) {
    PremiumQOR->text = "Instant Reward: " + std::to_string(engine().settings().GetInt("digitNum", 0) * 20) + " QOR";
  }
  Show(DialogPremium, true);
}

void InitScript::OpenDialogRestart() {
  if (RestartText)
    RestartText->text = isVip == "t"
                            ? "You have successfully completed your premium journey.\nPress 'Restart' below to begin a "
                              "new adventure (which you can also upgrade to premium)"
                            : "You have successfully completed your journey.\nDo you want to restart your adventure to "
                              "earn more QOR ?";
  Show(DialogRestart, true);
}

void InitScript::buyRestart() {
  if (isVip == "t") {
    RestartGame();
    return;
  }
  // A restart bought in an earlier run that was never used pays for this one;
  // it is used up only once the restart is stored. (A game server grants a
  // bought restart at once, so its players never hold one.)
  if (!engine().payments().serverDecides() && engine().settings().GetInt("RestartCredit", 0) > 0) {
    RestartGame();
    return;
  }
  waitedPurchaseGems(engine()) = 0;
  const GameSettings* gs = CurrentSettings(engine());
  if (gs && OrvoInAppsIntegration::THIS(engine())) OrvoInAppsIntegration::THIS(engine())->BuyProductID(gs->InAppIDs[4]);
}

void InitScript::buyPremium() {
  // Premium lives in the player's profile: with nobody signed in it is not sold.
  if (const std::string why = WhyNotGrantable(5); !why.empty()) {
    engine().log().Warning("premium not offered: " + why);
    if (PremiumDesk) PremiumDesk->text = "Sign in to get the premium adventure";
    return;
  }
  waitedPurchaseGems(engine()) = 1;
  const GameSettings* gs = CurrentSettings(engine());
  if (gs && OrvoInAppsIntegration::THIS(engine())) OrvoInAppsIntegration::THIS(engine())->BuyProductID(gs->InAppIDs[5]);
}

void InitScript::JourneyRestarted() {
  Show(DialogRestart, false);
  Show(ButtonRestart, false);
  canWithdraw = false;
  isVip = "f";
}

// The cloud's side of a restart is one step: the journey's stars go, the
// restart count rises (a profile without one has restarted 0 times) and
// premium ends. Only once that is stored are the local stars cleared and the
// scene loaded again; otherwise the dialog says so and nothing changes.
void InitScript::RestartGame() {
  const std::string p = ProfilePath();
  Engine* e = &engine();
  const bool credit = e->settings().GetInt("RestartCredit", 0) > 0 && isVip != "t";
  auto local = [e, credit] {
    Settings& s = e->settings();
    if (credit) s.SetInt("RestartCredit", std::max(0, s.GetInt("RestartCredit", 0) - 1));
    ClearJourney(*e);  // saves the used credit with the cleared levels
    e->LoadScene("game");
  };
  if (p.empty()) {
    JourneyRestarted();
    local();
    return;
  }
  Ref<InitScript> self(this);
  // What pays restarts the journey (free with premium and the journey
  // complete, once per request; or the restart bought in an earlier run), as
  // one step of the profile; the game clears its own side after it.
  const Payments::RestartDone answered = [self, e, local](const RestartAnswer& a) {
    if (!a.ok) {
      e->log().Error("journey restart not made: " + a.refused);
      if (self && self->RestartText) self->RestartText->text = "The restart could not be made: " + a.refused;
      return;
    }
    if (self) self->JourneyRestarted();
    local();
  };
  if (credit) engine().payments().RestartBought(answered);
  else engine().payments().Restart(RemotePayments::NewAttemptId(), answered);
}

void InitScript::backToMain() { engine().LoadScene("main"); }

void InitScript::moreGames() { Show(DialogQOR, true); }

void InitScript::OpenCrypto(const std::string& bundleId) {
  // Desktops have no other apps by package name: the store's page for it opens.
  engine().device().LaunchApp(bundleId, storeDetailsAddress);
}

void InitScript::OpenUpdate() {
  engine().device().OpenURL(updatePageAddress);
  engine().Quit();
}

}  // namespace bc
