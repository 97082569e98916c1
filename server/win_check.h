// What the server asks of a won level's recording, without knowing the game:
// bloomchain-server plugs in the one implementation that plays it (app/WinCheck),
// so the server's core links no game code.
#pragma once

#include <string>

namespace bc::server {

struct WinVerdict {
  bool won = false;  // the recording ends in a win of level with stars
  std::string why;   // when not won: why it is refused
};

class WinChecker {
 public:
  virtual ~WinChecker() = default;
  // Plays recording (the replay format) headless and says whether it wins
  // level with exactly stars stars. Called on the server's workers, from any
  // number of them at once.
  virtual WinVerdict Check(const std::string& recording, int level, int stars) = 0;
};

}  // namespace bc::server
