// The game records every attempt at a level as a replay that starts in the
// level, and the server's check of a won level plays that replay again: a
// level won through the map, as a player wins it, verifies with its stars,
// whatever was played before it in the same run; a lost one does not.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "account/InitScript.h"
#include "app/Attempts.h"
#include "app/LevelSim.h"
#include "app/Replay.h"
#include "app/WinCheck.h"
#include "platform/files.h"
#include "platform/payments.h"
#include "remote_fake_server.h"
#include "sim_fixture.h"
#include "temp_folder.h"
#include "platform/log.h"
#include "platform/resources.h"
#include "platform/settings.h"
#include "play/LevelManager.h"

namespace bc {
namespace {

// Stored settings in which levels 1 to last-1 are won (so the map offers `last`).
std::string SettingsUpTo(int last) {
  Log log;
  log.quiet(true);
  Settings s(log);
  for (int level = 1; level < last; ++level) s.SetInt(InitScript::GetLevelKey(level), 1);
  s.SetInt("Lifes", 10);
  s.SetInt("Gems", 10);
  return s.Serialize();
}

// A game that starts on the map and records its attempts, as the desktop and the page run it.
std::unique_ptr<LevelSim> Game(uint64_t seed, int mapUpTo) {
  SimOptions o;
  o.seed = seed;
  o.fromMap = true;
  o.recordAttempts = true;
  o.settingsText = SettingsUpTo(mapUpTo);
  auto sim = std::make_unique<LevelSim>(o, [](const std::string&) {});
  if (sim->Run("") != 0) return nullptr;
  return sim;
}

bool Over(LevelSim& sim) {
  const GameState s = sim.levelManager()->gameStatus();
  return s == GameState::Win || s == GameState::GameOver;
}

// Picks the level on the map, presses Play and plays chains (the greedy bot's, or
// the random one's) until the level ends, giving up when the moves run out.
void PlayLevel(LevelSim& sim, int level, bool greedy) {
  ASSERT_EQ(sim.Run("tap CanvasGlobal/MenuPlay/Image/Play\n"), 0);
  for (int i = 0; i < 400 && !Over(sim); ++i) {
    const GameState s = sim.levelManager()->gameStatus();
    if (s != GameState::Playing || !sim.AtRest()) {
      sim.engine().RunFrames(10);
      continue;
    }
    const std::string move = sim.BotMove(greedy);
    ASSERT_EQ(sim.Run(move.empty() ? "wait 1" : move), 0);
  }
  ASSERT_TRUE(Over(sim)) << "level " << level << " did not end";
}

server::WinVerdict Check(const Attempt& a, int stars) {
  ReplayWinChecker checker(Resources::DefaultFolder());
  return checker.Check(a.recording, a.level, stars);
}

TEST(Attempts, LevelsWonThroughTheMapVerifyWithTheirStars) {
  struct Case {
    int level;
    uint64_t seed;
    const char* goal;
  };
  // Score, block layers and ingredients (then colours), each after other levels of the same run.
  const Case cases[] = {{1, 3, "score"}, {6, 11, "blocks"}, {15, 5, "items"}, {21, 7, "ingredients"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.goal) + " level " + std::to_string(c.level) + ", seed " + std::to_string(c.seed));
    auto sim = Game(c.seed, c.level + 1);
    ASSERT_TRUE(sim);
    // Two levels in one run, the second started from the first's win popup ("Next", then
    // Play): the second's recording must not depend on what the first left behind.
    const int first = c.level == 1 ? 1 : c.level - 1;
    for (int level : {first, first + 1}) {
      if (level == first) {
        ASSERT_EQ(sim->Run("select " + std::to_string(level) + "\n"), 0);
      }
      PlayLevel(*sim, level, true);
      if (HasFatalFailure()) return;
      const std::optional<Attempt>& a = sim->lastAttempt();
      ASSERT_TRUE(a);
      ASSERT_EQ(a->level, level);
      if (!a->won) {  // the greedy bot lost it: nothing to claim; on from the map
        EXPECT_FALSE(Check(*a, 1).won);
        ASSERT_EQ(sim->Run("wait 2\ntap CanvasGlobal/MenuFailed/Image/Close\nwait 2\nselect " + std::to_string(level + 1) + "\n"), 0);
        continue;
      }
      ASSERT_GE(a->stars, 1);
      const server::WinVerdict v = Check(*a, a->stars);
      EXPECT_TRUE(v.won) << "level " << level << ": " << v.why << "\n" << a->recording.substr(0, 600);
      // Another number of stars than it won is refused.
      EXPECT_FALSE(Check(*a, a->stars == 3 ? 2 : a->stars + 1).won);
      // On to the next level's panel.
      ASSERT_EQ(sim->Run("wait 2\ntap CanvasGlobal/MenuComplete/Image/Next\nwait 2\n"), 0);
    }
    ASSERT_TRUE(sim->lastAttempt()->won) << "the greedy bot did not win level " << first + 1;
  }
}

TEST(Attempts, ALostLevelDoesNotVerify) {
  auto sim = Game(4, 7);
  ASSERT_TRUE(sim);
  ASSERT_EQ(sim->Run("select 6\n"), 0);
  PlayLevel(*sim, 6, false);
  if (HasFatalFailure()) return;
  const std::optional<Attempt>& a = sim->lastAttempt();
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->won);
  for (int stars : {1, 2, 3}) {
    const server::WinVerdict v = Check(*a, stars);
    EXPECT_FALSE(v.won);
    EXPECT_NE(v.why.find("does not end in a win"), std::string::npos) << v.why;
  }
}

