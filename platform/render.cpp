/*
 * Holds the data and geometry behind drawing: sprites and their named set, the components that
 * show them, and the sums that place them. RootCanvasesInDrawOrder and SpritesInDrawOrder list
 * what to draw from back to front. Camera converts between pixels and world units, Canvas and
 * RectTransform work out interface sizes, and ImageFillShape gives the part of an image that is
 * filled. Cameras and canvases register with the engine's ui(), and Camera::main picks from the
 * cameras registered there.
 */
#include "platform/render.h"

#include "platform/engine.h"
#include "platform/ui.h"

#include <algorithm>
#include <cmath>

#include "platform/engine.h"

namespace bc {

SpriteRef Sprite::FromTexture(std::string name, std::string texture, Rect pixels, float pixelsPerUnit, Vector2 pivot) {
  auto s = std::make_shared<Sprite>();
  s->name = std::move(name);
  s->texture = std::move(texture);
  s->textureRect = pixels;
  // Zero or less cannot serve as the divisor below, so it becomes 100: 64 pixels are then 0.64
  // units.
  s->pixelsPerUnit = pixelsPerUnit > 0 ? pixelsPerUnit : 100;
  s->size = {pixels.width / s->pixelsPerUnit, pixels.height / s->pixelsPerUnit};
  s->pivot = pivot;
  return s;
}

SpriteRef SpriteSet::Add(Sprite sprite) { return Add(std::make_shared<const Sprite>(std::move(sprite))); }

SpriteRef SpriteSet::Add(SpriteRef sprite) {
  if (!sprite) return nullptr;
  // A second sprite of the same name replaces the first in the set; whoever already holds the old
  // one keeps it, as the reference is shared.
  sprites_[sprite->name] = sprite;
  return sprite;
}

SpriteRef SpriteSet::Find(std::string_view name) const {
  auto it = sprites_.find(name);
  return it == sprites_.end() ? nullptr : it->second;
}

bool SpriteSet::Remove(std::string_view name) {
  auto it = sprites_.find(name);
  if (it == sprites_.end()) return false;
  sprites_.erase(it);
  return true;
}

// An unknown name returns false and leaves the colour alone, so a caller can tell that the
// property was not handled. Values are stored unclamped.
bool SetColorChannel(Color& color, std::string_view property, float value) {
  if (property == "color.r") color.r = value;
  else if (property == "color.g") color.g = value;
  else if (property == "color.b") color.b = value;
  else if (property == "color.a") color.a = value;
  else return false;
  return true;
}

// ---- SpriteRenderer

Rect SpriteRenderer::localBounds() const {
  if (!sprite) return {};
  Rect r = sprite->bounds();
  // Mirrors about the local origin: bounds from -1 to 2 become -2 to 1, so the new x is the
  // negated right edge.
  if (flipX) r.x = -(r.x + r.width);
  if (flipY) r.y = -(r.y + r.height);
  return r;
}

bool SpriteRenderer::AnimateProperty(std::string_view property, float value) {
  return SetColorChannel(color, property, value);
}

// The sprite is shared, not copied. A field added to the class must be added here too, or copies
// get its default; the same holds for the other Clone methods.
std::unique_ptr<Component> SpriteRenderer::Clone() const {
  auto c = std::make_unique<SpriteRenderer>();
  c->sprite = sprite;
  c->color = color;
  c->sortingLayerName = sortingLayerName;
  c->sortingOrder = sortingOrder;
  c->flipX = flipX;
  c->flipY = flipY;
  return c;
}

std::unique_ptr<Component> ClipArea::Clone() const {
  auto c = std::make_unique<ClipArea>();
  c->space = space;
  c->rect = rect;
  return c;
}

const ClipArea* ClipOf(const SpriteRenderer& r) {
  // Begins at the sprite's own object, and the nearest usable area wins; areas further up are not
  // combined with it. One that is disabled or has no space is passed over.
  for (const GameObject* o = &r.gameObject(); o; o = o->parent())
    if (const ClipArea* c = o->GetComponent<ClipArea>(); c && c->enabled() && c->space) return c;
  return nullptr;
}

std::vector<Canvas*> RootCanvasesInDrawOrder(World& world) {
  std::vector<Canvas*> roots;
  for (Canvas* c : world.FindObjectsOfType<Canvas>()) {
    // The search starts at the parent, so that a canvas is not taken for its own ancestor.
    const GameObject* parent = c->gameObject().parent();
    if (c->enabled() && !(parent && parent->GetComponentInParent<Canvas>())) roots.push_back(c);
  }
  std::stable_sort(roots.begin(), roots.end(), [](const Canvas* a, const Canvas* b) {
    const bool ao = a->renderMode == RenderMode::ScreenSpaceOverlay, bo = b->renderMode == RenderMode::ScreenSpaceOverlay;
    // Overlay canvases go after the rest whatever their order: an overlay at 0 follows a camera
    // canvas at 50. Ties keep the order they were found in.
    return ao != bo ? bo : a->sortingOrder < b->sortingOrder;
  });
  return roots;
}

std::vector<SpriteRenderer*> SpritesInDrawOrder(World& world) {
  struct Entry {
    SpriteRenderer* renderer;
    int layer;
  };
  std::vector<Entry> entries;
  for (SpriteRenderer* r : world.FindObjectsOfType<SpriteRenderer>())
    if (r->enabled() && r->sprite) entries.push_back({r, world.engine().SortingLayerIndex(r->sortingLayerName)});
  // The layer decides first: layer 1 at order 99 comes before layer 2 at order -5. Its index was
  // looked up once per sprite above, not in every comparison.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.layer != b.layer ? a.layer < b.layer : a.renderer->sortingOrder < b.renderer->sortingOrder;
  });
  std::vector<SpriteRenderer*> out;
  out.reserve(entries.size());
  for (const Entry& e : entries) out.push_back(e.renderer);
  return out;
}

