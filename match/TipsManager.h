// The hint controller: looks for a possible chain and shows it.
#pragma once

#include <vector>

#include "platform/scene.h"

namespace bc {

class Item;

class TipsManager : public Component {
 public:
  static inline thread_local TipsManager* THIS = nullptr;
  bool gotTip = false;
  int corCount = 0;
  std::vector<Ref<Item>> nextMoveItems;

  void Start() override { THIS = this; }
  void OnDestroy() override {
    if (THIS == this) THIS = nullptr;
  }
  // Starts one search routine.
  void CheckPossibleCombines();
};

}  // namespace bc