TEST(Attempts, ALevelLeftForTheMapIsNoAttempt) {
  auto sim = Game(5, 2);
  ASSERT_TRUE(sim);
  ASSERT_EQ(sim->Run("select 1\ntap CanvasGlobal/MenuPlay/Image/Play\n"), 0);
  EXPECT_TRUE(sim->attemptUnderWay());
  ASSERT_EQ(sim->Run(sim->BotMove(true) + "\nkey Escape\nwait 1\ntap CanvasGlobal/MenuPause/Image/BackToMap\nwait 1\n"), 0);
  EXPECT_FALSE(sim->attemptUnderWay());
  EXPECT_FALSE(sim->lastAttempt());
}

TEST(Attempts, TheRecordingStartsInItsLevelWithTheGameClockAndSeed) {
  auto sim = Game(9, 2);
  ASSERT_TRUE(sim);
  sim->engine().RunFrames(500);  // time on the map before the level
  ASSERT_EQ(sim->Run("select 1\n"), 0);
  PlayLevel(*sim, 1, true);
  if (HasFatalFailure()) return;
  const std::optional<Attempt>& a = sim->lastAttempt();
  ASSERT_TRUE(a);
  Result<Replay> r = ParseReplay(a->recording);
  ASSERT_TRUE(r) << r.error() << "\n" << a->recording.substr(0, 400);
  EXPECT_FALSE(r.value().fromMap);
  ASSERT_TRUE(r.value().levelStart);
  EXPECT_GT(r.value().levelStart->clock.frameCount, 500u);
  EXPECT_FALSE(r.value().input.empty());
  EXPECT_GT(r.value().input.front().frame, r.value().levelStart->clock.frameCount);
  EXPECT_TRUE(r.value().steps.empty());  // a player's input only: no direct commands
  // Written and read back, it is the same recording.
  EXPECT_EQ(FormatReplay(r.value()), a->recording);
}

// A signed-in player on the map with levels 1 and 2 open, whose attempts are recorded.
SimOptions SignedInOnTheMap() {
  SimOptions o;
  o.seed = 3;
  o.fromMap = true;
  o.recordAttempts = true;
  o.account = "ann@example.com";
  o.settingsText = SettingsUpTo(2);
  return o;
}

