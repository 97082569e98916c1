// The game's screens with a game server's services: the start screen's
// account dialog takes a password (shown as stars) and signs in there, and
// the line above the scene says when the server cannot be reached.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "account/LocalAccountDialog.h"
#include "platform/engine.h"
#include "platform/remote_services.h"
#include "platform/render.h"
#include "platform/ui.h"
#include "scenes/GameScene.h"
#include "tests/engine_fixture.h"
#include "tests/game_scene_fixture.h"
#include "tests/remote_fake_server.h"

namespace bc {
namespace {

struct RemoteStartScreen {
  test::FakeGameServer server;
  Engine e{test::QuietConfig()};
  std::unique_ptr<RemoteServices> remote;
  test::Typist keys;
  RemoteStartScreen() {
    std::string error;
    remote = RemoteServices::Plug(e, server.url(), &error);
    e.backend(&keys);
    RegisterGameScenes(e, nullptr);
    e.LoadSceneNow("main");
    e.Frame();
  }
  ~RemoteStartScreen() {
    e.backend(nullptr);
    remote.reset();
  }
  std::string TextOf(const std::string& path) {
    GameObject* o = e.world().Find(path);
    return o ? o->GetComponent<Text>()->text : std::string("(missing)");
  }
  bool Shown(const std::string& path) {
    GameObject* o = e.world().Find(path);
    return o && o->activeInHierarchy();
  }
  // Frames in real time until the condition holds (the server answers between them).
  bool Until(const std::function<bool()>& done, double seconds = 5) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      e.Frame();
      if (keys.frames.empty() && done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
};

TEST(RemoteScreens, TheAccountDialogSignsInOnTheServerWithAPasswordShownAsStars) {
  RemoteStartScreen s;
  ASSERT_TRUE(s.e.ui().ClickPath("Canvas/SignInButton"));
  EXPECT_EQ(s.TextOf("Canvas/AccountDialog/Image/Heading"), "Sign in with Google\n(game server account)");
  EXPECT_EQ(s.TextOf("Canvas/AccountDialog/Image/NameCaption"), "Password");
  s.keys.Type("joy@example.org");
  s.keys.Press(Key::Tab);
  s.keys.Type("p\xc3\xa4ss word");  // nine characters, one of two bytes
  ASSERT_TRUE(s.Until([] { return true; }));
  EXPECT_EQ(s.TextOf("Canvas/AccountDialog/Image/Name/Text"), "*********|");
  s.keys.Press(Key::Return);
  ASSERT_TRUE(s.Until([&] { return s.e.auth().currentUser().has_value(); }));
  EXPECT_EQ(s.e.auth().currentUser()->userId, s.server.uidOf("joy@example.org"));
  const auto* dialog = s.e.world().FindObjectOfType<LocalAccountDialog>(true);
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->displayName.empty()) << "the dialog forgets the password once signed in";
  // The new player's import wrote the starting lives and gems to the server.
  ASSERT_TRUE(s.Until([&] { return s.server.Get("p/" + s.e.auth().currentUser()->userId + "/g").kind == Json::Kind::Number; }));
  EXPECT_FALSE(s.Shown("StorageNotice/Line"));

  // The server goes away: the game says it is offline, and what it writes waits.
  s.server.Stop();
  s.e.database().Set("p/" + s.e.auth().currentUser()->userId + "/lf", int64_t{7});
  ASSERT_TRUE(s.Until([&] { return s.Shown("StorageNotice/Line"); }));
  EXPECT_NE(s.TextOf("StorageNotice/Line").find("Offline: the game server cannot be reached"), std::string::npos);
  EXPECT_EQ(s.e.storageFailures(), 0);
  s.server.Start();
  ASSERT_TRUE(s.Until([&] { return !s.Shown("StorageNotice/Line"); }, 10));
  EXPECT_EQ(s.server.Get("p/" + s.e.auth().currentUser()->userId + "/lf").number, 7);
}

TEST(RemoteScreens, AnAddressThatWouldCarryThePasswordInTheClearIsRefused) {
  Engine e{test::QuietConfig()};
  std::string error;
  EXPECT_FALSE(RemoteServices::Plug(e, "http://game.example.org", &error));
  EXPECT_NE(error.find("https"), std::string::npos);
  EXPECT_FALSE(e.auth().passwordSignIn());
}

}  // namespace
}  // namespace bc
