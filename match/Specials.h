// Special pieces acting together, board-wide: the stripes a chain gathered
// going off on its last piece, a colour bomb turning a colour into another
// kind, the double sweep of two bombs, the recolouring of random pieces, the
// stripes' effect; and the selections they and the boosts draw from (random
// plain pieces, every special piece). Owned by the level controller, which
// keeps their names.
#pragma once

#include <vector>

#include "core/GameTypes.h"
#include "platform/object.h"
#include "platform/routine.h"

namespace bc {

class Engine;
class GameObject;
class Item;
class MatchContext;
class World;

class Specials {
 public:
  explicit Specials(MatchContext& level) : level_(level) {}
  Specials(const Specials&) = delete;
  Specials& operator=(const Specials&) = delete;

  // The pieces a boost's highlight lit (ClearHighlight empties it).
  std::vector<Ref<Item>> highlightedItems;

  // The chain's last piece fires the stripes the chain gathered (two or more: both lines).
  void DestroyGatheredExtraItems(Item* item);
  // Every piece of colour p becomes nextType (a stripe picks its direction at random).
  void SetTypeByColor(int p, ItemsTypes nextType);
  // Two bombs together: columns go one by one outwards from col, both ways.
  void DestroyDoubleBomb(int col);
  // A third of the pieces take one random colour.
  void SetColorToRandomItems();
  // Up to count distinct plain pieces that are not caged or already changing.
  std::vector<Item*> GetRandomItems(int count);
  std::vector<Item*> GetAllExtraItems() const;
  void ClearHighlight(bool boost);
  void StrippedShow(GameObject* at, bool horrizontal);

 private:
  Routine DoubleBombSweep(int from, int to, int step, bool startsCascade);
  Routine RecolourCor();

  // The controller's engine and scene.
  Engine& engine() const;
  World& world() const;

  MatchContext& level_;
  std::vector<Item*> eligible_;  // GetRandomItems' candidates, kept for their storage
};

}  // namespace bc
