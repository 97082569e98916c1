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
  if (level >= 0 && level <= 999) {  // the map reads hundreds of these: the three digits by hand
    std::string key = "Level.000.StarsCount";
    key[6] = static_cast<char>('0' + level / 100);
    key[7] = static_cast<char>('0' + level / 10 % 10);
    key[8] = static_cast<char>('0' + level % 10);
    return key;
  }
  char buf[40];
  std::snprintf(buf, sizeof buf, "Level.%03d.StarsCount", level);
  return buf;
}

}  // namespace bc
