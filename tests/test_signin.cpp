#include <gtest/gtest.h>

#include "account/InitScript.h"
#include "account/SignUpIn.h"
#include "tests/engine_fixture.h"

namespace bc {
namespace {

struct SignIn {
  Engine e{test::QuietConfig()};
  SignUpIn* screen = nullptr;
  MemoryDatabase& db() { return static_cast<MemoryDatabase&>(e.database()); }
  SignIn() { screen = e.world().CreateObject("SignUpIn")->AddComponent<SignUpIn>(); }
  void Settle() {
    for (int i = 0; i < 5; ++i) e.Frame();
  }
};

TEST(SignIn, NewPlayerGetsTenLivesAndGems) {
  SignIn s;
  s.e.Frame();
  s.screen->SignInLocal("new@example.org", "New");
  s.Settle();
  ASSERT_TRUE(s.screen->FBuser);
  const std::string p = "p/" + s.screen->FBuser->userId;
  EXPECT_EQ(s.db().Get(p + "/lf"), DbValue(int64_t{10}));
  EXPECT_EQ(s.db().Get(p + "/g"), DbValue(int64_t{10}));
  EXPECT_EQ(s.e.settings().GetInt("Lifes"), 10);
  EXPECT_EQ(s.e.settings().GetInt("Gems"), 10);
}

TEST(SignIn, StarsImportFillsGapsWithThreeAndClearsTheRest) {
  SignIn s;
  s.e.auth().SignedIn({"uid123456789", "a@b.c", "A"});
  const std::string p = "p/uid123456789";
  s.db().Set(p + "/l/1", int64_t{2});
  s.db().Set(p + "/l/2", int64_t{1});
  s.db().Set(p + "/l/4", int64_t{3});
  s.db().Set(p + "/lf", int64_t{4});
  s.db().Set(p + "/g", int64_t{77});
  s.e.settings().SetInt(InitScript::GetLevelKey(9), 3);  // stale local stars beyond the cloud's
  s.Settle();
  const int expected[] = {0, 2, 1, 3, 3, 0};
  for (int level = 1; level <= 5; ++level)
    EXPECT_EQ(s.e.settings().GetInt(InitScript::GetLevelKey(level)), expected[level]) << level;
  EXPECT_EQ(s.e.settings().GetInt(InitScript::GetLevelKey(9)), 0);
  EXPECT_EQ(s.db().Get(p + "/l/3"), DbValue(int64_t{3}));  // the gap is written back
  EXPECT_EQ(s.e.settings().GetInt("digitNum"), 9);
  EXPECT_EQ(s.e.settings().GetInt("Lifes"), 4);
  EXPECT_EQ(s.e.settings().GetInt("Gems"), 77);
}

}  // namespace
}  // namespace bc
