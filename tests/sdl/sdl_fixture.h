// Set-ups the desktop back end's tests share: SDL's offscreen driver drawing a
// simulator's run or a small scene of our own.
#pragma once

#include <memory>
#include <string>

#include "app/LevelSim.h"
#include "content/content.h"
#include "platform/engine.h"
#include "platform/render.h"
#include "platform/sdl/sdl_backend.h"

namespace bc::test {

// The back end opened offscreen; tests assert `ok` (with `backend.error()`) first.
struct OffscreenBackend {
  SdlBackend backend;
  bool ok = false;
  OffscreenBackend() {
    SdlOptions options;
    options.offscreen = true;
    options.art = &GameArt();
    ok = backend.Open(options);
  }
};

// A simulator's run started (into play, or on the map) and then drawn offscreen;
// `status` is what starting it returned.
struct DrawnSim : OffscreenBackend {
  std::unique_ptr<LevelSim> sim;
  int status = -1;
  explicit DrawnSim(SimOptions options) {
    if (!ok) return;
    sim = std::make_unique<LevelSim>(std::move(options), [](const std::string&) {});
    status = sim->Run("");
    sim->engine().backend(&backend);
  }
  Engine& engine() { return sim->engine(); }
};

// Runs frames until the last one was drawn rather than held (or faded, after
// a scene change) while its art is painted (a slow build paints for many
// frames), so a capture shows the scene.
inline void UntilDrawn(SdlBackend& backend, Engine& engine) {
  for (int n = 0; n < 600 && (backend.held() || backend.fading()); ++n) backend.RunFrames(engine, 1);
}

// An empty scene with a main camera at z -10, drawn offscreen.
struct DrawnScene : OffscreenBackend {
  static EngineConfig Config() {
    EngineConfig config;
    config.quietLog = true;
    config.openSettings = false;
    return config;
  }
  Engine engine{Config()};
  Camera* camera = nullptr;
  DrawnScene() {
    if (!ok) return;
    engine.backend(&backend);
    GameObject* cam = engine.world().CreateObject("Main Camera");
    cam->tag("MainCamera");
    cam->transform().localPosition({0, 0, -10});
    camera = cam->AddComponent<Camera>();
    camera->orthographicSize = 5;
  }
  ~DrawnScene() { engine.backend(nullptr); }
  // A screen overlay canvas filling the window, for pictures and texts in canvas pixels.
  GameObject* OverlayCanvas() {
    GameObject* canvas = engine.world().CreateObject("Canvas");
    canvas->AddComponent<Canvas>();
    auto* root = canvas->AddComponent<RectTransform>();
    root->anchorMin = {0, 0};
    root->anchorMax = {1, 1};
    return canvas;
  }
};

}  // namespace bc::test
