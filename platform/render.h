// What the game shows, as data a back end draws from: sprites and their
// renderers, cameras, and the interface elements (canvases, rectangles,
// images, texts and buttons). Nothing here draws; layout and pointer handling
// of the interface live in ui.h.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/math.h"
#include "platform/scene.h"

namespace bc {

struct Sprite;
// Sprites are shared and never change once made; two references are the same
// sprite only when they point at the same one.
using SpriteRef = std::shared_ptr<const Sprite>;

struct Sprite {
  std::string name;
  Vector2 size{1, 1};          // world units
  Vector2 pivot{0.5f, 0.5f};   // 0..1 across the size; the point placed at the transform
  std::string texture;         // texture name, resolved by the back end
  Rect textureRect;            // pixels inside the texture
  float pixelsPerUnit = 100;
  // An effect's picture that first shows mid-play (a striped piece's line):
  // the back end makes it ahead, at its own size under the main camera (and
  // a quarter turned too when `turns`), so the frame that shows it need not wait.
  bool madeAhead = false;
  bool turns = false;

  // The sprite's rectangle around its pivot, in local units.
  Rect bounds() const { return {-pivot.x * size.x, -pivot.y * size.y, size.x, size.y}; }

  // A sprite cut from a texture; its size follows from the pixels and pixelsPerUnit.
  static SpriteRef FromTexture(std::string name, std::string texture, Rect pixels, float pixelsPerUnit = 100,
                               Vector2 pivot = {0.5f, 0.5f});
};

// Sprites by name, filled by a back end or by the game's loading code.
class SpriteSet {
 public:
  // Stores the sprite under its name, replacing one of the same name.
  SpriteRef Add(Sprite sprite);
  SpriteRef Add(SpriteRef sprite);
  SpriteRef Find(std::string_view name) const;  // none when missing
  bool Remove(std::string_view name);
  size_t size() const { return sprites_.size(); }
  template <class F>
  void ForEach(F&& f) const {
    for (const auto& [name, sprite] : sprites_) f(*sprite);
  }
  void Clear() { sprites_.clear(); }

 private:
  // Looked up by name whenever a piece is made: hashed, and found by a view without a copy.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, SpriteRef, NameHash, std::equal_to<>> sprites_;
};

// Sets one channel of a colour from an animated property "color.r" ... "color.a";
// false for any other property.
bool SetColorChannel(Color& color, std::string_view property, float value);

class SpriteRenderer : public Component {
 public:
  unsigned Phases() const override { return 0; }
  SpriteRef sprite;
  Color color;  // tint, alpha included
  std::string sortingLayerName = "Default";
  int sortingOrder = 0;
  bool flipX = false;
  bool flipY = false;

  // The drawn rectangle in local units, flips applied (they mirror about the pivot).
  Rect localBounds() const;

  bool AnimateProperty(std::string_view property, float value) override;
  std::unique_ptr<Component> Clone() const override;
};

// Keeps the sprites of its object and of the objects under it inside a
// rectangle of another object's space (pieces dropping in show only on the
// board, not over its frame). Disabled, or with that object gone, it clips nothing.
class ClipArea : public Component {
 public:
  unsigned Phases() const override { return 0; }
  Ref<GameObject> space;
  Rect rect;  // in the space object's local units

  std::unique_ptr<Component> Clone() const override;
};

// The clip that holds for a renderer: the nearest enabled one on its object or above it.
const ClipArea* ClipOf(const SpriteRenderer& r);

// Enabled renderers with a sprite on active objects, back to front: by sorting
// layer, then sorting order, then hierarchy order.
std::vector<SpriteRenderer*> SpritesInDrawOrder(World& world);

// Enabled canvases on active objects that no canvas holds, in drawing order:
// camera and world canvases first, overlay canvases over them; within each by
// sorting order, then hierarchy order.
class Canvas;
std::vector<Canvas*> RootCanvasesInDrawOrder(World& world);

// An orthographic camera looking down the z axis; turning about z is honoured,
// the transform's scale is not.
class Camera : public Component {
 public:
  unsigned Phases() const override { return 0; }
  float orthographicSize = 5;  // half the view height, world units
  Color backgroundColor = Color::FromRGB(0x314d79);
  float depth = 0;             // cameras draw in rising depth

  float aspect() const;  // screen width over height
  // Screen pixels (origin lower left, y up; z is the distance in front of the camera) to world.
  Vector3 ScreenToWorldPoint(Vector3 screen) const;
  Vector3 WorldToScreenPoint(Vector3 world) const;
  // The first active, enabled camera tagged "MainCamera", else the first active, enabled one.
  static Camera* main(World& world);

  // Enabled cameras are known to the interface, so finding the main one never walks the scene.
  void OnEnable() override;
  void OnDisable() override;
  std::unique_ptr<Component> Clone() const override;
};

// ---- Interface

enum class RenderMode { ScreenSpaceOverlay, ScreenSpaceCamera, WorldSpace };

// The root of an interface tree. Screen-space canvases scale their units with
// the screen against a reference resolution.
class Canvas : public Component {
 public:
  unsigned Phases() const override { return 0; }
  static constexpr Role kRole = kCanvasRole;
  Role role() const override { return kRole; }
  RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
  int sortingOrder = 0;
  // A canvas inside another one takes its own sortingOrder only with this set.
  bool overrideSorting = false;
  Vector2 referenceResolution{720, 1280};
  float matchWidthOrHeight = 0.5f;  // 0 follows the width, 1 the height
  Ref<Camera> worldCamera;           // ScreenSpaceCamera / WorldSpace; none means Camera::main
  float planeDistance = 0;           // ScreenSpaceCamera: canvas plane in front of the camera

