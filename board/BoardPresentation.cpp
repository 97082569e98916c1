// Placeholder bodies; replaced by the real ones in this change.
#include "board/GameFieldAnim.h"
#include "board/Square.h"
#include "play/LevelManager.h"

namespace bc {

void LevelManager::GenerateOutline() {}
void LevelManager::SetOutline(int, int, float) {}
GameObject* LevelManager::CreateOutline(Square*) { return nullptr; }
void LevelManager::AnimateField(Vector3) {}
void LevelManager::Scale(float) {}
void LevelManager::SetupGameCamera() {}
void GameFieldAnim::EndAnimGamField() {}

}  // namespace bc
