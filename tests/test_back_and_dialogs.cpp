// The back button in the game scene (Escape on the desktop, the browser's back
// gesture) and the order of popups and dialogs: the newest opened is on top,
// takes the pointer, and is the one back closes.
#include <gtest/gtest.h>

#include "platform/ui.h"
#include "platform/engine.h"
#include "tests/game_scene_fixture.h"
#include "ui/AnimationManager.h"
#include "ui/DialogStack.h"

namespace bc {
namespace {

struct Game : test::GameWithPlayer {
  test::Typist keys;
  Game() {
    e.backend(&keys);
    Settle(10);
  }
  ~Game() { e.backend(nullptr); }
  GameObject* Dialog(const std::string& name) { return e.world().Find("CanvasGlobal")->Find(name); }
  bool Open(const std::string& name) {
    GameObject* o = Dialog(name);
    return o && o->activeSelf();
  }
  void Back() {
    keys.Press(Key::Escape);
    while (!keys.frames.empty()) e.Frame();
    Settle(30);
  }
  bool Click(const std::string& path) {
    const bool ok = e.ui().ClickPath(path);
    Settle(30);
    return ok;
  }
  std::string Top() {
    GameObject* top = TopDialog(e.world());
    return top ? top->name() : "";
  }
  // The button a tap at the centre of the object at path reaches.
  Button* Tapped(const std::string& path) {
    const auto* rt = e.world().Find(path)->GetComponent<RectTransform>();
    return e.ui().ButtonAt(e.ui().ScreenRect(*rt).center());
  }
};

TEST(BackButton, OnTheBareMapAsksBeforeQuitting) {
  Game g;
  ASSERT_EQ(LevelManager::THIS(g.e)->gameStatus(), GameState::Map);
  ASSERT_EQ(g.Top(), "");
  g.Back();
  EXPECT_FALSE(g.e.quitRequested());
  EXPECT_TRUE(g.Open("QuitDialog"));
  // Back again is "No".
  g.Back();
  EXPECT_FALSE(g.Open("QuitDialog"));
  EXPECT_FALSE(g.e.quitRequested());
  g.Back();
  ASSERT_TRUE(g.Open("QuitDialog"));
  ASSERT_TRUE(g.Click("CanvasGlobal/QuitDialog/Image/No"));
  EXPECT_FALSE(g.Open("QuitDialog"));
  EXPECT_FALSE(g.e.quitRequested());
  g.Back();
  ASSERT_TRUE(g.Click("CanvasGlobal/QuitDialog/Image/Yes"));
  EXPECT_TRUE(g.e.quitRequested());
}

// Each popup or dialog that opens over the map closes on back, and only it.
TEST(BackButton, ClosesTheOpenPopupOrDialogOnTheMapInsteadOfQuitting) {
  struct Case {
    const char* opener;  // a button path, or the name of a popup to open directly
    const char* open;
  };
  for (const Case& c : {Case{"LevelsMap/Canvas/Bar/Settings", "Settings"}, Case{"LevelsMap/Canvas/Bar/BuyGems", "GemsShop"},
                        Case{"LevelsMap/Canvas/TokenBar/Withdraw", "Dialog"},
                        Case{"LevelsMap/Canvas/TokenBar/Premium", "DialogPremium"},
                        Case{"LevelsMap/Canvas/TokenBar/QOR", "DialogQOR"}, Case{"MenuPlay", "MenuPlay"},
                        Case{"BoostInfo", "BoostInfo"}, Case{"Reward", "Reward"}}) {
    Game g;
    if (std::string(c.opener).find('/') != std::string::npos) ASSERT_TRUE(g.Click(c.opener)) << c.opener;
    else g.Dialog(c.opener)->SetActive(true);
    g.Settle(30);
    ASSERT_TRUE(g.Open(c.open)) << c.open;
    g.Back();
    EXPECT_FALSE(g.Open(c.open)) << c.open;
    EXPECT_FALSE(g.Open("QuitDialog")) << c.open;
    EXPECT_FALSE(g.e.quitRequested()) << c.open;
    EXPECT_EQ(LevelManager::THIS(g.e)->gameStatus(), GameState::Map) << c.open;
  }
}

// A notice that must stay (maintenance) is not closed; back then asks about leaving.
TEST(BackButton, LeavesTheMaintenanceNoticeUpAndAsksAboutLeaving) {
  Game g;
  g.Dialog("DialogMaintenance")->SetActive(true);
  g.Back();
  EXPECT_TRUE(g.Open("DialogMaintenance"));
  EXPECT_EQ(g.Top(), "QuitDialog");
  EXPECT_FALSE(g.e.quitRequested());
}

TEST(DialogStack, TheStoresQuestionOpensAboveThePremiumDialogAndTakesTheTap) {
  Game g;
  ASSERT_TRUE(g.Click("LevelsMap/Canvas/TokenBar/Premium"));
  ASSERT_TRUE(g.Click("CanvasGlobal/DialogPremium/Image/ButtonGetPremium"));
  ASSERT_TRUE(g.Open("StoreDialog"));
  EXPECT_EQ(g.Top(), "StoreDialog");
  // A tap on the store's Buy reaches Buy, not the premium dialog under it.
  EXPECT_EQ(g.Tapped("CanvasGlobal/StoreDialog/Image/Cancel"),
            g.e.world().Find("CanvasGlobal/StoreDialog/Image/Cancel")->GetComponent<Button>());
  // Back answers the store first, then closes the premium dialog.
  g.Back();
  EXPECT_FALSE(g.Open("StoreDialog"));
  EXPECT_TRUE(g.Open("DialogPremium"));
  g.Back();
  EXPECT_FALSE(g.Open("DialogPremium"));
  EXPECT_FALSE(g.e.quitRequested());
}

// Every dialog that opens another: the second is on top, whatever order they were built in.
TEST(DialogStack, ADialogOpenedFromAnotherIsOnTop) {
  struct Case {
    const char* first;
    const char* button;  // under the first, opens the second
    const char* second;
    std::function<void(Game&)> before;
    bool firstStays = true;  // a gem pack's purchase closes the gem shop as it starts
  };
  const Case cases[] = {
      {"GemsShop", "CanvasGlobal/GemsShop/Image/Pack1/Buy", "StoreDialog", nullptr, false},
      {"LiveShop", "CanvasGlobal/LiveShop/Image/BuyLife", "GemsShop",
       [](Game& g) {
         g.init().SetGems(0);
         InitScript::Lifes(g.e) = 1;
       }},
      {"MenuPlay", "CanvasGlobal/MenuPlay/Image/Play", "LiveShop",
       [](Game& g) {
         InitScript::Lifes(g.e) = 0;
         g.e.settings().SetInt("Lifes", 0);
       }},
      {"MenuPlay", "CanvasGlobal/MenuPlay/Image/Boost1", "BoostShop", nullptr},
      {"DialogRestart", "CanvasGlobal/DialogRestart/Image/Restart", "StoreDialog", nullptr},
  };
  for (const Case& c : cases) {
    Game g;
    if (c.before) c.before(g);
    g.Dialog(c.first)->SetActive(true);
    g.Settle(30);
    ASSERT_TRUE(g.Click(c.button)) << c.button;
    ASSERT_TRUE(g.Open(c.second)) << c.second << " from " << c.first;
    EXPECT_EQ(g.Open(c.first), c.firstStays) << c.first;
    EXPECT_EQ(g.Top(), c.second) << c.first;
    g.Back();
    EXPECT_FALSE(g.Open(c.second)) << c.second;
    EXPECT_EQ(g.Top(), c.firstStays ? c.first : "") << c.first;
  }
}

// A text field asks for typed text while it shows, with its text and where it
// is, so that a phone's keyboard opens on a tap there (the withdrawal's address).
TEST(TextFields, TheAddressFieldAsksForTheKeyboardWhileItShows) {
  Game g;
  g.e.Frame();
  EXPECT_FALSE(g.e.input().textWanted());
  g.Dialog("DialogWithdraw")->SetActive(true);
  g.keys.Type("TJRab");
  g.e.Frame();
  g.e.Frame();
  ASSERT_TRUE(g.e.input().textWanted());
  EXPECT_EQ(g.e.input().textValue(), "TJRab");
  const Rect area = g.e.input().textArea();
  const Rect field = g.e.ui().ScreenRect(*g.Dialog("DialogWithdraw")->Find("Image/Address")->GetComponent<RectTransform>());
  EXPECT_FLOAT_EQ(area.x, field.x);
  EXPECT_FLOAT_EQ(area.width, field.width);
  EXPECT_GT(area.width, 400);
  g.Back();
  g.e.Frame();
  EXPECT_FALSE(g.e.input().textWanted());
}

}  // namespace
}  // namespace bc
