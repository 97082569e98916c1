#include "match/ChainSearch.h"

#include <algorithm>
#include <climits>

#include "board/Square.h"
#include "match/Item.h"
#include "match/MatchContext.h"

namespace bc {

bool IsChainable(const Square* cell) {
  const Item* it = cell && !cell->IsNone() ? cell->item.get() : nullptr;
  return it && !it->destroying && it->CurrentType != ItemsTypes::INGREDIENT;
}

ChainBoard::ChainBoard(int cols, int rows) { Reset(cols, rows); }

ChainBoard::ChainBoard(const MatchContext& level) : ChainBoard(level, level.levelDef().maxCols, level.levelDef().maxRows) {}

ChainBoard::ChainBoard(const MatchContext& level, int cols, int rows) { Read(level, cols, rows); }

void ChainBoard::Reset(int cols, int rows) {
  cols_ = std::max(0, cols);
  rows_ = std::max(0, rows);
  cells_.assign(static_cast<size_t>(stride() * (rows_ + 2 * kBorder)), Cell{});
  regionSize_.clear();
}

void ChainBoard::Read(const MatchContext& level, int cols, int rows) {
  Reset(cols, rows);
  for (int r = 0; r < rows_; ++r)
    for (int c = 0; c < cols_; ++c) {
      Cell& cell = cells_[static_cast<size_t>(Index(c, r))];
      Square* s = level.GetSquare(c, r, false);
      if (!s) continue;
      cell.square = s;
      cell.cage = s->type == SquareTypes::WIREBLOCK;
      if (!s->item) continue;
      cell.item = s->item.get();
      cell.colour = cell.item->COLOR;
      if (IsChainable(s)) cell.chain = cell.item->COLOR;
    }
  Flood();
}

void ChainBoard::Place(int col, int row, int chainColour, bool cage) {
  if (col < 0 || row < 0 || col >= cols_ || row >= rows_) return;
  Cell& cell = cells_[static_cast<size_t>(Index(col, row))];
  cell.colour = cell.chain = chainColour;
  cell.cage = cage;
}

void ChainBoard::Flood() {
  regionSize_.clear();
  for (Cell& cell : cells_) cell.region = -1;
  const int w = stride();
  const int steps[8] = {-w - 1, -w, -w + 1, -1, 1, w - 1, w, w + 1};
  std::vector<int>& pending = pending_;
  for (int start = 0; start < size(); ++start) {
    if (cells_[static_cast<size_t>(start)].chain < 0 || cells_[static_cast<size_t>(start)].region >= 0) continue;
    const int region = regions(), colour = cells_[static_cast<size_t>(start)].chain;
    int count = 0;
    cells_[static_cast<size_t>(start)].region = region;
    pending.assign(1, start);
    while (!pending.empty()) {
      const int at = pending.back();
      pending.pop_back();
      ++count;
      for (int step : steps) {
        Cell& n = cells_[static_cast<size_t>(at + step)];  // the border keeps every step inside
        if (n.chain != colour || n.region >= 0) continue;
        n.region = region;
        pending.push_back(at + step);
      }
    }
    regionSize_.push_back(count);
  }
}

std::vector<Item*> FindAnyChain(const ChainBoard& board) {
  for (int c = 0; c < board.cols(); ++c)
    for (int r = 0; r < board.rows(); ++r) {
      const ChainBoard::Cell& middle = board.at(c, r);
      if (middle.chain < 0 || board.RegionSize(middle.region) < 3) continue;
      Item* first = nullptr;
      for (int dc = -1; dc <= 1; ++dc)
        for (int dr = -1; dr <= 1; ++dr) {
          if (!dc && !dr) continue;
          const ChainBoard::Cell& n = board.at(c + dc, r + dr);
          if (n.chain != middle.chain) continue;
          if (!first) {
            first = n.item;
            continue;
          }
          return {first, middle.item, n.item};
        }
    }
  return {};
}

std::vector<Item*> FindAnyChain(const MatchContext& level) { return FindAnyChain(ChainBoard(level)); }

std::vector<int> ChainStarts(const ChainBoard& board) {
  std::vector<int> starts;
  for (int r = 0; r < board.rows(); ++r)
    for (int c = 0; c < board.cols(); ++c)
      if (board.at(c, r).chain >= 0) starts.push_back(board.Index(c, r));
  return starts;
}

namespace {

// The walk of BestChain. It was a recursive walk first; this one keeps its
// stack in arrays and visits the same paths in the same order.
class Walk {
 public:
  Walk(const ChainBoard& board, const ChainWeights& weights, const ChainValue& value)
      : board_(board), weights_(weights), value_(value), used_(static_cast<size_t>(board.size()), 0) {
    const int w = board.stride();
    const int steps[8] = {-w - 1, -w, -w + 1, -1, 1, w - 1, w, w + 1};
    std::copy(std::begin(steps), std::end(steps), steps_);
    // Each cell's neighbours of its own colour, one bit a step.
    same_.assign(static_cast<size_t>(board.size()), 0);
    for (int i = 0; i < board.size(); ++i) {
      const int colour = board[i].chain;
      if (colour < 0) continue;
      uint8_t mask = 0;
      for (int d = 0; d < 8; ++d)
        if (board[i + steps_[d]].chain == colour) mask = static_cast<uint8_t>(mask | 1u << d);
      same_[static_cast<size_t>(i)] = mask;
    }
    // What a region can add at most besides its length: all its worth, cages and specials.
    const int specialMost = std::max({0, value.specialLong, value.specialShort});
    extra_.assign(static_cast<size_t>(board.regions()), 0);
    for (int i = 0; i < board.size(); ++i) {
      const int region = board[i].region;
      if (region < 0) continue;
      long long& e = extra_[static_cast<size_t>(region)];
      e += static_cast<long long>(value.perWorth) * Worth(i);
      if (CageHP(i)) e += value.cageWeight;
      if (Special(i)) e += specialMost;
      if (Worth(i) || CageHP(i) || Special(i)) weighted_ = true;
    }
  }

