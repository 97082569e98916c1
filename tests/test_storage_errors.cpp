// Trouble with the device is not damage: a file the device will not read or
// write is kept where it is, the player is told on screen, the game tries
// again, and the tools fail; only a file that reads but does not check is set aside.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "account/InitScript.h"
#include "app/LevelSim.h"
#include "platform/engine.h"
#include "platform/files.h"
#include "platform/sqlite_database.h"
#include "scenes/GameScene.h"
#include "tests/fault_vfs.h"
#include "tests/temp_folder.h"

namespace bc {
namespace {
namespace fs = std::filesystem;

struct Folder : test::TempFolder {
  explicit Folder(const std::string& name) : TempFolder("storage-" + name) {}
  EngineConfig Config() const {
    EngineConfig c;
    c.settingsFolder = path.string();
    c.quietLog = true;
    return c;
  }
  int SetAside() const {
    int n = 0;
    for (const auto& e : fs::directory_iterator(path)) n += e.path().filename().string().find(".corrupt-") != std::string::npos;
    return n;
  }
};

std::string Notice(Engine& e) {
  GameObject* line = e.world().Find("StorageNotice")->Find("Line");
  return line && line->activeSelf() ? line->GetComponent<Text>()->text : "";
}

TEST(StorageErrors, AFileTheDeviceWillNotGiveIsKeptToldAndTriedAgain) {
  struct Case {
    const char* name;
    const char* file;   // made a folder, which the device will not read as a file
    const char* shown;  // the start of the line on screen
  };
  const Case cases[] = {{"the stored settings", "settings.txt", "Your progress cannot be read"},
                        {"the cloud profile", "cloud.db", "The cloud profile cannot be opened"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder dir(std::string("unread-") + c.file);
    fs::create_directories(dir.path / c.file / "inside");
    {
      Engine e(dir.Config());
      e.auth().SignedIn({"uidStore0123456789012345678a", "a@b.c", "A"});
      EXPECT_TRUE(fs::is_directory(dir.path / c.file / "inside"));  // kept as it was
      EXPECT_EQ(dir.SetAside(), 0);
      RegisterGameScenes(e, nullptr);
      e.LoadSceneNow("main");
      e.RunFrames(3);
      EXPECT_TRUE(Notice(e).starts_with(c.shown)) << Notice(e);
      EXPECT_FALSE(e.settings().Save() && std::string(c.file) == "settings.txt");  // nothing is saved over it
      bool faulted = false;
      e.database().Read("o/v", [&](const DbSnapshot& s) { faulted = s.faulted; });
      e.RunFrames(2);
      EXPECT_EQ(faulted, std::string(c.file) == "cloud.db");
      // Once the device gives it again, it is used, and the notice goes.
      fs::remove_all(dir.path / c.file);
      e.RunSeconds(6);
      EXPECT_EQ(e.storageProblem(), "");
      EXPECT_EQ(Notice(e), "");
      e.database().Read("o/v", [&](const DbSnapshot& s) { faulted = s.faulted; });
      e.RunFrames(2);
      EXPECT_FALSE(faulted);
      EXPECT_TRUE(e.settings().Save());
    }
    EXPECT_EQ(dir.SetAside(), 0);
  }
}

// A full disk while a level is won: the reward is not reported as stored, the
// tools see the failure, and the reward is paid once the device takes writes again.
TEST(StorageErrors, AWinWhoseRewardCannotBeStoredFailsTheRunAndIsPaidLater) {
  Folder dir("full");
  const std::string uid = "uidFull0123456789012345678ab";
  std::string error;
  WriteFileAtomically((dir.path / "accounts.txt").string(), "a@b.c\tA\t" + uid + "\n", &error);
  WriteFileAtomically((dir.path / "session.txt").string(), uid + "\n", &error);
  {
    Log log;
    log.quiet(true);
    auto db = SqliteDatabase::Open((dir.path / "cloud.db").string(), log);
    db->Write("p/" + uid + "/qor", int64_t{500});
    db->Write("p/" + uid + "/v", std::string("f"));
  }
  test::InstallFaultVfs();
  SimOptions o;
  o.levelText = "MODE 0\nSIZE 3/3\nLIMIT 0/5\nCOLOR LIMIT 3\nSTARS 10/20/30\n11 11 11\n11 11 11\n11 11 11\n";
  o.settingsDir = dir.path.string();
  std::vector<std::string> lines;
  {
    LevelSim sim(o, [&](const std::string& l) { lines.push_back(l); });
    sim.engine().RunFrames(1);
    test::failWrites = true;
    EXPECT_EQ(sim.Run("paint 0,0 0\npaint 1,0 0\npaint 2,0 0\npaint 0,1 1\npaint 1,1 2\npaint 2,1 1\n"
                      "paint 0,2 2\npaint 1,2 1\npaint 2,2 2\nchain 0,0 1,0 2,0\n"),
              0);
    EXPECT_NE(lines.back().find("\"qorScore\":\"Loading...\""), std::string::npos) << lines.back();
    EXPECT_GT(sim.engine().storageFailures(), 0);
    EXPECT_NE(sim.engine().storageProblem(), "");
    test::failWrites = false;
  }
  {
    Engine e(dir.Config());
    RegisterGameScenes(e, nullptr);
    e.LoadSceneNow("main");
    e.RunFrames(10);
    e.LoadSceneNow("game");
    e.RunFrames(10);
    EXPECT_EQ(e.storageFailures(), 0);
  }
  Log log;
  log.quiet(true);
  auto db = SqliteDatabase::Open((dir.path / "cloud.db").string(), log);
  EXPECT_EQ(db->Get("p/" + uid + "/qor").value, "530");
  EXPECT_EQ(db->Get("p/" + uid + "/l/1").value, "3");
}

}  // namespace
}  // namespace bc
