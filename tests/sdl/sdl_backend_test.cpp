#include <gtest/gtest.h>

#include <SDL_image.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>

#include "account/InitScript.h"
#include "account/LIFESAddCounter.h"
#include "app/LevelSim.h"
#include "board/Square.h"
#include "match/Item.h"
#include "content/art.h"
#include "platform/letterbox.h"
#include "platform/sdl/sdl_backend.h"
#include "tests/sdl/sdl_fixture.h"
#include "play/LevelManager.h"

namespace bc {
namespace {

std::array<float, 3> PixelAt(const ArtImage& img, int x, int y) {
  const uint8_t* p = img.at(std::clamp(x, 0, img.width - 1), std::clamp(y, 0, img.height - 1));
  return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f};
}

float Grey(const std::array<float, 3>& c) { return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]; }

std::array<float, 3> Rgb(uint32_t hex) {
  return {((hex >> 16) & 0xff) / 255.0f, ((hex >> 8) & 0xff) / 255.0f, (hex & 0xff) / 255.0f};
}

TEST(Letterbox, ConvertsThroughBarsBothWays) {
  struct Case {
    int w, h;
    float scale, offX, offY;
  };
  // Same shape, wide (bars left and right), tall (bars top and bottom), high density.
  for (const Case& c : {Case{720, 1280, 1, 0, 0}, Case{1920, 1080, 1080.0f / 1280, (1920 - 720 * 1080.0f / 1280) / 2, 0},
                        Case{800, 2000, 800.0f / 720, 0, (2000 - 1280 * 800.0f / 720) / 2}, Case{1440, 2560, 2, 0, 0}}) {
    const Letterbox b = Letterbox::Fit(720, 1280, c.w, c.h);
    EXPECT_FLOAT_EQ(b.scale, c.scale) << c.w << "x" << c.h;
    EXPECT_NEAR(b.offsetX, c.offX, 1e-3f);
    EXPECT_NEAR(b.offsetY, c.offY, 1e-3f);
    // The logical screen's lower left corner is the window's bottom left of the picture, y turned over.
    const Vector2 lowerLeft = b.ScreenToWindow({0, 0});
    EXPECT_NEAR(lowerLeft.x, c.offX, 1e-3f);
    EXPECT_NEAR(lowerLeft.y, c.h - c.offY, 1e-3f);
    const Vector2 topRight = b.WindowToScreen({c.w - c.offX, c.offY});
    EXPECT_NEAR(topRight.x, 720, 1e-2f);
    EXPECT_NEAR(topRight.y, 1280, 1e-2f);
    for (Vector2 p : {Vector2{0, 0}, Vector2{360, 640}, Vector2{12.5f, 1270}, Vector2{719, 3}}) {
      const Vector2 back = b.WindowToScreen(b.ScreenToWindow(p));
      EXPECT_NEAR(back.x, p.x, 1e-3f);
      EXPECT_NEAR(back.y, p.y, 1e-3f);
      EXPECT_TRUE(b.Covers(b.ScreenToWindow(p)));
    }
    if (c.offX > 1) {
      EXPECT_FALSE(b.Covers({c.offX / 2, c.h / 2.0f}));
    }
    if (c.offY > 1) {
      EXPECT_FALSE(b.Covers({c.w / 2.0f, c.offY / 2}));
    }
  }
}

// A window taller than the game's 9:16 (a tall phone, a resized window): the
// bars above and below take the scene's background, not black.
TEST(SdlBackend, BarsOfATallWindowTakeTheScenesBackground) {
  SdlOptions options;
  options.offscreen = true;
  options.windowWidth = 720;
  options.windowHeight = 1600;
  options.art = &GameArt();
  SdlBackend backend;
  ASSERT_TRUE(backend.Open(options)) << backend.error();
  EngineConfig config;
  config.quietLog = true;
  config.openSettings = false;
  Engine engine(config);
  engine.backend(&backend);
  GameObject* cam = engine.world().CreateObject("Main Camera");
  cam->tag("MainCamera");
  cam->AddComponent<Camera>()->backgroundColor = Color::FromRGB(0x30a050);
  backend.RunFrames(engine, 2);
  test::UntilDrawn(backend, engine);
  const ArtImage shot = backend.Capture();
  ASSERT_EQ(shot.height, 1600);
  for (int y : {4, 80, 800, 1520, 1595}) {
    const uint8_t* p = shot.at(360, y);
    EXPECT_TRUE(p[0] == 0x30 && p[1] == 0xa0 && p[2] == 0x50) << "y " << y << ": " << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
  }
  engine.backend(nullptr);
}

