// bloomchain-sim: plays one level headless from the map to its end, with a
// script of player actions or a bot, and prints the game's state as JSON lines;
// without a level it runs a scene for a number of frames.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "app/Balance.h"
#include "app/CommandLine.h"
#include "app/LevelSim.h"
#include "app/Replay.h"
#include "platform/engine.h"
#include "platform/headless/headless.h"
#include "platform/id_token_source.h"
#include "scenes/demo.h"

namespace {

// Everything here goes to standard error, even for --help, so standard output carries nothing but
// the JSON lines that a caller may be parsing.
void Usage() {
  std::fprintf(stderr,
               "usage: bloomchain-sim (--level N | --level-file PATH) [--seed S] [--script PATH | --bot random|greedy|smart]\n"
               "                      [--max-moves K] [--settings-dir DIR] [--data-dir DIR] [--from-map] [--record PATH]\n"
               "                      [--account EMAIL [--password TEXT]] [--server URL] [--id-token-file PATH] [--offline] [--faulty-reads]\n"
               "                      [--timing]\n"
               "       bloomchain-sim --replay PATH [--data-dir DIR]\n"
               "       bloomchain-sim --balance [--levels A-B] [--seeds N] [--jobs J] [--out DIR] [--data-dir DIR]\n"
               "       bloomchain-sim --plot DIR\n"
               "       bloomchain-sim [--scene NAME] [--seed N] [--frames N | --seconds S] [--script PATH] [--every N]\n"
               "Exit status: 0 done, 1 a replay ended elsewhere, 2 bad input, 4 the data folder is in use,\n"
               "5 the player's progress could not be stored.\n");
}



// Reads a file the simulator was given, refusing one far larger than any of its kind.
bool ReadInput(const char* what, const std::string& path, std::string& text, size_t maxBytes) {
  // Set by the read when the size limit is what stopped it, so the two failures get different
  // messages. Both return false, and the callers in main turn that into exit status 2.
  bool tooLarge = false;
  if (bc::ReadWholeFile(path, text, maxBytes, &tooLarge)) return true;
  // The shift turns bytes into whole MiB, rounding down: a limit of 3,145,728 bytes prints as 3.
  if (tooLarge)
    std::fprintf(stderr, "bloomchain-sim: %s %s is larger than %zu MiB; refused\n", what, path.c_str(), maxBytes >> 20);
  else
    std::fprintf(stderr, "bloomchain-sim: cannot read %s %s\n", what, path.c_str());
  return false;
}

// Steps a scene on the headless backend and prints a state line with a digest at intervals, so two
// runs can be compared line by line. A negative seconds means "use frames instead". The value of
// every is a divisor and must be above zero, which main's option loop ensures. Returns 2 when the
// script or the scene does not load, otherwise 0.
int RunScene(const std::string& scene, long long seed, long long frames, double seconds, long long every,
             const std::string& script, const std::string& dataDir, const std::string& settingsDir) {
  bc::EngineConfig config;
  // A negative seed wraps modulo 2^64 (-1 becomes 18446744073709551615), so it still names one
  // fixed seed.
  config.seed = static_cast<uint64_t>(seed);
  config.dataFolder = dataDir;
  config.settingsFolder = settingsDir;
  config.openSettings = !settingsDir.empty();
  bc::Engine engine(config);
  bc::HeadlessBackend backend;
  engine.backend(&backend);
  if (!script.empty()) {
    auto added = backend.AddScript(script);
    if (!added) {
      std::fprintf(stderr, "bloomchain-sim: %s\n", added.error().c_str());
      return 2;
    }
  }
  bc::RegisterDemoScene(engine);
  if (!engine.LoadSceneNow(scene)) return 2;
  // Adding a half before the cut rounds to the nearest frame. With a frame time of 0.02, 0.5
  // seconds gives 25.5 and so 25 frames; without the half, a quotient that came out as 24.999
  // would lose one. Zero seconds plays no frame and prints nothing.
  const long long total = seconds >= 0 ? static_cast<long long>(seconds / engine.config().frameTime + 0.5) : frames;
  for (long long f = 1; f <= total && !engine.quitRequested(); ++f) {
    engine.Frame();
    // Counting from 1 makes the last frame print once even when it is also a multiple: 600 frames
    // at every 60 give ten lines, while 100 frames give lines at 60 and 100. A quit request ends
    // the loop early, and then there is no closing line unless that frame was a multiple.
    if (f % every == 0 || f == total)
      std::printf("{\"frame\":%llu,\"time\":%.3f,\"objects\":%zu,\"routines\":%zu,\"digest\":\"%016llx\"}\n",
                  static_cast<unsigned long long>(engine.clock().frameCount()), engine.clock().time(),
                  engine.world().objectCount(), engine.scheduler().liveCount(),
                  static_cast<unsigned long long>(bc::SceneDigest(engine.world())));
  }
  return 0;
}

}  // namespace

