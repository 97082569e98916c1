/*
 * Measures how hard the levels are by letting a bot play them many times and comparing the win
 * rates with a designed band. RunBalance spreads the games over threads; each goes through
 * PlayLevel, which runs a LevelSim and has SmartBotMove choose the chains. The results are summed
 * per level after the threads have joined, then written as a CSV table and an SVG chart.
 * PlotBalance draws the chart again from the table without playing.
 */
#include "app/Balance.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <thread>
#include <vector>

#include "app/LevelSim.h"
#include "board/Square.h"
#include "match/ChainSearch.h"
#include "match/Item.h"
#include "platform/resources.h"
#include "play/LevelManager.h"

namespace bc {
namespace {

// Besides the two striped kinds this takes in PACKAGE and CHOCOBOMB, so all four get the same
// bonus in long chains and the same penalty in short ones.
bool IsStriped(ItemsTypes t) {
  return t == ItemsTypes::VERTICAL_STRIPPED || t == ItemsTypes::HORIZONTAL_STRIPPED || t == ItemsTypes::PACKAGE ||
         t == ItemsTypes::CHOCOBOMB;
}

// A null square counts as not breakable, so the loop over neighbours needs no check of its own.
bool IsBreakable(const Square* s) {
  return s && (s->type == SquareTypes::SOLIDBLOCK || s->type == SquareTypes::DOUBLESOLIDBLOCK ||
               s->type == SquareTypes::THRIVING);
}

// What the bot knows of one cell of the board at rest.
struct CellInfo {
  int colour = -1;  // -1: nothing that can join a chain
  int worth = 0;    // how much clearing it advances the goal, whatever the chain's length
  int cageHP = 0;   // a cage breaks when the chain through it is at least this long
  bool special = false;
};

// Long chains pay for striped pieces; short ones waste them.
constexpr int kLongChain = 6;

}  // namespace

// Returns a command such as "chain 2,3 2,4 3,4" (column, row), or an empty string when the search
// finds no chain. It first rates every cell by what clearing it does for the level's goal, then
// copies the ratings into the search's own indexing, and lets BestChain weigh them against length,
// cages and special pieces.
std::string SmartBotMove(LevelManager& lm) {
  const int cols = lm.maxCols, rows = lm.maxRows;
  const Target target = lm.target;
  std::vector<CellInfo> cells(static_cast<size_t>(cols * rows));
  auto at = [&](int c, int r) -> CellInfo& { return cells[static_cast<size_t>(r * cols + c)]; };

  // Ingredients still wanted, per column: a cleared cell below one brings it down a row.
  std::vector<int> ingredientsAbove(static_cast<size_t>(cols * rows), 0);
  if (target == Target::COLLECT)
    for (int c = 0; c < cols; ++c) {
      int above = 0;
      for (int r = 0; r < rows; ++r) {
        // The count is stored before the cell's own item is added, so an ingredient does not count
        // itself: with one in row 2, rows 0 to 2 hold 0 and the rows from 3 down hold 1, worth 5
        // more per cell.
        ingredientsAbove[static_cast<size_t>(r * cols + c)] = above;
        Square* s = lm.GetSquare(c, r, false);
        if (s && s->item && s->item->CurrentType == ItemsTypes::INGREDIENT) ++above;
      }
    }

  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      Square* s = lm.GetSquare(c, r, false);
      if (!s || s->IsNone()) continue;
      CellInfo& cell = at(c, r);
      for (Square* n : s->GetAllNeghbors())
        if (IsBreakable(n)) {
          // More than one entry in the block list means something lies beneath the obstacle. With
          // the BLOCKS goal a THRIVING neighbour that hides a block adds 3 + 3 = 6, a plain solid
          // one with nothing beneath adds 1.
          const bool hidesBlock = n->block.size() > 1;
          cell.worth += n->type == SquareTypes::THRIVING ? 3 : 1;
          if (target == Target::BLOCKS && hidesBlock) cell.worth += 3;
        }
      Item* it = s->item ? s->item.get() : nullptr;
      // Such a cell keeps colour -1, so it is no start for the search and whatever worth its
      // neighbours gave it is not passed on.
      if (!it || it->destroying || it->CurrentType == ItemsTypes::INGREDIENT) continue;
      cell.colour = it->COLOR;
      cell.special = IsStriped(it->CurrentType);
      if (s->type == SquareTypes::WIREBLOCK && s->cageHP > 0) cell.cageHP = s->cageHP;
      // Thicker blocks draw the bot more: a list of 2 entries adds 4 + 2 = 6.
      if (target == Target::BLOCKS && s->type == SquareTypes::BLOCK) cell.worth += 4 + static_cast<int>(s->block.size());
      // The values in collectItems lie one above a piece's COLOR, so COLOR 2 matches the entry 3.
      // The loop stops at the shorter of the two lists, and a target whose count has reached 0 no
      // longer attracts the bot.
      if (target == Target::ITEMS)
        for (size_t k = 0; k < lm.collectItems.size() && k < lm.ingrTarget.size(); ++k)
          if (lm.ingrTarget[k] && lm.ingrTarget[k]->count > 0 &&
              static_cast<int>(lm.collectItems[k]) == it->COLOR + 1)
            cell.worth += 4;
      if (target == Target::COLLECT) cell.worth += 5 * ingredientsAbove[static_cast<size_t>(r * cols + c)];
      if (it->CurrentType == ItemsTypes::BOMB) {
        cell.worth += 8;
        // With the 8 above, a bomb at 2 or less is worth at least 68, which outweighs the ordinary
        // goals of a cell.
        if (it->bombTimer <= 2) cell.worth += 60;  // it goes off unless it is cleared now
      }
    }

