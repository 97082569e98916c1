// Placeholder bodies; replaced by the real ones in this change.
#include "match/Item.h"
#include "board/Square.h"
#include "play/LevelManager.h"

namespace bc {

void Item::DestroyItem(bool, bool) {}
void Item::DestroyHorizontal(bool) {}
void Item::DestroyVertical(bool) {}
void Item::DestroyPackage() {}
void Item::PlayDestroyAnimation(const std::string&) {}
void Item::SmoothDestroy() {}
Routine Item::SmoothDestroyCor() { co_return; }
Routine Item::DestroyCor(bool, bool) { co_return; }
Routine Item::DestroyLineCor(bool, bool) { co_return; }
void ItemAnimEvents::SetAnimationDestroyingFinished() {}

}  // namespace bc
