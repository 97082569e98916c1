// A boost button: before a level (stripes, colour mix) or on the level panel
// (extra moves or time, and the bomb, shovel and energy armed for a cell).
#pragma once

#include "platform/render.h"
#include "platform/scene.h"
#include "core/GameTypes.h"
#include "match/InputBlock.h"

namespace bc {

class BoostIcon : public Component {
 public:
  BoostType type = BoostType::None;
  Ref<Text> boostCount;
  bool check = false;
  Ref<Text> price;

  BoostIcon();
  void OnEnable() override;
  void Update() override;

  void ActivateBoost();
  void UnCheckBoost();
  void InitBoost();
  void Check();
  int BoostCount() const;
  void LockBoost();
  void UnLockBoost();
  void ShowPlus(bool show);
  void OpenBoostShop(BoostType boostType);

 private:
  Ref<GameObject> plus_;  // "Indicator/Plus", looked up once: Update shows or hides it every frame
  // The owned count as last read, with the settings revision and type it was read for.
  bool counted_ = false;
  int owned_ = 0;
  std::string ownedText_;
  unsigned long long countedRevision_ = 0;
  BoostType countedType_ = BoostType::None;
};

// On the effect of a cell boost: its animation shows the firework, then acts on the cell.
class BoostAnimation : public Component {
 public:
  Ref<class Square> square;
  std::string appearingEffect = "Prefabs/Effects/Appearing";
  InputHold hold;  // the input block from the tap to the effect's cascade; ends with the effect
  BoostAnimation();
  void ShowEffect();
  void OnFinished(BoostType type);
};

}  // namespace bc
