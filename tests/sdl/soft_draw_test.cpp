// Drawing straight into window pixels: placement, scaling, mirroring and
// turning, tint and blending, and never a pixel outside the clip or a texel
// outside the image.
#include "platform/sdl/soft_draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

namespace bc {
namespace {

constexpr uint32_t kRed = 0xffff0000u, kGreen = 0xff00ff00u, kBlue = 0xff0000ffu, kWhite = 0xffffffffu;
constexpr uint32_t kBack = 0xff102030u;

struct Window {
  int w, h;
  std::vector<uint32_t> px;
  Window(int width, int height) : w(width), h(height), px(static_cast<size_t>(width * height), kBack) {}
  SoftTarget Target(int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) {
    return {px.data(), w, x0, y0, x1 < 0 ? w : x1, y1 < 0 ? h : y1};
  }
  uint32_t at(int x, int y) const { return px[static_cast<size_t>(y * w + x)]; }
};

// Every colour channel within 24 of the other's.
bool Close(uint32_t a, uint32_t b) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>(a >> shift & 0xffu) - static_cast<int>(b >> shift & 0xffu)) > 24) return false;
  return true;
}

// 2 x 2: red, green on the top row; blue, white below.
SoftImage Quarters() { return {2, 2, {kRed, kGreen, kBlue, kWhite}, true}; }

// Draws the image upright into [x, x + w) x [y, y + h).
void Upright(Window& win, const SoftImage& img, float x, float y, float w, float h, SoftTint tint = {}) {
  SoftDraw(win.Target(), img, {x, y}, {x + w, y}, {x, y + h}, 0, 0, static_cast<float>(img.width),
           static_cast<float>(img.height), tint);
}

TEST(SoftDraw, PlacesScalesMirrorsAndTurnsTheImage) {
  // Each case: the four quarters of a 20 x 20 draw at (10, 10), by the image's corner each shows.
  struct Case {
    std::string name;
    SoftPoint p0, p1, p3;
    float u0, v0, u1, v1;
    uint32_t topLeft, topRight, bottomLeft, bottomRight;
  };
  const Case cases[] = {
      {"scaled up", {10, 10}, {30, 10}, {10, 30}, 0, 0, 2, 2, kRed, kGreen, kBlue, kWhite},
      {"mirrored left to right", {10, 10}, {30, 10}, {10, 30}, 2, 0, 0, 2, kGreen, kRed, kWhite, kBlue},
      {"upside down", {10, 10}, {30, 10}, {10, 30}, 0, 2, 2, 0, kBlue, kWhite, kRed, kGreen},
      {"from the lower corner, as the scene gives quads", {10, 30}, {30, 30}, {10, 10}, 0, 2, 2, 0, kRed, kGreen,
       kBlue, kWhite},
      // Turned a quarter anticlockwise on the screen: the image's top edge runs up the left side.
      {"quarter turn", {10, 30}, {10, 10}, {30, 30}, 0, 0, 2, 2, kGreen, kWhite, kRed, kBlue},
      {"half turn", {30, 30}, {10, 30}, {30, 10}, 0, 0, 2, 2, kWhite, kBlue, kGreen, kRed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window win(40, 40);
    SoftDraw(win.Target(), Quarters(), c.p0, c.p1, c.p3, c.u0, c.v0, c.u1, c.v1, {});
    // Turned draws mix neighbouring texels a little; each quarter shows its corner's colour.
    EXPECT_TRUE(Close(win.at(15, 15), c.topLeft)) << std::hex << win.at(15, 15);
    EXPECT_TRUE(Close(win.at(25, 15), c.topRight)) << std::hex << win.at(25, 15);
    EXPECT_TRUE(Close(win.at(15, 25), c.bottomLeft)) << std::hex << win.at(15, 25);
    EXPECT_TRUE(Close(win.at(25, 25), c.bottomRight)) << std::hex << win.at(25, 25);
    // Exactly the 20 x 20 square is covered.
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) {
        const bool inside = x >= 10 && x < 30 && y >= 10 && y < 30;
        ASSERT_EQ(win.at(x, y) != kBack, inside) << x << "," << y;
      }
  }
}

