// bloomchain: the desktop game in an SDL2 window. Until the map and its
// screens exist it starts straight into a level, set up the way the simulator
// does it, and the window shows whatever the scene holds.
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/LevelSim.h"
#include "board/Square.h"
#include "platform/engine.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sdl_backend.h"
#include "play/LevelManager.h"

namespace {

using Clock = std::chrono::steady_clock;

void Usage() {
  std::fprintf(stderr,
               "usage: bloomchain [--level N] [--seed N] [--data-dir DIR] [--settings-dir DIR]\n"
               "                  [--offscreen --frames N [--screenshot PATH] [--script PATH]] [--stats]\n");
}


bool ParseCell(const std::string& text, int& col, int& row) {
  char tail = 0;
  return std::sscanf(text.c_str(), "%d,%d%c", &col, &row, &tail) == 2;
}

// Plays the simulator's script commands as real input: a chain is a press,
// one drag step a frame and a release, then the board is left to settle.
// Commands that change the game directly (paint, kind, boost, ...) belong to
// the simulator and are skipped here.
class ScriptPlayer {
 public:
  ScriptPlayer(bc::LevelSim& sim, bc::SdlBackend& backend, const std::string& text) : sim_(sim), backend_(backend) {
    std::istringstream in(text);
    int n = 0;
    for (std::string line; std::getline(in, line);) {
      ++n;
      if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      lines_.push_back({n, line});
    }
  }

  void Tick() {
    if (!steps_.empty()) {
      Deliver(steps_.front());
      steps_.pop_front();
      if (steps_.empty()) settle_ = true;
      return;
    }
    if (waitFrames_ > 0) {
      --waitFrames_;
      return;
    }
    if (settle_ && !sim_.AtRest()) return;
    settle_ = false;
    while (next_ < lines_.size() && steps_.empty() && waitFrames_ == 0) Parse(lines_[next_++]);
  }
  bool done() const { return next_ >= lines_.size() && steps_.empty() && waitFrames_ == 0; }

 private:
  struct Step {
    bc::SdlInput::Kind kind;
    int col = 0, row = 0;
    bc::Key key = bc::Key::None;
  };
  struct Line {
    int number;
    std::string text;
  };

  void Parse(const Line& line) {
    std::istringstream ls(line.text);
    std::string cmd;
    ls >> cmd;
    std::vector<std::string> args;
    for (std::string a; ls >> a;) args.push_back(a);
    if (cmd == "chain" && !args.empty()) {
      std::vector<Step> cells;
      for (const std::string& a : args) {
        Step s{bc::SdlInput::Kind::PointerMove};
        if (!ParseCell(a, s.col, s.row)) return Skip(line, "bad cell");
        cells.push_back(s);
      }
      cells.front().kind = bc::SdlInput::Kind::PointerDown;
      for (const Step& s : cells) steps_.push_back(s);
      Step up = cells.back();
      up.kind = bc::SdlInput::Kind::PointerUp;
      steps_.push_back(up);
    } else if (cmd == "wait" && !args.empty()) {
      waitFrames_ = std::max(0, static_cast<int>(std::lround(std::atof(args[0].c_str()) * 60)));
    } else if (cmd == "key" && !args.empty() && bc::KeyFromName(args[0]) != bc::Key::None) {
      const bc::Key k = bc::KeyFromName(args[0]);
      steps_.push_back({bc::SdlInput::Kind::KeyDown, 0, 0, k});
      steps_.push_back({bc::SdlInput::Kind::KeyUp, 0, 0, k});
    } else if (cmd == "preboost") {
    } else {
      Skip(line, "only bloomchain-sim plays this command");
    }
  }

  void Skip(const Line& line, const char* why) {
    std::fprintf(stderr, "bloomchain: script line %d skipped (%s): %s\n", line.number, why, line.text.c_str());
  }

  void Deliver(const Step& s) {
    bc::SdlInput in{s.kind, {-1000, -1000}, s.key};
    if (s.kind != bc::SdlInput::Kind::KeyDown && s.kind != bc::SdlInput::Kind::KeyUp) {
      bc::Square* sq = sim_.levelManager()->GetSquare(s.col, s.row, false);
      if (bc::Camera* cam = bc::Camera::main(sim_.engine().world()); sq && cam) {
        const bc::Vector3 p = cam->WorldToScreenPoint(sq->transform().position());
        in.position = {p.x, p.y};
      }
    }
    backend_.Queue(in);
  }

  bc::LevelSim& sim_;
  bc::SdlBackend& backend_;
  std::vector<Line> lines_;
  size_t next_ = 0;
  std::deque<Step> steps_;
  int waitFrames_ = 0;
  bool settle_ = false;
};


}  // namespace

