// The scene walk every back end executes: what it lists, in which order, and
// what a player would read, recorded by the headless back end.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/draw_list.h"
#include "platform/headless/headless.h"
#include "platform/render.h"
#include "play/LevelManager.h"
#include "tests/engine_fixture.h"
#include "tests/sim_fixture.h"

namespace bc {
namespace {

struct Scene {
  Engine e{test::QuietConfig()};
  HeadlessBackend backend;
  Scene() {
    backend.recordDrawing(true);
    e.backend(&backend);
    GameObject* cam = e.world().CreateObject("Main Camera");
    cam->tag("MainCamera");
    cam->transform().localPosition({0, 0, -10});
    cam->AddComponent<Camera>()->orthographicSize = 5;
  }
  ~Scene() { e.backend(nullptr); }
  SpriteRenderer* Piece(const char* art, Vector3 at, int order = 0, const char* layer = "Default",
                        GameObject* parent = nullptr) {
    Sprite s;
    s.name = art;
    GameObject* o = e.world().CreateObject(art, parent);
    o->transform().localPosition(at);
    auto* r = o->AddComponent<SpriteRenderer>();
    r->sprite = std::make_shared<const Sprite>(s);
    r->sortingOrder = order;
    r->sortingLayerName = layer;
    return r;
  }
  std::vector<std::string> Arts() const {
    std::vector<std::string> out;
    for (const HeadlessBackend::Drawn& d : backend.drawn())
      if (d.kind == DrawItem::Kind::Sprite || d.kind == DrawItem::Kind::Image) out.push_back(d.art);
    return out;
  }
};

// Sprites go back to front by sorting layer, then order, then the hierarchy;
// one wholly off the window, a see-through one and a disabled one are not listed.
TEST(DrawList, SpritesInSortingOrderAndOnlyWhatShows) {
  Scene s;
  s.e.SortingLayerIndex("Default");
  s.e.SortingLayerIndex("Front");
  s.Piece("front", {0, 0, 0}, -5, "Front");
  s.Piece("late", {1, 0, 0}, 2);
  s.Piece("early", {-1, 0, 0}, 1);
  s.Piece("tie_first", {0, 1, 0}, 2);  // same order as "late", later in the hierarchy
  s.Piece("far_away", {500, 0, 0});
  s.Piece("clear", {0, -1, 0})->color.a = 0;
  s.Piece("off", {0, -2, 0})->enabled(false);
  s.e.RunFrames(1);
  EXPECT_EQ(s.Arts(), (std::vector<std::string>{"early", "late", "tie_first", "front"}));
}

// Sprites under a clip area come between a clip's start and its end, once
// for a run of them; canvases draw after every sprite, overlays last, and a
// disabled canvas inside another hides what it holds.
TEST(DrawList, ClipsCanvasesAndTheirOrder) {
  Scene s;
  World& w = s.e.world();
  GameObject* board = w.CreateObject("board");
  ClipArea* clip = board->AddComponent<ClipArea>();
  clip->space = Ref<GameObject>(board);
  clip->rect = {-1, -1, 2, 2};
  s.Piece("in_a", {0, 0, 0}, 1, "Default", board);
  s.Piece("in_b", {0.5f, 0, 0}, 2, "Default", board);
  s.Piece("out", {0, 0, 0}, 3);
  auto canvas = [&](const char* name, RenderMode mode, int order, GameObject* parent = nullptr) {
    GameObject* c = w.CreateObject(name, parent);
    auto* cv = c->AddComponent<Canvas>();
    cv->renderMode = mode;
    cv->sortingOrder = order;
    auto* rt = c->AddComponent<RectTransform>();
    rt->anchorMin = {0, 0};
    rt->anchorMax = {1, 1};
    Sprite sp;
    sp.name = name;
    c->AddComponent<Image>()->sprite = std::make_shared<const Sprite>(sp);
    return c;
  };
  GameObject* overlay = canvas("overlay", RenderMode::ScreenSpaceOverlay, -10);
  canvas("camera_canvas", RenderMode::ScreenSpaceCamera, 10);
  GameObject* inner = canvas("inner", RenderMode::ScreenSpaceOverlay, 0, overlay);
  inner->GetComponent<Canvas>()->enabled(false);
  s.e.RunFrames(1);
  std::vector<std::string> seen;
  for (const HeadlessBackend::Drawn& d : s.backend.drawn()) {
    if (d.kind == DrawItem::Kind::ClipOn) seen.push_back("clip on");
    else if (d.kind == DrawItem::Kind::ClipOff) seen.push_back("clip off");
    else if (!d.art.empty()) seen.push_back(d.art);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"clip on", "in_a", "in_b", "clip off", "out", "camera_canvas", "overlay"}));
}

// The signed-out player's win popup, as drawn: it says how to earn QOR and no
// label on the screen still reads "Loading...".
TEST(DrawList, TheWinPopupDrawsNoLabelStillLoading) {
  const auto sim = test::WonLevelOne();
  ASSERT_TRUE(sim);
  ASSERT_EQ(sim->levelManager()->gameStatus(), GameState::Win);
  HeadlessBackend recorder;
  recorder.recordDrawing(true);
  sim->engine().backend(&recorder);
  sim->engine().RunFrames(2);
  sim->engine().backend(nullptr);
  const std::vector<std::string> texts = recorder.DrawnTexts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Sign in to earn QOR"), texts.end());
  EXPECT_EQ(std::find(texts.begin(), texts.end(), "Loading..."), texts.end());
}

}  // namespace
}  // namespace bc
