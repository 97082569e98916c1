// What the player sees of the map and the level's bar: markers that never sit
// half under the map's top bars, and bar texts that keep clear of each other
// and of the buttons beside them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "account/InitScript.h"
#include "app/LevelSim.h"
#include "platform/headless/headless.h"
#include "platform/engine.h"
#include "platform/render.h"
#include "ui/LevelsMap.h"

namespace bc {
namespace {

// A run opened on the map; its output is not wanted.
SimOptions OnTheMap() {
  SimOptions o;
  o.fromMap = true;
  return o;
}
void Quiet(const std::string&) {}

// A rectangle's layout in screen pixels, worked out from the canvas down.
Rect Layout(const GameObject& o, Rect screen) {
  const auto* rt = o.GetComponent<RectTransform>();
  const GameObject* parent = o.parent();
  if (!rt || o.GetComponent<Canvas>() || !parent || !parent->GetComponent<RectTransform>()) return screen;
  return rt->RectIn(Layout(*parent, screen));
}

// Where a label's letters fall: DejaVu Sans is about 0.62 em a character and
// 0.32 em a space; leading and trailing spaces show nothing.
Rect TextBox(const Text& t, Rect r) {
  const float em = static_cast<float>(t.fontSize);
  auto width = [em](const std::string& s) {
    float w = 0;
    for (char c : s) w += (c == ' ' ? 0.32f : 0.62f) * em;
    return w;
  };
  const size_t first = t.text.find_first_not_of(' '), last = t.text.find_last_not_of(' ');
  const float w = width(t.text), h = 0.8f * em;
  const int col = static_cast<int>(t.alignment) % 3;
  const float x = col == 0 ? r.x : col == 1 ? r.center().x - w / 2 : r.x + r.width - w;
  if (first == std::string::npos) return {x, r.center().y, 0, 0};
  const float lead = width(t.text.substr(0, first)), letters = width(t.text.substr(first, last - first + 1));
  return {x + lead, r.center().y - h / 2, letters, h};
}

bool Overlap(Rect a, Rect b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

bool Within(const GameObject* o, const GameObject* ancestor) {
  for (; o; o = o->parent())
    if (o == ancestor) return true;
  return false;
}

void Collect(GameObject* o, std::vector<GameObject*>& out) {
  if (!o->activeInHierarchy()) return;
  out.push_back(o);
  for (GameObject* c : o->children()) Collect(c, out);
}

// Every shown text of a bar against every other text and picture of it (not
// its own button or the bar's backdrop), and against the screen's sides.
void ExpectClearTexts(GameObject* bar, Rect screen, int atLeast = 3) {
  ASSERT_NE(bar, nullptr);
  std::vector<GameObject*> all;
  Collect(bar, all);
  int texts = 0;
  for (GameObject* a : all) {
    const Text* t = a->GetComponent<Text>();
    if (!t || t->text.empty()) continue;
    ++texts;
    const Rect box = TextBox(*t, Layout(*a, screen));
    EXPECT_GE(box.x, screen.x) << a->name() << " \"" << t->text << "\" runs off the left";
    EXPECT_LE(box.x + box.width, screen.x + screen.width) << a->name() << " \"" << t->text << "\" runs off the right";
    for (GameObject* b : all) {
      if (b == a || Within(a, b) || Within(b, a)) continue;
      Rect other;
      if (const Text* u = b->GetComponent<Text>(); u && !u->text.empty()) other = TextBox(*u, Layout(*b, screen));
      else if (b->GetComponent<Image>()) other = Layout(*b, screen);
      else continue;
      EXPECT_FALSE(Overlap(box, other)) << a->name() << " \"" << t->text << "\" overlaps " << b->name();
    }
  }
  EXPECT_GE(texts, atLeast);
}

TEST(MapView, NoMarkerSitsHalfUnderTheTopBarsAndTheChosenOneIsInTheFreeView) {
  LevelSim sim(OnTheMap(), Quiet);
  ASSERT_EQ(sim.Run(""), 0);
  Engine& e = sim.engine();
  LevelsMap* map = e.world().FindObjectOfType<LevelsMap>();
  Camera* cam = Camera::main(e.world());
  ASSERT_TRUE(map && cam);
  ASSERT_GE(map->count(), 20);
  const float height = static_cast<float>(e.input().screenHeight());
  // The bars' lower edge, from their layout.
  GameObject* tokenBar = e.world().Find("LevelsMap/Canvas/TokenBar");
  ASSERT_NE(tokenBar, nullptr);
  const Rect screen{0, 0, static_cast<float>(e.input().screenWidth()), height};
  const float edge = Layout(*tokenBar, screen).y;
  ASSERT_LT(edge, height);
  const float radius = 0.6f * height / (2 * cam->orthographicSize);  // a marker's half size in pixels

  auto check = [&](int chosen) {
    for (int n = 1; n <= map->count(); ++n) {
      const float y = cam->WorldToScreenPoint(map->MarkerPosition(n)).y;
      EXPECT_TRUE(y + radius <= edge || y - radius >= edge) << "marker " << n << " is half under the bars, chosen " << chosen;
    }
    const float y = cam->WorldToScreenPoint(map->MarkerPosition(chosen)).y;
    EXPECT_LE(y + radius, edge) << chosen;
    EXPECT_GE(y - radius, 0) << chosen;
  };
  // At the start, the first marker stands low in the view rather than in its middle.
  check(1);
  EXPECT_LT(cam->WorldToScreenPoint(map->MarkerPosition(1)).y, height / 4);
  for (int n : {2, 17, map->count() / 2, map->count() - 1, map->count()}) {
    map->CenterOn(n);
    check(n);
  }
}

// The map by hand: a flick keeps the map moving after the finger lifts and
// slows it down until it stops; a drag held still before the release stops
// with the finger; the mouse wheel glides it a few units a notch either way.
TEST(MapView, AFlickGlidesOnAndSlowsDownAndTheWheelScrolls) {
  LevelSim sim(OnTheMap(), Quiet);
  ASSERT_EQ(sim.Run(""), 0);
  Engine& e = sim.engine();
  HeadlessBackend hand;
  e.backend(&hand);
  LevelsMap* map = e.world().FindObjectOfType<LevelsMap>();
  Camera* cam = Camera::main(e.world());
  ASSERT_TRUE(map && cam);
  auto y = [&] { return cam->transform().position().y; };
  auto feed = [&](InputEvent::Kind kind, Vector2 at) {
    hand.Add({e.clock().frameCount() + 1, kind, at});
    e.Frame();
  };
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) e.Frame();
  };
  // A marker in the middle, so the map has room both ways; the drag starts low, clear of the bars.
  map->CenterOn(map->count() / 2);
  frames(2);
  auto flick = [&](int holdFrames) {
    Vector2 at{360, 300};
    feed(InputEvent::Kind::PointerDown, at);
    for (int i = 0; i < 6; ++i) {
      at.y += 40;
      feed(InputEvent::Kind::PointerMove, at);
    }
    for (int i = 0; i < holdFrames; ++i) feed(InputEvent::Kind::PointerMove, at);
    feed(InputEvent::Kind::PointerUp, at);
  };

