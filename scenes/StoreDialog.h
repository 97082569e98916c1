// The sandbox store's dialog in the game scene: while the store asks about a
// purchase it shows the product and its price with Buy and Cancel, and passes
// the player's answer back to the store.
#pragma once

#include "platform/render.h"
#include "platform/scene.h"

namespace bc {

class StoreDialog : public Component {
 public:
  Ref<GameObject> dialog;
  Ref<Text> title, price;

  unsigned Phases() const override { return kUpdate; }
  void Update() override;
  void Buy() { Answer(true); }
  void Cancel() { Answer(false); }

 private:
  void Answer(bool buy);
};

}  // namespace bc
