#include "platform/purchases.h"

#include "platform/log.h"

namespace bc {
namespace {
thread_local EmbeddedPurchases embedded;
thread_local Purchases* current = nullptr;
}  // namespace

Purchases& Purchases::Current() { return current ? *current : embedded; }
void Purchases::Use(Purchases* store) { current = store; }

void EmbeddedPurchases::BuyProductID(const std::string&, Log& log) {
  log.Info("BuyProductID FAIL. Not initialized.");
}

}  // namespace bc