TEST(SoftDraw, TurnedByAnyAngleCoversItsShapeOnly) {
  // A white square of side 16 turned 45 degrees about (20, 20): the diamond |x - 20| + |y - 20| < 11.3.
  const SoftImage white{8, 8, std::vector<uint32_t>(64, kWhite), true};
  Window win(40, 40);
  const float h = 8 * std::sqrt(2.0f);
  SoftDraw(win.Target(), white, {20 - h, 20}, {20, 20 - h}, {20, 20 + h}, 0, 0, 8, 8, {});
  EXPECT_EQ(win.at(20, 20), kWhite);
  EXPECT_EQ(win.at(20, 9), kWhite);
  EXPECT_EQ(win.at(9, 20), kWhite);
  EXPECT_EQ(win.at(12, 12), kBack);  // the square's corner region is not covered once turned
  EXPECT_EQ(win.at(27, 27), kBack);
  EXPECT_EQ(win.at(20, 31), kBack);

  // Turned, a clear texel lends no colour to its opaque neighbour's edge: red
  // beside clear green adds no green anywhere.
  const SoftImage half{2, 1, {kRed, 0x0000ff00u}, false};
  Window other(40, 40);
  SoftDraw(other.Target(), half, {10, 30}, {10, 10}, {30, 30}, 0, 0, 2, 1, {});
  int red = 0;
  for (uint32_t p : other.px) {
    ASSERT_LE(p >> 8 & 0xffu, kBack >> 8 & 0xffu) << std::hex << p;
    red += (p >> 16 & 0xffu) > 0xf0;
  }
  EXPECT_GT(red, 100);
}

TEST(SoftDraw, AnUprightCopyAtItsOwnSizeLandsOnWholePixels) {
  Window win(10, 10);
  // 2.3 pixels square centred on (4.4, 3.6): copied at its own 2 x 2 from (3, 3).
  Upright(win, Quarters(), 3.25f, 2.45f, 2.3f, 2.3f);
  EXPECT_EQ(win.at(3, 3), kRed);
  EXPECT_EQ(win.at(4, 3), kGreen);
  EXPECT_EQ(win.at(3, 4), kBlue);
  EXPECT_EQ(win.at(4, 4), kWhite);
  int covered = 0;
  for (uint32_t p : win.px) covered += p != kBack;
  EXPECT_EQ(covered, 4);
}

