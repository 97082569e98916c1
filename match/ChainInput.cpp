// Placeholder bodies; replaced by the real ones in this change.
#include "match/Line.h"
#include "match/Item.h"
#include "board/Square.h"
#include "play/LevelManager.h"

namespace bc {

void LevelManager::UpdateChainLine() {}
void LevelManager::ChainInputStep() {}
void LevelManager::HeldStep() {}
void LevelManager::ReleaseStep() {}
void Line::Start() {}
void Line::SetVertexCount(int) {}
void Line::AddPoint(Vector3, int) {}
void Line::Place(int) {}

}  // namespace bc
