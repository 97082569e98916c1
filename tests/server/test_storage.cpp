/*
 * Runs one set of storage checks against SQLite and PostgreSQL, with the test parameter choosing
 * the engine. SetUp opens the store, and the tests then reach it through Run and Read, which wrap
 * one transaction each. The value a transaction's body returns decides whether its writes stay.
 * Inside a test every step builds on what the earlier transactions left, so the steps cannot be
 * reordered.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "server/ledger.h"
#include "server/storage.h"
#include "tests/server/server_fixture.h"
#include "tests/temp_folder.h"

namespace bc::test {
namespace {

class StorageTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "postgresql") {
      spec_ = FreshPostgres();
      // Skipping here ends SetUp with storage_ still null. GoogleTest then leaves out the test
      // body, so no test touches the null pointer.
      if (spec_.empty()) GTEST_SKIP() << "no PostgreSQL (run through tests/server/with_postgres.sh)";
    } else {
      spec_ = "sqlite:" + (folder_.path / "tree.db").string();
    }
    std::string error;
    storage_ = server::OpenStorage(spec_, &error);
    ASSERT_TRUE(storage_) << error;
  }
  // A body that returns false is a normal outcome: its writes are dropped, yet the storage still
  // reports success. Only an error fails the expectation, so tests of errors call storage_->Run
  // themselves.
  bool Run(const std::function<bool(server::Transaction&)>& body) {
    std::string error;
    const bool ok = storage_->Run(body, &error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }
  server::Leaves Read(const std::string& path) {
    server::Leaves out;
    // The comma assigns the leaves first and then returns false, so that reading commits nothing.
    Run([&](server::Transaction& tx) { return out = tx.Read(path), false; });
    return out;
  }

  // Declared before storage_ and so destroyed after it: the database is closed by the time its
  // folder is removed. The fixture's address keeps the folders of two live fixtures apart.
  TempFolder folder_{"storage-" + std::to_string(reinterpret_cast<uintptr_t>(this))};
  std::string spec_;
  std::unique_ptr<server::Storage> storage_;
};

INSTANTIATE_TEST_SUITE_P(Engine, StorageTest, ::testing::Values("sqlite", "postgresql"));

TEST_P(StorageTest, OpeningAgainKeepsTheSchemaAndTheTree) {
  // The version equals the number of migrations, so adding one needs no change here.
  EXPECT_EQ(storage_->schemaVersion(), static_cast<int>(server::Migrations().size()));
  Run([](server::Transaction& tx) { return tx.Write("p/u/g", DbValue(int64_t{10})), true; });
  // The first store is closed before the second opens, so what is read below was really kept by
  // the database.
  storage_.reset();
  std::string error;
  storage_ = server::OpenStorage(spec_, &error);
  ASSERT_TRUE(storage_) << error;
  EXPECT_EQ(storage_->schemaVersion(), static_cast<int>(server::Migrations().size()));
  EXPECT_EQ(Read("p/u"), (server::Leaves{{"p/u/g", DbValue(int64_t{10})}}));
}

TEST_P(StorageTest, ATransactionThatDeclinesOrThrowsLeavesNothingWritten) {
  Run([](server::Transaction& tx) { return tx.Write("p/u/g", DbValue(int64_t{1})), false; });
  EXPECT_TRUE(Read("p").empty());
  std::string error;
  // Called directly because this transaction is meant to fail: the thrown text must come back in
  // error and the write before the throw must be undone.
  EXPECT_FALSE(storage_->Run(
      [](server::Transaction& tx) -> bool {
        tx.Write("p/u/g", DbValue(int64_t{1}));
        throw server::StorageError("the disk went away", false);
      },
      &error));
  EXPECT_EQ(error, "the disk went away");
  EXPECT_TRUE(Read("p").empty());
}

TEST_P(StorageTest, AValueReplacesWhatWasAboveAndBelowIt) {
  Run([](server::Transaction& tx) {
    tx.Write("p/u/l/1", DbValue(int64_t{3}));
    tx.Write("p/u/l/2", DbValue(int64_t{2}));
    tx.Write("p/u/lf", DbValue(std::string("x")));  // a sibling whose name starts the same
    return true;
  });
  // A path holds either a value or children. This write removes p/u/l/1 and p/u/l/2, but p/u/lf
  // has to stay, so matching on the bare prefix "p/u/l" would be wrong.
  Run([](server::Transaction& tx) { return tx.Write("p/u/l", DbValue(std::string("gone"))), true; });
  EXPECT_EQ(Read("p/u"), (server::Leaves{{"p/u/l", DbValue(std::string("gone"))}, {"p/u/lf", DbValue(std::string("x"))}}));
  // The other direction: a child written under p/u/l removes the value that stood there.
  Run([](server::Transaction& tx) { return tx.Write("p/u/l/7", DbValue(int64_t{1})), true; });
  EXPECT_EQ(Read("p/u/l"), (server::Leaves{{"p/u/l/7", DbValue(int64_t{1})}}));
  Run([](server::Transaction& tx) { return tx.Remove("p/u/l"), true; });
  EXPECT_EQ(Read("p/u"), (server::Leaves{{"p/u/lf", DbValue(std::string("x"))}}));
}

TEST_P(StorageTest, TidyingForgetsOldAnswersAndLongExpiredSessionsOnly) {
  Run([](server::Transaction& tx) {
    tx.KeepReply("u", "k1", {200, "null", "\"e\""});
    tx.AddSession({"s-old", "u", "h", 1000, false});
    tx.AddSession({"s-live", "u", "h", 4'000'000'000'000, false});
    return true;
  });
  // The first argument bounds replies and the second sessions. With 2000 the session ending at
  // 1000 goes and the one ending at 4,000,000,000,000 stays.
  Run([](server::Transaction& tx) { return tx.Tidy(0, 2000), true; });  // nothing kept is older than 1970
  bool kept = false, old = false, live = false;
  Run([&](server::Transaction& tx) {
    kept = tx.Reply("u", "k1").has_value();
    old = tx.SessionById("s-old").has_value();
    live = tx.SessionById("s-live").has_value();
    return false;
  });
  EXPECT_TRUE(kept);
  EXPECT_FALSE(old);
  EXPECT_TRUE(live);
  // A bound in seconds far ahead of the present, so the reply kept above now counts as old.
  Run([](server::Transaction& tx) { return tx.Tidy(4'000'000'000, 2000), true; });
  Run([&](server::Transaction& tx) { return kept = tx.Reply("u", "k1").has_value(), false; });
  EXPECT_FALSE(kept);
}

TEST_P(StorageTest, TheLedgerPostsEachKeyOnceAndTheBalanceIsItsSum) {
  const struct {
    const char* kind;
    int64_t amount;
    const char* key;
    bool ok, repeated;
    int64_t balance;
  } steps[] = {
      {"level", 30, "win:a", true, false, 30},
      {"level", 30, "win:a", true, true, 30},  // the same key: the first entry, nothing more
      {"level", 20, "win:b", true, false, 50},
      {"withdrawal", -60, "withdraw:r1", false, false, 50},  // below 0
      {"withdrawal", -50, "withdraw:r1", true, false, 0},
      {"refund", 50, "refund:r1", true, false, 50},
  };
  // Each step is its own transaction on the balance the last one left. The refused -60 would give
  // 50 - 60 = -10; it is rolled back and leaves its key free, so -50 can then post under the same
  // key.
  for (const auto& st : steps) {
    server::Posting out;
    Run([&](server::Transaction& tx) {
      out = server::Post(tx, "u", server::LedgerEntry{0, st.kind, st.amount, "a cause", st.key, 1});
      return out.ok;
    });
    EXPECT_EQ(out.ok, st.ok) << st.key << " " << out.why;
    EXPECT_EQ(out.repeated, st.repeated) << st.key;
    EXPECT_EQ(Read("p/u/qor"), (server::Leaves{{"p/u/qor", DbValue(st.balance)}})) << st.key;
  }
  std::vector<server::LedgerEntry> entries;
  int64_t sum = 0;
  Run([&](server::Transaction& tx) { return entries = tx.Ledger("u"), sum = tx.LedgerSum("u"), false; });
  ASSERT_EQ(entries.size(), 4u);
  // Four of the six steps made entries, 30 + 20 - 50 + 50 = 50. The repeated and the refused step
  // leave no gap in the numbering.
  for (size_t k = 0; k < entries.size(); ++k) EXPECT_EQ(entries[k].seq, static_cast<int64_t>(k + 1));
  EXPECT_EQ(sum, 50);
  // A posting in a transaction that is declined leaves neither the entry nor the balance.
  Run([](server::Transaction& tx) { return server::Post(tx, "u", {0, "level", 10, "c", "win:c", 1}), false; });
  EXPECT_EQ(Read("p/u/qor"), (server::Leaves{{"p/u/qor", DbValue(int64_t{50})}}));
  // A balance written some other way stops the ledger until someone looks.
  Run([](server::Transaction& tx) { return tx.Write("p/u/qor", DbValue(int64_t{999})), true; });
  server::Posting stopped;
  Run([&](server::Transaction& tx) { return (stopped = server::Post(tx, "u", {0, "level", 10, "c", "win:d", 1})).ok; });
  EXPECT_FALSE(stopped.ok);
  EXPECT_EQ(stopped.why, "the balance 999 is not the ledger's sum 50");
  // Entries are never changed or removed, whoever asks the database.
  if (GetParam() == "sqlite") {
    storage_.reset();
    sqlite3* db = nullptr;
    // A plain connection goes round the storage classes, so the refusal has to come from the
    // database itself.
    ASSERT_EQ(sqlite3_open((folder_.path / "tree.db").string().c_str(), &db), SQLITE_OK);
    for (const char* sql : {"UPDATE ledger SET amount = 1000", "DELETE FROM ledger"}) {
      char* msg = nullptr;
      EXPECT_NE(sqlite3_exec(db, sql, nullptr, nullptr, &msg), SQLITE_OK) << sql;
      // The message is checked too, since a missing table would also make the statement fail.
      EXPECT_NE(std::string(msg ? msg : "").find("append-only"), std::string::npos) << sql;
      sqlite3_free(msg);
    }
    sqlite3_close(db);
  }
}

}  // namespace
}  // namespace bc::test