  // The search reads the cells as the bot sees them.
  const ChainBoard board(lm);
  ChainWeights weights;
  // These arrays follow board.Index, not the row-by-row order of cells, so values have to be
  // copied through that index. Cells left out of the copy keep the weight 0.
  weights.worth.assign(static_cast<size_t>(board.size()), 0);
  weights.cageHP.assign(weights.worth.size(), 0);
  weights.special.assign(weights.worth.size(), 0);
  std::vector<int> starts;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const CellInfo& cell = at(c, r);
      if (cell.colour < 0) continue;
      const size_t i = static_cast<size_t>(board.Index(c, r));
      weights.worth[i] = cell.worth;
      weights.cageHP[i] = cell.cageHP;
      weights.special[i] = cell.special;
      starts.push_back(board.Index(c, r));
    }
  ChainValue value;
  value.perWorth = 3;
  // Breaking cages counts nearly three times as much when it is the goal itself.
  value.cageWeight = target == Target::CAGES ? 14 : 5;
  value.longChain = kLongChain;
  value.specialLong = 8;    // long chains pay for striped pieces
  value.specialShort = -10;  // short ones waste them; still, any chain beats none
  const std::vector<std::pair<int, int>> best = BestChain(board, starts, weights, value, 1200);
  if (best.empty()) return {};
  std::string cmd = "chain";
  for (auto [c, r] : best) cmd += " " + std::to_string(c) + "," + std::to_string(r);
  return cmd;
}

