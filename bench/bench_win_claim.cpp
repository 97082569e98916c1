// What a won level's claim costs the game's frames without a server: the
// embedded default plays the recording again before it pays. check_ms is that
// check's work (what a claim checked within its own frame added to it);
// claim_ms is what the claim adds to its frame now, and longest_frame_ms the
// longest frame's own work from the claim to the answer, the frames paced at
// 1/60 s as the desktop's (the check runs beside them).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/LevelSim.h"
#include "app/WinCheck.h"
#include "platform/engine.h"
#include "platform/payments.h"
#include "platform/resources.h"

namespace bc {
namespace {

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_WinClaimFrames(benchmark::State& state) {
  SimOptions o;
  o.level = 1;
  o.seed = 3;
  o.bot = "greedy";
  o.account = "bea@example.org";
  o.recordAttempts = true;
  LevelSim sim(o, [](const std::string&) {});
  if (sim.Run("") != 0 || !sim.lastAttempt() || !sim.lastAttempt()->won) {
    state.SkipWithError("the bot did not win level 1");
    return;
  }
  sim.engine().RunFrames(120);
  const Attempt won = *sim.lastAttempt();
  ReplayWinChecker checker(Resources::DefaultFolder());
  double check = 0, claim = 0, longest = 0;
  for (auto _ : state) {
    auto t = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(checker.Check(won.recording, won.level, won.stars));
    check = std::max(check, Ms(std::chrono::steady_clock::now() - t));

    Payments& pay = sim.engine().payments();
    pay.Recorded(won.level, won.recording);
    bool answered = false;
    t = std::chrono::steady_clock::now();
    pay.Win(won.level, won.stars, [&](const WinAnswer&) { answered = true; });
    claim = std::max(claim, Ms(std::chrono::steady_clock::now() - t));
    // Frames paced as the desktop's, 1/60 s apart; a frame's own work is what counts.
    for (int frames = 0; !answered && frames < 600; ++frames) {
      t = std::chrono::steady_clock::now();
      sim.engine().Frame();
      const auto end = std::chrono::steady_clock::now();
      longest = std::max(longest, Ms(end - t));
      std::this_thread::sleep_until(t + std::chrono::microseconds(16667));
    }
    if (!answered) state.SkipWithError("the claim was not answered");
  }
  state.counters["check_ms"] = check;
  state.counters["claim_ms"] = claim;
  state.counters["longest_frame_ms"] = longest;
}
BENCHMARK(BM_WinClaimFrames)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace bc
