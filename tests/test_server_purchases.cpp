// Purchases and the journey restart on bloomchain-server itself, from the
// game: the sandbox store signs its receipt, the confirmation goes to the
// server, which grants it once per transaction, and the game takes its gems,
// balance and premium from the answer (never adding a grant of its own).
#ifdef BC_SERVER_PATH
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "account/InitScript.h"
#include "account/OrvoInAppsIntegration.h"
#include "app/LevelSim.h"
#include "platform/engine.h"
#include "platform/payments.h"
#include "platform/purchases.h"
#include "platform/remote_database.h"
#include "platform/remote_services.h"
#include "platform/sandbox_receipts.h"
#include "server/receipts.h"
#include "server/storage.h"
#include "tests/remote_device.h"
#include "tests/remote_server_process.h"
#include "tests/temp_folder.h"

namespace bc {
namespace {

struct Store {
  server::StoreKeys keys = server::NewStoreKeys();
  std::string publicFile;
  explicit Store(const std::filesystem::path& folder) : publicFile((folder / "store-public").string()) {
    std::ofstream(publicFile) << server::StoreKeyHex(keys.publicKey) << "\n";
  }
  ReceiptSigner Signer(const std::string& secret) const {
    return [secret](const std::string& tx, const std::string& product, const std::string& uid) {
      return server::SignReceipt(secret, tx, product, uid);
    };
  }
};

// The game on the server, signed in, starting on the map.
std::unique_ptr<LevelSim> Game(const std::string& url, const std::filesystem::path& dir, ReceiptSigner signer,
                               bool signIn = true, bool winLevel1 = false) {
  SimOptions o;
  o.fromMap = !winLevel1;
  if (winLevel1) {  // the greedy bot wins level 1, and its recording is claimed
    o.level = 1;
    o.seed = 3;
    o.bot = "greedy";
    o.recordAttempts = true;
  }
  o.server = url;
  if (signIn) {
    o.account = "pat@example.org";
    o.password = "a long password";
  }
  o.settingsDir = dir.string();
  o.storeSigner = std::move(signer);
  auto sim = std::make_unique<LevelSim>(o, [](const std::string&) {});
  if (!sim->serverError().empty() || sim->Run("") != 0) return nullptr;
  sim->remote()->Settle(10);
  return sim;
}

// Buys the product in the store's dialog and lets the game and the server settle.
void Buy(LevelSim& sim, const std::string& product) {
  Engine& e = sim.engine();
  ASSERT_TRUE(OrvoInAppsIntegration::THIS(e));
  OrvoInAppsIntegration::THIS(e)->BuyProductID(product);
  for (int i = 0; i < 10 && !e.purchases().asking(); ++i) e.Frame();
  ASSERT_TRUE(e.purchases().asking()) << product;
  e.purchases().Answer(true);
  sim.remote()->Settle(10);
}

int64_t Number(test::Device& d, const std::string& path) { return CloudInt(d.Read(path)).value_or(-1); }

struct Fixture {
  test::TempFolder folder{"server-purchases"};
  Store store{folder.path};
  test::ServerProcess server{folder.path, 0, {"--store-key-file", store.publicFile}};
  std::string uid;
  test::Device device{server.url()};  // the player's own view of the server, to check it
  bool Started() { return server.Start(); }
  // The device's folder (made when missing).
  std::filesystem::path Dir() {
    const auto dir = folder.path / "device";
    std::filesystem::create_directories(dir);
    return dir;
  }
  // The game on this server in the device's folder, its receipts signed with
  // the store's own key (or another, a forger's say).
  std::unique_ptr<LevelSim> Play(bool signIn = true, bool winLevel1 = false, const std::string* key = nullptr) {
    return Game(server.url(), Dir(), store.Signer(key ? *key : store.keys.secretKey), signIn, winLevel1);
  }
  void SignInDevice() { ASSERT_EQ(device.SignIn("pat@example.org", "a long password"), ""); }
  // Levels 1 to 100 won in this journey, stored as the server's verified wins
  // store them (the profile's stars and the server's record), straight in its storage.
  void SeedJourney(const std::string& player) {
    std::string error;
    auto storage = server::OpenStorage("sqlite:" + (folder.path / "server.db").string(), &error);
    ASSERT_TRUE(storage) << error;
    ASSERT_TRUE(storage->Run(
        [&](server::Transaction& tx) {
          for (int level = 1; level <= 100; ++level) {
            tx.Write("p/" + player + "/l/" + std::to_string(level), int64_t{1});
            tx.Write("j/" + player + "/" + std::to_string(level), int64_t{1});
          }
          return true;
        },
        &error))
        << error;
  }
};

// A gem pack bought while the server is down waits in the queue, outlives the
// game, and is granted once when both are back: the queued request and the
// store's delivery again are one grant; delivered again after the game forgot
// it granted it, the server answers the same grant and the gems stay.
TEST(ServerPurchases, AGemPackIsGrantedOnceThroughAKillAndADeliveryAgain) {
  Fixture f;
  ASSERT_TRUE(f.Started()) << f.server.log();
  {
    auto sim = f.Play();
    ASSERT_TRUE(sim);
    f.server.Kill();
    Buy(*sim, "bloomchain.gems.50");
    EXPECT_EQ(InitScript::Gems(sim->engine()), 10);  // nothing added before the server grants it
  }
  ASSERT_TRUE(f.server.Start()) << f.server.log();
  auto sim = f.Play(false);
  ASSERT_TRUE(sim);
  Engine& e = sim->engine();
  for (int i = 0; i < 200 && InitScript::Gems(e) != 60; ++i) sim->remote()->Settle(0.05);
  EXPECT_EQ(InitScript::Gems(e), 60);
  f.SignInDevice();
  const std::string p = "p/" + f.device.auth->currentUser()->userId;
  EXPECT_EQ(Number(f.device, p + "/g"), 60);
  EXPECT_EQ(static_cast<const SandboxStore&>(e.purchases()).unprocessed().size(), 0u);

  // The game forgets it granted the transaction; the store delivers it again.
  const PurchaseConfirmation again{"T-again", "bloomchain.gems.10"};
  const std::string receipt = server::SignReceipt(f.store.keys.secretKey, again.transactionId, again.productId,
                                                  f.device.auth->currentUser()->userId);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    e.settings().SetString("GrantedPurchases", "");
    std::optional<PurchaseAnswer> answer;
    e.payments().Purchase(again.transactionId, again.productId, receipt, [&](const PurchaseAnswer& a) { answer = a; });
    sim->remote()->Settle(10);
    ASSERT_TRUE(answer && answer->granted) << (answer ? answer->refused : "no answer");
    EXPECT_EQ(answer->gems, 70);
    EXPECT_EQ(Number(f.device, p + "/g"), 70);
  }
}

// A receipt the store did not sign (another key), or signed for another
// player, grants nothing; a store that cannot sign does not sell on a server.
TEST(ServerPurchases, AForgedOrUnsignedReceiptIsRefused) {
  Fixture f;
  ASSERT_TRUE(f.Started()) << f.server.log();
  const server::StoreKeys forger = server::NewStoreKeys();
  auto sim = f.Play(true, false, &forger.secretKey);
  ASSERT_TRUE(sim);
  Engine& e = sim->engine();
  e.log().capture(true);
  Buy(*sim, "bloomchain.gems.50");
  EXPECT_TRUE(e.log().Contains("not granted by the game server (the receipt is not the store's signature"));
  EXPECT_EQ(InitScript::Gems(e), 10);
  EXPECT_EQ(static_cast<const SandboxStore&>(e.purchases()).unprocessed().size(), 1u);  // kept with the store
  f.SignInDevice();
  const std::string p = "p/" + f.device.auth->currentUser()->userId;
  EXPECT_EQ(Number(f.device, p + "/g"), 10);
  // The right store's receipt of another player's purchase.
  std::optional<PurchaseAnswer> answer;
  e.payments().Purchase("T-other", "bloomchain.gems.50",
                        server::SignReceipt(f.store.keys.secretKey, "T-other", "bloomchain.gems.50", "someone-else"),
                        [&](const PurchaseAnswer& a) { answer = a; });
  sim->remote()->Settle(10);
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->granted);
  EXPECT_EQ(Number(f.device, p + "/g"), 10);