int main(int argc, char** argv) {
  const Clock::time_point started = Clock::now();
  std::string dataDir, settingsDir, screenshot, scriptPath;
  long long seed = 1, level = 1, frames = -1;
  bool offscreen = false, stats = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--help" || a == "-h") {
      Usage();
      return 0;
    } else if (a == "--seed" && (v = next()) && bc::ParseWholeNumber(v, seed)) {
    } else if (a == "--level" && (v = next()) && bc::ParseWholeNumber(v, level) && level >= 1) {
    } else if (a == "--frames" && (v = next()) && bc::ParseWholeNumber(v, frames) && frames >= 1) {
    } else if (a == "--data-dir" && (v = next())) {
      dataDir = v;
    } else if (a == "--settings-dir" && (v = next())) {
      settingsDir = v;
    } else if (a == "--screenshot" && (v = next())) {
      screenshot = v;
    } else if (a == "--script" && (v = next())) {
      scriptPath = v;
    } else if (a == "--offscreen") {
      offscreen = true;
    } else if (a == "--stats") {
      stats = true;
    } else {
      std::fprintf(stderr, "bloomchain: bad or incomplete option \"%s\"\n", a.c_str());
      Usage();
      return 2;
    }
  }
  if (!screenshot.empty() && !offscreen) {
    std::fprintf(stderr, "bloomchain: --screenshot needs --offscreen\n");
    return 2;
  }
  std::string script;
  if (!scriptPath.empty() && !bc::ReadWholeFile(scriptPath, script)) {
    std::fprintf(stderr, "bloomchain: cannot read script %s\n", scriptPath.c_str());
    return 2;
  }
  if (offscreen && frames < 0) frames = 120;

  bc::SdlBackend backend;
  bc::SdlOptions so;
  so.offscreen = offscreen;
  so.dataFolder = dataDir.empty() ? bc::Resources::DefaultFolder() : dataDir;
  if (!backend.Open(so)) {
    std::fprintf(stderr, "bloomchain: %s\n", backend.error().c_str());
    if (backend.openError() == bc::SdlBackend::OpenError::NoDisplay) {
      std::fprintf(stderr, "bloomchain: set DISPLAY or WAYLAND_DISPLAY, use --offscreen, or play headless with bloomchain-sim\n");
      return 3;
    }
    return 1;
  }

  bc::SdlAudio audio;
  bc::SimOptions options;
  options.level = static_cast<int>(level);
  options.seed = static_cast<uint64_t>(seed);
  options.dataDir = dataDir;
  // A played game keeps its progress; offscreen runs stay in memory unless told otherwise.
  options.settingsDir = settingsDir.empty() && !offscreen ? bc::Settings::DefaultFolder() : settingsDir;
  bc::LevelSim sim(options, [](const std::string&) {});
  // Goes from the map into the level, headless, up to the first move.
  if (sim.Run("") != 0) {
    std::fprintf(stderr, "bloomchain: level %lld cannot be played\n", level);
    return 2;
  }
  bc::Engine& engine = sim.engine();
  engine.backend(&backend);
  if (!offscreen || std::getenv("SDL_AUDIODRIVER")) {
    if (audio.Open(so.dataFolder)) engine.audio().device(&audio);
    else std::fprintf(stderr, "bloomchain: no sound (%s)\n", audio.error().c_str());
  }

  ScriptPlayer player(sim, backend, script);
  double firstFrameMs = -1;
  uint64_t ticks = 0;
  auto beforeFrame = [&] {
    if (++ticks == 2) firstFrameMs = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    player.Tick();
  };
  int status = 0;
  if (offscreen) {
    backend.RunFrames(engine, static_cast<int>(frames), beforeFrame);
    if (!screenshot.empty() && !backend.SaveScreenshot(screenshot)) {
      std::fprintf(stderr, "bloomchain: cannot write %s\n", screenshot.c_str());
      status = 1;
    }
  } else {
    backend.Run(engine, beforeFrame);
  }
  engine.audio().device(nullptr);
  engine.backend(nullptr);

  if (stats) {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::fprintf(stderr, "bloomchain: %llu frames, %.3f ms processor time a frame (%.3f ms drawing), first frame after %.0f ms, peak resident %ld MiB\n",
                 static_cast<unsigned long long>(backend.framesRun()),
                 backend.framesRun() ? backend.frameSeconds() * 1000 / static_cast<double>(backend.framesRun()) : 0.0,
                 backend.framesRun() ? backend.drawSeconds() * 1000 / static_cast<double>(backend.framesRun()) : 0.0,
                 firstFrameMs, ru.ru_maxrss / 1024);
  }
  return status;
}