// Plays one level with the bot and sums up how it went. The bot's callback holds references to
// this function's locals, which is why the simulation is run and read before they go out of scope.
// A game that did not load comes back with loaded false, and RunBalance leaves it out of its sums.
GameResult PlayLevel(int level, uint64_t seed, const std::string& dataDir, int maxMoves,
                     std::shared_ptr<const Resources::Snapshot> data) {
  SimOptions options;
  options.dataSnapshot = std::move(data);
  options.level = level;
  options.seed = seed;
  options.dataDir = dataDir;
  options.bot = "smart";
  options.maxMoves = maxMoves;  // 400 by default: no level needs as many; it stops a bot that cannot finish
  int startLimit = -1, lastLimit = 0, idle = 0;
  options.botMove = [&](LevelManager& lm) {
    // Taken at the bot's first call, when no move has been made yet; a value still at -1
    // afterwards shows that the bot was never asked.
    if (startLimit < 0) startLimit = lm.Limit;
    lastLimit = lm.Limit;
    std::string move = SmartBotMove(lm);
    // A board that stays without a chain would wait forever; a press that clears nothing counts as a move.
    idle = move.empty() ? idle + 1 : 0;
    // The 61st empty answer in a row is the first one replaced. The counter is not reset by the
    // press, so further empty answers are replaced too until a real chain turns up.
    if (idle > 60) move = "chain 0,0";
    return move;
  };
  LevelSim sim(options, nullptr);  // only the result counts
  GameResult g;
  const int status = sim.Run({});
  LevelManager* lm = sim.levelManager();
  // Loaded means the board was built and play began: the bot was asked for a move.
  g.loaded = status == 0 && startLimit >= 0 && lm;
  if (!g.loaded) return g;
  g.won = lm->gameStatus() == GameState::Win;
  g.stars = g.won ? lm->stars : 0;
  g.timeLimit = lm->limitType == LIMIT::TIME;
  g.target = static_cast<int>(lm->target);
  g.limit = std::max(startLimit, 0);
  // Timed levels report the seconds gone by at the bot's last call: a limit of 60 that stood at 18
  // gives 42. The others report the number of moves.
  g.used = g.timeLimit ? std::max(0, startLimit - lastLimit) : lm->moveID;
  g.chains = lm->moveID;
  g.score = LevelManager::Score(sim.engine());
  return g;
}

int CountLevels(const std::string& dataDir) {
  Resources resources;
  resources.folder(dataDir.empty() ? Resources::DefaultFolder() : dataDir);
  return resources.CountNumbered("Levels/");
}

// The share of games the bot should win at this level. Level 11 gets 0.60 to 0.95; level 50 starts
// from 0.40 to 0.85 and ends at 0.25 to 0.85.
Band DesignedBand(int level) {
  Band b = level <= 10 ? Band{0.90, 1.00} : level <= 40 ? Band{0.60, 0.95} : level <= 80 ? Band{0.40, 0.85}
                                                                                          : Band{0.25, 0.75};
  // Every tenth level may be harder than its neighbours, so its lower bound drops while the upper
  // one stays.
  if (level % 10 == 0) b.low -= 0.15;
  return b;
}

