// The server's check of a won level: plays the attempt's recording headless
// with the game itself and the server's own copy of the level files, and says
// whether it ends in a win with the stars claimed. The one place that links
// bloomchain-server to the game.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/payments.h"
#include "server/win_check.h"

namespace bc {

class LevelSim;
struct Replay;

class ReplayWinChecker : public server::WinChecker {
 public:
  // dataDir: the game's data folder as the server keeps it (its Levels/N.txt).
  explicit ReplayWinChecker(std::string dataDir) : dataDir_(std::move(dataDir)) {}
  server::WinVerdict Check(const std::string& recording, int level, int stars) override;

 private:
  std::string dataDir_;
};

// The same check in slices, for a build that cannot wait for it whole: the
// first Step reads and vets the recording, the second builds the level's
// game, the third starts it, and each one after plays at most `frames`
// recorded frames; the one that plays the last frame answers. How many slices
// it takes depends on the recording alone.
class ReplayWinSlices : public SteppedCheck {
 public:
  ReplayWinSlices(std::string dataDir, std::string recording, int level, int stars, uint64_t frames);
  ~ReplayWinSlices() override;
  ReplayWinSlices(const ReplayWinSlices&) = delete;
  ReplayWinSlices& operator=(const ReplayWinSlices&) = delete;
  std::optional<std::string> Step() override;

 private:
  std::optional<std::string> Vet();
  std::string Verdict();
  std::string dataDir_, recording_, ours_;
  int level_, stars_;
  uint64_t frames_;
  int stage_ = 0;
  std::unique_ptr<Replay> replay_;
  std::unique_ptr<LevelSim> sim_;
  std::string error_;  // the first error line the replay printed
};

}  // namespace bc
