// Where the back ends get the game's pictures and sounds from: an ArtSource
// the app plugs in (the game's own is content/, made in code). The engine
// and the back ends know nothing of what a sprite name shows.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace bc {

struct ArtImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel, not premultiplied

  const uint8_t* at(int x, int y) const { return &rgba[static_cast<size_t>((y * width + x) * 4)]; }
};

class ArtSource {
 public:
  virtual ~ArtSource() = default;
  // The picture of a sprite name at the given pixel size.
  virtual ArtImage Sprite(std::string_view name, int width, int height) const = 0;
  // A soft round dot for particles, size x size.
  virtual ArtImage Particle(int size) const = 0;
  // Mono 16-bit samples at toneRate() for a clip name; music names give a loopable piece.
  virtual std::vector<int16_t> Tone(std::string_view name, bool music) const = 0;
  virtual int toneRate() const = 0;
};

}  // namespace bc