namespace {

// The stars, used and score fields are sums over the games, so readers divide by games; limit,
// target and timeLimit describe the level itself.
struct LevelStats {
  int games = 0, wins = 0, loaded = 0;
  long long stars = 0, used = 0, score = 0;
  int limit = 0, target = 0;
  bool timeLimit = false;
};

// The 95% Wilson score interval of a proportion.
std::pair<double, double> Wilson(int wins, int n) {
  // Without games nothing is known, so the interval is the whole range; this also keeps n from
  // dividing by zero below. For 8 wins in 10 games the result is about 0.49 to 0.94.
  if (n == 0) return {0, 1};
  const double z = 1.96, p = static_cast<double>(wins) / n, z2 = z * z / n;
  const double centre = (p + z2 / 2) / (1 + z2);
  const double half = z * std::sqrt(p * (1 - p) / n + z2 / (4.0 * n)) / (1 + z2);
  return {std::max(0.0, centre - half), std::min(1.0, centre + half)};
}

// The index is the Target value PlayLevel cast to int, so the names must stay in that enum's
// order.
const char* GoalName(int target) {
  static const char* const kNames[] = {"SCORE", "COLLECT", "ITEMS", "BLOCKS", "CAGES", "BOMBS"};
  return target >= 0 && target < 6 ? kNames[target] : "?";
}

// Draws the levels from first to last, where stats[0] belongs to first. What is written later
// covers what came before: bands, grid and labels, then intervals and dots, then the two curves.
std::string Svg(const std::vector<LevelStats>& stats, int first, int last) {
  const double w = 1000, h = 420, left = 50, right = 50, top = 30, bottom = 50;
  const double plotW = w - left - right, plotH = h - top - bottom;
  const int count = last - first + 1;
  const double step = plotW / count;
  auto x = [&](int level) { return left + (level - first + 0.5) * step; };
  // SVG's y grows downwards, so the rate is turned over: 1 lands at 30, 0.5 at 200 and 0 at 370.
  auto y = [&](double rate) { return top + (1 - rate) * plotH; };
  std::ostringstream o;
  o.setf(std::ios::fixed);
  o.precision(1);
  o << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << w << "\" height=\"" << h << "\" viewBox=\"0 0 " << w
    << " " << h << "\" font-family=\"sans-serif\" font-size=\"11\">\n";
  o << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  // The designed bands, one strip a level.
  for (int level = first; level <= last; ++level) {
    const Band b = DesignedBand(level);
    o << "<rect x=\"" << x(level) - step / 2 << "\" y=\"" << y(b.high) << "\" width=\"" << step << "\" height=\""
      << y(b.low) - y(b.high) << "\" fill=\"" << (level % 10 == 0 ? "#d8ecd8" : "#e6f4e6") << "\"/>\n";
  }
  for (int i = 0; i <= 10; ++i) {
    const double v = i / 10.0;
    o << "<line x1=\"" << left << "\" x2=\"" << w - right << "\" y1=\"" << y(v) << "\" y2=\"" << y(v)
      << "\" stroke=\"#ccc\" stroke-width=\"0.5\"/>\n";
    o << "<text x=\"" << left - 6 << "\" y=\"" << y(v) + 4 << "\" text-anchor=\"end\">" << i * 10 << "%</text>\n";
    // The right axis shares the grid with the left one, scaled to 3 stars: the 40% line reads 1.2.
    if (i % 2 == 0)
      o << "<text x=\"" << w - right + 6 << "\" y=\"" << y(v) + 4 << "\" fill=\"#c07000\">" << i * 3 / 10.0
        << "</text>\n";
  }
  for (int level = first; level <= last; ++level)
    if (level == first || level % 10 == 0)
      o << "<text x=\"" << x(level) << "\" y=\"" << h - bottom + 16 << "\" text-anchor=\"middle\">" << level
        << "</text>\n";
  o << "<text x=\"" << left + plotW / 2 << "\" y=\"" << h - 12 << "\" text-anchor=\"middle\">level</text>\n";
  o << "<text x=\"" << left << "\" y=\"18\">win rate (blue, 95% interval) and mean stars (orange, right axis, 0-3);"
       " green: designed band</text>\n";
  std::string rate, stars;
  for (int level = first; level <= last; ++level) {
    const LevelStats& s = stats[static_cast<size_t>(level - first)];
    // A level without games gets no dot, and the curves run straight on from the level before it
    // to the one after.
    if (!s.games) continue;
    const auto [lo, hi] = Wilson(s.wins, s.games);
    const double r = static_cast<double>(s.wins) / s.games;
    o << "<line x1=\"" << x(level) << "\" x2=\"" << x(level) << "\" y1=\"" << y(lo) << "\" y2=\"" << y(hi)
      << "\" stroke=\"#7090d0\" stroke-width=\"1.5\"/>\n";
    const Band b = DesignedBand(level);
    // The dot turns red when the measured rate itself lies outside the band, even if its interval
    // still reaches in.
    o << "<circle cx=\"" << x(level) << "\" cy=\"" << y(r) << "\" r=\"2.5\" fill=\""
      << (r < b.low || r > b.high ? "#d02020" : "#2050b0") << "\"/>\n";
    std::ostringstream p;
    p.setf(std::ios::fixed);
    p.precision(1);
    // The mean is divided by 3 to fit the common 0 to 1 height: 2.1 stars sit at 0.7.
    p << x(level) << "," << y(static_cast<double>(s.stars) / s.games / 3) << " ";
    stars += p.str();
    std::ostringstream q;
    q.setf(std::ios::fixed);
    q.precision(1);
    q << x(level) << "," << y(r) << " ";
    rate += q.str();
  }
  o << "<polyline points=\"" << rate << "\" fill=\"none\" stroke=\"#2050b0\" stroke-width=\"0.8\"/>\n";
  o << "<polyline points=\"" << stars << "\" fill=\"none\" stroke=\"#c07000\" stroke-width=\"1.2\"/>\n";
  o << "</svg>\n";
  return o.str();
}

}  // namespace

