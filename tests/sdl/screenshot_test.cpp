// Scripted screens drawn with SDL's offscreen driver and saved as PNGs in the
// build folder (screenshots/): the map, a level with a chain being drawn, and
// a new player's whole first run, by pointer and typed text only, from the
// start screen to the win popup.
#include <gtest/gtest.h>

#include <SDL_image.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "app/LevelSim.h"
#include "board/Square.h"
#include "match/Item.h"
#include "content/art.h"
#include "platform/sdl/sdl_backend.h"
#include "tests/sdl/sdl_fixture.h"
#include "play/LevelManager.h"

namespace bc {
namespace {

std::filesystem::path ShotPath(const std::string& name) {
  const std::filesystem::path dir(BC_SCREENSHOT_DIR);
  std::filesystem::create_directories(dir);
  return dir / name;
}

std::array<float, 3> MeanAround(const ArtImage& img, Vector2 at, int half) {
  std::array<float, 3> m{};
  int n = 0;
  for (int dy = -half; dy <= half; ++dy)
    for (int dx = -half; dx <= half; ++dx) {
      const int x = std::clamp(static_cast<int>(at.x) + dx, 0, img.width - 1);
      const int y = std::clamp(static_cast<int>(at.y) + dy, 0, img.height - 1);
      const uint8_t* p = img.at(x, y);
      for (int k = 0; k < 3; ++k) m[static_cast<size_t>(k)] += p[k] / 255.0f;
      ++n;
    }
  for (float& v : m) v /= static_cast<float>(n);
  return m;
}

float Distance(const std::array<float, 3>& a, const std::array<float, 3>& b) {
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

std::array<float, 3> Rgb(uint32_t hex) {
  return {((hex >> 16) & 0xff) / 255.0f, ((hex >> 8) & 0xff) / 255.0f, (hex & 0xff) / 255.0f};
}

// Distinct colours (5 bits a channel) on a grid of every fourth pixel: a blank or flat picture has few.
size_t Colours(const ArtImage& img) {
  std::set<uint32_t> seen;
  for (int y = 0; y < img.height; y += 4)
    for (int x = 0; x < img.width; x += 4) {
      const uint8_t* p = img.at(x, y);
      seen.insert(static_cast<uint32_t>(p[0] >> 3) << 10 | static_cast<uint32_t>(p[1] >> 3) << 5 | (p[2] >> 3));
    }
  return seen.size();
}

Vector2 WindowPoint(const SdlBackend& backend, const Camera& cam, Vector3 world) {
  const Vector3 s = cam.WorldToScreenPoint(world);
  return backend.letterbox().ScreenToWindow({s.x, s.y});
}

// The nearest piece colour to a patch's mean, and how far it is.
int NearestPiece(const std::array<float, 3>& mean, float& distance) {
  int nearest = -1;
  distance = 1e9f;
  for (int k = 0; k < 6; ++k)
    if (const float d = Distance(mean, Rgb(PieceColour(k))); d < distance) distance = d, nearest = k;
  return nearest;
}

TEST(Screenshots, MapShowsItsMarkersOnTheBackground) {
  SimOptions sim;
  sim.fromMap = true;
  sim.seed = 3;
  test::DrawnSim run(sim);
  ASSERT_TRUE(run.ok) << run.backend.error();
  ASSERT_EQ(run.status, 0);
  SdlBackend& backend = run.backend;
  LevelSim& map = *run.sim;
  Engine& engine = map.engine();
  backend.RunFrames(engine, 20);
  test::UntilDrawn(backend, engine);
  const ArtImage shot = backend.Capture();
  ASSERT_TRUE(backend.SaveScreenshot(ShotPath("map.png").string()));
  ASSERT_EQ(shot.width, 720);
  EXPECT_GT(Colours(shot), 60u);

  Camera* cam = Camera::main(engine.world());
  ASSERT_NE(cam, nullptr);
  const std::array<float, 3> background = {cam->backgroundColor.r, cam->backgroundColor.g, cam->backgroundColor.b};
  int drawn = 0;
  for (int n = 1; n <= 3; ++n) {
    GameObject* marker = engine.world().Find("LevelsMap/Levels/Level" + std::to_string(n));
    ASSERT_NE(marker, nullptr) << n;
    const Vector2 at = WindowPoint(backend, *cam, marker->transform().position());
    if (!backend.letterbox().Covers(at)) continue;
    EXPECT_GT(Distance(MeanAround(shot, at, 6), background), 0.15f) << "level " << n << "'s marker is not drawn";
    ++drawn;
  }
  EXPECT_GE(drawn, 2);
}

// A chain held under the pointer: every piece keeps its colour at its place,
// and the chain's pieces show their selected look.
TEST(Screenshots, LevelWithAChainBeingDrawn) {
  SimOptions sim;
  sim.level = 2;
  sim.seed = 5;
  test::DrawnSim drawn(sim);
  ASSERT_TRUE(drawn.ok) << drawn.backend.error();
  ASSERT_EQ(drawn.status, 0);
  SdlBackend& backend = drawn.backend;
  LevelSim& level = *drawn.sim;
  Engine& engine = level.engine();
  backend.RunFrames(engine, 30);
  ASSERT_TRUE(level.AtRest());
  test::UntilDrawn(backend, engine);
  const ArtImage before = backend.Capture();

  LevelManager* lm = level.levelManager();
  Camera* cam = Camera::main(engine.world());
  ASSERT_NE(cam, nullptr);
  std::vector<Square*> chain;
  for (auto [c, r] : level.BotChainCells(false)) chain.push_back(lm->GetSquare(c, r, false));
  ASSERT_GE(chain.size(), 3u);
  for (size_t k = 0; k < chain.size(); ++k) {
    const Vector3 p = cam->WorldToScreenPoint(chain[k]->transform().position());
    backend.Queue({k == 0 ? SdlInput::Kind::PointerDown : SdlInput::Kind::PointerMove, {p.x, p.y}});
    backend.RunFrames(engine, 1);
  }
  backend.RunFrames(engine, 10);
  test::UntilDrawn(backend, engine);
  const ArtImage shot = backend.Capture();
  ASSERT_TRUE(backend.SaveScreenshot(ShotPath("level_chain.png").string()));
  EXPECT_GT(Colours(shot), 100u);

  const std::set<Square*> inChain(chain.begin(), chain.end());
  int checked = 0;
  for (int r = 0; r < lm->maxRows; ++r)
    for (int c = 0; c < lm->maxCols; ++c) {
      Square* s = lm->GetSquare(c, r, false);
      Item* it = s && s->item ? s->item.get() : nullptr;
      if (!it || it->CurrentType != ItemsTypes::NONE || it->COLOR < 0 || it->COLOR > 5) continue;
      const Vector2 at = WindowPoint(backend, *cam, it->transform().position());
      float distance = 0;
      EXPECT_EQ(NearestPiece(MeanAround(shot, at, 3), distance), it->COLOR) << "cell " << c << "," << r;
      EXPECT_LT(distance, 0.25f) << "cell " << c << "," << r;
      if (inChain.count(s)) {
        // Selected pieces are drawn in a lighter, glowing look.
        const auto now = MeanAround(shot, at, 12), then = MeanAround(before, at, 12);
        EXPECT_GT(now[0] + now[1] + now[2], then[0] + then[1] + then[2] + 0.03f) << "cell " << c << "," << r;
      }
      ++checked;
    }
  EXPECT_GE(checked, 20);
}

// A chain of seven held on the board: its glow, and the flower it will launch riding above its newest piece.
TEST(Screenshots, ALongChainHeldShowsTheFlowerItWillMake) {
  SimOptions sim;
  sim.level = 2;
  sim.seed = 5;
  test::DrawnSim drawn(sim);
  ASSERT_TRUE(drawn.ok) << drawn.backend.error();
  ASSERT_EQ(drawn.status, 0);
  SdlBackend& backend = drawn.backend;
  LevelSim& level = *drawn.sim;
  Engine& engine = level.engine();
  backend.RunFrames(engine, 30);
  LevelManager* lm = level.levelManager();
  Camera* cam = Camera::main(engine.world());
  ASSERT_NE(cam, nullptr);
  // Two rows of one colour, walked as a snake.
  std::vector<Square*> chain;
  for (int c = 0; c < lm->maxCols && chain.size() < 7; ++c) chain.push_back(lm->GetSquare(c, 0, false));
  for (int c = lm->maxCols - 1; c >= 0 && chain.size() < 7; --c) chain.push_back(lm->GetSquare(c, 1, false));
  ASSERT_EQ(chain.size(), 7u);
  for (Square* s : chain) {
    ASSERT_TRUE(s && s->item);
    s->item->SetColor(0);
  }
  for (size_t k = 0; k < chain.size(); ++k) {
    const Vector3 p = cam->WorldToScreenPoint(chain[k]->transform().position());
    backend.Queue({k == 0 ? SdlInput::Kind::PointerDown : SdlInput::Kind::PointerMove, {p.x, p.y}});
    backend.RunFrames(engine, 1);
  }
  backend.RunFrames(engine, 12);
  test::UntilDrawn(backend, engine);
  ASSERT_TRUE(backend.SaveScreenshot(ShotPath("level_long_chain.png").string()));
  GameObject* badge = engine.world().Find("Level/ChainFlower/Badge");
  ASSERT_NE(badge, nullptr) << "the flower is announced";
  // It stands over the chain's newest piece.
  const Vector3 at = badge->transform().position(), last = chain.back()->transform().position();
  EXPECT_LT(Vector3::Distance(at, last), 1.2f);
}

int Shell(const std::string& cmd) {
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// What a new player does: signs in on the start screen, presses Play, picks
// level 1 on the map and its "Play", then draws chains until the level is won.
// The script waits for each screen; one that never shows fails the run.
TEST(Desktop, NewPlayerPlaysLevelOneToTheWinPopup) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("bc_new_player_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path script = dir / "first_run.txt";
  std::ofstream(script) << "tap Canvas/SignInButton\n"
                           "tap Canvas/AccountDialog/Image/Email\n"
                           "type ada@example.org\n"
                           "tap Canvas/AccountDialog/Image/Name\n"
                           "type Ada\n"
                           "tap Canvas/AccountDialog/Image/SignIn\n"
                           "tap Canvas/Play\n"
                           "select 1\n"
                           "tap CanvasGlobal/MenuPlay/Image/Play\n"
                           "bot 60\n"
                           "waitfor CanvasGlobal/MenuComplete\n"
                           "wait 1\n"
                           "quit\n";
  const std::filesystem::path png = ShotPath("win_popup.png");
  std::filesystem::remove(png);
  ASSERT_EQ(Shell(std::string(BC_DESKTOP_EXE) + " --offscreen --seed 2 --frames 30000 --script " + script.string() +
                  " --screenshot " + png.string()),
            0);
  std::filesystem::remove_all(dir);
  SDL_Surface* s = IMG_Load(png.string().c_str());
  ASSERT_NE(s, nullptr);
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(s);
  ASSERT_NE(rgba, nullptr);
  ArtImage img;
  img.width = rgba->w;
  img.height = rgba->h;
  for (int y = 0; y < rgba->h; ++y) {
    const auto* row = static_cast<const uint8_t*>(rgba->pixels) + static_cast<ptrdiff_t>(y) * rgba->pitch;
    img.rgba.insert(img.rgba.end(), row, row + rgba->w * 4);
  }
  SDL_FreeSurface(rgba);
  EXPECT_EQ(img.width, 720);
  EXPECT_GT(Colours(img), 60u);
}

// The desktop game run offscreen with a script from a new player's start
// (signed in, on the map); the last frame goes to the screenshot PNG. The exit status.
// With a level given, the run goes straight into that level instead.
int RunDesktopScript(const std::string& name, const std::string& script, const std::string& png, int level = 0) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("bc_" + name + "_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / "script.txt";
  if (level > 0) std::ofstream(file) << script;
  else std::ofstream(file) << "tap Canvas/SignInButton\n"
                         "tap Canvas/AccountDialog/Image/Email\n"
                         "type ada@example.org\n"
                         "tap Canvas/AccountDialog/Image/Name\n"
                         "type Ada\n"
                         "tap Canvas/AccountDialog/Image/SignIn\n"
                         "tap Canvas/Play\n"
                         "waitfor LevelsMap/Levels/Level1\n"
                         "wait 1\n"
                      << script;
  const std::filesystem::path shot = ShotPath(png);
  std::filesystem::remove(shot);
  const int status = Shell(std::string(BC_DESKTOP_EXE) + " --offscreen --seed 2 --frames 6000" +
                           (level > 0 ? " --level " + std::to_string(level) : std::string()) + " --script " +
                           file.string() + " --screenshot " + shot.string());
  std::filesystem::remove_all(dir);
  return status;
}

// Escape is the device's back button: it closes what is on top (the pause popup
// resumes), and on the bare map it asks before the game quits. The script's
// waits fail the run when a dialog does not show or go, and a game that quits
// before the script's end fails it too.
TEST(Desktop, BackClosesTheTopmostDialogAndAsksBeforeLeavingTheMap) {
  const std::string script = "key Escape\n"
                             "waitfor CanvasGlobal/QuitDialog\n"
                             "key Escape\n"
                             "waitgone CanvasGlobal/QuitDialog\n"
                             "tap LevelsMap/Canvas/Bar/Settings\n"
                             "waitfor CanvasGlobal/Settings\n"
                             "key Escape\n"
                             "waitgone CanvasGlobal/Settings\n"
                             "tap LevelsMap/Canvas/TokenBar/QOR\n"
                             "key Escape\n"
                             "waitgone CanvasGlobal/DialogQOR\n"
                             "select 1\n"
                             "tap CanvasGlobal/MenuPlay/Image/Play\n"
                             "waitfor Level/Canvas/Panel\n"
                             "wait 4\n"
                             "key Escape\n"
                             "waitfor CanvasGlobal/MenuPause\n"
                             "wait 1\n"
                             "key Escape\n"
                             "waitgone CanvasGlobal/MenuPause\n"
                             "key Escape\n"
                             "tap CanvasGlobal/MenuPause/Image/BackToMap\n"
                             "waitgone CanvasGlobal/MenuPause\n"
                             "waitfor LevelsMap/Levels/Level1\n"
                             "wait 1\n"
                             "key Escape\n"
                             "waitfor CanvasGlobal/QuitDialog\n"
                             "wait 1\n"
                             "quit\n";
  EXPECT_EQ(RunDesktopScript("back", script, "quit_dialog.png"), 0);
}

// The store's question opened from the premium dialog is on top: a real tap on
// its Cancel reaches it (a dialog under another one cannot be tapped).
TEST(Desktop, StoreQuestionOpensAboveThePremiumDialog) {
  const std::string script = "tap LevelsMap/Canvas/TokenBar/Premium\n"
                             "tap CanvasGlobal/DialogPremium/Image/ButtonGetPremium\n"
                             "waitfor CanvasGlobal/StoreDialog\n"
                             "wait 1\n";
  EXPECT_EQ(RunDesktopScript("store_shot", script + "quit\n", "store_over_premium.png"), 0);
  EXPECT_EQ(RunDesktopScript("store", script + "tap CanvasGlobal/StoreDialog/Image/Cancel\n"
                                               "waitgone CanvasGlobal/StoreDialog\n"
                                               "tap CanvasGlobal/DialogPremium/Image/Close\n"
                                               "waitgone CanvasGlobal/DialogPremium\n"
                                               "quit\n",
                             "premium_closed.png"),
            0);
}

// A lost level: the failed popup says why, and "Give up" goes to the map.
TEST(Desktop, FailedLevelSaysWhyAndGiveUpGoesToTheMap) {
  const std::string lose = "wait 3\nkey L\nbot 1\nwaitfor CanvasGlobal/MenuFailed\nwait 1\n";
  EXPECT_EQ(RunDesktopScript("failed_shot", lose + "quit\n", "failed_popup.png", 2), 0);
  EXPECT_EQ(RunDesktopScript("give_up", lose + "tap CanvasGlobal/MenuFailed/Image/GiveUp\n"
                                               "waitgone CanvasGlobal/MenuFailed\n"
                                               "waitfor LevelsMap/Levels/Level1\n"
                                               "quit\n",
                             "gave_up.png", 2),
            0);
}

// Nobody signed in (a level started straight away): the win popup says how to
// earn QOR, and the map's token bar offers the sign-in instead of a balance.
TEST(Desktop, SignedOutPlayerSeesHowToEarnQor) {
  const std::string win = "bot 60\nwaitfor CanvasGlobal/MenuComplete\nwait 3\n";
  EXPECT_EQ(RunDesktopScript("win_signed_out", win + "quit\n", "win_signed_out.png", 1), 0);
  EXPECT_EQ(RunDesktopScript("map_signed_out", win + "tap CanvasGlobal/MenuComplete/Image/Close\n"
                                                     "tap CanvasGlobal/MenuPlay/Image/Close\n"
                                                     "waitfor LevelsMap/Canvas/TokenBar/SignIn\n"
                                                     "wait 1\nquit\n",
                             "map_signed_out.png", 1),
            0);
}

// Dialogs drawn as the layout check sees them: the boost shop's packs inside
// its frame, a token dialog's text below its header band.
TEST(Desktop, BoostShopAndTokenDialogsKeepInsideTheirFrames) {
  EXPECT_EQ(RunDesktopScript("boost_shop", "select 1\ntap CanvasGlobal/MenuPlay/Image/Boost1\n"
                                           "waitfor CanvasGlobal/BoostShop\nwait 1\nquit\n",
                             "boost_shop.png"),
            0);
  EXPECT_EQ(RunDesktopScript("premium_dialog", "tap LevelsMap/Canvas/TokenBar/Premium\n"
                                               "waitfor CanvasGlobal/DialogPremium\nwait 1\nquit\n",
                             "premium_dialog.png"),
            0);
}

// Each band of levels has its scene behind the board: a level of each band
// drawn at its start (the first cage level with its card and the guided
// move's hand), and the scenery beside and below the boards differs from
// band to band.
TEST(Desktop, EachBandOfLevelsShowsItsSceneBehindTheBoard) {
  struct Band {
    int level;
    const char* png;
  };
  std::vector<std::array<float, 3>> seen;
  for (const Band b : {Band{11, "scene_meadow_guided.png"}, Band{25, "scene_pond.png"}, Band{45, "scene_orchard.png"},
                       Band{65, "scene_forest.png"}, Band{85, "scene_evening.png"}}) {
    SCOPED_TRACE(b.png);
    // Past the first band, a touch on the board puts the help card away, so the scene shows.
    const std::string script = b.level == 11 ? "wait 3\nquit\n" : "wait 2\nchain 0,0\nwait 1\nquit\n";
    ASSERT_EQ(RunDesktopScript(std::string("scene") + std::to_string(b.level), script, b.png, b.level), 0);
    SDL_Surface* loaded = IMG_Load(ShotPath(b.png).string().c_str());
    ASSERT_NE(loaded, nullptr);
    SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    ArtImage img;
    img.width = s->w;
    img.height = s->h;
    img.rgba.assign(static_cast<uint8_t*>(s->pixels), static_cast<uint8_t*>(s->pixels) + s->w * s->h * 4);
    SDL_FreeSurface(s);
    EXPECT_GT(Colours(img), 150u);
    // Between the board and the boosts, across the width: no flat field.
    std::array<float, 3> mean{};
    for (int x = 40; x < 700; x += 60) {
      const auto m = MeanAround(img, {static_cast<float>(x), 1100}, 6);
      for (int k = 0; k < 3; ++k) mean[static_cast<size_t>(k)] += m[static_cast<size_t>(k)] / 11;
    }
    for (const auto& other : seen) EXPECT_GT(Distance(mean, other), 0.04f) << Distance(mean, other);
    seen.push_back(mean);
  }
}

// The first minute's other screens for the sheet in docs/: the start screen
// as a new player first sees it, and level 1 as it opens with its hand.
TEST(Desktop, TheFirstMinuteStartScreenAndLevelOne) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("bc_start_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "script.txt") << "wait 2\nquit\n";
  const std::filesystem::path start = ShotPath("start.png");
  std::filesystem::remove(start);
  EXPECT_EQ(Shell(std::string(BC_DESKTOP_EXE) + " --offscreen --seed 2 --frames 600 --script " + (dir / "script.txt").string() +
                  " --screenshot " + start.string()),
            0);
  std::filesystem::remove_all(dir);
  EXPECT_TRUE(std::filesystem::exists(start));
  EXPECT_EQ(RunDesktopScript("level_one", "wait 3\nquit\n", "level_one.png", 1), 0);
  EXPECT_TRUE(std::filesystem::exists(ShotPath("level_one.png")));
}

}  // namespace
}  // namespace bc
