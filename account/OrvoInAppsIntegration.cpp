/*
 * Connects the store to the game's grants. A purchase is checked for grantability, noted as
 * started and handed to the store, whose confirmation comes back through ProcessPurchase and is
 * passed to InitScript. The result tells the store whether to finish the transaction or keep it
 * for another delivery. The started product and the ready flag live in the engine's context, so
 * they survive scene loads while this component is replaced.
 */
#include "account/OrvoInAppsIntegration.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "account/InitScript.h"
#include "platform/engine.h"
#include "platform/payments.h"
#include "core/GameSettings.h"

namespace bc {
namespace {
// Position of a product in the scene's identifiers, -1 when it is not one of them.
int ProductIndex(Engine& e, const std::string& productId) {
  const GameSettings* gs = CurrentSettings(e);
  if (!gs) return -1;
  const auto it = std::find(gs->InAppIDs.begin(), gs->InAppIDs.end(), productId);
  return it == gs->InAppIDs.end() ? -1 : static_cast<int>(it - gs->InAppIDs.begin());
}
}  // namespace

OrvoInAppsIntegration*& OrvoInAppsIntegration::THIS(Engine& e) { return e.context<PurchaseContext>().THIS; }
std::array<std::string, 6>& OrvoInAppsIntegration::kProductIDConsumableArray(Engine& e) {
  return e.context<PurchaseContext>().kProductIDConsumableArray;
}
std::string& OrvoInAppsIntegration::startedProduct(Engine& e) { return e.context<PurchaseContext>().startedProduct; }
bool& OrvoInAppsIntegration::controllerReady() const { return engine().context<PurchaseContext>().controllerReady; }

void OrvoInAppsIntegration::Start() {
  THIS(engine()) = this;
  Purchases& store = engine().purchases();
  if (!store.IsInitialized()) InitializePurchasing();
  else store.listener(this);
}

void OrvoInAppsIntegration::Update() { engine().purchases().Pump(); }

void OrvoInAppsIntegration::OnDestroy() {
  Purchases& store = engine().purchases();
  // Acts only while this component is still the listener, so a successor that has already
  // registered is not cut off. The open question is answered before the listener is removed.
  if (store.listener() == this) {
    // A question whose dialog goes with the scene is cancelled with it.
    if (store.asking()) store.Answer(false);
    store.listener(nullptr);
  }
  if (THIS(engine()) == this) THIS(engine()) = nullptr;
}

void OrvoInAppsIntegration::InitializePurchasing() {
  Purchases& store = engine().purchases();
  if (store.IsInitialized()) return;
  StoreSetup setup;
  if (const GameSettings* gs = CurrentSettings(engine()))
    for (size_t i = 0; i < gs->InAppIDs.size(); ++i) {
      // The array has six places, so the settings must not list more identifiers than that.
      kProductIDConsumableArray(engine())[i] = gs->InAppIDs[i];
      setup.consumables.push_back(gs->InAppIDs[i]);
    }
  // The sandbox's titles and prices; without them it offers every product at a sandbox price.
  if (auto text = engine().resources().LoadText("store")) setup.catalogue = text.value();
  const EngineConfig& c = engine().config();
  if (c.openSettings) setup.folder = c.settingsFolder.empty() ? Settings::DefaultFolder() : c.settingsFolder;
  // The store belongs to this engine, so its clock may be held.
  Engine* e = &engine();
  setup.nowMillis = [e] { return e->wallClock().NowMillis(); };
  // Lowered before Initialize, so that an OnInitialized heard during that call is not overwritten.
  controllerReady() = false;
  store.Initialize(setup, this, engine().log());
}

bool OrvoInAppsIntegration::IsInitialized() const { return controllerReady() && engine().purchases().IsInitialized(); }

void OrvoInAppsIntegration::OnInitialized() {
  engine().log().Info("OnInitialized: PASS");
  controllerReady() = true;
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
  const auto product = engine().purchases().WithID(productId);
  if (!product || !product->availableToPurchase) {
    log.Info("BuyProductID: FAIL. Not purchasing product, either is not found or is not available for purchase");
    return;
  }
  // A purchase the game could not grant is not sold.
  const InitScript* is = InitScript::Instance(engine());
  // An identifier outside the scene's list gives index -1, which WhyNotGrantable refuses, so such
  // a product is not sold even if the store offers it.
  const std::string why = is ? is->WhyNotGrantable(ProductIndex(engine(), productId)) : "the game is not ready";
  if (!why.empty()) {
    log.Warning("BuyProductID: FAIL. Not purchasing product '" + productId + "': " + why);
    return;
  }
  log.Info("Purchasing product asychronously: '" + productId + "'");
  // Noted before the store is called, because ProcessPurchase compares against it and the
  // confirmation may come during the call.
  startedProduct(engine()) = productId;
  engine().purchases().InitiatePurchase(productId);
}

void OrvoInAppsIntegration::RestorePurchases() {
  // Restoring belongs to Apple's store; the sandbox and desktops have none.
  engine().log().Info("RestorePurchases FAIL. Not supported on this platform.");
}

// Returning true lets the store finish the transaction; false leaves it pending. False is also the
// answer while a grant is still waiting, and the confirmation then follows from the callback.
bool OrvoInAppsIntegration::ProcessPurchase(const PurchaseConfirmation& purchase) {
  const std::string& productId = purchase.productId;
  const int index = ProductIndex(engine(), productId);
  const bool startedHere = startedProduct(engine()) == productId;
  // Cleared whatever the outcome, so if this grant fails, a later delivery of the product takes
  // the path for earlier purchases unless it was started again.
  if (startedHere) startedProduct(engine()).clear();
  Log& log = engine().log();
  if (index < 0) {
    log.Info("ProcessPurchase: FAIL. Unrecognized product: '" + productId + "'; kept with the store");
    return false;
  }
  InitScript* is = InitScript::Instance(engine());
  if (!is) {
    log.Warning("ProcessPurchase: product '" + productId + "' kept with the store: the game is not ready");
    return false;
  }
  // A second delivery of a granted transaction (the app ended before the store heard) grants nothing.
  if (is->Granted(purchase.transactionId)) {
    log.Info("ProcessPurchase: '" + productId + "' (" + purchase.transactionId + ") was granted before");
    return true;
  }
  log.Info("ProcessPurchase: PASS. Product: '" + productId + "'");
  // A grant that waits for the cloud is kept with the store until it is made.
  struct Answer {
    // Tells an answer given during the grant call from a later one. A gem pack bought with nobody
    // signed in is granted at once, so granted is set and returned below. A grant answered by the
    // cloud afterwards finds inCall false and confirms the transaction itself.
    bool inCall = true;
    std::optional<bool> granted;
  };
  auto answer = std::make_shared<Answer>();
  // The callback holds the engine and not this component, since a scene load may destroy the
  // component before the answer comes.
  Engine* e = &engine();
  const std::string tx = purchase.transactionId;
  auto done = [answer, e, tx, productId](bool granted) {
    if (answer->inCall) {
      answer->granted = granted;
      return;
    }
    if (granted) e->purchases().ConfirmPendingPurchase(tx);
    else e->log().Warning("ProcessPurchase: product '" + productId + "' not granted; kept with the store");
  };
  // A purchase started here is granted by the pending kind in waitedPurchaseGems. An earlier one
  // cannot rely on that value and is granted by its product's position.
  if (engine().payments().serverDecides()) is->GrantOnServer(purchase, startedHere, done);
  else if (startedHere) is->PurchaseSucceded(tx, done);
  else is->GrantEarlierPurchase(index, tx, done);
  answer->inCall = false;
  // An unanswered grant holds no value and does not equal false, so the warning appears only for a
  // refusal made during the call.
  if (answer->granted == false) log.Warning("ProcessPurchase: product '" + productId + "' not granted; kept with the store");
  return answer->granted.value_or(false);
}

void OrvoInAppsIntegration::OnPurchaseFailed(const std::string& productId, PurchaseFailureReason reason) {
  // A failure of some other product leaves the started one noted.
  if (startedProduct(engine()) == productId) startedProduct(engine()).clear();
  engine().log().Info("OnPurchaseFailed: FAIL. Product: '" + productId + "', PurchaseFailureReason: " + Name(reason));
}

}  // namespace bc
