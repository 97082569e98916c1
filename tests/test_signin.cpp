/*
 * Signs players in on a quiet engine and checks what reaches the cloud record, the local settings
 * and the start screen. Tests with the SignIn fixture run the SignUpIn component alone and call it
 * or the auth service directly; those with StartScreen load the scene and mostly go through clicks
 * and queued keys. A sign-in takes effect over several frames, so the tests run some, through
 * Settle or Run for instance, before they check its results.
 */
#include <gtest/gtest.h>


#include "account/InitScript.h"
#include "account/SignUpIn.h"
#include "platform/ui.h"
#include "scenes/GameScene.h"
#include "tests/engine_fixture.h"
#include "tests/game_scene_fixture.h"

namespace bc {
namespace {

struct SignIn {
  Engine e{test::QuietConfig()};
  SignUpIn* screen = nullptr;
  // The cast is unchecked: it relies on the quiet configuration giving the engine a
  // MemoryDatabase.
  MemoryDatabase& db() { return static_cast<MemoryDatabase&>(e.database()); }
  SignIn() { screen = e.world().CreateObject("SignUpIn")->AddComponent<SignUpIn>(); }
  void Settle() {
    for (int i = 0; i < 5; ++i) e.Frame();
  }
};

TEST(SignIn, NewPlayerGetsTenLivesAndGems) {
  SignIn s;
  s.e.Frame();
  s.screen->SignInLocal("new@example.org", "New");
  s.Settle();
  ASSERT_TRUE(s.screen->FBuser);
  // The same two tens must show in the cloud record, under p/ and the user id, and in the local
  // settings.
  const std::string p = "p/" + s.screen->FBuser->userId;
  EXPECT_EQ(s.db().Get(p + "/lf"), DbValue(int64_t{10}));
  EXPECT_EQ(s.db().Get(p + "/g"), DbValue(int64_t{10}));
  EXPECT_EQ(s.e.settings().GetInt("Lifes"), 10);
  EXPECT_EQ(s.e.settings().GetInt("Gems"), 10);
}

TEST(SignIn, StarsImportFillsGapsWithThreeAndClearsTheRest) {
  SignIn s;
  // The player is reported before the record is filled. That works because the import does its
  // reading in the frames Settle runs, after the Set calls.
  s.e.auth().SignedIn({"uid123456789", "a@b.c", "A"});
  const std::string p = "p/uid123456789";
  s.db().Set(p + "/l/1", int64_t{2});
  s.db().Set(p + "/l/2", int64_t{1});
  s.db().Set(p + "/l/4", int64_t{3});
  s.db().Set(p + "/lf", int64_t{4});
  s.db().Set(p + "/g", int64_t{77});
  s.e.settings().SetInt(InitScript::GetLevelKey(9), 3);  // stale local stars beyond the cloud's
  s.Settle();
  // Index 0 is a filler so that a level is its own index. Level 3 is missing between 2 and 4 and
  // gets three stars; level 5 lies past the last entry and gets none.
  const int expected[] = {0, 2, 1, 3, 3, 0};
  for (int level = 1; level <= 5; ++level)
    EXPECT_EQ(s.e.settings().GetInt(InitScript::GetLevelKey(level)), expected[level]) << level;
  EXPECT_EQ(s.e.settings().GetInt(InitScript::GetLevelKey(9)), 0);
  EXPECT_EQ(s.db().Get(p + "/l/3"), DbValue(int64_t{3}));  // the gap is written back
  // Levels 1 to 4 add up as 2 + 1 + 3 + 3 = 9, the filled gap included.
  EXPECT_EQ(s.e.settings().GetInt("digitNum"), 9);
  EXPECT_EQ(s.e.settings().GetInt("Lifes"), 4);
  EXPECT_EQ(s.e.settings().GetInt("Gems"), 77);
}

// An entry the import cannot read is never taken for a gap, which would give
// every later level three stars and complete the journey.
TEST(SignIn, StarsImportNeverTakesAnEntryItCannotReadForAGap) {
  struct Case {
    const char* name;
    const char* level5;   // the cloud's entry of level 5 (levels 1 to 10 hold 2 stars)
    bool faultFirst;      // the first read of the stars faults
    int local5, digitNum;
  };
  // Nine readable levels with 2 stars make 18; when level 5 is readable as well, the sum is 20.
  const Case cases[] = {
      {"an entry that is not a number", "lots", false, 0, 18},
      {"stars out of range", "9", false, 0, 18},
      {"a read that faults, tried again", "2", true, 2, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignIn s;
    const std::string p = "p/uid123456789";
    for (int level = 1; level <= 10; ++level) s.db().Set(p + "/l/" + std::to_string(level), int64_t{2});
    // This replaces the number the loop stored for level 5 with a text; the text "2" still imports
    // as two stars.
    s.db().Set(p + "/l/5", std::string(c.level5));
    s.e.settings().SetInt(InitScript::GetLevelKey(40), 3);  // stale local stars
    s.db().faultReads(c.faultFirst);
    s.e.auth().SignedIn({"uid123456789", "a@b.c", "A"});
    s.Settle();
    if (c.faultFirst) {
      EXPECT_EQ(s.e.settings().GetInt(InitScript::GetLevelKey(1)), 0);  // nothing imported yet
      s.db().faultReads(false);
      // Once reads work again, three seconds give the import time to try again without a new
      // sign-in report.
      s.e.RunSeconds(3);
    }
    EXPECT_EQ(s.e.settings().GetInt(InitScript::GetLevelKey(4)), 2);
    EXPECT_EQ(s.e.settings().GetInt(InitScript::GetLevelKey(5)), c.local5);
    for (int level : {11, 40, 100}) EXPECT_EQ(s.e.settings().GetInt(InitScript::GetLevelKey(level)), 0) << level;
    EXPECT_EQ(s.db().Get(p + "/l/5"), DbValue(std::string(c.level5)));  // never overwritten
    // Nothing may be written past level 10, the cloud's last entry, where a false gap would show
    // as stored stars.
    EXPECT_FALSE(s.db().Get(p + "/l/11"));
    EXPECT_FALSE(s.db().Get(p + "/l/100"));
    EXPECT_EQ(s.e.settings().GetInt("digitNum"), c.digitNum);
  }
}

// However often the service reports the player, and whether or not the cloud
// holds any stars, "digitNum" is the stars of the cloud's journey, once.
TEST(SignIn, StarsImportRebuildsTheJourneysStarsAtEveryReport) {
  struct Case {
    const char* name;
    int levels;  // levels 1 to this hold 3 stars in the cloud
    int reports;
    int digitNum;
  };
  const Case cases[] = {
      {"reported twice", 10, 2, 30}, {"reported three times", 10, 3, 30}, {"no stars in the cloud", 0, 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignIn s;
    const std::string p = "p/uid123456789";
    for (int level = 1; level <= c.levels; ++level) s.db().Set(p + "/l/" + std::to_string(level), int64_t{3});
    s.e.settings().SetInt("digitNum", 45);  // left from another journey or player
    s.e.settings().SetInt(InitScript::GetLevelKey(1), 2);
    for (int i = 0; i < c.reports; ++i) {
      s.e.auth().SignedIn({"uid123456789", "a@b.c", "A"});
      s.Settle();
    }
    // Ten levels of 3 stars make 30 after two reports or three: the sum is built anew, neither
    // added to the 45 nor counted twice.
    EXPECT_EQ(s.e.settings().GetInt("digitNum"), c.digitNum);
    EXPECT_EQ(s.e.settings().GetInt(InitScript::GetLevelKey(1)), c.levels ? 3 : 0);
  }
}

struct StartScreen {
  Engine e{test::QuietConfig()};
  test::Typist keys;
  StartScreen() {
    e.backend(&keys);
    RegisterGameScenes(e, nullptr);
    e.LoadSceneNow("main");
    e.Frame();
  }
  // The member keys is declared after e and so destroyed before it; the engine has to let go of
  // the backend first.
  ~StartScreen() { e.backend(nullptr); }
  // A name that is not found answers false, the same as an inactive object.
  bool Shown(const std::string& name) {
    GameObject* o = e.world().Find("Canvas")->Find(name);
    return o && o->activeSelf();
  }
  std::string TextOf(const std::string& path) {
    GameObject* o = e.world().Find("Canvas")->Find(path);
    return o ? o->GetComponent<Text>()->text : std::string("(missing)");
  }
  // Runs one frame at a time until the queued keys are used up, then five more for what the last
  // key set off.
  void Run() {
    while (!keys.frames.empty()) e.Frame();
    e.RunFrames(5);
  }
};

TEST(SignIn, LocalAccountDialogSignsInWithTypedEmailAndName) {
  StartScreen s;
  for (const char* b : {"SignInButton", "FsignInButton"}) EXPECT_TRUE(s.Shown(b)) << b;
  for (const char* b : {"Play", "LogoutButton", "AccountDialog"}) EXPECT_FALSE(s.Shown(b)) << b;
  auto* policy = s.e.world().Find("Canvas/PolicyButton")->GetComponent<RectTransform>();
  // Taken while signed out; signing in is expected to lower the button's x by 110 from here.
  const float policyX = policy->anchoredPosition.x;
  ASSERT_TRUE(s.e.ui().ClickPath("Canvas/FsignInButton"));
  ASSERT_TRUE(s.Shown("AccountDialog"));
  EXPECT_EQ(s.TextOf("AccountDialog/Image/Heading"), "Sign in with Facebook\n(local account)");
  s.keys.Type("ann@example.org");
  s.keys.Press(Key::Tab);
  // The name grows to "Zo" and the two-byte letter, goes back to "Zo", then becomes "Zoe". If
  // Backspace took one byte only, half a letter would remain before the e.
  s.keys.Type("Zo\xc3\xab");  // a letter of two bytes, taken back whole
  s.keys.Press(Key::Backspace);
  s.keys.Type("e\x01");  // control characters are not text
  s.Run();
  EXPECT_EQ(s.TextOf("AccountDialog/Image/Email/Text"), "ann@example.org");
  // The bar stands in the field being typed in; the e-mail field is without it after Tab moved on.
  EXPECT_EQ(s.TextOf("AccountDialog/Image/Name/Text"), "Zoe|");
  s.keys.Press(Key::Return);
  s.Run();
  const auto& user = s.e.auth().currentUser();
  ASSERT_TRUE(user);
  EXPECT_EQ(user->email, "ann@example.org");
  EXPECT_EQ(user->displayName, "Zoe");
  EXPECT_FALSE(s.Shown("AccountDialog"));
  for (const char* b : {"Play", "LogoutButton"}) EXPECT_TRUE(s.Shown(b)) << b;
  for (const char* b : {"SignInButton", "FsignInButton"}) EXPECT_FALSE(s.Shown(b)) << b;
  EXPECT_EQ(s.TextOf("Account"), "Email: ann@example.org\nAccount ID: " + user->userId.substr(0, 10));
  EXPECT_FLOAT_EQ(policy->anchoredPosition.x, policyX - 110);
  EXPECT_EQ(s.e.settings().GetInt("Lifes"), 10);  // the new player's import
}

TEST(SignIn, RefusedSignInShowsWhyAndEscapeClosesTheDialogBeforeQuitting) {
  StartScreen s;
  ASSERT_TRUE(s.e.ui().ClickPath("Canvas/SignInButton"));
  s.keys.Type("nobody");
  s.keys.Press(Key::Return);
  s.Run();
  EXPECT_FALSE(s.e.auth().currentUser());
  EXPECT_TRUE(s.Shown("AccountDialog"));
  EXPECT_EQ(s.TextOf("AccountDialog/Image/Error"), "enter an e-mail address and a name");
  s.keys.Press(Key::Escape);
  s.Run();
  EXPECT_FALSE(s.Shown("AccountDialog"));
  EXPECT_FALSE(s.e.quitRequested());
  // With the dialog gone, the same key now reaches the screen and asks to quit.
  s.keys.Press(Key::Escape);
  s.Run();
  EXPECT_TRUE(s.e.quitRequested());
}

// An address longer than an e-mail address may be is refused whole, never cut
// to a shorter one that would sign in as another account.
TEST(SignIn, AnAddressTooLongIsRefusedNotCut) {
  StartScreen s;
  ASSERT_TRUE(s.e.ui().ClickPath("Canvas/SignInButton"));
  // 250 letters and the 12 characters of "@example.org" make 262, over the limit of 254.
  s.keys.Type(std::string(250, 'a') + "@example.org");
  s.keys.Press(Key::Tab);
  s.keys.Type("Ann");
  s.keys.Press(Key::Return);
  s.Run();
  EXPECT_FALSE(s.e.auth().currentUser());
  EXPECT_EQ(s.TextOf("AccountDialog/Image/Error"), "That e-mail address is too long (254 characters at most)");
  EXPECT_TRUE(s.Shown("AccountDialog"));
}

// A player still signed in from an earlier run goes straight to Play.
TEST(SignIn, KeptSessionShowsPlayOnTheStartScreen) {
  Engine e{test::QuietConfig()};
  // Signed in before the scene loads, so the screen must find the player already there rather than
  // react to a new report.
  e.auth().SignedIn({"uid0123456789abcdefghijklmnop", "a@b.c", "A"});
  RegisterGameScenes(e, nullptr);
  e.LoadSceneNow("main");
  e.RunFrames(5);
  auto shown = [&](const char* name) {
    GameObject* o = e.world().Find("Canvas")->Find(name);
    return o && o->activeSelf();
  };
  EXPECT_TRUE(shown("Play"));
  EXPECT_TRUE(shown("LogoutButton"));
  EXPECT_FALSE(shown("SignInButton"));
}

TEST(SignIn, LogoutAsksThenSignsOutAndStaysOnTheStartScreen) {
  StartScreen s;
  auto* policy = s.e.world().Find("Canvas/PolicyButton")->GetComponent<RectTransform>();
  // The signed-out place, to which the button must return after logout and from which the second
  // sign-in must move it by 110 once, not twice.
  const float policyX = policy->anchoredPosition.x;
  s.e.auth().SignedIn({"uid0123456789abcdefghijklmnop", "a@b.c", "A"});
  s.Run();
  ASSERT_TRUE(s.Shown("LogoutButton"));
  ASSERT_TRUE(s.e.ui().ClickPath("Canvas/LogoutButton"));
  EXPECT_TRUE(s.Shown("DialogConfirm"));
  ASSERT_TRUE(s.e.ui().ClickPath("Canvas/DialogConfirm/Image/No"));
  EXPECT_TRUE(s.e.auth().currentUser());
  // The back button closes the question instead of leaving.
  ASSERT_TRUE(s.e.ui().ClickPath("Canvas/LogoutButton"));
  s.keys.Press(Key::Escape);
  s.Run();
  EXPECT_FALSE(s.Shown("DialogConfirm"));
  EXPECT_FALSE(s.e.quitRequested());
  ASSERT_TRUE(s.e.ui().ClickPath("Canvas/LogoutButton"));
  ASSERT_TRUE(s.e.ui().ClickPath("Canvas/DialogConfirm/Image/Yes"));
  s.Run();
  EXPECT_FALSE(s.e.auth().currentUser());
  EXPECT_FALSE(s.e.quitRequested());
  EXPECT_EQ(s.e.activeScene(), "main");
  for (const char* b : {"SignInButton", "FsignInButton"}) EXPECT_TRUE(s.Shown(b)) << b;
  for (const char* b : {"Play", "LogoutButton"}) EXPECT_FALSE(s.Shown(b)) << b;
  EXPECT_EQ(s.TextOf("Account"), "");
  EXPECT_FLOAT_EQ(policy->anchoredPosition.x, policyX);
  // Signing in again works as the first time did.
  s.e.auth().SignedIn({"uid0123456789abcdefghijklmnop", "a@b.c", "A"});
  s.Run();
  EXPECT_TRUE(s.Shown("Play"));
  EXPECT_FLOAT_EQ(policy->anchoredPosition.x, policyX - 110);
}

}  // namespace
}  // namespace bc
