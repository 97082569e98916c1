// Placeholder bodies; replaced by the real ones in this change.
#include "match/Flower.h"
#include "match/Item.h"
#include "board/Square.h"
#include "play/LevelManager.h"

namespace bc {

void LevelManager::FallingDown() {}
void LevelManager::FindMatches() {}
Routine LevelManager::FindMatchDelay() { co_return; }
bool LevelManager::IsAllDestoyFinished() const { return true; }
bool LevelManager::IsAllItemsFallDown() const { return true; }
Routine LevelManager::FallingDownCor() { co_return; }
void Item::StartFalling() {}
bool Item::GetNearEmptySquares() { return false; }
Routine Item::FallingCor(bool) { co_return; }
void Flower::Awake() {}
void Flower::StartFly(Vector3, bool) {}
Routine Flower::Fly(Vector3, bool) { co_return; }

}  // namespace bc