// Returns 0 once it has drawn, or 2 when the table cannot be read or holds no usable row. The
// first line is the header and is read away before the rows.
int PlotBalance(const std::string& dir) {
  std::ifstream csv(dir + "/balance.csv");
  std::string line;
  if (!csv || !std::getline(csv, line)) {
    std::fprintf(stderr, "bloomchain-sim: cannot read %s/balance.csv\n", dir.c_str());
    return 2;
  }
  std::vector<std::pair<int, LevelStats>> rows;
  while (std::getline(csv, line)) {
    std::vector<std::string> f;
    std::istringstream in(line);
    for (std::string v; std::getline(in, v, ',');) f.push_back(v);
    if (f.size() < 12) continue;
    LevelStats s;
    // The indexes follow the header RunBalance writes: 0 is the level, 4 the games, 5 the wins and
    // 9 the mean stars. A change of the columns there has to be made here too.
    s.games = std::atoi(f[4].c_str());
    s.wins = std::atoi(f[5].c_str());
    // The table holds the mean, but Svg wants the sum. Rounding undoes the three decimals: 15
    // stars in 7 games are stored as 2.143, and 2.143 * 7 = 15.001 gives 15 again.
    s.stars = std::llround(std::atof(f[9].c_str()) * s.games);
    rows.emplace_back(std::atoi(f[0].c_str()), s);
  }
  if (rows.empty()) return 2;
  // RunBalance writes the levels in ascending order, so the first and last rows bound the range. A
  // level without a row keeps zero games.
  const int first = rows.front().first, last = rows.back().first;
  std::vector<LevelStats> stats(static_cast<size_t>(last - first + 1));
  for (auto& [level, s] : rows)
    if (level >= first && level <= last) stats[static_cast<size_t>(level - first)] = s;
  std::ofstream(dir + "/balance.svg") << Svg(stats, first, last);
  return 0;
}

