// The desktop game's cost under SDL's offscreen driver at 720 x 1280: time
// from start to the map drawn, time per frame (wall clock) while chains clear
// and the board cascades (median and 95th percentile), the win popup's
// first four seconds (its stars landing, the petals), and peak resident
// memory (BC_BENCH_PLAIN_WIN=1: the popup without them). A chain is drawn one cell a frame with the pointer, as a player
// does, then the board is drawn until it comes to rest.
//
//   bc_bench_desktop [--level N] [--seed N] [--moves N]
//
// BC_BENCH_VERBOSE=1 prints every frame's time, its drawing part, the textures it made and
// when it ended (the monotonic clock, to line frames up with a profile's samples);
// BC_BENCH_SHOT_FRAME=N saves frame N as bench_desktop_frame.png, to see
// what a slow frame draws.
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/LevelSim.h"
#include "board/Square.h"
#include "match/Item.h"
#include "content/content.h"
#include "platform/sdl/sdl_backend.h"
#include "play/LevelManager.h"
#include "ui/WinCelebration.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// The longest chain of one colour the search finds within its budget.
std::vector<bc::Square*> FindChain(bc::LevelManager& lm) {
  const int cols = lm.maxCols, rows = lm.maxRows;
  auto colourAt = [&](int c, int r) {
    bc::Square* s = lm.GetSquare(c, r, false);
    bc::Item* it = s && s->item ? s->item.get() : nullptr;
    return it && !it->destroying && !it->falling ? it->COLOR : -1;
  };
  std::vector<std::pair<int, int>> path, best;
  std::vector<char> used(static_cast<size_t>(cols * rows), 0);
  int budget = 20000;
  std::function<void(int, int, int)> dfs = [&](int c, int r, int colour) {
    if (path.size() > best.size()) best = path;
    if (--budget < 0 || path.size() >= 12) return;
    for (int dr = -1; dr <= 1; ++dr)
      for (int dc = -1; dc <= 1; ++dc) {
        const int nc = c + dc, nr = r + dr;
        if ((!dc && !dr) || nc < 0 || nr < 0 || nc >= cols || nr >= rows) continue;
        char& u = used[static_cast<size_t>(nr * cols + nc)];
        if (u || colourAt(nc, nr) != colour) continue;
        u = 1;
        path.push_back({nc, nr});
        dfs(nc, nr, colour);
        path.pop_back();
        u = 0;
      }
  };
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const int colour = colourAt(c, r);
      if (colour < 0) continue;
      used[static_cast<size_t>(r * cols + c)] = 1;
      path = {{c, r}};
      dfs(c, r, colour);
      used[static_cast<size_t>(r * cols + c)] = 0;
    }
  std::vector<bc::Square*> out;
  if (best.size() >= 3)
    for (auto [c, r] : best) out.push_back(lm.GetSquare(c, r, false));
  return out;
}

// Interrupt work the kernel did on one processor so far (/proc/softirqs:
// disk completions, network, timers): a frame that stalls with many of them
// was held up by the machine, not by the game.
long long SoftInterrupts(int cpu) {
  std::FILE* f = std::fopen("/proc/softirqs", "r");
  if (!f || cpu < 0) {
    if (f) std::fclose(f);
    return 0;
  }
  char line[4096];
  long long total = 0;
  bool header = true;
  while (std::fgets(line, sizeof line, f)) {
    if (header) {
      header = false;
      continue;
    }
    char* p = std::strchr(line, ':');
    if (!p) continue;
    ++p;
    for (int k = 0; k <= cpu; ++k) {
      char* end = nullptr;
      const long long v = std::strtoll(p, &end, 10);
      if (end == p) break;
      if (k == cpu) total += v;
      p = end;
    }
  }
  std::fclose(f);
  return total;
}

// The main thread's preemptions and page faults so far.
struct ThreadCounts {
  long switches = 0, faults = 0;
};
ThreadCounts CountsNow() {
  rusage ru{};
  getrusage(RUSAGE_THREAD, &ru);
  return {ru.ru_nivcsw, ru.ru_minflt + ru.ru_majflt};
}

// Time the hypervisor gave one processor's turn to others so far (/proc/stat, hundredths of a second).
long long StolenTicks(int cpu) {
  std::FILE* f = std::fopen("/proc/stat", "r");
  if (!f) return 0;
  char line[512], want[16];
  std::snprintf(want, sizeof want, "cpu%d ", cpu);
  long long steal = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, want, std::strlen(want)) == 0) {
      long long v[8] = {};
      std::sscanf(line + std::strlen(want), "%lld %lld %lld %lld %lld %lld %lld %lld", &v[0], &v[1], &v[2], &v[3], &v[4],
                  &v[5], &v[6], &v[7]);
      steal = v[7];
      break;
    }
  std::fclose(f);
  return steal;
}

