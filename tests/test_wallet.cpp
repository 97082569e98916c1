#include <gtest/gtest.h>

#include "account/InitScript.h"
#include "account/LIFESAddCounter.h"
#include "tests/engine_fixture.h"

namespace bc {
namespace {

struct Wallet {
  Engine e{test::QuietConfig()};
  InitScript* init = nullptr;
  LIFESAddCounter* counter = nullptr;
  Text* label = nullptr;

  // Stored values as the sign-in screen would leave them, then the scene starts.
  explicit Wallet(int lifes = 5, float restTimer = 0, double leftSecondsAgo = -1) {
    e.wallClock().Freeze(std::chrono::system_clock::from_time_t(1'800'000'000));
    e.settings().SetInt("Lifes", lifes);
    e.settings().SetInt("Gems", 12);
    e.settings().SetFloat("RestLifeTimer", restTimer);
    if (leftSecondsAgo >= 0) {
      WallClock past = e.wallClock();
      past.Advance(-leftSecondsAgo);
      e.settings().SetString("DateOfExit", WallClock::ToLocalText(past.Now()));
    }
    Build();
  }
  // The stored settings a closed game left, started again at the device's time now.
  Wallet(const std::string& stored, WallClock::TimePoint now) {
    e.wallClock().Freeze(now);
    e.settings().Parse(stored, nullptr);
    Build();
  }
  void Build() {
    init = e.world().CreateObject("InitScript")->AddComponent<InitScript>();
    GameObject* l = e.world().CreateObject("LifeCounter");
    label = l->AddComponent<Text>();
    counter = l->AddComponent<LIFESAddCounter>();
  }
};

TEST(Wallet, GemsLivesAndBoostsAreStoredAndMirrored) {
  Wallet w(4);
  w.e.auth().SignedIn({"uid42", "a@b.c", "Ana"});
  auto& db = static_cast<MemoryDatabase&>(w.e.database());
  EXPECT_EQ(InitScript::Gems(w.e), 12);
  w.init->AddLife(2);
  EXPECT_EQ(InitScript::Lifes(w.e), 5);  // capped
  EXPECT_EQ(w.e.settings().GetInt("Lifes"), 5);
  EXPECT_EQ(db.Get("p/uid42/lf"), DbValue(int64_t{5}));
  w.init->SpendGems(20);  // not refused here: callers check first
  EXPECT_EQ(InitScript::Gems(w.e), -8);
  EXPECT_EQ(db.Get("p/uid42/g"), DbValue(int64_t{-8}));
  w.init->BuyBoost(BoostType::Bomb, 50, 2);
  w.init->BuyBoost(BoostType::Bomb, 50, 3);
  EXPECT_EQ(w.e.settings().GetInt("Bomb"), 3);  // replaced, not added
  w.init->SpendBoost(BoostType::Bomb);
  EXPECT_EQ(w.e.settings().GetInt("Bomb"), 2);

  w.e.auth().SignOut();
  w.init->SetGems(7);
  EXPECT_EQ(w.e.settings().GetInt("Gems"), 7);
  EXPECT_EQ(db.Get("p/uid42/g"), DbValue(int64_t{-8}));  // no player, no mirror

  InitScript::Lifes(w.e) = 0;
  w.init->SpendLife(1);
  EXPECT_EQ(InitScript::Lifes(w.e), 0);
  EXPECT_EQ(InitScript::GetLevelKey(12), "Level.012.StarsCount");
  EXPECT_EQ(InitScript::GetLevelKey(1000), "Level.1000.StarsCount");
  EXPECT_EQ(w.e.settings().GetInt("Music"), 1);  // first start-up
  EXPECT_EQ(w.e.settings().GetInt("Lauched"), 1);
}

TEST(Wallet, LifeClockCatchesUpAfterTimeAway) {
  struct Case {
    const char* name;
    int lifes;
    float restTimer;
    double away;  // -1: no date stored
    int lifesAfter;
    float timerAfter;
  };
  const std::vector<Case> cases = {
      {"away longer than every missing life", 2, 500, 3000, 5, 0},
      {"away covers one life", 2, 500, 1000, 3, 960},
      {"no time left on the clock: full period, time away not applied", 2, 0, 1000, 2, 960},
      {"no date stored: counts as now", 2, 300, -1, 2, 300},
  };
  for (const Case& c : cases) {
    Wallet w(c.lifes, c.restTimer, c.away);
    w.e.Frame(0);  // Start, then the first catch-up with no game time passing
    EXPECT_EQ(InitScript::Lifes(w.e), c.lifesAfter) << c.name;
    EXPECT_NEAR(InitScript::RestLifeTimer(w.e), c.timerAfter, 0.01) << c.name;
  }
}

TEST(Wallet, UnreadableExitDateDoesNotStopTheClock) {
  Wallet w(3, 120);
  InitScript::DateOfExit(w.e) = "31/12/99 at noon";
  w.e.Frame(0);
  EXPECT_TRUE(w.counter->startTimer);
  w.e.RunSeconds(2.5);
  EXPECT_NEAR(InitScript::RestLifeTimer(w.e), 117.5, 0.05);
  EXPECT_EQ(w.label->text, "01:57");
}

TEST(Wallet, FullLivesShowFullAndLeavingStoresTheClock) {
  Wallet w(5, 0);
  w.e.Frame();
  EXPECT_EQ(w.label->text, "   Full");
  InitScript::RestLifeTimer(w.e) = 42;
  w.init->OnApplicationPause(true);
  EXPECT_FLOAT_EQ(w.e.settings().GetFloat("RestLifeTimer"), 42);
  EXPECT_EQ(w.e.settings().GetString("DateOfExit"), WallClock::ToLocalText(w.e.wallClock().Now()));
}

// The app left (a minimised window, a hidden page) and resumed, or closed and
// started again: the time away refills lives from the time of leaving.
TEST(Wallet, TimeAwayRefillsLivesWhenTheAppIsLeftAndResumedOrQuit) {
  struct Case {
    const char* name;
    bool quit;    // closed and started again, instead of left and resumed
    double away;  // seconds
    int lifesAfter;
  };
  const Case cases[] = {
      {"left for 1000 s", false, 1000, 3},
      {"left for 3000 s", false, 3000, 5},
      {"closed for 1000 s", true, 1000, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Wallet w(2, 500);
    w.e.Frame(0);
    ASSERT_EQ(InitScript::Lifes(w.e), 2);
    if (c.quit) {
      w.e.ApplicationQuit();
      WallClock later = w.e.wallClock();
      later.Advance(c.away);
      Wallet again(w.e.settings().Serialize(), later.Now());
      again.e.Frame(0);
      EXPECT_EQ(InitScript::Lifes(again.e), c.lifesAfter);
      continue;
    }
    w.e.ApplicationPause(true);
    w.e.wallClock().Advance(c.away);
    w.e.ApplicationPause(false);
    w.e.Frame(0);
    EXPECT_EQ(InitScript::Lifes(w.e), c.lifesAfter);
  }
}

}  // namespace
}  // namespace bc
