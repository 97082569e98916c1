// In-app purchases: the store the game starts purchases with. Until a store is
// plugged in, an embedded one answers every purchase with "not initialised".
#pragma once

#include <string>

namespace bc {

class Log;

class Purchases {
 public:
  virtual ~Purchases() = default;
  virtual bool IsInitialized() const = 0;
  // Starts the purchase of a product; the store confirms (or not) later.
  virtual void BuyProductID(const std::string& productId, Log& log) = 0;

  // The store of this thread: the embedded one unless another is plugged in (not owned).
  static Purchases& Current();
  static void Use(Purchases* store);
};

// No store: nothing is bought, the attempt is logged.
class EmbeddedPurchases : public Purchases {
 public:
  bool IsInitialized() const override { return false; }
  void BuyProductID(const std::string& productId, Log& log) override;
};

}  // namespace bc
