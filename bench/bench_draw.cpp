// Drawn frames of the desktop game under SDL's offscreen driver and software
// renderer at 720 x 1280: time (wall clock) and heap allocations per frame (a
// counting operator new) in steady play, on the map, in a level at rest and
// while a level's chains cascade, and the walk that lists a frame's drawing
// on its own.
//
//   bc_bench_draw [benchmark options]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/LevelSim.h"
#include "board/Square.h"
#include "bench/alloc_count.h"
#include "content/content.h"
#include "platform/draw_list.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/ui.h"
#include "play/LevelManager.h"

namespace bc {
namespace {

SdlBackend& Backend() {
  static SdlBackend* backend = [] {
    auto* b = new SdlBackend;
    SdlOptions so;
    so.offscreen = true;
    so.art = &GameArt();
    if (!b->Open(so)) std::fprintf(stderr, "bc_bench_draw: %s\n", b->error().c_str());
    return b;
  }();
  return *backend;
}

// A run started on the map (fromMap) or in level 86, drawn a few seconds so
// every picture it shows is made, and those of its closed popups too (made
// ahead in spare time, which a loaded machine may not have had yet), then
// left alone.
std::unique_ptr<LevelSim> Steady(bool fromMap) {
  SimOptions o;
  o.level = 86;
  o.seed = 1;
  o.fromMap = fromMap;
  auto sim = std::make_unique<LevelSim>(o, [](const std::string&) {});
  if (sim->Run("") != 0) return nullptr;
  sim->engine().backend(&Backend());
  Backend().RunFrames(sim->engine(), 600);
  Backend().PrepareAll(sim->engine());
  Backend().RunFrames(sim->engine(), 60);
  return sim;
}

void DrawnFrames(benchmark::State& state, bool fromMap) {
  auto sim = Steady(fromMap);
  if (!sim) return state.SkipWithError("the run did not start");
  uint64_t frames = 0;
  const uint64_t before = bench::Allocations();
  for (auto _ : state) {
    Backend().RunFrames(sim->engine(), 1);
    ++frames;
  }
  state.counters["allocs/frame"] = static_cast<double>(bench::Allocations() - before) / static_cast<double>(frames);
  sim->engine().backend(nullptr);
}
void BM_DrawnFrameOnTheMap(benchmark::State& state) { DrawnFrames(state, true); }
void BM_DrawnFrameInALevelAtRest(benchmark::State& state) { DrawnFrames(state, false); }
BENCHMARK(BM_DrawnFrameOnTheMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawnFrameInALevelAtRest)->Unit(benchmark::kMillisecond);

// Hands the engine's calls on to the desktop back end, counting the
// allocations its drawing makes (the rest of a frame's are the game's).
struct CountedDrawing : Backend {
  bool counting = false;
  SdlBackend& sdl;
  uint64_t allocations = 0;
  explicit CountedDrawing(SdlBackend& b) : sdl(b) {}
  void PollInput(Engine& e) override { sdl.PollInput(e); }
  void Draw(Engine& e) override {
    const uint64_t before = bench::Allocations();
    sdl.Draw(e);
    allocations += bench::Allocations() - before;
  }
  bool draws() const override { return sdl.draws(); }
  void SceneLoaded(Engine& e) override { sdl.SceneLoaded(e); }
};

// Chains drawn one cell a frame with the pointer, as a player does, each
// followed by its cascade (pieces clearing, specials going off, pieces
// falling and refilling, scores flying) until the board rests. The first
// chain warms up what a level makes once; allocations are counted over the
// drawn frames of the chains after it (the bot's search between them is not).
void BM_DrawnFrameInACascade(benchmark::State& state) {
  auto sim = Steady(false);
  if (!sim) return state.SkipWithError("the run did not start");
  Engine& e = sim->engine();
  LevelManager& lm = *sim->levelManager();
  lm.Limit = 1000;  // moves enough for every chain the benchmark draws
  CountedDrawing drawing(Backend());
  e.backend(&drawing);
  uint64_t frames = 0, allocations = 0, chains = 0, drawAllocations = 0;
  double ms = 0;
  auto frame = [&](bool counted) {
    const uint64_t before = bench::Allocations(), drawBefore = drawing.allocations;
    Backend().RunFrames(e, 1);
    drawing.counting = counted;
    if (!counted) return;
    allocations += bench::Allocations() - before;
    drawAllocations += drawing.allocations - drawBefore;
    ms += Backend().frameMilliseconds().back();
    ++frames;
  };
  for (auto _ : state) {
    const Camera* cam = Camera::main(e.world());
    std::vector<std::pair<int, int>> cells;
    if (cam && lm.gameStatus() == GameState::Playing) cells = sim->BotChainCells(true);
    if (cells.empty()) return state.SkipWithError("no chain to draw");
    const bool counted = chains++ > 0;
    for (size_t k = 0; k <= cells.size(); ++k) {
      const auto [c, r] = cells[std::min(k, cells.size() - 1)];
      const Vector3 p = cam->WorldToScreenPoint(lm.GetSquare(c, r, false)->transform().position());
      const auto kind = k == 0 ? SdlInput::Kind::PointerDown
                        : k == cells.size() ? SdlInput::Kind::PointerUp
                                            : SdlInput::Kind::PointerMove;
      Backend().Queue({kind, {p.x, p.y}});
      frame(counted);
    }
    for (int n = 0; n < 600 && !sim->AtRest(); ++n) frame(counted);
    for (int n = 0; n < 10; ++n) frame(counted);
  }
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["ms/frame"] = frames ? ms / static_cast<double>(frames) : 0;
  state.counters["allocs/frame"] = frames ? static_cast<double>(allocations) / static_cast<double>(frames) : 0;
  state.counters["drawing allocs/frame"] = frames ? static_cast<double>(drawAllocations) / static_cast<double>(frames) : 0;
  e.backend(nullptr);
}
BENCHMARK(BM_DrawnFrameInACascade)->Iterations(13)->Unit(benchmark::kMillisecond);

// The walk alone over a level's scene.
void BM_DrawListBuild(benchmark::State& state) {
  auto sim = Steady(false);
  if (!sim) return state.SkipWithError("the run did not start");
  DrawList list;
  const Letterbox box = Letterbox::Fit(720, 1280, 720, 1280);
  list.Build(sim->engine().world(), box);
  const uint64_t before = bench::Allocations();
  uint64_t builds = 0;
  for (auto _ : state) {
    list.Build(sim->engine().world(), box);
    ++builds;
  }
  state.counters["items"] = static_cast<double>(list.items().size());
  state.counters["allocs/build"] = static_cast<double>(bench::Allocations() - before) / static_cast<double>(builds);
  sim->engine().backend(nullptr);
}
BENCHMARK(BM_DrawListBuild)->Unit(benchmark::kMicrosecond);


// Painting one picture of the game's art at the size a screen draws it.
void BM_PaintArt(benchmark::State& state, const char* name, int w, int h) {
  for (auto _ : state) benchmark::DoNotOptimize(GameArt().Sprite(name, w, h));
}
BENCHMARK_CAPTURE(BM_PaintArt, start_background, "start_background", 720, 1280)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PaintArt, map_ground, "map_ground_1", 753, 753)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PaintArt, panel, "panel_Settings", 620, 820)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PaintArt, level_panel, "level_panel", 720, 220)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PaintArt, button, "button_Play", 240, 100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PaintArt, explosion, "explosion", 135, 135)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PaintArt, piece, "item_3", 77, 77)->Unit(benchmark::kMillisecond);