  // Walks from one start, raising bestValue and replacing best with what it
  // finds; returns the paths it visited.
  long long From(int start, int budget, long long& bestValue, std::vector<int>& best) {
    return weighted_ ? Run<true>(start, budget, bestValue, best) : Run<false>(start, budget, bestValue, best);
  }

  // The most a path in the region can be worth: every cell, or as many as a
  // walk of this budget can put on one path, with all the region's worth,
  // cages and specials.
  long long Bound(int region, int budget) const {
    const long long cells = std::min<long long>(board_.RegionSize(region), static_cast<long long>(budget) + 1);
    return cells * value_.perPiece + extra_[static_cast<size_t>(region)];
  }

 private:
  struct Frame {
    int cell;
    unsigned next;  // steps not yet taken from the cell
  };

  int Worth(int i) const { return weights_.worth.empty() ? 0 : weights_.worth[static_cast<size_t>(i)]; }
  int CageHP(int i) const { return weights_.cageHP.empty() ? 0 : weights_.cageHP[static_cast<size_t>(i)]; }
  bool Special(int i) const { return !weights_.special.empty() && weights_.special[static_cast<size_t>(i)]; }

  // The fewest pieces a path needs to be worth more than bestValue, or -1 when none can be.
  int Needed(long long bestValue) const {
    const long long extra = extra_[static_cast<size_t>(region_)];
    if (bestValue < extra) return 0;
    const long long over = bestValue - extra;
    if (value_.perPiece <= 0) return -1;
    const long long need = over / value_.perPiece + 1;
    return need > regionSize_ ? -1 : static_cast<int>(need);
  }

  template <bool kWeighted>
  long long Run(int start, int budget, long long& bestValue, std::vector<int>& best) {
    region_ = board_[start].region;
    regionSize_ = board_.RegionSize(region_);
    if (regionSize_ < 3) return 0;
    need_ = Needed(bestValue);
    // The longest path a walk can make: every step but the last extends one path.
    if (need_ < 0 || budget + 1 < need_) return 0;
    best_ = &best;
    shared_ = 0;
    budget_ = budget;
    depth_ = 0;
    path_.resize(static_cast<size_t>(budget) + 2);
    frames_.resize(static_cast<size_t>(budget) + 2);
    frameCount_ = 0;
    worth_ = specials_ = 0;
    cages_.clear();
    Enter<kWeighted>(start, bestValue);
    while (frameCount_ > 0) {
      // Every path still to come extends the current one's first cells by at most
      // one more cell than the steps left.
      if (need_ < 0 || frameCount_ + std::max(budget_, 0) + 1 < need_) break;
      Frame& f = frames_[static_cast<size_t>(frameCount_ - 1)];
      if (!f.next) {
        Leave<kWeighted>();
        --frameCount_;
        continue;
      }
      const int d = __builtin_ctz(f.next);
      f.next &= f.next - 1;
      Enter<kWeighted>(f.cell + steps_[d], bestValue);
    }
    for (int i = 0; i < depth_; ++i) used_[static_cast<size_t>(path_[static_cast<size_t>(i)])] = 0;
    return static_cast<long long>(budget) - budget_;  // every cell entered took one from the budget
  }

  long long Value() const {
    const int len = depth_;
    long long v = static_cast<long long>(len) * value_.perPiece + static_cast<long long>(worth_) * value_.perWorth;
    for (int hp : cages_) v += len >= hp ? value_.cageWeight : value_.cageWeight * len / (2 * hp);
    v += static_cast<long long>(specials_) * (len >= value_.longChain ? value_.specialLong : value_.specialShort);
    return v;
  }

