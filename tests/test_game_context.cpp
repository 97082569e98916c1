// Games side by side: each engine holds its own game (controllers, score,
// wallet, sound players, templates), so games run interleaved on one thread
// play exactly as each plays alone.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "account/InitScript.h"
#include "app/LevelSim.h"
#include "app/Replay.h"
#include "match/MatchContext.h"
#include "play/LevelManager.h"

namespace bc {
namespace {

// One recorded game driven frame by frame from outside, as a drawing back end
// drives a replay.
struct Player {
  std::string name;
  Replay replay;
  std::unique_ptr<LevelSim> sim;
  std::unique_ptr<ReplayFeeder> feeder;
  HeadlessBackend input;
  bool done = false;

  void Start() {
    SimOptions options;
    ReplayStartOptions(replay, options);
    sim = std::make_unique<LevelSim>(options, [](const std::string&) {});
  }
  bool Begin() {
    if (sim->Run(StartScript(replay)) != 0) return false;
    sim->engine().backend(&input);
    feeder = std::make_unique<ReplayFeeder>(replay);
    return true;
  }
  // One engine frame with its input and the actions due before it.
  void Step() {
    if (done) return;
    auto queue = [this](const InputEvent& e) { input.Add(e); };
    feeder->BeforeFrame(*sim, queue);
    if (feeder->done(*sim)) {
      feeder->BeforeFrame(*sim, queue);  // the actions made after the last frame
      done = true;
      return;
    }
    sim->engine().Frame();
  }
};

std::vector<std::unique_ptr<Player>> GoldenPlayers() {
  std::vector<std::unique_ptr<Player>> players;
  std::ifstream manifest(std::string(BC_GOLDEN_DIR) + "/manifest.txt");
  for (std::string line; std::getline(manifest, line);) {
    if (line.empty() || line[0] == '#') continue;
    auto p = std::make_unique<Player>();
    std::istringstream(line) >> p->name;
    std::ifstream file(std::string(BC_GOLDEN_DIR) + "/" + p->name + ".replay");
    std::stringstream text;
    text << file.rdbuf();
    Result<Replay> parsed = ParseReplay(text.str());
    EXPECT_TRUE(parsed) << p->name << ": " << (parsed ? "" : parsed.error());
    if (!parsed) continue;
    p->replay = std::move(parsed.value());
    players.push_back(std::move(p));
  }
  return players;
}

// Every golden game at once on this thread, a frame of each in turn: all are
// made before any starts, so each game's scene registers its controllers while
// the others' are live. Each ends in the state it was recorded in alone.
TEST(GameContext, GamesInterleavedOnOneThreadEachPlayAsAlone) {
  std::vector<std::unique_ptr<Player>> players = GoldenPlayers();
  ASSERT_GE(players.size(), 8u);
  for (auto& p : players) p->Start();
  for (auto& p : players) ASSERT_TRUE(p->Begin()) << p->name;
  for (bool running = true; running;) {
    running = false;
    for (auto& p : players) {
      p->Step();
      running = running || !p->done;
    }
  }
  for (auto& p : players) {
    ASSERT_FALSE(p->replay.finalState.empty()) << p->name;
    EXPECT_EQ(p->sim->State(), p->replay.finalState) << p->name;
  }
}

// Each game's controllers and wallet are its own: changing one game's leaves
// the other's as it was.
TEST(GameContext, EachGameHasItsOwnControllersAndWallet) {
  std::vector<std::unique_ptr<Player>> players = GoldenPlayers();
  ASSERT_GE(players.size(), 2u);
  Player& a = *players[0];
  Player& b = *players[1];
  a.Start();
  b.Start();
  ASSERT_TRUE(a.Begin() && b.Begin());
  Engine& ea = a.sim->engine();
  Engine& eb = b.sim->engine();
  ASSERT_NE(LevelManager::THIS(ea), nullptr);
  ASSERT_NE(InitScript::Instance(ea), nullptr);
  EXPECT_EQ(LevelManager::THIS(ea), a.sim->levelManager());
  EXPECT_EQ(LevelManager::THIS(eb), b.sim->levelManager());
  EXPECT_NE(InitScript::Instance(ea), InitScript::Instance(eb));
  EXPECT_EQ(&InitScript::Instance(ea)->engine(), &ea);
  const int gemsB = InitScript::Gems(eb), scoreB = LevelManager::Score(eb);
  InitScript::Instance(ea)->AddGems(7);
  LevelManager::Score(ea) += 100;
  EXPECT_EQ(InitScript::Gems(eb), gemsB);
  EXPECT_EQ(LevelManager::Score(eb), scoreB);
  // A game that ends leaves the other's controllers in place.
  a.sim.reset();
  EXPECT_EQ(LevelManager::THIS(eb), b.sim->levelManager());
  b.Step();
  EXPECT_EQ(LevelManager::THIS(eb), b.sim->levelManager());
}

// A level controller that is destroyed takes each of its registrations with it,
// so nothing left in the scene (a cell, a piece) reaches a dead controller.
TEST(GameContext, ADestroyedLevelControllerLeavesNoRegistrationBehind) {
  std::vector<std::unique_ptr<Player>> players = GoldenPlayers();
  ASSERT_GE(players.size(), 1u);
  Player& a = *players[0];
  a.Start();
  ASSERT_TRUE(a.Begin());
  Engine& e = a.sim->engine();
  LevelManager* lm = a.sim->levelManager();
  ASSERT_EQ(BoardContext::Of(e), static_cast<BoardContext*>(lm));
  e.world().Destroy(&lm->gameObject());
  a.Step();
  EXPECT_EQ(LevelManager::THIS(e), nullptr);
  EXPECT_EQ(MatchContext::Of(e), nullptr);
  EXPECT_EQ(BoardContext::Of(e), nullptr);
}

// A raise calls the handlers subscribed when it began, each once, even those a
// handler unsubscribes meanwhile; one subscribed meanwhile waits for the next
// raise; a raise inside a handler does the same with the list as it then stands.
TEST(GameStateEvents, ARaiseCallsTheHandlersAsTheyStoodWhenItBegan) {
  GameStateEvents events;
  std::vector<std::string> heard;
  int second = 0;
  bool nested = false;
  events.Subscribe([&] {
    heard.push_back("first");
    events.Unsubscribe(second);
    events.Subscribe([&] { heard.push_back("late"); });
    if (!nested) {
      nested = true;
      events.Raise();
    }
  });
  second = events.Subscribe([&] { heard.push_back("second"); });
  events.Raise();
  EXPECT_EQ(heard, (std::vector<std::string>{"first", "first", "late", "second"}));
  heard.clear();
  events.Raise();
  EXPECT_EQ(heard, (std::vector<std::string>{"first", "late", "late"}));
}

}  // namespace
}  // namespace bc