// Without a server the embedded default decides the same way, in process: the
// won level's recording is played again before the device's tree pays, and a
// claim the recording does not bear out pays nothing.
TEST(Attempts, TheEmbeddedDefaultPaysAWinItPlaysAgainAndRefusesAForgedClaim) {
  LevelSim sim(SignedInOnTheMap(), [](const std::string&) {});
  ASSERT_EQ(sim.Run("select 1\n"), 0);
  PlayLevel(sim, 1, true);
  if (HasFatalFailure()) return;
  const std::optional<Attempt> won = sim.lastAttempt();
  ASSERT_TRUE(won && won->won);
  sim.engine().RunFrames(120);  // the reward's transaction answers
  const std::string paid = std::to_string(10 * won->stars);
  EXPECT_EQ(test::Field(sim.State(), "qor"), paid);

  struct Claim {
    const char* what;
    int level, stars;
    std::string recording;
    const char* why;
  };
  std::string edited = won->recording;
  edited.replace(edited.find("\nlevel 1\n"), 9, "\nlevel 2\n");
  const Claim claims[] = {
      {"more stars than won", 1, won->stars == 3 ? 2 : won->stars + 1, won->recording, "stars, not"},
      {"another level's claim", 2, won->stars, won->recording, "of level 1"},
      {"an edited recording", 2, won->stars, edited, "another level text"},
  };
  // The check runs beside the game's frames, and its answer comes at a fixed
  // frame after the claim, whatever the machine's speed.
  std::vector<uint64_t> answeredAt;
  for (int k = 0; k < 2; ++k) {
    Payments& pay = sim.engine().payments();
    pay.Recorded(1, won->recording);
    const uint64_t claimed = sim.engine().clock().frameCount();
    std::optional<uint64_t> at;
    pay.Win(1, won->stars, [&](const WinAnswer& a) {
      EXPECT_TRUE(a.paid);
      at = sim.engine().clock().frameCount() - claimed;
    });
    EXPECT_FALSE(at);  // not within the claim
    for (int f = 0; f < 30 && !at; ++f) sim.engine().RunFrames(1);
    ASSERT_TRUE(at);
    answeredAt.push_back(*at);
  }
  EXPECT_EQ(answeredAt[0], answeredAt[1]);
  EXPECT_GE(answeredAt[0], 2u);
  EXPECT_EQ(test::Field(sim.State(), "qor"), paid);  // nothing new to pay

  for (const Claim& c : claims) {
    SCOPED_TRACE(c.what);
    Payments& pay = sim.engine().payments();
    pay.Recorded(c.level, c.recording);
    std::optional<WinAnswer> answer;
    pay.Win(c.level, c.stars, [&](const WinAnswer& a) { answer = a; });
    sim.engine().RunFrames(5);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->paid);
    EXPECT_NE(answer->refused.find(c.why), std::string::npos) << answer->refused;
    EXPECT_EQ(test::Field(sim.State(), "qor"), paid);
  }
}

