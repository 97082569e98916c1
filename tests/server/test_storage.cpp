#include <gtest/gtest.h>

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
      if (spec_.empty()) GTEST_SKIP() << "no PostgreSQL (run through tests/server/with_postgres.sh)";
    } else {
      spec_ = "sqlite:" + (folder_.path / "tree.db").string();
    }
    std::string error;
    storage_ = server::OpenStorage(spec_, &error);
    ASSERT_TRUE(storage_) << error;
  }
  bool Run(const std::function<bool(server::Transaction&)>& body) {
    std::string error;
    const bool ok = storage_->Run(body, &error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }
  server::Leaves Read(const std::string& path) {
    server::Leaves out;
    Run([&](server::Transaction& tx) { return out = tx.Read(path), false; });
    return out;
  }

  TempFolder folder_{"storage-" + std::to_string(reinterpret_cast<uintptr_t>(this))};
  std::string spec_;
  std::unique_ptr<server::Storage> storage_;
};

INSTANTIATE_TEST_SUITE_P(Engine, StorageTest, ::testing::Values("sqlite", "postgresql"));

TEST_P(StorageTest, OpeningAgainKeepsTheSchemaAndTheTree) {
  EXPECT_EQ(storage_->schemaVersion(), static_cast<int>(server::Migrations().size()));
  Run([](server::Transaction& tx) { return tx.Write("p/u/g", DbValue(int64_t{10})), true; });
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
  Run([](server::Transaction& tx) { return tx.Write("p/u/l", DbValue(std::string("gone"))), true; });
  EXPECT_EQ(Read("p/u"), (server::Leaves{{"p/u/l", DbValue(std::string("gone"))}, {"p/u/lf", DbValue(std::string("x"))}}));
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
  Run([](server::Transaction& tx) { return tx.Tidy(4'000'000'000, 2000), true; });
  Run([&](server::Transaction& tx) { return kept = tx.Reply("u", "k1").has_value(), false; });
  EXPECT_FALSE(kept);
}

}  // namespace
}  // namespace bc::test
