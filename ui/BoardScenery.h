// The level's surroundings: a scene drawn behind the board that belongs to
// the level's band (a meadow, a pond, an orchard, a forest, an evening
// garden, twenty levels each), and a tray under the cells with a soft shadow,
// so the board sits somewhere instead of floating in an empty field. Looks
// only: it reads the level controller's level and board, changes nothing.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "play/LevelManager.h"

namespace bc {

class BoardScenery : public Component {
 public:
  static constexpr int kLevelsPerScene = 20;
  static constexpr int kScenes = 5;
  unsigned Phases() const override { return kLateUpdate; }
  Ref<SpriteRenderer> backdrop;  // covers the whole view, behind everything
  Ref<SpriteRenderer> tray;      // under the cells, a little larger than the board
  std::vector<SpriteRef> scenes;  // one per band, "scene_<k>"
  float trayMargin = 0.34f;       // world units beyond the cells on each side

  // The scene of a level: twenty levels a scene, the last scene for the rest.
  static int SceneOf(int level) { return std::clamp((std::max(level, 1) - 1) / kLevelsPerScene, 0, kScenes - 1); }

  void LateUpdate() override {
    LevelManager* lm = LevelManager::THIS(engine());
    if (!lm) return;
    if (backdrop && !scenes.empty()) {
      const SpriteRef& s = scenes[static_cast<size_t>(std::min<int>(SceneOf(lm->currentLevel), static_cast<int>(scenes.size()) - 1))];
      if (backdrop->sprite != s) backdrop->sprite = s;
      // Just the view, centred on the camera: no picture larger than the screen is made.
      if (Camera* cam = Camera::main(world()); cam && s->size.x > 0 && s->size.y > 0) {
        const float h = 2 * cam->orthographicSize * 1.01f, w = h * cam->aspect();
        const Vector3 c = cam->transform().position();
        Transform& t = backdrop->gameObject().transform();
        t.position({c.x, c.y, 0});
        t.localScale({w / s->size.x, h / s->size.y, 1});
      }
    }
    if (!tray) return;
    const Rect area = lm->BoardArea();
    GameObject* field = lm->GameField.get();
    const bool shown = field && field->activeInHierarchy() && area.width > 0 && area.height > 0;
    if (tray->enabled() != shown) tray->enabled(shown);
    if (!shown) return;
    const Vector3 at = field->transform().position();
    const Vector2 c = area.center();
    Transform& t = tray->gameObject().transform();
    t.position({at.x + c.x, at.y + c.y, 0});
    t.localScale({area.width + 2 * trayMargin, area.height + 2 * trayMargin, 1});
  }
};

}  // namespace bc