// ---- Camera

float Camera::aspect() const {
  const Input& in = engine().input();
  return in.screenHeight() > 0 ? static_cast<float>(in.screenWidth()) / static_cast<float>(in.screenHeight()) : 1.0f;
}

Vector3 Camera::ScreenToWorldPoint(Vector3 screen) const {
  const Input& in = engine().input();
  const float w = static_cast<float>(std::max(in.screenWidth(), 1));
  const float h = static_cast<float>(std::max(in.screenHeight(), 1));
  // orthographicSize is half the visible height. At 800x600 and size 3 a pixel is 0.01 units, so
  // screen (500, 300) is 1 unit right of the centre, then turned by the camera's rotation and
  // added to its position.
  const float unitsPerPixel = 2 * orthographicSize / h;
  const float x = (screen.x - w / 2) * unitsPerPixel, y = (screen.y - h / 2) * unitsPerPixel;
  const float rad = transform().rotationZ() * mathf::Deg2Rad;
  const float cs = std::cos(rad), sn = std::sin(rad);
  const Vector3 eye = transform().position();
  return {eye.x + cs * x - sn * y, eye.y + sn * x + cs * y, eye.z + screen.z};
}

Vector3 Camera::WorldToScreenPoint(Vector3 world) const {
  const Input& in = engine().input();
  const float w = static_cast<float>(std::max(in.screenWidth(), 1));
  const float h = static_cast<float>(std::max(in.screenHeight(), 1));
  // The reverse scale; a size of zero or less puts every point at the screen's centre instead of
  // dividing by zero.
  const float pixelsPerUnit = orthographicSize > 0 ? h / (2 * orthographicSize) : 0;
  const Vector3 eye = transform().position();
  const float dx = world.x - eye.x, dy = world.y - eye.y;
  const float rad = transform().rotationZ() * mathf::Deg2Rad;
  const float cs = std::cos(rad), sn = std::sin(rad);
  // Turns by the negative angle, undoing the rotation in ScreenToWorldPoint.
  const float x = cs * dx + sn * dy, y = -sn * dx + cs * dy;
  return {w / 2 + x * pixelsPerUnit, h / 2 + y * pixelsPerUnit, world.z - eye.z};
}

void Camera::OnEnable() { engine().ui().RegisterCamera(this); }
void Camera::OnDisable() { engine().ui().UnregisterCamera(this); }

Camera* Camera::main(World& world) {
  // The first active camera in the list, used when no active one has the tag; null when none is
  // active.
  Camera* fallback = nullptr;
  for (Camera* c : world.engine().ui().cameras()) {
    if (!c->isActiveAndEnabled()) continue;
    if (c->gameObject().CompareTag("MainCamera")) return c;
    if (!fallback) fallback = c;
  }
  return fallback;
}

std::unique_ptr<Component> Camera::Clone() const {
  auto c = std::make_unique<Camera>();
  c->orthographicSize = orthographicSize;
  c->backgroundColor = backgroundColor;
  c->depth = depth;
  return c;
}

// ---- Canvas

