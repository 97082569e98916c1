// The complete test for a possible chain: three pieces that chain input would
// take as one chain (one colour, each a neighbour of the next, diagonals
// included). Decides whether a board has moves at all.
#pragma once

#include <vector>

namespace bc {

class Item;
class LevelManager;
class Square;

// Whether chain input would let this cell's piece join a chain.
bool IsChainable(const Square* cell);

// Three pieces forming a chain, in drawing order, or none when the board has no chain.
// Any group of three or more connected pieces of one colour holds such a three: one of
// its pieces has two neighbours in the group.
std::vector<Item*> FindAnyChain(const LevelManager& lm);

}  // namespace bc
