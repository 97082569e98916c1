// Preview of the lines the chain's striped pieces would clear if it were released now.
#pragma once

#include <vector>

#include "platform/object.h"

namespace bc {

class Engine;
class Item;
class Square;

// The striped pieces of the chain being drawn and those its lines cross, one
// pair of lists per engine (in its game context).
struct HighlightContext {
  std::vector<Ref<Item>> extraItems;
  std::vector<Ref<Item>> crossedExtraItems;
};

class HighlightManager {
 public:
  static std::vector<Ref<Item>>& extraItems(Engine& e);
  static std::vector<Ref<Item>>& crossedExtraItems(Engine& e);

  static void SelectItem(Engine& e, Item* item);
  static void DeselectItem(Engine& e, Item* deleteItem, Item* item);
  static void StopAndClearAll(Engine& e);
  static void ClearHighlight(Engine& e, bool boost = false);
  static void LightItem(Engine& e, Item* item);
  static void LightRow(Engine& e, Square* square);
  static void LightColumn(Engine& e, Square* square);
  static void LightCross(Engine& e, Square* square);
  static void LightExtraItem(Engine& e, Item* item);
  static bool CheckCrossedItem(Engine& e, Square* square);
};

}  // namespace bc
