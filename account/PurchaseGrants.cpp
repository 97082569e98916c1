// What a confirmed purchase grants: a gem pack's gems, premium with its
// instant reward, or the journey restart; each is recorded in the player's
// cloud profile under "p/<uid>/p/pc_<ms>".
#include <algorithm>
#include <sstream>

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

namespace {
constexpr const char* kGrantedKey = "GrantedPurchases";  // the last transactions granted, by spaces
constexpr size_t kGrantedKept = 64;
}  // namespace

bool InitScript::Granted(const std::string& transactionId) const {
  if (transactionId.empty()) return false;
  const std::string list = " " + engine().settings().GetString(kGrantedKey) + " ";
  return list.find(" " + transactionId + " ") != std::string::npos;
}

// Stored without saving: the grant's own save writes it with what it grants.
void InitScript::NoteGranted(const std::string& transactionId) {
  if (transactionId.empty() || transactionId.find(' ') != std::string::npos) return;
  Settings& s = engine().settings();
  std::vector<std::string> ids;
  std::istringstream in(s.GetString(kGrantedKey));
  for (std::string id; in >> id;) ids.push_back(id);
  ids.push_back(transactionId);
  if (ids.size() > kGrantedKept) ids.erase(ids.begin(), ids.end() - static_cast<std::ptrdiff_t>(kGrantedKept));
  std::string list;
  for (const std::string& id : ids) list += (list.empty() ? "" : " ") + id;
  s.SetString(kGrantedKey, list);
}

std::string InitScript::WhyNotGrantable(int productIndex) const {
  if (productIndex < 0 || productIndex > 5) return "not one of the game's products";
  if (productIndex == 5 && ProfilePath().empty()) return "premium needs a signed-in player";
  return {};
}

bool InitScript::PurchaseSucceded(const std::string& transactionId) {
  return GrantPurchase(waitedPurchaseGems, true, transactionId);
}

bool InitScript::GrantEarlierPurchase(int productIndex, const std::string& transactionId) {
  const GameSettings* gs = CurrentSettings();
  if (!gs || productIndex < 0 || productIndex > 5) return false;
  if (productIndex < 4) return GrantPurchase(gs->gemsProducts[static_cast<size_t>(productIndex)].count, false, transactionId);
  if (productIndex == 5) return GrantPurchase(1, false, transactionId);
  RecordPurchase(0, "Purchase Reset");
  Settings& s = engine().settings();
  NoteGranted(transactionId);
  s.SetInt("RestartCredit", s.GetInt("RestartCredit", 0) + 1);
  s.Save();
  engine().log().Info("a journey restart bought earlier is kept for the next restart");
  return true;
}

// kind: gems of a pack (above 1), 1 premium, 0 the journey restart. A grant of
// the pending purchase clears the pending kind; an earlier run's leaves it alone.
bool InitScript::GrantPurchase(int kind, bool pending, const std::string& transactionId) {
  if (kind == 1 && ProfilePath().empty()) {
    engine().log().Warning("premium bought with nobody signed in is kept until a player signs in");
    return false;
  }
  if (kind > 1) {
    NoteGranted(transactionId);
    AddGems(kind);  // saves the transaction with the gems
    RecordPurchase(kind, "Purchase Gold");
    if (pending) waitedPurchaseGems = 0;
    return true;
  }
  if (kind == 0) {
    RecordPurchase(0, "Purchase Reset");
    NoteGranted(transactionId);
    RestartGame();  // saves the transaction with the cleared levels
    return true;
  }
  Settings& s = engine().settings();
  RecordPurchase(int64_t{s.GetInt("digitNum", 0)} * 20, "Purchase Premium");
  const std::string p = ProfilePath();
  {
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
  // The premium flag and reward are cloud writes; the transaction is stored right after them.
  NoteGranted(transactionId);
  s.Save();
  if (pending) waitedPurchaseGems = 0;
  return true;
}

}  // namespace bc