// The start screen's backdrop over the whole window (720 x 1280 pixels): a
// picture large enough that painting it takes several frames.
void AddWholeWindowBackdrop(Engine& engine) {
  GameObject* o = engine.world().CreateObject("backdrop");
  Sprite s;
  s.name = s.texture = "start_background";
  s.size = {5.625f, 10};
  o->AddComponent<SpriteRenderer>()->sprite = std::make_shared<const Sprite>(s);
}

// A frame that shows a large picture not made yet is not drawn: the window
// keeps the frame before while the picture is painted over the next frames,
// then it is drawn whole, the same pixels as painted at once.
TEST(SdlBackend, AFrameWaitsForItsLargePictureKeepingTheOneBefore) {
  test::DrawnScene scene;
  ASSERT_TRUE(scene.ok) << scene.backend.error();
  Engine& engine = scene.engine;
  SdlBackend& backend = scene.backend;
  scene.camera->backgroundColor = Color::FromRGB(0x30a050);
  backend.RunFrames(engine, 1);
  ASSERT_FALSE(backend.held());
  const ArtImage before = backend.Capture();

  AddWholeWindowBackdrop(engine);
  const uint64_t heldBefore = backend.framesHeld();
  backend.RunFrames(engine, 1);
  ASSERT_TRUE(backend.held());
  EXPECT_EQ(backend.Capture().rgba, before.rgba) << "a waiting frame drew something";
  int frames = 1;
  while (backend.held() && frames < 60) {
    backend.RunFrames(engine, 1);
    ++frames;
  }
  EXPECT_FALSE(backend.held());
  EXPECT_GT(frames, 1) << "painted in one frame";
  EXPECT_EQ(backend.framesHeld() - heldBefore, static_cast<uint64_t>(frames - 1));
  const ArtImage shot = backend.Capture();
  const ArtImage whole = GameArt().Sprite("start_background", 720, 1280);
  for (auto [x, y] : {std::pair{10, 10}, {360, 640}, {700, 1270}, {200, 900}}) {
    const uint8_t* a = shot.at(x, y);
    const uint8_t* b = whole.at(x, y);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[c], b[c], 2) << x << "," << y;
  }
}

// After a scene change whose art is not made yet, the frames that paint it
// are shown, not held: the screen before fades darker each frame, then the
// new scene comes up from as dark and ends as its art is.
TEST(SdlBackend, ANewScenesFirstFramesFadeTheOneBeforeWhileItsArtIsPainted) {
  test::DrawnScene scene;
  ASSERT_TRUE(scene.ok) << scene.backend.error();
  Engine& engine = scene.engine;
  SdlBackend& backend = scene.backend;
  scene.camera->backgroundColor = Color::FromRGB(0x30a050);
  backend.RunFrames(engine, 1);
  auto green = [&] { return backend.Capture().at(360, 640)[1]; };
  const uint8_t before = green();

  AddWholeWindowBackdrop(engine);
  backend.SceneLoaded(engine);
  const uint64_t heldBefore = backend.framesHeld(), fadedBefore = backend.framesFaded();
  uint8_t last = before;
  int frames = 0;
  for (; frames < 60 && backend.framesFaded() - fadedBefore == static_cast<uint64_t>(frames); ++frames) {
    backend.RunFrames(engine, 1);
    if (backend.framesFaded() - fadedBefore > static_cast<uint64_t>(frames)) {
      EXPECT_FALSE(backend.held());
      // Darker each frame until a quarter as bright, then as dark (a slow build paints for longer).
      if (frames < 12) EXPECT_LT(green(), last) << "fade frame " << frames << " is not darker";
      else EXPECT_LE(green(), last) << "fade frame " << frames << " is lighter";
      last = green();
    }
  }
  EXPECT_GT(frames, 2) << "painted in one frame";
  EXPECT_EQ(backend.framesHeld(), heldBefore) << "a frame waited with the window as it was";
  // The new scene's first frames come up from dark to its art.
  const ArtImage whole = GameArt().Sprite("start_background", 720, 1280);
  const uint8_t art = whole.at(360, 640)[1];
  EXPECT_LT(green(), art);
  test::UntilDrawn(backend, engine);
  EXPECT_FALSE(backend.fading());
  EXPECT_NEAR(green(), art, 2);
}