float Canvas::scaleFactor() const {
  const Input& in = engine().input();
  // No scaling until both the reference and the screen have a size, as the logarithms below need
  // positive ratios.
  if (referenceResolution.x <= 0 || referenceResolution.y <= 0 || in.screenWidth() <= 0 || in.screenHeight() <= 0)
    return 1;
  // Blend in log space so that halving one side and doubling the other cancels out.
  const float byWidth = std::log2(static_cast<float>(in.screenWidth()) / referenceResolution.x);
  const float byHeight = std::log2(static_cast<float>(in.screenHeight()) / referenceResolution.y);
  const float match = mathf::Clamp01(matchWidthOrHeight);
  // Match 0 follows the width, 1 the height. A 1600x600 screen on a reference of 800x600 gives
  // logs 1 and 0, so match 0.5 gives 2^0.5, about 1.41.
  return std::exp2(byWidth + (byHeight - byWidth) * match);
}

Vector2 Canvas::size() const {
  if (renderMode == RenderMode::WorldSpace) {
    const RectTransform* rt = GetComponent<RectTransform>();
    return rt ? rt->sizeDelta : referenceResolution;
  }
  const Input& in = engine().input();
  const float s = scaleFactor();
  // The screen in canvas units: 1600 pixels at scale 2 are 800 units.
  return {static_cast<float>(in.screenWidth()) / s, static_cast<float>(in.screenHeight()) / s};
}

std::unique_ptr<Component> Canvas::Clone() const {
  auto c = std::make_unique<Canvas>();
  c->renderMode = renderMode;
  c->sortingOrder = sortingOrder;
  c->overrideSorting = overrideSorting;
  c->referenceResolution = referenceResolution;
  c->matchWidthOrHeight = matchWidthOrHeight;
  c->worldCamera = worldCamera;
  c->planeDistance = planeDistance;
  return c;
}

// ---- RectTransform

Rect RectTransform::RectIn(Rect parent) const {
  // The anchors take a share of the parent and sizeDelta adds to it: anchors 0 and 1 in a parent
  // 200 wide with sizeDelta -20 give 180. With pivot 0.5 and position 0 the pivot sits at 100, so
  // the left edge is at 10.
  const Vector2 size{(anchorMax.x - anchorMin.x) * parent.width + sizeDelta.x,
                     (anchorMax.y - anchorMin.y) * parent.height + sizeDelta.y};
  // The anchor point the pivot refers to lies between the anchors in the pivot's proportion.
  const float ax = parent.x + parent.width * (anchorMin.x + (anchorMax.x - anchorMin.x) * pivot.x);
  const float ay = parent.y + parent.height * (anchorMin.y + (anchorMax.y - anchorMin.y) * pivot.y);
  const float px = ax + anchoredPosition.x, py = ay + anchoredPosition.y;
  return {px - pivot.x * size.x, py - pivot.y * size.y, size.x, size.y};
}

std::unique_ptr<Component> RectTransform::Clone() const {
  auto c = std::make_unique<RectTransform>();
  c->anchorMin = anchorMin;
  c->anchorMax = anchorMax;
  c->pivot = pivot;
  c->anchoredPosition = anchoredPosition;
  c->sizeDelta = sizeDelta;
  c->size_ = size_;
  return c;
}

// ---- Image fills

