// Smaller faults at the edges: control characters in database paths and
// values, files the tools read whole, the web page opener's process, a long
// e-mail address, and player data printed by the operators' console.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/device.h"
#include "platform/log.h"
#include "platform/sqlite_database.h"
#include "tests/temp_folder.h"
#include "tests/shell.h"

namespace bc {
namespace {
namespace fs = std::filesystem;

struct Folder : test::TempFolder {
  explicit Folder(const std::string& name) : TempFolder("small-" + name) {}
};

using test::Shell;

TEST(SmallFaults, DatabasePathsRefuseControlCharactersAndValuesKeepThem) {
  Folder dir("db");
  Log log;
  log.quiet(true);
  auto db = SqliteDatabase::Open((dir.path / "cloud.db").string(), log);
  ASSERT_TRUE(db);
  for (const std::string& path : {std::string("p/u/a\0b", 7), std::string("p/u/a\nb"), std::string("p/u/\x1b[2J")}) {
    db->Set(path, int64_t{1});
    EXPECT_FALSE(db->Write(path, int64_t{1}));
  }
  db->Pump();
  EXPECT_EQ(db->Get("p/u").childrenCount, 0);  // nothing was stored, under any cut name
  const std::string value("x\0y\nz", 5);
  db->Set("p/u/name", value);
  EXPECT_EQ(db->Get("p/u/name").value, value);  // read back whole
  EXPECT_EQ(db->Get("p/u").Child("name")->value, value);
}

TEST(SmallFaults, TheSimulatorRefusesFilesFarLargerThanAnyOfTheirKind) {
  Folder dir("sizes");
  const std::string big = (dir.path / "big.txt").string();
  {
    std::ofstream out(big, std::ios::binary);
    out << "MODE 0\n" << std::string(17 << 20, '#');  // more than any level file or script
  }
  struct Case {
    const char* args;
    const char* said;
  };
  const Case cases[] = {{"--level-file ", "level file"}, {"--level 1 --script ", "script"}};
  for (const Case& c : cases) {
    const auto [status, out] = Shell(std::string(BC_SIM_PATH) + " " + c.args + big);
    EXPECT_EQ(status, 2) << out;
    EXPECT_NE(out.find(std::string(c.said) + " " + big + " is larger than"), std::string::npos) << out;
  }
}

// The page opener is never left behind as a zombie of the game.
TEST(SmallFaults, OpeningAWebPageLeavesNoZombie) {
  Folder dir("opener");
  const fs::path opener = dir.path / "xdg-open";
  std::ofstream(opener) << "#!/bin/sh\nexit 0\n";
  fs::permissions(opener, fs::perms::owner_all);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (dir.path.string() + ":" + path).c_str(), 1);
  Device d;
  EXPECT_TRUE(d.OpenURL("https://example.org/"));
  ::setenv("PATH", path.c_str(), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int status = 0;
  errno = 0;
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);  // no child of ours at all, finished or not
  EXPECT_EQ(errno, ECHILD);
}

TEST(SmallFaults, TheConsoleEscapesControlCharactersOfPlayerData) {
  Folder dir("console");
  const std::string db = (dir.path / "cloud.db").string();
  {
    Log log;
    log.quiet(true);
    auto d = SqliteDatabase::Open(db, log);
    d->Write("w/tx_1/u", std::string("u1"));
    d->Write("w/tx_1/to", std::string("T\x1b]0;owned\x07\nfake line"));
    d->Write("w/tx_1/a", int64_t{100});
    d->Write("p/u1/t/tx_1/s", std::string("pending"));
    d->Write("p/u1/e", std::string("a\x1b[2J@b.c"));
  }
  for (const char* command : {"list", "check", "profile u1"}) {
    const auto [status, out] = Shell(std::string(BC_ADMIN_PATH) + " --db " + db + " " + command);
    EXPECT_EQ(status, 0) << command;
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << command;
    EXPECT_EQ(out.find('\x07'), std::string::npos) << command;
    EXPECT_EQ(out.find("\nfake line"), std::string::npos) << command;
  }
  EXPECT_NE(Shell(std::string(BC_ADMIN_PATH) + " --db " + db + " list").second.find("T\\x1b]0;owned\\x07\\x0afake line"),
            std::string::npos);
}

}  // namespace
}  // namespace bc