  // Without a signer (the browser's store) nothing is sold on the server.
  e.purchases().signer({});
  OrvoInAppsIntegration::THIS(e)->BuyProductID("bloomchain.gems.10");
  e.Frame();
  EXPECT_FALSE(e.purchases().asking());
  EXPECT_TRUE(e.log().Contains("this store cannot sign receipts, which the game server needs to grant a purchase"));
}

// Premium pays its instant reward once, from the server's record of the
// journey's stars; bought again, nothing more. The journey restart on a
// server: refused free before the journey is complete, then bought.
TEST(ServerPurchases, PremiumsInstantRewardIsPaidOnceAndTheRestartIsTheServers) {
  Fixture f;
  ASSERT_TRUE(f.Started()) << f.server.log();
  auto sim = f.Play(true, true);
  ASSERT_TRUE(sim);
  ASSERT_TRUE(sim->lastAttempt() && sim->lastAttempt()->won);
  const int stars = sim->lastAttempt()->stars;
  Engine& e = sim->engine();
  e.log().capture(true);
  f.SignInDevice();
  const std::string uid = f.device.auth->currentUser()->userId, p = "p/" + uid;
  ASSERT_EQ(Number(f.device, p + "/qor"), 10 * stars);
  // The instant reward: 20 for each star the server paid in this journey, once.
  Buy(*sim, "bloomchain.premium");
  EXPECT_EQ(f.device.Read(p + "/v").value, "t");
  ASSERT_TRUE(InitScript::Instance(e));
  EXPECT_EQ(InitScript::Instance(e)->isVip, "t");
  EXPECT_EQ(Number(f.device, p + "/qor"), 30 * stars);
  std::optional<PurchaseAnswer> answer;
  e.payments().Purchase("T-p2", "bloomchain.premium",
                        server::SignReceipt(f.store.keys.secretKey, "T-p2", "bloomchain.premium", uid),
                        [&](const PurchaseAnswer& a) { answer = a; });
  sim->remote()->Settle(10);
  ASSERT_TRUE(answer && answer->granted);
  EXPECT_EQ(answer->reward, 0);
  EXPECT_EQ(answer->balance, 30 * stars);
  EXPECT_EQ(Number(f.device, p + "/qor"), 30 * stars);

  // A free restart needs the journey complete.
  std::optional<RestartAnswer> restart;
  e.payments().Restart("R-1", [&](const RestartAnswer& a) { restart = a; });
  sim->remote()->Settle(10);
  ASSERT_TRUE(restart);
  EXPECT_FALSE(restart->ok);
  EXPECT_NE(restart->refused.find("levels 1 to 100 are not all won"), std::string::npos) << restart->refused;
  // Bought, the restart is the server's: the restarts counted, premium ended, the game's journey cleared.
  InitScript::Instance(e)->isVip = "f";
  InitScript::Instance(e)->buyRestart();
  for (int i = 0; i < 10 && !e.purchases().asking(); ++i) e.Frame();
  ASSERT_TRUE(e.purchases().asking());
  e.purchases().Answer(true);
  sim->remote()->Settle(10);
  EXPECT_EQ(Number(f.device, p + "/r"), 1);
  EXPECT_EQ(f.device.Read(p + "/v").value, "f");
  EXPECT_FALSE(e.log().Contains("refused by the server"));
}

