// bloomchain-sim: runs a scene headless for a number of frames or seconds with
// a seed and an optional input script, and prints its state as JSON lines.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/engine.h"
#include "platform/headless/headless.h"
#include "scenes/demo.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: bloomchain-sim [--scene NAME] [--seed N] [--frames N | --seconds S]\n"
               "                      [--script PATH] [--every N] [--data-dir DIR] [--settings-dir DIR]\n");
}

bool ParseNumber(const char* text, long long& out) {
  char* end = nullptr;
  out = std::strtoll(text, &end, 10);
  return end && *end == 0 && end != text;
}

}  // namespace

int main(int argc, char** argv) {
  std::string scene = "demo", scriptPath, dataDir, settingsDir;
  long long seed = 1, frames = 600, every = 60;
  double seconds = -1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--help" || a == "-h") {
      Usage();
      return 0;
    } else if (a == "--scene" && (v = next())) {
      scene = v;
    } else if (a == "--seed" && (v = next()) && ParseNumber(v, seed)) {
    } else if (a == "--frames" && (v = next()) && ParseNumber(v, frames) && frames >= 0) {
    } else if (a == "--every" && (v = next()) && ParseNumber(v, every) && every > 0) {
    } else if (a == "--seconds" && (v = next())) {
      seconds = std::atof(v);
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

  bc::EngineConfig config;
  config.seed = static_cast<uint64_t>(seed);
  config.dataFolder = dataDir;
  config.settingsFolder = settingsDir;
  bc::Engine engine(config);
  bc::HeadlessBackend backend;
  engine.backend(&backend);

  if (!scriptPath.empty()) {
    std::ifstream in(scriptPath);
    if (!in) {
      std::fprintf(stderr, "bloomchain-sim: cannot read script %s\n", scriptPath.c_str());
      return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    auto added = backend.AddScript(text.str());
    if (!added) {
      std::fprintf(stderr, "bloomchain-sim: %s: %s\n", scriptPath.c_str(), added.error().c_str());
      return 2;
    }
  }

  bc::RegisterDemoScene(engine);
  if (!engine.LoadSceneNow(scene)) return 2;

  auto report = [&] {
    std::printf("{\"frame\":%llu,\"time\":%.3f,\"objects\":%zu,\"routines\":%zu,\"digest\":\"%016llx\"}\n",
                static_cast<unsigned long long>(engine.clock().frameCount()), engine.clock().time(),
                engine.world().objectCount(), engine.scheduler().liveCount(),
                static_cast<unsigned long long>(bc::SceneDigest(engine.world())));
  };
  const long long total = seconds >= 0 ? static_cast<long long>(seconds / engine.config().frameTime + 0.5) : frames;
  for (long long f = 1; f <= total && !engine.quitRequested(); ++f) {
    engine.Frame();
    if (f % every == 0 || f == total) report();
  }
  return 0;
}
