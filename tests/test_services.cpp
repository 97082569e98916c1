/*
 * These tests drive the engine's per-game state, the device's address opening and the adverts, and
 * compare what each one hands back. The advert test gathers its answers in one growing list, so
 * its expectations depend on the shows, frames and seconds run before them. The device test reads
 * the accepted addresses back from the device itself.
 */
#include <gtest/gtest.h>

#include "tests/engine_fixture.h"

namespace bc {
namespace {

// Two games on one thread keep their own state; one game finds the same state again.
TEST(GameContext, EachEngineHasItsOwnStateOfAKind) {
  struct Counter {
    int n = 0;
  };
  Engine a{test::QuietConfig()}, b{test::QuietConfig()};
  a.context<Counter>().n = 3;
  EXPECT_EQ(a.context<Counter>().n, 3);
  EXPECT_EQ(b.context<Counter>().n, 0);
}

TEST(Device, OpensOnlyWebAddressesAndFallsBackToTheStore) {
  Device d;
  d.recordOnly(true);
  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "http://a b", "https://x\n--help", "", "ftp://x.org"})
    EXPECT_FALSE(d.OpenURL(bad)) << bad;
  EXPECT_TRUE(d.OpenURL("https://example.org/privacy"));
  EXPECT_TRUE(d.LaunchApp("thisisthebundlethatdoesntexist", "https://play.google.com/store/apps/details"));
  EXPECT_FALSE(d.LaunchApp("a;rm -rf", "https://play.google.com/store/apps/details"));
  // Refused addresses leave no entry here; the app that is not there leaves the store address with
  // its bundle name appended as ?id=.
  EXPECT_EQ(d.opened(), (std::vector<std::string>{"https://example.org/privacy",
                                                  "https://play.google.com/store/apps/details?id=thisisthebundlethatdoesntexist"}));
}

TEST(Adverts, FinishedSkippedAndNotReady) {
  Engine e(test::QuietConfig());
  std::vector<ShowResult> results;
  auto keep = [&](ShowResult r) { results.push_back(r); };
  e.adverts().Show("rewardedVideo", keep);
  EXPECT_TRUE(e.adverts().showing());
  // No answer after 2.5 seconds and one by 3.5 puts the advert's end between those two times.
  e.RunSeconds(2.5);
  EXPECT_TRUE(results.empty());
  e.RunSeconds(1);
  EXPECT_EQ(results, (std::vector<ShowResult>{ShowResult::Finished}));

  e.adverts().Show("rewardedVideo", keep);
  e.Frame();
  e.adverts().Skip();
  e.Frame();
  // Only this placement is made unready, so "video" must still report ready.
  e.adverts().ready("rewardedVideo", false);
  EXPECT_FALSE(e.adverts().IsReady("rewardedVideo"));
  EXPECT_TRUE(e.adverts().IsReady("video"));
  e.adverts().Show("rewardedVideo", keep);
  EXPECT_EQ(results.size(), 2u);  // never answered inside the call
  e.Frame();
  EXPECT_EQ(results, (std::vector<ShowResult>{ShowResult::Finished, ShowResult::Skipped, ShowResult::Failed}));
  // A frozen game clock does not hold an advert: it runs on real time.
  e.clock().timeScale(0);
  e.adverts().ready(true);
  e.adverts().ready("rewardedVideo", true);
  e.adverts().Show("rewardedVideo", keep);
  e.RunSeconds(3.5);
  EXPECT_EQ(results.back(), ShowResult::Finished);
}

}  // namespace
}  // namespace bc
