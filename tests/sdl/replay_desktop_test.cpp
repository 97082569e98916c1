// A desktop session recorded under SDL's offscreen driver and played back
// headless by the simulator ends in the state the desktop ended in.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"

namespace bc {
namespace {

namespace fs = std::filesystem;

// A status of -1 stands for a command that never started or was ended by a signal, so a crash
// matches neither the 0 nor the 2 the tests expect.
struct Ran {
  int status = -1;
  std::string out;
};

// Reads the pipe to its end before pclose, so a program with much output cannot block on a full
// pipe. Only stdout is captured; callers add 2>&1 when they need the error text too.
Ran Shell(const std::string& cmd) {
  Ran r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  const int rc = ::pclose(p);
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return r;
}

// A newline at the end of the text adds no empty entry, so back() on the result is the last line
// the program wrote.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

class DesktopReplay : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's files.
    dir_ = fs::temp_directory_path() / ("bc_replay_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

TEST_F(DesktopReplay, RecordedSessionReplaysHeadlessToTheSameState) {
  const std::string sim = BC_SIM_EXE, desktop = BC_DESKTOP_EXE;
  // The greedy bot's first moves on this board are real chains for the desktop to drag.
  const Ran bot = Shell(sim + " --level 1 --seed 7 --bot greedy --max-moves 3");
  ASSERT_EQ(bot.status, 0);
  std::string script;
  for (const std::string& l : Lines(bot.out)) {
    // The searched key is 11 characters long. In {"command":"chain 0,0"} it is found at 1, the
    // value starts at 12 and the next quote is at 21, so 21 - 1 - 11 = 9 characters are copied.
    const size_t at = l.find("\"command\":\"");
    if (at != std::string::npos) script += l.substr(at + 11, l.find('"', at + 11) - at - 11) + "\n";
  }
  ASSERT_EQ(Lines(script).size(), 3u) << bot.out;
  // These presses put the keydown lines into the recording that the check below looks for.
  script += "key Escape\nwait 1\nkey Escape\nwait 1\n";
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(Path("session.txt"), script, &error)) << error;

  const std::string replay = Path("session.replay");
  ASSERT_EQ(Shell(desktop + " --offscreen --level 1 --seed 7 --frames 700 --script " + Path("session.txt") +
                " --record " + replay + " 2>&1")
                .status,
            0);
  std::string text;
  ASSERT_TRUE(ReadWholeFile(replay, text));
  const std::vector<std::string> recorded = Lines(text);
  ASSERT_FALSE(recorded.empty());
  const std::string& final = recorded.back();
  // rfind from position 0 tests the prefix alone; the substr(6) below relies on it.
  ASSERT_EQ(final.rfind("final ", 0), 0u) << final;
  EXPECT_NE(text.find(" down "), std::string::npos);
  EXPECT_NE(text.find(" keydown Escape"), std::string::npos);
  EXPECT_EQ(final.find("\"score\":0,"), std::string::npos) << "the chains scored nothing: " << final;

  // Headless, the simulator ends where the desktop ended, and says so with status 0.
  const Ran headless = Shell(sim + " --replay " + replay + " 2>&1");
  EXPECT_EQ(headless.status, 0) << headless.out.substr(0, 400);
  const std::vector<std::string> lines = Lines(headless.out);
  ASSERT_FALSE(lines.empty());
  // Dropping the 6 characters of "final " leaves bare JSON members: final "score":40,... must
  // equal {"event":"end","score":40,...}. The comparison is by text, so the order of the fields
  // counts too.
  EXPECT_EQ(lines.back(), "{\"event\":\"end\"," + final.substr(6) + "}");

  // Watched on the desktop, it ends there too.
  EXPECT_EQ(Shell(desktop + " --offscreen --replay " + replay + " 2>&1").status, 0);
}

TEST_F(DesktopReplay, BadReplayFilesExitWithTwoAndAReason) {
  struct Case {
    const char* text;
    const char* reason;
  };
  const Case cases[] = {
      {"bloomchain-replay 9\nseed 1\nlevel 1\nend 3\n", "replay version 9 is not supported"},
      {"bloomchain-replay 1\nseed 1\nlevel 1\n@@@\nend 3\n", "replay line 4: unknown line"},
      {"bloomchain-replay 1\nlevel 1\nend 3\n", "has no seed line"},
  };
  for (const Case& c : cases) {
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(Path("bad.replay"), c.text, &error)) << error;
    for (const std::string& exe : {std::string(BC_SIM_EXE), std::string(BC_DESKTOP_EXE) + " --offscreen"}) {
      const Ran r = Shell(exe + " --replay " + Path("bad.replay") + " 2>&1");
      EXPECT_EQ(r.status, 2) << exe << ": " << c.reason;
      EXPECT_NE(r.out.find(c.reason), std::string::npos) << exe << " said: " << r.out;
    }
  }
  // This name is never written in the test's folder, so opening it must fail.
  EXPECT_EQ(Shell(std::string(BC_SIM_EXE) + " --replay " + Path("missing.replay") + " 2>&1").status, 2);
}

}  // namespace
}  // namespace bc
