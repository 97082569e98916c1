// The game's record of every level it plays: from the moment a level starts
// (its PrepareGame) to its win or loss (Win or GameOver entered), an attempt is kept as a replay that
// starts in the level, which a fresh headless engine plays again to the same
// end (the server's check of a won level does). At the start the run's random
// source is seeded afresh with a number drawn from it, so the board and its
// refills depend on that number and the input alone; the recording keeps it
// with the clock as that frame began, the stored settings, the signed-in
// player, that player's cloud profile, the pre-level boosts and the screen.
// A won attempt's recording goes to the engine's payments, which claim the
// win's reward with it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bc {

class Engine;
class GameStateEvents;
struct Replay;

// A level the game played to its end (won or lost), as the recording of its attempt.
struct Attempt {
  int level = 0;
  int stars = 0;
  bool won = false;
  std::string recording;  // the replay file's text
};

// Fills a replay's start as the engine stands: the signed-in player, that
// player's "p/<uid>" nodes and the operators' "o" flags.
void CaptureCloud(Engine& engine, Replay& r);

// Has the engine's embedded payments check a won level's recording as the
// game server does (playing it headless with the data folder's levels) before
// they pay it. dataDir "" is the game's own data folder. The desktop checks
// on a thread of its own; the page, which has none, in slices.
void CheckWinsInProcess(Engine& engine, const std::string& dataDir);
// The same check played a slice a game frame, at most `frames` recorded frames
// a slice (a few milliseconds of the page's time).
constexpr uint64_t kWinCheckSliceFrames = 180;
void CheckWinsInSlices(Engine& engine, const std::string& dataDir, uint64_t frames = kWinCheckSliceFrames);

class AttemptRecorder {
 public:
  // ended hears each attempt as its level is won or lost. Takes the engine's input listener.
  AttemptRecorder(Engine& engine, std::function<void(const Attempt&)> ended);
  ~AttemptRecorder();
  AttemptRecorder(const AttemptRecorder&) = delete;
  AttemptRecorder& operator=(const AttemptRecorder&) = delete;

  // The last attempt that ended (nothing before the first).
  const std::optional<Attempt>& last() const { return last_; }
  // A level is being played and recorded (a level left for the map is dropped).
  bool underWay() const { return attempt_ != nullptr; }

 private:
  void Starts();
  void Ends(bool won);

  Engine& engine_;
  std::function<void(const Attempt&)> ended_;
  std::unique_ptr<Replay> attempt_;
  uint64_t from_ = 0;  // its input is that of the frames after this one
  std::optional<Attempt> last_;
  std::vector<std::pair<GameStateEvents*, int>> subscriptions_;
};

}  // namespace bc
