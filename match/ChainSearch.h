// The board as every chain search reads it, and the searches over it: the hint
// scan's table, the complete test for a possible chain (whether a board has
// moves at all) and the bots' search for their best chain all read one
// ChainBoard, read once from the level and with its colour regions flood-filled
// once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace bc {

class Item;
class MatchContext;
class Square;

// Whether chain input would let this cell's piece join a chain.
bool IsChainable(const Square* cell);

class ChainBoard {
 public:
  // Cells up to this far beyond the board read as empty, so shapes and
  // neighbour steps need no bounds checks.
  static constexpr int kBorder = 2;

  struct Cell {
    Square* square = nullptr;
    Item* item = nullptr;  // the piece on the cell, of whatever kind
    int colour = -1;       // that piece's colour code; -1 without a piece
    int chain = -1;        // the colour by which chain input joins it; -1 when it cannot join
    bool cage = false;     // the cell is a cage (WIREBLOCK)
    int region = -1;       // its colour region (cells of one chain colour joined through neighbours)
  };

  // Reads the level's board, or the cells within this size of it (a size read earlier).
  explicit ChainBoard(const MatchContext& level);
  ChainBoard(const MatchContext& level, int cols, int rows);
  // An empty board of this size, filled with Place and then Flood (tests, tools).
  ChainBoard(int cols, int rows);
  // Reads the level's cells within this size again, or empties the board at
  // this size, reusing the storage a board read earlier (the hint search).
  void Read(const MatchContext& level, int cols, int rows);
  void Reset(int cols, int rows);
  void Place(int col, int row, int chainColour, bool cage = false);
  // Finds the colour regions again after Place.
  void Flood();

  int cols() const { return cols_; }
  int rows() const { return rows_; }
  // Cells are stored row by row with the border around them.
  int stride() const { return cols_ + 2 * kBorder; }
  int Index(int col, int row) const { return (row + kBorder) * stride() + col + kBorder; }
  int Col(int index) const { return index % stride() - kBorder; }
  int Row(int index) const { return index / stride() - kBorder; }
  const Cell& operator[](int index) const { return cells_[static_cast<size_t>(index)]; }
  const Cell& at(int col, int row) const { return (*this)[Index(col, row)]; }
  int size() const { return static_cast<int>(cells_.size()); }
  int RegionSize(int region) const { return region < 0 ? 0 : regionSize_[static_cast<size_t>(region)]; }
  int regions() const { return static_cast<int>(regionSize_.size()); }

 private:
  int cols_ = 0, rows_ = 0;
  std::vector<Cell> cells_;
  std::vector<int> regionSize_;
  std::vector<int> pending_;  // the flood fill's cells still to visit, kept for the next fill
};

// Three pieces forming a chain, in drawing order, or none when the board has no chain.
// Any group of three or more connected pieces of one colour holds such a three: one of
// its pieces has two neighbours in the group.
std::vector<Item*> FindAnyChain(const ChainBoard& board);
std::vector<Item*> FindAnyChain(const MatchContext& level);

// What a chain is worth to a bot. Per piece, per unit of the pieces' worth, per
// cage on it (the full weight when the chain is at least as long as the cage's
// strength and breaks it, else weight * length / (2 * strength)) and per
// special piece (one amount on a chain of at least longChain pieces, another on
// a shorter one). The coefficients of pieces, worth and cages are not negative.
struct ChainValue {
  int perPiece = 4;
  int perWorth = 0;
  int cageWeight = 0;
  int longChain = 0;
  int specialLong = 0, specialShort = 0;
};

// What a bot counts on each cell, indexed like the board; an empty list counts nothing.
struct ChainWeights {
  std::vector<int> worth;       // not negative
  std::vector<int> cageHP;      // the strength of a cage that counts, 0 for none
  std::vector<uint8_t> special;  // 1 for a special piece
};

// How much a search did: the paths its walks visited (every cell put on a
// path, each of which takes one from a walk's budget) and the walks that ran.
struct ChainSearchCount {
  long long paths = 0;
  int walks = 0;
};

// Boards of at most this many starts (every level's board is) are searched
// from every start; larger ones by the rule for large boards below.
constexpr int kFullSearchStarts = 100;
// What each start beyond kFullSearchStarts adds to a large board's total budget.
constexpr int kPathsPerStartBeyond = 16;

// The paths a whole move may visit on a large board: `budget` for each of the
// first kFullSearchStarts starts, as every board up to that size may spend,
// and kPathsPerStartBeyond for each start beyond.
long long ChainSearchTotal(int starts, int budget);

// The bots' search. From each start in turn, a depth-first walk through the
// cells of its colour not yet on the path, stepping to the neighbours of a cell
// row by row from the top left, that extends at most `budget` paths a start; a
// path of three or more pieces becomes the best when it is worth strictly more
// than the best so far. With firstStartOnly the search ends after the first
// start that gave a chain. Returns the best chain's cells (col, row) in drawing
// order, or none.
//
// The result is the walk's over every start, but a start (or the rest of its
// walk) that cannot beat the best is passed over: regions of fewer than three
// cells, and regions or paths whose length, with what they can add of worth,
// cages and specials, stays within the best value found.
//
// Large boards (more than kFullSearchStarts starts that can join a chain) are
// searched by a rule whose cost grows with the board: the walks of the move
// share ChainSearchTotal(starts, budget) paths, each walk taking at most
// `budget` of what is left, and the search ends when they are spent.
// - With firstStartOnly, the starts are walked in their order as above.
// - Otherwise each colour region of three or more cells is walked once, from
//   its first start in the list, the regions in order of the most a path in
//   them can be worth (their size, or the budget's longest path when shorter,
//   with all their worth, cages and specials), ties by their first start; the
//   search ends at the first region whose bound does not beat the best, and a
//   tie goes to the region walked first.
// Every count is of paths, never of time, so a move is the same on every machine.
std::vector<std::pair<int, int>> BestChain(const ChainBoard& board, const std::vector<int>& starts,
                                           const ChainWeights& weights, const ChainValue& value, int budget,
                                           bool firstStartOnly = false, ChainSearchCount* count = nullptr);

// The starts a bot tries: every cell whose piece can join a chain, row by row.
std::vector<int> ChainStarts(const ChainBoard& board);

}  // namespace bc
