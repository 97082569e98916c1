// The game scene's side of the cloud profile: a new player's profile, the
// journey completion check, the token reward of a won level, the withdrawal
// checks and request, the premium dialog's reward line, and the map's token
// bar leading through the withdrawal dialogs.
#include <gtest/gtest.h>

#include <optional>

#include "platform/ui.h"
#include "ui/AnimationManager.h"
#include "ui/LevelsMap.h"
#include "tests/game_scene_fixture.h"

namespace bc {
namespace {

using test::GameWithPlayer;

// Makes a fresh object with a Text on it. Tests assign the result to InitScript's label fields, so
// they can set what a method reads and see what it writes apart from the scene's own labels.
Text* NewText(World& w, const std::string& name) { return w.CreateObject(name)->AddComponent<Text>(); }

// Proper Tron addresses (version 0x41, twenty bytes, checksum), and one typed with spaces.
const std::string kAddress = "TF1AK4bZ7EfuUNAvbaQgpb9HceGqEevhGq";
const std::string kOther = "TBXSw8fM4jpQkGc6zZjsVABFpVN7UvXPdV";
// Must stay the same characters as kAddress with only spaces added, because the withdrawal tests
// type this and expect kAddress to be stored and shown.
const std::string kSpaced = "TF1AK4 bZ7EfuUNAvbaQgpb9 HceGqEevhGq";

// Writes three stars for each of levels 1 to 100 straight into the player's "l" node. It touches
// neither the balance nor any local setting, so a test that needs those seeds them itself.
void CompleteJourney(GameWithPlayer& g) {
  for (int level = 1; level <= 100; ++level) g.db().Set(g.p + "/l/" + std::to_string(level), int64_t{3});
}

// The fixture gets no seeding function here, so the values found after Settle are those the game
// itself wrote for a player without a profile.
TEST(CloudProfile, NewPlayerGetsAProfileWithTenLivesAndGems) {
  GameWithPlayer g;
  g.Settle();
  // The types are spelled out because DbValue is a variant: it compares the held type before the
  // content, so a number stored as a string would not match. A missing child does not match
  // either.
  const std::pair<const char*, DbValue> expected[] = {
      {"e", std::string("player@example.org")}, {"lf", int64_t{10}}, {"g", int64_t{10}},
      {"qor", int64_t{0}},                      {"v", std::string("f")}};
  for (const auto& [child, value] : expected) EXPECT_EQ(g.db().Get(g.p + "/" + child), value) << child;
  const auto date = g.db().Get(g.p + "/d");
  ASSERT_TRUE(date && std::holds_alternative<std::string>(*date));
  EXPECT_EQ(std::get<std::string>(*date).size(), 10u);  // dd/MM/yyyy
  EXPECT_EQ(std::get<std::string>(*date)[2], '/');
}

// Completion needs two things at once: a hundred children under "l" and a child for level 100. The
// second case has the count without the level, the third has neither.
TEST(CloudProfile, JourneyIsCompleteWithAHundredLevelsAndTheLastWon) {
  struct Case {
    const char* name;
    int levels;      // children 1..levels of "l"
    int last;        // stars of "l/100", 0 for none
    bool canWithdraw;
  };
  const Case cases[] = {
      {"a hundred levels, the last with two stars", 100, 2, true},
      {"a hundred children but no level 100", 99, 0, false},
      {"ninety-nine levels", 99, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameWithPlayer g([&c](GameWithPlayer& g) {
      // How the three cases come out: 100 and 2 writes levels 1 to 100, then raises level 100 to
      // two stars; 99 and 0 writes 99 levels plus "l/101", which makes a hundred children without
      // level 100; 99 and -1 stops at 99 children, since -1 matches neither condition below.
      for (int level = 1; level <= c.levels; ++level) g.db().Set(g.p + "/l/" + std::to_string(level), int64_t{1});
      if (c.last > 0) g.db().Set(g.p + "/l/100", int64_t{c.last});
      if (c.last == 0) g.db().Set(g.p + "/l/101", int64_t{1});  // the hundredth child is another level
      g.db().Set(g.p + "/qor", int64_t{0});
    });
    g.Settle();
    EXPECT_EQ(g.init().canWithdraw, c.canWithdraw);
    EXPECT_EQ(g.db().Get(g.p + "/r").has_value(), c.canWithdraw);  // the check starts the restart count
  }
}

// Builds its own Engine instead of using the player fixture, because the developer switch is part
// of the configuration handed to the constructor.
TEST(CloudProfile, DevelopmentKeyWorksOnlyWithTheDeveloperSwitch) {
  for (const bool developer : {false, true}) {
    SCOPED_TRACE(developer ? "developer switch" : "a player's game");
    EngineConfig config = test::QuietConfig();
    config.developer = developer;
    Engine e{config};
    test::Typist keys;
    e.backend(&keys);
    RegisterGameScenes(e, nullptr);
    e.LoadSceneNow("game");
    // Frames run before the key press so that the scene is up to receive it, and again afterwards
    // so that the press is handled before the settings are read.
    e.RunFrames(2);
    keys.Press(Key::U);
    e.RunFrames(3);
    EXPECT_EQ(e.settings().GetInt(InitScript::GetLevelKey(1)), developer ? 1 : 0);
    EXPECT_EQ(e.settings().GetInt(InitScript::GetLevelKey(50)), developer ? 1 : 0);
    // The typist is declared after the engine and so is destroyed first; detaching it keeps the
    // engine from holding a pointer to a dead backend.
    e.backend(nullptr);
  }
}

// Closing the level-complete popup of the map's last level asks the cloud
// whether the journey is complete; the local stars alone open nothing.
TEST(CloudProfile, WithdrawalOpensOnlyWhenTheCloudHoldsTheJourneyComplete) {
  struct Case {
    const char* name;
    int firstLevel;  // the cloud holds stars for levels firstLevel to 100
    bool canWithdraw;
  };
  const Case cases[] = {{"only the last level won", 100, false}, {"every level won", 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameWithPlayer g([&c](GameWithPlayer& g) {
      g.db().Set(g.p + "/qor", int64_t{500});
      g.db().Set(g.p + "/r", int64_t{0});
      // Stops at 99 in both cases, so the journey is still incomplete when the scene first
      // settles. With firstLevel at 100 the loop writes nothing at all.
      for (int level = c.firstLevel; level <= 99; ++level) g.db().Set(g.p + "/l/" + std::to_string(level), int64_t{1});
      // The local stars are full in both cases, so the differing outcome can only come from what
      // the cloud holds.
      for (int level = 1; level <= 100; ++level) g.e.settings().SetInt(InitScript::GetLevelKey(level), 1);
    });
    g.Settle();
    // Guards the setup: if the check at scene start had already allowed withdrawal, the popup's
    // own check below would prove nothing.
    ASSERT_FALSE(g.init().canWithdraw);
    g.db().Set(g.p + "/l/100", int64_t{2});  // the last level's reward has landed
    World& w = g.e.world();
    // Marks the map's last level as the one just played, which is the condition for the closing
    // popup to ask the cloud.
    g.e.settings().SetInt("OpenLevel", MapLevelCount(w));
    GameObject* cg = w.Find("CanvasGlobal");
    auto* complete = cg->Find("MenuComplete")->GetComponent<AnimationManager>();
    complete->gameObject().SetActive(true);
    complete->CloseMenu();
    g.Settle();
    EXPECT_EQ(g.init().canWithdraw, c.canWithdraw);
    // The button can be clicked in either case; what differs is whether the withdrawal dialog
    // opens.
    ASSERT_TRUE(g.e.ui().ClickPath("LevelsMap/Canvas/TokenBar/Withdraw"));
    EXPECT_EQ(cg->Find("DialogWithdraw")->activeSelf(), c.canWithdraw);
  }
}

// Pays the difference between the stars just won and those stored for the level, times the
// profile's rate. Two stars at 10 give 20, so 40 becomes 60; the third star at the premium rate of
// 30 gives 90; a repeat with three stars has no new star and pays 0. The steps share one game, so
// their order matters.
TEST(CloudProfile, WonLevelPaysForItsNewStarsOnly) {
  struct Step {
    const char* name;
    int stars;
    bool premium;
    const char* shown;
    int64_t balance;
    int64_t storedStars;
    int digitNum;
  };
  // One level played three times in a journey, starting from a balance of 40.
  const Step steps[] = {
      {"first win with two stars", 2, false, "20 QOR", 60, 2, 2},
      {"three stars as a premium player", 3, true, "30 QOR", 90, 3, 3},
      {"three stars again", 3, true, "0 QOR", 90, 3, 3},
  };
  GameWithPlayer g([](GameWithPlayer& g) { g.db().Set(g.p + "/qor", int64_t{40}); });
  g.Settle();
  LevelManager* lm = LevelManager::THIS(g.e);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    g.db().Set(g.p + "/v", std::string(s.premium ? "t" : "f"));  // the rate is the profile's to say
    lm->currentLevel = 7;
    lm->stars = s.stars;
    // Puts the waiting text back, so that the amount left by the step before cannot pass for this
    // step's result.
    lm->QorScore->text = "Loading...";
    lm->StartCloudReward();
    g.Settle();
    EXPECT_EQ(lm->QorScore->text, s.shown);
    EXPECT_EQ(g.db().Get(g.p + "/qor"), DbValue(s.balance));
    EXPECT_EQ(g.db().Get(g.p + "/l/7"), DbValue(s.storedStars));
    // Only level 7 has stars in this game, so the level's own count, "ts" and the local "digitNum"
    // come out equal at every step.
    EXPECT_EQ(g.db().Get(g.p + "/ts"), DbValue(s.storedStars));
    EXPECT_EQ(g.e.settings().GetInt("digitNum"), s.digitNum);
  }
}

// Restarting right after the first journey, before anything wrote "r", still
// ends premium and the journey's stars, so the next journey earns at the
// standard rate and premium cannot pay again for stars already paid.
TEST(CloudProfile, RestartEndsPremiumAndTheJourneyWhetherOrNotItRestartedBefore) {
  struct Case {
    const char* name;
    std::optional<int64_t> restarts;  // "r" before the restart
    int64_t after;
  };
  // A missing "r" counts as zero, so the first restart stores 1; a stored 2 becomes 3.
  const Case cases[] = {{"first journey, no restart count yet", std::nullopt, 1}, {"third journey", 2, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameWithPlayer g([&c](GameWithPlayer& g) {
      for (int level = 1; level <= 99; ++level) g.db().Set(g.p + "/l/" + std::to_string(level), int64_t{3});
      g.db().Set(g.p + "/qor", int64_t{9000});
      g.db().Set(g.p + "/v", std::string("t"));
      if (c.restarts) g.db().Set(g.p + "/r", *c.restarts);
      // 99 levels at three stars each make 297; level 100 brings it to 300 below, in step with the
      // stars put in the cloud.
      g.e.settings().SetInt("digitNum", 297);
    });
    g.Settle();
    // Level 100 is won: the restart button shows before any completion check has run.
    g.db().Set(g.p + "/l/100", int64_t{3});
    g.e.settings().SetInt(InitScript::GetLevelKey(100), 3);
    g.e.settings().SetInt("digitNum", 300);
    // Confirms that the profile's "t" has reached InitScript before the restart; otherwise the
    // button would not take the free premium path.
    ASSERT_EQ(g.init().isVip, "t");
    g.init().buyRestart();  // free for premium
    g.Settle();
    EXPECT_EQ(g.db().Get(g.p + "/r"), DbValue(c.after));
    EXPECT_EQ(g.db().Get(g.p + "/v"), DbValue(std::string("f")));
    EXPECT_FALSE(g.db().Get(g.p + "/l/100"));
    EXPECT_EQ(g.db().Get(g.p + "/qor"), DbValue(int64_t{9000}));  // the balance stays
    EXPECT_EQ(g.e.settings().GetInt("digitNum"), 0);
    EXPECT_EQ(g.e.settings().GetInt(InitScript::GetLevelKey(100)), 0);
    // g.init() is asked again rather than kept from before, because a successful restart reloads
    // the scene and with it InitScript.
    EXPECT_NE(g.init().isVip, "t");
  }
}

// A restart the cloud could not store changes nothing, locally or there.
TEST(CloudProfile, RestartThatCannotBeStoredChangesNothing) {
  GameWithPlayer g([](GameWithPlayer& g) {
    g.db().Set(g.p + "/l/1", int64_t{3});
    g.db().Set(g.p + "/v", std::string("t"));
    g.db().Set(g.p + "/qor", int64_t{0});
    g.e.settings().SetInt(InitScript::GetLevelKey(1), 3);
    g.e.settings().SetInt("digitNum", 3);
  });
  g.Settle();
  // A Ref turns false once its object is destroyed, and a reload would destroy this InitScript, so
  // the Ref still holding shows that the scene was kept.
  const Ref<InitScript> first(&g.init());
  // The fault is switched on only after the profile has loaded, so that it hits the restart alone,
  // and off again before the checks below read the database.
  g.db().faultReads(true);
  g.init().RestartGame();
  g.Settle();
  g.db().faultReads(false);
  EXPECT_TRUE(first);  // no reload
  EXPECT_EQ(g.db().Get(g.p + "/l/1"), DbValue(int64_t{3}));
  EXPECT_EQ(g.db().Get(g.p + "/v"), DbValue(std::string("t")));
  EXPECT_EQ(g.e.settings().GetInt(InitScript::GetLevelKey(1)), 3);
  EXPECT_EQ(g.e.settings().GetInt("digitNum"), 3);
}

// With a balance that is not a number there is nothing to add to, so the reward leaves the waiting
// text and stores no stars. Storing them unpaid would lose the reward, since a later win pays only
// for stars above the stored count.
TEST(CloudProfile, RewardWaitsWithoutABalance) {
  GameWithPlayer g([](GameWithPlayer& g) { g.db().Set(g.p + "/qor", std::string("not a number")); });
  g.Settle();
  LevelManager* lm = LevelManager::THIS(g.e);
  lm->stars = 3;
  lm->QorScore->text = "Loading...";
  lm->StartCloudReward();
  g.Settle();
  EXPECT_EQ(lm->QorScore->text, "Loading...");
  EXPECT_FALSE(g.db().Get(g.p + "/l/1"));
}

TEST(CloudProfile, WithdrawalChecksTheAddressAndTheBalanceInOrder) {
  struct Case {
    std::string address;
    const char* balance;
    std::string shown;  // the error, or the confirmation's question
  };
  // The rows also fix the order of the checks. "T.xyz" with 0 reports the balance, but with 500
  // the address, so the balance is looked at before the characters. With 500 it gets the short
  // message and not the one about length, so the full check comes last. A balance that is not a
  // number falls under the minimum rather than counting as zero. A leading space is refused, while
  // spaces further in are dropped.
  const Case cases[] = {
      {"", "150", "Enter a valid Tron Address"},
      {" ", "150", "Enter a valid Tron Address"},
      {" TXYZ", "150", "Enter a valid Tron Address"},
      {"XYZ", "150", "Enter a valid Tron Address"},
      {"TXYZ", "0", "You don't have any QOR to withdraw"},
      {"TXYZ", "99", "100 QOR minimum to withdraw"},
      {"TXYZ", "Loading...", "100 QOR minimum to withdraw"},
      {"T.xyz", "500", "Enter a valid Tron Address"},
      {"Ta@b", "500", "Enter a valid Tron Address"},
      {"T.xyz", "0", "You don't have any QOR to withdraw"},
      // The full check the operators make, saying what is wrong.
      {"TXYZ", "150", "Enter a valid Tron Address: it is 4 characters long, not 34"},
      {kAddress.substr(0, 33) + "0", "150", "Enter a valid Tron Address: it holds a character that is not base58"},
      {kAddress.substr(0, 33) + (kAddress[33] == 'q' ? "r" : "q"), "150",
       "Enter a valid Tron Address: it has a wrong checksum"},
      {kAddress, "150", "Withdraw 150 QOR to " + kAddress + "?"},
      {kSpaced, "100", "Withdraw 100 QOR to " + kAddress + "?"},
  };
  GameWithPlayer g;
  World& w = g.e.world();
  InitScript& is = g.init();
  // The fields are pointed at objects of the test's own. The loop below runs no frames, so no
  // listener can overwrite the balance typed into the label, and each result must be there as soon
  // as CheckWithdraw returns.
  is.tronAddress = NewText(w, "Address");
  is.QorBalance = NewText(w, "Balance");
  is.errorMessage = NewText(w, "Error");
  is.confirmRedeem = NewText(w, "Confirm");
  is.DialogConfirm = w.CreateObject("DialogConfirm");
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.address + "\" with " + c.balance);
    is.tronAddress->text = c.address;
    is.QorBalance->text = c.balance;
    is.errorMessage->text.clear();
    is.confirmRedeem->text.clear();
    is.errorMessage->gameObject().SetActive(false);
    is.DialogConfirm->SetActive(false);
    is.CheckWithdraw();
    // The expected text itself tells which label to read: the confirmation's question begins with
    // "Withdraw", and none of the error texts do.
    const bool confirmed = c.shown.starts_with("Withdraw");
    EXPECT_EQ(confirmed ? is.confirmRedeem->text : is.errorMessage->text, c.shown);
    EXPECT_EQ(is.DialogConfirm->activeSelf(), confirmed);
    EXPECT_EQ(is.errorMessage->gameObject().activeSelf(), !confirmed);
  }
  // An error line goes after five seconds.
  is.tronAddress->text = "";
  is.CheckWithdraw();
  // 4.9 seconds and then 0.2 more bracket the five-second limit from both sides, leaving room for
  // the length of a frame.
  g.e.RunSeconds(4.9);
  EXPECT_TRUE(is.errorMessage->gameObject().activeSelf());
  g.e.RunSeconds(0.2);
  EXPECT_FALSE(is.errorMessage->gameObject().activeSelf());
}

TEST(CloudProfile, WithdrawalRequestCarriesTheAddressWithoutSpaces) {
  GameWithPlayer g([](GameWithPlayer& g) {
    g.db().Set(g.p + "/qor", int64_t{100});
    // The request is granted only when the cloud holds all hundred levels, so the journey is
    // seeded along with a balance of exactly the minimum.
    CompleteJourney(g);
  });
  World& w = g.e.world();
  InitScript& is = g.init();
  // These are replaced before the first Settle, so that the balance listener writes the cloud's
  // 100 into this label.
  is.tronAddress = NewText(w, "Address");
  is.QorBalance = NewText(w, "Balance");
  is.DialogSuccess = w.CreateObject("DialogSuccess");
  is.DialogSuccess->SetActive(false);
  g.Settle();
  EXPECT_EQ(is.QorBalance->text, "100");  // from the balance listener
  is.tronAddress->text = kSpaced;
  is.completeWithdraw();
  g.Settle();
  // The request's id is built from the time it was made. Rebuilding it here works only while the
  // test's wall clock reads the same as it did during the request.
  const std::string id = "tx_" + std::to_string(g.e.wallClock().NowMillis());
  // One request is stored twice under the same id: in the shared "w" node with the player's uid
  // and the time, and under the player's own "t" with its state. The balance drops to zero along
  // with them.
  const std::pair<std::string, DbValue> expected[] = {
      {"w/" + id + "/u", g.uid},         {"w/" + id + "/a", int64_t{100}},
      {"w/" + id + "/to", kAddress}, {"w/" + id + "/d", g.e.wallClock().NowMillis()},
      {g.p + "/t/" + id + "/a", int64_t{100}},  {g.p + "/t/" + id + "/to", kAddress},
      {g.p + "/t/" + id + "/s", std::string("pending")}, {g.p + "/qor", int64_t{0}}};
  for (const auto& [path, value] : expected) EXPECT_EQ(g.db().Get(path), value) << path;
  EXPECT_TRUE(is.DialogSuccess->activeSelf());
  EXPECT_EQ(is.QorBalance->text, "0");
}

// The request withdraws the balance the cloud holds, once, and only when the
// cloud holds the journey complete; the label's text decides nothing.
TEST(CloudProfile, WithdrawalIsOneStepOfTheCloudsBalance) {
  struct Case {
    const char* name;
    bool complete;      // the cloud holds the journey complete
    int64_t balance;    // in the cloud; the label shows 150
    int requests;       // made one after the other
    int64_t withdrawn;  // the amount requested, 0 for no request
    const char* error;  // shown when no request was made
  };
  const Case cases[] = {
      {"the balance rose since the label was read", true, 400, 1, 400, ""},
      {"asked twice", true, 400, 2, 400, ""},
      {"journey not complete in the cloud", false, 400, 1, 0,
       "The withdrawal was not made: levels 1 to 100 are not all won in this journey (level 1)"},
      {"the balance fell below the minimum", true, 60, 1, 0, "The withdrawal was not made: 100 QOR minimum to withdraw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameWithPlayer g([&c](GameWithPlayer& g) {
      g.db().Set(g.p + "/qor", c.balance);
      if (c.complete) CompleteJourney(g);
    });
    g.Settle();
    InitScript& is = g.init();
    is.canWithdraw = true;  // whatever the game thinks, the cloud decides
    // Set after Settle, once the listener has delivered the cloud's balance, so that the label and
    // the cloud really disagree when the request is made.
    is.QorBalance->text = "150";
    is.tronAddress->text = kAddress;
    // In the case asked twice, the first request takes all 400 and leaves 0, so the second finds
    // too little and must add no further entry to either list.
    for (int i = 0; i < c.requests; ++i) {
      is.completeWithdraw();
      g.Settle();
    }
    const auto requests = g.db().Peek("w");
    EXPECT_EQ(requests.childrenCount, c.withdrawn ? 1 : 0);
    EXPECT_EQ(g.db().Peek(g.p + "/t").childrenCount, c.withdrawn ? 1 : 0);
    if (c.withdrawn) {
      // Field gives the value as text, hence the conversion of the expected amount.
      EXPECT_EQ(requests.children[0].Field("a"), std::to_string(c.withdrawn));
      EXPECT_EQ(g.db().Get(g.p + "/qor"), DbValue(int64_t{0}));
    } else {
      // A refused request must leave the balance exactly as it was, besides showing its reason.
      EXPECT_EQ(g.db().Get(g.p + "/qor"), DbValue(c.balance));
      EXPECT_EQ(is.errorMessage->text, c.error);
      EXPECT_FALSE(is.DialogSuccess->activeSelf());
    }
  }
}

// The token's dialogs list each request: pending, paid with its date, rejected with the reason.
TEST(CloudProfile, TokenDialogsShowHowEachWithdrawalStands) {
  // The requests are seeded oldest first, while the expected text lists the newest first, so the
  // order shown cannot simply be the order of writing. Addresses are cut to their first six and
  // last four characters, and each state adds its own detail: "pd" for a paid request, "why" for a
  // rejected one.
  GameWithPlayer g([](GameWithPlayer& g) {
    const std::string t = g.p + "/t/";
    g.db().Set(t + "tx_1600000000000/a", int64_t{150});
    g.db().Set(t + "tx_1600000000000/to", kAddress);
    g.db().Set(t + "tx_1600000000000/s", std::string("rejected"));
    g.db().Set(t + "tx_1600000000000/why", std::string("the address is closed"));
    g.db().Set(t + "tx_1650000000000/a", int64_t{300});
    g.db().Set(t + "tx_1650000000000/to", kOther);
    g.db().Set(t + "tx_1650000000000/s", std::string("paid"));
    g.db().Set(t + "tx_1650000000000/pd", int64_t{1'703'462'400'000});  // 25 December 2023, noon UTC
    g.db().Set(t + "tx_1700000000000/a", int64_t{120});
    g.db().Set(t + "tx_1700000000000/to", kAddress);
    g.db().Set(t + "tx_1700000000000/s", std::string("pending"));
  });
  g.Settle();
  const std::string expected =
      "Your withdrawals:\n"
      "120 QOR to TF1AK4...vhGq: pending\n"
      "300 QOR to TBXSw8...XPdV: paid on 25/12/2023\n"
      "150 QOR to TF1AK4...vhGq: rejected: the address is closed";
  GameObject* cg = g.e.world().Find("CanvasGlobal");
  // Both dialogs carry their own Withdrawals label and must show the same list.
  for (const char* dialog : {"DialogQOR", "Dialog"})
    EXPECT_EQ(cg->Find(dialog)->Find("Image/Withdrawals")->GetComponent<Text>()->text, expected) << dialog;
}

TEST(CloudProfile, PremiumDialogOffersTwentyAStarOrShowsItIsClaimed) {
  GameWithPlayer g;
  World& w = g.e.world();
  InitScript& is = g.init();
  is.PremiumQOR = NewText(w, "PremiumQOR");
  is.PremiumDesk = NewText(w, "PremiumDesk");
  is.ButtonGetPremium = w.CreateObject("ButtonGetPremium");
  is.DialogPremium = w.CreateObject("DialogPremium");
  is.DialogPremium->SetActive(false);
  // Seven stars at 20 each make the 140 QOR offered below.
  g.e.settings().SetInt("digitNum", 7);
  // The flag is set by hand and no frames run afterwards, so the profile cannot replace it before
  // the dialog reads it.
  is.isVip = "f";
  is.OpenDialogPremium();
  EXPECT_EQ(is.PremiumQOR->text, "Instant Reward: 140 QOR");
  EXPECT_TRUE(is.DialogPremium->activeSelf());
  EXPECT_TRUE(is.ButtonGetPremium->activeSelf());
  // Opening the dialog again must rewrite what the first opening left: both texts change and the
  // button, active until now, is hidden.
  is.isVip = "t";
  is.OpenDialogPremium();
  EXPECT_EQ(is.PremiumQOR->text, "Instant Reward Claimed");
  EXPECT_EQ(is.PremiumDesk->text, "Premium Adventure Activated");
  EXPECT_FALSE(is.ButtonGetPremium->activeSelf());
}

TEST(CloudProfile, MapButtonsLeadThroughTheWithdrawalDialogs) {
  for (const bool complete : {false, true}) {
    SCOPED_TRACE(complete ? "journey complete" : "journey running");
    // Declared before the game because the seeding function attaches it to the engine, and so that
    // it outlives the game.
    test::Typist keys;
    GameWithPlayer g([&](GameWithPlayer& g) {
      g.e.backend(&keys);
      g.db().Set(g.p + "/qor", int64_t{150});
      // The flag sits in the loop's condition, so an unfinished journey gets no levels at all.
      for (int level = 1; complete && level <= 100; ++level)
        g.db().Set(g.p + "/l/" + std::to_string(level), int64_t{3});
    });
    g.Settle();
    GameObject* cg = g.e.world().Find("CanvasGlobal");
    EXPECT_EQ(g.e.world().Find("LevelsMap/Canvas/TokenBar/BalanceQOR1")->GetComponent<Text>()->text,
              "Balance: 150 QOR");
    ASSERT_TRUE(g.e.ui().ClickPath("LevelsMap/Canvas/TokenBar/Withdraw"));
    // While the journey is running, the same button opens the general token dialog instead, and
    // the walk ends there. The backend is detached on this path too, before the continue.
    if (!complete) {
      EXPECT_TRUE(cg->Find("Dialog")->activeSelf());
      EXPECT_FALSE(cg->Find("DialogWithdraw")->activeSelf());
      g.e.backend(nullptr);
      continue;
    }
    ASSERT_TRUE(cg->Find("DialogWithdraw")->activeSelf());
    // Types the address in two pieces with a stray "x" at the end that Backspace takes away, so
    // the field must append across inputs and delete only the last character. The queued input is
    // then played out frame by frame before the next click.
    keys.Type(kSpaced.substr(0, 10));
    keys.Type(kSpaced.substr(10) + "x");
    keys.Press(Key::Backspace);
    while (!keys.frames.empty()) g.e.Frame();
    ASSERT_TRUE(g.e.ui().ClickPath("CanvasGlobal/DialogWithdraw/Image/Withdraw"));
    ASSERT_TRUE(cg->Find("DialogConfirm")->activeSelf());
    // The question already shows the address without the typed spaces.
    EXPECT_EQ(cg->Find("DialogConfirm/Image/Text")->GetComponent<Text>()->text, "Withdraw 150 QOR to " + kAddress + "?");
    ASSERT_TRUE(g.e.ui().ClickPath("CanvasGlobal/DialogConfirm/Image/Yes"));
    g.Settle();
    ASSERT_TRUE(g.e.ui().ClickPath("CanvasGlobal/DialogSuccess/Image/OK"));
    // OK on the last dialog closes the whole chain, not just itself.
    for (const char* d : {"DialogWithdraw", "DialogConfirm", "DialogSuccess"}) EXPECT_FALSE(cg->Find(d)->activeSelf()) << d;
    g.Settle();
    EXPECT_EQ(g.db().Get(g.p + "/qor"), DbValue(int64_t{0}));
    // The map's label follows the cloud's balance, so it reads 0 without the scene being loaded
    // again.
    EXPECT_EQ(g.e.world().Find("LevelsMap/Canvas/TokenBar/BalanceQOR1")->GetComponent<Text>()->text, "Balance: 0 QOR");
    g.e.backend(nullptr);
  }
}

}  // namespace
}  // namespace bc
