// The game's components that are looked up often enough (every frame, on
// every piece or cell) to carry a role, so finding them compares a number
// instead of casting.
#pragma once

#include "platform/scene.h"

namespace bc {

inline constexpr Component::Role kItemRole = Component::Role(Component::kFirstGameRole + 0);
inline constexpr Component::Role kSquareRole = Component::Role(Component::kFirstGameRole + 1);
inline constexpr Component::Role kAnimationManagerRole = Component::Role(Component::kFirstGameRole + 2);

}  // namespace bc