float Percentile(std::vector<float> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  const Clock::time_point started = Clock::now();
  long long level = 86, seed = 1, moves = 12;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    long long* target = a == "--level" ? &level : a == "--seed" ? &seed : a == "--moves" ? &moves : nullptr;
    if (!target || i + 1 >= argc || !bc::ParseWholeNumber(argv[++i], *target) || *target < 1) {
      std::fprintf(stderr, "usage: bc_bench_desktop [--level N] [--seed N] [--moves N]\n");
      return 2;
    }
  }

  bc::SdlBackend backend;
  bc::SdlOptions so;
  so.offscreen = true;
  so.art = &bc::GameArt();
  if (!backend.Open(so)) {
    std::fprintf(stderr, "bc_bench_desktop: %s\n", backend.error().c_str());
    return 1;
  }
  double mapMs = 0;
  {
    bc::SimOptions map;
    map.fromMap = true;
    map.seed = static_cast<uint64_t>(seed);
    bc::LevelSim sim(map, [](const std::string&) {});
    if (sim.Run("") != 0) return 1;
    sim.engine().backend(&backend);
    // Drawn: the first frames wait while the map's art is painted.
    backend.RunFrames(sim.engine(), 1);
    for (int n = 0; n < 120 && backend.held(); ++n) backend.RunFrames(sim.engine(), 1);
    mapMs = MsSince(started);
    sim.engine().backend(nullptr);
  }

  bc::SimOptions options;
  options.level = static_cast<int>(level);
  options.seed = static_cast<uint64_t>(seed);
  bc::LevelSim sim(options, [](const std::string&) {});
  if (sim.Run("") != 0) {
    std::fprintf(stderr, "bc_bench_desktop: level %lld cannot be played\n", level);
    return 1;
  }
  bc::Engine& engine = sim.engine();
  engine.backend(&backend);
  // As when the game loads the level's scene from the map with the window open.
  backend.SceneLoaded(engine);
  bc::LevelManager& lm = *sim.levelManager();
  bc::Camera* cam = bc::Camera::main(engine.world());
  std::vector<float> busy, quiet;
  // Frames whose picture waited (the window kept the previous one): short, but a player sees them as a hitch.
  uint64_t heldBusy = 0, heldQuiet = 0;
  const uint64_t fadedBefore = backend.framesFaded();
  uint64_t preempted = 0;
  float worstOwn = 0, worstPreempted = 0;
  const bool verbose = std::getenv("BC_BENCH_VERBOSE") != nullptr;
  auto frame = [&] {
    const uint64_t made = backend.texturesMade();
    const double drawn = backend.drawSeconds();
    const uint64_t heldBefore = backend.framesHeld();
    const int cpu = sched_getcpu();
    const long long irqBefore = SoftInterrupts(cpu);
    const ThreadCounts countsBefore = CountsNow();
    const long long stolenBefore = StolenTicks(cpu);
    backend.RunFrames(engine, 1);
    const long long irqs = SoftInterrupts(cpu) - irqBefore;
    const ThreadCounts counts = CountsNow();
    const long switches = counts.switches - countsBefore.switches, faults = counts.faults - countsBefore.faults;
    const long long stolen = StolenTicks(cpu) - stolenBefore;
    const float ms = backend.frameMilliseconds().back();
    (sim.AtRest() ? quiet : busy).push_back(ms);
    // Taken off the processor by another task (the kernel lets ordinary tasks
    // run a share of each second even beside a real-time one): counted apart.
    if (switches > 0) {
      ++preempted;
      worstPreempted = std::max(worstPreempted, ms);
    } else if (!sim.AtRest()) {
      worstOwn = std::max(worstOwn, ms);
    }
    (sim.AtRest() ? heldQuiet : heldBusy) += backend.framesHeld() - heldBefore;
    if (const char* shot = std::getenv("BC_BENCH_SHOT_FRAME"); shot && std::atoll(shot) == static_cast<long long>(engine.clock().frameCount()))
      backend.SaveScreenshot("bench_desktop_frame.png");
    const double drawMs = (backend.drawSeconds() - drawn) * 1000;
    const bc::SdlBackend::DrawPhases& p = backend.drawPhases();
    // A slow frame says where its time went (the rest of the frame is the game's update).
    if (ms > 6 || verbose)
      std::printf("%s %llu: %.3f ms: update %.3f, walk %.3f, art %.3f, raster %.3f, fade %.3f, ahead %.3f, evict %.3f%s;"
                  " processor %d: %lld soft interrupts, %ld times preempted, %ld page faults, %lld ms stolen\n",
                  ms > 6 ? "slow frame" : "frame", static_cast<unsigned long long>(engine.clock().frameCount()), ms,
                  ms - drawMs, p.walk, p.look, p.raster, p.fade, p.ahead, p.evict, backend.held() ? " (held)" : "", cpu, irqs,
                  switches, faults, stolen * 10);
    if (verbose)
      std::printf("frame %llu: %.3f ms (drawing %.3f), %llu textures made, ended %.6f\n",
                  static_cast<unsigned long long>(engine.clock().frameCount()), ms, (backend.drawSeconds() - drawn) * 1000,
                  static_cast<unsigned long long>(backend.texturesMade() - made),
                  std::chrono::duration<double>(Clock::now().time_since_epoch()).count());
  };
  int played = 0;
  for (; played < moves && lm.gameStatus() == bc::GameState::Playing && cam; ++played) {
    const std::vector<bc::Square*> chain = FindChain(lm);
    if (chain.empty()) break;
    for (size_t k = 0; k <= chain.size(); ++k) {
      const bc::Vector3 p = cam->WorldToScreenPoint(chain[std::min(k, chain.size() - 1)]->transform().position());
      const auto kind = k == 0 ? bc::SdlInput::Kind::PointerDown
                        : k == chain.size() ? bc::SdlInput::Kind::PointerUp
                                            : bc::SdlInput::Kind::PointerMove;
      backend.Queue({kind, {p.x, p.y}});
      frame();
    }
    for (int n = 0; n < 600 && !sim.AtRest(); ++n) frame();
    for (int n = 0; n < 10; ++n) frame();
  }
  // The win popup with three stars: the stars landing with their sparks, the petals falling.
  std::vector<float> win;
  if (bc::GameObject* canvas = engine.world().Find("CanvasGlobal"))
    if (bc::GameObject* popup = canvas->Find("MenuComplete")) {
      lm.stars = 3;
      // BC_BENCH_PLAIN_WIN=1 opens it without its stars' landing and petals, to see what they cost.
      if (std::getenv("BC_BENCH_PLAIN_WIN")) {
        if (auto* shower = popup->GetComponent<bc::PetalShower>()) shower->enabled(false);
        for (bc::StarLand* star : engine.world().FindObjectsOfType<bc::StarLand>(true)) star->enabled(false);
      }
      popup->SetActive(true);
      for (int n = 0; n < 240; ++n) {
        backend.RunFrames(engine, 1);
        win.push_back(backend.frameMilliseconds().back());
      }
    }
  engine.backend(nullptr);

  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("level %lld, %d chains, %zu frames animating, %zu at rest\n", level, played, busy.size(), quiet.size());
  std::printf("animating: median %.3f ms, 95th percentile %.3f ms, worst %.3f ms (goal: 95th under 4 ms)\n",
              Percentile(busy, 0.5), Percentile(busy, 0.95), Percentile(busy, 1));
  std::printf("at rest:   median %.3f ms, 95th percentile %.3f ms\n", Percentile(quiet, 0.5), Percentile(quiet, 0.95));
  std::printf("worst animating frame the process kept its processor through: %.3f ms; %llu frames preempted (worst %.3f ms)\n",
              worstOwn, static_cast<unsigned long long>(preempted), worstPreempted);
  std::printf("frames that waited for their pictures: %llu animating, %llu at rest\n",
              static_cast<unsigned long long>(heldBusy), static_cast<unsigned long long>(heldQuiet));
  std::printf("frames of the level's fade in while its pictures were painted: %llu\n",
              static_cast<unsigned long long>(backend.framesFaded() - fadedBefore));
  std::printf("win popup: median %.3f ms, 95th percentile %.3f ms, worst %.3f ms (%zu frames)\n", Percentile(win, 0.5),
              Percentile(win, 0.95), Percentile(win, 1), win.size());
  std::printf("start to the map drawn: %.0f ms (goal: under 300 ms)\n", mapMs);
  std::printf("peak resident memory: %ld MiB (goal: under 150 MiB); %llu textures made\n", ru.ru_maxrss / 1024,
              static_cast<unsigned long long>(backend.texturesMade()));
  return 0;
}
