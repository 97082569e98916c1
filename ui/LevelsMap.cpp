#include "ui/LevelsMap.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "account/InitScript.h"
#include "platform/engine.h"
#include "platform/ui.h"
#include "play/LevelManager.h"
#include "ui/BoardScenery.h"
#include "ui/Hud.h"

namespace bc {

int CountLevelFiles(const Resources& resources) { return resources.CountNumbered("Levels/"); }

int MapLevelCount(World& world) {
  if (LevelsMap* map = world.FindObjectOfType<LevelsMap>(true)) return map->count();
  return CountLevelFiles(world.engine().resources());
}

Vector3 LevelsMap::PathPoint(float t) const {
  return transform().position() + Vector3{2.6f * std::sin(t * 0.9f), t * markerSpacing - 6, 0};
}

Vector3 LevelsMap::MarkerPosition(int level) const { return PathPoint(static_cast<float>(level - 1)); }

namespace {

SpriteRef MapSprite(Engine& e, const std::string& n, Vector2 size) {
  SpriteRef s = e.sprites().Find(n);
  if (!s) {
    Sprite sp;
    sp.name = n;
    sp.size = size;
    sp.texture = n;
    s = e.sprites().Add(std::move(sp));
  }
  return s;
}

}  // namespace

void LevelsMap::BuildScenery() {
  World& w = world();
  Engine& e = engine();
  // Square stretches of land, wider than the view, from below the first marker
  // to well above the last; three kinds of stretch, so only three pictures are made.
  constexpr float kTile = 16;
  GameObject* ground = w.CreateObject("Ground", &gameObject());
  const float from = MarkerPosition(1).y - kTile, to = MarkerPosition(std::max(count_, 1)).y + 2.5f * kTile;
  const int tiles = static_cast<int>(std::ceil((to - from) / kTile));
  static const int kKinds[] = {0, 1, 0, 2};
  for (int i = 0; i < tiles; ++i) {
    GameObject* t = w.CreateObject("Land" + std::to_string(i), ground);
    t->transform().position({transform().position().x, from + kTile * (static_cast<float>(i) + 0.5f), 0});
    auto* r = t->AddComponent<SpriteRenderer>();
    // The land of the band of levels whose markers stand on the stretch's middle, as their boards' scenes.
    const float middle = from + kTile * (static_cast<float>(i) + 0.5f) - transform().position().y;
    const int level = static_cast<int>(std::floor((middle + 6) / markerSpacing)) + 1;
    const int band = BoardScenery::SceneOf(std::clamp(level, 1, std::max(count_, 1)));
    const std::string kind = std::to_string(kKinds[i % 4]);
    r->sprite = MapSprite(e, band == 0 ? "map_ground_" + kind : "map_ground_" + std::to_string(band) + "_" + kind, {kTile, kTile});
    r->sortingOrder = -20;
  }
  // Three stepping stones between each marker and the next, along the same curve.
  GameObject* path = w.CreateObject("Path", &gameObject());
  for (int n = 1; n < count_; ++n)
    for (float f : {0.28f, 0.5f, 0.72f}) {
      GameObject* d = w.CreateObject("Dot", path);
      d->transform().position(PathPoint(static_cast<float>(n - 1) + f));
      auto* r = d->AddComponent<SpriteRenderer>();
      r->sprite = MapSprite(e, "map_path_dot", {0.34f, 0.34f});
      r->sortingOrder = -10;
    }
}

void LevelsMap::Build(int count) {
  World& w = world();
  Engine& e = engine();
  count_ = count;
  GameObject* levels = gameObject().Find("Levels");
  if (!levels) levels = w.CreateObject("Levels", &gameObject());
  auto sprite = [&](const std::string& n, Vector2 size) { return MapSprite(e, n, size); };
  for (int n = 1; n <= count; ++n) {
    GameObject* m = w.CreateObject("Level" + std::to_string(n), levels);
    m->transform().position(MarkerPosition(n));
    auto* r = m->AddComponent<SpriteRenderer>();
    r->sprite = sprite("map_marker", {1.2f, 1.2f});
    r->sortingOrder = 1;
    GameObject* body = w.CreateObject("Body", m);
    GameObject* number = w.CreateObject("Number", body);
    number->AddComponent<Text>()->fontSize = 24;
    number->AddComponent<MapLevelNumber>();
    for (int k = 1; k <= 3; ++k) {
      GameObject* star = w.CreateObject("Star" + std::to_string(k), m);
      star->transform().localPosition({0.45f * static_cast<float>(k - 2), 0.7f, 0});
      auto* sr = star->AddComponent<SpriteRenderer>();
      sr->sprite = sprite("map_star", {0.4f, 0.4f});
      sr->sortingOrder = 2;
      star->SetActive(false);
    }
    // A locked marker is greyed with a padlock badge at its lower right, its number still shown.
    GameObject* lock = w.CreateObject("Lock", m);
    lock->transform().localPosition({0.38f, -0.36f, 0});
    auto* lr = lock->AddComponent<SpriteRenderer>();
    lr->sprite = sprite("map_lock", {0.45f, 0.45f});
    lr->sortingOrder = 3;
    // Tests and scripts can pick a marker by its path.
    GameObject* button = m;
    button->AddComponent<Button>()->onClick.AddListener([this, n] { SelectLevel(n); });
  }
  BuildScenery();
}

int LevelsMap::Subscribe(std::function<void(int)> fn) {
  handlers_.emplace_back(nextHandler_, std::move(fn));
  return nextHandler_++;
}

void LevelsMap::Unsubscribe(int id) {
  std::erase_if(handlers_, [id](const auto& h) { return h.first == id; });
}

bool LevelsMap::IsLocked(int level) const {
  return level > 1 && engine().settings().GetInt(InitScript::GetLevelKey(level - 1), 0) <= 0;
}

int LevelsMap::LastUnlocked() const {
  int last = count_ > 0 ? 1 : 0;
  for (int n = 2; n <= count_; ++n)
    if (!IsLocked(n)) last = n;
  return last;
}

GameObject* LevelsMap::Marker(int level) const {
  return gameObject().Find("Levels/Level" + std::to_string(level));
}

namespace {
// The level a marker's name gives ("Level" and the number as written out), or 0.
int MarkerLevel(std::string_view name, int count) {
  constexpr std::string_view kPrefix = "Level";
  if (name.size() <= kPrefix.size() || name.size() > kPrefix.size() + 9 || name.substr(0, kPrefix.size()) != kPrefix)
    return 0;
  const std::string_view digits = name.substr(kPrefix.size());
  if (digits[0] == '0') return 0;
  int level = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    level = level * 10 + (c - '0');
  }
  return level <= count ? level : 0;
}
}  // namespace

