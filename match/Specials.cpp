// Placeholder bodies; replaced by the real ones in this change.
#include "match/ColorMix.h"
#include "match/HighlightManager.h"
#include "match/Item.h"
#include "board/Square.h"
#include "play/LevelManager.h"

namespace bc {

void LevelManager::DestroyGatheredExtraItems(Item*) {}
void LevelManager::SetTypeByColor(int, ItemsTypes) {}
void LevelManager::DestroyDoubleBomb(int) {}
void LevelManager::SetColorToRandomItems() {}
std::vector<Item*> LevelManager::GetRandomItems(int) { return {}; }
std::vector<Item*> LevelManager::GetAllExtraItems() const { return {}; }
void LevelManager::ClearHighlight(bool) {}
void LevelManager::StrippedShow(GameObject*, bool) {}
Routine LevelManager::DoubleBombSweep(int, int, int, bool) { co_return; }
Routine LevelManager::RecolourCor() { co_return; }
void Item::CheckChocoBomb(Item*, Item*) {}
void Item::DestroyColor(int) {}
void HighlightManager::SelectItem(Item*) {}
void HighlightManager::DeselectItem(Item*, Item*) {}
void HighlightManager::StopAndClearAll() {}
void HighlightManager::ClearHighlight(bool) {}
void HighlightManager::LightItem(Item*) {}
void HighlightManager::LightRow(Square*) {}
void HighlightManager::LightColumn(Square*) {}
void HighlightManager::LightCross(Square*) {}
void HighlightManager::LightExtraItem(Item*) {}
bool HighlightManager::CheckCrossedItem(Square*) { return false; }
ColorMix::ColorMix() {}
void ColorMix::OnEnable() {}
void ColorMix::StartAction() {}
void ColorMix::Explosion() {}
void ColorMix::OnFinish() {}

}  // namespace bc
