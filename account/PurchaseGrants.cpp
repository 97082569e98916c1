// What a confirmed purchase grants: a gem pack's gems, premium with its
// instant reward, or the journey restart; each is recorded in the player's
// cloud profile under "p/<uid>/p/pc_<ms>".
#include <algorithm>

#include "account/InitScript.h"
#include "platform/engine.h"
#include "ui/GameSettings.h"

namespace bc {

void InitScript::RecordPurchase(int64_t amount, const char* what) {
  const std::string p = ProfilePath();
  if (p.empty()) return;
  // Two grants in one millisecond (purchases of an earlier run arrive together) keep both records.
  const int64_t ms = std::max(engine().wallClock().NowMillis(), lastRecordMs_ + 1);
  lastRecordMs_ = ms;
  const std::string record = p + "/p/pc_" + std::to_string(ms);
  Database& db = engine().database();
  db.Set(record + "/a", amount);
  db.Set(record + "/t", std::string(what));
  db.Set(record + "/d", ms);
}

void InitScript::PurchaseSucceded() { GrantPurchase(waitedPurchaseGems, true); }

void InitScript::GrantEarlierPurchase(int productIndex) {
  const GameSettings* gs = CurrentSettings();
  if (!gs || productIndex < 0 || productIndex > 5) return;
  if (productIndex < 4) {
    GrantPurchase(gs->gemsProducts[static_cast<size_t>(productIndex)].count, false);
  } else if (productIndex == 5) {
    GrantPurchase(1, false);
  } else {
    RecordPurchase(0, "Purchase Reset");
    Settings& s = engine().settings();
    s.SetInt("RestartCredit", s.GetInt("RestartCredit", 0) + 1);
    s.Save();
    engine().log().Info("a journey restart bought earlier is kept for the next restart");
  }
}

// kind: gems of a pack (above 1), 1 premium, 0 the journey restart. A grant of
// the pending purchase clears the pending kind; an earlier run's leaves it alone.
void InitScript::GrantPurchase(int kind, bool pending) {
  if (kind > 1) {
    AddGems(kind);
    RecordPurchase(kind, "Purchase Gold");
    if (pending) waitedPurchaseGems = 0;
    return;
  }
  if (kind == 0) {
    RecordPurchase(0, "Purchase Reset");
    RestartGame();
    return;
  }
  Settings& s = engine().settings();
  RecordPurchase(int64_t{s.GetInt("digitNum", 0)} * 20, "Purchase Premium");
  const std::string p = ProfilePath();
  if (!p.empty()) {
    Database& db = engine().database();
    db.Set(p + "/v", std::string("t"));
    Ref<InitScript> self(this);
    // The instant reward is added where the balance stands, with "digitNum" as it is then.
    auto paid = std::make_shared<bool>(false);
    db.Transact(
        p + "/qor",
        [self, paid](const DbSnapshot& now) -> DbValue {
          const auto balance = CloudInt(now);
          if (!self || !balance) return now.exists ? DbValue{now.value} : DbValue{};
          *paid = true;
          return DbValue{int64_t{*balance} + int64_t{self->engine().settings().GetInt("digitNum", 0)} * 20};
        },
        [self, paid](const DbSnapshot&) {
          if (!self || !*paid) return;  // no balance to add to: the reward waits, as a failed read would
          Settings& st = self->engine().settings();
          st.SetInt("digitNum", 0);
          st.Save();
          if (self->PremiumQOR) self->PremiumQOR->text = "Instant Reward Claimed";
          if (self->PremiumDesk) self->PremiumDesk->text = "Premium Adventure Activated";
          if (self->ButtonGetPremium) self->ButtonGetPremium->SetActive(false);
          if (self->DialogPremium) self->DialogPremium->SetActive(false);
          self->isVip = "t";
        });
  }
  if (pending) waitedPurchaseGems = 0;
}

}  // namespace bc