void LevelsMap::Refresh() {
  Settings& s = engine().settings();
  // Each level's marker as Marker() finds it (the first child of that name),
  // from one pass over the markers' folder.
  std::vector<GameObject*> markers(static_cast<size_t>(std::max(count_, 0)) + 1, nullptr);
  if (GameObject* levels = gameObject().Find("Levels"))
    for (GameObject* c : levels->children())
      if (const int n = MarkerLevel(c->name(), count_); n > 0 && !markers[static_cast<size_t>(n)])
        markers[static_cast<size_t>(n)] = c;
  // Each level's stars read once: a level is locked while the one before has none (as IsLocked).
  std::vector<int> stars(markers.size(), 0);
  for (int n = 1; n <= count_; ++n) stars[static_cast<size_t>(n)] = s.GetInt(InitScript::GetLevelKey(n), 0);
  auto locked = [&](int n) { return n > 1 && stars[static_cast<size_t>(n - 1)] <= 0; };
  int lastUnlocked = count_ > 0 ? 1 : 0;  // as LastUnlocked
  for (int n = 1; n <= count_; ++n) {
    if (n > 1 && !locked(n)) lastUnlocked = n;
    GameObject* m = markers[static_cast<size_t>(n)];
    if (!m) continue;
    static constexpr std::string_view kStars[] = {"Star1", "Star2", "Star3"};
    for (int k = 1; k <= 3; ++k)
      if (GameObject* star = m->Find(kStars[k - 1])) star->SetActive(k <= stars[static_cast<size_t>(n)]);
    const bool isLocked = locked(n);
    if (GameObject* lock = m->Find("Lock")) lock->SetActive(isLocked);
    if (auto* r = m->GetComponent<SpriteRenderer>()) r->color = isLocked ? Color{0.62f, 0.62f, 0.66f, 1} : Color::white();
  }
  if (GameObject* avatar = gameObject().Find("Character"))
    if (count_ > 0) avatar->transform().position(MarkerPosition(lastUnlocked) + Vector3{0, 0.9f, 0});
}

Camera* LevelsMap::MapCamera() const { return Camera::main(world()); }

float LevelsMap::TopInsetUnits() const {
  const Camera* cam = MapCamera();
  const int h = engine().input().screenHeight();
  return cam && h > 0 ? topInset * 2 * cam->orthographicSize / static_cast<float>(h) : 0;
}

// Moves a camera height so that the bars' lower edge falls midway between two
// markers, down (at most one spacing) or to the nearest: no marker is then half
// hidden under them.
float LevelsMap::BetweenMarkers(float y, bool down) const {
  const Camera* cam = MapCamera();
  if (!cam || markerSpacing <= 0) return y;
  const float edge = y + cam->orthographicSize - TopInsetUnits() - MarkerPosition(1).y;
  const float k = down ? std::floor(edge / markerSpacing - 0.5f) : std::round(edge / markerSpacing - 0.5f);
  return y - (edge - (k + 0.5f) * markerSpacing);
}

