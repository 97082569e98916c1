// bloomchain: the desktop game in an SDL2 window. It opens on the start
// screen; from there the player goes to the map and into a level. --level N
// starts straight into level N instead, set up the way the simulator does it.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/LevelSim.h"
#include "app/Replay.h"
#include "board/Square.h"
#include "platform/engine.h"
#include "platform/id_token_source.h"
#include "platform/ui.h"
#include "content/content.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sdl_backend.h"
#include "play/LevelManager.h"
#ifdef BC_HAVE_RECEIPTS
#include "server/receipts.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;

void Usage() {
  std::fprintf(stderr,
               "usage: bloomchain [--level N] [--seed N] [--data-dir DIR] [--settings-dir DIR]\n"
               "                  [--offscreen --frames N [--screenshot PATH] [--script PATH]] [--stats]\n"
               "                  [--record PATH | --replay PATH] [--developer]\n"
               "                  [--server URL [--id-token-file PATH] [--store-key-file PATH]]\n");
}


bool ParseCell(const std::string& text, int& col, int& row) {
  char tail = 0;
  return std::sscanf(text.c_str(), "%d,%d%c", &col, &row, &tail) == 2;
}

// Plays the simulator's script commands as real input: a chain is a press,
// one drag step a frame and a release, then the board is left to settle.
// "tap PATH" and "select N" press and release the pointer on that button or
// level marker once it shows; "waitfor PATH" waits until an object shows and
// "waitgone PATH" until it is hidden;
// "bot N" draws up to N chains the greedy bot picks, until the level ends;
// "type TEXT" types the rest of the line; "quit" ends the run. Commands that change the game directly (paint, kind,
// boost, ...) belong to the simulator and are skipped here.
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
      const Step s = steps_.front();
      steps_.pop_front();
      Deliver(s);
      if (steps_.empty()) settle_ = s.at == At::Cell;
      return;
    }
    if (waitFrames_ > 0) {
      --waitFrames_;
      return;
    }
    if (settle_ && GameReady() && !sim_.AtRest()) return;
    settle_ = false;
    if (!waitFor_.empty()) {
      if (Shown(waitFor_) == waitGone_) {
        if (--waitLeft_ > 0) return;
        std::fprintf(stderr, "bloomchain: script line %d: %s did not %s\n", waitLine_, waitFor_.c_str(),
                     waitGone_ ? "go" : "show");
        failed_ = true;
      } else if (tapWhenShown_) {
        Tap(waitFor_);
      }
      waitFor_.clear();
      return;
    }
    if (botLeft_ > 0 && !Bot()) return;
    while (next_ < lines_.size() && steps_.empty() && waitFrames_ == 0 && waitFor_.empty() && botLeft_ == 0)
      Parse(lines_[next_++]);
  }
  bool done() const { return next_ >= lines_.size() && steps_.empty() && waitFrames_ == 0 && waitFor_.empty() && botLeft_ == 0; }
  bool failed() const { return failed_; }  // something waited for did not show (or go)
  // The script line that would run next, for a game that quit before its script ended.
  int nextLine() const { return next_ < lines_.size() ? lines_[next_].number : 0; }

 private:
  enum class At { Cell, Screen, None };
  struct Step {
    bc::SdlInput::Kind kind;
    At at = At::None;
    int col = 0, row = 0;
    bc::Vector2 screen;
    bc::Key key = bc::Key::None;
    float steps = 0;  // a wheel's turn
  };
  struct Line {
    int number;
    std::string text;
  };

  bc::World& world() { return sim_.engine().world(); }
  // The level's objects are the simulator's only while the game scene is loaded (not on the start screen).
  bool GameReady() {
    bc::LevelManager* lm = sim_.levelManager();
    return lm && world().FindObjectOfType<bc::LevelManager>() == lm;
  }
  bool Shown(const std::string& path) {
    bc::GameObject* o = world().Find(path);
    return o && o->activeInHierarchy();
  }

  // Plays bot chains until the level is over; false while waiting for the board.
  bool Bot() {
    if (!GameReady()) return false;
    bc::LevelManager* lm = sim_.levelManager();
    const bc::GameState st = lm->gameStatus();
    if (st == bc::GameState::Win || st == bc::GameState::GameOver || st == bc::GameState::PreWinAnimations ||
        st == bc::GameState::PreFailed || st == bc::GameState::PreFailedBomb) {
      botLeft_ = 0;
      return true;
    }
    if (st != bc::GameState::Playing || !sim_.AtRest()) return false;
    const std::string move = sim_.BotMove(true);
    if (move.empty()) return false;  // the board is regenerated soon
    --botLeft_;
    Parse({0, move});
    return true;
  }

  void Tap(const std::string& path) {
    bc::GameObject* o = world().Find(path);
    if (!o) return;
    bc::Vector2 p;
    if (const bc::RectTransform* rt = o->GetComponent<bc::RectTransform>()) {
      p = sim_.engine().ui().ScreenRect(*rt).center();
    } else if (bc::Camera* cam = bc::Camera::main(world())) {
      const bc::Vector3 s = cam->WorldToScreenPoint(o->transform().position());
      p = {s.x, s.y};
    }
    steps_.push_back({bc::SdlInput::Kind::PointerDown, At::Screen, 0, 0, p});
    steps_.push_back({bc::SdlInput::Kind::PointerUp, At::Screen, 0, 0, p});
    waitFrames_ = 30;  // a popup opens or closes
  }

  void Parse(const Line& line) {
    std::istringstream ls(line.text);
    std::string cmd;
    ls >> cmd;
    std::vector<std::string> args;
    for (std::string a; ls >> a;) args.push_back(a);
    if (cmd == "chain" && !args.empty()) {
      std::vector<Step> cells;
      for (const std::string& a : args) {
        Step s{bc::SdlInput::Kind::PointerMove, At::Cell, 0, 0, {}, bc::Key::None};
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
      steps_.push_back({bc::SdlInput::Kind::KeyDown, At::None, 0, 0, {}, k});
      steps_.push_back({bc::SdlInput::Kind::KeyUp, At::None, 0, 0, {}, k});
    } else if ((cmd == "tap" || cmd == "waitfor") && args.size() == 1) {
      WaitFor(line, args[0], cmd == "tap");
    } else if (cmd == "waitgone" && args.size() == 1) {
      WaitFor(line, args[0], false, true);
    } else if (cmd == "select" && args.size() == 1) {
      WaitFor(line, "LevelsMap/Levels/Level" + args[0], true);
    } else if (cmd == "bot" && args.size() == 1) {
      botLeft_ = std::max(0, std::atoi(args[0].c_str()));
    } else if (cmd == "type" && !args.empty()) {
      const size_t at = line.text.find("type") + 4;
      backend_.Type(line.text.substr(line.text.find_first_not_of(" \t", at)));
      waitFrames_ = 2;
    } else if (cmd == "scroll" && args.size() == 1) {
      steps_.push_back({bc::SdlInput::Kind::Scroll, At::None, 0, 0, {}, bc::Key::None, static_cast<float>(std::atof(args[0].c_str()))});
      waitFrames_ = 20;  // the map glides there
    } else if (cmd == "quit") {
      sim_.engine().Quit();
    } else if (cmd == "preboost") {
    } else {
      Skip(line, "only bloomchain-sim plays this command");
    }
  }

  void WaitFor(const Line& line, const std::string& path, bool tap, bool gone = false) {
    waitFor_ = path;
    tapWhenShown_ = tap;
    waitGone_ = gone;
    waitLine_ = line.number;
    waitLeft_ = 60 * 30;
  }

  void Skip(const Line& line, const char* why) {
    std::fprintf(stderr, "bloomchain: script line %d skipped (%s): %s\n", line.number, why, line.text.c_str());
  }

  void Deliver(const Step& s) {
    bc::SdlInput in{s.kind, {-1000, -1000}, s.key, s.steps};
    if (s.at == At::Screen) {
      in.position = s.screen;
    } else if (s.at == At::Cell && GameReady()) {
      bc::Square* sq = sim_.levelManager()->GetSquare(s.col, s.row, false);
      if (bc::Camera* cam = bc::Camera::main(world()); sq && cam) {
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
  std::string waitFor_;
  bool tapWhenShown_ = false;
  bool waitGone_ = false;  // waiting for the object to be hidden instead
  int waitLine_ = 0, waitLeft_ = 0;
  int botLeft_ = 0;
  bool failed_ = false;
};


// Reads a file the game was given, refusing one far larger than any of its kind.
bool ReadInput(const char* what, const std::string& path, std::string& text, size_t maxBytes) {
  bool tooLarge = false;
  if (bc::ReadWholeFile(path, text, maxBytes, &tooLarge)) return true;
  if (tooLarge)
    std::fprintf(stderr, "bloomchain: %s %s is larger than %zu MiB; refused\n", what, path.c_str(), maxBytes >> 20);
  else
    std::fprintf(stderr, "bloomchain: cannot read %s %s\n", what, path.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const Clock::time_point started = Clock::now();
  std::string dataDir, settingsDir, screenshot, scriptPath, recordPath, replayPath, server, idTokenFile, storeKeyFile;
  long long seed = 1, level = 1, frames = -1;
  bool offscreen = false, stats = false, levelGiven = false, developer = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--help" || a == "-h") {
      Usage();
      return 0;
    } else if (a == "--seed" && (v = next()) && bc::ParseWholeNumber(v, seed)) {
    } else if (a == "--level" && (v = next()) && bc::ParseWholeNumber(v, level) && level >= 1 &&
               level <= bc::kMaxLevelNumber) {
      levelGiven = true;
    } else if (a == "--frames" && (v = next()) && bc::ParseWholeNumber(v, frames) && frames >= 1) {
    } else if (a == "--data-dir" && (v = next())) {
      dataDir = v;
    } else if (a == "--settings-dir" && (v = next())) {
      settingsDir = v;
    } else if (a == "--screenshot" && (v = next())) {
      screenshot = v;
    } else if (a == "--script" && (v = next())) {
      scriptPath = v;
    } else if (a == "--record" && (v = next())) {
      recordPath = v;
    } else if (a == "--replay" && (v = next())) {
      replayPath = v;
    } else if (a == "--offscreen") {
      offscreen = true;
    } else if (a == "--stats") {
      stats = true;
    } else if (a == "--developer") {
      developer = true;
    } else if (a == "--server" && (v = next())) {
      server = v;
    } else if (a == "--id-token-file" && (v = next())) {
      idTokenFile = v;
    } else if (a == "--store-key-file" && (v = next())) {
      storeKeyFile = v;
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
  if (!scriptPath.empty() && !ReadInput("script", scriptPath, script, bc::kMaxScriptBytes)) return 2;
  // A replay starts the run it recorded, with its settings in memory, and plays it to its last frame.
  bc::Replay replay;
  if (!replayPath.empty()) {
    std::string text;
    if (!recordPath.empty() || !scriptPath.empty()) {
      std::fprintf(stderr, "bloomchain: --replay plays alone, without --record or --script\n");
      return 2;
    }
    if (!ReadInput("replay", replayPath, text, bc::kMaxReplayBytes)) return 2;
    auto parsed = bc::ParseReplay(text);
    if (!parsed) {
      std::fprintf(stderr, "bloomchain: %s: %s\n", replayPath.c_str(), parsed.error().c_str());
      return 2;
    }
    replay = std::move(parsed.value());
  }
  if (offscreen && frames < 0 && replayPath.empty()) frames = 120;

  bc::SdlBackend backend;
  bc::SdlOptions so;
  so.offscreen = offscreen;
  so.art = &bc::GameArt();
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
  options.developer = developer;
  if (!server.empty() && (!recordPath.empty() || !replayPath.empty())) {
    std::fprintf(stderr, "bloomchain: --server plays live; --record and --replay keep the embedded tree\n");
    return 2;
  }
  options.server = server;
  // A developer's ID token file stands in for the providers' sign-in: both buttons sign in with it.
  if (!idTokenFile.empty()) {
    std::string why;
    if (server.empty()) why = "needs --server";
    else options.idTokens = bc::FileIdTokenSource::Open(idTokenFile, &why);
    if (!options.idTokens) {
      std::fprintf(stderr, "bloomchain: --id-token-file: %s\n", why.c_str());
      return 2;
    }
  }
  // The sandbox store signs its receipts with its own secret key, which a game
  // server checks before it grants a purchase: --store-key-file, else the key
  // ./start --server made for this machine, when there is one.
  if (!server.empty() && storeKeyFile.empty()) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    const std::string base = xdg && *xdg ? std::string(xdg) : home ? std::string(home) + "/.local/share" : std::string();
    std::error_code ec;
    if (!base.empty() && std::filesystem::exists(base + "/bloomchain/store-secret", ec))
      storeKeyFile = base + "/bloomchain/store-secret";
  }
  if (!storeKeyFile.empty()) {
#ifdef BC_HAVE_RECEIPTS
    std::string why;
    const std::optional<std::string> key = server.empty() ? std::nullopt : bc::server::LoadStoreSecretKey(storeKeyFile, &why);
    if (!key) {
      std::fprintf(stderr, "bloomchain: --store-key-file: %s\n", server.empty() ? "needs --server" : why.c_str());
      return 2;
    }
    options.storeSigner = [key = *key](const std::string& tx, const std::string& product, const std::string& uid) {
      return bc::server::SignReceipt(key, tx, product, uid);
    };
#else
    std::fprintf(stderr, "bloomchain: --store-key-file: this build cannot sign receipts (built without libsodium)\n");
    return 2;
#endif
  }
  // A played game keeps its progress; offscreen runs stay in memory unless told otherwise.
  options.settingsDir = settingsDir.empty() && !offscreen ? bc::Settings::DefaultFolder() : settingsDir;
  std::string start;
  if (!replayPath.empty()) {
    bc::ReplayStartOptions(replay, options);
    start = bc::StartScript(replay);
  }
  // A player's run opens on the start screen; recorded and replayed runs and --level go into a level.
  const bool startScreen = !levelGiven && replayPath.empty() && recordPath.empty();
  if (startScreen) options.fromMap = true;
  bc::ReplayRecorder recorder;  // outlives the run whose input it hears
  if (!recordPath.empty()) options.recorder = &recorder;
  // A player's levels are recorded, each as its attempt (a replay that starts in the level).
  options.recordAttempts = recordPath.empty() && replayPath.empty();
  bc::LevelSim sim(options, [](const std::string&) {});
  if (!sim.engine().folderProblem().empty()) {
    std::fprintf(stderr, "bloomchain: %s; close it first\n", sim.engine().folderProblem().c_str());
    return 4;
  }
  if (!sim.serverError().empty()) {
    std::fprintf(stderr, "bloomchain: --server %s: %s\n", server.c_str(), sim.serverError().c_str());
    return 2;
  }
  // Goes from the map into the level, headless, up to the first move (or stays on the map).
  if (sim.Run(start) != 0) {
    std::fprintf(stderr, "bloomchain: level %lld cannot be played\n", level);
    return 2;
  }
  bc::Engine& engine = sim.engine();
  // Warnings and errors go to standard error and to the data folder's log, which a player can send.
  std::FILE* logFile = nullptr;
  if (!options.settingsDir.empty()) {
    const std::string logPath = options.settingsDir + "/bloomchain.log";
    std::error_code ec;
    if (std::filesystem::file_size(logPath, ec) > (1u << 20)) std::filesystem::rename(logPath, logPath + ".old", ec);
    logFile = std::fopen(logPath.c_str(), "a");
  }
  engine.log().sink([logFile](bc::LogLevel level, std::string_view line) {
    if (level == bc::LogLevel::Info) return;
    const char* what = level == bc::LogLevel::Error ? "error" : "warning";
    std::fprintf(stderr, "bloomchain: %s: %.*s\n", what, static_cast<int>(line.size()), line.data());
    if (!logFile) return;
    const std::time_t now = std::time(nullptr);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
    std::fprintf(logFile, "%s %s: %.*s\n", when, what, static_cast<int>(line.size()), line.data());
    std::fflush(logFile);
  });
  engine.backend(&backend);  // first, so the start screen waits for its pictures (made over its first frames)
  if (startScreen) engine.LoadSceneNow("main");  // its "Play" loads the game scene again, on the map
  if (!offscreen || std::getenv("SDL_AUDIODRIVER")) {
    if (audio.Open(so.dataFolder, bc::GameArt())) engine.audio().device(&audio);
    else std::fprintf(stderr, "bloomchain: no sound (%s)\n", audio.error().c_str());
  }

  ScriptPlayer player(sim, backend, script);
  bc::ReplayFeeder feeder(replay);
  auto feed = [&] {
    feeder.BeforeFrame(sim, [&](const bc::InputEvent& e) {
      using K = bc::InputEvent::Kind;
      if (e.kind == K::Text) return backend.Type(e.text);
      using S = bc::SdlInput::Kind;
      const S kind = e.kind == K::PointerDown ? S::PointerDown
                     : e.kind == K::PointerUp ? S::PointerUp
                     : e.kind == K::KeyDown   ? S::KeyDown
                     : e.kind == K::KeyUp     ? S::KeyUp
                                              : S::PointerMove;
      backend.Queue({kind, e.position, e.key});
    });
  };
  if (offscreen && frames < 0) frames = std::max<long long>(1, static_cast<long long>(replay.lastFrame) -
                                                                  static_cast<long long>(engine.clock().frameCount()));
  double firstFrameMs = -1;
  uint64_t ticks = 0;
  auto beforeFrame = [&] {
    if (++ticks == 2) firstFrameMs = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    player.Tick();
    if (!replayPath.empty()) feed();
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
  if (player.failed()) status = 1;
  if (engine.quitRequested() && !player.done()) {
    std::fprintf(stderr, "bloomchain: the game quit before script line %d\n", player.nextLine());
    status = 1;
  }
  if (engine.storageFailures() > 0) {
    std::fprintf(stderr, "bloomchain: the player's progress could not always be stored: %s\n",
                 engine.storageProblem().c_str());
    if (status == 0) status = 5;
  }
  engine.audio().device(nullptr);
  engine.backend(nullptr);
  if (!recordPath.empty()) {
    recorder.Finish(sim);
    std::string error;
    if (!recorder.Save(recordPath, &error)) {
      std::fprintf(stderr, "bloomchain: cannot write the replay %s: %s\n", recordPath.c_str(), error.c_str());
      status = 1;
    }
  }
  if (!replayPath.empty() && feeder.done(sim)) {
    feed();  // the actions made after the last frame
    if (!replay.finalState.empty() && sim.State() != replay.finalState) {
      std::fprintf(stderr, "bloomchain: the replay ended in another state than the recording\n");
      status = 1;
    }
  }

  if (stats) {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::fprintf(stderr, "bloomchain: %llu frames, %.3f ms a frame (%.3f ms drawing), first frame after %.0f ms, peak resident %ld MiB\n",
                 static_cast<unsigned long long>(backend.framesRun()),
                 backend.framesRun() ? backend.frameSeconds() * 1000 / static_cast<double>(backend.framesRun()) : 0.0,
                 backend.framesRun() ? backend.drawSeconds() * 1000 / static_cast<double>(backend.framesRun()) : 0.0,
                 firstFrameMs, ru.ru_maxrss / 1024);
    std::vector<float> ms = backend.frameMilliseconds();
    if (!ms.empty()) {
      std::sort(ms.begin(), ms.end());
      auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<size_t>(q * static_cast<double>(ms.size())))]; };
      std::fprintf(stderr, "bloomchain: frame time median %.3f ms, 95th percentile %.3f ms, worst %.3f ms; %llu textures made\n",
                   at(0.5), at(0.95), ms.back(), static_cast<unsigned long long>(backend.texturesMade()));
    }
  }
  engine.log().sink(nullptr);
  if (logFile) std::fclose(logFile);
  return status;
}
