/*
 * Exercises the saved settings, the atomic file writing, the folder lock between games and the
 * text resources against real folders on disk. Tests that need files make a TempDir first, act on
 * it through the platform classes, then read the result back with ReadFile or a second object, so
 * that what is checked came from the disk. Some tests step through tables: the corrupt files are
 * independent of each other, while the numbered texts build on one another and must keep their
 * order.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "platform/engine.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/resources.h"
#include "platform/settings.h"

namespace bc {
namespace {
namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
struct TempDir {
  fs::path path;
  TempDir() {
    // The process id and the test's name keep the folders of parallel runs apart.
    // current_test_info() is null outside a running test, so a TempDir must be made inside a test
    // body.
    path = fs::temp_directory_path() / ("bc-settings-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
};

// Reads the file as raw bytes, so comparisons see line ends and zero bytes unchanged; a file that
// cannot be opened gives an empty string.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Settings, RoundTripThroughTheDevice) {
  TempDir dir;
  Log log;
  log.quiet(true);
  {
    // This object ends with the block, so the later reads come from a new one that has only the
    // file to go by.
    Settings s(log);
    s.Open(dir.path.string());
    EXPECT_EQ(s.GetInt("Gems", 20), 20);  // missing keys read as the caller's default
    s.SetInt("Gems", 35);
    s.SetInt("Level.007.StarsCount", 3);
    s.SetFloat("RestLifeTimer", 1234.567f);
    s.SetString("DateOfExit", "12/23/2026 15:00:00");
    s.SetString("Odd key\twith\nbreaks", "a\\b\tc\nd");
    s.SetInt("Removed", 1);
    s.DeleteKey("Removed");
    ASSERT_TRUE(s.Save());
    EXPECT_FALSE(s.dirty());
  }
  Settings s(log);
  s.Open(dir.path.string());
  EXPECT_EQ(s.GetInt("Gems"), 35);
  EXPECT_EQ(s.GetInt("Level.007.StarsCount"), 3);
  EXPECT_FLOAT_EQ(s.GetFloat("RestLifeTimer"), 1234.567f);
  EXPECT_EQ(s.GetString("DateOfExit"), "12/23/2026 15:00:00");
  EXPECT_EQ(s.GetString("Odd key\twith\nbreaks"), "a\\b\tc\nd");
  EXPECT_FALSE(s.HasKey("Removed"));
  EXPECT_EQ(s.GetInt("DateOfExit", -1), -1);  // a text read as a number gives the default
  EXPECT_FALSE(fs::exists(dir.path / "settings.txt.tmp"));
}

TEST(Settings, FlushReplacesTheFileWholeOrNotAtAll) {
  TempDir dir;
  Log log;
  log.quiet(true);
  Settings s(log);
  s.Open(dir.path.string());
  s.SetInt("Lifes", 5);
  ASSERT_TRUE(s.Save());
  const std::string before = ReadFile(dir.path / "settings.txt");

  // A leftover temporary file from a crash mid-write does not matter.
  std::ofstream(dir.path / "settings.txt.tmp") << "half a fi";
  Settings again(log);
  again.Open(dir.path.string());
  EXPECT_EQ(again.GetInt("Lifes"), 5);

  // When the folder cannot be written, Save says so and the old file stays intact.
  fs::permissions(dir.path, fs::perms::owner_read | fs::perms::owner_exec);
  // The mode of the existing file is unchanged; what fails is making or renaming a file in the
  // folder, which needs write permission on the folder itself.
  s.SetInt("Lifes", 4);
  // The result is kept and checked later, because the folder must be writable again before TempDir
  // removes it.
  const bool saved = s.Save();
  fs::permissions(dir.path, fs::perms::owner_all);
  if (::geteuid() != 0) {  // root writes anyway
    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadFile(dir.path / "settings.txt"), before);
  }
}

// Writers of one file never share a temporary file, and a link planted where
// one might go is never followed.
TEST(Files, ConcurrentWritersAndPlantedLinksNeverMixFiles) {
  TempDir dir;
  const std::string path = (dir.path / "settings.txt").string();
  std::ofstream(dir.path / "victim") << "keep";
  fs::create_symlink(dir.path / "victim", dir.path / "settings.txt.tmp");
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(path, "new", &error)) << error;
  EXPECT_EQ(ReadFile(dir.path / "victim"), "keep");
  EXPECT_EQ(ReadFile(path), "new");

  constexpr int kWriters = 4;
  // Each writer's text is one letter repeated 4096 times, 'a' for writer 0 to 'd' for writer 3, so
  // a file holding pieces of two writers equals none of the four.
  auto text = [](int writer) { return std::string(4096, static_cast<char>('a' + writer)); };
  pid_t children[kWriters];
  for (int w = 0; w < kWriters; ++w) {
    children[w] = ::fork();
    ASSERT_GE(children[w], 0);
    // The child leaves through _exit, which runs no destructors; a return from the test body would
    // remove the shared folder under the other writers.
    if (children[w] == 0) {
      for (int i = 0; i < 300; ++i)
        if (!WriteFileAtomically(path, text(w), nullptr)) ::_exit(1);
      ::_exit(0);
    }
  }
  for (pid_t c : children) {
    int status = 0;
    ::waitpid(c, &status, 0);
    // WEXITSTATUS means something only after a normal exit, so WIFEXITED is asked first; a child
    // killed by a signal counts as failed.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
  }
  const std::string last = ReadFile(path);
  bool whole = false;
  for (int w = 0; w < kWriters; ++w) whole = whole || last == text(w);
  EXPECT_TRUE(whole) << "the file mixes writers";
  int leftovers = 0;
  // The trailing dash keeps the planted link settings.txt.tmp out of the count.
  for (const auto& e : fs::directory_iterator(dir.path))
    leftovers += e.path().filename().string().starts_with("settings.txt.tmp-");
  EXPECT_EQ(leftovers, 0);
}

// A second game on a folder another game holds says so and touches nothing of it.
TEST(Files, SecondGameOnAFolderSaysItIsInUse) {
  TempDir dir;
  EngineConfig c;
  c.settingsFolder = dir.path.string();
  c.quietLog = true;
  {
    Engine first(c);
    EXPECT_EQ(first.folderProblem(), "");
    first.settings().SetInt("Gems", 7);
    first.settings().Save();
    {
      Engine second(c);
      EXPECT_NE(second.folderProblem().find("in use by another game"), std::string::npos) << second.folderProblem();
      EXPECT_EQ(second.settings().GetInt("Gems"), 0);  // nothing of the folder is read
      second.settings().SetInt("Gems", 99);
      second.settings().Save();
    }
    // A plain Settings reads the file while the first game still holds the folder, which a further
    // Engine could not do.
    Settings check(first.log());
    check.Open(dir.path.string());
    EXPECT_EQ(check.GetInt("Gems"), 7);  // nor written
  }
  Engine later(c);  // the lock goes with the game that held it
  EXPECT_EQ(later.folderProblem(), "");
  EXPECT_EQ(later.settings().GetInt("Gems"), 7);
}

TEST(Settings, CorruptFileIsKeptAsideAndDefaultsStart) {
  TempDir dir;
  Log log;
  log.quiet(true);
  log.capture(true);
  Settings good(log);
  good.Open(dir.path.string());
  good.SetInt("Gems", 99);
  good.SetString("Name", "Ana");
  ASSERT_TRUE(good.Save());
  const std::string text = ReadFile(dir.path / "settings.txt");

  struct Case {
    const char* name;
    std::string content;
  };
  // The flipped byte turns the first 99 of the saved text into 89, which still reads as a number,
  // so number parsing alone would not notice it. The binary case gives its length as 4 because the
  // text starts with a zero byte, which would otherwise end it at once.
  const std::vector<Case> cases = {
      {"cut short", text.substr(0, text.size() / 2)},
      {"flipped byte", [&] { std::string t = text; t[t.find("99")] = '8'; return t; }()},
      {"not ours", "<html>\n"},
      {"empty", ""},
      {"binary", std::string("\0\1\2\3", 4)},
  };
  for (const Case& c : cases) {
    // Clears what the case before left, its file set aside and its new save, so that the count of
    // files set aside is for this case alone.
    for (const auto& entry : fs::directory_iterator(dir.path)) fs::remove(entry.path());
    std::ofstream(dir.path / "settings.txt", std::ios::binary) << c.content;
    log.Clear();
    Settings s(log);
    s.Open(dir.path.string());
    EXPECT_EQ(s.GetInt("Gems", 20), 20) << c.name;
    EXPECT_EQ(s.size(), 0u) << c.name;
    EXPECT_TRUE(log.Contains("unreadable")) << c.name;
    EXPECT_FALSE(fs::exists(dir.path / "settings.txt")) << c.name;
    int aside = 0;
    for (const auto& entry : fs::directory_iterator(dir.path))
      if (entry.path().filename().string().starts_with("settings.txt.corrupt-")) {
        ++aside;
        EXPECT_EQ(ReadFile(entry.path()), c.content) << c.name;
      }
    EXPECT_EQ(aside, 1) << c.name;
    // The next save writes a good file again.
    s.SetInt("Gems", 21);
    EXPECT_TRUE(s.Save()) << c.name;
  }
}

TEST(Settings, FolderComesFromTheEnvironment) {
  ::setenv(Settings::kFolderVariable, "/tmp/bc-elsewhere", 1);
  EXPECT_EQ(Settings::DefaultFolder(), "/tmp/bc-elsewhere");
  ::unsetenv(Settings::kFolderVariable);
  // The variable is read at each call: once it is unset, the earlier answer no longer comes back.
  EXPECT_NE(Settings::DefaultFolder(), "/tmp/bc-elsewhere");
}

TEST(Resources, TextsByPathAndMissingOnes) {
  TempDir dir;
  fs::create_directories(dir.path / "Levels");
  std::ofstream(dir.path / "Levels" / "1.txt") << "MODE 0\n";
  Resources r;
  r.folder(dir.path.string());
  auto level = r.LoadText("Levels/1");
  ASSERT_TRUE(level.ok());
  EXPECT_EQ(level.value(), "MODE 0\n");
  auto missing = r.LoadText("Levels/2");
  EXPECT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("Levels/2"), std::string::npos);
  // Steps upward, an absolute path, an empty part between slashes and an empty path each give an
  // error.
  for (const char* bad : {"../settings", "/etc/passwd", "Levels/../../x", "Levels//1", ""})
    EXPECT_FALSE(r.LoadText(bad).ok()) << bad;
  r.AddText("Levels/2", "MODE 1\n");
  EXPECT_EQ(r.LoadText("Levels/2").value(), "MODE 1\n");
}

// Counting numbered texts from one look at the folder answers as asking for each in turn.
TEST(Resources, NumberedTextsCountAsEachWouldBeFound) {
  TempDir dir;
  const fs::path levels = dir.path / "Levels";
  fs::create_directories(levels);
  Resources r;
  r.folder(dir.path.string());
  // The slow reference answer: asks for 1, 2, 3 and so on and stops at the first missing number,
  // so 1 to 3 and 5 give 3.
  auto oneByOne = [&](const std::string& prefix) {
    int n = 0;
    while (r.HasText(prefix + std::to_string(n + 1))) ++n;
    return n;
  };
  struct Step {
    const char* what;
    std::function<void()> change;
    int count;
  };
  // Each change stays in place for the steps after it. Text 5 lies on disk from the second step
  // but counts only once 4 is held in memory, which takes the count from 3 to 5; later a folder
  // named 6.txt adds nothing until a text 6 is held in memory.
  const Step steps[] = {
      {"an empty folder", [] {}, 0},
      {"1 to 3 and 5", [&] { for (int i : {1, 2, 3, 5}) std::ofstream(levels / (std::to_string(i) + ".txt")) << "MODE 0\n"; }, 3},
      {"04, 4.TXT and 4.txt.bak are not 4", [&] {
         for (const char* f : {"04.txt", "4.TXT", "4.txt.bak", "+4.txt", "4 .txt"}) std::ofstream(levels / f) << "x";
       }, 3},
      {"4 held in memory", [&] { r.AddText("Levels/4", "MODE 0\n"); }, 5},
      {"6 is a folder", [&] { fs::create_directories(levels / "6.txt"); }, 5},
      {"6 held in memory", [&] { r.AddText("Levels/6", "MODE 0\n"); }, 6},
      {"7 a link to a text", [&] { fs::create_symlink(levels / "1.txt", levels / "7.txt"); }, 7},
      {"8 a link to nothing", [&] { fs::create_symlink(levels / "none.txt", levels / "8.txt"); }, 7},
      {"8 a link to a folder", [&] {
         fs::remove(levels / "8.txt");
         fs::create_directory_symlink(levels / "6.txt", levels / "8.txt");
       }, 7},
  };
  for (const Step& s : steps) {
    s.change();
    EXPECT_EQ(r.CountNumbered("Levels/"), s.count) << s.what;
    EXPECT_EQ(r.CountNumbered("Levels/"), oneByOne("Levels/")) << s.what;
  }
  EXPECT_EQ(r.CountNumbered("Missing/"), 0);
  EXPECT_EQ(r.CountNumbered("../Levels/"), oneByOne("../Levels/"));
}

// A snapshot answers as its folder did when it was taken, without the files:
// texts, missing ones and the numbered count; texts in memory still come first.
TEST(Resources, SnapshotAnswersAsTheFolderDidWhenTaken) {
  TempDir dir;
  fs::create_directories(dir.path / "Levels");
  for (int i : {1, 2, 3, 5}) std::ofstream(dir.path / "Levels" / (std::to_string(i) + ".txt")) << "MODE " << i << "\n";
  std::ofstream(dir.path / "settings.txt") << "Gems 3\n";
  Resources disk, shared;
  disk.folder(dir.path.string());
  shared.folder(dir.path.string());
  // There is no file for "store" when the snapshot is taken, so a missing text is part of what is
  // tested.
  const auto snap = disk.TakeSnapshot({"settings", "store"}, "Levels/");
  shared.share(snap);
  const std::vector<std::string> paths = {"settings", "store", "Levels/1", "Levels/3", "Levels/4",
                                          "Levels/5", "Levels/6", "../settings", "/etc/passwd"};
  // Text 5 can be loaded although the count is 3, because counting stops at the missing 4. The 7
  // skips "Levels/" to leave the number, so Levels/3 must read "MODE 3".
  auto sameAsTaken = [&](const char* when) {
    for (const std::string& p : paths) {
      // The snapshot's answers are the folder's as it stood when taken.
      const auto a = shared.LoadText(p);
      EXPECT_EQ(a.ok(), p == "settings" || p == "Levels/1" || p == "Levels/3" || p == "Levels/5") << p << " " << when;
      EXPECT_EQ(shared.HasText(p), a.ok()) << p << " " << when;
      if (a.ok() && p.starts_with("Levels/")) {
        EXPECT_EQ(a.value(), "MODE " + p.substr(7) + "\n") << when;
      }
    }
    EXPECT_EQ(shared.LoadText("settings").value(), "Gems 3\n") << when;
    EXPECT_EQ(shared.CountNumbered("Levels/"), 3) << when;
  };
  for (const std::string& p : paths) {
    const auto a = disk.LoadText(p), b = shared.LoadText(p);
    EXPECT_EQ(a.ok(), b.ok()) << p;
    EXPECT_EQ(a.ok() ? a.value() : a.error(), b.ok() ? b.value() : b.error()) << p;
  }
  sameAsTaken("with the files");
  fs::remove_all(dir.path / "Levels");
  std::ofstream(dir.path / "settings.txt") << "Gems 9\n";
  // The object without a snapshot sees that the folder is gone, which shows that the answers
  // checked next cannot come from the disk.
  EXPECT_EQ(disk.CountNumbered("Levels/"), 0);
  sameAsTaken("after the files changed");
  shared.AddText("Levels/4", "MODE 0\n");
  // The text in memory fills the gap between the snapshot's 3 and 5, so the count goes on to 5.
  EXPECT_EQ(shared.CountNumbered("Levels/"), 5);
  EXPECT_EQ(shared.LoadText("Levels/4").value(), "MODE 0\n");
  // A snapshot of another folder is not used, and a new folder drops the one in use.
  const fs::path other = dir.path / "other";
  fs::create_directories(other);
  Resources elsewhere;
  elsewhere.folder(other.string());
  elsewhere.share(snap);
  EXPECT_FALSE(elsewhere.LoadText("Levels/1").ok());
  shared.folder(other.string());
  EXPECT_FALSE(shared.LoadText("Levels/1").ok());
  EXPECT_EQ(shared.CountNumbered("Levels/"), 0);
}

}  // namespace
}  // namespace bc
