// Purchases through the sandbox store: each kind's grant and cloud record, a
// cancelled or refused purchase, confirmations left over from an earlier run,
// ones that cannot be granted yet or were granted before, and a store per engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/files.h"
#include "platform/ui.h"
#include "tests/game_scene_fixture.h"

namespace bc {
namespace {

namespace fs = std::filesystem;
using test::GameWithPlayer;

// Answers the store's question in its dialog, after checking what it shows.
void BuyInDialog(GameWithPlayer& g, const std::string& title, const std::string& price) {
  g.Settle(2);
  World& w = g.e.world();
  const Ref<GameObject> dialog(w.Find("CanvasGlobal/StoreDialog"));
  ASSERT_TRUE(dialog && dialog->activeInHierarchy());
  EXPECT_EQ(w.Find("CanvasGlobal/StoreDialog/Image/Title")->GetComponent<Text>()->text, title);
  EXPECT_EQ(w.Find("CanvasGlobal/StoreDialog/Image/Price")->GetComponent<Text>()->text, price);
  ASSERT_TRUE(g.e.ui().ClickPath("CanvasGlobal/StoreDialog/Image/Buy"));
  g.Settle();
  EXPECT_FALSE(dialog && dialog->activeSelf());  // closed, or gone with a reloaded scene
}

void OpenGemShopAndBuyPack2(GameWithPlayer& g) {
  g.Settle(2);
  ASSERT_TRUE(g.e.ui().ClickPath("LevelsMap/Canvas/Bar/BuyGems"));
  g.e.RunSeconds(0.5);
  ASSERT_TRUE(g.e.ui().ClickPath("CanvasGlobal/GemsShop/Image/Pack2/Buy"));
}

TEST(Purchases, GemPackAddsItsGemsAndRecordsTheGold) {
  GameWithPlayer g;
  const int before = InitScript::Gems(g.e);
  OpenGemShopAndBuyPack2(g);
  EXPECT_EQ(InitScript::waitedPurchaseGems(g.e), 50);
  BuyInDialog(g, "50 Gems", "$3.99");
  EXPECT_EQ(InitScript::Gems(g.e), before + 50);
  EXPECT_EQ(g.db().Get(g.p + "/g"), DbValue(int64_t{before + 50}));
  EXPECT_EQ(g.db().Get(g.Record() + "/a"), DbValue(int64_t{50}));
  EXPECT_EQ(g.db().Get(g.Record() + "/t"), DbValue(std::string("Purchase Gold")));
  EXPECT_EQ(g.db().Get(g.Record() + "/d"), DbValue(g.e.wallClock().NowMillis()));
  EXPECT_EQ(InitScript::waitedPurchaseGems(g.e), 0);
  EXPECT_TRUE(g.store.unprocessed().empty());
}

TEST(Purchases, PremiumPaysTheInstantRewardOnTopOfTheBalance) {
  GameWithPlayer g;
  g.db().Set(g.p + "/qor", int64_t{200});
  for (int level = 1; level <= 4; ++level) g.db().Set(g.p + "/l/" + std::to_string(level), int64_t{3});
  g.e.settings().SetInt("digitNum", 12);
  g.Settle(2);
  g.init().buyPremium();
  BuyInDialog(g, "Premium adventure", "$4.99");
  EXPECT_EQ(g.db().Get(g.Record() + "/a"), DbValue(int64_t{240}));
  EXPECT_EQ(g.db().Get(g.Record() + "/t"), DbValue(std::string("Purchase Premium")));
  EXPECT_EQ(g.db().Get(g.p + "/v"), DbValue(std::string("t")));
  EXPECT_EQ(g.db().Get(g.p + "/qor"), DbValue(int64_t{440}));
  EXPECT_EQ(g.e.settings().GetInt("digitNum"), 0);
  EXPECT_EQ(g.init().isVip, "t");
  EXPECT_EQ(InitScript::waitedPurchaseGems(g.e), 0);
}

TEST(Purchases, RestartIsBoughtWithoutPremiumAndFreeWithIt) {
  for (const bool premium : {false, true}) {
    SCOPED_TRACE(premium ? "premium" : "no premium");
    GameWithPlayer g;
    // The free restart is offered once the journey is complete; the bought one at any time.
    for (int level = 1; level <= (premium ? 100 : 1); ++level) g.db().Set(g.p + "/l/" + std::to_string(level), int64_t{3});
    g.db().Set(g.p + "/r", int64_t{0});
    g.e.settings().SetInt(InitScript::GetLevelKey(1), 3);
    g.Settle(2);
    g.db().Set(g.p + "/v", std::string(premium ? "t" : "f"));  // premium is the profile's, not the scene's
    g.init().isVip = premium ? "t" : "f";
    const Ref<InitScript> first(&g.init());
    g.init().buyRestart();
    if (premium) {
      g.Settle(2);
      EXPECT_FALSE(g.store.asking());
      EXPECT_FALSE(g.db().Get(g.Record() + "/t"));  // nothing bought, nothing recorded
    } else {
      BuyInDialog(g, "Journey restart", "$1.99");
      EXPECT_EQ(g.db().Get(g.Record() + "/a"), DbValue(int64_t{0}));
      EXPECT_EQ(g.db().Get(g.Record() + "/t"), DbValue(std::string("Purchase Reset")));
    }
    g.Settle();
    EXPECT_FALSE(g.db().Get(g.p + "/l/1"));
    EXPECT_EQ(g.db().Get(g.p + "/r"), DbValue(int64_t{1}));
    EXPECT_EQ(g.e.settings().GetInt(InitScript::GetLevelKey(1)), 0);
    EXPECT_FALSE(first);  // the game scene was loaded again
  }
}

TEST(Purchases, CancelledOrRefusedPurchaseGrantsNothing) {
  struct Case {
    const char* name;
    std::function<void(GameWithPlayer&)> answer;
    const char* reason;
  };
  const Case cases[] = {
      {"cancelled in the dialog", [](GameWithPlayer& g) {
         g.Settle(2);
         ASSERT_TRUE(g.e.ui().ClickPath("CanvasGlobal/StoreDialog/Image/Cancel"));
       }, "UserCancelled"},
      {"cancelled by the test switch", nullptr, "UserCancelled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameWithPlayer g;
    g.store.cancelAll(!c.answer);
    const int before = InitScript::Gems(g.e);
    OpenGemShopAndBuyPack2(g);
    if (c.answer) c.answer(g);
    g.Settle();
    EXPECT_EQ(InitScript::Gems(g.e), before);
    EXPECT_FALSE(g.db().Get(g.Record() + "/t"));
    EXPECT_EQ(g.db().Get(g.p + "/v"), DbValue(std::string("f")));
    EXPECT_EQ(InitScript::waitedPurchaseGems(g.e), 50);  // the pending kind keeps its value
    EXPECT_TRUE(g.e.log().Contains(std::string("OnPurchaseFailed: FAIL. Product: 'bloomchain.gems.50', "
                                               "PurchaseFailureReason: ") + c.reason));
    EXPECT_FALSE(g.e.world().Find("CanvasGlobal")->Find("StoreDialog")->activeSelf());
  }
}

TEST(Purchases, ConfirmationsOfAnEarlierRunGrantByProductAndNeverRestart) {
  const fs::path folder = fs::temp_directory_path() / ("bc_store_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  std::string error;
  ASSERT_TRUE(WriteFileAtomically((folder / "store-unprocessed.txt").string(),
                                  "bloomchain.restart\nbloomchain.premium\nbloomchain.gems.100\nnot.ours\n", &error));
  GameWithPlayer g([&](GameWithPlayer& g) {
    g.db().Set(g.p + "/l/1", int64_t{2});
    g.db().Set(g.p + "/qor", int64_t{5});
    g.e.settings().SetInt("digitNum", 2);
    StoreSetup setup;
    setup.consumables = {"bloomchain.gems.10", "bloomchain.gems.50", "bloomchain.gems.100",
                         "bloomchain.gems.250", "bloomchain.restart", "bloomchain.premium"};
    setup.folder = folder.string();
    g.store.Initialize(setup, nullptr, g.e.log());
  });
  const Ref<InitScript> first(&g.init());
  const int gems = InitScript::Gems(g.e);
  g.Settle();
  EXPECT_TRUE(first);  // no reload
  EXPECT_EQ(g.db().Get(g.p + "/l/1"), DbValue(int64_t{2}));
  EXPECT_EQ(g.e.settings().GetInt("RestartCredit"), 1);
  EXPECT_EQ(g.db().Get(g.p + "/v"), DbValue(std::string("t")));
  EXPECT_EQ(g.db().Get(g.p + "/qor"), DbValue(int64_t{45}));
  EXPECT_EQ(InitScript::Gems(g.e), gems + 100);
  // One record each, in the order they came, one millisecond apart.
  const int64_t ms = g.e.wallClock().NowMillis();
  const char* kinds[] = {"Purchase Reset", "Purchase Premium", "Purchase Gold"};
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(g.db().Get(g.p + "/p/pc_" + std::to_string(ms + i) + "/t"), DbValue(std::string(kinds[i]))) << i;
  EXPECT_FALSE(g.db().Get(g.p + "/p/pc_" + std::to_string(ms + 3) + "/t"));  // the unknown one grants nothing
  // ... and stays with the store, under the id its place gave it.
  ASSERT_EQ(g.store.unprocessed().size(), 1u);
  EXPECT_EQ(g.store.unprocessed()[0].productId, "not.ours");
  std::string left;
  EXPECT_TRUE(ReadWholeFile((folder / "store-unprocessed.txt").string(), left));
  EXPECT_EQ(left, "early-4-not.ours not.ours\n");

  // The restart kept from that run pays for the next one.
  g.init().isVip = "";
  g.init().buyRestart();
  EXPECT_FALSE(g.store.asking());
  g.Settle();
  EXPECT_EQ(g.e.settings().GetInt("RestartCredit"), 0);  // used up once the restart is stored
  EXPECT_FALSE(g.db().Get(g.p + "/l/1"));
  fs::remove_all(folder);
}

TEST(Purchases, ConfirmedPurchaseWaitsInItsFileUntilProcessed) {
  const fs::path folder = fs::temp_directory_path() / ("bc_store_wait_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  Log log;
  log.quiet(true);
  {
    SandboxStore store;
    StoreSetup setup{{"gems"}, "gems = Gems, $1\nnot a line\n", folder.string(), [] { return int64_t{1'700'000'000'123}; }};
    store.Initialize(setup, nullptr, log);
    store.InitiatePurchase("gems");
    ASSERT_TRUE(store.asking());
    store.Answer(true);  // the app ends before the confirmation is processed
  }
  std::string saved;
  ASSERT_TRUE(ReadWholeFile((folder / "store-unprocessed.txt").string(), saved));
  EXPECT_EQ(saved, "T1700000000123 gems\n");  // the transaction is named by the time of the purchase
  SandboxStore next;
  next.Initialize({{"gems"}, "", folder.string(), nullptr}, nullptr, log);
  ASSERT_EQ(next.unprocessed().size(), 1u);
  EXPECT_EQ(next.unprocessed()[0].transactionId, "T1700000000123");
  EXPECT_EQ(next.unprocessed()[0].productId, "gems");
  fs::remove_all(folder);
}

// A confirmation delivered at start-up is consumed only once granted, and a
// transaction granted before (the app ended before the store heard) is not granted again.
TEST(Purchases, RedeliveredConfirmationIsGrantedOnceAndOneThatCannotBeWaits) {
  struct Case {
    const char* name;
    const char* line;     // in store-unprocessed.txt
    const char* granted;  // transactions the stored settings say were granted
    bool signedIn;
    int gems;          // gems added
    const char* left;  // what the store still keeps
  };
  const Case cases[] = {
      {"gems granted before the app ended", "T7 bloomchain.gems.100", "T3 T7", true, 0, ""},
      {"gems not granted yet", "T7 bloomchain.gems.100", "T3", true, 100, ""},
      {"premium with nobody signed in", "T8 bloomchain.premium", "", false, 0, "T8 bloomchain.premium\n"},
      {"a product the game does not sell", "T9 not.ours", "", true, 0, "T9 not.ours\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = fs::temp_directory_path() / ("bc_store_again_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string file = (folder / "store-unprocessed.txt").string();
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(file, std::string(c.line) + "\n", &error));
    GameWithPlayer g([&](GameWithPlayer& g) {
      if (!c.signedIn) g.e.auth().SignOut();
      g.e.settings().SetString("GrantedPurchases", c.granted);
      StoreSetup setup;
      setup.consumables = {"bloomchain.gems.10", "bloomchain.gems.50", "bloomchain.gems.100",
                           "bloomchain.gems.250", "bloomchain.restart", "bloomchain.premium"};
      setup.folder = folder.string();
      g.store.Initialize(setup, nullptr, g.e.log());
    });
    const int gems = InitScript::Gems(g.e);
    g.Settle();
    EXPECT_EQ(InitScript::Gems(g.e), gems + c.gems);
    std::string left;
    EXPECT_TRUE(ReadWholeFile(file, left));
    EXPECT_EQ(left, c.left);
    EXPECT_FALSE(g.db().Get(g.p + "/v") == DbValue(std::string("t")));
    // A grant stores its transaction with what it granted.
    if (c.gems) {
      EXPECT_EQ(g.e.settings().GetString("GrantedPurchases"), std::string(c.granted) + " T7");
    }
    fs::remove_all(folder);
  }
}

// Premium confirmed while nobody is signed in waits with the store and is
// granted to the game scene that starts once a player has signed in.
TEST(Purchases, PremiumKeptForNobodyIsGrantedOnceAPlayerSignsIn) {
  const fs::path folder = fs::temp_directory_path() / ("bc_store_later_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string file = (folder / "store-unprocessed.txt").string();
  std::string error, left;
  ASSERT_TRUE(WriteFileAtomically(file, "T8 bloomchain.premium\n", &error));
  GameWithPlayer g([&](GameWithPlayer& g) {
    g.e.auth().SignOut();
    g.store.Initialize({{"bloomchain.premium"}, "", folder.string(), nullptr}, nullptr, g.e.log());
  });
  g.Settle();
  ASSERT_TRUE(ReadWholeFile(file, left));
  EXPECT_EQ(left, "T8 bloomchain.premium\n");
  g.e.auth().SignedIn({g.uid, "player@example.org", "Player"});
  g.e.LoadScene("game");
  g.Settle();
  EXPECT_EQ(g.db().Get(g.p + "/v"), DbValue(std::string("t")));
  ASSERT_TRUE(ReadWholeFile(file, left));
  EXPECT_EQ(left, "");
  EXPECT_TRUE(g.init().Granted("T8"));
  fs::remove_all(folder);
}

TEST(Purchases, PremiumIsNotSoldWithNobodySignedIn) {
  GameWithPlayer g([](GameWithPlayer& g) { g.e.auth().SignOut(); });
  g.Settle(2);
  g.init().buyPremium();
  g.Settle(2);
  EXPECT_FALSE(g.store.asking());
  EXPECT_TRUE(g.e.log().Contains("premium not offered: premium needs a signed-in player"));
  ASSERT_TRUE(g.init().PremiumDesk);
  EXPECT_EQ(g.init().PremiumDesk->text, "Sign in to get the premium adventure");
  // Nor through the product directly.
  OrvoInAppsIntegration::THIS(g.e)->BuyProductID("bloomchain.premium");
  g.Settle(2);
  EXPECT_FALSE(g.store.asking());
  EXPECT_TRUE(g.e.log().Contains("Not purchasing product 'bloomchain.premium': premium needs a signed-in player"));
}

// Two engines one after the other on one thread: the second sets its own store
// up (its data folder, products and log), not the first one's.
TEST(Purchases, EachEngineSetsUpItsOwnStore) {
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    Engine e{test::QuietConfig()};
    e.log().capture(true);
    RegisterGameScenes(e, nullptr);
    e.LoadSceneNow("game");
    e.RunFrames(3);
    EXPECT_TRUE(e.purchases().IsInitialized());
    EXPECT_TRUE(e.log().Contains("OnInitialized: PASS"));
  }
}

}  // namespace
}  // namespace bc

namespace bc {
namespace {

// A store whose receipts are signed by a service on the store's side: a
// confirmed purchase reaches the game only once the service has answered, with
// the receipt for the uid it signed for; a refusal delivers it once unsigned
// (the game keeps it pending) and the next delivery asks again.
TEST(Purchases, AStoreWithAReceiptServiceDeliversOncePurchasesAreSigned) {
  struct Listener : StoreListener {
    std::vector<std::string> delivered;
    bool grant = false;
    void OnInitialized() override {}
    void OnInitializeFailed(const std::string&) override {}
    bool ProcessPurchase(const PurchaseConfirmation& p) override {
      delivered.push_back(p.transactionId);
      return grant;
    }
    void OnPurchaseFailed(const std::string&, PurchaseFailureReason) override {}
  };
  Log log;
  log.quiet(true);
  Listener listener;
  SandboxStore store;
  EXPECT_FALSE(store.signsReceipts());
  std::vector<std::pair<PurchaseConfirmation, ReceiptDone>> asked;
  store.receiptService([&](const PurchaseConfirmation& p, ReceiptDone done) { asked.emplace_back(p, std::move(done)); });
  EXPECT_TRUE(store.signsReceipts());
  store.Initialize({{"gems"}, "", "", [] { return int64_t{5}; }}, &listener, log);
  store.InitiatePurchase("gems");
  store.Answer(true);
  const PurchaseConfirmation sale{"T5", "gems"};
  for (int i = 0; i < 3; ++i) store.Pump();
  ASSERT_EQ(asked.size(), 1u);  // asked once, however often the store is pumped
  EXPECT_EQ(asked[0].first.transactionId, "T5");
  EXPECT_TRUE(listener.delivered.empty());  // no receipt yet: not delivered
  EXPECT_EQ(store.Receipt(sale, "u1"), "");

  asked[0].second("", "");  // refused (signed out, or the server has no sandbox store)
  store.Pump();
  EXPECT_EQ(listener.delivered, std::vector<std::string>{"T5"});  // once, unsigned: the game keeps it
  EXPECT_EQ(store.Receipt(sale, "u1"), "");
  Listener next;  // a later listener is offered it again, and the service is asked again
  next.grant = true;
  store.listener(&next);
  store.Pump();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_TRUE(next.delivered.empty());
  asked[1].second("u1", "signed-for-u1");
  store.Pump();
  EXPECT_EQ(next.delivered, std::vector<std::string>{"T5"});
  EXPECT_TRUE(store.unprocessed().empty());
  // Granted: its receipt is forgotten with it.
  EXPECT_EQ(store.Receipt(sale, "u1"), "");
}

// The receipt is handed over only for the uid it was signed for, while the
// purchase is pending.
TEST(Purchases, AServiceReceiptIsHandedOverOnlyForItsBuyer) {
  struct Keeper : StoreListener {
    std::function<void(const PurchaseConfirmation&)> seen;
    void OnInitialized() override {}
    void OnInitializeFailed(const std::string&) override {}
    bool ProcessPurchase(const PurchaseConfirmation& p) override {
      seen(p);
      return false;
    }
    void OnPurchaseFailed(const std::string&, PurchaseFailureReason) override {}
  };
  Log log;
  log.quiet(true);
  SandboxStore store;
  store.receiptService([](const PurchaseConfirmation& p, ReceiptDone done) { done("u1", "receipt-of-" + p.transactionId); });
  std::vector<std::string> forU1, forU2;
  Keeper keeper;
  keeper.seen = [&](const PurchaseConfirmation& p) {
    forU1.push_back(store.Receipt(p, "u1"));
    forU2.push_back(store.Receipt(p, "u2"));
  };
  store.Initialize({{"gems"}, "", "", [] { return int64_t{9}; }}, &keeper, log);
  store.InitiatePurchase("gems");
  store.Answer(true);
  store.Pump();
  store.Pump();
  EXPECT_EQ(forU1, std::vector<std::string>{"receipt-of-T9"});
  EXPECT_EQ(forU2, std::vector<std::string>{""});
  store.ConfirmPendingPurchase("T9");
  EXPECT_EQ(store.Receipt({"T9", "gems"}, "u1"), "");
}

}  // namespace
}  // namespace bc
