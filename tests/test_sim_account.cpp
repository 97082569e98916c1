// The simulator with a local account: the sign-in on the start screen, the
// profile's fields in the state, and the end of a won level after its reward.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/LevelSim.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/sqlite_database.h"
#include "tests/sim_fixture.h"

namespace bc {
namespace {

namespace fs = std::filesystem;

using test::Field;
using test::kLevel;
using test::kWin;

// The whole run happens in the constructor: the simulator is a local there and is gone when the
// constructor returns. Tests read only the collected lines and the status, and a second object on
// the same folder starts from what the first one left on disk.
struct SimWithAccount {
  std::vector<std::string> lines;
  int status = 0;
  SimWithAccount(const std::string& account, const std::string& settingsDir) {
    SimOptions o;
    o.levelText = kLevel;
    o.account = account;
    o.settingsDir = settingsDir;
    LevelSim sim(o, [this](const std::string& l) { lines.push_back(l); });
    status = sim.Run(kWin);
  }
  // Needs at least one printed line, as back() on an empty vector is undefined.
  std::string End(const std::string& key) const { return Field(lines.back(), key); }
};

struct TempDir {
  fs::path path;
  explicit TempDir(const std::string& name) {
    // The name keeps the tests of one process apart, the process id keeps processes running side
    // by side apart.
    path = fs::temp_directory_path() / ("bc_sim_account_" + name + "_" + std::to_string(::getpid()));
    // Clears what an earlier process with the same id may have left. The folder is not created
    // here, so that is left to the run.
    fs::remove_all(path);
  }
  ~TempDir() { fs::remove_all(path); }
};

TEST(SimAccount, WonLevelEndsAfterItsRewardAndAReplayPaysNothing) {
  TempDir dir("replay");
  SimWithAccount first("ann@example.org", dir.path.string());
  ASSERT_EQ(first.status, 0) << first.lines.back();
  ASSERT_EQ(first.End("state"), "Win");
  const int stars = std::stoi(first.End("stars"));
  ASSERT_GE(stars, 1);
  // Ten per star: two stars give a balance of 20 and a "20 QOR" score.
  EXPECT_EQ(first.End("qor"), std::to_string(10 * stars));
  EXPECT_EQ(first.End("qorScore"), std::to_string(10 * stars) + " QOR");
  EXPECT_EQ(first.End("canWithdraw"), "false");
  EXPECT_EQ(first.End("vip"), "");  // a new profile's flag is written, not read
  // The first line shows the balance before play, so the final amount comes from this win alone.
  EXPECT_EQ(Field(first.lines.front(), "qor"), "0");
  EXPECT_TRUE(fs::exists(dir.path / "cloud.db"));

  SimWithAccount again("ann@example.org", dir.path.string());
  ASSERT_EQ(again.status, 0);
  // The same script wins the same stars again, so the balance stays at the first run's amount and
  // the second reward is zero.
  EXPECT_EQ(again.End("qor"), std::to_string(10 * stars));
  EXPECT_EQ(again.End("qorScore"), "0 QOR");
  EXPECT_EQ(again.End("vip"), "f");
}

// The state line carries the player's withdrawal requests and how each stands.
TEST(SimAccount, StateShowsTheWithdrawals) {
  TempDir dir("withdrawals");
  SimWithAccount first("cy@example.org", dir.path.string());
  ASSERT_EQ(first.status, 0);
  EXPECT_EQ(first.End("withdrawals"), "[]");
  std::string accounts;
  ASSERT_TRUE(ReadWholeFile((dir.path / "accounts.txt").string(), accounts));
  // The id is the 28 characters after the file's last tab. With one account signed in, that tab
  // belongs to its record, and the fixed length drops whatever follows.
  const std::string uid = accounts.substr(accounts.rfind('\t') + 1, 28);
  {
    Log log;
    log.quiet(true);
    auto db = SqliteDatabase::Open((dir.path / "cloud.db").string(), log);
    // The amount goes in as an integer, yet the state line below prints it as the string "150".
    db->Write("p/" + uid + "/t/tx_5/a", int64_t{150});
    db->Write("p/" + uid + "/t/tx_5/s", std::string("rejected"));
    db->Write("p/" + uid + "/t/tx_5/why", std::string("closed"));
  }
  SimWithAccount again("cy@example.org", dir.path.string());
  EXPECT_NE(again.lines.back().find("\"withdrawals\":[{\"id\":\"tx_5\",\"a\":\"150\",\"s\":\"rejected\",\"why\":\"closed\"}]"),
            std::string::npos)
      << again.lines.back();
}

// An empty account name means no sign-in: the balance is null, not zero, and the score text asks
// for a sign-in instead.
TEST(SimAccount, StateWithoutAnAccountHasNoBalanceAndRunsRepeat) {
  SimWithAccount none("", "");
  ASSERT_EQ(none.status, 0);
  EXPECT_EQ(none.End("qor"), "null");
  EXPECT_EQ(none.End("qorScore"), "Sign in to earn QOR");
  EXPECT_EQ(none.End("vip"), "");
  // With an account in memory, two runs print the same lines.
  EXPECT_EQ(SimWithAccount("bo@example.org", "").lines, SimWithAccount("bo@example.org", "").lines);
}

TEST(SimAccount, AccountThatCannotSignInIsAnError) {
  SimWithAccount bad("not-an-address", "");
  EXPECT_EQ(bad.status, 2);
  // The single line shows that the run stops at the sign-in, before any state is printed.
  ASSERT_EQ(bad.lines.size(), 1u);
  EXPECT_EQ(Field(bad.lines[0], "event"), "error");
  EXPECT_EQ(Field(bad.lines[0], "message"), "account not-an-address cannot sign in: enter an e-mail address and a name");
}

}  // namespace
}  // namespace bc
