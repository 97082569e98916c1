// Sound as the player meets it: the music switch acts at once, the start
// screen and the win popup have music.
#include <gtest/gtest.h>

#include <vector>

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

// The switch changes the volume of the source that is already playing and stores the choice. Both
// popups with such a switch are tried, each in a fresh game.
TEST(SoundFlows, TheMusicSwitchActsOnThePlayingMusicAtOnce) {
  for (const char* popup : {"Settings", "MenuPause"}) {
    test::GameWithPlayer g;
    g.Settle(10);
    AudioSource* music = g.e.audio().music();
    ASSERT_NE(music, nullptr) << "the map's music plays";
    ASSERT_FLOAT_EQ(music->volume(), 1);
    // The popup is activated directly instead of through its opening button, then given 30 frames
    // to settle before the click.
    g.e.world().Find("CanvasGlobal")->Find(popup)->SetActive(true);
    g.Settle(30);
    const std::string button = std::string("CanvasGlobal/") + popup + "/Image/Music";
    ASSERT_TRUE(g.e.ui().ClickPath(button)) << popup;
    EXPECT_FLOAT_EQ(music->volume(), 0) << popup;
    EXPECT_EQ(g.e.settings().GetInt("Music"), 0) << popup;
    ASSERT_TRUE(g.e.ui().ClickPath(button)) << popup;
    EXPECT_FLOAT_EQ(music->volume(), 1) << popup;
    // The same pointer after off and on proves that the music was muted, not stopped and started
    // anew.
    EXPECT_EQ(g.e.audio().music(), music) << popup;
  }
}

// With the switch stored as off the music still plays, at volume 0, so a running source is there
// in both cases.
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

// How many components of a kind the world holds, wherever they are.
template <class T>
int CountIn(World& w) {
  int n = 0;
  for (GameObject* root : ObjectList(w.roots()))
    n += static_cast<int>(root->GetComponentsInChildren<T>(true).size());
  return n;
}

TEST(SoundFlows, StartScreenButtonsClick) {
  struct Case {
    bool signedIn;
    // Order matters: each click sets up the next. Cancel is reachable once the sign-in button has
    // opened the dialog, and No once Logout has asked its question.
    std::vector<const char*> buttons;
  };
  const Case cases[] = {
      // A provider's button, then the account dialog's cancel.
      {false, {"Canvas/SignInButton", "Canvas/AccountDialog/Image/Cancel", "Canvas/FsignInButton"}},
      // Logout, its question's no, then Play.
      {true, {"Canvas/LogoutButton", "Canvas/DialogConfirm/Image/No", "Canvas/Play"}},
  };
  for (const Case& c : cases) {
    Engine e{test::QuietConfig()};
    e.settings().SetInt("Lauched", 1);
    e.settings().SetInt("Sound", 1);
    // Signing in comes before the scene loads, so the start screen comes up with a player already
    // there.
    if (c.signedIn) e.auth().SignedIn({"uidPlayer0123456789012345678", "player@example.org", "Player"});
    RegisterGameScenes(e, nullptr);
    e.LoadSceneNow("main");
    e.RunFrames(3);
    auto clicks = [&] {
      int n = 0;
      // Adds 1 for each audible click. One played at volume 0 does not count, which is why the
      // sound switch is stored as on above.
      for (const Audio::Played& p : e.audio().played()) n += p.clip == "click" && p.volume > 0;
      return n;
    };
    for (const char* button : c.buttons) {
      const int before = clicks();
      ASSERT_TRUE(e.ui().ClickPath(button)) << button;
      e.RunFrames(1);
      // Exactly one more: a silent button would give before, a button wired twice before + 2.
      EXPECT_EQ(clicks(), before + 1) << button;
    }
  }
}

// The sound and music players made by the start screen must survive every scene change. Comparing
// Instance with the first pointers is not enough, since a duplicate could sit in the world
// unnoticed, so the components are counted too.
TEST(SoundFlows, OnePairOfPlayersServesBothScenesBackAndForth) {
  Engine e{test::QuietConfig()};
  e.settings().SetInt("Lauched", 1);
  e.settings().SetInt("Music", 1);
  // The two switches are stored with opposite values, so a player reading the other's switch would
  // show.
  e.settings().SetInt("Sound", 0);
  RegisterGameScenes(e, nullptr);
  e.LoadSceneNow("main");
  e.RunFrames(3);
  SoundBase* sound = SoundBase::Instance(e);
  MusicBase* music = MusicBase::Instance(e);
  ASSERT_NE(sound, nullptr) << "the start screen has a sound player";
  ASSERT_NE(music, nullptr) << "the start screen has a music player";
  ASSERT_NE(sound->audioSource.get(), nullptr);
  EXPECT_FLOAT_EQ(sound->audioSource->volume(), 0) << "the stored sound switch holds on the start screen";
  for (const char* scene : {"game", "main", "game", "main"}) {
    e.LoadScene(scene);
    e.RunFrames(10);
    EXPECT_EQ(SoundBase::Instance(e), sound) << scene;
    EXPECT_EQ(MusicBase::Instance(e), music) << scene;
    EXPECT_EQ(CountIn<SoundBase>(e.world()), 1) << scene;
    EXPECT_EQ(CountIn<MusicBase>(e.world()), 1) << scene;
    AudioSource* playing = e.audio().music();
    // The engine's current music must be the surviving player's own source, not one belonging to a
    // scene that was left.
    ASSERT_EQ(playing, music->source()) << scene;
    EXPECT_TRUE(playing->isPlaying()) << scene;
    ASSERT_TRUE(playing->clip) << scene;
    EXPECT_EQ(playing->clip->name, "music_map") << scene;
  }
}

TEST(SoundFlows, TheWinPopupHasItsTune) {
  const auto sim = test::WonLevelOne();
  ASSERT_TRUE(sim);
  bool won = false;
  // Other popups may be open as well, so one match among them is enough.
  for (const std::string& p : OpenPopups(sim->engine().world())) won = won || p == "MenuComplete";
  ASSERT_TRUE(won);
  AudioSource* music = sim->engine().audio().music();
  ASSERT_NE(music, nullptr);
  ASSERT_TRUE(music->clip);
  EXPECT_EQ(music->clip->name, "music_win");
}

}  // namespace
}  // namespace bc