// A premium player whose journey is complete restarts it for free: the game
// asks the server, which counts the restart, ends premium and clears the
// journey's stars, and the game clears its own.
TEST(ServerPurchases, APremiumPlayersFreeRestartIsTheServers) {
  Fixture f;
  ASSERT_TRUE(f.Started()) << f.server.log();
  auto sim = f.Play();
  ASSERT_TRUE(sim);
  Engine& e = sim->engine();
  e.log().capture(true);
  f.SignInDevice();
  const std::string uid = f.device.auth->currentUser()->userId, p = "p/" + uid;
  // The journey's levels won, then premium, bought.
  f.SeedJourney(uid);
  Buy(*sim, "bloomchain.premium");
  ASSERT_EQ(f.device.Read(p + "/v").value, "t");
  ASSERT_TRUE(InitScript::Instance(e));
  ASSERT_EQ(InitScript::Instance(e)->isVip, "t");
  e.settings().SetInt(InitScript::GetLevelKey(7), 3);
  InitScript::Instance(e)->buyRestart();
  sim->remote()->Settle(10);
  EXPECT_FALSE(e.purchases().asking());  // nothing to buy
  EXPECT_EQ(Number(f.device, p + "/r"), 1);
  EXPECT_EQ(f.device.Read(p + "/v").value, "f");
  EXPECT_FALSE(f.device.Read(p + "/l").exists);
  EXPECT_EQ(e.settings().GetInt(InitScript::GetLevelKey(7)), 0);
  EXPECT_FALSE(e.log().Contains("restart refused"));
}