// An effect's picture that first shows mid-play (Sprite::madeAhead) is made
// ahead in spare frames, upright and turned, so the frame that shows it draws.
TEST(SdlBackend, AnEffectsPictureIsMadeAheadSoItsFirstFrameDraws) {
  test::DrawnScene scene;
  ASSERT_TRUE(scene.ok) << scene.backend.error();
  Engine& engine = scene.engine;
  SdlBackend& backend = scene.backend;
  Sprite line;
  line.name = line.texture = "stripe_line";
  line.size = {5, 0.3f};  // 640 x 39 pixels: painted in bands, so one not made ahead waits
  line.madeAhead = line.turns = true;
  const SpriteRef sprite = engine.sprites().Add(line);
  backend.RunFrames(engine, 90);
  const uint64_t heldBefore = backend.framesHeld();
  GameObject* across = engine.world().CreateObject("across");
  across->AddComponent<SpriteRenderer>()->sprite = sprite;
  GameObject* standing = engine.world().CreateObject("standing");
  standing->transform().localEulerAngles({0, 0, 90});
  standing->AddComponent<SpriteRenderer>()->sprite = sprite;
  backend.RunFrames(engine, 1);
  EXPECT_FALSE(backend.held());
  EXPECT_EQ(backend.framesHeld(), heldBefore);
  // A large picture without the mark waits.
  Sprite plain;
  plain.name = plain.texture = "level_panel";
  plain.size = {5, 1.5f};
  GameObject* other = engine.world().CreateObject("other");
  other->AddComponent<SpriteRenderer>()->sprite = std::make_shared<const Sprite>(plain);
  backend.RunFrames(engine, 1);
  EXPECT_TRUE(backend.held());
}

TEST(SdlBackend, DialogsOfOneLookShareOneTexture) {
  // The lost level's two dialogs look the same: drawn side by side, one
  // picture is made for both; a dialog of another look gets its own.
  test::DrawnScene scene;
  ASSERT_TRUE(scene.ok) << scene.backend.error();
  Engine& engine = scene.engine;
  SdlBackend& backend = scene.backend;
  backend.RunFrames(engine, 1);
  auto add = [&](const char* art, float x) {
    GameObject* o = engine.world().CreateObject(art);
    o->transform().localPosition({x, 0, 0});
    Sprite s;
    s.name = s.texture = art;
    s.size = {1.5f, 2};
    o->AddComponent<SpriteRenderer>()->sprite = std::make_shared<const Sprite>(s);
  };
  const uint64_t before = backend.texturesMade();
  add("panel_MenuFailed", -1.6f);
  add("panel_MenuPreGameOver", 1.6f);
  backend.RunFrames(engine, 1);
  test::UntilDrawn(backend, engine);
  backend.RunFrames(engine, 3);
  EXPECT_EQ(backend.texturesMade() - before, 1u);
  add("panel_MenuComplete", 0);
  backend.RunFrames(engine, 1);
  test::UntilDrawn(backend, engine);
  backend.RunFrames(engine, 3);
  EXPECT_EQ(backend.texturesMade() - before, 2u);
}

// Draws the six plain pieces through the back end and compares them as a
// colour-blind player might see them: in grey, on the board's light cell colour.
TEST(SdlBackend, PlainPiecesDifferInGrey) {
  test::DrawnScene scene;
  ASSERT_TRUE(scene.ok) << scene.backend.error();
  Engine& engine = scene.engine;
  SdlBackend& backend = scene.backend;
  World& w = engine.world();
  Camera* camera = scene.camera;
  camera->backgroundColor = Color::FromRGB(0xe4ecf7);
  std::vector<Vector3> centres;
  for (int i = 0; i < 6; ++i) {
    GameObject* o = w.CreateObject("piece" + std::to_string(i));
    const Vector3 at{-1.8f + 1.8f * static_cast<float>(i % 3), i < 3 ? 1.5f : -1.5f, 0};
    o->transform().localPosition(at);
    Sprite s;
    s.name = s.texture = "item_" + std::to_string(i);
    o->AddComponent<SpriteRenderer>()->sprite = std::make_shared<const Sprite>(s);
    centres.push_back(at);
  }
  backend.RunFrames(engine, 1);
  test::UntilDrawn(backend, engine);  // their art painted
  const ArtImage shot = backend.Capture();
  ASSERT_EQ(shot.width, 720);
  ASSERT_EQ(shot.height, 1280);

  // Each piece's square, 1 x 1 unit, sampled as grey.
  const int half = 64;
  std::vector<std::vector<float>> grey(6);
  for (int i = 0; i < 6; ++i) {
    const Vector3 s = camera->WorldToScreenPoint(centres[static_cast<size_t>(i)]);
    const Vector2 c = backend.letterbox().ScreenToWindow({s.x, s.y});
    for (int y = -half; y < half; ++y)
      for (int x = -half; x < half; ++x) grey[static_cast<size_t>(i)].push_back(Grey(PixelAt(shot, static_cast<int>(c.x) + x, static_cast<int>(c.y) + y)));
  }
  for (int a = 0; a < 6; ++a)
    for (int b = a + 1; b < 6; ++b) {
      double diff = 0;
      for (size_t k = 0; k < grey[static_cast<size_t>(a)].size(); ++k)
        diff += std::abs(grey[static_cast<size_t>(a)][k] - grey[static_cast<size_t>(b)][k]);
      diff /= static_cast<double>(grey[static_cast<size_t>(a)].size());
      EXPECT_GT(diff, 0.04) << "pieces " << a << " and " << b << " look alike in grey";
    }
}

