// The win popup's celebration, looks only (no game state, the random numbers
// of looks only): each star drops into its slot with a burst of sparks, and
// petals in the pieces' colours drift down over the board and the popup.
#pragma once

#include <vector>

#include "platform/render.h"
#include "platform/scene.h"

namespace bc {

// On a star of the win popup: shown, it drops into place and throws sparks.
class StarLand : public Component {
 public:
  unsigned Phases() const override { return kUpdate; }
  SpriteRef spark;
  static constexpr float kDrop = 0.22f, kSparks = 0.55f, kHeight = 170;

  void OnEnable() override;
  void Update() override;
  bool landed() const { return age_ >= kDrop; }

 private:
  void Place(float k);  // k: 0 above its slot, 1 in it
  float age_ = 0;
  Vector2 base_;
  bool based_ = false;
  std::vector<Ref<GameObject>> sparks_;
};

// On the win popup: while it is open its petals fall over everything on a canvas of their own.
class PetalShower : public Component {
 public:
  unsigned Phases() const override { return kUpdate; }
  Ref<GameObject> canvas;  // an overlay canvas above the popups
  SpriteRef petal;
  std::vector<Color> colours;
  int count = 26;
  float seconds = 4.5f;  // petals stop starting after this

  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

 private:
  struct Petal {
    Ref<GameObject> o;
    // They sway but do not turn: a turned picture costs a sample per pixel every frame.
    float x = 0, y = 0, fall = 0, sway = 0, phase = 0, delay = 0;
  };
  void Restart(Petal& p, bool first);
  std::vector<Petal> petals_;
  float age_ = 0;
};

}  // namespace bc
