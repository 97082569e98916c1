// A timed bomb's countdown: large on the bomb, and once it is at 2 or less it
// beats (grows and shrinks twice a second) and turns red, so the player sees
// the danger. Looks only: it reads the game clock and its text, no random.
#pragma once

#include <cmath>
#include <string>

#include "platform/engine.h"
#include "platform/render.h"
#include "platform/scene.h"

namespace bc {

class CountdownPulse : public Component {
 public:
  unsigned Phases() const override { return kUpdate; }
  Ref<Text> label;
  Color calm = Color::white();
  Color danger = Color::FromRGB(0xff5a4a);

  // The scale the count is drawn at, t seconds into the game, for a count of n.
  static float ScaleAt(int n, double t) {
    if (n > 2) return 1;
    const double beat = std::fmod(t * 2, 1.0);  // two beats a second: a quick swell, a slower ease back
    const double swell = beat < 0.25 ? beat / 0.25 : 1 - (beat - 0.25) / 0.75;
    return static_cast<float>(1 + 0.3 * swell);
  }

  void Update() override {
    if (!label) return;
    int n = 0;
    for (char c : label->text) {
      if (c < '0' || c > '9') break;
      n = n * 10 + (c - '0');
    }
    const bool urgent = !label->text.empty() && n <= 2;
    const float k = urgent ? ScaleAt(n, engine().clock().time()) : 1.0f;
    label->gameObject().transform().localScale({k, k, 1});
    label->color = urgent ? danger : calm;
  }
};

}  // namespace bc
