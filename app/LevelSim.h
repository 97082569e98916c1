// Plays one level headless, from the map to its end, with a script of player
// actions or a bot, and reports the game's state as JSON lines.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/Attempts.h"
#include "platform/purchases.h"
#include "platform/engine.h"
#include "platform/headless/headless.h"
#include "platform/remote_services.h"
#include "platform/sqlite_database.h"
#include "scenes/BoardScene.h"
#include "scenes/GameScene.h"

namespace bc {

class ReplayRecorder;
struct Replay;
class IdTokenSource;

struct SimOptions {
  int level = 1;
  std::string levelText;  // when set, played instead of the level's file
  // The data folder's texts read once for many games (none: read from the files).
  std::shared_ptr<const Resources::Snapshot> dataSnapshot;
  uint64_t seed = 1;
  std::string settingsDir;  // empty: settings kept in memory
  std::string dataDir;
  std::string bot;  // "", "random" or "greedy"
  int maxMoves = -1;
  bool fromMap = false;  // the script starts on the map instead of in Playing
  std::string account;   // when set, this local account signs in on the start screen first
  // The game server to use instead of the embedded tree ("" for none), and the
  // account's password there (an account that is new to it is signed up).
  std::string server, password;
  // Where the providers' buttons get ID tokens (--id-token-file), plugged into
  // the engine; with providerSignIn (and a server, no account) the start
  // screen's "Sign in with Google" is pressed first, as a player would.
  std::shared_ptr<IdTokenSource> idTokens;
  bool providerSignIn = false;
  // How the sandbox store signs its receipts (a game server grants only
  // signed purchases); plugged in before the store starts. None: unsigned.
  ReceiptSigner storeSigner;
  bool developer = false;  // the engine's developer switch (development keys)
  // The services' test switches, set before anything runs (--offline, --faulty-reads).
  ServiceSwitches switches;
  // When set, the bot that plays instead of the built-in ones: a command for the board at rest.
  std::function<std::string(LevelManager&)> botMove;
  // Replays: the stored settings file to start from (kept in memory), the
  // device's time to start at (0: the real clock), and a recorder to fill.
  // While recording or replaying, the device's clock stands at that time and
  // moves one frame time a frame.
  std::string settingsText;
  int64_t wallClockMillis = 0;
  ReplayRecorder* recorder = nullptr;
  // A replay's recorded start (the signed-in player, the cloud profile, the
  // frames before the game scene), restored instead of signing in; not owned.
  const Replay* replayStart = nullptr;
  // The game client's runs: every level started records its attempt (reseeding
  // the run's random source from a number drawn at the start), and onAttempt
  // hears each when it ends. Not with a recorder (the run is recorded whole).
  bool recordAttempts = false;
  std::function<void(const Attempt&)> onAttempt;
};

// The built-in bots' chain on a board at rest, as a "chain c,r ..." command; empty
// without one. The greedy bot plays the longest chain, counting what its pieces do
// for the goal; the random bot the first chain of three from starts in an order
// drawn from `shuffle` (row by row without it).
std::string BotChain(LevelManager& lm, bool greedy, Random* shuffle);

class LevelSim {
 public:
  // Each JSON line goes to `out`; without one no line is made (a game played for its result).
  explicit LevelSim(SimOptions options, std::function<void(const std::string&)> out);
  ~LevelSim();

  // Runs the script (one command a line) or the bot; returns the exit status.
  int Run(const std::string& script);
  // Plays a recorded run frame by frame instead (defined in app/Replay.cpp).
  int RunReplay(const Replay& replay);
  // The same play in slices: BeginReplay starts the run (0, or 2 when it cannot
  // start), then each StepReplay plays at most `frames` recorded frames and says
  // whether the replay is done. The replay must outlive the slices.
  int BeginReplay(const Replay& replay);
  bool StepReplay(uint64_t frames);
  // The part of a script command that changes the game directly, without
  // input or frames (what a replay repeats of "paint", "boost", "tap", ...).
  bool ApplyAction(const std::string& line, std::string* error);

  // The last attempt the game recorded, once it ended (nothing before).
  const std::optional<Attempt>& lastAttempt() const {
    static const std::optional<Attempt> none;
    return attempts_ ? attempts_->last() : none;
  }

  bool attemptUnderWay() const { return attempts_ && attempts_->underWay(); }

  // Why the game server cannot be used ("" when none is set or it can).
  const std::string& serverError() const { return serverError_; }
  // The game server's services when one is set.
  RemoteServices* remote() { return remote_.get(); }
  // The state as the JSON fields that follow "event".
  std::string State();
  Engine& engine() { return *engine_; }
  LevelManager* levelManager() { return scene_.levelManager; }
  bool AtRest();
  // The bot's next chain on the board at rest, as a "chain c,r ..." command; empty without one.
  std::string BotMove(bool greedy);
  // The same chain as its cells (column, row), in the order it is drawn; empty without one.
  std::vector<std::pair<int, int>> BotChainCells(bool greedy);

 private:
  // Opens the level's panel, runs the start entries in order (a pre-level boost's name,
  // or a wallet command), presses Play and lets the board come in.
  bool StartLevel(const std::vector<std::string>& preboosts);
  bool setupPhase_ = false;  // start entries are in the replay's start, not its actions
  bool RunCommand(const std::string& line, std::string* error);
  // A state line; a step's names the command it ran.
  void Emit(const std::string& event, const std::optional<std::string>& command = std::nullopt);
  bool Ended() const;
  void Settle(double maxSeconds = 120);
  void Press(int col, int row, InputEvent::Kind kind);
  void Frames(int n);
  bool Tap(const std::string& path, std::string* error);
  bool SelectMarker(int level, std::string* error);
  void AfterTap();

  SimOptions options_;
  std::function<void(const std::string&)> out_;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<RemoteServices> remote_;  // goes before the engine, unplugging itself
  std::string serverError_;
  std::string password_;  // until the account has signed in
  HeadlessBackend backend_;
  BoardScene scene_;
  class LevelsMap* map_ = nullptr;
  bool sceneOk_ = false;
  SettingsError sceneError_;
  int moves_ = 0;
  std::string accountError_;  // why the account could not sign in
  void SignInAccount();
  void RestoreStart(const Replay& start);
  void RecordStart();
  std::unique_ptr<AttemptRecorder> attempts_;
  void WaitForCloudReward();
  std::string AccountState();
  bool directOnly_ = false;
  bool quiet_ = false;
  Random botRandom_;  // the random bot's choices, apart from the game's own draws
  const Replay* replaying_ = nullptr;  // between BeginReplay and its last StepReplay
  size_t replayNext_ = 0;              // its next action or note
  void ReplayStepsDue();
};

}  // namespace bc
