/*
 * Lays out canvases and sends pointer input through them without a window, then checks where
 * elements land, what the pointer hits and which buttons are clicked. The tests build game objects
 * under a Canvas and either ask e.ui() directly or give the engine a HeadlessBackend whose script
 * feeds presses and releases as frames run. The last test guards the skipping of layouts: it
 * compares a scene laid out before and after a change with one laid out only after it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <vector>
#include <string>

#include "platform/engine.h"
#include "platform/headless/headless.h"
#include "platform/render.h"
#include "platform/ui.h"

namespace bc {
namespace {

// The default size is the one at which a canvas has scale factor 1, so with it a canvas unit is
// one screen pixel.
EngineConfig Quiet(int width = 720, int height = 1280) {
  EngineConfig c;
  c.openSettings = false;
  c.quietLog = true;
  c.screenWidth = width;
  c.screenHeight = height;
  return c;
}

// Anchors are fractions of the parent's rectangle, the position runs from the anchors to the
// pivot, and sizeDelta is added to the span between the anchors. Anchors {0, 0} and {1, 0} with
// sizeDelta {0, 100} thus give the parent's full width and a height of 100. It adds the
// RectTransform itself, so the object should not have one yet.
RectTransform* Place(GameObject* o, Vector2 anchorMin, Vector2 anchorMax, Vector2 pivot, Vector2 position,
                     Vector2 sizeDelta) {
  auto* rt = o->AddComponent<RectTransform>();
  rt->anchorMin = anchorMin;
  rt->anchorMax = anchorMax;
  rt->pivot = pivot;
  rt->anchoredPosition = position;
  rt->sizeDelta = sizeDelta;
  return rt;
}

// A box whose lower-left corner sits at `at` canvas units from the canvas's lower left.
GameObject* Box(World& w, GameObject* parent, const std::string& name, Vector2 at, Vector2 size) {
  GameObject* o = w.CreateObject(name, parent);
  // With anchors and pivot at zero, `at` is measured from the parent's lower left and size is the
  // whole size: Close at {0, 0} in a Popup at {100, 100} starts at pixel 100.
  Place(o, {0, 0}, {0, 0}, {0, 0}, at, size);
  return o;
}

GameObject* ButtonBox(World& w, GameObject* parent, const std::string& name, Vector2 at, Vector2 size,
                      std::map<std::string, int>& clicks) {
  GameObject* o = Box(w, parent, name, at, size);
  // The pointer hits graphics, so the button needs an Image to be found. The listener keeps a
  // reference to clicks, which must therefore outlast the clicking.
  o->AddComponent<Image>();
  o->AddComponent<Button>()->onClick.AddListener([&clicks, name] { ++clicks[name]; });
  return o;
}

Rect Scaled(Rect r, float s) { return {r.x * s, r.y * s, r.width * s, r.height * s}; }

void ExpectRect(Rect r, Rect expected, const std::string& what) {
  EXPECT_NEAR(r.x, expected.x, 1e-2f) << what;
  EXPECT_NEAR(r.y, expected.y, 1e-2f) << what;
  EXPECT_NEAR(r.width, expected.width, 1e-2f) << what;
  EXPECT_NEAR(r.height, expected.height, 1e-2f) << what;
}

TEST(Ui, OverlayLayoutPutsElementsAtScreenPixels) {
  // The same layout on the reference screen and on one twice as large in both directions.
  for (float scale : {1.0f, 2.0f}) {
    const std::string what = "scale " + std::to_string(scale);
    Engine e(Quiet(static_cast<int>(720 * scale), static_cast<int>(1280 * scale)));
    World& w = e.world();
    GameObject* canvas = w.CreateObject("Canvas");
    canvas->AddComponent<Canvas>();
    GameObject* panel = w.CreateObject("Panel", canvas);
    auto* panelRt = Place(panel, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-40, -80});  // 20 / 40 inset
    GameObject* close = w.CreateObject("Close", panel);
    // The panel spans 20 to 700 across and 40 to 1240 up. Ten in from its upper right corner is
    // 690, 1230, and taking off the size of 60 by 50 gives the corner 630, 1180 expected below.
    auto* closeRt = Place(close, {1, 1}, {1, 1}, {1, 1}, {-10, -10}, {60, 50});
    GameObject* bar = w.CreateObject("Bar", panel);
    auto* barRt = Place(bar, {0, 0}, {1, 0}, {0.5f, 0}, {0, 30}, {0, 100});

    e.Frame();
    EXPECT_NEAR(e.ui().ScreenRect(*panelRt).x, 20 * scale, 1e-2f) << what;
    ExpectRect(e.ui().ScreenRect(*closeRt), Scaled({630, 1180, 60, 50}, scale), what + " close");
    ExpectRect(e.ui().ScreenRect(*barRt), Scaled({20, 70, 680, 100}, scale), what + " bar");
    // Positions read back as screen pixels of the centres, local ones relative to the parent's centre.
    EXPECT_NEAR(close->transform().position().x, 660 * scale, 1e-2f) << what;
    EXPECT_NEAR(close->transform().position().y, 1205 * scale, 1e-2f) << what;
    // The centre 660, 1205 less the panel's centre 360, 640 gives 300, 565. Local values are in
    // canvas units, so unlike the positions above they are not multiplied by scale.
    EXPECT_NEAR(close->transform().localPosition().x, 300, 1e-2f) << what;
    EXPECT_NEAR(close->transform().localPosition().y, 565, 1e-2f) << what;
    EXPECT_NEAR(bar->transform().position().y, 120 * scale, 1e-2f) << what;
  }
}

// Match 0 takes the width ratio to 720 and 1 the height ratio to 1280; 0.5 blends them as a
// geometric mean. At 1440 by 640 the ratios are 2 and 0.5, which gives 1, where a plain average
// would give 1.25.
TEST(Ui, ScaleFactorMatchesWidthOrHeight) {
  struct Case {
    int width, height;
    float match, factor;
  } cases[] = {
      {720, 1280, 0.5f, 1}, {1440, 2560, 0.5f, 2}, {1440, 1280, 0, 2}, {1440, 1280, 1, 1}, {1440, 640, 0.5f, 1},
  };
  for (const Case& c : cases) {
    Engine e(Quiet(c.width, c.height));
    auto* canvas = e.world().CreateObject("Canvas")->AddComponent<Canvas>();
    canvas->matchWidthOrHeight = c.match;
    EXPECT_NEAR(canvas->scaleFactor(), c.factor, 1e-4f) << c.width << "x" << c.height << " match " << c.match;
  }
}

TEST(Ui, CameraCanvasCoversTheCameraView) {
  Engine e(Quiet());
  World& w = e.world();
  GameObject* camObject = w.CreateObject("Main Camera");
  camObject->tag("MainCamera");
  camObject->transform().position({3, 4, -10});
  Camera* cam = camObject->AddComponent<Camera>();
  cam->orthographicSize = 6;

  GameObject* canvas = w.CreateObject("Canvas");
  auto* c = canvas->AddComponent<Canvas>();
  // No camera is assigned, so the canvas has to find the one tagged MainCamera. A plane 10 in
  // front of z = -10 puts the elements at z = 0.
  c->renderMode = RenderMode::ScreenSpaceCamera;
  c->planeDistance = 10;
  GameObject* badge = w.CreateObject("Badge", canvas);
  auto* rt = Place(badge, {1, 0}, {1, 0}, {1, 0}, {0, 0}, {144, 128});
  e.Frame();

  // A canvas unit is a pixel here; the badge fills the lower right corner of the view.
  ExpectRect(e.ui().ScreenRect(*rt), {576, 0, 144, 128}, "badge");
  const Vector3 centre = badge->transform().position();
  // The badge's centre in pixels, with the plane distance as depth. The view is 12 units high, or
  // 106.67 pixels a unit, so the centre lies 2.7 right of the camera and 5.4 below it, at 5.7,
  // -1.4.
  const Vector3 expected = cam->ScreenToWorldPoint({648, 64, 10});
  EXPECT_NEAR(centre.x, expected.x, 1e-3f);
  EXPECT_NEAR(centre.y, expected.y, 1e-3f);
  EXPECT_NEAR(centre.z, 0, 1e-3f);
  EXPECT_NEAR(canvas->transform().position().x, 3, 1e-4f);
  EXPECT_NEAR(canvas->transform().position().y, 4, 1e-4f);
}

TEST(Ui, WorldCanvasIsSeenThroughTheMainCamera) {
  Engine e(Quiet());
  World& w = e.world();
  GameObject* camObject = w.CreateObject("Main Camera");
  camObject->tag("MainCamera");
  camObject->transform().position({0, 0, -10});
  camObject->AddComponent<Camera>()->orthographicSize = 5;  // 128 pixels a unit

  GameObject* sign = w.CreateObject("Sign");
  sign->AddComponent<Canvas>()->renderMode = RenderMode::WorldSpace;
  Place(sign, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {200, 100});
  sign->transform().position({1, 0, 0});
  // 200 by 100 canvas units become 2 by 1 world units centred on x = 1, so the sign's upper right
  // corner is at 2, 0.5.
  sign->transform().localScale({0.01f, 0.01f, 1});
  GameObject* mark = w.CreateObject("Mark", sign);
  auto* rt = Place(mark, {1, 1}, {1, 1}, {1, 1}, {0, 0}, {50, 50});
  mark->AddComponent<Image>();

  // The mark is half a unit, 64 pixels, a side and starts at world 1.5, 0. No frame has run, so
  // ScreenRect has to work from an up-to-date layout by itself.
  ExpectRect(e.ui().ScreenRect(*rt), {360 + 128 * 1.5f, 640, 64, 64}, "mark");
  mark->transform().localScale({2, 2, 1});  // a pulse grows what the pointer hits too
  // Growth is about the mark's centre, not its pivot in the corner, so 32 pixels are added on all
  // four sides.
  ExpectRect(e.ui().ScreenRect(*rt), {360 + 128 * 1.5f - 32, 640 - 32, 128, 128}, "grown mark");
  EXPECT_TRUE(e.ui().IsPointerOverUI({360 + 128 * 1.5f - 20, 630}));
  // On the sign's own left edge, yet the sign has no graphic and so takes no pointer.
  EXPECT_FALSE(e.ui().IsPointerOverUI({360, 640}));
}

TEST(Ui, PointerOverNeedsAnActiveTargetUnderAnActiveCanvas) {
  enum class Change { None, ObjectInactive, GraphicDisabled, NoRaycast, CanvasDisabled, ParentInactive };
  struct Case {
    const char* what;
    Change change;
    Vector2 point;
    bool over;
  } cases[] = {
      {"inside", Change::None, {150, 150}, true},
      {"on the edge", Change::None, {200, 100}, true},
      {"outside", Change::None, {250, 150}, false},
      {"inactive", Change::ObjectInactive, {150, 150}, false},
      {"graphic disabled", Change::GraphicDisabled, {150, 150}, false},
      {"raycast target off", Change::NoRaycast, {150, 150}, false},
      {"canvas disabled", Change::CanvasDisabled, {150, 150}, false},
      {"parent inactive", Change::ParentInactive, {150, 150}, false},
  };
  for (const Case& c : cases) {
    Engine e(Quiet());
    World& w = e.world();
    GameObject* canvas = w.CreateObject("Canvas");
    auto* cv = canvas->AddComponent<Canvas>();
    GameObject* group = w.CreateObject("Group", canvas);  // no rectangle: passes the canvas's on
    GameObject* icon = Box(w, group, "Icon", {100, 100}, {100, 100});
    auto* img = icon->AddComponent<Image>();
    // The point stays inside the icon while one condition is taken away. An inactive group leaves
    // the icon's own flag set, so the hit test must look at the ancestors too.
    switch (c.change) {
      case Change::None: break;
      case Change::ObjectInactive: icon->SetActive(false); break;
      case Change::GraphicDisabled: img->enabled(false); break;
      case Change::NoRaycast: img->raycastTarget = false; break;
      case Change::CanvasDisabled: cv->enabled(false); break;
      case Change::ParentInactive: group->SetActive(false); break;
    }
    EXPECT_EQ(e.ui().IsPointerOverUI(c.point), c.over) << c.what;
    EXPECT_EQ(e.ui().ElementAt(c.point), c.over ? icon : nullptr) << c.what;
    e.input().PointerMove(c.point);
    EXPECT_EQ(e.ui().IsPointerOverUI(), c.over) << c.what;
  }
}

// Script lines hold frame, action and pixel, with frame 1 the first one run. A click depends on
// the buttons under press and release alone, so leaving A and coming back still counts, while
// releasing on B clicks neither.
TEST(Ui, PressAndReleaseOnTheSameButtonClicksOnce) {
  struct Case {
    const char* what;
    const char* script;
    int a, b;
  } cases[] = {
      {"tap on A", "1 down 150 150\n3 up 160 140\n", 1, 0},
      {"tap and release in one frame", "1 down 350 150\n1 up 350 150\n", 0, 1},
      {"drag off and back", "1 down 150 150\n2 move 600 600\n3 up 150 150\n", 1, 0},
      {"pressed on A, released on B", "1 down 150 150\n3 up 350 150\n", 0, 0},
      {"pressed outside, released on A", "1 down 600 600\n3 up 150 150\n", 0, 0},
      {"two taps", "1 down 150 150\n2 up 150 150\n3 down 350 150\n4 up 350 150\n5 down 150 150\n6 up 150 150\n", 2,
       1},
  };
  for (const Case& c : cases) {
    Engine e(Quiet());
    World& w = e.world();
    std::map<std::string, int> clicks;
    GameObject* canvas = w.CreateObject("Canvas");
    canvas->AddComponent<Canvas>();
    ButtonBox(w, canvas, "A", {100, 100}, {100, 100}, clicks);
    ButtonBox(w, canvas, "B", {300, 100}, {100, 100}, clicks);
    HeadlessBackend backend;
    ASSERT_TRUE(backend.AddScript(c.script)) << c.what;
    e.backend(&backend);
    e.RunFrames(8);
    EXPECT_EQ(clicks["A"], c.a) << c.what;
    EXPECT_EQ(clicks["B"], c.b) << c.what;
  }
}

TEST(Ui, ButtonsThatCannotTakeAClickDoNot) {
  enum class Change { NotInteractable, ButtonDisabled, Deactivated, Destroyed };
  for (Change change : {Change::NotInteractable, Change::ButtonDisabled, Change::Deactivated, Change::Destroyed}) {
    Engine e(Quiet());
    World& w = e.world();
    std::map<std::string, int> clicks;
    GameObject* canvas = w.CreateObject("Canvas");
    canvas->AddComponent<Canvas>();
    GameObject* a = ButtonBox(w, canvas, "A", {100, 100}, {100, 100}, clicks);
    HeadlessBackend backend;
    ASSERT_TRUE(backend.AddScript("1 down 150 150\n2 up 150 150\n"));
    e.backend(&backend);
    // Runs the press alone; the release is due in the second frame, so the change below falls
    // between the two.
    e.Frame();
    // Without a press that took hold, zero clicks would prove nothing.
    ASSERT_EQ(e.ui().pressedButton(), a->GetComponent<Button>());
    switch (change) {
      case Change::NotInteractable: a->GetComponent<Button>()->interactable = false; break;
      case Change::ButtonDisabled: a->GetComponent<Button>()->enabled(false); break;
      case Change::Deactivated: a->SetActive(false); break;
      case Change::Destroyed: w.Destroy(a); break;
    }
    e.Frame();
    EXPECT_EQ(clicks["A"], 0) << static_cast<int>(change);
  }
}

// Two buttons cover the same place on separate canvases. A higher sortingOrder wins even over a
// canvas made later, and creation order decides between equal ones.
TEST(Ui, TopmostButtonTakesTheClick) {
  struct Case {
    const char* what;
    int firstOrder, secondOrder;
    const char* expected;
  } cases[] = {
      {"equal canvases: the later one", 0, 0, "Second"},
      {"higher sorting order first", 5, 0, "First"},
      {"higher sorting order second", 0, 5, "Second"},
  };
  for (const Case& c : cases) {
    Engine e(Quiet());
    World& w = e.world();
    std::map<std::string, int> clicks;
    for (auto [name, order] : {std::pair{"First", c.firstOrder}, {"Second", c.secondOrder}}) {
      GameObject* canvas = w.CreateObject(std::string(name) + "Canvas");
      canvas->AddComponent<Canvas>()->sortingOrder = order;
      ButtonBox(w, canvas, name, {100, 100}, {100, 100}, clicks);
    }
    HeadlessBackend backend;
    ASSERT_TRUE(backend.AddScript("1 down 150 150\n1 up 150 150\n"));
    e.backend(&backend);
    e.Frame();
    EXPECT_EQ(clicks, (std::map<std::string, int>{{c.expected, 1}})) << c.what;
  }
}

TEST(Ui, LabelsPassClicksToTheirButtonAndCoversBlockThem) {
  Engine e(Quiet());
  World& w = e.world();
  std::map<std::string, int> clicks;
  GameObject* canvas = w.CreateObject("Canvas");
  canvas->AddComponent<Canvas>();
  GameObject* play = ButtonBox(w, canvas, "Play", {100, 100}, {200, 100}, clicks);
  GameObject* label = w.CreateObject("Label", play);
  // Covers the button completely, so the pointer meets the label first and ButtonAt has to climb
  // from it to the parent's Button.
  Place(label, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
  label->AddComponent<Text>()->text = "Play";
  GameObject* cover = Box(w, canvas, "Cover", {250, 100}, {100, 100});
  cover->AddComponent<Image>();

  EXPECT_EQ(e.ui().ElementAt({150, 150}), label);
  EXPECT_EQ(e.ui().ButtonAt({150, 150}), play->GetComponent<Button>());
  // Play reaches to 300 and the cover starts at 250, so 280 is in both. The later sibling is on
  // top, and having no button it yields null instead of letting Play through.
  EXPECT_EQ(e.ui().ButtonAt({280, 150}), nullptr);  // under the cover
  EXPECT_EQ(e.ui().ElementAt({280, 150}), cover);
}

TEST(Ui, ListenerMayDestroyItsButton) {
  Engine e(Quiet());
  World& w = e.world();
  GameObject* canvas = w.CreateObject("Canvas");
  canvas->AddComponent<Canvas>();
  GameObject* popup = Box(w, canvas, "Popup", {100, 100}, {200, 200});
  GameObject* close = Box(w, popup, "Close", {0, 0}, {50, 50});
  close->AddComponent<Image>();
  auto* button = close->AddComponent<Button>();
  int closed = 0, after = 0, late = 0;
  // The first tap runs this listener and then the second one, though the list was replaced in
  // between; the second tap at the same place finds no popup. Were the click to walk the live
  // list, after would stay 0 and late would rise.
  button->onClick.AddListener([&] {
    ++closed;
    // button is still used after this, so the destroyed component has to stay in memory until the
    // listener returns.
    w.Destroy(popup);
    // Rewires the list it is being called from; the click goes on with the old one.
    button->onClick.RemoveAllListeners();
    for (int i = 0; i < 4; ++i) button->onClick.AddListener([&] { ++late; });
  });
  button->onClick.AddListener([&] { ++after; });

  HeadlessBackend backend;
  ASSERT_TRUE(backend.AddScript("1 down 110 110\n2 up 110 110\n3 down 110 110\n4 up 110 110\n"));
  e.backend(&backend);
  e.RunFrames(6);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(after, 1);  // listeners of the click that was under way still run
  EXPECT_EQ(late, 0);
  EXPECT_EQ(w.Find("Canvas/Popup"), nullptr);
  EXPECT_FALSE(e.ui().IsPointerOverUI({110, 110}));
}

// ClickPath clicks by name, without a pointer, and tells whether a click took place. It must
// refuse a button that is not interactable, an inactive one, an object without a Button and a path
// that leads nowhere.
TEST(Ui, ClickPathClicksAnActiveInteractableButton) {
  Engine e(Quiet());
  World& w = e.world();
  std::map<std::string, int> clicks;
  GameObject* canvas = w.CreateObject("Canvas");
  canvas->AddComponent<Canvas>();
  GameObject* menu = w.CreateObject("Menu", canvas);
  ButtonBox(w, menu, "Play", {100, 100}, {100, 100}, clicks);
  ButtonBox(w, menu, "Shop", {300, 100}, {100, 100}, clicks)->GetComponent<Button>()->interactable = false;
  ButtonBox(w, menu, "Hidden", {500, 100}, {100, 100}, clicks)->SetActive(false);
  Box(w, menu, "Title", {0, 0}, {10, 10});

  struct Case {
    const char* path;
    bool clicked;
  } cases[] = {
      {"Canvas/Menu/Play", true}, {"Canvas/Menu/Shop", false}, {"Canvas/Menu/Hidden", false},
      {"Canvas/Menu/Title", false}, {"Canvas/Menu/Nothing", false},
  };
  for (const Case& c : cases) EXPECT_EQ(e.ui().ClickPath(c.path), c.clicked) << c.path;
  EXPECT_EQ(clicks, (std::map<std::string, int>{{"Play", 1}}));
}

// The layout is skipped when nothing it reads or writes changed since the last
// one. For each kind of change, a scene laid out before the change must end
// where the same scene laid out only after it does, bit for bit.
TEST(Ui, LayoutAfterAChangeMatchesAFreshLayout) {
  // Holds one overlay canvas with nested elements and one canvas placed by the camera, so both
  // kinds of layout are compared. The pointers refer to objects of the engine's world and are kept
  // so that a case can change a single input.
  struct Scene {
    Engine e{Quiet()};
    GameObject* cam = nullptr;
    Canvas* overlay = nullptr;
    Canvas* camCanvas = nullptr;
    GameObject* panel = nullptr;
    GameObject* badge = nullptr;
    GameObject* icon = nullptr;
    RectTransform* panelRt = nullptr;
    RectTransform* badgeRt = nullptr;
    Scene() {
      World& w = e.world();
      cam = w.CreateObject("Main Camera");
      cam->tag("MainCamera");
      cam->transform().position({1, 2, -10});
      cam->AddComponent<Camera>()->orthographicSize = 5;
      GameObject* top = w.CreateObject("Overlay");
      overlay = top->AddComponent<Canvas>();
      panel = w.CreateObject("Panel", top);
      panelRt = Place(panel, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-40, -80});
      badge = w.CreateObject("Badge", panel);
      badgeRt = Place(badge, {1, 1}, {1, 1}, {1, 1}, {-10, -10}, {60, 50});
      icon = w.CreateObject("Icon", badge);  // no rectangle: keeps its transform
      icon->transform().localPosition({3, 4, 0});
      GameObject* hud = w.CreateObject("Hud");
      camCanvas = hud->AddComponent<Canvas>();
      camCanvas->renderMode = RenderMode::ScreenSpaceCamera;
      camCanvas->planeDistance = 10;
      Place(w.CreateObject("Corner", hud), {1, 0}, {1, 0}, {1, 0}, {0, 0}, {144, 128});
    }
    // Every transform and rectangle under the canvases, as bits.
    std::vector<float> State() {
      std::vector<float> out;
      // A std::function so that it can call itself. Parents come before children, with 7 floats an
      // object and 4 more for a rectangle, so the same index in two vectors describes the same
      // element.
      std::function<void(GameObject*)> take = [&](GameObject* o) {
        const Vector3 p = o->transform().localPosition(), sc = o->transform().localScale();
        out.insert(out.end(), {p.x, p.y, p.z, sc.x, sc.y, sc.z, o->transform().rotationZ()});
        if (auto* rt = o->GetComponent<RectTransform>()) {
          const Rect r = rt->rect();
          out.insert(out.end(), {r.width, r.height, rt->sizeDelta.x, rt->sizeDelta.y});
        }
        for (GameObject* c : o->children()) take(c);
      };
      take(&overlay->gameObject());
      take(&camCanvas->gameObject());
      return out;
    }
  };
  struct Case {
    const char* what;
    std::function<void(Scene&)> change;
  };
  const Case cases[] = {
      {"nothing", [](Scene&) {}},
      {"anchored position", [](Scene& s) { s.badgeRt->anchoredPosition = {-20, -30}; }},
      {"size", [](Scene& s) { s.panelRt->sizeDelta = {-100, -100}; }},
      {"anchors", [](Scene& s) { s.badgeRt->anchorMin = {0, 0}; }},
      {"pivot", [](Scene& s) { s.badgeRt->pivot = {0, 0}; }},
      {"an element moved by the game", [](Scene& s) { s.badge->transform().localPosition({7, 7, 0}); }},
      {"a canvas moved by the game", [](Scene& s) { s.overlay->transform().position({1, 1, 0}); }},
      {"minus zero written over zero", [](Scene& s) { s.panel->transform().localPosition({-0.0f, -0.0f, 0}); }},
      {"screen size", [](Scene& s) { s.e.input().screenSize(1440, 1280); }},
      {"match", [](Scene& s) { s.overlay->matchWidthOrHeight = 1; }},
      {"reference resolution", [](Scene& s) { s.overlay->referenceResolution = {360, 640}; }},
      {"render mode", [](Scene& s) { s.overlay->renderMode = RenderMode::ScreenSpaceCamera; }},
      {"plane distance", [](Scene& s) { s.camCanvas->planeDistance = 20; }},
      {"camera moved", [](Scene& s) { s.cam->transform().position({4, 5, -10}); }},
      {"camera zoomed", [](Scene& s) { s.cam->GetComponent<Camera>()->orthographicSize = 8; }},
      {"camera disabled", [](Scene& s) { s.cam->GetComponent<Camera>()->enabled(false); }},
      {"element hidden and shown", [](Scene& s) {
         // The position changes while the badge is inactive, so the layout has to notice it once
         // the badge is back.
         s.badge->SetActive(false);
         s.badgeRt->anchoredPosition = {-50, -50};
         s.badge->SetActive(true);
       }},
      {"element moved to another parent", [](Scene& s) {
         s.badge->transform().SetParent(&s.camCanvas->transform(), false);
       }},
      {"rectangle added", [](Scene& s) { Place(s.icon, {0, 0}, {1, 1}, {0.5f, 0.5f}, {5, 5}, {0, 0}); }},
      {"rectangle destroyed", [](Scene& s) {
         // Removes the component but keeps the object. From then on the badge is like the icon,
         // and the position the game gives it has to stay.
         s.e.world().Destroy(s.badgeRt);
         s.badge->transform().localPosition({9, 9, 0});
       }},
      {"objects outside the interface made, moved and destroyed", [](Scene& s) {
         // The piece comes and goes outside the canvases and must leave no trace in them; the
         // badge's change at the end gives the next layout work to do.
         World& w = s.e.world();
         GameObject* piece = w.CreateObject("Piece");
         Place(w.CreateObject("Sprite", piece), {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
         piece->transform().position({3, 3, 0});
         piece->SetActive(false);
         w.Destroy(piece);
         s.badgeRt->anchoredPosition = {-15, -15};
       }},
      {"an element made outside and moved into a canvas", [](Scene& s) {
         World& w = s.e.world();
         GameObject* label = w.CreateObject("Label");
         Place(label, {0, 0}, {0, 0}, {0, 0}, {12, 14}, {30, 20});
         label->transform().localPosition({100, 100, 0});
         label->transform().SetParent(&s.panel->transform(), false);
       }},
      // Frees the element after the frame's layout kept it: the next layout must not read it.
      {"an element's object destroyed under a canvas", [](Scene& s) {
         s.e.world().Destroy(s.icon);
         s.e.Frame();
         s.e.ui().Layout();
         s.badgeRt->anchoredPosition = {-25, -25};
       }},
  };
  for (const Case& c : cases) {
    Scene early, late;
    // Early now has a layout that can go stale and late has none, so a change that the skip fails
    // to notice shows up as a difference.
    early.e.ui().Layout();
    early.e.ui().Layout();  // a second one, with nothing changed, is skipped
    c.change(early);
    c.change(late);
    early.e.ui().Layout();
    late.e.ui().Layout();
    const std::vector<float> a = early.State(), b = late.State();
    // Must stop the test when the sizes differ, as memcmp would read past the shorter vector.
    ASSERT_EQ(a.size(), b.size()) << c.what;
    // Compares bits because == takes -0.0 and 0.0 for equal and would miss a sign left behind.
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << c.what;
  }
}

}  // namespace
}  // namespace bc
