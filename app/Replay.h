// Recorded games. A replay holds what a run started from (seed, level text,
// start mode, stored settings, the device's time, the signed-in player and
// that player's cloud profile as the game scene started), the player's input as the
// engine received it with the frame of each event, the simulator's own direct
// actions, and the last frame; played back headless it ends in the same state.
//
// The file is text, one item a line:
//   bloomchain-replay 1
//   seed 42
//   level 3
//   start playing            (or "map")
//   screen 720 1280
//   wallclock 1766500000000  (milliseconds since 1970)
//   account ann@example.com  (a local account signed in first)
//   player UID ann@example.com ann   (who was signed in as the game scene started;
//                             e-mail and name with \\, \xHH escapes and spaces as \x20)
//   startframe 12            (the frames the start screen ran before the game scene)
//   cloud 3                  (then that many nodes of that player's profile and
//   p/UID/g i 10              the operators' flags as they stood: path, "i" and a
//   p/UID/v s f               number or "s" and escaped text)
//   preboost Bomb            (any number)
//   levelstart 77 9000 0x1.2cp+7 ...  (an attempt the game recorded as its level began:
//                             the seed the run's source was set to and the clock as
//                             that frame began, frame first, then time, delta, unscaled
//                             time and delta, fixed time, fixed remainder (hex floats),
//                             fixed steps and time scale; frames count on from it)
//   settings 4               (then that many lines of the stored settings file)
//   leveltext 12             (then that many lines of the level file)
//   17 down 360 412.5        (frame and event: down, move, up with screen x y,
//   19 keydown Escape         keydown, keyup with a key name,
//   25 text ann\x0a          text with what was typed, \\ and \xHH escaped)
//   30 action paint 0,0 2    (a simulator command applied after that frame)
//   45 note step ,"command":"chain 0,0 1,0 2,0"   (a line the simulator printed after that frame,
//                             and the command it ran as a JSON string)
// Input of a frame comes before the actions and notes made after it; those
// keep the order in which they happened.
//   end 612
//   final "state":"Win",...  (the state at the end, to check a replay against)
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/auth.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/input.h"
#include "platform/result.h"

namespace bc {

class Engine;
class LevelSim;
struct SimOptions;

// What the simulator did between frames, after the frame it names: an action
// that changes the game directly, or a line it printed.
struct ReplayStep {
  enum class Kind { Action, Note };
  uint64_t frame = 0;
  Kind kind = Kind::Action;
  std::string event;  // a note's event name ("step")
  std::string text;   // an action's command ("paint 0,0 2"); a note's command, as run ("" when none)
};

struct Replay {
  static constexpr int kVersion = 1;
  // A day of play at 60 frames a second: longer replays are refused rather than run for hours.
  static constexpr uint64_t kMaxFrames = 60ull * 60 * 60 * 24;

  uint64_t seed = 1;
  int level = 1;
  bool fromMap = false;
  int screenWidth = 720, screenHeight = 1280;
  int64_t wallClockMillis = 0;  // 0: not recorded, the device's clock is used
  std::string account;          // empty: nobody signs in
  // The start as the game scene saw it (set by recordings of this version):
  // who was signed in (no id: nobody), that player's "p/<uid>" and "o" nodes,
  // and the engine frame it began at. Playing one restores them instead of signing in.
  AuthUser player;
  std::vector<std::pair<std::string, DbValue>> cloud;
  uint64_t startFrame = 0;
  bool hasStart = false;
  // What ran before the level started, in order: a pre-level boost's name, or a wallet
  // command ("gems 40", "owned Shovel 2").
  std::vector<std::string> preboosts;
  // An attempt recorded by the game: at its level's start the run's random source
  // was seeded with `seed` and the clock stood as `clock`; playing it puts both
  // back just before the level starts, so frames and times are the game's own.
  struct LevelStart {
    uint64_t seed = 0;
    Clock::State clock;
  };
  std::optional<LevelStart> levelStart;
  std::string settings;   // the stored settings file as the run began; empty: none
  std::string levelText;  // empty: the level file of the data folder
  std::vector<InputEvent> input;
  std::vector<ReplayStep> steps;
  uint64_t lastFrame = 0;
  std::string finalState;  // empty when the recording did not end cleanly
};

// Whether a simulator command may stand as a replay's action: the commands
// that change the game directly ("paint", "kind", "boost", "gems", "lifes",
// "owned", "tap", "select"); the rest are input or waiting.
// A wallet command ("gems", "lifes", "owned") that a script runs before its level starts.
bool IsSetupCommand(std::string_view line);
// The script lines that start a replay's level as it was started: its pre-level boosts
// and wallet commands, in order.
std::string StartScript(const Replay& r);
bool IsReplayAction(std::string_view line);

std::string FormatReplay(const Replay& replay);
// The replay of a file's text, or an error naming the line.
Result<Replay> ParseReplay(std::string_view text);

// Collects a run into a Replay. LevelSim fills the start and the actions; the
// input comes from the engine's input listener, stamped with the engine frame.
// It must outlive the engine it is attached to, or be detached first.
class ReplayRecorder {
 public:
  void Attach(Engine& engine);
  void Detach();
  Replay& replay() { return replay_; }
  const Replay& replay() const { return replay_; }

  void Action(uint64_t frame, std::string line) {
    replay_.steps.push_back({frame, ReplayStep::Kind::Action, {}, std::move(line)});
  }
  void Note(uint64_t frame, std::string event, std::string command) {
    replay_.steps.push_back({frame, ReplayStep::Kind::Note, std::move(event), std::move(command)});
  }
  // Closes the recording at the engine's current frame with the run's state.
  void Finish(LevelSim& sim);
  // Writes the file atomically.
  bool Save(const std::string& path, std::string* error) const;

 private:
  Engine* engine_ = nullptr;
  Replay replay_;
};

// Feeds a replay into a run that a drawing back end drives (watching a replay
// on the desktop or in a browser). Call BeforeFrame before each engine frame:
// it applies the actions due and hands over the coming frame's input for the
// back end to queue (once more after the last frame for the last actions).
// The run must have started as the replay says.
class ReplayFeeder {
 public:
  explicit ReplayFeeder(const Replay& replay) : replay_(&replay) {}
  void BeforeFrame(LevelSim& sim, const std::function<void(const InputEvent&)>& queue);
  bool done(LevelSim& sim) const;

 private:
  const Replay* replay_;
  size_t input_ = 0, step_ = 0;
};

// What a LevelSim needs to start as the replay did (seed, level, settings,
// clock, the signed-in player and the cloud profile).
void ReplayStartOptions(const Replay& replay, SimOptions& options);

// Plays a replay file's text headless, printing the simulator's JSON lines to
// out: 0 when it ends as recorded, 1 when its end state differs from the
// recorded one, 2 (after a message on err) when the text is not a valid replay.
// Each replay plays in an engine of its own, which holds all of its game, so
// replays need no fresh thread or process.
int PlayReplay(std::string_view text, const std::string& dataDir, const std::function<void(const std::string&)>& out,
               const std::function<void(const std::string&)>& err);

}  // namespace bc