  // Screen pixels per canvas unit for the current screen size.
  float scaleFactor() const;
  // The canvas rectangle's size in canvas units: the screen over the scale
  // factor, or for WorldSpace the RectTransform's sizeDelta (else the reference resolution).
  Vector2 size() const;

  // Canvases make themselves known to the interface, which lays out only their trees.
  void Awake() override;
  void OnDestroy() override;
  std::unique_ptr<Component> Clone() const override;
};

// Places an interface element inside its parent's rectangle. Anchors are
// fractions of the parent rectangle; the pivot is the point of this rectangle
// that anchoredPosition moves away from the anchors. After layout the object's
// transform sits at the rectangle's centre, so scaling and turning an element
// happen about its centre.
class RectTransform : public Component {
 public:
  unsigned Phases() const override { return 0; }
  static constexpr Role kRole = kRectRole;
  Role role() const override { return kRole; }
  Vector2 anchorMin{0.5f, 0.5f};
  Vector2 anchorMax{0.5f, 0.5f};
  Vector2 pivot{0.5f, 0.5f};
  Vector2 anchoredPosition;
  Vector2 sizeDelta{100, 100};

  // This rectangle given the parent's, both in the same coordinates.
  Rect RectIn(Rect parent) const;
  // The rectangle from the last layout, in the object's own space (centred on its transform).
  Rect rect() const { return {-size_.x / 2, -size_.y / 2, size_.x, size_.y}; }
  void layoutSize(Vector2 size) { size_ = size; }  // set by the layout

  std::unique_ptr<Component> Clone() const override;

 private:
  Vector2 size_{100, 100};
};

// Something drawn on a canvas, and what pointer tests hit.
class Graphic : public Component {
 public:
  unsigned Phases() const override { return 0; }
  Color color;
  bool raycastTarget = true;

  bool AnimateProperty(std::string_view property, float value) override;
};

class Image : public Graphic {
 public:
  enum class Type { Simple, Filled };
  enum class FillMethod { Horizontal, Vertical, Radial90, Radial180, Radial360 };

  SpriteRef sprite;
  Type type = Type::Simple;
  FillMethod fillMethod = FillMethod::Radial360;
  // Where filling starts: Horizontal 0 left, 1 right; Vertical 0 bottom, 1 top;
  // Radial90 the corner and Radial180/360 the side, 0 bottom (left) going anticlockwise.
  int fillOrigin = 0;
  bool fillClockwise = true;
  bool preserveAspect = false;

  float fillAmount() const { return fillAmount_; }
  void fillAmount(float amount) { fillAmount_ = mathf::Clamp01(amount); }

  bool AnimateProperty(std::string_view property, float value) override;
  std::unique_ptr<Component> Clone() const override;

 private:
  float fillAmount_ = 1;
};

// The part of an image's rectangle r its fill shows, in r's units: a rectangle
// for whole, horizontal and vertical fills; for radial fills a fan whose first
// point is its centre (the middle, a corner or a side's midpoint), the rest its
// rim in order, rays clipped to r. Nothing when the fill shows nothing.
struct FillShape {
  bool empty = false;
  bool isRect = true;
  Rect rect;
  std::vector<Vector2> fan;
};
FillShape ImageFillShape(const Image& image, Rect r);

enum class TextAnchor {
  UpperLeft, UpperCenter, UpperRight,
  MiddleLeft, MiddleCenter, MiddleRight,
  LowerLeft, LowerCenter, LowerRight
};

class Text : public Graphic {
 public:
  std::string text;
  std::string font = "Default";
  int fontSize = 32;  // canvas units
  TextAnchor alignment = TextAnchor::MiddleCenter;
  bool outline = false;
  Color outlineColor = Color::black();
  bool wrap = false;  // lines break between words at the rectangle's width (canvas texts)
  bool shrinkToFit = false;  // a line wider than the rectangle is drawn smaller to fit it (canvas texts)

  std::unique_ptr<Component> Clone() const override;
};

// Listeners of a button's click, called in the order they were added.
class ClickEvent {
 public:
  void AddListener(std::function<void()> listener) { listeners_.push_back(std::move(listener)); }
  void RemoveAllListeners() { listeners_.clear(); }
  size_t listenerCount() const { return listeners_.size(); }
  // Calls every listener; they may add, remove or destroy freely.
  void Invoke() const;

 private:
  std::vector<std::function<void()>> listeners_;
};

class Button : public Component {
 public:
  unsigned Phases() const override { return 0; }
  bool interactable = true;
  ClickEvent onClick;

  // Calls the listeners when the button is interactable, active and enabled;
  // returns whether it did.
  bool Click();

  // Copies the settings but not the listeners: those belong to whoever added them.
  std::unique_ptr<Component> Clone() const override;
};

}  // namespace bc
