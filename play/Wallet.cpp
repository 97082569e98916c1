#include "play/Wallet.h"

#include <cstdio>

#include "platform/engine.h"

namespace bc {
namespace {
// The wallet's share of its engine's game context.
struct WalletContext {
  Wallet* wallet = nullptr;
};
}  // namespace

Wallet*& Wallet::Of(Engine& e) { return e.context<WalletContext>().wallet; }

std::string LevelStarsKey(int level) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "Level.%03d.StarsCount", level);
  return buf;
}

}  // namespace bc
