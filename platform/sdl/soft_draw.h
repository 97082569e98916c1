// Drawing straight into 32-bit window pixels (0xAARRGGBB, straight alpha),
// for when the renderer is SDL's software one: its copies through general
// surface blitters (tinted, see-through, scaled or turned) cost several times
// what these loops do, and a cascade draws hundreds of them a frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bc {

// A texture's pixels kept beside it, in the window's channel order.
struct SoftImage {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // rows top to bottom
  bool opaque = false;           // every pixel's alpha is 255
  // Pixels held elsewhere instead (the software renderer's own copy of a
  // texture, so a picture is kept once): the first row and the pixels from
  // one row to the next.
  const uint32_t* shared = nullptr;
  int sharedPitch = 0;

  const uint32_t* data() const { return shared ? shared : pixels.data(); }
  int stride() const { return shared ? sharedPitch : width; }
  bool whole() const {
    return shared ? sharedPitch >= width : pixels.size() >= static_cast<size_t>(width) * static_cast<size_t>(height);
  }
};

struct SoftTarget {
  uint32_t* pixels = nullptr;
  int pitch = 0;                 // pixels from one row to the next
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the clip: [x0, x1) x [y0, y1)
};

// What a draw multiplies the image by, 0-255 a channel; blend false copies
// the pixels as they are (only for opaque images drawn fully opaque).
struct SoftTint {
  uint8_t r = 255, g = 255, b = 255, a = 255;
  bool blend = true;
};

struct SoftPoint {
  float x = 0, y = 0;
};

// Draws the texels [u0, u1) x [v0, v1) of an image (u1 < u0 or v1 < v0
// mirror it) onto the parallelogram whose corner p0 shows texel (u0, v0), p1
// texel (u1, v0) and p3 texel (u0, v1), taking for each window pixel the
// texel under its centre. An upright copy less than a pixel off the image's
// own size lands on whole pixels exactly, unscaled.
void SoftDraw(const SoftTarget& target, const SoftImage& image, SoftPoint p0, SoftPoint p1, SoftPoint p3, float u0,
              float v0, float u1, float v1, SoftTint tint);

// Fills [x, x + w) x [y, y + h) (rounded to whole pixels) with one colour, blended by its alpha.
void SoftFill(const SoftTarget& target, float x, float y, float w, float h, SoftTint colour);

}  // namespace bc
