// The level controller: it loads a level, owns its board and runs its play.
// Its operations are spread over one source file per concern.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/scene.h"
#include "play/GameTypes.h"

namespace bc {

class Square;

// One grid cell as the level file describes it.
struct SquareBlocks {
  SquareTypes block = SquareTypes::EMPTY;
  SquareTypes obstacle = SquareTypes::NONE;
};

// Why the last level text could not be used, for logs and the simulator.
struct LevelLoadError {
  int line = 0;  // 1-based line of the text, 0 when not tied to a line
  std::string message;
};

class LevelManager : public Component {
 public:
  // The one controller of the running game scene (per thread).
  static inline thread_local LevelManager* THIS = nullptr;
  static inline thread_local LevelManager* Instance = nullptr;

  // Level settings, written by the level parse.
  Target target = Target::SCORE;
  int maxCols = 7;
  int maxRows = 8;
  LIMIT limitType = LIMIT::MOVES;
  int Limit = 30;
  int colorLimit = 0;
  int star1 = 0, star2 = 0, star3 = 0;
  std::vector<IngredientRef> ingrTarget;
  std::array<CollectItems, 6> collectItems{};
  int cageHP = 0;
  int bombsCollect = 0;
  int bombTimer = 0;
  CollectStars starsTargetCount = static_cast<CollectStars>(0);
  std::vector<SquareBlocks> levelSquaresFile = std::vector<SquareBlocks>(81);
  std::vector<Ref<Square>> squaresArray;
  int TargetCages = 0;
  int currentLevel = 1;
  int NumIngredients = 4;

  int TargetBlocks() const { return targetBlocks; }
  void TargetBlocks(int v) { targetBlocks = v; }
  int targetBlocks = 0;

  // Level loading: picks the level from "OpenLevel", reads "Levels/<n>", parses it.
  // Each returns false when the level could not be used; lastLoadError() tells why.
  bool LoadLevel();
  bool LoadDataFromLocal(int level);
  bool ProcessGameDataFromString(const std::string& mapText);
  const LevelLoadError& lastLoadError() const { return loadError_; }

  void Awake() override;
  void OnDestroy() override;

 private:
  bool FailLoad(int line, std::string message);

  LevelLoadError loadError_;
  bool gridSized_ = false;  // a SIZE line has been read since the controller was made
};

}  // namespace bc
