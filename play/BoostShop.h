// The boost shop popup: three packs of the chosen boost, each bought with gems.
#pragma once

#include <array>
#include <vector>

#include "core/GameSettings.h"
#include "core/GameTypes.h"
#include "platform/render.h"
#include "platform/scene.h"

namespace bc {

class BoostShop : public Component {
 public:
  BoostType boostType = BoostType::None;
  Ref<Image> icon;
  Ref<Text> description;
  std::vector<BoostProduct> boostProducts;  // indexed by boost type

  // Opens the shop for a type and fills its three pack buttons.
  void SetBoost(BoostType type);
  // A pack button: reads its count and price from its labels and buys.
  void BuyBoost(GameObject* button);
};

// Buys a pack: with too few gems the gem shop opens instead; otherwise the gems
// are spent, the owned count becomes the pack's count, and the shop closes.
void BuyBoostPack(Component& shop, BoostType type, int price, int count);

}  // namespace bc