// The check played in slices, as the page plays it a slice a frame: each
// slice plays at most its frames of the recording, and the verdict is the
// whole check's, for a real win and for forged claims alike. How many slices
// it takes follows from the recording and the slice's frames alone.
TEST(Attempts, AWinCheckedInSlicesGivesTheWholeChecksVerdict) {
  auto sim = Game(3, 2);
  ASSERT_TRUE(sim);
  ASSERT_EQ(sim->Run("select 1\n"), 0);
  PlayLevel(*sim, 1, true);
  if (HasFatalFailure()) return;
  const std::optional<Attempt> won = sim->lastAttempt();
  ASSERT_TRUE(won && won->won);
  std::string cut = won->recording;
  cut.resize(cut.find("\nend "));  // no end line: not a valid replay
  struct Claim {
    const char* what;
    int level, stars;
    std::string recording;
  };
  const Claim claims[] = {
      {"the real win", 1, won->stars, won->recording},
      {"more stars than won", 1, won->stars == 3 ? 2 : won->stars + 1, won->recording},
      {"another level's claim", 2, won->stars, won->recording},
      {"a recording cut short", 1, won->stars, cut},
  };
  // Slices taken until the verdict, and the verdict ("" when it wins).
  auto sliced = [](const Claim& c, uint64_t frames) {
    ReplayWinSlices check(Resources::DefaultFolder(), c.recording, c.level, c.stars, frames);
    for (int slices = 1;; ++slices)
      if (std::optional<std::string> why = check.Step()) return std::make_pair(slices, *why);
  };
  for (const Claim& c : claims) {
    SCOPED_TRACE(c.what);
    ReplayWinChecker whole(Resources::DefaultFolder());
    const server::WinVerdict v = whole.Check(c.recording, c.level, c.stars);
    EXPECT_EQ(v.won, c.recording == won->recording && c.level == 1 && c.stars == won->stars) << v.why;
    for (uint64_t frames : {uint64_t{1}, uint64_t{7}, kWinCheckSliceFrames}) {
      SCOPED_TRACE("frames " + std::to_string(frames));
      const auto [slices, why] = sliced(c, frames);
      EXPECT_EQ(why, v.why);
      EXPECT_EQ(sliced(c, frames).first, slices);  // the same recording, the same slices
    }
  }
  // A slice plays no more frames than it may: one frame a slice takes a slice
  // a recorded frame after the vetting, building and start.
  const int perFrame = sliced(claims[0], 1).first;
  const int played = perFrame - 3;
  ASSERT_GT(played, 100);
  for (uint64_t frames : {uint64_t{7}, kWinCheckSliceFrames})
    EXPECT_EQ(sliced(claims[0], frames).first, 3 + static_cast<int>((played + frames - 1) / frames)) << frames;
}

// The embedded default with the check in slices (as in the page): the win
// pays once the last slice has played, a slice a game frame, so the answer
// comes as many frames after the claim as the check has slices, whatever the
// machine's speed; a forged claim is refused the same way.
TEST(Attempts, TheEmbeddedDefaultPaysAWinCheckedASliceAFrame) {
  LevelSim sim(SignedInOnTheMap(), [](const std::string&) {});
  CheckWinsInSlices(sim.engine(), "", 60);
  ASSERT_EQ(sim.Run("select 1\n"), 0);
  PlayLevel(sim, 1, true);
  if (HasFatalFailure()) return;
  const std::optional<Attempt> won = sim.lastAttempt();
  ASSERT_TRUE(won && won->won);
  sim.engine().RunFrames(600);  // the check's slices, then the reward's transaction
  const std::string paid = std::to_string(10 * won->stars);
  EXPECT_EQ(test::Field(sim.State(), "qor"), paid);

  ReplayWinSlices count(Resources::DefaultFolder(), won->recording, 1, won->stars, 60);
  int slices = 1;
  while (!count.Step()) ++slices;
  // A forged claim is refused in the frame of the last slice, each time alike.
  const int forged = won->stars == 3 ? 2 : won->stars + 1;
  std::vector<uint64_t> answeredAt;
  for (int k = 0; k < 2; ++k) {
    Payments& pay = sim.engine().payments();
    pay.Recorded(1, won->recording);
    const uint64_t claimed = sim.engine().clock().frameCount();
    std::optional<WinAnswer> answer;
    std::optional<uint64_t> at;
    pay.Win(1, forged, [&](const WinAnswer& a) {
      answer = a;
      at = sim.engine().clock().frameCount() - claimed;
    });
    EXPECT_FALSE(at);  // not within the claim
    for (int f = 0; f < 600 && !at; ++f) sim.engine().RunFrames(1);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->paid);
    EXPECT_NE(answer->refused.find("stars, not"), std::string::npos) << answer->refused;
    answeredAt.push_back(*at);
  }
  EXPECT_EQ(answeredAt[0], answeredAt[1]);
  EXPECT_EQ(answeredAt[0], static_cast<uint64_t>(slices));
  EXPECT_EQ(test::Field(sim.State(), "qor"), paid);
}

