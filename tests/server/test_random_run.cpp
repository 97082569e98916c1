// A randomised run against one bloomchain-server on SQLite: several clients
// win levels, buy, restart and withdraw for a few players at once, send some
// requests again under the same ids, and an operator pays and rejects, while
// the server is killed (SIGKILL) and started again at random moments. Every
// request is sent until the server answers it. Afterwards every player's
// ledger holds exactly the entries the answers promised, once each, and the
// balance, the gems and the restarts are what the answers add up to.
// BC_RANDOM_RUN_SEED and BC_RANDOM_RUN_OPS choose another run (the suite's is
// seed 1, 10,000 operations for eight players; 1,000 for two in the
// sanitizers' much slower build).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "server/receipts.h"
#include "tests/server/server_fixture.h"
#include "tests/temp_folder.h"

namespace bc::test {
namespace {

// A small board that one chain wins with three stars: every level of the
// run's data folder is this level, so a player can finish the journey.
constexpr const char* kLevel = "MODE 0\nSIZE 4/4\nLIMIT 0/3\nCOLOR LIMIT 2\nSTARS 10/20/30\n"
                               "11 11 11 11\n11 11 11 11\n11 11 11 11\n11 11 11 11\n";
constexpr int kClients = 6;
constexpr const char* kAddress = "TF1AK4bZ7EfuUNAvbaQgpb9HceGqEevhGq";

std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

long long EnvNumber(const char* name, long long fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoll(v) : fallback;
}

// What one operation asked and what its final answer was.
struct Op {
  std::string method, target, body;
  int player = -1;  // -1: the operator
  enum class Kind { Win, Purchase, Restart, Withdraw, Mark, Repeat } kind = Kind::Win;
  std::string id;   // attempt, transaction or request id
  int status = 0;
  std::string answer;
  bool retried = false;  // a send went unanswered before the final answer
  bool replayed = false;
};

class RandomRun : public ::testing::Test {
 protected:
  TempFolder folder_{"random-run"};
};

TEST_F(RandomRun, KilledServersKeepEveryLedgerExactlyWhatTheAnswersSaid) {
  const unsigned seed = static_cast<unsigned>(EnvNumber("BC_RANDOM_RUN_SEED", 1));
#ifdef __SANITIZE_ADDRESS__
  const long long total = EnvNumber("BC_RANDOM_RUN_OPS", 1000);
#else
  const long long total = EnvNumber("BC_RANDOM_RUN_OPS", 10000);
#endif
  // About 1,250 operations a player, so that journeys finish and withdrawals and restarts happen.
  const int kPlayers = static_cast<int>(std::clamp<long long>(total / 1250, 2, 8));
  std::mt19937 setup(seed);

  // The data folder: the game's settings (its products) and the small level as levels 1 to 100.
  const std::filesystem::path data = folder_.path / "data";
  std::filesystem::create_directories(data / "Levels");
  std::filesystem::copy_file(std::string(BC_SOURCE_DIR) + "/data/settings.txt", data / "settings.txt");
  for (int n = 1; n <= 100; ++n) std::ofstream(data / "Levels" / (std::to_string(n) + ".txt")) << kLevel;
  // One recording, made once by the simulator's bot; it is the same play on every level.
  const std::filesystem::path recorded = folder_.path / "win.replay";
  const std::string record = std::string(BC_SIM_PATH) + " --level 2 --bot greedy --seed 1 --data-dir " + data.string() +
                             " --record " + recorded.string() + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(record.c_str()), 0);
  const std::string template_ = ReadAll(recorded);
  ASSERT_NE(template_.find("\nlevel 2\n"), std::string::npos);
  std::vector<std::string> recordings(101);
  for (int n = 1; n <= 100; ++n) {
    recordings[static_cast<size_t>(n)] = template_;
    recordings[static_cast<size_t>(n)].replace(template_.find("\nlevel 2\n"), 9, "\nlevel " + std::to_string(n) + "\n");
  }

