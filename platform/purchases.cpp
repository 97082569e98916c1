/*
 * Plays the part of a store on the device: it reads a catalogue, puts a purchase up as a question,
 * and keeps each bought transaction in a file until it is granted. Outcomes are not told at once
 * but queued in due_, and Pump hands them to the listener. A purchase goes from InitiatePurchase
 * to Answer, then through Pump, where it may wait for a receipt, to ProcessPurchase. When the
 * listener declines it, its id moves to held_ until another listener is set.
 */
#include "platform/purchases.h"

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>

#include "platform/files.h"
#include "platform/log.h"

namespace bc {
namespace {
// Carriage returns are stripped as well, so files with Windows line ends read the same; a blank
// string gives an empty one.
std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}
}  // namespace

const char* Name(PurchaseFailureReason reason) {
  switch (reason) {
    case PurchaseFailureReason::PurchasingUnavailable: return "PurchasingUnavailable";
    case PurchaseFailureReason::ExistingPurchasePending: return "ExistingPurchasePending";
    case PurchaseFailureReason::ProductUnavailable: return "ProductUnavailable";
    case PurchaseFailureReason::UserCancelled: return "UserCancelled";
  }
  return "Unknown";
}

// A signer, when set, takes precedence over fetched receipts. Otherwise the receipt must have
// arrived signed and for this same uid; in every other case the answer is empty.
std::string Purchases::Receipt(const PurchaseConfirmation& p, const std::string& uid) const {
  if (signer_) return signer_(p.transactionId, p.productId, uid);
  const auto it = fetched_.find(p.transactionId);
  if (it == fetched_.end() || it->second.state != Fetched::State::Signed || it->second.uid != uid) return {};
  return it->second.receipt;
}

void SandboxStore::Initialize(const StoreSetup& setup, StoreListener* l, Log& log) {
  // Only a successful start sets initialized_, so a failed one may be tried again, while a call
  // after success changes nothing, not even the listener.
  if (initialized_) return;
  log_ = &log;
  listener_ = l;
  nowMillis_ = setup.nowMillis;
  if (offline_) {
    due_.push_back({Due::Kind::InitializeFailed, "PurchasingUnavailable"});
    return;
  }
  // The catalogue: "id = title, price" a line; a line that does not read so is
  // reported and its product stays unavailable.
  std::map<std::string, std::pair<std::string, std::string>> catalogue;
  std::istringstream in(setup.catalogue);
  int lineNo = 0;
  for (std::string line; std::getline(in, line);) {
    ++lineNo;
    const std::string t = Trim(line);
    if (t.empty() || t[0] == '#') continue;
    // The split is at the first equals sign and the last comma, so a title may hold commas but a
    // price may not: "a = Big, red box, 1.99" gives the title "Big, red box" and the price "1.99".
    const size_t eq = t.find('='), comma = t.rfind(',');
    if (eq == std::string::npos || comma == std::string::npos || comma < eq) {
      log.Error("store catalogue line " + std::to_string(lineNo) + ": expected id = title, price");
      continue;
    }
    catalogue[Trim(t.substr(0, eq))] = {Trim(t.substr(eq + 1, comma - eq - 1)), Trim(t.substr(comma + 1))};
  }
  products_.clear();
  for (const std::string& id : setup.consumables) {
    // A product the catalogue does not name is still sold, under its identifier at no price.
    StoreProduct p{id, id, "0.00 (sandbox)", !id.empty()};
    if (auto it = catalogue.find(id); it != catalogue.end()) {
      p.title = it->second.first;
      p.price = it->second.second;
    }
    products_.push_back(p);
  }
  if (products_.empty()) {
    due_.push_back({Due::Kind::InitializeFailed, "NoProductsAvailable"});
    return;
  }
  initialized_ = true;
  due_.push_back({Due::Kind::Initialized, {}});
  // Purchases of an earlier run that were confirmed but never granted come again,
  // one "transaction product" a line (a line of a product alone is given an id of its place).
  file_ = setup.folder.empty() ? std::string() : setup.folder + "/store-unprocessed.txt";
  std::string text;
  if (!file_.empty() && ReadWholeFile(file_, text)) {
    std::istringstream saved(text);
    int n = 0;
    for (std::string line; std::getline(saved, line);) {
      const std::string t = Trim(line);
      if (t.empty()) continue;
      ++n;
      const size_t sp = t.find(' ');
      // The first space ends the transaction id: "T5 gems" is transaction T5 for gems. A bare
      // "gems" as the third non-blank line becomes "early-3-gems", so two bare lines of one
      // product stay two purchases.
      PurchaseConfirmation p = sp == std::string::npos
                                   ? PurchaseConfirmation{"early-" + std::to_string(n) + "-" + t, t}
                                   : PurchaseConfirmation{t.substr(0, sp), Trim(t.substr(sp + 1))};
      if (p.productId.empty() || Unprocessed(p.transactionId)) continue;
      unprocessed_.push_back(p);
      due_.push_back({Due::Kind::Process, p.transactionId});
    }
  }
}

