// Enumerations shared by the board, the pieces and play, with their names as
// the simulator and the logs print them.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace bc {

struct Sprite;
using SpriteRef = std::shared_ptr<const Sprite>;

enum class GameState : int {
  Map = 0, PrepareGame = 1, PrepareBoosts = 2, Playing = 3, Highscore = 4, GameOver = 5, Pause = 6,
  PreWinAnimations = 7, Win = 8, WaitForPopup = 9, WaitAfterClose = 10, BlockedGame = 11, Tutorial = 12,
  PreTutorial = 13, WaitForPotion = 14, PreFailed = 15, PreFailedBomb = 16, RegenLevel = 17
};

enum class ItemsTypes : int {
  NONE = 0, VERTICAL_STRIPPED = 1, HORIZONTAL_STRIPPED = 2, PACKAGE = 3, CHOCOBOMB = 4, INGREDIENT = 5, BOMB = 6
};

enum class SquareTypes : int {
  NONE = 0, EMPTY = 1, BLOCK = 2, WIREBLOCK = 3, SOLIDBLOCK = 4, DOUBLESOLIDBLOCK = 5, DOUBLEBLOCK = 6,
  UNDESTROYABLE = 7, THRIVING = 8
};

enum class Target : int { SCORE = 0, COLLECT = 1, ITEMS = 2, BLOCKS = 3, CAGES = 4, BOMBS = 5 };
enum class LIMIT : int { MOVES = 0, TIME = 1 };
enum class CollectItems : int { None = 0, Item1 = 1, Item2 = 2, Item3 = 3, Item4 = 4, Item5 = 5, Item6 = 6 };
enum class CollectStars : int { STAR_1 = 1, STARS_2 = 2, STARS_3 = 3 };
enum class Ingredients : int { None = 0, Ingredient1 = 1, Ingredient2 = 2, Ingredient3 = 3, Ingredient4 = 4 };
enum class BoostType : int {
  ExtraMoves = 0, Stripes = 1, ExtraTime = 2, Bomb = 3, Colorful_bomb = 4, Shovel = 5, Energy = 6, None = 7
};

std::string_view Name(GameState v);
std::string_view Name(ItemsTypes v);
std::string_view Name(SquareTypes v);
std::string_view Name(Target v);
std::string_view Name(LIMIT v);
std::string_view Name(BoostType v);

// Parses a name printed by Name(); false when unknown.
bool ParseItemsType(std::string_view name, ItemsTypes& out);
bool ParseBoostType(std::string_view name, BoostType& out);

// The code of a colour bomb, and of ingredient k (1000 + k).
inline constexpr int kChocoBombColor = 555;
inline constexpr int kIngredientColorBase = 1000;
// Piece colours the art has.
inline constexpr int kMaxColors = 6;

// One collection target of a level, or one entry of the ingredient catalogue.
struct CollectedIngredients {
  std::string name;
  SpriteRef sprite;
  bool check = false;
  int count = 0;
};
using IngredientRef = std::shared_ptr<CollectedIngredients>;

}  // namespace bc
