/*
 * Checks local sign-in: requests are answered when Pump runs, an account keeps its id, and a
 * session stored in a directory is found by a later LocalAuth opened on it. The first test takes
 * three instances through one directory; the second expects an error for malformed input and while
 * offline.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/auth.h"
#include "platform/log.h"

namespace bc {
namespace {
namespace fs = std::filesystem;

TEST(Auth, LocalAccountsKeepTheirIdAndTheSessionPersists) {
  // The process id keeps parallel runs apart, and clearing the directory first stops an old
  // session from being picked up.
  const fs::path dir = fs::temp_directory_path() / ("bc-auth-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  Log log;
  log.quiet(true);
  std::string firstId;
  {
    // The scope destroys this instance before the next opens, so the id can reach it just through
    // the directory.
    LocalAuth auth;
    auth.Open(dir.string(), &log);
    int changes = 0;
    auth.Subscribe([&] { ++changes; });
    std::optional<AuthUser> got;
    auth.SignInLocal("ana@example.org", "Ana", [&](const std::optional<AuthUser>& u, const std::string&) { got = u; });
    EXPECT_FALSE(auth.currentUser());  // answered on the main loop, not inside the call
    auth.Pump();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->userId.size(), 28u);
    EXPECT_EQ(changes, 1);
    firstId = got->userId;
  }
  LocalAuth again;
  again.Open(dir.string(), &log);
  ASSERT_TRUE(again.currentUser());  // still signed in after a restart
  EXPECT_EQ(again.currentUser()->userId, firstId);
  int reports = 0;
  again.Subscribe([&] { ++reports; });
  again.Pump();
  EXPECT_EQ(reports, 1);  // the kept session is reported after start, as hosted services do
  again.Pump();
  EXPECT_EQ(reports, 1);
  again.SignOut();
  again.SignInLocal("ana@example.org", "Ana", nullptr);
  again.Pump();
  EXPECT_EQ(again.currentUser()->userId, firstId);  // the same account, the same id
  again.SignInLocal("bo@example.org", "Bo", nullptr);
  again.Pump();
  EXPECT_NE(again.currentUser()->userId, firstId);
  again.SignOut();
  LocalAuth third;
  // No Pump runs after SignOut, so the sign-out must already be stored here.
  third.Open(dir.string(), &log);
  EXPECT_FALSE(third.currentUser());  // signed out stays signed out
  fs::remove_all(dir);
}

TEST(Auth, BadInputAndOfflineAreRefused) {
  LocalAuth auth;
  std::string error;
  auto keep = [&](const std::optional<AuthUser>&, const std::string& e) { error = e; };
  for (auto [email, name] : {std::pair{"no-at-sign", "Ana"}, std::pair{"a@b\tc", "Ana"}, std::pair{"a@b.c", "Line\nbreak"}}) {
    // Cleared each round so that an earlier error cannot pass for this one.
    error.clear();
    auth.SignInLocal(email, name, keep);
    auth.Pump();
    EXPECT_FALSE(error.empty()) << email;
    EXPECT_FALSE(auth.currentUser());
  }
  auth.offline(true);
  auth.SignInLocal("a@b.c", "Ana", keep);
  auth.Pump();
  EXPECT_NE(error.find("no connection"), std::string::npos);
}

}  // namespace
}  // namespace bc
