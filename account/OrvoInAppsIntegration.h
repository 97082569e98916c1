// The purchase component of the game scene: registers the six products with
// the store, starts purchases and hears their results, and hands a confirmed
// one to InitScript::PurchaseSucceded for its grant. A purchase that could
// not be granted stays with the store; one the game cannot grant is not started.
#pragma once

#include <array>
#include <string>

#include "platform/purchases.h"
#include "platform/scene.h"

namespace bc {

class OrvoInAppsIntegration : public Component, public StoreListener {
 public:
  static inline thread_local OrvoInAppsIntegration* THIS = nullptr;
  // The registered identifiers (per thread, as the game's other controllers).
  static inline thread_local std::array<std::string, 6> kProductIDConsumableArray;
  // The product of the purchase started in this run, "" when none is under way.
  static inline thread_local std::string startedProduct;

  unsigned Phases() const override { return kUpdate; }
  void Start() override;
  void Update() override;
  void OnDestroy() override;

  void InitializePurchasing();
  bool IsInitialized() const;
  void BuyProductID(const std::string& productId);
  void RestorePurchases();
  void BuyConsumable() { BuyProductID("consumable"); }
  void BuyNonConsumable() { BuyProductID("nonconsumable"); }
  void BuySubscription() { BuyProductID("subscription"); }

  void OnInitialized() override;
  void OnInitializeFailed(const std::string& reason) override;
  bool ProcessPurchase(const PurchaseConfirmation& purchase) override;
  void OnPurchaseFailed(const std::string& productId, PurchaseFailureReason reason) override;

 private:
  static inline thread_local bool controllerReady_ = false;  // OnInitialized was heard
};

}  // namespace bc