// Level 1 as the game starts it, drawn offscreen: the picture has content and
// every piece on the board shows in its own colour where the board has it.
TEST(SdlBackend, LevelOneShowsEachPieceInItsColour) {
  SimOptions sim;
  sim.level = 1;
  sim.seed = 3;
  test::DrawnSim drawn(sim);
  ASSERT_TRUE(drawn.ok) << drawn.backend.error();
  ASSERT_EQ(drawn.status, 0);
  SdlBackend& backend = drawn.backend;
  LevelSim& level = *drawn.sim;
  Engine& engine = level.engine();
  backend.RunFrames(engine, 30);
  ASSERT_TRUE(level.AtRest());
  test::UntilDrawn(backend, engine);
  const ArtImage shot = backend.Capture();
  ASSERT_EQ(shot.width, 720);

  std::set<uint32_t> colours;
  for (int y = 0; y < shot.height; y += 4)
    for (int x = 0; x < shot.width; x += 4) {
      const uint8_t* p = shot.at(x, y);
      colours.insert(static_cast<uint32_t>(p[0] >> 3) << 10 | static_cast<uint32_t>(p[1] >> 3) << 5 | (p[2] >> 3));
    }
  EXPECT_GT(colours.size(), 100u);

  LevelManager* lm = level.levelManager();
  Camera* cam = Camera::main(engine.world());
  ASSERT_NE(cam, nullptr);
  int checked = 0;
  std::set<int> seen;
  for (int r = 0; r < lm->maxRows; ++r)
    for (int c = 0; c < lm->maxCols; ++c) {
      Square* s = lm->GetSquare(c, r, false);
      Item* it = s && s->item ? s->item.get() : nullptr;
      if (!it || it->CurrentType != ItemsTypes::NONE || it->COLOR < 0 || it->COLOR > 5) continue;
      const Vector3 p = cam->WorldToScreenPoint(it->transform().position());
      const Vector2 win = backend.letterbox().ScreenToWindow({p.x, p.y});
      // Average a small patch at the piece's centre and find the nearest piece colour.
      std::array<float, 3> mean{};
      for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx) {
          const auto px = PixelAt(shot, static_cast<int>(win.x) + dx, static_cast<int>(win.y) + dy);
          for (int k = 0; k < 3; ++k) mean[static_cast<size_t>(k)] += px[static_cast<size_t>(k)] / 49;
        }
      int nearest = -1;
      float best = 1e9f;
      for (int k = 0; k < 6; ++k) {
        const auto ref = Rgb(PieceColour(k));
        const float d = std::hypot(mean[0] - ref[0], mean[1] - ref[1], mean[2] - ref[2]);
        if (d < best) best = d, nearest = k;
      }
      EXPECT_EQ(nearest, it->COLOR) << "cell " << c << "," << r;
      EXPECT_LT(best, 0.2f) << "cell " << c << "," << r;
      seen.insert(it->COLOR);
      ++checked;
    }
  EXPECT_GE(checked, 20);
  EXPECT_GE(seen.size(), 3u);
}

