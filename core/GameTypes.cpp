/*
 * Converts enumeration values to names, and for two of the types back again, through constant
 * tables indexed by the enumerator's value. The Name overloads share Lookup and the two parsers
 * share Parse; both directions read the same table, so a listed name parses back to the value that
 * printed it.
 */
#include "core/GameTypes.h"

#include <array>

namespace bc {
namespace {

template <size_t N>
std::string_view Lookup(const std::array<std::string_view, N>& names, int v) {
  // A value outside the table, such as 18 for a GameState, gives "?" instead of reading past the
  // end.
  return v >= 0 && static_cast<size_t>(v) < N ? names[static_cast<size_t>(v)] : std::string_view("?");
}

// Entries must follow the enumerators' order. With too few, the array still compiles and its last
// names are empty.
constexpr std::array<std::string_view, 18> kStates = {
    "Map", "PrepareGame", "PrepareBoosts", "Playing", "Highscore", "GameOver", "Pause", "PreWinAnimations", "Win",
    "WaitForPopup", "WaitAfterClose", "BlockedGame", "Tutorial", "PreTutorial", "WaitForPotion", "PreFailed",
    "PreFailedBomb", "RegenLevel"};
constexpr std::array<std::string_view, 7> kItems = {"NONE",      "VERTICAL_STRIPPED", "HORIZONTAL_STRIPPED", "PACKAGE",
                                                    "CHOCOBOMB", "INGREDIENT",        "BOMB"};
constexpr std::array<std::string_view, 9> kSquares = {"NONE",        "EMPTY",         "BLOCK",
                                                      "WIREBLOCK",   "SOLIDBLOCK",    "DOUBLESOLIDBLOCK",
                                                      "DOUBLEBLOCK", "UNDESTROYABLE", "THRIVING"};
constexpr std::array<std::string_view, 6> kTargets = {"SCORE", "COLLECT", "ITEMS", "BLOCKS", "CAGES", "BOMBS"};
constexpr std::array<std::string_view, 2> kLimits = {"MOVES", "TIME"};
constexpr std::array<std::string_view, 8> kBoosts = {"ExtraMoves",    "Stripes", "ExtraTime", "Bomb",
                                                     "Colorful_bomb", "Shovel",  "Energy",    "None"};

template <class E, size_t N>
bool Parse(const std::array<std::string_view, N>& names, std::string_view name, E& out) {
  // The match is exact and case-sensitive, and its index becomes the value: "PACKAGE" at 3 gives
  // ItemsTypes::PACKAGE. Without a match, out keeps its old value.
  for (size_t i = 0; i < N; ++i)
    if (names[i] == name) {
      out = static_cast<E>(i);
      return true;
    }
  return false;
}

}  // namespace

std::string_view Name(GameState v) { return Lookup(kStates, static_cast<int>(v)); }
std::string_view Name(ItemsTypes v) { return Lookup(kItems, static_cast<int>(v)); }
std::string_view Name(SquareTypes v) { return Lookup(kSquares, static_cast<int>(v)); }
std::string_view Name(Target v) { return Lookup(kTargets, static_cast<int>(v)); }
std::string_view Name(LIMIT v) { return Lookup(kLimits, static_cast<int>(v)); }
std::string_view Name(BoostType v) { return Lookup(kBoosts, static_cast<int>(v)); }

bool ParseItemsType(std::string_view name, ItemsTypes& out) { return Parse(kItems, name, out); }
// "None" is in the table too, so true can also come with BoostType::None.
bool ParseBoostType(std::string_view name, BoostType& out) { return Parse(kBoosts, name, out); }

}  // namespace bc
