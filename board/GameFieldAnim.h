// On the board object: the end of the board's slide hands over to play.
#pragma once

#include "platform/scene.h"

namespace bc {

class GameFieldAnim : public Component {
 public:
  GameFieldAnim() { Bind("EndAnimGamField", &GameFieldAnim::EndAnimGamField); }
  void EndAnimGamField();
};

}  // namespace bc
