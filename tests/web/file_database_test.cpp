// The browser's cloud database file, run natively: what it keeps across a
// reopen, the per-player rules, and what a damaged file turns into.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/web/file_database.h"

namespace bc {
namespace {
namespace fs = std::filesystem;

// The folder's name joins the process id and the running test's name, so test processes running
// side by side do not share files. It is still emptied first, as an aborted run with the same id
// may have left some. Tests declare it before their FileDatabase, so the database is destroyed
// while folder and log still exist.
struct DbFolder {
  fs::path dir;
  std::string path;
  Log log;
  DbFolder() {
    dir = fs::temp_directory_path() /
          ("bc-filedb-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    path = (dir / "cloud.txt").string();
    log.quiet(true);
    log.capture(true);
  }
  ~DbFolder() { fs::remove_all(dir); }
  int FilesNamed(const std::string& prefix) const {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir)) n += e.path().filename().string().starts_with(prefix);
    return n;
  }
};

// The callback writes to the local out, so Pump has to run it before the return. If no answer
// came, completed would still be false.
DbSnapshot ReadNow(FileDatabase& db, const std::string& path) {
  DbSnapshot out;
  out.completed = false;
  db.Read(path, [&](const DbSnapshot& s) { out = s; });
  db.Pump();
  return out;
}

TEST(FileDatabase, KeepsTheTreeAcrossAReopenWithAwkwardTextsAndDeletedSubtrees) {
  DbFolder f;
  {
    FileDatabase db(f.path, f.log);
    db.Set("p/u1/g", int64_t{-42});
    db.Set("p/u1/name", std::string("tab\there\nnew line \\ back"));
    db.Set("p/u1/levels/1", int64_t{3});
    db.Set("p/u1/levels/2", int64_t{2});
    // An empty text is a stored value, unlike the empty DbValue below, which deletes; the checks
    // after the reopen tell the two apart.
    db.Set("o/maintenance", std::string());
    db.Set("p/u1/levels", DbValue{});  // deletes both levels
  }
  FileDatabase again(f.path, f.log);
  EXPECT_EQ(again.Get("p/u1/g").value, "-42");
  EXPECT_EQ(again.Get("p/u1/name").value, "tab\there\nnew line \\ back");
  EXPECT_FALSE(again.Get("p/u1/levels").exists);
  EXPECT_TRUE(again.Get("o/maintenance").exists);
  // g and name remain of three children, since the deleted levels node no longer counts.
  EXPECT_EQ(again.Get("p/u1").childrenCount, 2);
  EXPECT_EQ(f.FilesNamed("cloud.txt.tmp"), 0);
}

TEST(FileDatabase, AnswersOnlyOnPumpAndTellsListenersOfChangesBelowThem) {
  DbFolder f;
  FileDatabase db(f.path, f.log);
  std::vector<std::string> heard;
  db.Listen("p/u1", [&](const DbSnapshot& s) { heard.push_back(std::to_string(s.childrenCount)); });
  bool read = false;
  db.Read("p/u1", [&](const DbSnapshot&) { read = true; });
  db.Set("p/u1/g", int64_t{5});
  db.Set("p/u2/g", int64_t{5});  // not below the listener
  EXPECT_FALSE(read);
  EXPECT_TRUE(heard.empty());
  db.Pump();
  EXPECT_TRUE(read);
  // The first answer is already 1, though p/u1 was empty when Listen was called: it shows the tree
  // as it stands at Pump. A third entry would mean that the write to p/u2 got through.
  EXPECT_EQ(heard, (std::vector<std::string>{"1", "1"}));  // the first answer, then the change
}

TEST(FileDatabase, PlayersReadAndWriteOnlyWhatTheRulesAllow) {
  DbFolder f;
  FileDatabase db(f.path, f.log);
  // Written before player() is called, while no player's rules apply; afterwards such writes are
  // refused, as the table shows.
  db.Set("o/version", int64_t{7});
  db.Set("p/them/g", int64_t{9});
  db.Set("w/taken/u", std::string("them"));
  std::string uid = "me";
  // The lambda reads uid by reference, so clearing the string later signs the player out without a
  // second call.
  db.player([&] { return uid; });
  struct Case {
    const char* what;
    std::string path;
    DbValue value;
    bool allowed;
  };
  // The order matters: w/r1/u makes the request one's own, which the next write needs, and the
  // second write to w/r1/a is refused because the first has filled it.
  const Case writes[] = {
      {"own profile", "p/me/g", int64_t{1}, true},
      {"another player's profile", "p/them/g", int64_t{1}, false},
      {"operators' node", "o/version", int64_t{8}, false},
      {"a new request's owner, oneself", "w/r1/u", std::string("me"), true},
      {"a field of one's own request", "w/r1/a", std::string("T..."), true},
      {"the same field twice", "w/r1/a", std::string("T2"), false},
      {"a new request's owner, someone else", "w/r2/u", std::string("them"), false},
      {"a field of someone else's request", "w/taken/a", std::string("T"), false},
      {"an empty segment", "p/me//g", int64_t{1}, false},
  };
  for (const Case& c : writes) {
    // Set returns nothing that is checked here, so a refusal shows as an unchanged value. The
    // table's values differ from the stored ones, such as 1 against 9, or an accepted write could
    // pass for a refused one.
    const DbSnapshot before = db.Get(c.path);
    db.Set(c.path, c.value);
    const DbSnapshot after = db.Get(c.path);
    const bool changed = after.exists != before.exists || after.value != before.value;
    EXPECT_EQ(changed, c.allowed) << c.what;
  }
  EXPECT_FALSE(ReadNow(db, "o/version").faulted);
  EXPECT_FALSE(ReadNow(db, "p/me").faulted);
  EXPECT_TRUE(ReadNow(db, "p/them").faulted);
  uid.clear();  // signed out: nothing at all
  EXPECT_TRUE(ReadNow(db, "o/version").faulted);
  db.Set("p/me/g", int64_t{2});
  EXPECT_EQ(db.Get("p/me/g").value, "1");
}

TEST(FileDatabase, TransactRaisesAValueInOneStepAndStoresIt) {
  DbFolder f;
  {
    FileDatabase db(f.path, f.log);
    db.Set("p/me/b", int64_t{10});
    // Each call sees the result of the one before: 10, 15, 20, then 25.
    for (int i = 0; i < 3; ++i)
      db.Transact("p/me/b", [](const DbSnapshot& s) { return DbValue{int64_t{*CloudInt(s.value) + 5}}; });
  }
  EXPECT_EQ(FileDatabase(f.path, f.log).Get("p/me/b").value, "25");
}

TEST(FileDatabase, ADamagedFileIsKeptAsideAndANewTreeStarts) {
  const std::string good = FileDatabase::Serialise({{"p/me/g", int64_t{12}}});
  // The text ends in 12 and one closing character, so size() - 2 is the digit 2 and the value
  // becomes 13. Cutting three characters, as a later case does, removes the whole number.
  std::string flipped = good;
  flipped[flipped.size() - 2] = '3';  // the value changes, the checksum does not
  const std::string cases[] = {flipped, "", "not a database\n", good.substr(0, good.size() - 3),
                               "bloomchain-cloud 1 0000000000000000\nx\tp/me\t1\n"};
  for (const std::string& text : cases) {
    // A new folder for each text, so the one file set aside belongs to this text alone.
    DbFolder f;
    ASSERT_TRUE(WriteFileAtomically(f.path, text, nullptr));
    FileDatabase db(f.path, f.log);
    EXPECT_FALSE(db.Get("p/me/g").exists) << text;
    EXPECT_EQ(f.FilesNamed("cloud.txt.corrupt-"), 1) << text;
    EXPECT_FALSE(f.log.lines().empty());
    db.Set("p/me/g", int64_t{1});  // the new tree is written in place of the old
    // db is still open here, so the value has to be in the file without waiting for a close or a
    // Pump.
    EXPECT_EQ(FileDatabase(f.path, f.log).Get("p/me/g").value, "1");
  }
}

// A file of these lines under a header whose checksum (64-bit FNV-1a of the lines) is right.
std::string WithGoodChecksum(const std::string& body) {
  // Sixteen hex digits and the terminating zero; small sums are padded with zeros to keep the
  // width.
  char sum[17];
  std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(Fnv1a(body)));
  return "bloomchain-cloud 1 " + std::string(sum) + "\n" + body;
}

