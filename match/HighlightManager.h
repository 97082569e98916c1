// Preview of the lines the chain's striped pieces would clear if it were released now.
#pragma once

#include <vector>

#include "platform/object.h"

namespace bc {

class Item;
class Square;

class HighlightManager {
 public:
  static inline thread_local std::vector<Ref<Item>> extraItems;
  static inline thread_local std::vector<Ref<Item>> crossedExtraItems;

  static void SelectItem(Item* item);
  static void DeselectItem(Item* deleteItem, Item* item);
  static void StopAndClearAll();
  static void ClearHighlight(bool boost = false);
  static void LightItem(Item* item);
  static void LightRow(Square* square);
  static void LightColumn(Square* square);
  static void LightCross(Square* square);
  static void LightExtraItem(Item* item);
  static bool CheckCrossedItem(Square* square);
};

}  // namespace bc
