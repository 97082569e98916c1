#include "account/OrvoInAppsIntegration.h"

#include <algorithm>

#include "account/InitScript.h"
#include "platform/engine.h"
#include "ui/GameSettings.h"

namespace bc {
namespace {
// Position of a product in the scene's identifiers, -1 when it is not one of them.
int ProductIndex(const std::string& productId) {
  const GameSettings* gs = CurrentSettings();
  if (!gs) return -1;
  const auto it = std::find(gs->InAppIDs.begin(), gs->InAppIDs.end(), productId);
  return it == gs->InAppIDs.end() ? -1 : static_cast<int>(it - gs->InAppIDs.begin());
}
}  // namespace

void OrvoInAppsIntegration::Start() {
  THIS = this;
  Purchases& store = Purchases::Current();
  if (!store.IsInitialized()) InitializePurchasing();
  else store.listener(this);
}

void OrvoInAppsIntegration::Update() { Purchases::Current().Pump(); }

void OrvoInAppsIntegration::OnDestroy() {
  Purchases& store = Purchases::Current();
  if (store.listener() == this) {
    // A question whose dialog goes with the scene is cancelled with it.
    if (store.asking()) store.Answer(false);
    store.listener(nullptr);
  }
  if (THIS == this) THIS = nullptr;
}

void OrvoInAppsIntegration::InitializePurchasing() {
  Purchases& store = Purchases::Current();
  if (store.IsInitialized()) return;
  StoreSetup setup;
  if (const GameSettings* gs = CurrentSettings())
    for (size_t i = 0; i < gs->InAppIDs.size(); ++i) {
      kProductIDConsumableArray[i] = gs->InAppIDs[i];
      setup.consumables.push_back(gs->InAppIDs[i]);
    }
  // The sandbox's titles and prices; without them it offers every product at a sandbox price.
  if (auto text = engine().resources().LoadText("store")) setup.catalogue = text.value();
  const EngineConfig& c = engine().config();
  if (c.openSettings) setup.folder = c.settingsFolder.empty() ? Settings::DefaultFolder() : c.settingsFolder;
  controllerReady_ = false;
  store.Initialize(setup, this, engine().log());
}

bool OrvoInAppsIntegration::IsInitialized() const { return controllerReady_ && Purchases::Current().IsInitialized(); }

void OrvoInAppsIntegration::OnInitialized() {
  engine().log().Info("OnInitialized: PASS");
  controllerReady_ = true;
}

void OrvoInAppsIntegration::OnInitializeFailed(const std::string& reason) {
  engine().log().Info("OnInitializeFailed InitializationFailureReason:" + reason);
}

void OrvoInAppsIntegration::BuyProductID(const std::string& productId) {
  Log& log = engine().log();
  if (!IsInitialized()) {
    log.Info("BuyProductID FAIL. Not initialized.");
    return;
  }
  const auto product = Purchases::Current().WithID(productId);
  if (!product || !product->availableToPurchase) {
    log.Info("BuyProductID: FAIL. Not purchasing product, either is not found or is not available for purchase");
    return;
  }
  log.Info("Purchasing product asychronously: '" + productId + "'");
  startedProduct = productId;
  Purchases::Current().InitiatePurchase(productId);
}

void OrvoInAppsIntegration::RestorePurchases() {
  // Restoring belongs to Apple's store; the sandbox and desktops have none.
  engine().log().Info("RestorePurchases FAIL. Not supported on this platform.");
}

void OrvoInAppsIntegration::ProcessPurchase(const std::string& productId) {
  const int index = ProductIndex(productId);
  const bool startedHere = startedProduct == productId;
  if (startedHere) startedProduct.clear();
  if (index < 0) {
    engine().log().Info("ProcessPurchase: FAIL. Unrecognized product: '" + productId + "'");
    return;  // consumed without a grant
  }
  engine().log().Info("ProcessPurchase: PASS. Product: '" + productId + "'");
  InitScript* is = InitScript::Instance;
  if (!is) return;
  if (startedHere) is->PurchaseSucceded();
  else is->GrantEarlierPurchase(index);
}

void OrvoInAppsIntegration::OnPurchaseFailed(const std::string& productId, PurchaseFailureReason reason) {
  if (startedProduct == productId) startedProduct.clear();
  engine().log().Info("OnPurchaseFailed: FAIL. Product: '" + productId + "', PurchaseFailureReason: " + Name(reason));
}

}  // namespace bc
