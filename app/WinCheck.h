// The server's check of a won level: plays the attempt's recording headless
// with the game itself and the server's own copy of the level files, and says
// whether it ends in a win with the stars claimed. The one place that links
// bloomchain-server to the game.
#pragma once

#include <string>

#include "server/win_check.h"

namespace bc {

class ReplayWinChecker : public server::WinChecker {
 public:
  // dataDir: the game's data folder as the server keeps it (its Levels/N.txt).
  explicit ReplayWinChecker(std::string dataDir) : dataDir_(std::move(dataDir)) {}
  server::WinVerdict Check(const std::string& recording, int level, int stars) override;

 private:
  std::string dataDir_;
};

}  // namespace bc
