// The shipped levels: each one loads, builds its board and can be won by the
// goal-aware bot; the balancing report describes every level it plays.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/Balance.h"

namespace bc {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
// Under the sanitizers whole games are several times slower: every level is
// started and played for a few moves, and every tenth one played to a win.
constexpr int kWinStride = 10;
#else
// The win test steps through the levels by this number: 1 plays them all, while 10 plays 1, 11, 21
// and so on.
constexpr int kWinStride = 1;
#endif

TEST(ShippedLevels, EachLoadsAndStarts) {
  const int count = CountLevels();
  // Without this check, an empty level folder would give a loop of no rounds and a test that
  // passes.
  ASSERT_GE(count, 100) << "the map has 100 levels";
  for (int level = 1; level <= count; ++level) {
    // The 3 keeps each game to a few moves, enough to show that the board starts and offers a
    // chain without playing it out.
    const GameResult g = PlayLevel(level, 1, {}, 3);
    ASSERT_TRUE(g.loaded) << "level " << level << " does not load or start";
    EXPECT_GT(g.limit, 0) << "level " << level << " has no limit";
    EXPECT_GE(g.chains, 1) << "level " << level << " offers no chain";
  }
}

TEST(ShippedLevels, EachIsWonWithinTwentySeeds) {
  const int count = CountLevels();
  for (int level = 1; level <= count; level += kWinStride) {
    bool won = false;
    // Stops at the first win, so an easy level costs one game and only a level that keeps losing
    // uses all 20 seeds.
    for (uint64_t seed = 1; seed <= 20 && !won; ++seed) {
      const GameResult g = PlayLevel(level, seed);
      ASSERT_TRUE(g.loaded) << "level " << level << " does not load or start";
      ASSERT_GT(g.limit, 0) << "level " << level << " has no limit";
      won = g.won;
    }
    // An EXPECT, so one level that is never won is reported and the loop goes on to the next.
    EXPECT_TRUE(won) << "level " << level << " was not won with seeds 1 to 20";
  }
}

TEST(ShippedLevels, SameSeedPlaysTheSameGame) {
  const GameResult a = PlayLevel(21, 5), b = PlayLevel(21, 5);
  EXPECT_EQ(a.won, b.won);
  EXPECT_EQ(a.score, b.score);
  EXPECT_EQ(a.used, b.used);
}

// The balancing run's games read the data once, from a snapshot: they play as games read from the files.
TEST(ShippedLevels, GamesFromTheDataSnapshotPlayAsFromTheFiles) {
  Resources files;
  files.folder(Resources::DefaultFolder());
  const auto data = files.TakeSnapshot({"settings", "store"}, "Levels/");
  ASSERT_GE(data->numbered.size(), 100u);
  // The first element spells out std::pair to give the list its type; the bare braces after it are
  // then read as pairs too.
  for (auto [level, seed] : {std::pair{1, 1}, {21, 5}, {57, 3}, {100, 2}}) {
    // The 400 is written out only because the snapshot comes after it in the argument list.
    const GameResult a = PlayLevel(level, seed), b = PlayLevel(level, seed, {}, 400, data);
    // Two games that both failed to load could compare equal below, so loading is checked first.
    ASSERT_TRUE(a.loaded && b.loaded) << level;
    EXPECT_EQ(a.won, b.won) << level;
    EXPECT_EQ(a.stars, b.stars) << level;
    EXPECT_EQ(a.score, b.score) << level;
    EXPECT_EQ(a.used, b.used) << level;
    EXPECT_EQ(a.chains, b.chains) << level;
    EXPECT_EQ(a.limit, b.limit) << level;
  }
}

TEST(BalanceReport, WritesOneRowPerLevelAndThePlot) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "bc_balance_test";
  // Clears what an earlier run may have left, so the files read below can only come from this one.
  std::filesystem::remove_all(dir);
  BalanceOptions options;
  options.first = 1;
  options.last = 2;
  options.seeds = 3;
  options.jobs = 2;
  options.outDir = dir.string();
  // Both streams are captured before the run. The standard output is kept to explain a bad status,
  // while the error output is collected only to end its capture and is dropped.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = RunBalance(options);
  const std::string printed = testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 0) << printed << "levels 1 and 2 are won nearly always";
  std::ifstream csv(dir / "balance.csv");
  std::string header, line;
  ASSERT_TRUE(std::getline(csv, header));
  // Finding the text at position 0 makes this a prefix check, so further columns may follow
  // mean_stars.
  EXPECT_EQ(header.rfind("level,goal,limit_type,limit,games,wins,win_rate,win_low95,win_high95,mean_stars", 0), 0u);
  int rows = 0;
  while (std::getline(csv, line)) {
    ++rows;
    std::istringstream fields(line);
    std::string level, goal, kind, limit, games, wins, rate, low, high;
    std::getline(fields, level, ',');
    std::getline(fields, goal, ',');
    std::getline(fields, kind, ',');
    std::getline(fields, limit, ',');
    std::getline(fields, games, ',');
    std::getline(fields, wins, ',');
    std::getline(fields, rate, ',');
    std::getline(fields, low, ',');
    std::getline(fields, high, ',');
    // The rows must be in level order, 1 then 2, even though two jobs share the games.
    EXPECT_EQ(std::stoi(level), rows);
    EXPECT_EQ(goal, "SCORE");
    // One game per seed: three seeds give three games in each row.
    EXPECT_EQ(std::stoi(games), 3);
    EXPECT_LE(std::stod(low), std::stod(rate));
    EXPECT_LE(std::stod(rate), std::stod(high));
  }
  EXPECT_EQ(rows, 2);
  std::ifstream svg(dir / "balance.svg");
  std::stringstream text;
  text << svg.rdbuf();
  EXPECT_NE(text.str().find("<svg"), std::string::npos);
  // The closing tag shows that the plot was written to its end, not just begun.
  EXPECT_NE(text.str().find("</svg>"), std::string::npos);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace bc
