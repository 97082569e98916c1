// Rewarded videos from the shops: a finished video gives two lives (up to
// the cap) or gems, a skipped one or none ready gives nothing; the advert's
// screen counts down and the reward popup says what it gave. "+" on full
// lives says so.
#include <gtest/gtest.h>

#include <optional>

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
    g.e.RunSeconds(TestAdverts::kTestLength + 1);
    EXPECT_EQ(InitScript::Lifes(g.e), c.lives);
    EXPECT_EQ(g.e.world().Find("CanvasGlobal")->Find("Reward")->activeSelf(), c.lives == 5);
    EXPECT_FALSE(shop->activeSelf());
  }
}


// While the video plays its own screen counts down (the game does not just
// freeze); the reward popup then says what it earned; Skip there gives nothing.
TEST(RewardedVideo, TheAdvertCountsDownAndTheRewardSaysWhatItGave) {
  for (bool skip : {false, true}) {
    SCOPED_TRACE(skip ? "skipped" : "watched");
    test::GameWithPlayer g;
    g.Settle(2);
    GameObject* cg = g.e.world().Find("CanvasGlobal");
    const int gems = InitScript::Gems(g.e);
    cg->Find("GemsShop")->SetActive(true);
    g.e.RunSeconds(0.5);
    ASSERT_TRUE(g.e.ui().ClickPath("CanvasGlobal/GemsShop/Image/Video"));
    g.Settle(2);
    GameObject* screen = cg->Find("AdvertScreen");
    ASSERT_TRUE(screen->activeSelf());
    EXPECT_EQ(screen->Find("Image/Countdown")->GetComponent<Text>()->text, "Advert: 3 s");
    g.e.RunSeconds(1.2);
    EXPECT_EQ(screen->Find("Image/Countdown")->GetComponent<Text>()->text, "Advert: 2 s");
    if (skip) {
      ASSERT_TRUE(g.e.ui().ClickPath("CanvasGlobal/AdvertScreen/Image/Close"));
    }
    g.e.RunSeconds(TestAdverts::kTestLength);
    EXPECT_FALSE(screen->activeSelf());
    GameObject* reward = cg->Find("Reward");
    EXPECT_EQ(reward->activeSelf(), !skip);
    EXPECT_EQ(InitScript::Gems(g.e), skip ? gems : gems + 5);
    if (!skip) {
      EXPECT_EQ(reward->Find("Image/Amount")->GetComponent<Text>()->text, "+5 gems");
    }
  }
}

// Another advert asked for while the video plays (the advert schedule, a
// second tap) is refused on its own; the playing video still pays.
TEST(RewardedVideo, ARequestWhileTheVideoPlaysLeavesItsReward) {
  test::GameWithPlayer g;
  g.Settle(2);
  const int gems = InitScript::Gems(g.e);
  g.e.world().Find("CanvasGlobal")->Find("GemsShop")->SetActive(true);
  g.e.RunSeconds(0.5);
  ASSERT_TRUE(g.e.ui().ClickPath("CanvasGlobal/GemsShop/Image/Video"));
  std::optional<ShowResult> second;
  g.e.adverts().Show("video", [&](ShowResult r) { second = r; });
  g.e.RunSeconds(TestAdverts::kTestLength + 1);
  EXPECT_EQ(second, ShowResult::Failed);
  EXPECT_EQ(InitScript::Gems(g.e), gems + 5);
  EXPECT_TRUE(g.e.world().Find("CanvasGlobal")->Find("Reward")->activeSelf());
}

TEST(LivesBar, PlusOnFullLivesSaysTheyAreFull) {
  test::GameWithPlayer g;
  g.Settle(2);
  g.init().lifes(g.init().CapOfLife);
  ASSERT_EQ(g.init().GetLife(), g.init().CapOfLife);
  GameObject* note = g.e.world().Find("LevelsMap/Canvas/Bar")->Find("LivesFull");
  ASSERT_FALSE(note->activeSelf());
  ASSERT_TRUE(g.e.ui().ClickPath("LevelsMap/Canvas/Bar/BuyLifes"));
  EXPECT_TRUE(note->activeSelf());
  EXPECT_EQ(note->GetComponent<Text>()->text, "Lives are full");
  EXPECT_FALSE(g.e.world().Find("CanvasGlobal")->Find("LiveShop")->activeSelf());
  g.e.RunSeconds(2.5);
  EXPECT_FALSE(note->activeSelf());
}

}  // namespace
}  // namespace bc
