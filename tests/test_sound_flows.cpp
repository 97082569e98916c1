// Sound as the player meets it: the music switch acts at once, the start
// screen and the win popup have music.
#include <gtest/gtest.h>

#include "app/LevelSim.h"
#include "audio/SoundBase.h"
#include "platform/audio.h"
#include "platform/ui.h"
#include "scenes/GameScene.h"
#include "tests/game_scene_fixture.h"
#include "tests/sim_fixture.h"
#include "ui/AnimationManager.h"

namespace bc {
namespace {

TEST(SoundFlows, TheMusicSwitchActsOnThePlayingMusicAtOnce) {
  for (const char* popup : {"Settings", "MenuPause"}) {
    test::GameWithPlayer g;
    g.Settle(10);
    AudioSource* music = g.e.audio().music();
    ASSERT_NE(music, nullptr) << "the map's music plays";
    ASSERT_FLOAT_EQ(music->volume(), 1);
    g.e.world().Find("CanvasGlobal")->Find(popup)->SetActive(true);
    g.Settle(30);
    const std::string button = std::string("CanvasGlobal/") + popup + "/Image/Music";
    ASSERT_TRUE(g.e.ui().ClickPath(button)) << popup;
    EXPECT_FLOAT_EQ(music->volume(), 0) << popup;
    EXPECT_EQ(g.e.settings().GetInt("Music"), 0) << popup;
    ASSERT_TRUE(g.e.ui().ClickPath(button)) << popup;
    EXPECT_FLOAT_EQ(music->volume(), 1) << popup;
    EXPECT_EQ(g.e.audio().music(), music) << popup;
  }
}

TEST(SoundFlows, TheStartScreenPlaysMusicAtTheStoredSwitch) {
  for (int stored : {1, 0}) {
    Engine e{test::QuietConfig()};
    e.settings().SetInt("Lauched", 1);
    e.settings().SetInt("Music", stored);
    RegisterGameScenes(e, nullptr);
    e.LoadSceneNow("main");
    e.RunFrames(3);
    AudioSource* music = e.audio().music();
    ASSERT_NE(music, nullptr) << stored;
    EXPECT_TRUE(music->isPlaying());
    EXPECT_FLOAT_EQ(music->volume(), static_cast<float>(stored));
  }
}

TEST(SoundFlows, TheWinPopupHasItsTune) {
  const auto sim = test::WonLevelOne();
  ASSERT_TRUE(sim);
  bool won = false;
  for (const std::string& p : OpenPopups(sim->engine().world())) won = won || p == "MenuComplete";
  ASSERT_TRUE(won);
  AudioSource* music = sim->engine().audio().music();
  ASSERT_NE(music, nullptr);
  ASSERT_TRUE(music->clip);
  EXPECT_EQ(music->clip->name, "music_win");
}

}  // namespace
}  // namespace bc
