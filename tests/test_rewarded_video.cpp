// Rewarded videos from the life shop: a finished video gives two lives (up to
// the cap), a skipped one or none ready gives nothing.
#include <gtest/gtest.h>

#include "platform/ui.h"
#include "tests/game_scene_fixture.h"

namespace bc {
namespace {

TEST(RewardedVideo, LifeShopVideoFinishedSkippedAndNotReady) {
  struct Case {
    const char* name;
    bool ready;
    bool skip;
    int lives;  // after the video, from 4 of 5
  };
  const Case cases[] = {
      {"finished", true, false, 5},
      {"skipped", true, true, 4},
      {"not ready", false, false, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::GameWithPlayer g;
    g.e.adverts().ready(c.ready);
    g.Settle(2);
    g.init().lifes(4);
    GameObject* shop = g.e.world().Find("CanvasGlobal")->Find("LiveShop");
    shop->SetActive(true);
    g.e.RunSeconds(0.5);
    ASSERT_TRUE(g.e.ui().ClickPath("CanvasGlobal/LiveShop/Image/Video"));
    EXPECT_EQ(g.e.adverts().showing(), c.ready);
    if (c.skip) {
      g.Settle(2);
      g.e.adverts().Skip();
    }
    g.e.RunSeconds(Adverts::kTestLength + 1);
    EXPECT_EQ(InitScript::Lifes, c.lives);
    EXPECT_EQ(g.e.world().Find("CanvasGlobal")->Find("Reward")->activeSelf(), c.lives == 5);
    EXPECT_FALSE(shop->activeSelf());
  }
}

}  // namespace
}  // namespace bc
