#include "match/TipsManager.h"

namespace bc {

void TipsManager::CheckPossibleCombines() {}

}  // namespace bc
