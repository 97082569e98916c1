// Level balancing: a goal-aware bot, one game played to its end, and the
// report that plays every level with many seeds and compares the win rates
// with the bands the level map was designed for.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/resources.h"

namespace bc {

class LevelManager;

// The chain the goal-aware bot plays on a board at rest, as a "chain" command;
// empty when the board holds no chain of three. It uses no boosts.
std::string SmartBotMove(LevelManager& lm);

struct GameResult {
  bool loaded = false;  // the level parsed and its board was built
  bool won = false;
  int stars = 0;
  int used = 0;  // moves played, or seconds used in a time level
  int chains = 0;
  int limit = 0;
  bool timeLimit = false;
  int target = 0;
  int score = 0;
};

// Plays one level with the goal-aware bot from the map to its end, or until it made maxMoves chains;
// with `data`, the data folder's texts come from that snapshot instead of the files.
GameResult PlayLevel(int level, uint64_t seed, const std::string& dataDir = {}, int maxMoves = 400,
                     std::shared_ptr<const Resources::Snapshot> data = {});

// The number of levels 1, 2, ... present in the data folder.
int CountLevels(const std::string& dataDir = {});

// The win rate band a level is designed for; every tenth level may dip lower.
struct Band {
  double low, high;
};
Band DesignedBand(int level);

struct BalanceOptions {
  int first = 1, last = 100;
  int seeds = 200;
  int jobs = 1;
  std::string outDir = ".";
  std::string dataDir;
};

// Writes outDir/balance.csv and outDir/balance.svg and a summary on standard
// output; returns the exit status (1 when a level is outside its band).
int RunBalance(const BalanceOptions& options);

// Draws dir/balance.svg again from dir/balance.csv (reports merged from several runs).
int PlotBalance(const std::string& dir);

}  // namespace bc