// ---- The first opening of each screen, with every texture still to make.

// A tap on the object at a path, as a player's finger gives it: a press, then a release a frame later.
bool Tap(Engine& e, SdlBackend& backend, const std::string& path) {
  GameObject* o = e.world().Find(path);
  if (!o) return false;
  Vector2 at;
  if (const RectTransform* rt = o->GetComponent<RectTransform>()) {
    at = e.ui().ScreenRect(*rt).center();
  } else {
    const Camera* cam = Camera::main(e.world());
    if (!cam) return false;
    const Vector3 p = cam->WorldToScreenPoint(o->transform().position());
    at = {p.x, p.y};
  }
  backend.Queue({SdlInput::Kind::PointerDown, at});
  backend.RunFrames(e, 1);
  backend.Queue({SdlInput::Kind::PointerUp, at});
  return true;
}

void Key(SdlBackend& backend, bc::Key k) {
  backend.Queue({SdlInput::Kind::KeyDown, {}, k});
  backend.Queue({SdlInput::Kind::KeyUp, {}, k});
}

// The worst frame (milliseconds, wall clock) of the next n frames, and the first of them.
struct Opening {
  float first = 0, worst = 0;
};
Opening Frames(Engine& e, SdlBackend& backend, int n) {
  const size_t from = backend.frameMilliseconds().size();
  backend.RunFrames(e, n);
  const std::vector<float>& ms = backend.frameMilliseconds();
  Opening o;
  if (ms.size() > from) o.first = ms[from];
  for (size_t i = from; i < ms.size(); ++i) o.worst = std::max(o.worst, ms[i]);
  return o;
}