  const server::StoreKeys store = server::NewStoreKeys();
  const std::filesystem::path storeKey = folder_.path / "store.key", operatorFile = folder_.path / "operator-token";
  std::ofstream(storeKey) << server::StoreKeyHex(store.publicKey) << "\n";
  const std::string operatorToken = "the operators' token of this run, 32 bytes or more";
  std::ofstream(operatorFile) << operatorToken << "\n";
  std::filesystem::permissions(operatorFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const std::string db = "sqlite:" + (folder_.path / "tree.db").string();
  const std::vector<std::string> options = {"--data", data.string(), "--store-key-file", storeKey.string(),
                                            "--operator-token-file", operatorFile.string()};
  auto server = std::make_unique<ServerProcess>(db, folder_.path, options);
  ASSERT_TRUE(server->running());
  std::atomic<uint16_t> port{server->port()};

  struct Player {
    std::string uid, token;
  };
  std::vector<Player> players;
  for (int k = 0; k < kPlayers; ++k) {
    HttpReply r = Call(port, "POST", "/auth/signup",
                       "{\"email\":\"p" + std::to_string(k) + "@example.com\",\"password\":\"correct horse\"}");
    ASSERT_EQ(r.status, 200) << r.body;
    players.push_back({*r.json()->Str("uid"), *r.json()->Str("accessToken")});
  }

  // Shared among the clients: every operation as answered, the ids of requests pending for the operator.
  std::mutex mu;
  std::vector<Op> done;
  std::vector<std::pair<int, std::string>> pendingRequests;  // player, request id
  std::vector<int> nextLevel(kPlayers, 1);                    // a hint only: the level a player tries next, 101 when done
  std::vector<bool> withdrewThisJourney(kPlayers, false);     // a hint too
  // A player who finished the journey mostly withdraws before restarting.
  auto FinishedNotWithdrawn = [&](int player) {
    std::lock_guard lock(mu);
    return nextLevel[static_cast<size_t>(player)] > 100 && !withdrewThisJourney[static_cast<size_t>(player)];
  };
  std::atomic<long long> issued{0};
  std::atomic<int> clientsRunning{kClients};
  std::atomic<bool> failed{false};

  auto send = [&](Op& op) {
    std::vector<std::pair<std::string, std::string>> auth = {
        {"Authorization", "Bearer " + (op.player < 0 ? operatorToken : players[static_cast<size_t>(op.player)].token)}};
    for (int tries = 0;; ++tries) {
      HttpReply r = Call(port, op.method, op.target, op.body, auth);
      if (r.status > 0 && r.status != 503) {
        op.status = r.status;
        op.answer = r.body;
        op.replayed = r.header("Idempotent-Replay") == "true";
        return;
      }
      op.retried = true;
      if (tries > 2000) {
        failed = true;
        ADD_FAILURE() << "no answer for " << op.method << " " << op.target;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };

  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&, c] {
      std::mt19937 random(seed * 7919u + static_cast<unsigned>(c));
      while (!failed) {
        const long long n = issued;
        Op op;
        op.player = static_cast<int>(random() % kPlayers);
        const std::string id = "c" + std::to_string(c) + "n" + std::to_string(n);
        const int roll = static_cast<int>(random() % 100);
        const std::string p = std::to_string(op.player);
        if (roll < 10) {  // the same request again, under its id
          std::lock_guard lock(mu);
          if (done.empty()) continue;
          const Op& earlier = done[random() % done.size()];
          if (earlier.kind == Op::Kind::Mark || earlier.kind == Op::Kind::Repeat) continue;
          op.method = earlier.method, op.target = earlier.target, op.body = earlier.body;
          op.player = earlier.player, op.kind = Op::Kind::Repeat, op.id = earlier.id;
        } else if (roll < 55) {
          int level;
          {
            std::lock_guard lock(mu);
            level = random() % 4 ? std::min(nextLevel[static_cast<size_t>(op.player)], 100) : 1 + static_cast<int>(random() % 100);
          }
          op.kind = Op::Kind::Win;
          op.id = id;
          op.method = "POST", op.target = "/wins";
          op.body = "{\"attempt\":\"" + id + "\",\"level\":" + std::to_string(level) + ",\"stars\":3,\"recording\":" +
                    server::QuoteJson(recordings[static_cast<size_t>(level)]) + "}";
        } else if (roll < 70) {
          static const char* products[] = {"bloomchain.gems.10", "bloomchain.gems.50", "bloomchain.gems.100",
                                           "bloomchain.gems.250", "bloomchain.premium", "bloomchain.restart"};
          // Gem packs and premium any time, the journey restart once the journey is done (as the game offers it).
          // mostly after withdrawing.
          const int pick = static_cast<int>(random() % 20);
          bool finished, withdrew;
          {
            std::lock_guard lock(mu);
            finished = nextLevel[static_cast<size_t>(op.player)] > 100;
            withdrew = withdrewThisJourney[static_cast<size_t>(op.player)];
          }
          const bool restart = finished && pick < 8 && (withdrew || pick < 2);
          const std::string product = products[restart ? 5 : pick < 14 ? pick % 4 : 4];
          const std::string tx = "GPA." + id;
          op.kind = Op::Kind::Purchase;
          op.id = tx;
          op.method = "POST", op.target = "/purchases";
          // Now and then a receipt the store made for another player.
          const int buyer = random() % 25 ? op.player : (op.player + 1) % kPlayers;
          const std::string receipt = server::SignReceipt(store.secretKey, tx, product, players[static_cast<size_t>(buyer)].uid);
          op.body = "{\"transaction\":\"" + tx + "\",\"product\":\"" + product + "\",\"receipt\":\"" + receipt + "\"}";
        } else if (roll < 76 && (random() % 4 == 0 || !FinishedNotWithdrawn(op.player))) {
          op.kind = Op::Kind::Restart;
          op.id = id;
          op.method = "POST", op.target = "/restart", op.body = "{\"request\":\"" + id + "\"}";
        } else if (roll < 88) {
          op.kind = Op::Kind::Withdraw;
          op.id = id;
          op.method = "POST", op.target = "/withdrawals";
          op.body = "{\"request\":\"" + id + "\",\"address\":\"" + kAddress + "\"}";
        } else {
          std::lock_guard lock(mu);
          if (pendingRequests.empty()) continue;
          const size_t at = random() % pendingRequests.size();
          op.kind = Op::Kind::Mark;
          op.id = pendingRequests[at].second;
          pendingRequests.erase(pendingRequests.begin() + static_cast<std::ptrdiff_t>(at));
          op.player = -1;
          op.method = "POST", op.target = "/operator/withdrawals/" + op.id;
          op.body = random() % 2 ? "{\"paid\":\"transfer-" + op.id + "\"}" : "{\"rejected\":\"checked by hand\"}";
        }
        if (issued++ >= total) break;
        send(op);
        std::lock_guard lock(mu);
        if (op.kind == Op::Kind::Win && op.status == 200) {
          const std::optional<Json> j = op.answer.empty() ? std::nullopt : server::ParseJson(op.answer, 8, nullptr);
          int& next = nextLevel[static_cast<size_t>(op.player)];
          if (j && j->o.at("level").i == next) ++next;  // 101: the journey is done
        }
        if (op.kind == Op::Kind::Restart || (op.kind == Op::Kind::Purchase && op.body.find("restart") != std::string::npos))
          if (op.status == 200) {
            nextLevel[static_cast<size_t>(op.player)] = 1;
            withdrewThisJourney[static_cast<size_t>(op.player)] = false;
          }
        if ((op.kind == Op::Kind::Withdraw || (op.kind == Op::Kind::Repeat && op.target == "/withdrawals")) && op.status == 200 &&
            !op.replayed)
          pendingRequests.emplace_back(op.player, op.id), withdrewThisJourney[static_cast<size_t>(op.player)] = true;
        done.push_back(std::move(op));
      }
      --clientsRunning;
    });

  // Kills at random moments while the clients run.
  std::mt19937 killer(seed * 31u);
  int kills = 0;
  while (clientsRunning > 0 && !failed) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200 + killer() % 1800));
    if (clientsRunning == 0) break;
    server->Kill();
    ++kills;
    server = std::make_unique<ServerProcess>(db, folder_.path, options);
    ASSERT_TRUE(server->running());
    port = server->port();
  }
  for (std::thread& t : clients) t.join();
  ASSERT_FALSE(failed);

  // What the answers promised, per player: ledger entries by key, gems, restarts.
  std::vector<std::map<std::string, int64_t>> entries(kPlayers);
  std::vector<int64_t> gems(kPlayers, 10), restarts(kPlayers, 0);
  std::map<std::string, const Op*> first;  // the first 200 answer of each request
  std::map<std::string, std::pair<int, int64_t>> withdrawn;  // request -> player, amount
  std::map<std::string, std::string> marks;                  // request -> "paid" | "rejected" | "" (unsure)
  for (const Op& op : done) {
    const std::string key = op.target + " " + op.body;
    if (op.status == 200 && (op.kind == Op::Kind::Repeat || first.count(key))) {
      // A request answered before is answered the same way again, and changes nothing more.
      auto it = first.find(key);
      if (it != first.end()) {
        EXPECT_EQ(op.answer, it->second->answer) << key.substr(0, 200);
        EXPECT_TRUE(op.replayed) << key.substr(0, 200);
        continue;
      }
    }
    const size_t k = static_cast<size_t>(op.player);
    const std::optional<Json> j = server::ParseJson(op.answer, 8, nullptr);
    ASSERT_TRUE(j) << op.target << ": " << op.answer;
    const std::string& target = op.target;
    if (op.status != 200) {
      // What may be refused: a win or a receipt the rules refuse, a restart or a withdrawal too early.
      const bool allowed = (target == "/purchases" && op.status == 422) || (target == "/restart" && op.status == 409) ||
                           (target == "/withdrawals" && op.status == 409) ||
                           (op.kind == Op::Kind::Mark && op.status == 409 && op.retried);
      EXPECT_TRUE(allowed) << op.status << " " << target << " " << op.answer;
      if (op.kind == Op::Kind::Mark) marks[op.id] = "";
      continue;
    }
    first[key] = &op;
    if (target == "/wins") {
      const int64_t reward = j->o.at("reward").i;
      EXPECT_TRUE(reward == 0 || reward == 30 || reward == 90) << op.answer;
      if (reward > 0) entries[k]["win:" + op.id] = reward;
    } else if (target == "/purchases") {
      const Json& g = j->o.at("granted");
      if (g.o.count("gems")) gems[k] += g.o.at("gems").i;
      if (g.o.count("restart")) ++restarts[k];
      if (g.o.count("reward") && g.o.at("reward").i > 0) entries[k]["purchase:" + op.id] = g.o.at("reward").i;
    } else if (target == "/restart") {
      ++restarts[k];
    } else if (target == "/withdrawals") {
      entries[k]["withdraw:" + op.id] = -j->o.at("amount").i;
      withdrawn[op.id] = {op.player, j->o.at("amount").i};
    } else if (op.kind == Op::Kind::Mark) {
      marks[op.id] = *j->Str("status");
    }
  }
  for (auto& [id, status] : marks) {
    if (status.empty()) {
      // The mark was made but its answer lost to a kill: the request says how it ended.
      std::optional<Json> all = Call(port, "GET", "/operator/withdrawals", "", {{"Authorization", "Bearer " + operatorToken}}).json();
      ASSERT_TRUE(all);
      for (const Json& r : all->o.at("withdrawals").a)
        if (*r.Str("request") == id) status = *r.Str("status");
      EXPECT_TRUE(status == "paid" || status == "rejected") << id << " " << status;
    }
    if (status == "rejected") {
      const auto& [player, amount] = withdrawn.at(id);
      entries[static_cast<size_t>(player)]["refund:" + id] = amount;
    }
  }

  std::map<std::string, int> answered;  // by address, the requests answered 200 for the first time
  for (const auto& [key, op] : first) ++answered[op->target.starts_with("/operator/") ? "/operator" : op->target];
  // A full run reaches every kind of grant (a short one may finish no journey).
  if (total >= 5000) {
    for (const char* target : {"/wins", "/purchases", "/restart", "/withdrawals", "/operator"})
      EXPECT_GT(answered[target], 0) << target << " was never granted: the run did not reach it";
  }
  size_t ledgerEntries = 0;
  for (int k = 0; k < kPlayers; ++k) {
    const Player& me = players[static_cast<size_t>(k)];
    std::optional<Json> ledger =
        Call(port, "GET", "/operator/ledger/" + me.uid, "", {{"Authorization", "Bearer " + operatorToken}}).json();
    ASSERT_TRUE(ledger);
    EXPECT_FALSE(ledger->o.count("problem")) << DumpJson(*ledger);
    std::optional<Json> profile = Call(port, "GET", "/db/p/" + me.uid + ".json", "", {{"Authorization", "Bearer " + me.token}}).json();
    ASSERT_TRUE(profile);
    const int64_t qor = profile->o.count("qor") ? profile->o.at("qor").i : 0;
    EXPECT_EQ(qor, ledger->o.at("sum").i) << "player " << k;
    std::map<std::string, int64_t> found;
    std::map<std::string, int> paidPerLevel;  // level -> entries paying it
    int64_t seq = 0, sum = 0;
    for (const Json& e : ledger->o.at("entries").a) {
      EXPECT_EQ(e.o.at("seq").i, ++seq);
      const std::string key = *e.Str("key");
      EXPECT_FALSE(found.count(key)) << key;
      found[key] = e.o.at("amount").i;
      sum += e.o.at("amount").i;
      if (*e.Str("kind") == "level") ++paidPerLevel[e.Str("cause")->substr(0, e.Str("cause")->find(':'))];
    }
    ledgerEntries += found.size();
    EXPECT_EQ(sum, qor);
    // No entry missing or doubled: exactly what the answers promised.
    EXPECT_EQ(found, entries[static_cast<size_t>(k)]) << "player " << k;
    EXPECT_EQ(profile->o.count("g") ? profile->o.at("g").i : 10, gems[static_cast<size_t>(k)]) << "player " << k;
    EXPECT_EQ(profile->o.count("r") ? profile->o.at("r").i : 0, restarts[static_cast<size_t>(k)]) << "player " << k;
    // A level pays its three stars once a journey.
    for (const auto& [level, times] : paidPerLevel) EXPECT_LE(times, restarts[static_cast<size_t>(k)] + 1) << level;
  }
  std::cerr << "random run: seed " << seed << ", " << done.size() << " operations, " << kills << " kills, "
            << ledgerEntries << " ledger entries; granted: " << answered["/wins"] << " wins, " << answered["/purchases"]
            << " purchases, " << answered["/restart"] << " restarts, " << answered["/withdrawals"] << " withdrawals, "
            << answered["/operator"] << " marks\n";
  EXPECT_GT(kills, 0);
  EXPECT_EQ(server->Stop(), 0);
}

}  // namespace
}  // namespace bc::test
