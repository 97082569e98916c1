#include "platform/ui.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

#include "platform/engine.h"

namespace bc {
namespace {

// One object under a canvas as the layout walk meets it.
struct Node {
  GameObject* object = nullptr;
  Camera* camera = nullptr;  // what maps the root canvas's world onto the screen; none: world is pixels
  Vector2 size;              // the object's rectangle, canvas units, centred on its transform
  int sortingOrder = 0;
  bool shown = false;        // active and under enabled canvases only
};
using Visitor = std::function<void(const Node&)>;

Camera* CanvasCamera(const Canvas& canvas) {
  if (canvas.renderMode == RenderMode::ScreenSpaceOverlay) return nullptr;
  if (Camera* cam = canvas.worldCamera.get()) return cam;
  return Camera::main(canvas.world());
}

// Puts a screen-space canvas where its rectangle covers the screen; a camera
// canvas without a camera falls back to the overlay placement.
void PlaceRootCanvas(Canvas& canvas, Camera* camera, Vector2 size) {
  if (canvas.renderMode == RenderMode::WorldSpace) return;
  Transform& t = canvas.transform();
  if (camera) {
    const float k = size.y > 0 ? 2 * camera->orthographicSize / size.y : 1;
    const Vector3 eye = camera->transform().position();
    t.position({eye.x, eye.y, eye.z + canvas.planeDistance});
    t.rotationZ(camera->transform().rotationZ());
    t.localScale({k, k, 1});
  } else {
    const Input& in = canvas.engine().input();
    const float s = canvas.scaleFactor();
    t.position({static_cast<float>(in.screenWidth()) / 2, static_cast<float>(in.screenHeight()) / 2, t.position().z});
    t.rotationZ(0);
    t.localScale({s, s, 1});
  }
}

// What a mark keeps of an element's rectangle and transform (after the layout wrote them).
void Take(Ui::Mark& m, GameObject* o, RectTransform* rt) {
  m.object = o;
  m.rect = rt;
  m.localPosition = o->transform().localPosition();
  if (!rt) return;
  m.anchorMin = rt->anchorMin;
  m.anchorMax = rt->anchorMax;
  m.pivot = rt->pivot;
  m.anchoredPosition = rt->anchoredPosition;
  m.sizeDelta = rt->sizeDelta;
  const Rect r = rt->rect();
  m.size = {r.width, r.height};
}

// Bit for bit, so a -0 or a NaN written over a value counts as a change.
template <class T>
bool Eq(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

bool Same(const Ui::Mark& m) {
  const RectTransform* rt = m.rect;
  if (!Eq(m.object->transform().localPosition(), m.localPosition)) return false;
  if (!rt) return true;
  const Rect r = rt->rect();
  return Eq(rt->anchorMin, m.anchorMin) && Eq(rt->anchorMax, m.anchorMax) && Eq(rt->pivot, m.pivot) &&
         Eq(rt->anchoredPosition, m.anchoredPosition) && Eq(rt->sizeDelta, m.sizeDelta) &&
         Eq(Vector2{r.width, r.height}, m.size);
}

// A root canvas's placement: what it is placed from (its fields, its camera) and where it stands.
void TakeRoot(Ui::Mark& m, Canvas& canvas, Camera* camera) {
  m.canvas = &canvas;
  m.mode = canvas.renderMode;
  m.referenceResolution = canvas.referenceResolution;
  m.match = canvas.matchWidthOrHeight;
  m.planeDistance = canvas.planeDistance;
  m.camera = camera;
  if (camera) {
    m.cameraPosition = camera->transform().position();
    m.cameraRotation = camera->transform().rotationZ();
    m.cameraSize = camera->orthographicSize;
  }
  const Transform& t = canvas.transform();
  m.position = t.position();
  m.rotation = t.rotationZ();
  m.scale = t.localScale();
}

Camera* CanvasCamera(const Canvas& canvas);

bool SameRoot(const Ui::Mark& m) {
  const Canvas& canvas = *m.canvas;
  if (canvas.renderMode != m.mode || !Eq(canvas.referenceResolution, m.referenceResolution) ||
      !Eq(canvas.matchWidthOrHeight, m.match) || !Eq(canvas.planeDistance, m.planeDistance))
    return false;
  Camera* camera = CanvasCamera(canvas);
  if (camera != m.camera) return false;
  if (camera && (!Eq(camera->transform().position(), m.cameraPosition) ||
                 !Eq(camera->transform().rotationZ(), m.cameraRotation) || !Eq(camera->orthographicSize, m.cameraSize)))
    return false;
  const Transform& t = canvas.transform();
  return Eq(t.position(), m.position) && Eq(t.rotationZ(), m.rotation) && Eq(t.localScale(), m.scale);
}

void Visit(GameObject* o, const Node* parent, const Visitor& visit, std::vector<Ui::Mark>* marks) {
  // Hidden trees (closed popups) are laid out when they are shown again.
  if (!o->activeInHierarchy()) return;
  Canvas* canvas = o->WithRole<Canvas>(Component::kCanvasRole);
  RectTransform* rt = o->WithRole<RectTransform>(Component::kRectRole);
  Node node;
  node.object = o;
  if (!parent) {
    if (!canvas) {
      for (GameObject* c : o->children()) Visit(c, nullptr, visit, marks);
      return;
    }
    node.camera = CanvasCamera(*canvas);
    node.size = canvas->size();
    node.sortingOrder = canvas->sortingOrder;
    node.shown = o->activeInHierarchy() && canvas->enabled();
    PlaceRootCanvas(*canvas, node.camera, node.size);
    if (rt) {
      if (canvas->renderMode != RenderMode::WorldSpace) rt->sizeDelta = node.size;
      rt->layoutSize(node.size);
    }
  } else {
    node.camera = parent->camera;
    node.size = parent->size;
    node.sortingOrder = parent->sortingOrder;
    node.shown = parent->shown && o->activeInHierarchy();
    if (rt) {
      const Rect r = rt->RectIn({-parent->size.x / 2, -parent->size.y / 2, parent->size.x, parent->size.y});
      node.size = {r.width, r.height};
      rt->layoutSize(node.size);
      const Vector2 c = r.center();
      o->transform().localPosition({c.x, c.y, o->transform().localPosition().z});
    }
    if (canvas) {
      node.shown = node.shown && canvas->enabled();
      if (canvas->overrideSorting) node.sortingOrder = canvas->sortingOrder;
    }
  }
  if (marks) {
    Ui::Mark& m = marks->emplace_back();
    Take(m, o, rt);
    if (!parent) TakeRoot(m, *canvas, node.camera);
  }
  if (visit) visit(node);
  for (GameObject* c : o->children()) Visit(c, &node, visit, marks);
}

// Only the trees of root canvases hold interface elements; the rest of the scene is never walked.
// kept: a list kept between walks for the canvases walked (a visitor may add or
// remove canvases); a walk started from a visitor copies a list of its own.
void Walk(const std::vector<Canvas*>& canvases, std::vector<Canvas*>& kept, bool& walking, const Visitor& visit,
          std::vector<Ui::Mark>* marks = nullptr) {
  std::vector<Canvas*> own;
  std::vector<Canvas*>& roots = walking ? own : kept;
  const bool outermost = !walking;
  walking = true;
  roots.assign(canvases.begin(), canvases.end());
  for (Canvas* c : roots) {
    GameObject* o = &c->gameObject();
    if (!c->alive() || (o->parent() && o->parent()->GetComponentInParent<Canvas>())) continue;
    Visit(o, nullptr, visit, marks);
  }
  if (outermost) walking = false;
}

Rect OnScreen(const GameObject& o, Vector2 size, const Camera* camera) {
  const Transform::Matrix m = o.transform().localToWorld();
  const float hx = size.x / 2, hy = size.y / 2;
  float minX = std::numeric_limits<float>::max(), minY = minX;
  float maxX = std::numeric_limits<float>::lowest(), maxY = maxX;
  for (Vector3 corner : {Vector3{-hx, -hy}, Vector3{hx, -hy}, Vector3{hx, hy}, Vector3{-hx, hy}}) {
    const Vector3 world = m.Apply(corner);
    const Vector3 screen = camera ? camera->WorldToScreenPoint(world) : world;
    minX = std::min(minX, screen.x);
    maxX = std::max(maxX, screen.x);
    minY = std::min(minY, screen.y);
    maxY = std::max(maxY, screen.y);
  }
  return {minX, minY, maxX - minX, maxY - minY};
}

// Graphics take the pointer when one of them is enabled with raycastTarget; a
// button with no graphic of its own takes it over its rectangle.
bool IsTarget(const GameObject& o) {
  bool anyGraphic = false;
  for (const auto& c : o.components())
    if (c->alive())
      if (const auto* g = dynamic_cast<const Graphic*>(c.get())) {
        if (g->isActiveAndEnabled() && g->raycastTarget) return true;
        anyGraphic = true;
      }
  if (anyGraphic) return false;
  const Button* b = o.GetComponent<Button>();
  return b && b->isActiveAndEnabled();
}

}  // namespace

bool Ui::LaidOut() const {
  if (!marked_) return false;
  const World& world = engine_->world();
  const Input& in = engine_->input();
  if (world.interfaceVersion() != markedInterface_ || uiVersion_ != markedUi_ || in.screenWidth() != markedWidth_ || in.screenHeight() != markedHeight_)
    return false;
  for (const Mark& m : marks_)
    if (!Same(m) || (m.canvas && !SameRoot(m))) return false;
  return true;
}

void Ui::Layout() {
  // A layout asked for from inside a walk (a visitor's) lays out as it always did.
  if (walking_) {
    Walk(canvases_, walkRoots_, walking_, nullptr);
    return;
  }
  if (LaidOut()) return;
  marks_.clear();
  Walk(canvases_, walkRoots_, walking_, nullptr, &marks_);
  const World& world = engine_->world();
  marked_ = true;
  markedInterface_ = world.interfaceVersion();
  markedUi_ = uiVersion_;
  markedWidth_ = engine_->input().screenWidth();
  markedHeight_ = engine_->input().screenHeight();
}

void Ui::Register(Canvas* canvas) {
  ++uiVersion_;
  if (std::find(canvases_.begin(), canvases_.end(), canvas) == canvases_.end()) canvases_.push_back(canvas);
}

void Ui::Unregister(Canvas* canvas) {
  ++uiVersion_;
  std::erase(canvases_, canvas);
}

void Ui::RegisterCamera(Camera* camera) {
  ++uiVersion_;
  if (std::find(cameras_.begin(), cameras_.end(), camera) == cameras_.end()) cameras_.push_back(camera);
}

void Ui::UnregisterCamera(Camera* camera) {
  ++uiVersion_;
  std::erase(cameras_, camera);
}

Rect Ui::ScreenRect(const RectTransform& rect) {
  Layout();
  const Canvas* root = nullptr;
  for (const GameObject* o = &rect.gameObject(); o; o = o->parent())
    if (const Canvas* c = o->GetComponent<Canvas>()) root = c;
  const Rect r = rect.rect();
  return OnScreen(rect.gameObject(), {r.width, r.height}, root ? CanvasCamera(*root) : nullptr);
}

GameObject* Ui::ElementAt(Vector2 screen) {
  // One reference captured, so the visitor fits in the function object without memory of its own.
  struct Hit {
    Vector2 screen;
    GameObject* best = nullptr;
    int bestOrder = std::numeric_limits<int>::min();
  } hit{screen};
  Walk(canvases_, walkRoots_, walking_, [&hit](const Node& n) {
    if (!n.shown || n.sortingOrder < hit.bestOrder || !IsTarget(*n.object)) return;
    if (!OnScreen(*n.object, n.size, n.camera).Contains(hit.screen)) return;
    hit.best = n.object;  // later in the walk draws on top of earlier at equal order
    hit.bestOrder = n.sortingOrder;
  });
  return hit.best;
}

bool Ui::IsPointerOverUI(Vector2 screen) { return ElementAt(screen) != nullptr; }

bool Ui::IsPointerOverUI() { return IsPointerOverUI(engine_->input().mousePosition().xy()); }

Button* Ui::ButtonAt(Vector2 screen) {
  for (GameObject* o = ElementAt(screen); o; o = o->parent()) {
    for (Button* b : o->GetComponents<Button>())
      if (b->isActiveAndEnabled()) return b;
    if (o->GetComponent<Canvas>()) break;  // clicks do not leave their canvas
  }
  return nullptr;
}

bool Ui::ClickPath(std::string_view path) {
  GameObject* o = engine_->world().Find(path);
  Button* b = o ? o->GetComponent<Button>() : nullptr;
  return b && b->Click();
}

void Ui::Press(Vector2 screen) { pressed_ = ButtonAt(screen); }

void Ui::Release(Vector2 screen) {
  const Ref<Button> pressed = std::move(pressed_);
  pressed_ = nullptr;
  Button* b = ButtonAt(screen);
  if (b && pressed.get() == b) b->Click();
}

void Ui::ProcessPointer() {
  Layout();
  const Input& in = engine_->input();
  const bool down = in.GetMouseButtonDown(), up = in.GetMouseButtonUp();
  if (!down && !up) return;
  const Vector2 p = in.mousePosition().xy();
  if (down && up && in.GetMouseButton()) {
    // Released and pressed again within the frame.
    Release(p);
    Press(p);
    return;
  }
  if (down) Press(p);
  if (up) Release(p);
}

}  // namespace bc