// A reward a kill cut short (noted as due with the win's stars) is claimed at
// the next start with the recording kept with the note, and the embedded
// default plays it again before it pays; without its recording it pays nothing.
TEST(Attempts, ARewardDueAfterAKillPaysOnlyWithItsRecording) {
  for (const bool keepRecording : {true, false}) {
    SCOPED_TRACE(keepRecording ? "with its recording" : "its recording lost");
    test::TempFolder folder("attempts-due");
    SimOptions o;
    o.level = 1;
    o.seed = 3;
    o.bot = "greedy";
    o.account = "una@example.org";
    o.settingsDir = folder.path.string();
    o.recordAttempts = true;
    int stars = 0;
    {
      LevelSim sim(o, [](const std::string&) {});
      sim.engine().RunFrames(10);  // the profile is made
      ASSERT_EQ(test::Field(sim.State(), "qor"), "0");
      sim.engine().database().faultReads(true);  // the reward is not stored before the game ends
      ASSERT_EQ(sim.Run(""), 0);
      sim.engine().RunFrames(120);
      ASSERT_TRUE(sim.lastAttempt() && sim.lastAttempt()->won);
      stars = sim.lastAttempt()->stars;
    }
    const auto kept = folder.path / "reward-due.replay";
    ASSERT_TRUE(std::filesystem::exists(kept));
    if (!keepRecording) std::filesystem::remove(kept);

    o.bot.clear();
    o.fromMap = true;
    LevelSim again(o, [](const std::string&) {});
    again.engine().log().capture(true);
    ASSERT_EQ(again.Run(""), 0);
    again.engine().RunFrames(120);
    EXPECT_EQ(test::Field(again.State(), "qor"), keepRecording ? std::to_string(10 * stars) : "0");
    EXPECT_EQ(again.engine().log().Contains("without its recording"), !keepRecording);
    EXPECT_FALSE(std::filesystem::exists(kept));  // claimed once: the note and its recording go
  }
}

// On a game server the win is claimed with its recording, not written: made
// offline, the claim waits in the queue file, outlives the game, and is paid
// once, under its attempt id, when the server is back.
TEST(Attempts, AWinMadeOfflineIsQueuedAndPaidOnceWhenTheServerIsBack) {
  test::FakeGameServer server;
  test::TempFolder folder("attempts-offline");
  SimOptions o;
  o.level = 1;
  o.seed = 3;
  o.bot = "greedy";
  o.server = server.url();
  o.account = "ida@example.org";
  o.password = "a long password";
  o.settingsDir = folder.path.string();
  o.recordAttempts = true;
  int stars = 0;
  {
    LevelSim sim(o, [](const std::string&) {});
    ASSERT_EQ(sim.serverError(), "");
    server.Stop();
    ASSERT_EQ(sim.Run(""), 0);
    ASSERT_TRUE(sim.lastAttempt() && sim.lastAttempt()->won);
    stars = sim.lastAttempt()->stars;
    EXPECT_EQ(server.count("win"), 0);
    EXPECT_FALSE(sim.remote()->database->online());
  }
  std::string queue;
  ASSERT_TRUE(ReadWholeFile((folder.path / "remote-queue.txt").string(), queue));
  ASSERT_NE(queue.find("\tPOST\t/wins\t"), std::string::npos) << queue;
  const std::string uid = server.uidOf("ida@example.org");
  EXPECT_EQ(DumpJson(server.Get("p/" + uid + "/qor")), "null");  // nothing paid, nothing written by the game

  // The game starts again with the server back: the kept claim goes, once.
  server.Start();
  o.account.clear();  // the kept session signs in
  o.password.clear();
  o.fromMap = true;
  o.bot.clear();
  LevelSim again(o, [](const std::string&) {});
  ASSERT_EQ(again.Run(""), 0);
  again.remote()->Settle(10);
  EXPECT_EQ(server.count("win paid"), 1);
  EXPECT_EQ(DumpJson(server.Get("p/" + uid + "/qor")), std::to_string(10 * stars));
  EXPECT_EQ(DumpJson(server.Get("p/" + uid + "/l/1")), std::to_string(stars));
  EXPECT_EQ(again.remote()->database->queued(), 0u);
  // What the server paid reached this device's values seen.
  EXPECT_EQ(DumpJson(again.remote()->database->SeenJson("p/" + uid + "/qor")), std::to_string(10 * stars));
}

}  // namespace
}  // namespace bc
