// The server's price of paying a win: how many recordings one core verifies a
// second on a small, a middle and a large shipped level (the replay played
// headless with the game, as POST /wins does), how many players that keeps up
// with at one win each three minutes, and the time from a win's POST to its
// answer against a bloomchain-server on this machine (SQLite, or the
// PostgreSQL of tests/server/with_postgres.sh), one player at a time and eight
// at once. The recordings are made first by the simulator's bot.
//   bc_bench_wins [--seconds S] [--posts N]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>
#include <vector>

#include "app/WinCheck.h"
#include "tests/server/server_fixture.h"

namespace {

using bc::test::Call;
using bc::test::ServerProcess;
using Clock = std::chrono::steady_clock;

struct Recording {
  int level = 0, stars = 0;
  std::string text;
};

std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A winning recording of level by the smart bot: the first seed that wins.
std::optional<Recording> Record(int level, const std::filesystem::path& folder) {
  for (int seed = 1; seed <= 20; ++seed) {
    const std::filesystem::path file = folder / ("level" + std::to_string(level) + ".replay");
    const std::filesystem::path out = folder / "sim.out";
    const std::string command = std::string(BC_SIM_PATH) + " --level " + std::to_string(level) + " --bot smart --seed " +
                                std::to_string(seed) + " --data-dir " + BC_SOURCE_DIR + "/data --record " + file.string() +
                                " > " + out.string() + " 2>/dev/null";
    if (std::system(command.c_str()) != 0) continue;
    std::string lines = ReadAll(out);
    const size_t last = lines.rfind("{\"event\":\"end\"");
    if (last == std::string::npos || lines.find("\"state\":\"Win\"", last) == std::string::npos) continue;
    const size_t s = lines.find("\"stars\":", last);
    return Recording{level, std::atoi(lines.c_str() + s + 8), ReadAll(file)};
  }
  return std::nullopt;
}

double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

std::string WinBody(const std::string& attempt, const Recording& r) {
  return "{\"attempt\":\"" + attempt + "\",\"level\":" + std::to_string(r.level) + ",\"stars\":" + std::to_string(r.stars) +
         ",\"recording\":" + bc::server::QuoteJson(r.text) + "}";
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 3;
  int posts = 400;
  for (int k = 1; k + 1 < argc; k += 2) {
    const std::string a = argv[k];
    if (a == "--seconds") seconds = std::atof(argv[k + 1]);
    else if (a == "--posts") posts = std::atoi(argv[k + 1]);
  }
  const auto folder = std::filesystem::temp_directory_path() / ("bc-bench-wins-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);

  // Levels 1 (5 x 5), 8 (7 x 8) and 55 (9 x 9).
  std::vector<Recording> recordings;
  for (int level : {1, 8, 55}) {
    std::optional<Recording> r = Record(level, folder);
    if (!r) return std::cerr << "no winning recording of level " << level << "\n", 1;
    recordings.push_back(*r);
  }

  bc::ReplayWinChecker checker(std::string(BC_SOURCE_DIR) + "/data");
  std::printf("%-28s %10s %12s %14s %22s\n", "level", "moves", "checks/s", "ms per check", "players per core (3 min)");
  for (const Recording& r : recordings) {
    int checks = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    while (elapsed < seconds) {
      const bc::server::WinVerdict v = checker.Check(r.text, r.level, r.stars);
      if (!v.won) return std::cerr << "level " << r.level << " does not verify: " << v.why << "\n", 1;
      ++checks;
      elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    }
    const double rate = checks / elapsed;
    size_t moves = 0;
    for (size_t at = r.text.find(" up "); at != std::string::npos; at = r.text.find(" up ", at + 1)) ++moves;
    char name[64];
    std::snprintf(name, sizeof name, "%d (%s)", r.level, r.level == 1 ? "5 x 5" : r.level == 8 ? "7 x 8" : "9 x 9");
    std::printf("%-28s %10zu %12.1f %14.2f %22.0f\n", name, moves, rate, 1000.0 / rate, rate * 180);
  }

  // A server on this machine: the time from a win's POST to its answer.
  std::string db = bc::test::FreshPostgres();
  if (db.empty()) db = "sqlite:" + (folder / "tree.db").string();
  ServerProcess server(db, folder, {"--data", std::string(BC_SOURCE_DIR) + "/data", "--access-ttl", "3600"});
  if (!server.running()) return std::cerr << "the server did not start\n", 1;
  auto signUp = [&](int k) {
    auto r = Call(server.port(), "POST", "/auth/signup",
                  "{\"email\":\"w" + std::to_string(k) + "@bench.test\",\"password\":\"bench password\"}");
    return std::string("Bearer ") + r.json()->Str("accessToken").value_or("");
  };
  const Recording& middle = recordings[1];
  for (int clients : {1, 8}) {
    std::vector<std::string> tokens;
    for (int k = 0; k < clients; ++k) tokens.push_back(signUp(clients * 100 + k));
    std::vector<std::vector<double>> times(static_cast<size_t>(clients));
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int c = 0; c < clients; ++c)
      threads.emplace_back([&, c] {
        for (int n = c; n < posts; n += clients) {
          const auto t0 = Clock::now();
          auto r = Call(server.port(), "POST", "/wins", WinBody("b" + std::to_string(clients) + "n" + std::to_string(n), middle),
                        {{"Authorization", tokens[static_cast<size_t>(c)]}});
          times[static_cast<size_t>(c)].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
          if (r.status != 200) ++failures;
        }
      });
    for (std::thread& t : threads) t.join();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (auto& t : times) all.insert(all.end(), t.begin(), t.end());
    std::printf("POST /wins (level %d) from %d client(s), %s: p50 %.1f ms, p99 %.1f ms, max %.1f ms, %.0f wins/s, %d failed\n",
                middle.level, clients, db.starts_with("sqlite") ? "SQLite" : "PostgreSQL", Percentile(all, 0.5),
                Percentile(all, 0.99), Percentile(all, 1.0), static_cast<double>(all.size()) / wall, failures.load());
  }
  server.Stop();
  std::filesystem::remove_all(folder);
  return 0;
}
