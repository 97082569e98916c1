// What a confirmed purchase grants: a gem pack's gems, premium with its
// instant reward, or the journey restart; each is recorded in the player's
// cloud profile under "p/<uid>/p/pc_<ms>".
//
// With a player signed in, a grant is one transaction of the cloud profile
// that also stores the store's transaction id as its key ("p/<uid>/k/<id>");
// only once that is stored are the local side (gems, cleared levels) and the
// id saved together, and then the store told. So a kill at any write leaves
// either nothing granted (the store delivers it again) or the key in the cloud
// (a second delivery writes nothing more there and only completes the local
// side) or the id in the stored settings (a second delivery is only consumed).
// The sign-in import brings the cloud's keys with the cloud's gems, so gems
// the import already brought are not added again.
#include <algorithm>
#include <memory>
#include <set>
#include <sstream>

#include "account/CloudReward.h"
#include "account/InitScript.h"
#include "platform/engine.h"
#include "platform/payments.h"
#include "core/GameSettings.h"

namespace bc {
namespace {
constexpr const char* kGrantedKey = "GrantedPurchases";  // the last transactions granted, by spaces
constexpr size_t kGrantedKept = 64;
// Transactions whose grant is waiting for the cloud; a second delivery meanwhile waits too.
// Kept by the engine: a grant may outlive the scene that started it.
struct GrantsUnderWay {
  std::set<std::string> ids;
};

Database::DbWrites RecordWrites(const std::string& record, int64_t amount, const char* what, int64_t ms) {
  return {{record + "/a", amount}, {record + "/t", std::string(what)}, {record + "/d", ms}};
}
}  // namespace

int64_t InitScript::NextRecordMs() {
  // Two grants in one millisecond (purchases of an earlier run arrive together) keep both records.
  const int64_t ms = std::max(engine().wallClock().NowMillis(), lastRecordMs_ + 1);
  lastRecordMs_ = ms;
  return ms;
}

void InitScript::RecordPurchase(int64_t amount, const char* what) {
  const std::string p = ProfilePath();
  if (p.empty()) return;
  const int64_t ms = NextRecordMs();
  for (auto& [path, value] : RecordWrites(p + "/p/pc_" + std::to_string(ms), amount, what, ms))
    engine().database().Set(path, value);
}

bool InitScript::Granted(const std::string& transactionId) const {
  if (transactionId.empty()) return false;
  const std::string list = " " + engine().settings().GetString(kGrantedKey) + " ";
  return list.find(" " + transactionId + " ") != std::string::npos;
}

// Stored without saving: the grant's own save writes it with what it grants.
void InitScript::NoteGranted(Settings& s, const std::string& transactionId) {
  if (transactionId.empty() || transactionId.find_first_of(" \t\n") != std::string::npos) return;
  std::vector<std::string> ids;
  std::istringstream in(s.GetString(kGrantedKey));
  for (std::string id; in >> id;)
    if (id != transactionId) ids.push_back(id);
  ids.push_back(transactionId);
  if (ids.size() > kGrantedKept) ids.erase(ids.begin(), ids.end() - static_cast<std::ptrdiff_t>(kGrantedKept));
  std::string list;
  for (const std::string& id : ids) list += (list.empty() ? "" : " ") + id;
  s.SetString(kGrantedKey, list);
}

std::string InitScript::WhyNotGrantable(int productIndex) const {
  if (productIndex < 0 || productIndex > 5) return "not one of the game's products";
  if (engine().payments().serverDecides()) {
    const auto& user = engine().auth().currentUser();
    if (!user) return "purchases on the game server need a signed-in player";
    // The server grants only what the store signed; a store that cannot sign sells nothing there.
    if (!engine().purchases().signsReceipts())
      return "this store cannot sign receipts, which the game server needs to grant a purchase";
    return {};
  }
  if (productIndex == 5 && ProfilePath().empty()) return "premium needs a signed-in player";
  return {};
}

void InitScript::GrantOnServer(const PurchaseConfirmation& purchase, bool pending, GrantDone done) {
  const auto& user = engine().auth().currentUser();
  const std::string tx = purchase.transactionId;
  if (!user) {
    engine().log().Warning("purchase " + tx + " waits for a signed-in player to reach the game server");
    return done(false);
  }
  std::set<std::string>& underWay = engine().context<GrantsUnderWay>().ids;
  if (underWay.count(tx)) return done(false);
  const std::string receipt = engine().purchases().Receipt(purchase, user->userId);
  if (receipt.empty()) {
    engine().log().Error("purchase " + tx +
                         " kept with the store: this store cannot sign its receipt, and the game server grants only signed ones");
    return done(false);
  }
  underWay.insert(tx);
  Ref<InitScript> self(this);
  Engine* e = &engine();
  e->payments().Purchase(tx, purchase.productId, receipt, [self, e, tx, pending, done](const PurchaseAnswer& a) {
    e->context<GrantsUnderWay>().ids.erase(tx);
    if (!a.granted) {
      e->log().Error("purchase " + tx + " not granted by the game server (" + a.refused + "); it stays with the store");
      return done(false);
    }
    // The server's counts are taken as they are: the game adds nothing of its
    // own, and writes no "g" of its own over the server's grant.
    Settings& st = e->settings();
    NoteGranted(st, tx);
    if (a.gems >= 0) {
      Gems(*e) = static_cast<int>(a.gems);
      st.SetInt("Gems", Gems(*e));
    }
    if (a.premium || a.restart) st.SetInt("digitNum", 0);
    if (pending) waitedPurchaseGems(*e) = 0;
    if (!st.Save()) e->log().Error("purchase " + tx + " granted by the game server, but not saved on this device");
    if (a.restart) {
      if (self) self->JourneyRestarted();
      ClearJourney(*e);
      e->LoadScene("game");
      return done(true);
    }
    if (a.premium && self) self->PremiumActivated();
    done(true);
  });
}

void InitScript::PurchaseSucceded(const std::string& transactionId, GrantDone done) {
  GrantPurchase(waitedPurchaseGems(engine()), true, transactionId, std::move(done));
}

void InitScript::GrantEarlierPurchase(int productIndex, const std::string& transactionId, GrantDone done) {
  const GameSettings* gs = CurrentSettings(engine());
  if (!gs || productIndex < 0 || productIndex > 5) return done(false);
  if (productIndex < 4)
    return GrantPurchase(gs->gemsProducts[static_cast<size_t>(productIndex)].count, false, transactionId, std::move(done));
  if (productIndex == 5) return GrantPurchase(1, false, transactionId, std::move(done));
  // A restart bought in a run that ended before it was granted is kept for the
  // next restart. It lives in the stored settings only, so it is saved first
  // with its id; the cloud's record of it follows.
  Settings& s = engine().settings();
  NoteGranted(s, transactionId);
  s.SetInt("RestartCredit", s.GetInt("RestartCredit", 0) + 1);
  if (!s.Save()) return done(false);
  RecordPurchase(0, "Purchase Reset");
  engine().log().Info("a journey restart bought earlier is kept for the next restart");
  done(true);
}

// kind: gems of a pack (above 1), 1 premium, 0 the journey restart. A grant of
// the pending purchase clears the pending kind; an earlier run's leaves it alone.
void InitScript::GrantPurchase(int kind, bool pending, const std::string& transactionId, GrantDone done) {
  const std::string p = ProfilePath();
  Settings& s = engine().settings();
  if (kind == 1 && p.empty()) {
    engine().log().Warning("premium bought with nobody signed in is kept until a player signs in");
    return done(false);
  }
  std::set<std::string>& underWay = engine().context<GrantsUnderWay>().ids;
  if (!transactionId.empty() && underWay.count(transactionId)) return done(false);
  if (p.empty()) {  // nobody signed in: the grant is local alone, saved with its id
    NoteGranted(s, transactionId);
    if (kind > 1) {
      AddGems(kind);
      if (pending) waitedPurchaseGems(engine()) = 0;
      return done(true);
    }
    ClearJourney(engine());
    engine().LoadScene("game");
    return done(true);
  }

  // The cloud's side is the payments' decision (the same the game server
  // makes), one transaction with the transaction id kept as granted.
  pay::Product product;
  if (kind > 1) product = pay::Product{pay::Product::Kind::Gems, kind};
  else product.kind = kind == 1 ? pay::Product::Kind::Premium : pay::Product::Kind::Restart;
  const int localGems = Gems(engine());
  if (!transactionId.empty()) underWay.insert(transactionId);
  Ref<InitScript> self(this);
  Engine* e = &engine();
  e->payments().Grant(transactionId, product, localGems, [self, e, kind, pending, transactionId, done](const PurchaseAnswer& a) {
    e->context<GrantsUnderWay>().ids.erase(transactionId);
    const bool stored = a.granted;
    if (!stored) {
      e->log().Error("purchase " + transactionId + " not granted: " + a.refused + "; it stays with the store");
      return done(false);
    }
    Settings& st = e->settings();
    if (kind == 0) {
      NoteGranted(st, transactionId);
      if (self) self->JourneyRestarted();
      ClearJourney(*e);
      e->LoadScene("game");
      return done(true);
    }
    // The scene went meanwhile: the gems wait for the next delivery, which finds the key.
    if (!self && kind > 1) return done(false);
    NoteGranted(st, transactionId);
    if (kind > 1) {
      self->AddGems(kind);  // saves the id with the gems
      if (pending) waitedPurchaseGems(*e) = 0;
      return done(true);
    }
    st.SetInt("digitNum", 0);
    if (!st.Save()) return done(false);
    if (pending) waitedPurchaseGems(*e) = 0;
    if (self) self->PremiumActivated();
    done(true);
  });
}

}  // namespace bc