TEST(FileDatabase, ParsesWhatItWritesAndRefusesBrokenLines) {
  const std::map<std::string, DbValue> tree{{"a/b", int64_t{-1}}, {"a/c", std::string("x\\ty")}, {"d", std::string()}};
  std::map<std::string, DbValue> back;
  ASSERT_TRUE(FileDatabase::Parse(FileDatabase::Serialise(tree), back));
  EXPECT_EQ(back, tree);
  // back still holds the first tree, so equality with a single entry shows that Parse replaces the
  // map's contents.
  ASSERT_TRUE(FileDatabase::Parse(WithGoodChecksum("i\ta/b\t7\n"), back));
  EXPECT_EQ(back, (std::map<std::string, DbValue>{{"a/b", int64_t{7}}}));
  // The checksum is right for each body, so the refusal comes from the line itself: letters after
  // a number, an unknown escape, an empty path segment, an unknown type letter, no value, and a
  // number beyond 64 bits.
  for (const std::string body : {"i\ta\t12x\n", "s\ta\tbad \\q escape\n", "i\ta//b\t1\n", "q\ta\t1\n", "i\ta\n",
                                 "i\ta\t99999999999999999999\n"}) {
    std::map<std::string, DbValue> out;
    EXPECT_FALSE(FileDatabase::Parse(WithGoodChecksum(body), out)) << body;
  }
}

}  // namespace
}  // namespace bc
