// The icon of the reward popup after a rewarded video: picture 0 gems, 1 lives.
#pragma once

#include <vector>

#include "platform/render.h"
#include "platform/scene.h"

namespace bc {

class RewardIcon : public Component {
 public:
  std::vector<SpriteRef> sprites;
  Ref<Image> icon;
  unsigned Phases() const override { return 0; }
  void SetIconSprite(int i) {
    if (icon && i >= 0 && static_cast<size_t>(i) < sprites.size()) icon->sprite = sprites[static_cast<size_t>(i)];
  }
};

}  // namespace bc
