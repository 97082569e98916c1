/*
 * Checks when a change of game status shows an advert and which placement a rewarded advert falls
 * back to, by setting the schedule or the ready flags and acting through the board or InitScript.
 */
#include <gtest/gtest.h>

#include "account/InitScript.h"
#include "tests/board_fixture.h"
#include "ui/AnimationManager.h"
#include "core/GameSettings.h"

namespace bc {
namespace {

TEST(AdSchedule, CountsOnlyItsStateAndShowsEveryNth) {
  test::Board b("MODE 0\nSIZE 3/3\nLIMIT 0/10\nCOLOR LIMIT 3\nSTARS 1000/2000/3000\n11 11 11\n11 11 11\n11 11 11\n");
  auto* config = b.e.world().CreateObject("Config")->AddComponent<GameConfig>();
  GameConfig::THIS(b.e) = config;
  // The third value is the interval and the fourth the running count: with 3, wins 3 and 6 show an
  // advert.
  config->settings.adsEvents = {{GameState::Win, AdType::OrvoAdsVideo, 3, 0},
                                {GameState::Map, AdType::AdmobInterstitial, 1, 0}};
  InitScript* is = InitScript::Instance(b.e);
  ASSERT_NE(is, nullptr);
  int shown = 0;
  for (int win = 1; win <= 6; ++win) {
    b.lm->gameStatus(GameState::Win);
    if (b.e.adverts().showing()) {
      ++shown;
      EXPECT_TRUE(win % 3 == 0) << win;
      // The advert is closed and a frame run, so that showing() at the next win tells of a new
      // one.
      b.e.adverts().Skip();
      b.e.Frame();
    }
  }
  EXPECT_EQ(shown, 2);
  b.lm->gameStatus(GameState::Map);
  EXPECT_EQ(config->settings.adsEvents[1].calls, 0);  // the map is never counted
  GameConfig::THIS(b.e) = nullptr;
}

TEST(AdSchedule, RewardedPlacementFallsBackToItsZone) {
  test::Board b("MODE 0\nSIZE 3/3\nLIMIT 0/10\nCOLOR LIMIT 3\nSTARS 1000/2000/3000\n11 11 11\n11 11 11\n11 11 11\n");
  InitScript* is = InitScript::Instance(b.e);
  // Only the first placement is taken away, so the zone must answer.
  b.e.adverts().ready("rewardedVideo", false);
  EXPECT_TRUE(is->GetRewardedOrvoAdsReady());
  EXPECT_EQ(is->rewardedVideoZone, "rewardedVideoZone");
  b.e.adverts().ready("rewardedVideoZone", false);
  EXPECT_FALSE(is->GetRewardedOrvoAdsReady());
}

}  // namespace
}  // namespace bc