// The pointer leads into unprocessed_ and is good only until that list next changes.
const PurchaseConfirmation* SandboxStore::Unprocessed(const std::string& transactionId) const {
  for (const PurchaseConfirmation& p : unprocessed_)
    if (p.transactionId == transactionId) return &p;
  return nullptr;
}

void SandboxStore::listener(StoreListener* l) {
  // Held purchases are queued again only for a listener that is new and not null; clearing the
  // listener leaves them held. Both tests need the old listener_, which is therefore replaced
  // last.
  if (l && l != listener_)
    for (const std::string& id : held_) due_.push_back({Due::Kind::Process, id});
  if (l && l != listener_) held_.clear();
  listener_ = l;
}

std::optional<StoreProduct> SandboxStore::WithID(const std::string& productId) const {
  // Works on a copy, so nothingReady_ hides availability in the answer without altering the stored
  // product.
  for (StoreProduct p : products_)
    if (p.id == productId) {
      p.availableToPurchase = p.availableToPurchase && !nothingReady_;
      return p;
    }
  return std::nullopt;
}

void SandboxStore::InitiatePurchase(const std::string& productId) {
  const auto product = WithID(productId);
  PurchaseFailureReason reason;
  // The first test that holds names the reason: while a question is open, even an unknown product
  // is reported as ExistingPurchasePending. With no obstacle the product only becomes the open
  // question, and Answer settles it.
  if (!initialized_ || offline_) reason = PurchaseFailureReason::PurchasingUnavailable;
  else if (asking_) reason = PurchaseFailureReason::ExistingPurchasePending;
  else if (!product || !product->availableToPurchase) reason = PurchaseFailureReason::ProductUnavailable;
  else if (cancelAll_) reason = PurchaseFailureReason::UserCancelled;
  else {
    asking_ = productId;
    return;
  }
  due_.push_back({Due::Kind::Failed, productId, reason});
}

// A delivery still queued for this transaction is left in due_; Pump drops it when it no longer
// finds the purchase.
void SandboxStore::ConfirmPendingPurchase(const std::string& transactionId) {
  std::erase(held_, transactionId);
  fetched_.erase(transactionId);
  if (!Unprocessed(transactionId)) return;
  std::erase_if(unprocessed_, [&](const PurchaseConfirmation& u) { return u.transactionId == transactionId; });
  SaveUnprocessed();
}

std::optional<StoreProduct> SandboxStore::asking() const { return asking_ ? WithID(*asking_) : std::nullopt; }

void SandboxStore::Answer(bool buy) {
  if (!asking_) return;
  const std::string id = *asking_;
  asking_.reset();
  if (!buy) {
    due_.push_back({Due::Kind::Failed, id, PurchaseFailureReason::UserCancelled});
    return;
  }
  // The transaction is named by the device's time, one millisecond past the last one at least.
  const int64_t now = nowMillis_ ? nowMillis_() : 0;
  // Ids keep rising when the clock stands still or is set back: with the last at 1000 and the
  // clock at 900, the next is 1001. The loop below also steps over ids still waiting from an
  // earlier run.
  lastTransaction_ = std::max(now, lastTransaction_ + 1);
  std::string transaction = "T" + std::to_string(lastTransaction_);
  while (Unprocessed(transaction)) transaction = "T" + std::to_string(++lastTransaction_);
  // Recorded and saved before the delivery is queued, so a purchase whose save succeeded comes
  // back at the next start if the game ends before Pump runs.
  unprocessed_.push_back({transaction, id});
  SaveUnprocessed();
  due_.push_back({Due::Kind::Process, transaction});
}

