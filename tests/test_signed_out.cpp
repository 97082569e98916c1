// What a player who has not signed in sees around the token: how to earn QOR
// instead of a balance, a reward line or buttons that cannot work, and a way
// from the map back to the start screen's sign-in.
#include <gtest/gtest.h>

#include "app/LevelSim.h"
#include "platform/ui.h"
#include "play/LevelManager.h"
#include "scenes/GameScene.h"
#include "tests/engine_fixture.h"
#include "tests/game_scene_fixture.h"
#include "tests/sim_fixture.h"

namespace bc {
namespace {

bool ShownOnBar(Engine& e, const char* name) {
  GameObject* o = e.world().Find("LevelsMap/Canvas/TokenBar")->Find(name);
  return o && o->activeSelf();
}

TEST(SignedOut, TheTokenBarOffersTheSignInInsteadOfABalance) {
  {
    Engine e{test::QuietConfig()};
    RegisterGameScenes(e, nullptr);
    e.LoadSceneNow("game");
    e.RunFrames(5);
    EXPECT_TRUE(ShownOnBar(e, "SignIn"));
    for (const char* b : {"BalanceQOR1", "Withdraw", "Premium"}) EXPECT_FALSE(ShownOnBar(e, b)) << b;
    // Its button leads to the start screen, where the sign-in is.
    ASSERT_TRUE(e.ui().ClickPath("LevelsMap/Canvas/TokenBar/SignIn"));
    e.RunFrames(2);
    EXPECT_EQ(e.activeScene(), "main");
  }
  test::GameWithPlayer g;
  g.Settle(5);
  EXPECT_FALSE(ShownOnBar(g.e, "SignIn"));
  for (const char* b : {"BalanceQOR1", "Withdraw", "Premium"}) EXPECT_TRUE(ShownOnBar(g.e, b)) << b;
}

TEST(SignedOut, TheWinPopupSaysHowToEarnQor) {
  const auto sim = test::WonLevelOne();
  ASSERT_TRUE(sim);
  ASSERT_EQ(sim->levelManager()->gameStatus(), GameState::Win);
  EXPECT_EQ(sim->levelManager()->QorScore->text, "Sign in to earn QOR");
}

TEST(SignedOut, SettingsLeadBackToTheStartScreen) {
  test::GameWithPlayer g;
  g.Settle(5);
  ASSERT_TRUE(g.e.ui().ClickPath("LevelsMap/Canvas/Bar/Settings"));
  g.Settle(30);
  ASSERT_TRUE(g.e.ui().ClickPath("CanvasGlobal/Settings/Image/Account"));
  g.Settle(2);
  EXPECT_EQ(g.e.activeScene(), "main");
  EXPECT_TRUE(g.e.world().Find("Canvas/LogoutButton"));
}

// The settings say whether the device keeps the progress (the desktop's files do).
TEST(SignedOut, SettingsSayWhetherProgressIsKept) {
  test::GameWithPlayer g;
  g.Settle(5);
  ASSERT_TRUE(g.e.ui().ClickPath("LevelsMap/Canvas/Bar/Settings"));
  g.Settle(5);
  EXPECT_EQ(g.e.world().Find("CanvasGlobal/Settings/Image/Storage")->GetComponent<Text>()->text,
            "Progress is kept on this device");
}

}  // namespace
}  // namespace bc
