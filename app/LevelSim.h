// Plays one level headless, from the map to its end, with a script of player
// actions or a bot, and reports the game's state as JSON lines.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/headless/headless.h"
#include "platform/sqlite_database.h"
#include "scenes/BoardScene.h"
#include "scenes/GameScene.h"

namespace bc {

struct SimOptions {
  int level = 1;
  std::string levelText;  // when set, played instead of the level's file
  uint64_t seed = 1;
  std::string settingsDir;  // empty: settings kept in memory
  std::string dataDir;
  std::string bot;  // "", "random" or "greedy"
  int maxMoves = -1;
  bool fromMap = false;  // the script starts on the map instead of in Playing
  // When set, the bot that plays instead of the built-in ones: a command for the board at rest.
  std::function<std::string(LevelManager&)> botMove;
};

class LevelSim {
 public:
  explicit LevelSim(SimOptions options, std::function<void(const std::string&)> out);
  ~LevelSim();

  // Runs the script (one command a line) or the bot; returns the exit status.
  int Run(const std::string& script);

  // The state as the JSON fields that follow "event".
  std::string State();
  Engine& engine() { return *engine_; }
  LevelManager* levelManager() { return scene_.levelManager; }
  bool AtRest();

 private:
  bool StartLevel(const std::vector<std::string>& preboosts);
  bool RunCommand(const std::string& line, std::string* error);
  void Emit(const std::string& event, const std::string& extra = {});
  bool Ended() const;
  void Settle(double maxSeconds = 120);
  void Press(int col, int row, InputEvent::Kind kind);
  void Frames(int n);
  std::string BotMove(bool greedy);
  bool Tap(const std::string& path, std::string* error);
  bool SelectMarker(int level, std::string* error);
  void AfterTap();

  SimOptions options_;
  std::function<void(const std::string&)> out_;
  std::unique_ptr<SqliteDatabase> cloud_;  // outlives the engine that uses it
  std::unique_ptr<Engine> engine_;
  HeadlessBackend backend_;
  BoardScene scene_;
  class LevelsMap* map_ = nullptr;
  bool sceneOk_ = false;
  SettingsError sceneError_;
  int moves_ = 0;
};

}  // namespace bc