// Returns 0 when every level is inside its band, 1 when some are outside and 2 when the table
// cannot be written. Out-of-range options are raised to the least that works: first, seeds and
// jobs to 1, last to first.
int RunBalance(const BalanceOptions& options) {
  const int first = std::max(1, options.first);
  const int last = std::max(first, options.last);
  const int levels = last - first + 1;
  const int seeds = std::max(1, options.seeds);
  const long long total = static_cast<long long>(levels) * seeds;
  std::vector<GameResult> results(static_cast<size_t>(total));
  std::atomic<long long> next{0}, done{0};
  // Every game reads the same settings, store and levels: from memory, read once here.
  Resources files;
  files.folder(options.dataDir.empty() ? Resources::DefaultFolder() : options.dataDir);
  const auto data = files.TakeSnapshot({"settings", "store"}, "Levels/");
  auto worker = [&] {
    // fetch_add gives each index to one thread, and each index has its own slot in results, so no
    // lock is needed. With 5 seeds, i = 12 is the level first + 2 with seed 3.
    for (long long i; (i = next.fetch_add(1)) < total;) {
      const int level = first + static_cast<int>(i / seeds);
      const uint64_t seed = static_cast<uint64_t>(i % seeds) + 1;
      results[static_cast<size_t>(i)] = PlayLevel(level, seed, options.dataDir, 400, data);
      done.fetch_add(1);
    }
  };
  const auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  std::vector<std::thread> threads;
  for (int j = 0; j < std::max(1, options.jobs); ++j) threads.emplace_back(worker);
  // This thread just reports progress here; the results are not touched until the joins below have
  // made them visible to it.
  while (done.load() < total) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long long d = done.load();
    const double t = elapsed(), rate = t > 0 ? d / t : 0;
    std::fprintf(stderr, "\rbalance: %lld/%lld games, %.1f games/s, %.0f s elapsed, about %.0f s left   ", d, total,
                 rate, t, rate > 0 ? (total - d) / rate : 0.0);
  }
  for (std::thread& t : threads) t.join();
  const double seconds = elapsed();
  std::fprintf(stderr, "\n");

  std::vector<LevelStats> stats(static_cast<size_t>(levels));
  for (long long i = 0; i < total; ++i) {
    const GameResult& g = results[static_cast<size_t>(i)];
    LevelStats& s = stats[static_cast<size_t>(i / seeds)];
    // A game that did not load would otherwise count as a loss and pull the win rate down.
    if (!g.loaded) continue;
    ++s.loaded;
    ++s.games;
    s.wins += g.won;
    s.stars += g.stars;
    s.used += g.used;
    s.score += g.score;
    s.limit = g.limit;
    s.target = g.target;
    s.timeLimit = g.timeLimit;
  }

  // A failure lands in ec instead of throwing; it shows later, when the table cannot be written.
  std::error_code ec;
  std::filesystem::create_directories(options.outDir, ec);
  const std::string csvPath = options.outDir + "/balance.csv", svgPath = options.outDir + "/balance.svg";
  std::ofstream csv(csvPath);
  csv << "level,goal,limit_type,limit,games,wins,win_rate,win_low95,win_high95,mean_stars,mean_used,mean_score,"
         "band_low,band_high,in_band\n";
  std::vector<int> outside;
  for (int level = first; level <= last; ++level) {
    const LevelStats& s = stats[static_cast<size_t>(level - first)];
    const Band b = DesignedBand(level);
    // At least 1, so a level without games gives rates of 0 rather than a division by zero.
    const double n = std::max(1, s.games);
    const double rate = s.wins / n;
    const auto [lo, hi] = Wilson(s.wins, s.games);
    // The small margin absorbs rounding in rates and bounds, as the lower bound may come from a
    // subtraction. A level without games counts as outside.
    const bool inBand = s.games > 0 && rate >= b.low - 1e-9 && rate <= b.high + 1e-9;
    if (!inBand) outside.push_back(level);
    char line[512];
    std::snprintf(line, sizeof line, "%d,%s,%s,%d,%d,%d,%.4f,%.4f,%.4f,%.3f,%.2f,%.0f,%.2f,%.2f,%s\n", level,
                  GoalName(s.target), s.timeLimit ? "seconds" : "moves", s.limit, s.games, s.wins, rate, lo, hi,
                  s.stars / n, s.used / n, s.score / n, b.low, b.high, inBand ? "yes" : "no");
    csv << line;
  }
  // Closing flushes the table, so the test of csv below also catches a write that failed late.
  csv.close();
  std::ofstream(svgPath) << Svg(stats, first, last);
  if (!csv) {
    std::fprintf(stderr, "bloomchain-sim: cannot write %s\n", csvPath.c_str());
    return 2;
  }
  std::printf("balance: %lld games of levels %d-%d in %.1f s on %d jobs (%.1f games/s)\n", total, first, last,
              seconds, std::max(1, options.jobs), total / std::max(seconds, 1e-9));
  std::printf("balance: %zu of %d levels outside their band", outside.size(), levels);
  for (size_t i = 0; i < outside.size(); ++i) std::printf("%s%d", i ? " " : ": ", outside[i]);
  std::printf("\nbalance: wrote %s and %s\n", csvPath.c_str(), svgPath.c_str());
  return outside.empty() ? 0 : 1;
}

}  // namespace bc
