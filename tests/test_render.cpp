/*
 * Checks the geometry and bookkeeping behind drawing without comparing a drawn picture: camera
 * conversions, sprite bounds, draw order, animated properties, copying of components, anchored
 * rectangles and the shapes of partly filled images. Tests that need a scene create an engine of
 * their own, add components to objects in its world and compare results with numbers worked out by
 * hand, so no state passes between tests. Sprite sets and fill shapes are tried without an engine.
 * Y grows upwards throughout, on the screen as in the world.
 */
#include <gtest/gtest.h>

#include "platform/engine.h"
#include "platform/render.h"
#include "tests/engine_fixture.h"

namespace bc {
namespace {


// Compares with a tolerance, since turning the camera brings in rounding errors; the label tells
// which row of a table failed.
void ExpectNear(Vector3 actual, Vector3 expected, const char* what) {
  EXPECT_NEAR(actual.x, expected.x, 1e-3f) << what;
  EXPECT_NEAR(actual.y, expected.y, 1e-3f) << what;
  EXPECT_NEAR(actual.z, expected.z, 1e-3f) << what;
}

// The orthographic size is half the height of the view: 5 makes 10 units over 1280 pixels, or 128
// pixels a unit. The upper right corner is 360 and 640 pixels from the centre, so 2.8125 and 5
// units, which added to the camera's (1, 2) gives (3.8125, 7). A screen point's z is its distance
// in front of the camera: 4 from z = -10 is world z = -6.
TEST(Camera, ScreenAndWorldPointsForAKnownView) {
  Engine e(test::QuietConfig());  // 720 x 1280 screen
  GameObject* o = e.world().CreateObject("Main Camera");
  Camera* cam = o->AddComponent<Camera>();
  cam->orthographicSize = 5;
  o->transform().position({1, 2, -10});
  EXPECT_FLOAT_EQ(cam->aspect(), 720.0f / 1280.0f);

  const float halfWidth = 5 * 720.0f / 1280.0f;
  struct Case {
    const char* what;
    float turn;  // camera rotation about z, degrees
    Vector3 screen, world;
  } cases[] = {
      {"centre", 0, {360, 640, 10}, {1, 2, 0}},
      {"lower left", 0, {0, 0, 10}, {1 - halfWidth, -3, 0}},
      {"upper right", 0, {720, 1280, 10}, {1 + halfWidth, 7, 0}},
      {"top middle, in front", 0, {360, 1280, 4}, {1, 7, -6}},
      {"right edge of a quarter-turned view", 90, {720, 640, 10}, {1, 2 + halfWidth, 0}},
      {"top edge of a quarter-turned view", 90, {360, 1280, 10}, {1 - 5, 2, 0}},
  };
  for (const Case& c : cases) {
    // A quarter turn takes the view's right to world up, so the right edge lies halfWidth above
    // the camera, and its top to world left, so the top edge lies 5 to the left.
    o->transform().rotationZ(c.turn);
    ExpectNear(cam->ScreenToWorldPoint(c.screen), c.world, c.what);
    ExpectNear(cam->WorldToScreenPoint(c.world), c.screen, c.what);
  }

  o->transform().rotationZ(30);
  // The second point is outside the screen and the third lies in the camera's own plane, at depth
  // 0. Neither is clamped on the way.
  for (Vector3 p : {Vector3{13, 1000, 10}, Vector3{-50, 7, 3}, Vector3{700, 12, 0}})
    ExpectNear(cam->WorldToScreenPoint(cam->ScreenToWorldPoint(p)), p, "round trip");
}

TEST(Camera, MainPrefersAnActiveEnabledTaggedCamera) {
  Engine e(test::QuietConfig());
  World& w = e.world();
  Camera* plain = w.CreateObject("Plain")->AddComponent<Camera>();
  Camera* taggedOff = w.CreateObject("TaggedOff")->AddComponent<Camera>();
  taggedOff->gameObject().tag("MainCamera");
  // Created ahead of the other tagged camera, so a search that stopped at the first tag would
  // return a camera that is switched off.
  taggedOff->enabled(false);
  Camera* tagged = w.CreateObject("Tagged")->AddComponent<Camera>();
  tagged->gameObject().tag("MainCamera");

  EXPECT_EQ(Camera::main(w), tagged);
  tagged->gameObject().SetActive(false);
  // With no tagged camera left in use, an untagged one serves. An inactive object and a disabled
  // component both rule a camera out, and null is the answer when none remains, so callers have to
  // expect it.
  EXPECT_EQ(Camera::main(w), plain);
  plain->enabled(false);
  EXPECT_EQ(Camera::main(w), nullptr);
}

TEST(Render, SpritesAreSharedAndComparedByIdentity) {
  // 128 x 64 pixels at 64 a unit make 2 x 1 units. The pivot is at the bottom middle, so the
  // bounds start 1 to the left of it and at height 0.
  SpriteRef cut = Sprite::FromTexture("gem", "atlas", {64, 0, 128, 64}, 64, {0.5f, 0});
  EXPECT_EQ(cut->size, (Vector2{2, 1}));
  const Rect b = cut->bounds();
  EXPECT_EQ((Vector2{b.x, b.y}), (Vector2{-1, 0}));

  SpriteSet set;
  set.Add(cut);
  EXPECT_EQ(set.Find("gem"), cut);
  EXPECT_EQ(set.Find("leaf"), nullptr);

  // Adding a sprite by value creates a new shared one, which takes the place of the old under the
  // same name. References to the old sprite stay valid but no longer equal what Find returns.
  Sprite same = *cut;  // equal fields, another sprite
  SpriteRef replaced = set.Add(same);
  EXPECT_NE(replaced, cut);
  EXPECT_EQ(set.Find("gem"), replaced);
  EXPECT_TRUE(set.Remove("gem"));
  EXPECT_EQ(set.Find("gem"), nullptr);
}

TEST(Render, FlipsMirrorTheSpriteAboutItsPivot) {
  Engine e(test::QuietConfig());
  auto* r = e.world().CreateObject("Leaf")->AddComponent<SpriteRenderer>();
  // This is 1 x 2 units with the pivot a quarter in from the left, so unflipped it covers x from
  // -0.25 to 0.75 and y from 0 to 2. Mirrored about the pivot, that becomes -0.75 to 0.25 and -2
  // to 0.
  r->sprite = Sprite::FromTexture("leaf", "atlas", {0, 0, 100, 200}, 100, {0.25f, 0});
  r->flipX = true;
  r->flipY = true;
  const Rect b = r->localBounds();
  EXPECT_FLOAT_EQ(b.x, -0.75f);
  EXPECT_FLOAT_EQ(b.y, -2);
  EXPECT_FLOAT_EQ(b.width, 1);
  EXPECT_FLOAT_EQ(b.height, 2);
}

TEST(Render, DrawOrderFollowsLayerThenOrderThenHierarchy) {
  Engine e(test::QuietConfig());
  // Called for its effect: asking for a layer's index registers the name, and layers rank in the
  // order they were first asked for, after "Default". Without these calls "Effects" would come
  // first, as its row is the first one below.
  e.SortingLayerIndex("Board");
  e.SortingLayerIndex("Effects");
  SpriteRef s = Sprite::FromTexture("dot", "atlas", {0, 0, 10, 10});
  struct Row {
    const char* name;
    const char* layer;
    int order;
    bool drawn;
  } rows[] = {
      {"spark", "Effects", -5, true}, {"tileB", "Board", 1, true},   {"tileA", "Board", 1, true},
      {"hidden", "Board", 0, false},  {"back", "Default", 10, true}, {"chip", "Board", 0, true},
  };
  for (const Row& row : rows) {
    auto* r = e.world().CreateObject(row.name)->AddComponent<SpriteRenderer>();
    r->sprite = s;
    r->sortingLayerName = row.layer;
    r->sortingOrder = row.order;
    r->enabled(row.drawn);
  }
  std::vector<std::string> names;
  for (SpriteRenderer* r : SpritesInDrawOrder(e.world())) names.push_back(r->name());
  // The layer outweighs the order number: "back" has 10 and is still first, "spark" has -5 and is
  // still last. "tileB" and "tileA" tie on both, so the one created earlier goes first. The
  // disabled renderer is left out.
  EXPECT_EQ(names, (std::vector<std::string>{"back", "chip", "tileB", "tileA", "spark"}));
}

TEST(Render, AnimatedPropertiesSetColourChannelsAndFill) {
  Engine e(test::QuietConfig());
  GameObject* o = e.world().CreateObject("Bar");
  auto* sprite = o->AddComponent<SpriteRenderer>();
  auto* image = o->AddComponent<Image>();
  auto* text = o->AddComponent<Text>();

  struct Case {
    const char* property;
    float value;
    // The rows build on each other: each call sets one channel and must leave those set before it
    // alone, so their order matters.
    Color color;  // expected on all three after the call
  } cases[] = {
      {"color.r", 0.1f, {0.1f, 1, 1, 1}},
      {"color.g", 0.2f, {0.1f, 0.2f, 1, 1}},
      {"color.b", 0.3f, {0.1f, 0.2f, 0.3f, 1}},
      {"color.a", 0, {0.1f, 0.2f, 0.3f, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(sprite->AnimateProperty(c.property, c.value)) << c.property;
    EXPECT_TRUE(image->AnimateProperty(c.property, c.value)) << c.property;
    EXPECT_TRUE(text->AnimateProperty(c.property, c.value)) << c.property;
    EXPECT_EQ(sprite->color, c.color) << c.property;
    EXPECT_EQ(image->color, c.color) << c.property;
    EXPECT_EQ(text->color, c.color) << c.property;
  }

  // Amounts outside 0 to 1 are clamped: 1.5 becomes 1 and -2 becomes 0.
  for (auto [value, expected] : {std::pair{0.25f, 0.25f}, {1.5f, 1.0f}, {-2.0f, 0.0f}}) {
    EXPECT_TRUE(image->AnimateProperty("fillAmount", value));
    EXPECT_FLOAT_EQ(image->fillAmount(), expected) << value;
  }
  // False tells the caller that the component has no such animated property. That holds for a
  // colour without a channel or with an unknown one, and for sortingOrder, although it is a field
  // of the sprite renderer.
  for (const char* other : {"fillAmount", "color.x", "color", "sortingOrder"}) {
    EXPECT_FALSE(sprite->AnimateProperty(other, 0.5f)) << other;
    EXPECT_FALSE(text->AnimateProperty(other, 0.5f)) << other;
  }
}

// A field added to one of these components should also be given a value here and be checked on the
// copy, or forgetting to copy it would go unnoticed.
TEST(Render, InstantiateCopiesEveryDrawingField) {
  Engine e(test::QuietConfig());
  World& w = e.world();
  SpriteRef s = Sprite::FromTexture("gem", "atlas", {0, 0, 50, 50});

  GameObject* cam = w.CreateObject("Cam");
  auto* c = cam->AddComponent<Camera>();
  c->orthographicSize = 7;
  c->backgroundColor = Color::black();
  c->depth = -1;

  GameObject* piece = w.CreateObject("Piece");
  auto* r = piece->AddComponent<SpriteRenderer>();
  r->sprite = s;
  r->color = {0.5f, 0.4f, 0.3f, 0.2f};
  r->sortingLayerName = "Board";
  r->sortingOrder = 4;
  // flipX keeps its default, so a copy that mixed up the two flips would show.
  r->flipY = true;

  GameObject* ui = w.CreateObject("Ui");
  auto* canvas = ui->AddComponent<Canvas>();
  canvas->renderMode = RenderMode::ScreenSpaceCamera;
  canvas->sortingOrder = 3;
  canvas->matchWidthOrHeight = 1;
  // This camera is outside the object tree that is copied later, which matters for what the copy
  // refers to.
  canvas->worldCamera = c;
  canvas->planeDistance = 5;
  GameObject* bar = w.CreateObject("Bar", ui);
  auto* rt = bar->AddComponent<RectTransform>();
  rt->anchorMin = {0, 0.1f};
  rt->anchorMax = {1, 0.2f};
  rt->pivot = {0, 1};
  rt->anchoredPosition = {3, 4};
  rt->sizeDelta = {-10, 0};
  auto* img = bar->AddComponent<Image>();
  img->sprite = s;
  img->color = Color::clear();
  img->raycastTarget = false;
  img->type = Image::Type::Filled;
  img->fillMethod = Image::FillMethod::Horizontal;
  img->fillOrigin = 1;
  img->fillClockwise = false;
  img->preserveAspect = true;
  img->fillAmount(0.3f);
  auto* txt = bar->AddComponent<Text>();
  txt->text = "Level 3";
  txt->font = "Round";
  txt->fontSize = 48;
  txt->alignment = TextAnchor::LowerRight;
  txt->outline = true;
  txt->outlineColor = Color::white();
  auto* btn = bar->AddComponent<Button>();
  btn->interactable = false;
  int clicks = 0;
  btn->onClick.AddListener([&] { ++clicks; });

  auto* c2 = w.Instantiate(*cam)->GetComponent<Camera>();
  ASSERT_NE(c2, nullptr);
  EXPECT_EQ(c2->orthographicSize, 7);
  EXPECT_EQ(c2->backgroundColor, Color::black());
  EXPECT_EQ(c2->depth, -1);

  auto* r2 = w.Instantiate(*piece)->GetComponent<SpriteRenderer>();
  ASSERT_NE(r2, nullptr);
  // The sprite is shared and not duplicated, so the two references are equal by identity.
  EXPECT_EQ(r2->sprite, s);
  EXPECT_EQ(r2->color, r->color);
  EXPECT_EQ(r2->sortingLayerName, "Board");
  EXPECT_EQ(r2->sortingOrder, 4);
  EXPECT_FALSE(r2->flipX);
  EXPECT_TRUE(r2->flipY);

  // Only the parent is instantiated; its child "Bar" has to come along with all its components.
  GameObject* ui2 = w.Instantiate(*ui);
  auto* canvas2 = ui2->GetComponent<Canvas>();
  ASSERT_NE(canvas2, nullptr);
  EXPECT_EQ(canvas2->renderMode, RenderMode::ScreenSpaceCamera);
  EXPECT_EQ(canvas2->sortingOrder, 3);
  EXPECT_EQ(canvas2->matchWidthOrHeight, 1);
  // A reference that leads out of the copied tree still points at the original camera, not at the
  // copy made of it above.
  EXPECT_EQ(canvas2->worldCamera.get(), c);
  EXPECT_EQ(canvas2->planeDistance, 5);
  GameObject* bar2 = ui2->Find("Bar");
  ASSERT_NE(bar2, nullptr);
  auto* rt2 = bar2->GetComponent<RectTransform>();
  EXPECT_EQ(rt2->anchorMin, rt->anchorMin);
  EXPECT_EQ(rt2->anchorMax, rt->anchorMax);
  EXPECT_EQ(rt2->pivot, rt->pivot);
  EXPECT_EQ(rt2->anchoredPosition, rt->anchoredPosition);
  EXPECT_EQ(rt2->sizeDelta, rt->sizeDelta);
  auto* img2 = bar2->GetComponent<Image>();
  EXPECT_EQ(img2->sprite, s);
  EXPECT_EQ(img2->color, Color::clear());
  EXPECT_FALSE(img2->raycastTarget);
  EXPECT_EQ(img2->type, Image::Type::Filled);
  EXPECT_EQ(img2->fillMethod, Image::FillMethod::Horizontal);
  EXPECT_EQ(img2->fillOrigin, 1);
  EXPECT_FALSE(img2->fillClockwise);
  EXPECT_TRUE(img2->preserveAspect);
  EXPECT_FLOAT_EQ(img2->fillAmount(), 0.3f);
  auto* txt2 = bar2->GetComponent<Text>();
  EXPECT_EQ(txt2->text, "Level 3");
  EXPECT_EQ(txt2->font, "Round");
  EXPECT_EQ(txt2->fontSize, 48);
  EXPECT_EQ(txt2->alignment, TextAnchor::LowerRight);
  EXPECT_TRUE(txt2->outline);
  EXPECT_EQ(txt2->outlineColor, Color::white());
  auto* btn2 = bar2->GetComponent<Button>();
  EXPECT_FALSE(btn2->interactable);
  // Listeners stay with the original: they belong to whoever added them.
  EXPECT_EQ(btn2->onClick.listenerCount(), 0u);
}

TEST(Render, RectsFollowAnchorsPivotAndSize) {
  const Rect parent{-100, -50, 200, 100};
  struct Case {
    const char* what;
    Vector2 anchorMin, anchorMax, pivot, position, sizeDelta;
    Rect expected;
  } cases[] = {
      {"centred point", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {40, 20}, {-20, -10, 40, 20}},
      {"point at upper right, pivot there", {1, 1}, {1, 1}, {1, 1}, {-5, -5}, {40, 20}, {55, 25, 40, 20}},
      {"point at lower left, moved", {0, 0}, {0, 0}, {0, 0}, {10, 20}, {30, 30}, {-90, -30, 30, 30}},
      {"full stretch", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}, {-100, -50, 200, 100}},
      {"stretch with a 10 inset", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-20, -20}, {-90, -40, 180, 80}},
      {"top band, pivot top", {0, 1}, {1, 1}, {0.5f, 1}, {0, -10}, {0, 30}, {-100, 10, 200, 30}},
      {"left half, pivot left, moved", {0, 0}, {0.5f, 1}, {0, 0.5f}, {5, 0}, {-10, 0}, {-95, -50, 90, 100}},
  };
  Engine e(test::QuietConfig());
  auto* rt = e.world().CreateObject("Box")->AddComponent<RectTransform>();
  // One component serves all the rows, so each row sets all five fields and nothing carries over
  // from the row before.
  for (const Case& c : cases) {
    rt->anchorMin = c.anchorMin;
    rt->anchorMax = c.anchorMax;
    rt->pivot = c.pivot;
    rt->anchoredPosition = c.position;
    rt->sizeDelta = c.sizeDelta;
    const Rect r = rt->RectIn(parent);
    EXPECT_FLOAT_EQ(r.x, c.expected.x) << c.what;
    EXPECT_FLOAT_EQ(r.y, c.expected.y) << c.what;
    EXPECT_FLOAT_EQ(r.width, c.expected.width) << c.what;
    EXPECT_FLOAT_EQ(r.height, c.expected.height) << c.what;
  }
}

}  // namespace
}  // namespace bc

