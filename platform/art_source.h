// Where the back ends get the game's pictures and sounds from: an ArtSource
// the app plugs in (the game's own is content/, made in code). The engine
// and the back ends know nothing of what a sprite name shows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace bc {

struct ArtImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel, not premultiplied

  const uint8_t* at(int x, int y) const { return &rgba[static_cast<size_t>((y * width + x) * 4)]; }
};

// A tone made a piece at a time: a music piece takes longer to make than a frame lasts.
class ToneJob {
 public:
  virtual ~ToneJob() = default;
  // Makes more until now() passes `until` (at least one piece); true once whole.
  virtual bool Continue(double until, double (*now)()) = 0;
  // The samples, whole once Continue has said so: the same as Tone's.
  virtual std::vector<int16_t>& samples() = 0;
};

class ArtSource {
 public:
  virtual ~ArtSource() = default;
  // The picture of a sprite name at the given pixel size.
  virtual ArtImage Sprite(std::string_view name, int width, int height) const = 0;
  // Rows [rowBegin, rowEnd) of that picture alone: the same pixels as those
  // rows of the whole, so a large picture can be painted a band a frame.
  virtual ArtImage SpriteRows(std::string_view name, int width, int height, int rowBegin, int rowEnd) const = 0;
  // A name whose picture is the same as this name's at every size (dialogs
  // that share a look), so the two share one texture; the name itself by
  // default. The view stays valid while the source does.
  virtual std::string_view Alike(std::string_view name) const { return name; }
  // A soft round dot for particles, size x size.
  virtual ArtImage Particle(int size) const = 0;
  // Mono 16-bit samples at toneRate() for a clip name; music names give a loopable piece.
  virtual std::vector<int16_t> Tone(std::string_view name, bool music) const = 0;
  virtual int toneRate() const = 0;
  // Tone(name, music) made over several calls; by default all in the first.
  virtual std::unique_ptr<ToneJob> StartTone(std::string_view name, bool music) const;
};

// Paints one picture a band of rows at a time, as long as a frame's budget
// lasts: pictures a screen may show are made ahead over idle frames so that
// no frame waits for one.
class BandPainter {
 public:
  bool busy() const { return busy_; }
  const std::string& name() const { return name_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // bandPixels: about how many pixels a band holds (a band is painted whole once begun).
  void Start(std::string_view name, int width, int height, int bandPixels = 16384);
  // Paints bands until now() passes `until`; true once the picture is whole (then image() holds it).
  // fit: each band holds only the rows that the pace of the bands so far
  // fits before `until` (none at all when not one row does), so a frame's
  // spare time is not overrun; otherwise bands of bandPixels.
  bool Continue(const ArtSource& art, double until, double (*now)(), bool fit = false);
  ArtImage& image() { return image_; }
  void Stop() { busy_ = false; }

 private:
  bool busy_ = false;
  std::string name_;
  int width_ = 0, height_ = 0, row_ = 0, bandPixels_ = 16384;
  double pixelSeconds_ = 0;  // how long a pixel is expected to take (kept from picture to picture)
  ArtImage image_;
};

}  // namespace bc