// The start screen, the account dialog, the map (signed in), the settings, a
// level's panel, the level and its pause, each opened for the first time in a
// fresh window: the first frame that shows it and the worst while it opens (a
// second), as the browser's figures are taken.
void BM_FirstOpeningOfEachScreen(benchmark::State& state) {
  for (auto _ : state) {
    SdlBackend backend;
    SdlOptions so;
    so.offscreen = true;
    so.art = &GameArt();
    if (!backend.Open(so)) return state.SkipWithError(backend.error().c_str());
    SimOptions o;
    o.fromMap = true;
    o.seed = 5;
    LevelSim sim(o, [](const std::string&) {});
    if (sim.Run("") != 0) return state.SkipWithError("the run did not start");
    Engine& e = sim.engine();
    e.backend(&backend);
    e.LoadSceneNow("main");
    std::vector<std::pair<std::string, Opening>> screens;
    screens.emplace_back("start", Frames(e, backend, 60));
    if (!Tap(e, backend, "Canvas/SignInButton")) return state.SkipWithError("no sign-in button");
    screens.emplace_back("accountDialog", Frames(e, backend, 60));
    Tap(e, backend, "Canvas/AccountDialog/Image/Email");
    backend.Type("m@example.org");
    backend.RunFrames(e, 2);
    Tap(e, backend, "Canvas/AccountDialog/Image/Name");
    backend.Type("M");
    backend.RunFrames(e, 2);
    Tap(e, backend, "Canvas/AccountDialog/Image/SignIn");
    backend.RunFrames(e, 30);
    if (!Tap(e, backend, "Canvas/Play")) return state.SkipWithError("no Play");
    screens.emplace_back("map", Frames(e, backend, 60));
    if (!Tap(e, backend, "LevelsMap/Canvas/Bar/Settings")) return state.SkipWithError("no settings button");
    screens.emplace_back("settings", Frames(e, backend, 60));
    Key(backend, bc::Key::Escape);
    backend.RunFrames(e, 60);
    if (!Tap(e, backend, "LevelsMap/Levels/Level1")) return state.SkipWithError("no level marker");
    screens.emplace_back("levelPopup", Frames(e, backend, 60));
    if (!Tap(e, backend, "CanvasGlobal/MenuPlay/Image/Play")) return state.SkipWithError("no Play on the panel");
    screens.emplace_back("level", Frames(e, backend, 180));
    Key(backend, bc::Key::Escape);
    screens.emplace_back("pause", Frames(e, backend, 60));
    e.backend(nullptr);
    for (const auto& [name, opening] : screens) {
      state.counters[name + " first ms"] = opening.first;
      state.counters[name + " worst ms"] = opening.worst;
    }
  }
}
BENCHMARK(BM_FirstOpeningOfEachScreen)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bc

BENCHMARK_MAIN();
