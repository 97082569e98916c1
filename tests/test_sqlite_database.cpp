/*
 * Runs a path-keyed store against real files: values go in through Set, Write or Transact and come
 * back at once from Get, or through a callback that Pump delivers for Read and Listen. Once a
 * player function is set, Set and Read obey the rules for that uid, while Get still shows what is
 * stored. The last two tests open a file that is not a database and one whose writer was killed.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/log.h"
#include "platform/sqlite_database.h"

namespace bc {
namespace {
namespace fs = std::filesystem;

// The process id and test name keep parallel test processes out of one another's folder. Build it
// inside a running test, since current_test_info() is null elsewhere, and before the database, so
// that reverse destruction closes the file before its folder goes.
struct DbFile {
  fs::path dir;
  std::string path;
  Log log;
  DbFile() {
    dir = fs::temp_directory_path() /
          ("bc-db-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    path = (dir / "cloud.db").string();
    log.quiet(true);
    log.capture(true);
  }
  ~DbFile() { fs::remove_all(dir); }
};

DbSnapshot ReadNow(SqliteDatabase& db, const std::string& path) {
  DbSnapshot out;
  // Stays true if no answer comes, so a read that one Pump does not serve counts as refused, not
  // as an empty value.
  out.faulted = true;
  db.Read(path, [&](const DbSnapshot& s) { out = s; });
  db.Pump();
  return out;
}

TEST(SqliteDatabase, TreeValuesChildrenAndAnswersOnTheNextPump) {
  DbFile f;
  auto db = SqliteDatabase::Open(f.path, f.log);
  ASSERT_TRUE(db);
  db->Set("p/u1/g", int64_t{10});
  db->Set("p/u1/v", std::string("f"));
  db->Set("p/u1/l/1", int64_t{3});
  db->Set("p/u1/l/2", int64_t{2});
  bool answered = false;
  db->Read("p/u1/l", [&](const DbSnapshot& s) {
    answered = true;
    EXPECT_TRUE(s.exists);
    EXPECT_EQ(s.childrenCount, 2);
    ASSERT_EQ(s.children.size(), 2u);
    EXPECT_EQ(s.Child("2")->value, "2");
    EXPECT_FALSE(s.Child("3"));
  });
  EXPECT_FALSE(answered);  // never inside the call
  db->Pump();
  EXPECT_TRUE(answered);
  EXPECT_EQ(ReadNow(*db, "p/u1/g").value, "10");
  EXPECT_EQ(ReadNow(*db, "p/u1/v").value, "f");
  db->Set("p/u1/l", DbValue{});  // deleting a node deletes what is under it
  EXPECT_FALSE(ReadNow(*db, "p/u1/l/1").exists);
  EXPECT_EQ(ReadNow(*db, "p/u1").childrenCount, 2);

  int calls = 0;
  std::string last;
  // Two calls are due: one with the state of the node before it exists, then one for the change to
  // 5.
  const int id = db->Listen("p/u1/qor", [&](const DbSnapshot& s) {
    ++calls;
    last = s.value;
  });
  db->Pump();
  db->Set("p/u1/qor", int64_t{5});
  db->Pump();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(last, "5");
  db->Unlisten(id);
  db->Set("p/u1/qor", int64_t{6});
  db->Pump();
  EXPECT_EQ(calls, 2);
}

TEST(SqliteDatabase, PlayersReachOnlyWhatTheRulesAllow) {
  DbFile f;
  auto db = SqliteDatabase::Open(f.path, f.log);
  db->Write("o/m", std::string("f"));
  db->Write("p/u2/g", int64_t{7});
  std::string uid = "u1";
  db->player([&] { return uid; });

  struct ReadCase {
    const char* path;
    bool allowed;
  };
  for (const ReadCase& c : {ReadCase{"o/m", true}, ReadCase{"p/u1/g", true}, ReadCase{"p/u2/g", false},
                            ReadCase{"w", false}, ReadCase{"p", false}})
    EXPECT_EQ(!ReadNow(*db, c.path).faulted, c.allowed) << c.path;

  struct WriteCase {
    const char* path;
    DbValue value;
    bool allowed;
  };
  const std::vector<WriteCase> writes = {
      {"p/u1/g", int64_t{3}, true},
      {"p/u2/g", int64_t{0}, false},
      {"o/m", std::string("t"), false},
      {"w/tx_1/u", std::string("u1"), true},
      {"w/tx_1/a", int64_t{500}, true},
      {"w/tx_1/a", int64_t{999999}, false},  // a request cannot be changed once written
      {"w/tx_2/u", std::string("u2"), false},  // nor filed in another's name
      {"w/tx_1", DbValue{}, false},
  };
  for (const WriteCase& c : writes) {
    const DbSnapshot before = db->Get(c.path);
    db->Set(c.path, c.value);
    const DbSnapshot after = db->Get(c.path);
    // A refused write must leave the value as it was; an allowed one must change it or at least
    // leave a node there. For 999999 both reads give 500, so nothing changed.
    EXPECT_EQ(after.value != before.value || (c.allowed && after.exists), c.allowed) << c.path;
  }
  EXPECT_EQ(db->Get("p/u2/g").value, "7");
  EXPECT_EQ(db->Get("w/tx_1/a").value, "500");
  EXPECT_TRUE(f.log.Contains("refused"));
  uid.clear();  // signed out: nothing at all
  EXPECT_TRUE(ReadNow(*db, "o/m").faulted);
}

TEST(SqliteDatabase, ReadThenWriteUpdatesDoNotInterleave) {
  DbFile f;
  auto a = SqliteDatabase::Open(f.path, f.log);
  auto b = SqliteDatabase::Open(f.path, f.log);
  auto add = [](int64_t n) {
    // A missing node reads as an empty string, on which stoll would throw, so it counts as 0.
    return [n](const DbSnapshot& s) { return DbValue{(s.value.empty() ? 0 : std::stoll(s.value)) + n}; };
  };
  // Each handle must see the other's last commit: the value runs 0, 1, 3, 4, 6 and gains 3 a turn,
  // so 100 turns give 300, and a stale read would lose an addition.
  for (int i = 0; i < 100; ++i) {
    a->Transact("p/u/qor", add(1));
    b->Transact("p/u/qor", add(2));
  }
  EXPECT_EQ(a->Get("p/u/qor").value, "300");
}

TEST(SqliteDatabase, CorruptFileIsKeptAsideAndANewOneStarts) {
  DbFile f;
  std::ofstream(f.path, std::ios::binary) << std::string(4096, '\x5a');
  auto db = SqliteDatabase::Open(f.path, f.log);
  ASSERT_TRUE(db);
  EXPECT_TRUE(f.log.Contains("unusable"));
  int aside = 0;
  for (const auto& e : fs::directory_iterator(f.dir)) aside += e.path().filename().string().find(".corrupt-") != std::string::npos;
  EXPECT_EQ(aside, 1);
  db->Set("p/u/g", int64_t{1});
  EXPECT_EQ(db->Get("p/u/g").value, "1");
}

TEST(SqliteDatabase, KilledWriterLosesNothingCommitted) {
  DbFile f;
  { SqliteDatabase::Open(f.path, f.log); }
  // The handle above is closed before the fork because an SQLite connection must not be carried
  // into a child process.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Log quiet;
    quiet.quiet(true);
    auto db = SqliteDatabase::Open(f.path, quiet);
    // Has no exit, so the child cannot run on into the checks below. Writing x/i before the
    // counter means that a stored n of 57 implies x/57 was committed first.
    for (int64_t i = 1;; ++i) {
      db->Write("p/u/x/" + std::to_string(i), i);
      db->Transact("p/u/n", [i](const DbSnapshot&) { return DbValue{i}; });
    }
  }
  ::usleep(300 * 1000);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  f.log.Clear();
  auto db = SqliteDatabase::Open(f.path, f.log);
  ASSERT_TRUE(db);
  EXPECT_FALSE(f.log.Contains("unusable"));  // it passes its integrity check
  const std::string n = db->Get("p/u/n").value;
  ASSERT_FALSE(n.empty());
  // Everything written before the last committed counter is there.
  EXPECT_EQ(db->Get("p/u/x/" + n).value, n);
  EXPECT_GT(std::stoll(n), 0);
}

}  // namespace
}  // namespace bc
