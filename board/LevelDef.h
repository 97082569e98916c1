// A level as its text describes it, and the parse that reads one. Plain values
// only: reading a level needs no engine, no scene and no controller.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/GameTypes.h"

namespace bc {

// One grid cell as the level file describes it.
struct SquareBlocks {
  SquareTypes block = SquareTypes::EMPTY;
  SquareTypes obstacle = SquareTypes::NONE;
  bool operator==(const SquareBlocks&) const = default;
};

// Why a level text could not be used, for logs and the simulator.
struct LevelLoadError {
  int line = 0;  // 1-based line of the text, 0 when not tied to a line
  std::string message;
};

// One collection target ("COLLECT COUNT").
struct IngredientTarget {
  int count = 0;
  // In a collect goal the target is this entry of the ingredient catalogue itself;
  // -1 for a target of its own.
  int entry = -1;
  bool operator==(const IngredientTarget&) const = default;
};

// "COLLECT ITEMS" in a collect goal: target `target` takes the name and picture of
// catalogue entry `entry`. Kept in the order read, because the targets may be the
// catalogue's own entries: an earlier naming changes what a later one copies.
struct IngredientNaming {
  int target = 0;
  int entry = 0;
  bool operator==(const IngredientNaming&) const = default;
};

// The settings of one level, with the level controller's defaults.
struct LevelDef {
  Target target = Target::SCORE;
  int maxCols = 7;
  int maxRows = 8;
  LIMIT limitType = LIMIT::MOVES;
  int Limit = 30;
  int colorLimit = 0;
  int star1 = 0, star2 = 0, star3 = 0;
  std::vector<IngredientTarget> ingredients;
  std::vector<IngredientNaming> namings;
  std::array<CollectItems, 6> collectItems{};
  int cageHP = 0;
  int bombsCollect = 0;
  int bombTimer = 0;
  CollectStars starsTargetCount = static_cast<CollectStars>(0);
  // The grid, row-major: cell (col, row) at row * maxCols + col.
  std::vector<SquareBlocks> levelSquaresFile = std::vector<SquareBlocks>(81);
  int targetBlocks = 0;  // block layers on the grid
  int TargetCages = 0;   // cages on cells that can carry one
  bool gridSized = false;  // a SIZE line has been read into this definition (or one it grew from)
  bool operator==(const LevelDef&) const = default;
};

// What a parse gives: the definition and, when the text could not be used, why.
// On failure the definition holds what was read before the failing line, the rest
// as it was given: a controller that keeps it behaves as if the lines were applied
// one by one.
struct LevelParse {
  LevelDef def;
  std::optional<LevelLoadError> error;
  int bombLines = 0;     // BOMBS lines read (the controller notes each in its log)
  bool resized = false;  // a SIZE line was read: the board's cells are laid out anew
  bool ok() const { return !error; }
};

// Reads a level text over `from`: a setting whose line the text lacks keeps its
// value there; the collection targets, the bomb count and the block and cage
// counts start afresh. `catalogueSize` is the number of entries of the
// ingredient catalogue, which collect goals refer to by index.
LevelParse ParseLevel(std::string_view text, const LevelDef& from = LevelDef{}, size_t catalogueSize = 0);

}  // namespace bc
