// The bots' chain walk as they first wrote it: recursive, one budget a start,
// the best replaced only by a path worth strictly more. The shared search is
// checked against it (tests) and measured beside it (benchmarks).
#pragma once

#include <algorithm>
#include <climits>
#include <functional>
#include <utility>
#include <vector>

#include "match/ChainSearch.h"

namespace bc::test {

using Cells = std::vector<std::pair<int, int>>;

struct Plain {
  int cols = 0, rows = 0;
  std::vector<int> colour, worth, cageHP;
  std::vector<char> special;
};

inline Cells ReferenceWalk(const Plain& b, const std::vector<std::pair<int, int>>& starts, const ChainValue& value,
                    int startBudget, bool firstStartOnly) {
  const int cols = b.cols, rows = b.rows;
  Cells best, path;
  std::vector<int> cagesOnPath;
  std::vector<char> used(b.colour.size(), 0);
  long long bestValue = LLONG_MIN;
  int budget = 0, specials = 0;
  auto worthOf = [&](int goalWorth) {
    const int len = static_cast<int>(path.size());
    long long v = static_cast<long long>(len) * value.perPiece + static_cast<long long>(goalWorth) * value.perWorth;
    for (int hp : cagesOnPath) v += len >= hp ? value.cageWeight : value.cageWeight * len / (2 * hp);
    v += static_cast<long long>(specials) * (len >= value.longChain ? value.specialLong : value.specialShort);
    return v;
  };
  std::function<void(int, int, int, int)> dfs = [&](int c, int r, int colour, int goalWorth) {
    if (path.size() >= 3)
      if (const long long v = worthOf(goalWorth); v > bestValue) {
        bestValue = v;
        best = path;
      }
    if (--budget < 0) return;
    for (int dr = -1; dr <= 1; ++dr)
      for (int dc = -1; dc <= 1; ++dc) {
        const int nc = c + dc, nr = r + dr;
        if ((!dc && !dr) || nc < 0 || nr < 0 || nc >= cols || nr >= rows) continue;
        const size_t i = static_cast<size_t>(nr * cols + nc);
        if (used[i] || b.colour[i] != colour) continue;
        used[i] = 1;
        path.emplace_back(nc, nr);
        if (b.cageHP[i]) cagesOnPath.push_back(b.cageHP[i]);
        specials += b.special[i];
        dfs(nc, nr, colour, goalWorth + b.worth[i]);
        specials -= b.special[i];
        if (b.cageHP[i]) cagesOnPath.pop_back();
        path.pop_back();
        used[i] = 0;
      }
  };
  for (auto [c, r] : starts) {
    const size_t i = static_cast<size_t>(r * cols + c);
    if (b.colour[i] < 0) continue;
    path = {{c, r}};
    cagesOnPath.clear();
    if (b.cageHP[i]) cagesOnPath.push_back(b.cageHP[i]);
    specials = b.special[i];
    used.assign(used.size(), 0);
    used[i] = 1;
    budget = startBudget;
    dfs(c, r, b.colour[i], b.worth[i]);
    if (firstStartOnly && !best.empty()) break;
  }
  return best;
}

// What the bots count a chain worth, as the walk above counts it.
inline long long ReferenceValue(const Plain& b, const Cells& chain, const ChainValue& value) {
  const int len = static_cast<int>(chain.size());
  long long v = static_cast<long long>(len) * value.perPiece;
  for (auto [c, r] : chain) {
    const size_t i = static_cast<size_t>(r * b.cols + c);
    v += static_cast<long long>(b.worth[i]) * value.perWorth;
    if (const int hp = b.cageHP[i]) v += len >= hp ? value.cageWeight : value.cageWeight * len / (2 * hp);
    if (b.special[i]) v += len >= value.longChain ? value.specialLong : value.specialShort;
  }
  return v;
}

// The rule for boards of more starts than a full search takes, written plainly
// (its total of paths left out: the boards it is checked on never spend it).
// Each colour region of three or more cells is walked once from its first start,
// the regions by the most a path in them can be worth, then by their first start;
// a walk's chain replaces the best only when worth strictly more.
inline Cells ReferenceLargeBoard(const Plain& b, const std::vector<std::pair<int, int>>& starts,
                                 const ChainValue& value, int startBudget) {
  const int cols = b.cols, rows = b.rows;
  std::vector<int> region(b.colour.size(), -1), size;
  std::vector<long long> extra;
  const int specialMost = std::max({0, value.specialLong, value.specialShort});
  for (size_t s = 0; s < b.colour.size(); ++s) {
    if (b.colour[s] < 0 || region[s] >= 0) continue;
    const int id = static_cast<int>(size.size());
    size.push_back(0);
    extra.push_back(0);
    std::vector<size_t> pending{s};
    region[s] = id;
    while (!pending.empty()) {
      const size_t i = pending.back();
      pending.pop_back();
      ++size.back();
      extra.back() += static_cast<long long>(b.worth[i]) * value.perWorth + (b.cageHP[i] ? value.cageWeight : 0) +
                      (b.special[i] ? specialMost : 0);
      const int c = static_cast<int>(i) % cols, r = static_cast<int>(i) / cols;
      for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) {
          const int nc = c + dc, nr = r + dr;
          if (nc < 0 || nr < 0 || nc >= cols || nr >= rows) continue;
          const size_t n = static_cast<size_t>(nr * cols + nc);
          if (region[n] < 0 && b.colour[n] == b.colour[i]) {
            region[n] = id;
            pending.push_back(n);
          }
        }
    }
  }
  struct Walked {
    long long bound;
    size_t first;
  };
  std::vector<Walked> order;
  std::vector<char> seen(size.size(), 0);
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t i = static_cast<size_t>(starts[k].second * cols + starts[k].first);
    if (b.colour[i] < 0 || seen[static_cast<size_t>(region[i])]) continue;
    seen[static_cast<size_t>(region[i])] = 1;
    const int n = size[static_cast<size_t>(region[i])];
    if (n >= 3)
      order.push_back({std::min(n, startBudget + 1) * static_cast<long long>(value.perPiece) +
                           extra[static_cast<size_t>(region[i])],
                       k});
  }
  std::stable_sort(order.begin(), order.end(), [](const Walked& x, const Walked& y) { return x.bound > y.bound; });
  Cells best;
  long long bestValue = LLONG_MIN;
  for (const Walked& w : order) {
    const Cells chain = ReferenceWalk(b, {starts[w.first]}, value, startBudget, false);
    if (chain.empty()) continue;
    if (const long long v = ReferenceValue(b, chain, value); v > bestValue) {
      bestValue = v;
      best = chain;
    }
  }
  return best;
}

// The same board in the reference's plain form.
inline Plain PlainOf(const ChainBoard& board, const ChainWeights& weights) {
  Plain p;
  p.cols = board.cols();
  p.rows = board.rows();
  const size_t cells = static_cast<size_t>(p.cols * p.rows);
  p.colour.assign(cells, -1);
  p.worth.assign(cells, 0);
  p.cageHP.assign(cells, 0);
  p.special.assign(cells, 0);
  for (int r = 0; r < p.rows; ++r)
    for (int c = 0; c < p.cols; ++c) {
      const size_t i = static_cast<size_t>(r * p.cols + c), at = static_cast<size_t>(board.Index(c, r));
      p.colour[i] = board.at(c, r).chain;
      if (!weights.worth.empty()) p.worth[i] = weights.worth[at];
      if (!weights.cageHP.empty()) p.cageHP[i] = weights.cageHP[at];
      if (!weights.special.empty()) p.special[i] = static_cast<char>(weights.special[at]);
    }
  return p;
}

}  // namespace bc::test
