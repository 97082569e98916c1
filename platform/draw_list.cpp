/*
 * Turns the scene into one flat list of draw items in drawing order. Build empties the lists and
 * has Collect walk the hierarchy once; the world's sprites, particles and texts then become items,
 * followed by one CanvasTree walk per canvas. Items point at live components and at names inside
 * their sprites, so the list must be rebuilt once those change or go away. WantedPictures is a
 * separate walk that measures how large canvas pictures appear in the window, without making any
 * items.
 */
#include "platform/draw_list.h"

#include <algorithm>
#include <cmath>

#include "platform/animation.h"
#include "platform/engine.h"

namespace bc {

namespace {
DrawItem Item(DrawItem::Kind kind, const LocalToWindow& map = {}, Rect rect = {}) {
  DrawItem item;
  item.kind = kind;
  item.map = map;
  item.rect = rect;
  return item;
}
}  // namespace

// An inactive object cuts off its whole subtree. underCanvas tells that an object above holds a
// canvas; a nested canvas is then not recorded, because the outer one's CanvasTree walk reaches
// its objects.
void DrawList::Collect(World& world, GameObject* o, bool underCanvas) {
  if (!o->activeInHierarchy()) return;
  bool canvasHere = false;
  for (const auto& c : o->components()) {
    if (!c->alive()) continue;
    Component* comp = c.get();
    if (comp->role() == Component::kCanvasRole) {
      // Set for a disabled canvas too, so texts on or below it are not mistaken for world texts.
      canvasHere = true;
      auto* canvas = static_cast<Canvas*>(comp);
      if (canvas->enabled() && !underCanvas) canvases_.push_back({canvas, sequence_++});
    } else if (auto* r = dynamic_cast<SpriteRenderer*>(comp)) {
      if (r->enabled() && r->sprite) sprites_.push_back({r, world.engine().SortingLayerIndex(r->sortingLayerName), sequence_++});
    } else if (auto* ps = dynamic_cast<ParticleSystem*>(comp)) {
      particles_.push_back(ps);
    }
  }
  // Texts outside every canvas (one on the canvas's own object is inside it).
  if (!underCanvas && !canvasHere)
    for (const auto& c : o->components())
      if (c->alive())
        if (auto* t = dynamic_cast<Text*>(c.get())) worldTexts_.push_back(t);
  for (GameObject* child : o->children()) Collect(world, child, underCanvas || canvasHere);
}

void DrawList::Build(World& world, const Letterbox& box) {
  box_ = box;
  items_.clear();
  sprites_.clear();
  particles_.clear();
  worldTexts_.clear();
  canvases_.clear();
  sequence_ = 0;
  camera_ = Camera::main(world);
  background_ = camera_ ? camera_->backgroundColor : Color::black();
  for (GameObject* root : world.roots()) Collect(world, root, false);
  // World content needs the main camera to be placed. Without one, only overlay canvases and those
  // with a camera of their own are drawn.
  if (camera_) {
    Sprites();
    Particles();
    WorldTexts();
  }
  // Camera and world canvases first, overlay canvases over them; within each by sorting order, then hierarchy order.
  std::sort(canvases_.begin(), canvases_.end(), [](const CanvasEntry& a, const CanvasEntry& b) {
    const bool ao = a.canvas->renderMode == RenderMode::ScreenSpaceOverlay, bo = b.canvas->renderMode == RenderMode::ScreenSpaceOverlay;
    // When just one of the two is an overlay, bo is true exactly when that one is b, which puts a
    // first.
    if (ao != bo) return bo;
    if (a.canvas->sortingOrder != b.canvas->sortingOrder) return a.canvas->sortingOrder < b.canvas->sortingOrder;
    return a.sequence < b.sequence;
  });
  for (const CanvasEntry& e : canvases_) {
    const Camera* cam = nullptr;
    if (e.canvas->renderMode != RenderMode::ScreenSpaceOverlay) {
      cam = e.canvas->worldCamera.get() ? e.canvas->worldCamera.get() : camera_;
      if (!cam) continue;
    }
    // The unit is measured once at the canvas root and handed down, so an image's rest size leaves
    // out scaling applied by objects further down.
    const LocalToWindow root{e.canvas->transform().localToWorld(), cam, &box_};
    CanvasTree(&e.canvas->gameObject(), cam, root.unit());
  }
}

void DrawList::Sprites() {
  // By sorting layer, then sorting order, then hierarchy order.
  std::sort(sprites_.begin(), sprites_.end(), [](const SpriteEntry& a, const SpriteEntry& b) {
    if (a.layer != b.layer) return a.layer < b.layer;
    if (a.renderer->sortingOrder != b.renderer->sortingOrder) return a.renderer->sortingOrder < b.renderer->sortingOrder;
    // std::sort may reorder equal entries, so the sequence number is what keeps hierarchy order on
    // ties.
    return a.sequence < b.sequence;
  });
  // clipped and at mirror the clip state left by the items so far, so clip items are added only on
  // a change: three sprites in a row with the same clip give one ClipOn, three sprites and one
  // ClipOff.
  bool clipped = false;
  WindowClip at;
  for (const SpriteEntry& e : sprites_) {
    const SpriteRenderer* r = e.renderer;
    if (r->color.a <= 0.002f) continue;
    const Rect b = r->localBounds();
    const LocalToWindow map{r->transform().localToWorld(), camera_, &box_};
    if (map.OffWindow(b)) continue;  // skipped before its art is looked up
    WindowClip clip;
    const bool clips = ClipInWindow(*r, camera_, box_, clip);
    // The old clip is closed before a different one opens, so ClipOn items never nest.
    if (clipped && (!clips || clip.x0 != at.x0 || clip.y0 != at.y0 || clip.x1 != at.x1 || clip.y1 != at.y1)) {
      items_.push_back(Item(DrawItem::Kind::ClipOff));
      clipped = false;
    }
    if (clips && !clipped) {
      DrawItem on = Item(DrawItem::Kind::ClipOn);
      on.clip = clip;
      items_.push_back(on);
      clipped = true;
      at = clip;
    }
    const Sprite& s = *r->sprite;
    DrawItem item = Item(DrawItem::Kind::Sprite, map, b);
    item.color = r->color;
    // The art is looked up by texture name, or by the sprite's own name when it has no texture.
    item.art = s.texture.empty() ? &s.name : &s.texture;
    item.renderer = r;
    items_.push_back(item);
  }
  // Closes a clip left open by the last sprite, which would otherwise reach into the particles and
  // texts that follow.
  if (clipped) items_.push_back(Item(DrawItem::Kind::ClipOff));
}

void DrawList::Particles() {
  for (ParticleSystem* ps : particles_) {
    // Collect takes particle systems and world texts whether enabled or not, so both are checked
    // when their items are made.
    if (!ps->enabled()) continue;
    for (const Particle& p : ps->particles()) {
      const Vector3 c = camera_->WorldToScreenPoint(p.position);
      // The radius is found by projecting a second point half a size to the side, so the camera's
      // zoom and rotation are accounted for. If the two points lie 30 and 40 apart on screen, the
      // distance is 50, and a box scale of 0.5 makes half 25.
      const Vector3 edge = camera_->WorldToScreenPoint(p.position + Vector3{p.size / 2, 0, 0});
      DrawItem item = Item(DrawItem::Kind::Particle);
      item.color = p.color;
      item.half = std::hypot(edge.x - c.x, edge.y - c.y) * box_.scale;
      item.centre = box_.ScreenToWindow({c.x, c.y});
      items_.push_back(item);
    }
  }
}

void DrawList::WorldTexts() {
  for (Text* t : worldTexts_) {
    if (!t->enabled()) continue;
    DrawItem item = Item(DrawItem::Kind::Text, {t->transform().localToWorld(), camera_, &box_});
    item.text = t;
    item.fontUnit = kWorldTextUnit;
    items_.push_back(item);
  }
}

void DrawList::CanvasTree(GameObject* o, const Camera* cam, float canvasUnit) {
  if (!o->activeInHierarchy()) return;
  // A disabled canvas hides everything below it, also when it is nested in an enabled one.
  if (Canvas* c = o->GetComponent<Canvas>(); c && !c->enabled()) return;
  const RectTransform* rt = o->GetComponent<RectTransform>();
  const Rect rect = rt ? rt->rect() : Rect{};
  const LocalToWindow map{o->transform().localToWorld(), cam, &box_};
  if (Image* img = o->GetComponent<Image>();
      img && img->enabled() && img->color.a > 0.002f && rect.width > 0 && rect.height > 0) {
    DrawItem item = Item(DrawItem::Kind::Image, map, rect);
    item.color = img->color;
    // An image without a sprite still makes an item, with its colour but no art set.
    if (const Sprite* s = img->sprite.get()) item.art = s->texture.empty() ? &s->name : &s->texture;
    item.image = img;
    item.restWidth = rect.width * canvasUnit;
    item.restHeight = rect.height * canvasUnit;
    items_.push_back(item);
  }
  if (Text* t = o->GetComponent<Text>(); t && t->enabled()) {
    DrawItem item = Item(DrawItem::Kind::Text, map, rect);
    item.text = t;
    items_.push_back(item);
  }
  // Children follow their parent's image and text, so they are drawn after them.
  for (GameObject* child : o->children()) CanvasTree(child, cam, canvasUnit);
}

namespace {
// Neither activity nor enabled is checked here, so pictures in hidden parts of a canvas are
// measured as well. An object without a RectTransform passes its parent's size on.
void WantedUnder(GameObject* o, Rect parent, float unit, std::vector<WantedPicture>& out) {
  Rect rect = parent;
  if (const RectTransform* rt = o->GetComponent<RectTransform>()) {
    // Only the size is kept, so the parent can be taken as centred on its origin.
    const Rect r = rt->RectIn({-parent.width / 2, -parent.height / 2, parent.width, parent.height});
    rect = {0, 0, r.width, r.height};
  }
  if (const Image* img = o->GetComponent<Image>(); img && img->sprite && rect.width > 0 && rect.height > 0) {
    const Sprite& s = *img->sprite;
    float w = rect.width, h = rect.height;
    if (img->preserveAspect && s.size.y > 0) {
      const float aspect = s.size.x / s.size.y;
      // Shrinks the longer side to the sprite's shape: a square sprite in a 200 by 100 rectangle
      // is measured as 100 by 100.
      if (w / h > aspect) w = h * aspect;
      else h = w / aspect;
    }
    out.push_back({s.texture.empty() ? &s.name : &s.texture, w * unit, h * unit});
  }
  for (GameObject* child : o->children()) WantedUnder(child, rect, unit, out);
}

void WantedIn(World& world, GameObject* o, const Letterbox& box, std::vector<WantedPicture>& out) {
  if (!o->activeInHierarchy()) return;
  if (Canvas* c = o->WithRole<Canvas>(Component::kCanvasRole); c && c->enabled()) {
    const Camera* cam = nullptr;
    if (c->renderMode != RenderMode::ScreenSpaceOverlay) {
      cam = c->worldCamera.get() ? c->worldCamera.get() : Camera::main(world);
      if (!cam) return;
    }
    const LocalToWindow root{o->transform().localToWorld(), cam, &box};
    const Vector2 size = c->size();
    for (GameObject* child : o->children()) WantedUnder(child, {0, 0, size.x, size.y}, root.unit(), out);
    // WantedUnder has covered everything below, nested canvases included, so going on would list
    // pictures twice.
    return;
  }
  for (GameObject* child : o->children()) WantedIn(world, child, box, out);
}
}  // namespace

void WantedPictures(World& world, const Letterbox& box, std::vector<WantedPicture>& out) {
  // The old contents are replaced. A picture used by several images gets an entry for each, with
  // its own size.
  out.clear();
  for (GameObject* root : world.roots()) WantedIn(world, root, box, out);
}

}  // namespace bc
