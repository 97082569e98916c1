// The game scene with a signed-in player, the cloud in memory, the wall clock
// frozen and a sandbox store of its own; and a back end that types.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <string>

#include "account/InitScript.h"
#include "account/OrvoInAppsIntegration.h"
#include "platform/engine.h"
#include "platform/purchases.h"
#include "play/LevelManager.h"
#include "scenes/GameScene.h"
#include "tests/engine_fixture.h"

namespace bc::test {

// Feeds one frame's typing a frame, as a back end would.
class Typist : public Backend {
 public:
  std::deque<std::function<void(Input&)>> frames;
  void PollInput(Engine& e) override {
    if (frames.empty()) return;
    frames.front()(e.input());
    frames.pop_front();
  }
  void Type(const std::string& text) {
    frames.push_back([text](Input& in) { in.TextInput(text); });
  }
  void Press(Key k) {
    frames.push_back([k](Input& in) { in.KeyDown(k); });
    frames.push_back([k](Input& in) { in.KeyUp(k); });
  }
};

struct GameWithPlayer {
  Engine e{QuietConfig()};
  SandboxStore store;
  const std::string uid = "uidPlayer0123456789012345678";
  const std::string p = "p/" + uid;

  // before runs ahead of the scene's start (a store set up by an earlier run, say).
  explicit GameWithPlayer(std::function<void(GameWithPlayer&)> before = nullptr) {
    e.purchases(&store);
    e.log().capture(true);
    e.wallClock().Freeze(WallClock::TimePoint(std::chrono::milliseconds(1'700'000'000'000)));
    e.auth().SignedIn({uid, "player@example.org", "Player"});
    if (before) before(*this);
    RegisterGameScenes(e, nullptr);
    e.LoadSceneNow("game");
  }
  ~GameWithPlayer() { e.purchases(nullptr); }

  MemoryDatabase& db() { return static_cast<MemoryDatabase&>(e.database()); }
  InitScript& init() { return *InitScript::Instance(e); }
  void Settle(int frames = 5) { e.RunFrames(frames); }
  // The purchase record written at the frozen time.
  std::string Record() { return p + "/p/pc_" + std::to_string(e.wallClock().NowMillis()); }
};

}  // namespace bc::test