// The camera's height between two bounds: at the lowest the first marker sits
// near the bottom of the view, at the highest the last one just under the bars.
float LevelsMap::ClampY(float y) const {
  const Camera* cam = MapCamera();
  const float half = cam ? cam->orthographicSize : 0, top = TopInsetUnits();
  const float first = MarkerPosition(1).y, last = MarkerPosition(std::max(count_, 1)).y;
  const float low = BetweenMarkers(first + half - edgeMargin, true);
  const float high = last - half + top + edgeMargin;
  return std::clamp(y, low, std::max(low, high));
}

void LevelsMap::CenterOn(int level) {
  Camera* cam = MapCamera();
  if (!cam || count_ < 1) return;
  const Vector3 p = cam->transform().position();
  // Centred in the part of the view the bars leave free.
  const float y = MarkerPosition(std::clamp(level, 1, count_)).y + TopInsetUnits() / 2;
  cam->transform().position({p.x, ClampY(BetweenMarkers(y, false)), p.z});
}

void LevelsMap::OnEnable() {
  Refresh();
  pressed_ = dragging_ = false;
  velocity_ = 0;
  // The map also refreshes behind the board at a win; the camera is the level's then.
  LevelManager* lm = LevelManager::THIS(engine());
  if (!lm || lm->gameStatus() == GameState::Map) CenterOn(LastUnlocked());
}

bool LevelsMap::SelectLevel(int level) {
  if (level < 1 || level > count_ || IsLocked(level)) return false;
  const auto handlers = handlers_;  // a handler may unsubscribe
  for (const auto& h : handlers) h.second(level);
  return true;
}

void LevelsMap::Glide(Camera& cam, float dt) {
  if (std::fabs(velocity_) < 0.05f) {
    velocity_ = 0;
    return;
  }
  const Vector3 c = cam.transform().position();
  const float want = c.y + velocity_ * dt, y = ClampY(want);
  cam.transform().position({c.x, y, c.z});
  velocity_ = y != want ? 0 : velocity_ * std::exp(-glideFriction * dt);  // an end of the map stops it
}

void LevelsMap::Update() {
  LevelManager* lm = LevelManager::THIS(engine());
  Camera* cam = MapCamera();
  if (!scrolling || !cam || (lm && lm->gameStatus() != GameState::Map)) {
    pressed_ = false;
    velocity_ = 0;
    return;
  }
  Input& in = engine().input();
  const Vector2 p = in.mousePosition().xy();
  const float dt = std::max(engine().clock().unscaledDeltaTime(), 1e-4f);
  // A wheel notch away from the player glides the map on towards the later levels.
  if (in.scrollDelta() != 0 && !pressed_ && !engine().ui().IsPointerOverUI()) velocity_ += in.scrollDelta() * wheelSpeed;
  if (in.GetMouseButtonDown() && !engine().ui().IsPointerOverUI()) {
    pressed_ = true;
    dragging_ = false;
    pressAt_ = p;
    pressCameraY_ = lastCameraY_ = cam->transform().position().y;
    velocity_ = 0;  // a press catches a gliding map
  }
  if (!pressed_) {
    Glide(*cam, dt);
    return;
  }
  const float dy = p.y - pressAt_.y;
  if (std::fabs(dy) > dragThreshold || std::fabs(p.x - pressAt_.x) > dragThreshold) dragging_ = true;
  if (dragging_) {
    const float perPixel = 2 * cam->orthographicSize / static_cast<float>(std::max(in.screenHeight(), 1));
    const Vector3 c = cam->transform().position();
    const float y = ClampY(pressCameraY_ - dy * perPixel);
    cam->transform().position({c.x, y, c.z});
    // The speed of the last few frames: a drag held still before the release leaves none.
    velocity_ = 0.5f * velocity_ + 0.5f * (y - lastCameraY_) / dt;
    lastCameraY_ = y;
  }
  if (in.GetMouseButtonUp()) {
    pressed_ = false;
    if (dragging_) return;  // a flick keeps its speed and glides on
    velocity_ = 0;
    const Vector3 world = cam->ScreenToWorldPoint({p.x, p.y, 0});
    int best = 0;
    float bestD = tapRadius;
    for (int n = 1; n <= count_; ++n) {
      const Vector3 m = MarkerPosition(n);
      const float d = std::hypot(m.x - world.x, m.y - world.y);
      if (d <= bestD) bestD = d, best = n;
    }
    if (best) SelectLevel(best);
  }
}

}  // namespace bc