int Shell(const std::string& cmd) {
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// The window minimised and restored is the app left and resumed, its close
// the app quitting: the life clock counts the time away from the time of leaving.
// A name in a script the text font lacks (Chinese here) is drawn in the
// fallback font, not as boxes: two different characters look different.
TEST(SdlBackend, NamesInScriptsTheTextFontLacksAreNotBoxes) {
  test::DrawnScene d;
  ASSERT_TRUE(d.ok) << d.backend.error();
  EXPECT_FALSE(d.backend.DrawsWithFallback("Zo\xc3\xab Ann"));
  EXPECT_TRUE(d.backend.DrawsWithFallback("\xe6\x9d\x8e"));  // U+674E
  GameObject* canvas = d.OverlayCanvas();
  for (auto [name, text, x] : {std::tuple{"Left", "\xe6\x9d\x8e", -150.0f}, std::tuple{"Right", "\xe9\xbe\x99", 150.0f}}) {
    GameObject* o = d.engine.world().CreateObject(name, canvas);
    auto* rt = o->AddComponent<RectTransform>();
    rt->sizeDelta = {200, 200};
    rt->anchoredPosition = {x, 0};
    auto* t = o->AddComponent<Text>();
    t->text = text;
    t->fontSize = 120;
  }
  d.backend.RunFrames(d.engine, 2, {});
  const std::filesystem::path png = std::filesystem::temp_directory_path() / ("bc-cjk-" + std::to_string(::getpid()) + ".png");
  test::UntilDrawn(d.backend, d.engine);
  ASSERT_TRUE(d.backend.SaveScreenshot(png.string()));
  SDL_Surface* s = IMG_Load(png.string().c_str());
  std::filesystem::remove(png);
  ASSERT_NE(s, nullptr);
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(s);
  ASSERT_NE(rgba, nullptr);
  // The two glyphs' squares, compared pixel by pixel.
  auto at = [&](int x, int y) { return *reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(rgba->pixels) + y * rgba->pitch + x * 4); };
  const int cx = rgba->w / 2, cy = rgba->h / 2, half = rgba->w * 100 / 720;
  const int offset = rgba->w * 300 / 720;
  int differ = 0, inked = 0;
  for (int y = cy - half; y < cy + half; ++y)
    for (int x = cx - offset / 2 - half; x < cx - offset / 2 + half; ++x) {
      differ += at(x, y) != at(x + offset, y);
      inked += at(x, y) != at(0, 0);
    }
  SDL_FreeSurface(rgba);
  EXPECT_GT(inked, 100);   // something is drawn
  EXPECT_GT(differ, 200);  // and not the same box twice
}

TEST(Desktop, MinimisingAndClosingTheWindowTellTheLifeClock) {
  test::DrawnScene d;
  ASSERT_TRUE(d.ok) << d.backend.error();
  Engine& e = d.engine;
  e.wallClock().Freeze(std::chrono::system_clock::from_time_t(1'800'000'000));
  e.settings().SetInt("Lifes", 2);
  e.settings().SetFloat("RestLifeTimer", 500);
  e.world().CreateObject("InitScript")->AddComponent<InitScript>();
  e.world().CreateObject("LifeCounter")->AddComponent<LIFESAddCounter>();
  d.backend.RunFrames(e, 2, {});
  ASSERT_EQ(InitScript::Lifes(e), 2);
  auto window = [](Uint8 what) {
    SDL_Event ev{};
    ev.type = SDL_WINDOWEVENT;
    ev.window.event = what;
    SDL_PushEvent(&ev);
  };
  window(SDL_WINDOWEVENT_MINIMIZED);
  d.backend.RunFrames(e, 1, {});
  EXPECT_EQ(e.settings().GetString("DateOfExit"), WallClock::ToLocalText(e.wallClock().Now()));  // stored on leaving
  e.wallClock().Advance(1000);
  window(SDL_WINDOWEVENT_RESTORED);
  d.backend.RunFrames(e, 2, {});
  EXPECT_EQ(InitScript::Lifes(e), 3);
  // Closing the window stores the clock and the time of leaving.
  e.wallClock().Advance(10);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  d.backend.RunFrames(e, 1, {});
  EXPECT_EQ(e.settings().GetString("DateOfExit"), WallClock::ToLocalText(e.wallClock().Now()));
  EXPECT_GT(e.settings().GetFloat("RestLifeTimer"), 900);
}

TEST(Desktop, OffscreenRunWritesAScreenshotAndNoDisplayExitsWithThree) {
  const std::filesystem::path png = std::filesystem::temp_directory_path() / ("bc_sdl_shot_" + std::to_string(::getpid()) + ".png");
  ASSERT_EQ(Shell(std::string(BC_DESKTOP_EXE) + " --offscreen --level 1 --frames 20 --screenshot " + png.string()), 0);
  SDL_Surface* s = IMG_Load(png.string().c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->w, 720);
  EXPECT_EQ(s->h, 1280);
  SDL_FreeSurface(s);
  std::filesystem::remove(png);

  EXPECT_EQ(Shell("env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 timeout 30 " + std::string(BC_DESKTOP_EXE) +
                  " --level 1 2>/dev/null"),
            3);
}

}  // namespace
}  // namespace bc