FillShape ImageFillShape(const Image& img, Rect r) {
  FillShape shape;
  const float f = img.fillAmount();
  shape.rect = r;
  // The fill amount counts for Filled images only; a full one stays a plain rectangle and needs no
  // fan.
  if (img.type != Image::Type::Filled || f >= 1) return shape;
  if (f <= 0) {
    shape.empty = true;
    return shape;
  }
  if (img.fillMethod == Image::FillMethod::Horizontal) {
    const float w = r.width * f;
    // Origin 1 keeps the right edge fixed: width 200 at 0.25 gives 50, starting 150 in.
    shape.rect = {img.fillOrigin == 1 ? r.x + r.width - w : r.x, r.y, w, r.height};
    return shape;
  }
  if (img.fillMethod == Image::FillMethod::Vertical) {
    const float h = r.height * f;
    shape.rect = {r.x, img.fillOrigin == 1 ? r.y + r.height - h : r.y, r.width, h};
    return shape;
  }
  // Radial fills as a fan from the centre, corner or side midpoint, rays clipped to the rectangle.
  Vector2 c = r.center();
  float start = 0, sweep = 360;
  const int o = std::clamp(img.fillOrigin, 0, 3);
  if (img.fillMethod == Image::FillMethod::Radial360) {
    // Angles run counterclockwise from the right, so a clockwise fill has a negative sweep: from
    // the top (90) a quarter ends at 0.
    start = -90.0f + 90.0f * o;  // bottom, right, top, left
    if (img.fillClockwise) sweep = -sweep;
  } else if (img.fillMethod == Image::FillMethod::Radial180) {
    const float normal = -90.0f - 90.0f * o;  // bottom, left, top, right side
    const float nx = std::cos(normal * mathf::Deg2Rad), ny = std::sin(normal * mathf::Deg2Rad);
    c = {c.x + nx * r.width / 2, c.y + ny * r.height / 2};
    sweep = 180;
    // From the bottom midpoint, clockwise runs from -180 to -360: from the left over the top to
    // the right.
    start = img.fillClockwise ? normal - 90 : normal + 90;
    if (img.fillClockwise) sweep = -sweep;
  } else {
    const float base = -90.0f * o;  // corners: bottom left, top left, top right, bottom right
    const float mid = (base + 45) * mathf::Deg2Rad;
    // mid points from the corner into the rectangle; only the signs of its cosine and sine are
    // used, so the fan starts at the corner itself.
    c = {r.center().x - std::copysign(r.width / 2, std::cos(mid)), r.center().y - std::copysign(r.height / 2, std::sin(mid))};
    sweep = 90;
    start = img.fillClockwise ? base + 90 : base;
    if (img.fillClockwise) sweep = -sweep;
  }
  // Follows the ray to the nearest side it faces. The 1e-6 bound matters when the centre lies on
  // an edge: a cosine that should be 0 but comes out slightly negative would otherwise give
  // distance 0 and collapse the ray into the centre.
  auto edge = [&](float deg) {
    const float dx = std::cos(deg * mathf::Deg2Rad), dy = std::sin(deg * mathf::Deg2Rad);
    float t = 1e9f;
    if (dx > 1e-6f) t = std::min(t, (r.x + r.width - c.x) / dx);
    if (dx < -1e-6f) t = std::min(t, (r.x - c.x) / dx);
    if (dy > 1e-6f) t = std::min(t, (r.y + r.height - c.y) / dy);
    if (dy < -1e-6f) t = std::min(t, (r.y - c.y) / dy);
    t = std::max(t, 0.0f);
    return Vector2{c.x + dx * t, c.y + dy * t};
  };
  shape.isRect = false;
  // 96 steps for a full turn, so at most 3.75 degrees each: a quarter of Radial360 takes 24 steps,
  // a fan of 26 points with the centre.
  const int steps = std::max(2, static_cast<int>(std::ceil(96 * f * std::abs(sweep) / 360)));
  shape.fan.push_back(c);
  for (int k = 0; k <= steps; ++k) shape.fan.push_back(edge(start + sweep * f * static_cast<float>(k) / steps));
  return shape;
}

// ---- Graphics

bool Graphic::AnimateProperty(std::string_view property, float value) {
  return SetColorChannel(color, property, value);
}

bool Image::AnimateProperty(std::string_view property, float value) {
  if (property == "fillAmount") {
    // Goes through the setter, not straight to fillAmount_, so an animated value is treated like
    // one set by hand.
    fillAmount(value);
    return true;
  }
  return Graphic::AnimateProperty(property, value);
}

std::unique_ptr<Component> Image::Clone() const {
  auto c = std::make_unique<Image>();
  c->color = color;
  c->raycastTarget = raycastTarget;
  c->sprite = sprite;
  c->type = type;
  c->fillMethod = fillMethod;
  c->fillOrigin = fillOrigin;
  c->fillClockwise = fillClockwise;
  c->preserveAspect = preserveAspect;
  c->fillAmount_ = fillAmount_;
  return c;
}

std::unique_ptr<Component> Text::Clone() const {
  auto c = std::make_unique<Text>();
  c->color = color;
  c->raycastTarget = raycastTarget;
  c->text = text;
  c->font = font;
  c->fontSize = fontSize;
  c->alignment = alignment;
  c->outline = outline;
  c->outlineColor = outlineColor;
  c->wrap = wrap;
  c->shrinkToFit = shrinkToFit;
  return c;
}

// ---- Button

void ClickEvent::Invoke() const {
  // A copy: a listener may clear the list or destroy the button that holds it.
  const std::vector<std::function<void()>> listeners = listeners_;
  // Empty entries are skipped; a listener added during the run waits for the next Invoke.
  for (const auto& fn : listeners)
    if (fn) fn();
}

bool Button::Click() {
  if (!interactable || !isActiveAndEnabled()) return false;
  onClick.Invoke();  // nothing of this button is touched after the listeners ran
  return true;
}

std::unique_ptr<Component> Button::Clone() const {
  // The click listeners are not carried over, so a copy needs its own.
  auto c = std::make_unique<Button>();
  c->interactable = interactable;
  return c;
}

// Registered from Awake to OnDestroy, unlike Camera, which follows enabling: a canvas that is
// merely disabled is not unregistered.
void Canvas::Awake() { engine().ui().Register(this); }
void Canvas::OnDestroy() { engine().ui().Unregister(this); }

}  // namespace bc
