// One frame's drawing as a list: the scene walk over sprites, particles,
// world texts and canvases is done once here, and every back end (the
// desktop's SDL, the browser's Canvas 2D, the headless recorder) only
// executes the items in order. Building reuses the list's buffers, so a
// frame in steady play allocates nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/letterbox.h"
#include "platform/render.h"

namespace bc {

class ParticleSystem;

// One thing to draw, fixed in size. Pointers are into the scene and hold
// while the frame draws (nothing is destroyed between building and drawing).
struct DrawItem {
  enum class Kind : uint8_t {
    Sprite,    // a world sprite: renderer, its local bounds, map
    Particle,  // a particle: window centre and half size, colour
    Text,      // a text: canvas texts with their rectangle, world texts with none
    Image,     // a canvas image: image, its rectangle; art is null for a plain rectangle
    ClipOn,    // the sprites that follow keep inside clip (window pixels)
    ClipOff,
  };
  Kind kind = Kind::Sprite;
  LocalToWindow map;   // the object's local units to window pixels
  Rect rect;           // Sprite: localBounds(); Image and Text: the rectangle
  Color color;
  const std::string* art = nullptr;  // the art's name: the sprite's texture, else its own name
  const SpriteRenderer* renderer = nullptr;
  const Image* image = nullptr;
  const Text* text = nullptr;
  float fontUnit = 1;  // Text: local units per font unit
  Vector2 centre;      // Particle
  float half = 0;      // Particle
  WindowClip clip;     // ClipOn
  // Image: its rectangle's size in window pixels as its canvas lays it out,
  // leaving out the scales of the objects between (a popup that opens grows
  // to it): the size a picture made for it should have.
  float restWidth = 0, restHeight = 0;
};

// World units per font unit for texts outside any canvas.
constexpr float kWorldTextUnit = 1.0f / 64;

// A picture a canvas may show: its art and its size in window pixels as laid
// out (closed popups included), to be made before it is shown.
struct WantedPicture {
  const std::string* art = nullptr;  // valid until the scene changes
  float width = 0, height = 0;
};

// Every canvas image with a sprite under the world's root canvases, hidden
// subtrees included (their rectangles worked out as the layout would), into
// out (cleared first; its room is kept).
void WantedPictures(World& world, const Letterbox& box, std::vector<WantedPicture>& out);

class DrawList {
 public:
  DrawList() = default;
  DrawList(const DrawList&) = delete;  // items point at box
  DrawList& operator=(const DrawList&) = delete;

  // Walks the world as it stands and lists what the frame draws, back to front.
  void Build(World& world, const Letterbox& box);

  const Letterbox& box() const { return box_; }
  const Camera* camera() const { return camera_; }  // the main camera; none: only overlay canvases draw
  Color background() const { return background_; }
  const std::vector<DrawItem>& items() const { return items_; }

 private:
  struct SpriteEntry {
    SpriteRenderer* renderer;
    int layer;
    uint32_t sequence;  // hierarchy order, so sorting keeps it among equals
  };
  struct CanvasEntry {
    Canvas* canvas;
    uint32_t sequence;
  };
  void Collect(World& world, GameObject* o, bool underCanvas);
  void Sprites();
  void Particles();
  void WorldTexts();
  void CanvasTree(GameObject* o, const Camera* cam, float canvasUnit);

  Letterbox box_;
  const Camera* camera_ = nullptr;
  Color background_ = Color::black();
  std::vector<DrawItem> items_;
  // The walk's buffers, kept from frame to frame.
  std::vector<SpriteEntry> sprites_;
  std::vector<ParticleSystem*> particles_;
  std::vector<Text*> worldTexts_;
  std::vector<CanvasEntry> canvases_;
  uint32_t sequence_ = 0;
};

}  // namespace bc
