// Pictures painted ahead a band a frame: in a frame's spare time a band holds
// only the rows that fit, at the pace the bands so far took, so a slow
// picture is spread over more frames instead of running a frame long; and
// the bands still join into the picture painted whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/art_source.h"

namespace bc {
namespace {

// A clock the painting moves: each pixel painted takes `perPixel` seconds.
double fakeNow = 0;
double Now() { return fakeNow; }

class SlowArt final : public ArtSource {
 public:
  double perPixel = 0;
  mutable std::vector<int> bands;  // rows of each band asked for
  ArtImage Sprite(std::string_view name, int w, int h) const override { return SpriteRows(name, w, h, 0, h); }
  ArtImage SpriteRows(std::string_view, int w, int, int r0, int r1) const override {
    ArtImage img;
    img.width = w;
    img.height = r1 - r0;
    for (int y = r0; y < r1; ++y)
      for (int x = 0; x < w; ++x) img.rgba.insert(img.rgba.end(), {uint8_t(x), uint8_t(y), uint8_t(x ^ y), 255});
    fakeNow += perPixel * w * (r1 - r0);
    bands.push_back(r1 - r0);
    return img;
  }
  ArtImage Particle(int) const override { return {}; }
  std::vector<int16_t> Tone(std::string_view, bool) const override { return {}; }
  int toneRate() const override { return 44100; }
};

TEST(BandPainter, SpareTimeBandsFitTheFrameAtAnySpeed) {
  // A 600 x 800 picture at 180 ns a pixel (a panel on one core: bands of
  // 32 K pixels took 6 ms) and at 10 ns; 1.5 ms spare a frame.
  for (const double perPixel : {180e-9, 10e-9}) {
    SlowArt art;
    art.perPixel = perPixel;
    BandPainter painter;
    painter.Start("panel", 600, 800, 32768);
    constexpr double kSpare = 0.0015;
    double worst = 0;
    int frames = 0;
    bool whole = false;
    while (!whole && frames < 10000) {
      ++frames;
      const double began = fakeNow;
      whole = painter.Continue(art, began + kSpare, Now, true);
      worst = std::max(worst, fakeNow - began);
      fakeNow += 0.010;  // the rest of the frame
    }
    ASSERT_TRUE(whole) << perPixel;
    EXPECT_LE(worst, kSpare * 1.05) << perPixel;
    // No band larger than asked for, and the spare time mostly used: few frames more than the work needs.
    EXPECT_LE(*std::max_element(art.bands.begin(), art.bands.end()), 32768 / 600);
    const double work = perPixel * 600 * 800;
    EXPECT_LE(frames, static_cast<int>(work / kSpare / 0.5) + 3) << perPixel;
    // The bands make the picture painted whole.
    const ArtImage direct = art.Sprite("panel", 600, 800);
    EXPECT_EQ(painter.image().rgba, direct.rgba) << perPixel;
  }
}

TEST(BandPainter, NoBandBeginsWithoutTimeForOneRow) {
  SlowArt art;
  art.perPixel = 1e-6;  // a row of 600 takes 0.6 ms
  BandPainter painter;
  painter.Start("panel", 600, 100, 32768);
  fakeNow = 1;
  EXPECT_FALSE(painter.Continue(art, fakeNow + 0.002, Now, true));  // learns the pace
  ASSERT_FALSE(art.bands.empty());
  const size_t asked = art.bands.size();
  const double began = fakeNow;
  EXPECT_FALSE(painter.Continue(art, fakeNow + 0.0003, Now, true));  // half a row's time
  EXPECT_EQ(art.bands.size(), asked);
  EXPECT_EQ(fakeNow, began);
  // Without fitting (a frame that waits for the picture) a band of the full size is painted at once.
  EXPECT_FALSE(painter.Continue(art, 0, Now));
  EXPECT_EQ(art.bands.back(), 32768 / 600);
}

}  // namespace
}  // namespace bc
