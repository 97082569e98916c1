// Every grant survives a kill at any of its writes: each operation (a gem
// pack, premium, a bought restart, a withdrawal, a won level's reward) runs in
// a child process that is stopped at its first, second, ... write, rename or
// sync of a file (the stored settings, the store's file, the cloud database),
// then the game starts again on the same folder, as a player would (start
// screen, then the game scene), and what was paid is checked: once, or not at all.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "account/InitScript.h"
#include "account/OrvoInAppsIntegration.h"
#include "app/LevelSim.h"
#include "platform/engine.h"
#include "platform/files.h"
#include "platform/purchases.h"
#include "platform/settings.h"
#include "platform/sqlite_database.h"
#include "scenes/GameScene.h"
#include "tests/fault_vfs.h"
#include "core/GameSettings.h"

namespace bc {
namespace {
namespace fs = std::filesystem;

const std::string kUid = "uidKill0123456789012345678ab";
const std::string kP = "p/" + kUid;
const std::string kAddress = "TF1AK4bZ7EfuUNAvbaQgpb9HceGqEevhGq";

using test::InstallFaultVfs;
using test::killAt;
using test::steps;

void OnFileStep(const char*, const std::string&) { test::Point(); }

// ---- The player's folder.
EngineConfig Config(const fs::path& dir) {
  EngineConfig c;
  c.settingsFolder = dir.string();
  c.quietLog = true;
  return c;
}

struct Start {
  int64_t qor = 500, gems = 20;
  int levels = 4;  // won with 3 stars each, in the cloud and locally
  bool complete = false;
};

void Prepare(const fs::path& dir, const Start& start) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string error;
  WriteFileAtomically((dir / "accounts.txt").string(), "player@example.org\tPlayer\t" + kUid + "\n", &error);
  WriteFileAtomically((dir / "session.txt").string(), kUid + "\n", &error);
  Log log;
  log.quiet(true);
  auto db = SqliteDatabase::Open((dir / "cloud.db").string(), log);
  db->Write(kP + "/e", std::string("player@example.org"));
  db->Write(kP + "/lf", int64_t{5});
  db->Write(kP + "/g", start.gems);
  db->Write(kP + "/qor", start.qor);
  db->Write(kP + "/v", std::string("f"));
  db->Write(kP + "/r", int64_t{0});
  const int levels = start.complete ? 100 : start.levels;
  for (int level = 1; level <= levels; ++level) db->Write(kP + "/l/" + std::to_string(level), int64_t{3});
  Settings s(log);
  s.Open(dir.string());
  s.SetInt("Lauched", 1);
  s.SetInt("Gems", static_cast<int>(start.gems));
  s.SetInt("Lifes", 5);
  for (int level = 1; level <= levels; ++level) s.SetInt(InitScript::GetLevelKey(level), 3);
  s.SetInt("digitNum", 3 * levels);
  s.Save();
}

void StartGameScene(Engine& e) {
  RegisterGameScenes(e, nullptr);
  e.LoadSceneNow("game");
  e.RunFrames(5);
}

void Buy(Engine& e, int product, int kind) {
  StartGameScene(e);
  InitScript::waitedPurchaseGems(e) = kind;
  OrvoInAppsIntegration::THIS(e)->BuyProductID(CurrentSettings(e)->InAppIDs[static_cast<size_t>(product)]);
  e.RunFrames(2);
  e.purchases().Answer(true);
  e.RunFrames(20);
}

// The game as a player starts it again: the start screen's import, then the game scene.
void StartAgain(const fs::path& dir) {
  Engine e(Config(dir));
  RegisterGameScenes(e, nullptr);
  e.LoadSceneNow("main");
  e.RunFrames(10);
  e.LoadSceneNow("game");
  e.RunFrames(30);
}

// ---- What the folder holds.
struct State {
  Log log;
  Settings settings;
  std::unique_ptr<SqliteDatabase> db;
  std::string unprocessed;
  explicit State(const fs::path& dir) : settings(log) {
    log.quiet(true);
    log.capture(true);
    settings.Open(dir.string());
    db = SqliteDatabase::Open((dir / "cloud.db").string(), log);
    ReadWholeFile((dir / "store-unprocessed.txt").string(), unprocessed);
  }
  std::string Cloud(const std::string& child) { return db->Get(kP + "/" + child).value; }
  size_t Records() { return db->Children(kP + "/p").size(); }
  bool Damaged() const { return log.Contains("unreadable") || log.Contains("unusable"); }
};

struct Operation {
  const char* name;
  Start start;
  std::function<void(const fs::path&)> run;
  // Right after the kill: whether the operation had got as far as something
  // that must now be honoured (a confirmed purchase, a win stored).
  std::function<bool(State&)> began;
  // After starting again: what holds when it began, and when it did not.
  std::function<void(State&, bool began)> check;
};

TEST(KillPoints, NoKillAtAnyWriteLosesOrDoublesAGrant) {
  const fs::path dir = fs::temp_directory_path() / ("bc-kill-" + std::to_string(::getpid()));
  const char* kLevel = "MODE 0\nSIZE 3/3\nLIMIT 0/5\nCOLOR LIMIT 3\nSTARS 10/20/30\n11 11 11\n11 11 11\n11 11 11\n";
  const char* kWin = "paint 0,0 0\npaint 1,0 0\npaint 2,0 0\npaint 0,1 1\npaint 1,1 2\npaint 2,1 1\n"
                     "paint 0,2 2\npaint 1,2 1\npaint 2,2 2\nchain 0,0 1,0 2,0\n";
  auto confirmed = [](State& s) {
    return s.unprocessed.find(' ') != std::string::npos || s.Records() > 0 ||
           !s.settings.GetString("GrantedPurchases").empty();
  };
  const Operation operations[] = {
      {"a gem pack", {}, [](const fs::path& d) {
         Engine e(Config(d));
         Buy(e, 1, 50);
       },
       confirmed,
       [](State& s, bool began) {
         const int gems = began ? 70 : 20;
         EXPECT_EQ(s.settings.GetInt("Gems"), gems);
         EXPECT_EQ(s.Cloud("g"), std::to_string(gems));
         EXPECT_EQ(s.Records(), began ? 1u : 0u);
       }},
      {"premium", {}, [](const fs::path& d) {
         Engine e(Config(d));
         Buy(e, 5, 1);
       },
       confirmed,
       [](State& s, bool began) {
         EXPECT_EQ(s.Cloud("v"), began ? "t" : "f");
         EXPECT_EQ(s.Cloud("qor"), began ? "740" : "500");  // 12 stars at 20
         EXPECT_EQ(s.Records(), began ? 1u : 0u);
       }},
      {"a bought restart", {.complete = true}, [](const fs::path& d) {
         Engine e(Config(d));
         Buy(e, 4, 0);
       },
       confirmed,
       [](State& s, bool began) {
         // Bought, it restarted the journey once, or (granted at the next
         // start, which never restarts by itself) it waits as a free restart.
         const bool restarted = s.Cloud("r") == "1";
         const int credit = s.settings.GetInt("RestartCredit");
         EXPECT_EQ(restarted + credit, began ? 1 : 0);
         EXPECT_EQ(s.db->Get(kP + "/l").exists, !restarted);
         EXPECT_EQ(s.settings.GetInt(InitScript::GetLevelKey(1)), restarted ? 0 : 3);
         EXPECT_EQ(s.Records(), began ? 1u : 0u);
       }},
      {"a withdrawal", {.complete = true}, [](const fs::path& d) {
         Engine e(Config(d));
         StartGameScene(e);
         InitScript& is = *InitScript::Instance(e);
         is.tronAddress->text = kAddress;
         is.completeWithdraw();
         e.RunFrames(10);
       },
       [](State&) { return false; },
       [](State& s, bool) {
         const size_t requests = s.db->Children("w").size();
         EXPECT_LE(requests, 1u);
         EXPECT_EQ(s.db->Children(kP + "/t").size(), requests);
         EXPECT_EQ(s.Cloud("qor"), requests ? "0" : "500");
         if (requests) {
           EXPECT_EQ(s.db->Get("w/" + s.db->Children("w")[0] + "/a").value, "500");
         }
       }},
      {"a won level's reward", {.levels = 0}, [kLevel, kWin](const fs::path& d) {
         SimOptions o;
         o.levelText = kLevel;
         o.settingsDir = d.string();
         LevelSim sim(o, [](const std::string&) {});
         sim.Run(kWin);
       },
       [](State& s) { return s.settings.GetInt(InitScript::GetLevelKey(1)) > 0; },
       [](State& s, bool began) {
         // Stars stored on the device are paid for, once; the cloud never pays what the device lost.
         const std::string stars = s.Cloud("l/1");
         if (began) {
           EXPECT_FALSE(stars.empty());
         }
         const int n = stars.empty() ? 0 : std::stoi(stars);
         EXPECT_EQ(s.Cloud("qor"), std::to_string(500 + 10 * n));
         EXPECT_EQ(s.Cloud("ts"), n ? stars : "");
       }},
  };
  InstallFaultVfs();
  SetFileStepHook(OnFileStep);
  for (const Operation& op : operations) {
    SCOPED_TRACE(op.name);
    // A run without a kill counts the points.
    Prepare(dir, op.start);
    int points = 0;
    {
      int fd[2];
      ASSERT_EQ(::pipe(fd), 0);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ::close(fd[0]);
        killAt = 0;
        steps = 0;
        op.run(dir);
        const int n = steps;
        if (::write(fd[1], &n, sizeof n) != sizeof n) ::_exit(3);
        ::_exit(0);
      }
      ::close(fd[1]);
      ASSERT_EQ(::read(fd[0], &points, sizeof points), static_cast<ssize_t>(sizeof points));
      ::close(fd[0]);
      int status = 0;
      ::waitpid(child, &status, 0);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      ASSERT_GT(points, 0);
    }
    for (int k = 1; k <= points + 1; ++k) {
      SCOPED_TRACE("killed at point " + std::to_string(k) + " of " + std::to_string(points));
      Prepare(dir, op.start);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        killAt = k;
        steps = 0;
        op.run(dir);
        ::_exit(0);
      }
      int status = 0;
      ::waitpid(child, &status, 0);
      ASSERT_TRUE(WIFEXITED(status));
      bool began = false;
      {
        State after(dir);
        began = op.began(after);
      }
      killAt = 0;
      StartAgain(dir);
      State s(dir);
      EXPECT_FALSE(s.Damaged());
      EXPECT_EQ(s.unprocessed.find(' '), std::string::npos);  // the store keeps nothing back
      op.check(s, began);
      if (::testing::Test::HasFailure()) break;  // one kill point's failures are enough to read
    }
  }
  SetFileStepHook(nullptr);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace bc
