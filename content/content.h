// The game's own pictures and sounds, made in code (art.h, tones.h), as the
// art source the back ends draw and play from.
#pragma once

#include "platform/art_source.h"

namespace bc {

// One for the whole program: it holds nothing, so every engine may share it.
const ArtSource& GameArt();

}  // namespace bc