namespace bc {
namespace {

// What a fill shows of a 100 x 50 rectangle at the origin.
TEST(ImageFill, ShowsTheFilledPartOfItsRectangle) {
  const Rect r{0, 0, 100, 50};
  Image img;
  img.type = Image::Type::Filled;
  img.fillMethod = Image::FillMethod::Horizontal;
  img.fillAmount(0.25f);
  // A quarter of 100 is 25 wide, measured from the left. Filled from the right, the same part
  // starts at 75.
  FillShape s = ImageFillShape(img, r);
  EXPECT_TRUE(s.isRect);
  EXPECT_FLOAT_EQ(s.rect.width, 25);
  img.fillOrigin = 1;  // from the right
  EXPECT_FLOAT_EQ(ImageFillShape(img, r).rect.x, 75);
  img.fillAmount(0);
  // An amount of zero is flagged as empty, so a caller can tell that there is nothing to draw.
  EXPECT_TRUE(ImageFillShape(img, r).empty);

  // A radial fill is a fan from the middle whose rim stays on the rectangle's border.
  img.fillMethod = Image::FillMethod::Radial360;
  // Set back from 1, because the origin also decides where a radial fill starts: 0 is the bottom.
  img.fillOrigin = 0;
  img.fillAmount(0.5f);
  s = ImageFillShape(img, r);
  ASSERT_FALSE(s.isRect);
  ASSERT_GE(s.fan.size(), 4u);
  EXPECT_FLOAT_EQ(s.fan[0].x, 50);
  EXPECT_FLOAT_EQ(s.fan[0].y, 25);
  // Starts at 1 because point 0 is the middle of the fan, the only one not on the border.
  for (size_t i = 1; i < s.fan.size(); ++i) {
    const Vector2 p = s.fan[i];
    const bool onBorder = std::abs(p.x) < 1e-3f || std::abs(p.x - 100) < 1e-3f || std::abs(p.y) < 1e-3f ||
                          std::abs(p.y - 50) < 1e-3f;
    EXPECT_TRUE(onBorder) << p.x << "," << p.y;
  }
  // Half a turn from the bottom ends at the top middle.
  EXPECT_NEAR(s.fan.back().x, 50, 1e-3f);
  // Either direction of turning reaches this point after half a turn, so the check fixes the
  // starting side and the amount but not the direction.
  EXPECT_NEAR(s.fan.back().y, 50, 1e-3f);
}

}  // namespace
}  // namespace bc