  // Puts a cell on the path; it is extended unless the budget is spent.
  template <bool kWeighted>
  void Enter(int cell, long long& bestValue) {
    path_[static_cast<size_t>(depth_++)] = cell;
    used_[static_cast<size_t>(cell)] = 1;
    if constexpr (kWeighted) {
      worth_ += Worth(cell);
      if (const int hp = CageHP(cell)) cages_.push_back(hp);
      specials_ += Special(cell);
    }
    if (depth_ >= 3) {
      const long long v = kWeighted ? Value() : static_cast<long long>(depth_) * value_.perPiece;
      if (v > bestValue) {
        bestValue = v;
        need_ = Needed(bestValue);
        // The best path shares its first cells with the current one; only the rest is copied.
        best_->resize(static_cast<size_t>(depth_));
        std::copy(path_.begin() + shared_, path_.begin() + depth_, best_->begin() + shared_);
        shared_ = depth_;
      }
    }
    if (--budget_ < 0) {
      Leave<kWeighted>();
      return;
    }
    const uint8_t* u = used_.data() + cell;
    const unsigned taken = u[steps_[0]] | u[steps_[1]] << 1 | u[steps_[2]] << 2 | u[steps_[3]] << 3 |
                           u[steps_[4]] << 4 | u[steps_[5]] << 5 | u[steps_[6]] << 6 | u[steps_[7]] << 7;
    frames_[static_cast<size_t>(frameCount_++)] = {cell, same_[static_cast<size_t>(cell)] & ~taken};
  }

  template <bool kWeighted>
  void Leave() {
    const int cell = path_[static_cast<size_t>(--depth_)];
    used_[static_cast<size_t>(cell)] = 0;
    if constexpr (kWeighted) {
      worth_ -= Worth(cell);
      if (CageHP(cell)) cages_.pop_back();
      specials_ -= Special(cell);
    }
    shared_ = std::min(shared_, depth_);
  }

  const ChainBoard& board_;
  const ChainWeights& weights_;
  const ChainValue& value_;
  int steps_[8];
  std::vector<uint8_t> same_, used_;
  std::vector<long long> extra_;
  bool weighted_ = false;
  std::vector<int> path_, cages_;
  std::vector<Frame> frames_;
  std::vector<int>* best_ = nullptr;
  int region_ = -1, regionSize_ = 0, need_ = 0;
  int depth_ = 0, frameCount_ = 0, shared_ = 0, budget_ = 0, worth_ = 0, specials_ = 0;
};

}  // namespace

long long ChainSearchTotal(int starts, int budget) {
  const long long b = std::max(budget, 0);
  if (starts <= kFullSearchStarts) return b * std::max(starts, 0);
  return b * kFullSearchStarts + static_cast<long long>(kPathsPerStartBeyond) * (starts - kFullSearchStarts);
}

std::vector<std::pair<int, int>> BestChain(const ChainBoard& board, const std::vector<int>& starts,
                                           const ChainWeights& weights, const ChainValue& value, int budget,
                                           bool firstStartOnly, ChainSearchCount* count) {
  Walk walk(board, weights, value);
  long long bestValue = LLONG_MIN;
  std::vector<int> best;
  std::vector<int> valid;
  valid.reserve(starts.size());
  for (int start : starts)
    if (start >= 0 && start < board.size() && board[start].chain >= 0) valid.push_back(start);
  ChainSearchCount counted;
  auto from = [&](int start, int walkBudget) {
    const long long paths = walk.From(start, walkBudget, bestValue, best);
    counted.paths += paths;
    counted.walks += paths > 0;
    return paths;
  };
  if (static_cast<int>(valid.size()) <= kFullSearchStarts) {
    for (int start : valid) {
      from(start, budget);
      if (firstStartOnly && !best.empty()) break;
    }
  } else {
    long long left = ChainSearchTotal(static_cast<int>(valid.size()), budget);
    auto walkBudget = [&] { return static_cast<int>(std::min<long long>(budget, left)); };
    if (firstStartOnly) {
      for (size_t i = 0; i < valid.size() && left > 0 && best.empty(); ++i) left -= from(valid[i], walkBudget());
    } else {
      // Each region once, from its first start, the regions that could be worth most first.
      struct Region {
        long long bound;
        size_t first;  // its first start's place in the list
      };
      std::vector<size_t> firstOf(static_cast<size_t>(board.regions()), SIZE_MAX);
      for (size_t i = 0; i < valid.size(); ++i) {
        size_t& f = firstOf[static_cast<size_t>(board[valid[i]].region)];
        if (f == SIZE_MAX) f = i;
      }
      std::vector<Region> order;
      for (int r = 0; r < board.regions(); ++r)
        if (firstOf[static_cast<size_t>(r)] != SIZE_MAX && board.RegionSize(r) >= 3)
          order.push_back({walk.Bound(r, budget), firstOf[static_cast<size_t>(r)]});
      std::sort(order.begin(), order.end(), [](const Region& a, const Region& b) {
        return a.bound != b.bound ? a.bound > b.bound : a.first < b.first;
      });
      for (const Region& r : order) {
        if (left <= 0) break;
        // The bound falls with the regions: once one cannot beat the best, none after it can.
        if (!best.empty() && r.bound <= bestValue) break;
        left -= from(valid[r.first], walkBudget());
      }
    }
  }
  if (count) *count = counted;
  std::vector<std::pair<int, int>> cells;
  for (int i : best) cells.emplace_back(board.Col(i), board.Row(i));
  return cells;
}

}  // namespace bc
