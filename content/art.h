// Procedural stand-in art: every sprite the game names is drawn from shapes
// into an RGBA image, so the game can be seen before real art exists. Pure
// code, no SDL, so tests can look at the pixels directly.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/art_source.h"

namespace bc {

// The image for a sprite name ("item_3", "square_0", "cage", ...) at the given
// pixel size, painted by the painter its name (or the name's beginning) picks
// from a table. Unknown names get a tinted rounded tile chosen by the name.
ArtImage MakeSpriteArt(std::string_view name, int width, int height);
// Rows [rowBegin, rowEnd) of that picture alone (rowEnd -1: to the bottom), the
// same pixels as those rows of the whole; pictures too slow for one frame are
// painted so, a band a frame.
ArtImage MakeSpriteArtRows(std::string_view name, int width, int height, int rowBegin, int rowEnd);

// A name whose picture is the same as this name's at every size: panels of
// one look (colours, pattern and header icon) answer the first name of that
// look; other names answer themselves.
std::string_view AlikeArtName(std::string_view name);

// A soft round dot for particles.
ArtImage MakeParticleArt(int size);

// The piece colour of index 0..5 as 0xRRGGBB (the same order as the board's score colours).
uint32_t PieceColour(int index);

}  // namespace bc