// A server that sells nothing (no store key) answers 501: the game takes that
// as the answer, keeps the purchase with the store and stays online, instead
// of holding the request in its queue as if the server were away.
TEST(ServerPurchases, AServerThatSellsNothingIsAnAnswerNotAnOutage) {
  test::TempFolder folder("server-sells-nothing");
  const Store store(folder.path);
  test::ServerProcess server(folder.path);
  ASSERT_TRUE(server.Start()) << server.log();
  const auto dir = folder.path / "device";
  std::filesystem::create_directories(dir);
  auto sim = Game(server.url(), dir, store.Signer(store.keys.secretKey));
  ASSERT_TRUE(sim);
  Engine& e = sim->engine();
  std::optional<PurchaseAnswer> answer;
  e.payments().Purchase("T-1", "bloomchain.gems.10", "c2ln", [&](const PurchaseAnswer& a) { answer = a; });
  sim->remote()->Settle(10);
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->granted);
  EXPECT_NE(answer->refused.find("does not sell products"), std::string::npos) << answer->refused;
  EXPECT_TRUE(sim->remote()->database->online());
  EXPECT_EQ(sim->remote()->database->queued(), 0u);
}

// A store that holds no key (the browser's) buys through the server's
// test-only sandbox store: the receipt is signed there for the signed-in
// player before the purchase is delivered, the grant is made once, and the
// same delivery again grants nothing more.
TEST(ServerPurchases, AStoreWithoutAKeyBuysThroughTheServersSandboxStore) {
  test::TempFolder folder("server-sandbox-store");
  const Store store(folder.path);
  const std::string secretFile = (folder.path / "store-secret").string();
  std::ofstream(secretFile) << server::StoreKeyHex(store.keys.secretKey) << "\n";
  std::filesystem::permissions(secretFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  test::ServerProcess server(folder.path, 0, {"--store-key-file", store.publicFile, "--sandbox-store", secretFile});
  ASSERT_TRUE(server.Start()) << server.log();
  const auto dir = folder.path / "device";
  std::filesystem::create_directories(dir);
  auto sim = Game(server.url(), dir, {});
  ASSERT_TRUE(sim);
  Engine& e = sim->engine();
  e.log().capture(true);
  e.purchases().receiptService(SandboxStoreReceipts(*sim->remote()->database));
  Buy(*sim, "bloomchain.gems.50");
  for (int i = 0; i < 100 && InitScript::Gems(e) != 60; ++i) sim->remote()->Settle(0.05);
  EXPECT_EQ(InitScript::Gems(e), 60);
  EXPECT_EQ(static_cast<const SandboxStore&>(e.purchases()).unprocessed().size(), 0u);
  test::Device device{server.url()};
  ASSERT_EQ(device.SignIn("pat@example.org", "a long password"), "");
  const std::string uid = device.auth->currentUser()->userId, p = "p/" + uid;
  EXPECT_EQ(Number(device, p + "/g"), 60);
  // The store's delivery again, after the game forgot it granted it: the server answers the same grant.
  std::optional<PurchaseAnswer> answer;
  const std::string granted = e.settings().GetString("GrantedPurchases");
  ASSERT_FALSE(granted.empty());
  const std::string tx = granted.substr(granted.rfind(' ') + 1);
  e.settings().SetString("GrantedPurchases", "");
  e.payments().Purchase(tx, "bloomchain.gems.50", server::SignReceipt(store.keys.secretKey, tx, "bloomchain.gems.50", uid),
                        [&](const PurchaseAnswer& a) { answer = a; });
  sim->remote()->Settle(10);
  ASSERT_TRUE(answer && answer->granted) << (answer ? answer->refused : "no answer");
  EXPECT_EQ(answer->gems, 60);
  EXPECT_EQ(Number(device, p + "/g"), 60);
  EXPECT_FALSE(e.log().Contains("cannot sign"));
}

}  // namespace
}  // namespace bc
#endif
