// Placeholder bodies; replaced by the real ones in this change.
#include "board/Square.h"
#include "match/Item.h"
#include "play/LevelManager.h"

namespace bc {

void Square::Start() {}
void Square::LateUpdate() {}
bool Square::CanGoInto() const { return false; }
bool Square::CanFallInto() const { return false; }
bool Square::IsHaveSolidAbove() const { return false; }
bool Square::IsExtraItem() const { return false; }
Square* Square::GetNeighborLeft(bool) const { return nullptr; }
Square* Square::GetNeighborRight(bool) const { return nullptr; }
Square* Square::GetNeighborTop(bool) const { return nullptr; }
Square* Square::GetNeighborBottom(bool) const { return nullptr; }
std::vector<Square*> Square::GetAllNeghbors() const { return {}; }
Item* Square::GenItem(bool) { return nullptr; }
void Square::FallOut() {}
void Square::DestroyBlock() {}
bool Square::CheckDamage(int) { return true; }
bool Square::IsCageGoingToBroke(int) { return true; }
void Square::HighLight(bool, float) {}
bool Square::DealCageDamage(int) { return true; }
void Square::CrackEffect() {}
Routine Square::HighlightPulse(float) { co_return; }
void Cage::Start() {}
void Cage::Update() {}

}  // namespace bc