TEST(SoftDraw, TintsAndBlendsLikeTheRenderer) {
  struct Case {
    std::string name;
    uint32_t texel;
    SoftTint tint;
    uint32_t expected;
  };
  // (s * a + d * (255 - a)) / 255 a channel, rounded; a tint multiplies colour and alpha by n / 255 first.
  const Case cases[] = {
      {"opaque copies", 0xff336699u, {}, 0xff336699u},
      {"tinted white takes the tint", kWhite, {200, 100, 50, 255, true}, 0xffc86432u},
      {"half transparent texel", 0x80ffffffu, {}, 0xff889098u},
      {"faded by the tint's alpha", 0xffffffffu, {255, 255, 255, 128, true}, 0xff889098u},
      {"fully transparent leaves the window", 0x00ffffffu, {}, kBack},
      {"alpha zero tint draws nothing", kWhite, {255, 255, 255, 0, true}, kBack},
      {"not blended: copied opaque", 0xff445566u, {255, 255, 255, 255, false}, 0xff445566u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SoftImage img{1, 1, {c.texel}, c.texel >> 24 == 255};
    // Drawn at its own size and scaled, through both loops.
    for (float size : {1.0f, 3.0f}) {
      Window win(4, 4);
      Upright(win, img, 0, 0, size, size, c.tint);
      EXPECT_EQ(win.at(0, 0), c.expected) << std::hex << win.at(0, 0);
    }
    // A row of nine at its own size: groups of four and the rest give the same pixels.
    const SoftImage row{9, 1, std::vector<uint32_t>(9, c.texel), img.opaque};
    Window win(9, 1);
    Upright(win, row, 0, 0, 9, 1, c.tint);
    for (int x = 0; x < 9; ++x) EXPECT_EQ(win.at(x, 0), c.expected) << x;
  }
}

TEST(SoftDraw, MixedTexelsBlendChannelByChannel) {
  // Texels of every kind of alpha side by side over a varied window: each
  // pixel is (s * a + d * (255 - a)) / 255 rounded, whatever its neighbours.
  std::mt19937 rng(7);
  const int n = 203;
  SoftImage img{n, 1, {}, false};
  Window win(n, 1);
  for (int x = 0; x < n; ++x) {
    const uint32_t alpha = x % 5 == 0 ? 0 : x % 5 == 1 ? 255 : rng() & 0xffu;
    img.pixels.push_back(alpha << 24 | (rng() & 0xffffffu));
    win.px[static_cast<size_t>(x)] = 0xff000000u | (rng() & 0xffffffu);
  }
  const std::vector<uint32_t> before = win.px;
  Upright(win, img, 0, 0, static_cast<float>(n), 1);
  for (int x = 0; x < n; ++x) {
    const uint32_t s = img.pixels[static_cast<size_t>(x)], d = before[static_cast<size_t>(x)], a = s >> 24;
    uint32_t expected = 0xff000000u;
    for (int shift : {0, 8, 16}) {
      const uint32_t c = ((s >> shift & 0xffu) * a + (d >> shift & 0xffu) * (255 - a) + 127) / 255;
      expected |= c << shift;
    }
    ASSERT_EQ(win.at(x, 0), expected) << x << std::hex << " texel " << s << " over " << d;
  }
}

TEST(SoftDraw, ASeeThroughFillBlendsEveryPixelChannelByChannel) {
  // Rows of odd widths (the last pixels after groups of four) over a varied window, at several alphas.
  std::mt19937 rng(11);
  for (const uint8_t alpha : {uint8_t{1}, uint8_t{77}, uint8_t{128}, uint8_t{254}})
    for (const int n : {1, 3, 4, 7, 61}) {
      Window win(n + 2, 2);
      for (uint32_t& p : win.px) p = 0xff000000u | (rng() & 0xffffffu);
      const std::vector<uint32_t> before = win.px;
      const SoftTint colour{200, 31, 97, alpha, true};
      SoftFill(win.Target(), 1, 0, static_cast<float>(n), 1, colour);
      for (int x = 0; x < n + 2; ++x) {
        const uint32_t d = before[static_cast<size_t>(x)];
        uint32_t expected = d;
        if (x >= 1 && x <= n) {
          expected = 0xff000000u;
          const uint32_t s = uint32_t{colour.r} << 16 | uint32_t{colour.g} << 8 | colour.b;
          for (int shift : {0, 8, 16})
            expected |= ((s >> shift & 0xffu) * alpha + (d >> shift & 0xffu) * (255u - alpha) + 127) / 255 << shift;
        }
        ASSERT_EQ(win.at(x, 0), expected) << "alpha " << int{alpha} << " width " << n << " pixel " << x;
        ASSERT_EQ(win.at(x, 1), before[static_cast<size_t>(n + 2 + x)]);
      }
    }
}

TEST(SoftDraw, KeepsInsideTheClipAndTheImage) {
  Window win(30, 30);
  const SoftImage img = Quarters();
  const SoftTarget clip = win.Target(5, 6, 20, 18);
  // Far larger than the clip, partly off the window, with texel ranges past the image's edge.
  SoftDraw(clip, img, {-50, -40}, {80, -40}, {-50, 90}, -3, -3, 5, 5, {});
  SoftDraw(clip, img, {-50, 90}, {80, 90}, {-50, -40}, 0, 0, 2, 2, {255, 255, 255, 100, true});
  SoftFill(clip, -100, -100, 300, 300, {9, 9, 9, 128, true});
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) {
      const bool inside = x >= 5 && x < 20 && y >= 6 && y < 18;
      ASSERT_EQ(win.at(x, y) != kBack, inside) << x << "," << y;
    }
  // Fills wholly beside the clip, or of no width, touch nothing (not even past the window).
  Window beside(30, 30);
  const SoftTarget middle = beside.Target(10, 0, 20, 30);
  SoftFill(middle, 0, 5, 8, 10, {255, 0, 0, 255, true});
  SoftFill(middle, 22, 5, 8, 10, {255, 0, 0, 255, true});
  SoftFill(middle, 15, 5, -4, 10, {255, 0, 0, 255, true});
  for (uint32_t p : beside.px) ASSERT_EQ(p, kBack);

  // Degenerate and absurd requests draw nothing and read nothing.
  Window other(8, 8);
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  SoftDraw(other.Target(), img, {1, 1}, {1, 1}, {1, 5}, 0, 0, 2, 2, {});
  SoftDraw(other.Target(), img, {nan, 1}, {5, 1}, {1, 5}, 0, 0, 2, 2, {});
  SoftDraw(other.Target(), img, {-inf, 1}, {inf, 1}, {1, 5}, 0, 0, 2, 2, {});
  SoftDraw(other.Target(), img, {1, 1}, {3e9f, 1}, {1, 3e9f}, 0, 0, 2, 2, {});
  SoftDraw(other.Target(), SoftImage{4, 4, {kRed}, true}, {0, 0}, {8, 0}, {0, 8}, 0, 0, 4, 4, {});  // too few pixels
  SoftFill(other.Target(), nan, 0, 4, 4, {1, 2, 3, 255, true});
  // A nearly flat edge far off (its crossing lies beyond int's range) and a sliver a
  // pixel of which spans millions of texels.
  const SoftImage white{1, 1, {kWhite}, true};
  SoftDraw(other.Target(), white, {1, 0.03f}, {7, std::nextafter(0.03f, 1.0f)}, {1, -19.97f}, 0, 0, 1, 1, {});
  SoftDraw(other.Target(), white, {0, -499999}, {8.00000907e-06f, -499991}, {1, 500000}, -1e6f, 0, 1e6f, 1,
           {255, 255, 255, 200, true});
  for (uint32_t p : other.px) EXPECT_EQ(p, kBack);
}

}  // namespace
}  // namespace bc
