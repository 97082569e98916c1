#include "platform/art_source.h"

#include <algorithm>

namespace bc {

void BandPainter::Start(std::string_view name, int width, int height, int bandPixels) {
  busy_ = true;
  bandPixels_ = std::max(bandPixels, 1);
  name_.assign(name);
  width_ = std::max(width, 1);
  height_ = std::max(height, 1);
  row_ = 0;
  image_.width = width_;
  image_.height = height_;
  image_.rgba.clear();
  image_.rgba.reserve(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4);
}

namespace {
class WholeTone final : public ToneJob {
 public:
  WholeTone(const ArtSource& art, std::string_view name, bool music) : art_(art), name_(name), music_(music) {}
  bool Continue(double, double (*)()) override {
    if (!done_) samples_ = art_.Tone(name_, music_);
    done_ = true;
    return true;
  }
  std::vector<int16_t>& samples() override { return samples_; }

 private:
  const ArtSource& art_;
  std::string name_;
  bool music_;
  bool done_ = false;
  std::vector<int16_t> samples_;
};
}  // namespace

std::unique_ptr<ToneJob> ArtSource::StartTone(std::string_view name, bool music) const {
  return std::make_unique<WholeTone>(*this, name, music);
}

bool BandPainter::Continue(const ArtSource& art, double until, double (*now)(), bool fit) {
  if (!busy_) return false;
  const int most = std::max(1, bandPixels_ / width_);
  while (row_ < height_) {
    const double began = now();
    int rows = most;
    if (fit) {
      // As many rows as the time left holds at the pace of the bands so far,
      // with room to spare; a picture's first band is small, since pictures
      // differ in what a pixel costs.
      const double row = pixelSeconds_ * width_;
      if (row > 0) rows = std::min(rows, static_cast<int>(std::min((until - began) * 0.85 / row, 1e6)));
      if (row_ == 0) rows = std::min(rows, std::max(1, most / 8));
      if (rows < 1 || began >= until) {
        // Not begun: the next try expects a little less, so one slow band does not stop it for good.
        pixelSeconds_ *= 0.9;
        return false;
      }
    }
    const int end = std::min(height_, row_ + rows);
    const ArtImage band = art.SpriteRows(name_, width_, height_, row_, end);
    image_.rgba.insert(image_.rgba.end(), band.rgba.begin(), band.rgba.end());
    const double ended = now();
    // Bands vary: a slow one is remembered a while, so the next estimate errs long.
    const double pixels = static_cast<double>(end - row_) * width_;
    pixelSeconds_ = std::max((ended - began) / pixels, pixelSeconds_ * 0.75);
    row_ = end;
    if (row_ < height_ && ended >= until) return false;
  }
  busy_ = false;
  return true;
}

}  // namespace bc
