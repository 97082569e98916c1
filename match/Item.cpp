// Placeholder bodies; replaced by the real ones in this change.
#include "match/Item.h"
#include "board/Square.h"
#include "play/LevelManager.h"

namespace bc {

Item::Item() {}
void Item::Start() {}
void Item::Update() {}
void Item::GenColor(int, bool) {}
void Item::SetColor(int col) { COLOR = col; }
void Item::SetIngr(int) {}
void Item::AwakeItem() {}
void Item::SleepItem() {}
void Item::SetLight() {}
void Item::SetAppeared() {}
void Item::StartIdleAnim() {}
void Item::ChangeType() {}
void Item::SetupBomb() {}
void Item::BombTick() {}
void Item::BombFailedAnimCallBack() {}
void Item::CheckNeedToFall(Square*) {}
Routine Item::ChangeTypeCor() { co_return; }
Routine Item::IdleAnim() { co_return; }
void Item::StripeOverlay(bool) {}
void Item::FireTrigger(std::string_view) {}
void StripesWrappEffect::Start() {}
void BombExplosion::Start() {}

}  // namespace bc
