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

class OrvoInAppsIntegration;

// The purchases' share of their engine's game context, kept over scene loads
// as the store's set-up is.
struct PurchaseContext {
  OrvoInAppsIntegration* THIS = nullptr;
  std::array<std::string, 6> kProductIDConsumableArray;
  std::string startedProduct;
  bool controllerReady = false;
};

class OrvoInAppsIntegration : public Component, public StoreListener {
 public:
  static OrvoInAppsIntegration*& THIS(Engine& e);
  // The registered identifiers.
  static std::array<std::string, 6>& kProductIDConsumableArray(Engine& e);
  // The product of the purchase started in this run, "" when none is under way.
  static std::string& startedProduct(Engine& e);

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
  bool& controllerReady() const;  // OnInitialized was heard
};

}  // namespace bc
