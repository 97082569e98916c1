// In-app purchases: the store the game registers its products with, starts
// purchases in and hears the results from. The embedded store is a sandbox:
// it asks the player to buy or cancel in a dialog the game draws (see
// asking()), charges nothing, and keeps a confirmed purchase in a file until
// the game has granted it, so one that a closed app never granted is
// delivered again at the next start. Every confirmation carries a transaction
// id, the same at every delivery, by which the game tells one it already
// granted. Answers reach the game on Pump, never inside the call that asked.
// Each engine has its own store (Engine::purchases()).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bc {

class Log;

enum class PurchaseFailureReason { PurchasingUnavailable, ExistingPurchasePending, ProductUnavailable, UserCancelled };
const char* Name(PurchaseFailureReason reason);

struct StoreProduct {
  std::string id;
  std::string title;
  std::string price;  // as the store shows it
  bool availableToPurchase = false;
};

// One confirmed purchase.
struct PurchaseConfirmation {
  std::string transactionId;
  std::string productId;
};

// Signs a sale (transaction, product, buyer's uid) as the store vouches for
// it: the receipt a game server checks before it grants; "" when it cannot.
using ReceiptSigner = std::function<std::string(const std::string& transaction, const std::string& product,
                                                const std::string& uid)>;

// A store service that signs on the store's side (as a real store's does):
// asked for the receipt of a confirmed purchase, it answers later with the
// receipt and the uid of the buyer it signed for (receipt "" when it refused
// or could not be reached).
using ReceiptDone = std::function<void(const std::string& uid, const std::string& receipt)>;
using ReceiptService = std::function<void(const PurchaseConfirmation& purchase, ReceiptDone done)>;

// The game's side of the store's callbacks.
class StoreListener {
 public:
  virtual ~StoreListener() = default;
  virtual void OnInitialized() = 0;
  virtual void OnInitializeFailed(const std::string& reason) = 0;
  // A confirmed purchase. True when the game has granted it (now, or at an
  // earlier delivery of the same transaction): the store counts it consumed.
  // False keeps it pending: it comes again to the next listener or at the next
  // start, unless the game confirms it later (ConfirmPendingPurchase) once
  // a grant that takes longer has been made.
  virtual bool ProcessPurchase(const PurchaseConfirmation& purchase) = 0;
  virtual void OnPurchaseFailed(const std::string& productId, PurchaseFailureReason reason) = 0;
};

// What a store needs to start: the consumable products, and for the sandbox
// its catalogue text ("id = title, price" a line) and the folder that keeps
// unprocessed purchases ("" keeps them in memory); the device's time in
// milliseconds names new transactions.
struct StoreSetup {
  std::vector<std::string> consumables;
  std::string catalogue;
  std::string folder;
  std::function<int64_t()> nowMillis;
};

class Purchases {
 public:
  virtual ~Purchases() = default;
  virtual void Initialize(const StoreSetup& setup, StoreListener* listener, Log& log) = 0;
  virtual bool IsInitialized() const = 0;
  // Who hears the callbacks from now on (a later game scene takes over); null detaches.
  virtual void listener(StoreListener* l) = 0;
  virtual StoreListener* listener() const = 0;
  virtual std::optional<StoreProduct> WithID(const std::string& productId) const = 0;
  virtual void InitiatePurchase(const std::string& productId) = 0;
  // A purchase kept pending has been granted since: it is consumed.
  virtual void ConfirmPendingPurchase(const std::string& transactionId) = 0;
  // The purchase waiting for the player's answer in the store's dialog, if any.
  virtual std::optional<StoreProduct> asking() const { return std::nullopt; }
  virtual void Answer(bool) {}
  // Test switches. Offline: the store cannot be reached, so setting up fails
  // and every purchase fails as unavailable. Nothing ready: the store is up
  // but no product can be bought.
  virtual void offline(bool o) = 0;
  virtual void nothingReady(bool n) = 0;
  // Delivers due callbacks.
  virtual void Pump() = 0;
  // The store's receipt of a confirmed purchase bought by uid, for a game
  // server to check; "" when this store has no way to sign one. The sandbox
  // signs with the signer its platform plugs in (the store's own key), or
  // hands over the receipt its receipt service signed for that uid before the
  // purchase was delivered.
  virtual std::string Receipt(const PurchaseConfirmation& p, const std::string& uid) const;
  // Whether this store vouches for its sales with receipts at all.
  bool signsReceipts() const { return signer_ || service_; }
  void signer(ReceiptSigner s) { signer_ = std::move(s); }
  void receiptService(ReceiptService s) { service_ = std::move(s); }

 protected:
  struct Fetched {
    enum class State { Asking, Signed, Refused } state = State::Asking;
    std::string uid, receipt;
  };
  ReceiptService service_;
  std::map<std::string, Fetched> fetched_;  // by transaction: what the receipt service answered

 private:
  ReceiptSigner signer_;
};

class SandboxStore : public Purchases {
 public:
  void Initialize(const StoreSetup& setup, StoreListener* listener, Log& log) override;
  bool IsInitialized() const override { return initialized_; }
  // A new listener is offered again the purchases the last one kept pending.
  void listener(StoreListener* l) override;
  StoreListener* listener() const override { return listener_; }
  std::optional<StoreProduct> WithID(const std::string& productId) const override;
  void InitiatePurchase(const std::string& productId) override;
  void ConfirmPendingPurchase(const std::string& transactionId) override;
  std::optional<StoreProduct> asking() const override;
  // The player's answer in the dialog: buy or cancel.
  void Answer(bool buy) override;
  void offline(bool o) override { offline_ = o; }
  void nothingReady(bool n) override { nothingReady_ = n; }
  void Pump() override;

  // Test switch: every purchase is cancelled at once, without asking.
  void cancelAll(bool c) { cancelAll_ = c; }
  // Purchases confirmed but not yet granted, in the order they were confirmed.
  const std::vector<PurchaseConfirmation>& unprocessed() const { return unprocessed_; }

 private:
  struct Due {
    enum class Kind { Initialized, InitializeFailed, Process, Failed } kind;
    std::string id;  // the product; for Process the transaction
    PurchaseFailureReason reason = PurchaseFailureReason::UserCancelled;
  };
  void SaveUnprocessed();
  const PurchaseConfirmation* Unprocessed(const std::string& transactionId) const;
  // With a receipt service: whether the purchase waits for its receipt (asked
  // for now when it has none); a refusal lets it through once, unsigned.
  bool AwaitingReceipt(const PurchaseConfirmation& p);

  std::vector<StoreProduct> products_;
  std::vector<Due> due_;
  std::vector<PurchaseConfirmation> unprocessed_;
  std::vector<std::string> held_;  // transactions the listener kept pending in this run
  std::shared_ptr<int> life_ = std::make_shared<int>(0);  // receipt answers after the store is gone are dropped
  std::function<int64_t()> nowMillis_;
  int64_t lastTransaction_ = 0;
  std::optional<std::string> asking_;
  std::string file_;
  Log* log_ = nullptr;
  StoreListener* listener_ = nullptr;
  bool initialized_ = false;
  bool cancelAll_ = false;
  bool offline_ = false;
  bool nothingReady_ = false;
};

}  // namespace bc
