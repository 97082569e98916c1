// While a chain is drawn long enough to launch flowers, a flower rides above
// its newest piece (with the count when there are several): the player sees
// what the chain will make before letting go. Looks only.
#pragma once

#include <cmath>
#include <string>

#include "match/Item.h"
#include "platform/engine.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "play/LevelManager.h"

namespace bc {

class ChainAnnounce : public Component {
 public:
  unsigned Phases() const override { return kUpdate; }
  Ref<GameObject> badge;  // the flower, with a world text child "Count"
  Ref<Text> count;

  // The chain pieces lit to launch a flower.
  static int Flowers(const LevelManager& lm) {
    int n = 0;
    for (const Ref<Item>& p : lm.destroyAnyway)
      if (p && p->light && p->light->activeSelf()) ++n;
    return n;
  }

  void Update() override {
    GameObject* b = badge.get();
    if (!b) return;
    LevelManager* lm = LevelManager::THIS(engine());
    const int flowers = lm && lm->gameStatus() == GameState::Playing && !lm->DragBlocked() ? Flowers(*lm) : 0;
    Item* last = flowers > 0 && !lm->destroyAnyway.empty() ? lm->destroyAnyway.back().get() : nullptr;
    if (!last) {
      if (b->activeSelf()) b->SetActive(false);
      shown_ = 0;
      return;
    }
    if (!b->activeSelf()) {
      b->SetActive(true);
      age_ = 0;
    }
    if (flowers != shown_ && count) {
      count->text = flowers > 1 ? "x" + std::to_string(flowers) : std::string();
      age_ = 0;  // a new flower pops the badge again
    }
    shown_ = flowers;
    age_ += engine().clock().deltaTime();
    const Vector3 at = last->transform().position();
    b->transform().position({at.x + 0.45f, at.y + 0.75f, at.z});
    const float pop = age_ < 0.15f ? 0.5f + 0.7f * age_ / 0.15f : 1.2f - 0.2f * std::min(1.0f, (age_ - 0.15f) / 0.1f);
    const float breathe = 1 + 0.06f * std::sin(age_ * 7);
    b->transform().localScale({pop * breathe, pop * breathe, 1});
  }

 private:
  int shown_ = 0;
  float age_ = 0;
};

}  // namespace bc
