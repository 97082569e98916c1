// The hosted services behind the engine's interfaces: a sign-in and an advert
// service other than the embedded ones plug in and serve the game; the test
// switches (offline, reads that fault, nothing ready) reach every service,
// the embedded stand-ins and the simulator's command line alike.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "account/InitScript.h"
#include "app/LevelSim.h"
#include "platform/engine.h"
#include "platform/purchases.h"
#include "platform/ui.h"
#include "scenes/GameScene.h"
#include "tests/engine_fixture.h"
#include "tests/shell.h"

namespace bc {
namespace {

namespace fs = std::filesystem;

// A sign-in service of its own, as a hosted one would be.
class HostedAuth : public Auth {
 public:
  std::optional<AuthUser> user;
  // A listener's id is its slot plus one: the first Subscribe returns 1 and its listener sits at
  // index 0. Slots are never erased, so the ids handed out stay valid.
  std::vector<Listener> listeners;
  // Set by sign-in, sign-out and Remind, and consumed by Pump. Listeners therefore hear of a
  // change at the next pump, not inside the call that made it.
  bool changed = false;
  int pumps = 0;
  const std::optional<AuthUser>& currentUser() const override { return user; }
  int Subscribe(Listener l) override {
    listeners.push_back(std::move(l));
    return static_cast<int>(listeners.size());
  }
  void Unsubscribe(int id) override {
    // The slot is emptied rather than removed, because erasing id 1 would shift id 2 onto index 0.
    // Ids outside 1 to the list's size are ignored.
    if (id >= 1 && static_cast<size_t>(id) <= listeners.size()) listeners[static_cast<size_t>(id - 1)] = nullptr;
  }
  void SignInLocal(const std::string&, const std::string&, Done done) override {
    // The refusal is given at once, within the call, without waiting for a pump.
    if (done) done(std::nullopt, "this service signs in with its providers");
  }
  void SignOut() override {
    user.reset();
    changed = true;
  }
  void SignedIn(AuthUser u) override {
    user = std::move(u);
    changed = true;
  }
  // With nobody signed in there is nothing to report, and this also drops a change still waiting
  // for its pump.
  void Remind() override { changed = user.has_value(); }
  void offline(bool) override {}
  void nothingReady(bool) override {}
  void Pump() override {
    ++pumps;
    if (!changed) return;
    // Cleared before the listeners run, so a change one of them makes is kept for the next pump
    // instead of being wiped out.
    changed = false;
    // The loop walks a copy, since a listener may subscribe or unsubscribe while it runs and so
    // alter the list. One unsubscribed during the loop is still called from the copy.
    for (const Listener& l : std::vector<Listener>(listeners))
      if (l) l();
  }
};

// An advert service that shows until the test ends the video.
class HostedAdverts : public Adverts {
 public:
  int shows = 0;
  bool isShowing = false;
  Done done;
  bool IsReady(const std::string&) const override { return true; }
  void Show(const std::string&, Done d) override {
    ++shows;
    isShowing = true;
    // Kept until Finish. Update does nothing here, so no passing of frames can end the advert.
    done = std::move(d);
  }
  void Skip() override {}
  bool showing() const override { return isShowing; }
  double remaining() const override { return 0; }
  void ready(bool) override {}
  void ready(const std::string&, bool) override {}
  void offline(bool) override {}
  void Update(double) override {}
  void Finish() {
    // Lowered before the callback, so code run by it already sees the advert as over.
    isShowing = false;
    // The callback is moved into a local first, so a new Show made from inside it can store its
    // own without replacing the one that is running.
    if (Done d = std::move(done)) d(ShowResult::Finished);
  }
};

TEST(HostedServices, APluggedSignInAndAdvertServiceServeTheGame) {
  HostedAuth auth;  // outlive the engine that uses them
  HostedAdverts ads;
  Engine e{test::QuietConfig()};
  // Both services are plugged in before the scenes are registered and loaded, so that what the
  // scenes subscribe to is these objects and not the embedded ones.
  e.auth(&auth);
  e.adverts(&ads);
  e.wallClock().Freeze(WallClock::TimePoint(std::chrono::milliseconds(1'700'000'000'000)));
  e.settings().SetInt("Lauched", 1);
  RegisterGameScenes(e, nullptr);
  e.LoadSceneNow("main");
  e.RunFrames(3);
  EXPECT_GT(auth.pumps, 0) << "the engine pumps the plugged service";
  // The hosted service reports its kept session after start: the start screen hears it.
  auth.SignedIn({"uidHosted0123456789012345678", "hosted@example.org", "Hosted"});
  // SignedIn only marked the change; these frames pump the service, which then calls the start
  // screen's listener.
  e.RunFrames(3);
  EXPECT_EQ(&e.auth(), &auth);
  GameObject* canvas = e.world().Find("Canvas");
  EXPECT_TRUE(canvas->Find("Play")->activeSelf());
  EXPECT_NE(canvas->Find("Account")->GetComponent<Text>()->text.find("hosted@example.org"), std::string::npos);

  ASSERT_TRUE(e.ui().ClickPath("Canvas/Play"));
  e.RunFrames(5);
  ASSERT_EQ(e.activeScene(), "game");
  // A known starting count makes the reward visible: 4 lives before the video, 5 once it has
  // finished.
  InitScript::Instance(e)->lifes(4);
  GameObject* cg = e.world().Find("CanvasGlobal");
  cg->Find("LiveShop")->SetActive(true);
  e.RunSeconds(0.5);
  ASSERT_TRUE(e.ui().ClickPath("CanvasGlobal/LiveShop/Image/Video"));
  e.RunFrames(2);
  EXPECT_EQ(ads.shows, 1);
  EXPECT_TRUE(cg->Find("AdvertScreen")->activeSelf()) << "the game shows the plugged service's advert";
  ads.Finish();
  e.RunFrames(5);
  EXPECT_EQ(InitScript::Lifes(e), 5);
  EXPECT_FALSE(cg->Find("AdvertScreen")->activeSelf());
}

// Writes the store's callbacks down as text in the order they arrive, so that a whole exchange can
// be compared with one list.
struct Heard : StoreListener {
  std::vector<std::string> events;
  void OnInitialized() override { events.push_back("initialized"); }
  void OnInitializeFailed(const std::string& why) override { events.push_back("initialize failed " + why); }
  bool ProcessPurchase(const PurchaseConfirmation& p) override {
    events.push_back("process " + p.productId);
    return true;
  }
  void OnPurchaseFailed(const std::string& id, PurchaseFailureReason r) override {
    events.push_back("failed " + id + " " + Name(r));
  }
};

// For each row, one engine leaves a signed-in session and a stored value in a folder. A second
// engine then opens that folder with the row's switches on, and each service is asked once.
TEST(HostedServices, EachSwitchReachesEveryEmbeddedService) {
  struct Case {
    const char* name;
    // The flags are positional, as the rows show: offline, reads that fault, nothing ready.
    ServiceSwitches switches;
    // A row's signInFails counts only when sessionReported is true; otherwise the test expects no
    // answer to the sign-in at all.
    bool signInFails, webFails, advertReady, readFaults, stepStored, sessionReported;
    std::vector<std::string> store;
  };
  const Case cases[] = {
      {"none", {}, false, false, true, false, true, true, {"initialized", "failed gems"}},
      {"offline", {true, false, false}, true, true, false, false, true, true,
       {"initialize failed PurchasingUnavailable", "failed gems PurchasingUnavailable"}},
      {"faulty reads", {false, true, false}, false, false, true, true, false, true, {"initialized", "failed gems"}},
      {"nothing ready", {false, false, true}, false, false, false, false, true, false,
       {"initialized", "failed gems ProductUnavailable"}},
  };
  // The process id keeps test processes running at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("bc-switches-" + std::to_string(::getpid()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from an empty folder, so no session or value carries over from the row
    // before.
    fs::remove_all(dir);
    fs::create_directories(dir);
    {
      // A kept session from an earlier run, and the cloud in its SQLite file.
      EngineConfig first = test::QuietConfig();
      first.openSettings = true;
      first.settingsFolder = dir.string();
      Engine before(first);
      before.auth().SignInLocal("kept@example.org", "Kept", nullptr);
      before.Frame();
      ASSERT_TRUE(before.auth().currentUser());
      before.database().Set("p/" + before.auth().currentUser()->userId + "/g", int64_t{7});
      before.Frame();
    }
    // The first engine's scope has ended, so it is destroyed before a second one opens the same
    // folder.
    EngineConfig config = test::QuietConfig();
    config.openSettings = true;
    config.settingsFolder = dir.string();
    Engine e(config);
    // Set before the first frame, so the switches already apply when the kept session would be
    // reported.
    e.serviceSwitches(c.switches);
    int reports = 0;
    e.auth().Subscribe([&] { ++reports; });
    e.Frame();
    EXPECT_EQ(reports > 0, c.sessionReported);
    EXPECT_EQ(e.auth().currentUser().has_value(), c.sessionReported);

    // Three outcomes are told apart: unset means no answer yet, an empty string means success, and
    // other text is the error.
    std::optional<std::string> signIn;
    e.auth().SignInLocal("new@example.org", "New", [&](const std::optional<AuthUser>& u, const std::string& error) {
      signIn = u ? std::string() : error;
    });
    std::optional<bool> web;
    e.web().Get("/time", [&](bool ok, const std::string&) { web = ok; });
    std::optional<DbSnapshot> read;
    // Without a reported session there is no user id. The read and the transaction still run, but
    // their results are not checked.
    const std::string uid = e.auth().currentUser() ? e.auth().currentUser()->userId : std::string();
    e.database().Read("p/" + uid + "/g", [&](const DbSnapshot& s) { read = s; });
    std::optional<bool> step;
    // The transaction reads the value before writing 8 over the stored 7, so a faulting read keeps
    // it from being stored. Being offline does not: that row expects an unfaulted read and a
    // stored step.
    e.database().RunTransaction(
        [&](const Database::DbReader& r) {
          r("p/" + uid + "/g");
          return Database::DbWrites{{"p/" + uid + "/g", int64_t{8}}};
        },
        [&](bool stored) { step = stored; });
    Heard heard;
    e.purchases().Initialize({{"gems"}, "gems = Gems, 1.00", "", [] { return int64_t{1}; }}, &heard, e.log());
    // Gives the answers real time to arrive: up to 200 frames with 2 ms sleeps, so at least 0.4 s
    // before giving up. The sign-in is not waited for in the row where it must stay unanswered.
    for (int i = 0; i < 200 && !(web && (signIn || !c.sessionReported)); ++i) {
      e.Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    e.purchases().Pump();  // the store's owner pumps it (the game's store controller)
    e.purchases().InitiatePurchase("gems");
    if (e.purchases().asking()) e.purchases().Answer(false);
    e.purchases().Pump();
    EXPECT_EQ(e.adverts().IsReady("rewardedVideo"), c.advertReady);
    ASSERT_TRUE(web);
    // The callback's value means success and the column means failure, hence the negation.
    EXPECT_EQ(!*web, c.webFails);
    if (c.sessionReported) {  // a sign-in waits while the service is not up
      ASSERT_TRUE(signIn);
      EXPECT_EQ(!signIn->empty(), c.signInFails) << *signIn;
    } else {
      EXPECT_FALSE(signIn);
    }
    if (!uid.empty()) {
      ASSERT_TRUE(read);
      EXPECT_EQ(read->faulted, c.readFaults);
      ASSERT_TRUE(step);
      EXPECT_EQ(*step, c.stepStored);
    }
    // The player's answer "cancel" fails an ordinary purchase as cancelled.
    std::vector<std::string> store = heard.events;
    // Only the cancel reason is cut off, so "failed gems ProductUnavailable" stays whole and still
    // shows that the switch, not the player, stopped the purchase.
    for (std::string& s : store)
      if (s == "failed gems UserCancelled") s = "failed gems";
    EXPECT_EQ(store, c.store);
  }
  fs::remove_all(dir);
}

using test::Shell;

TEST(HostedServices, TheSimulatorSetsTheSwitches) {
  // Offline, the account's sign-in fails and says why.
  auto [status, out] = Shell(std::string(BC_SIM_PATH) + " --level 1 --bot greedy --max-moves 1 --account a@example.org --offline");
  EXPECT_EQ(status, 2) << out;
  EXPECT_NE(out.find("no connection to the sign-in service"), std::string::npos) << out;
  // With reads that fault the player signs in, but the profile cannot be read: no balance.
  auto [status2, out2] =
      Shell(std::string(BC_SIM_PATH) + " --level 1 --bot greedy --max-moves 1 --account a@example.org --faulty-reads");
  // The game still plays to its end; only the balance is missing, printed as null rather than as a
  // number.
  EXPECT_NE(out2.find("\"event\":\"end\""), std::string::npos) << out2;
  EXPECT_NE(out2.find("\"qor\":null"), std::string::npos) << out2;
  // The switches are kept out of recordings, which could not repeat them.
  auto [status3, out3] = Shell(std::string(BC_SIM_PATH) + " --level 1 --offline --record /dev/null");
  EXPECT_EQ(status3, 2) << out3;

  // The same switch set through the options, without a command line. The advert is asked about
  // before any Run, so constructing the simulator must be enough to apply it.
  SimOptions o;
  o.level = 1;
  o.bot = "greedy";
  o.maxMoves = 1;
  o.switches.offline = true;
  LevelSim sim(o, [](const std::string&) {});
  EXPECT_FALSE(sim.engine().adverts().IsReady("rewardedVideo"));
  (void)status2;
}

}  // namespace
}  // namespace bc
