// Fitting the game's fixed logical screen into a window of any size: uniform
// scale, centred, bars on the sides that are left over. Converts between window
// pixels (origin top left, y down) and the engine's screen pixels (origin lower
// left, y up).
#pragma once

#include <algorithm>
#include <cmath>

#include "platform/math.h"
#include "platform/render.h"
#include "platform/scene.h"

namespace bc {

struct Letterbox {
  int logicalWidth = 720, logicalHeight = 1280;
  int windowWidth = 720, windowHeight = 1280;
  float scale = 1;  // window pixels per logical pixel
  float offsetX = 0, offsetY = 0;  // window position of the logical screen's top left

  static Letterbox Fit(int logicalW, int logicalH, int windowW, int windowH) {
    Letterbox b;
    b.logicalWidth = std::max(logicalW, 1);
    b.logicalHeight = std::max(logicalH, 1);
    b.windowWidth = std::max(windowW, 1);
    b.windowHeight = std::max(windowH, 1);
    b.scale = std::min(static_cast<float>(b.windowWidth) / b.logicalWidth,
                       static_cast<float>(b.windowHeight) / b.logicalHeight);
    b.offsetX = (b.windowWidth - b.logicalWidth * b.scale) / 2;
    b.offsetY = (b.windowHeight - b.logicalHeight * b.scale) / 2;
    return b;
  }

  Vector2 WindowToScreen(Vector2 window) const {
    return {(window.x - offsetX) / scale, logicalHeight - (window.y - offsetY) / scale};
  }
  Vector2 ScreenToWindow(Vector2 screen) const {
    return {offsetX + screen.x * scale, offsetY + (logicalHeight - screen.y) * scale};
  }
  // Whether a window point lies on the logical screen rather than on a bar.
  bool Covers(Vector2 window) const {
    const Vector2 s = WindowToScreen(window);
    return s.x >= 0 && s.y >= 0 && s.x <= logicalWidth && s.y <= logicalHeight;
  }
};

// Maps a point of an object's local space to window pixels, through the
// camera unless the object's world space is already screen pixels.
struct LocalToWindow {
  Transform::Matrix m;
  const Camera* camera = nullptr;  // none: the object's world space is screen pixels (overlay canvases)
  const Letterbox* box = nullptr;
  Vector2 operator()(float x, float y) const {
    const Vector3 w = m.Apply({x, y, 0});
    Vector2 s{w.x, w.y};
    if (camera) {
      const Vector3 p = camera->WorldToScreenPoint(w);
      s = {p.x, p.y};
    }
    return box->ScreenToWindow(s);
  }
  // Window pixels per local unit (along local y).
  float unit() const {
    const Vector2 a = (*this)(0, 0), b = (*this)(0, 1);
    return std::hypot(b.x - a.x, b.y - a.y);
  }
  // The local rectangle lands wholly outside the window (most of a long map does).
  bool OffWindow(Rect local) const {
    const Vector2 c[4] = {(*this)(local.x, local.y), (*this)(local.x + local.width, local.y),
                          (*this)(local.x, local.y + local.height), (*this)(local.x + local.width, local.y + local.height)};
    float x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
    for (const Vector2& v : c) x0 = std::min(x0, v.x), x1 = std::max(x1, v.x), y0 = std::min(y0, v.y), y1 = std::max(y1, v.y);
    return x1 < 0 || y1 < 0 || x0 > static_cast<float>(box->windowWidth) || y0 > static_cast<float>(box->windowHeight);
  }
};

// A renderer's clip (`ClipArea`) as window pixels [x0, x1) x [y0, y1); false: none.
struct WindowClip {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
inline bool ClipInWindow(const SpriteRenderer& r, const Camera* camera, const Letterbox& box, WindowClip& out) {
  const ClipArea* clip = ClipOf(r);
  if (!clip) return false;
  const LocalToWindow map{clip->space->transform().localToWorld(), camera, &box};
  const Rect& c = clip->rect;
  const Vector2 a = map(c.x, c.y), b = map(c.x + c.width, c.y + c.height);
  out = {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  return true;
}

}  // namespace bc