  flick(0);
  const float released = y();
  frames(10);
  const float after10 = y();
  frames(10);
  const float after20 = y();
  EXPECT_LT(after10, released - 0.5f) << "the flicked map stopped with the finger";
  EXPECT_LT(after20, after10) << "it glides on";
  EXPECT_LT(after10 - after20, released - after10) << "and slows down";
  frames(300);
  const float rest = y();
  frames(5);
  EXPECT_FLOAT_EQ(y(), rest) << "it comes to rest";

  flick(20);
  const float held = y();
  frames(30);
  EXPECT_FLOAT_EQ(y(), held) << "a drag held still before the release does not glide";

  hand.Add({e.clock().frameCount() + 1, InputEvent::Kind::Scroll, {0, 1}});
  frames(180);
  EXPECT_NEAR(y() - held, map->wheelSpeed / map->glideFriction, 0.1f) << "a notch away shows the map further up";
  hand.Add({e.clock().frameCount() + 1, InputEvent::Kind::Scroll, {0, -2}});
  frames(180);
  EXPECT_NEAR(y() - held, -map->wheelSpeed / map->glideFriction, 0.1f) << "two notches back";
  e.backend(nullptr);
}

TEST(MapView, BarTextsKeepClearOfEachOtherAndOfTheButtons) {
  {
    LevelSim sim(OnTheMap(), Quiet);
    ASSERT_EQ(sim.Run(""), 0);
    Engine& e = sim.engine();
    const Rect screen{0, 0, static_cast<float>(e.input().screenWidth()), static_cast<float>(e.input().screenHeight())};
    ExpectClearTexts(e.world().Find("LevelsMap/Canvas/Bar"), screen);
    // Nobody signed in: the token bar has only its way to the sign-in.
    ExpectClearTexts(e.world().Find("LevelsMap/Canvas/TokenBar"), screen, 1);
  }
  {
    SimOptions options = OnTheMap();
    options.account = "ann@example.org";
    LevelSim sim(options, Quiet);
    ASSERT_EQ(sim.Run(""), 0);
    Engine& e = sim.engine();
    const Rect screen{0, 0, static_cast<float>(e.input().screenWidth()), static_cast<float>(e.input().screenHeight())};
    ExpectClearTexts(e.world().Find("LevelsMap/Canvas/TokenBar"), screen);
  }
  SimOptions options;
  LevelSim sim(options, Quiet);
  ASSERT_EQ(sim.Run(""), 0);
  Engine& e = sim.engine();
  const Rect screen{0, 0, static_cast<float>(e.input().screenWidth()), static_cast<float>(e.input().screenHeight())};
  ExpectClearTexts(e.world().Find("Level/Canvas/Panel/Panel"), screen);
}

// The map's land changes with the bands of levels as their boards' scenes do:
// the stretch under each marker is of that marker's band.
TEST(MapView, TheLandUnderEachMarkerIsOfItsBand) {
  LevelSim sim(OnTheMap(), Quiet);
  ASSERT_EQ(sim.Run(""), 0);
  LevelsMap* map = sim.engine().world().FindObjectOfType<LevelsMap>(true);
  ASSERT_NE(map, nullptr);
  ASSERT_GE(map->count(), 100);
  GameObject* ground = map->gameObject().Find("Ground");
  ASSERT_NE(ground, nullptr);
  for (int level : {1, 19, 25, 45, 61, 99}) {
    const float y = map->MarkerPosition(level).y;
    std::string name;
    for (GameObject* land : ground->children())
      if (std::abs(land->transform().position().y - y) <= 8) name = land->GetComponent<SpriteRenderer>()->sprite->name;
    const int band = (level - 1) / 20;
    // A stretch may straddle two bands; its middle's band names it.
    const bool ofBand = band == 0 ? name.rfind("map_ground_", 0) == 0 && name.size() == 12
                                  : name.rfind("map_ground_" + std::to_string(band) + "_", 0) == 0;
    const bool ofNeighbour = name.rfind("map_ground_" + std::to_string(band + 1) + "_", 0) == 0 ||
                             (band == 1 && name.size() == 12) ||
                             (band > 1 && name.rfind("map_ground_" + std::to_string(band - 1) + "_", 0) == 0);
    EXPECT_TRUE(ofBand || ofNeighbour) << "level " << level << ": " << name;
  }
}

TEST(MapView, RefreshShowsStarsOnTheMarkerEachLevelsNameFindsFirst) {
  // Refresh marks each level's marker as Marker() finds it: a copy of "Level2"
  // moved in front of the real one is the one marked, while names that only
  // look like a level's ("Level02", "Level2x", "Level") are left alone.
  LevelSim sim(OnTheMap(), Quiet);
  ASSERT_EQ(sim.Run(""), 0);
  Engine& e = sim.engine();
  LevelsMap* map = e.world().FindObjectOfType<LevelsMap>(true);
  ASSERT_NE(map, nullptr);
  GameObject* levels = map->gameObject().Find("Levels");
  ASSERT_NE(levels, nullptr);
  GameObject* real = map->Marker(2);
  ASSERT_NE(real, nullptr);
  std::vector<GameObject*> decoys;
  for (const char* name : {"Level02", "Level2x", "Level", "Level2"}) {
    GameObject* d = e.world().CreateObject(name, levels);
    GameObject* star = e.world().CreateObject("Star1", d);
    star->SetActive(false);
    d->transform().SetSiblingIndex(0);
    decoys.push_back(d);
  }
  ASSERT_EQ(map->Marker(2), decoys.back());
  e.settings().SetInt(InitScript::GetLevelKey(2), 1);
  map->Refresh();
  for (size_t i = 0; i + 1 < decoys.size(); ++i)
    EXPECT_FALSE(decoys[i]->Find("Star1")->activeSelf()) << decoys[i]->name();
  EXPECT_TRUE(decoys.back()->Find("Star1")->activeSelf());
  EXPECT_FALSE(real->Find("Star1")->activeSelf());
}

TEST(MapView, RefreshShowsEachLevelsStarsLockAndTheAvatarAtTheLastOpenLevel) {
  // Stored stars with a gap: a level is locked while the one before has no star.
  struct Case {
    std::vector<int> stars;  // of levels 1, 2, ...
    const char* locks;       // of levels 1 to 9, 'x' locked
    int lastOpen;
  };
  for (const Case& c : {Case{{}, ".xxxxxxxx", 1}, Case{{2}, "..xxxxxxx", 2}, Case{{3, 0, 1}, "..x.xxxxx", 4},
                        Case{{1, 1, 1, 1, 1, 1}, ".......xx", 7}}) {
    LevelSim sim(OnTheMap(), Quiet);
    ASSERT_EQ(sim.Run(""), 0);
    Engine& e = sim.engine();
    LevelsMap* map = e.world().FindObjectOfType<LevelsMap>(true);
    ASSERT_NE(map, nullptr);
    for (int n = 1; n <= map->count(); ++n) e.settings().DeleteKey(InitScript::GetLevelKey(n));
    for (size_t i = 0; i < c.stars.size(); ++i) e.settings().SetInt(InitScript::GetLevelKey(static_cast<int>(i) + 1), c.stars[i]);
    map->Refresh();
    EXPECT_EQ(map->LastUnlocked(), c.lastOpen);
    for (int n = 1; n <= 9; ++n) {
      GameObject* m = map->Marker(n);
      ASSERT_NE(m, nullptr);
      const int stars = static_cast<size_t>(n) <= c.stars.size() ? c.stars[static_cast<size_t>(n) - 1] : 0;
      for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(m->Find("Star" + std::to_string(k))->activeSelf(), k <= stars) << "level " << n << " star " << k;
      const bool locked = c.locks[n - 1] == 'x';
      EXPECT_EQ(map->IsLocked(n), locked) << n;
      EXPECT_EQ(m->Find("Lock")->activeSelf(), locked) << n;
      EXPECT_EQ(m->GetComponent<SpriteRenderer>()->color.r, locked ? 0.62f : 1.0f) << n;
    }
    const Vector3 avatar = map->gameObject().Find("Character")->transform().position();
    const Vector3 want = map->MarkerPosition(c.lastOpen) + Vector3{0, 0.9f, 0};
    EXPECT_NEAR(avatar.x, want.x, 1e-4f);
    EXPECT_NEAR(avatar.y, want.y, 1e-4f);
  }
}

}  // namespace
}  // namespace bc