bool SandboxStore::AwaitingReceipt(const PurchaseConfirmation& p) {
  if (!service_) return false;
  auto it = fetched_.find(p.transactionId);
  if (it == fetched_.end()) {
    // The entry is made before the call because the service may answer inside it, and the callback
    // drops an answer that finds no entry. While it stands as Asking, later pumps do not ask
    // again.
    fetched_[p.transactionId] = {};
    service_(p, [this, alive = std::weak_ptr<int>(life_), tx = p.transactionId](const std::string& uid, const std::string& receipt) {
      if (alive.expired()) return;  // the store is gone
      const auto f = fetched_.find(tx);
      if (f == fetched_.end()) return;  // consumed meanwhile
      f->second = {receipt.empty() ? Fetched::State::Refused : Fetched::State::Signed, uid, receipt};
    });
    it = fetched_.find(p.transactionId);
  }
  // A signed entry stays in fetched_, where Receipt finds it during the delivery, and a repeated
  // delivery uses it without asking the service again.
  if (it->second.state == Fetched::State::Asking) return true;
  // Refused: delivered once without a receipt (the game keeps it pending); a later delivery asks again.
  if (it->second.state == Fetched::State::Refused) fetched_.erase(it);
  return false;
}

// Rewrites the whole list each time; when writing fails, the purchases remain in memory and the
// error is logged.
void SandboxStore::SaveUnprocessed() {
  if (file_.empty()) return;
  std::string text, error;
  for (const PurchaseConfirmation& p : unprocessed_) text += p.transactionId + " " + p.productId + "\n";
  if (!WriteFileAtomically(file_, text, &error) && log_) log_->Error("store: purchases not saved: " + error);
}

void SandboxStore::Pump() {
  std::vector<Due> due;
  // Swapping the queue out means whatever is queued during this pass waits for the next Pump;
  // otherwise a purchase awaiting its receipt would be requeued and met again endlessly.
  due.swap(due_);
  for (size_t i = 0; i < due.size(); ++i) {
    const Due& d = due[i];
    // Tested for each event, since a callback may have changed the listener.
    if (!listener_) {
      // Nobody listens (between two game scenes): purchases wait, the rest is dropped.
      if (d.kind == Due::Kind::Process) due_.push_back(d);
      continue;
    }
    switch (d.kind) {
      case Due::Kind::Initialized: listener_->OnInitialized(); break;
      case Due::Kind::InitializeFailed: listener_->OnInitializeFailed(d.id); break;
      case Due::Kind::Failed: listener_->OnPurchaseFailed(d.id, d.reason); break;
      case Due::Kind::Process: {
        const PurchaseConfirmation* p = Unprocessed(d.id);
        if (!p) break;  // consumed since it was queued
        if (AwaitingReceipt(*p)) {
          due_.push_back(d);  // delivered once its receipt service has answered
          break;
        }
        // Copied because ProcessPurchase may call ConfirmPendingPurchase, which erases the entry p
        // points to.
        const PurchaseConfirmation purchase = *p;
        if (!listener_->ProcessPurchase(purchase)) {
          // Not granted: it stays in the file for a later listener or start.
          if (std::find(held_.begin(), held_.end(), purchase.transactionId) == held_.end())
            held_.push_back(purchase.transactionId);
          break;
        }
        // Granted: the store does not deliver it again.
        fetched_.erase(purchase.transactionId);
        // Removed only after the listener has granted it. If the game ends in between, the same
        // transaction id is delivered again at the next start, so a listener has to recognise ids
        // it has already granted.
        std::erase_if(unprocessed_, [&](const PurchaseConfirmation& u) { return u.transactionId == purchase.transactionId; });
        SaveUnprocessed();
        break;
      }
    }
  }
}

}  // namespace bc