// Reads all options first, then picks one mode in a fixed order: balance, replay, scene, level. An
// earlier mode wins over a later one, so --balance together with --replay runs the balance. Checks
// on option pairs sit just before the mode they matter to, and each refusal returns 2 before any
// simulator is built.
int main(int argc, char** argv) {
  std::string scene = "demo", scriptPath, dataDir, settingsDir, levelFile, bot, recordPath, replayPath, account;
  std::string server, password, idTokenFile;
  // The -1 values mean "not given". The option loop accepts only levels from 1 and move limits
  // from 0, so neither can be typed by a user.
  long long seed = 1, frames = 600, every = 60, level = -1, maxMoves = -1;
  double seconds = -1;
  bool fromMap = false;
  bool balance = false;
  bool timing = false;  // the game time played, on standard error at the end
  bc::ServiceSwitches switches;
  bc::BalanceOptions balanceOptions;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the following argument and moves i past it, or gives null at the end of the list. Each
    // branch tests the name first, so only the matching option consumes a value. When the value is
    // missing or refused, no later name matches and the chain falls to the error branch. Branches
    // with an empty body have already stored their value in the condition.
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--help" || a == "-h") {
      Usage();
      return 0;
    } else if (a == "--scene" && (v = next())) {
      scene = v;
    } else if (a == "--seed" && (v = next()) && bc::ParseWholeNumber(v, seed)) {
    } else if (a == "--frames" && (v = next()) && bc::ParseWholeNumber(v, frames) && frames >= 0) {
    } else if (a == "--every" && (v = next()) && bc::ParseWholeNumber(v, every) && every > 0) {
    } else if (a == "--seconds" && (v = next())) {
      seconds = std::atof(v);
    } else if (a == "--level" && (v = next()) && bc::ParseWholeNumber(v, level) && level >= 1 &&
               level <= bc::kMaxLevelNumber) {
    } else if (a == "--level-file" && (v = next())) {
      levelFile = v;
    } else if (a == "--bot" && (v = next()) && (std::string(v) == "random" || std::string(v) == "greedy" || std::string(v) == "smart")) {
      bot = v;
    } else if (a == "--max-moves" && (v = next()) && bc::ParseWholeNumber(v, maxMoves) && maxMoves >= 0) {
    } else if (a == "--balance") {
      balance = true;
    } else if (a == "--plot" && (v = next())) {
      // Returns from inside the loop, so options after --plot are not even read and earlier ones
      // have no effect.
      return bc::PlotBalance(v);
    } else if (a == "--levels" && (v = next()) &&
               std::sscanf(v, "%d-%d", &balanceOptions.first, &balanceOptions.last) >= 1) {
      // A single number fills only the first bound: "7" becomes 7 to 7, while "3-9" has set both
      // already.
      if (!std::strchr(v, '-')) balanceOptions.last = balanceOptions.first;
    } else if (a == "--seeds" && (v = next()) && (balanceOptions.seeds = std::atoi(v)) > 0) {
    } else if (a == "--jobs" && (v = next()) && (balanceOptions.jobs = std::atoi(v)) > 0) {
    } else if (a == "--out" && (v = next())) {
      balanceOptions.outDir = v;
    } else if (a == "--record" && (v = next())) {
      recordPath = v;
    } else if (a == "--replay" && (v = next())) {
      replayPath = v;
    } else if (a == "--account" && (v = next())) {
      account = v;
    } else if (a == "--server" && (v = next())) {
      server = v;
    } else if (a == "--id-token-file" && (v = next())) {
      idTokenFile = v;
    } else if (a == "--password" && (v = next())) {
      // The copy must come before the wipe below, because v points into the same argument text.
      password = v;
      // Wiped from the process's arguments at once, so other users' process lists do not show it.
      std::memset(argv[i], 'x', std::strlen(argv[i]));
    } else if (a == "--timing") {
      timing = true;
    } else if (a == "--from-map") {
      fromMap = true;
    } else if (a == "--offline") {
      switches.offline = true;
    } else if (a == "--faulty-reads") {
      switches.faultyReads = true;
    } else if (a == "--script" && (v = next())) {
      scriptPath = v;
    } else if (a == "--data-dir" && (v = next())) {
      dataDir = v;
    } else if (a == "--settings-dir" && (v = next())) {
      settingsDir = v;
    } else {
      std::fprintf(stderr, "bloomchain-sim: bad or incomplete option \"%s\"\n", a.c_str());
      Usage();
      return 2;
    }
  }
  // Of the options shared with the other modes, only the data folder is passed on; the range,
  // seeds, jobs and output folder were stored in balanceOptions by the loop.
  if (balance) {
    balanceOptions.dataDir = dataDir;
    return bc::RunBalance(balanceOptions);
  }
  // The replay gets only its text and the data folder, so a --seed or --level on the same command
  // line changes nothing.
  if (!replayPath.empty()) {
    std::string text;
    if (!ReadInput("replay", replayPath, text, bc::kMaxReplayBytes)) return 2;
    return bc::PlayReplay(
        text, dataDir, [](const std::string& line) { std::printf("%s\n", line.c_str()); },
        [&](const std::string& e) { std::fprintf(stderr, "bloomchain-sim: %s: %s\n", replayPath.c_str(), e.c_str()); });
  }
  if (!recordPath.empty() && (switches.offline || switches.faultyReads)) {
    std::fprintf(stderr, "bloomchain-sim: --record cannot be combined with --offline or --faulty-reads (a replay does not keep them)\n");
    return 2;
  }
  // Checked before the scene branch, which never looks at recordPath: without this, a scene run
  // would drop --record silently.
  if (!recordPath.empty() && level < 0 && levelFile.empty()) {
    std::fprintf(stderr, "bloomchain-sim: --record needs --level or --level-file\n");
    return 2;
  }
  std::string script;
  if (!scriptPath.empty() && !ReadInput("script", scriptPath, script, bc::kMaxScriptBytes)) return 2;
  // Scene runs leave here, so the server, password and token checks below apply to level runs
  // only.
  if (level < 0 && levelFile.empty())
    return RunScene(scene, seed, frames, seconds, every, script, dataDir, settingsDir);

  if (!password.empty() && (server.empty() || account.empty())) {
    std::fprintf(stderr, "bloomchain-sim: --password needs --server and --account\n");
    return 2;
  }
  if (!server.empty() && !recordPath.empty()) {
    std::fprintf(stderr, "bloomchain-sim: --record cannot be combined with --server (a replay keeps the embedded tree)\n");
    return 2;
  }
  if (!idTokenFile.empty() && (server.empty() || !account.empty())) {
    std::fprintf(stderr, "bloomchain-sim: --id-token-file needs --server and no --account\n");
    return 2;
  }
  bc::SimOptions options;
  if (!idTokenFile.empty()) {
    std::string why;
    options.idTokens = bc::FileIdTokenSource::Open(idTokenFile, &why);
    if (!options.idTokens) {
      std::fprintf(stderr, "bloomchain-sim: --id-token-file: %s\n", why.c_str());
      return 2;
    }
    // Set only once the token source has opened; a failed open has already returned 2.
    options.providerSignIn = true;
  }
  options.server = server;
  options.password = password;
  // Must follow the hand-over above: the other way round, options would receive nothing but zero
  // bytes.
  password.assign(password.size(), '\0');
  // The level is still negative here only when --level-file was given alone; the file's level then
  // runs as number 1.
  options.level = level < 0 ? 1 : static_cast<int>(level);
  options.seed = static_cast<uint64_t>(seed);
  options.settingsDir = settingsDir;
  options.dataDir = dataDir;
  options.bot = bot;
  // The smart bot needs its move function handed in as well; the other two are passed by name
  // alone.
  if (bot == "smart") options.botMove = bc::SmartBotMove;
  options.maxMoves = static_cast<int>(maxMoves);
  options.fromMap = fromMap;
  options.account = account;
  options.switches = switches;
  if (!levelFile.empty() && !ReadInput("level file", levelFile, options.levelText, bc::kMaxLevelFileBytes)) return 2;
  bc::ReplayRecorder recorder;  // outlives the simulator whose input it hears
  if (!recordPath.empty()) options.recorder = &recorder;
  // On a game server, a won level is claimed with its attempt's recording (the
  // server pays what it can play again: input, not the simulator's direct commands).
  options.recordAttempts = !server.empty();
  bc::LevelSim sim(options, [](const std::string& line) { std::printf("%s\n", line.c_str()); });
  // The constructor reports trouble through these strings, where empty means none, so both are
  // checked before Run. A folder problem has its own status, 4, so that a caller can tell it from
  // bad input.
  if (!sim.engine().folderProblem().empty()) {
    std::fprintf(stderr, "bloomchain-sim: %s\n", sim.engine().folderProblem().c_str());
    return 4;
  }
  if (!sim.serverError().empty()) {
    std::fprintf(stderr, "bloomchain-sim: --server %s: %s\n", options.server.c_str(), sim.serverError().c_str());
    return 2;
  }
  // Kept rather than returned, since a failed save or a failed recording below can still turn a 0
  // into an error.
  int status = sim.Run(script);
  if (timing)
    std::fprintf(stderr, "{\"frames\":%llu,\"gameSeconds\":%.3f}\n",
                 static_cast<unsigned long long>(sim.engine().clock().frameCount()), sim.engine().clock().unscaledTime());
  // Progress that could not be stored is a failed run, whatever the game printed.
  if (const int failed = sim.engine().storageFailures(); failed > 0) {
    const std::string why = sim.engine().storageProblem();
    std::fprintf(stderr, "bloomchain-sim: %d save(s) of the player's progress failed%s%s\n", failed,
                 why.empty() ? "" : ": ", why.c_str());
    // Only a clean status is replaced: 0 becomes 5, but a 2 from the run stays 2.
    if (status == 0) status = 5;
  }
  if (!recordPath.empty()) {
    // Finish is given the simulator itself, so it belongs after Run and before Save, while sim is
    // still alive.
    recorder.Finish(sim);
    std::string error;
    if (!recorder.Save(recordPath, &error)) {
      std::fprintf(stderr, "bloomchain-sim: cannot write the replay %s: %s\n", recordPath.c_str(), error.c_str());
      // An earlier failure wins here too: 5 stays 5, and 0 becomes 1.
      return status ? status : 1;
    }
  }
  // A run that keeps nothing (no settings folder, no server, no recording) has
  // written all it will: the process ends without taking the scene apart.
  if (settingsDir.empty() && server.empty() && recordPath.empty()) {
    // _Exit runs no destructors and need not flush the C streams, so without these calls lines
    // still buffered for a pipe or file could be lost.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
  }
  // The ordinary way out destroys the locals in reverse order, the simulator before the recorder
  // and the options.
  return status;
}
