// Placeholder bodies; replaced by the real ones in this change.
#include "board/Square.h"
#include "match/Item.h"
#include "play/LevelManager.h"

namespace bc {

// Gives LevelManager's board-building steps bodies that do nothing and its grid queries bodies
// that find nothing. The single-cell lookup returns null whatever column, row or safe flag it is
// given, and the row, column, neighbour and whole-board queries return empty lists. A caller
// therefore has to handle a null cell and an empty list.
void LevelManager::GenerateLevel() {}
void LevelManager::CreateSquare(int, int, bool) {}
void LevelManager::CreateObstacles(int, int, GameObject*, SquareTypes) {}
void LevelManager::GenerateNewItems(bool) {}
Square* LevelManager::GetSquare(int, int, bool) const { return nullptr; }
std::vector<Item*> LevelManager::GetRow(int) const { return {}; }
std::vector<Item*> LevelManager::GetColumn(int) const { return {}; }
std::vector<Square*> LevelManager::GetRowSquare(int) const { return {}; }
std::vector<Square*> LevelManager::GetColumnSquare(int) const { return {}; }
std::vector<Item*> LevelManager::GetItemsAround(const Square*) const { return {}; }
std::vector<Square*> LevelManager::GetSquaresAround(const Square*) const { return {}; }
std::vector<Item*> LevelManager::GetItems() const { return {}; }
std::vector<Square*> LevelManager::GetSquares() const { return {}; }
std::vector<Square*> LevelManager::GetBottomRow() const { return {}; }
void LevelManager::GrowThriving() {}

}  // namespace bc
