// Hides its object a while after it is shown: the praise banners show
// themselves for a moment after a long chain.
#pragma once

#include "platform/scene.h"

namespace bc {

class AutoHide : public Component {
 public:
  float seconds = 1.5f;
  unsigned Phases() const override { return 0; }
  void OnEnable() override { StartCoroutine(HideLater()); }

 private:
  Routine HideLater() {
    co_await WaitForSeconds(seconds);
    gameObject().SetActive(false);
  }
};

}  // namespace bc
