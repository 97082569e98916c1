/*
 * Paints sprite images in code: shapes are signed distance functions, filled with a colour or a
 * paint function into a float buffer, which is then packed into 8-bit RGBA. The sprite's name
 * chooses a branch in DrawNamed, which stacks layers on one Painter from back to front, so the
 * order of the calls decides what covers what. Lengths are measured in halves of the shorter side,
 * so a drawing scales with the requested size. A name that no branch knows gets a tile coloured
 * from its hash.
 */
#include "platform/sdl/art.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace bc {
namespace {

// Straight alpha: the colour is not multiplied by a. The default is fully transparent, which is
// how a new Painter buffer starts.
struct Rgba {
  float r = 0, g = 0, b = 0, a = 0;
};

Rgba Hex(uint32_t rgb, float a = 1) {
  return {((rgb >> 16) & 0xff) / 255.0f, ((rgb >> 8) & 0xff) / 255.0f, (rgb & 0xff) / 255.0f, a};
}
// A factor above 1 brightens until a channel reaches 1 and stays there (0.9 at 1.2 gives 1, not
// 1.08), so strong factors also shift the hue. Alpha is left alone.
Rgba Shade(Rgba c, float k) { return {std::min(c.r * k, 1.0f), std::min(c.g * k, 1.0f), std::min(c.b * k, 1.0f), c.a}; }
Rgba WithAlpha(Rgba c, float a) { return {c.r, c.g, c.b, a}; }

struct P {
  float x, y;
};
using Sdf = std::function<float(float, float)>;
using Paint = std::function<Rgba(float, float, float)>;  // x, y, distance inside (negative)

// Signed distances in local units (negative inside).
float Circle(float x, float y, float cx, float cy, float r) { return std::hypot(x - cx, y - cy) - r; }
// hw and hh are the outer half sizes with the rounding included: the box is first shrunk by round,
// then grown back by it. With hw 0.7 and round 0.12, the point (0.7, 0) gives qx 0.12, and 0.12 -
// 0.12 = 0 puts it right on the edge.
float Box(float x, float y, float cx, float cy, float hw, float hh, float round) {
  const float qx = std::abs(x - cx) - hw + round, qy = std::abs(y - cy) - hh + round;
  return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - round;
}
float Segment(float x, float y, P a, P b, float halfWidth) {
  const float ex = b.x - a.x, ey = b.y - a.y, wx = x - a.x, wy = y - a.y;
  // t is the nearest point along the segment, held to its ends so the caps come out round. The
  // 1e-9 floor keeps a segment of zero length from dividing by zero; it then acts as a circle.
  const float t = std::clamp((wx * ex + wy * ey) / std::max(ex * ex + ey * ey, 1e-9f), 0.0f, 1.0f);
  return std::hypot(wx - ex * t, wy - ey * t) - halfWidth;
}
// Keeps the smallest squared distance to an edge and takes one root at the end; the sign comes
// from counting crossings, so concave outlines work too. Needs at least one vertex, and
// neighbouring vertices must differ because the edge length is a divisor.
float Polygon(const std::vector<P>& v, float x, float y) {
  float d = (x - v[0].x) * (x - v[0].x) + (y - v[0].y) * (y - v[0].y);
  float s = 1;
  // j trails i and starts at the last vertex, so the closing edge is covered without repeating the
  // first point.
  for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i, ++i) {
    const float ex = v[j].x - v[i].x, ey = v[j].y - v[i].y, wx = x - v[i].x, wy = y - v[i].y;
    const float t = std::clamp((wx * ex + wy * ey) / (ex * ex + ey * ey), 0.0f, 1.0f);
    const float bx = wx - ex * t, by = wy - ey * t;
    d = std::min(d, bx * bx + by * by);
    // Tests whether the edge crosses a ray going right from the point. One end is compared with >=
    // and the other with <, so a vertex shared by two edges is not counted twice; an odd number of
    // crossings leaves s at -1, inside.
    const bool c1 = y >= v[i].y, c2 = y < v[j].y, c3 = ex * wy > ey * wx;
    if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) s = -s;
  }
  return s * std::sqrt(d);
}
// Vertices go anticlockwise from startDeg, and 90 puts the first one at the top. Four points from
// 90 give top, left, bottom, right: a diamond rather than a square.
std::vector<P> Regular(int n, float r, float startDeg, float cx = 0, float cy = 0) {
  std::vector<P> v;
  for (int i = 0; i < n; ++i) {
    const float a = (startDeg + 360.0f * i / n) * 3.14159265f / 180;
    v.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return v;
}
// Alternates outer and inner radii starting with a tip at the top; five points make ten vertices,
// 36 degrees apart.
std::vector<P> Star(int points, float outer, float inner, float cx = 0, float cy = 0) {
  std::vector<P> v;
  for (int i = 0; i < points * 2; ++i) {
    const float a = (90 + 180.0f * i / points) * 3.14159265f / 180;
    const float r = i % 2 ? inner : outer;
    v.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return v;
}

// Draws into a float buffer with the shorter side spanning -1..1, y up.
class Painter {
 public:
  // Sizes below 1 become 1, so px_ never divides by zero and the buffer is never empty. For 128 by
  // 64, px_ is 2/64, halfWidth() is 2 and halfHeight() is 1. buf_ is sized from w_ and h_, which
  // must stay declared before it.
  Painter(int w, int h) : w_(std::max(w, 1)), h_(std::max(h, 1)), buf_(static_cast<size_t>(w_ * h_)) {
    px_ = 2.0f / static_cast<float>(std::min(w_, h_));
  }
  float halfWidth() const { return w_ * px_ / 2; }
  float halfHeight() const { return h_ * px_ / 2; }
  float pixel() const { return px_; }

  void Fill(const Sdf& sdf, const Paint& paint) {
    for (int j = 0; j < h_; ++j)
      for (int i = 0; i < w_; ++i) {
        // Samples at pixel centres and flips y, since row 0 is the top of the image. In a 4 by 4
        // image px_ is 0.5 and the first pixel lies at (-0.75, 0.75).
        const float x = (i + 0.5f - w_ / 2.0f) * px_, y = (h_ / 2.0f - j - 0.5f) * px_;
        const float d = sdf(x, y);
        // Antialiasing: cover falls from 1 to 0 over one pixel centred on the edge, being 0.5
        // where d is 0. This expects d to be close to a true distance; a function that grows
        // faster or slower gives a harder or softer edge.
        const float cover = std::clamp(0.5f - d / px_, 0.0f, 1.0f);
        if (cover <= 0) continue;
        Rgba s = paint(x, y, d);
        s.a *= cover;
        Rgba& o = buf_[static_cast<size_t>(j * w_ + i)];
        // Source-over blending on straight alpha. Dividing by the new alpha keeps the colour
        // undimmed: half-transparent white on an empty pixel stays white at alpha 0.5. The check
        // below avoids 0/0 where both layers are transparent.
        const float a = s.a + o.a * (1 - s.a);
        if (a <= 0) continue;
        o.r = (s.r * s.a + o.r * o.a * (1 - s.a)) / a;
        o.g = (s.g * s.a + o.g * o.a * (1 - s.a)) / a;
        o.b = (s.b * s.a + o.b * o.a * (1 - s.a)) / a;
        o.a = a;
      }
  }
  void Fill(const Sdf& sdf, Rgba c) {
    Fill(sdf, [c](float, float, float) { return c; });
  }
  // A soft glow: alpha falls off with distance outside the shape.
  void Glow(const Sdf& sdf, Rgba c, float reach) {
    // The shape is grown by reach so that Fill also visits the pixels of the halo; the paint
    // function then measures from the original edge again. reach must be above zero, as it is a
    // divisor.
    Fill([&](float x, float y) { return sdf(x, y) - reach; },
         [&](float x, float y, float) {
           // Inside the shape d is held at 0, so the glow has full alpha there. Halfway out t is
           // 0.5 and the alpha a quarter, because t is squared.
           const float d = std::max(sdf(x, y), 0.0f);
           const float t = 1 - std::clamp(d / reach, 0.0f, 1.0f);
           return WithAlpha(c, c.a * t * t);
         });
  }
  // Packs rows from the top down, four bytes a pixel, with alpha still straight. Values are
  // clamped before rounding so that none wraps around in a byte.
  ArtImage Image() const {
    ArtImage img;
    img.width = w_;
    img.height = h_;
    img.rgba.resize(buf_.size() * 4);
    auto byte = [](float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    for (size_t k = 0; k < buf_.size(); ++k) {
      img.rgba[k * 4 + 0] = byte(buf_[k].r);
      img.rgba[k * 4 + 1] = byte(buf_[k].g);
      img.rgba[k * 4 + 2] = byte(buf_[k].b);
      img.rgba[k * 4 + 3] = byte(buf_[k].a);
    }
    return img;
  }

 private:
  int w_, h_;
  float px_;
  std::vector<Rgba> buf_;
};

// Indexed by piece number, in step with the cases in PieceShape: changing the order gives the
// silhouettes other colours.
constexpr uint32_t kPalette[] = {0xe8485f, 0x3fa7f0, 0x6cc644, 0xf5c431, 0xa36be6, 0xf08a3c};

// The six piece silhouettes: circle, square, triangle, diamond, star, hexagon.
Sdf PieceShape(int index, float scale = 1, float cx = 0, float cy = 0) {
  // Static, so the vertex lists are built once and the returned function can still use them after
  // this call ends. The triangle is lowered by 0.12 to balance its height: its corners lie at 0.80
  // and -0.58 instead of 0.92 and -0.46.
  static const std::vector<P> triangle = Regular(3, 0.92f, 90, 0, -0.12f);
  static const std::vector<P> diamond = Regular(4, 0.9f, 90);
  static const std::vector<P> star = Star(5, 0.95f, 0.44f, 0, -0.04f);
  static const std::vector<P> hexagon = Regular(6, 0.84f, 90);
  return [index, scale, cx, cy](float x, float y) {
    // Works in the piece's own units, where it is about 1 in radius, and the result is multiplied
    // by scale on return. Without that, a piece at scale 0.2 would report distances five times too
    // long, and its edge and rim would come out wrong.
    const float u = (x - cx) / scale, v = (y - cy) / scale;
    float d = 0;
    switch (index) {
      case 0: d = Circle(u, v, 0, 0, 0.8f); break;
      case 1: d = Box(u, v, 0, 0, 0.7f, 0.7f, 0.12f); break;
      // Subtracting a constant from a distance grows the shape and rounds its corners by that
      // amount.
      case 2: d = Polygon(triangle, u, v) - 0.04f; break;
      case 3: d = Polygon(diamond, u, v) - 0.03f; break;
      case 4: d = Polygon(star, u, v) - 0.03f; break;
      // Index 5 lands here, as does any index outside the other cases.
      default: d = Polygon(hexagon, u, v); break;
    }
    return d * scale;
  };
}

// A glossy piece: shadow, body lighter towards the top, darker rim, highlight.
void DrawPiece(Painter& p, int index, float scale = 1, float cx = 0, float cy = 0, float brighten = 1) {
  const Sdf shape = PieceShape(index, scale, cx, cy);
  const Rgba base = Shade(Hex(kPalette[index % 6]), brighten);
  // Sampling at x - 0.04 and y + 0.06 moves the shadow right and down. It is drawn first, so the
  // body leaves just its lower right edge showing.
  p.Fill([&](float x, float y) { return shape(x - 0.04f * scale, y + 0.06f * scale); }, Rgba{0, 0, 0, 0.3f});
  p.Fill(shape, [&](float, float y, float d) {
    // The shade runs from 0.82 at the bottom of the piece to 1.12 at the top, measured from the
    // piece's own centre so that small offset pieces get the same gradient.
    const Rgba body = Shade(base, 0.82f + 0.3f * ((y - cy) / scale + 1) / 2);
    return d > -0.09f * scale ? Shade(base, 0.6f) : body;
  });
  p.Fill([&](float x, float y) {
    // An ellipse to the upper left, 0.3 by 0.15 in radius before scaling. Multiplying e by 0.15
    // afterwards brings it back to roughly a distance; max then intersects it with the shape
    // shrunk by 0.14, so the highlight stays clear of the rim.
    const float e = std::hypot((x - cx + 0.22f * scale) / 0.3f, (y - cy - 0.32f * scale) / 0.15f) - scale;
    return std::max(shape(x, y) + 0.14f * scale, e * 0.15f);
  }, Rgba{1, 1, 1, 0.45f});
}

// Reads the digits after the last underscore: "striped_h_3" gives 3. No underscore, nothing after
// it, or a character that is not a digit gives 0.
int IndexSuffix(std::string_view name) {
  const size_t u = name.rfind('_');
  if (u == std::string_view::npos || u + 1 >= name.size()) return 0;
  int v = 0;
  for (char c : name.substr(u + 1)) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return v;
}

uint32_t Hash(std::string_view s) {
  uint32_t h = 2166136261u;
  // The cast keeps bytes above 127 from being sign-extended, so the hash does not depend on
  // whether char is signed.
  for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

// hue goes once round the wheel from 0 to 1 and must not be negative. The circle is cut into six
// parts and f is the position within one: hue 0.5 gives h 3 and f 0, so green and blue are both
// 0.9 and red is 0.405, a cyan.
Rgba HueColour(float hue, float sat = 0.55f, float val = 0.9f) {
  const float h = std::fmod(hue, 1.0f) * 6;
  const float f = h - std::floor(h), pp = val * (1 - sat), q = val * (1 - sat * f), t = val * (1 - sat * (1 - f));
  switch (static_cast<int>(h) % 6) {
    case 0: return {val, t, pp, 1};
    case 1: return {q, val, pp, 1};
    case 2: return {pp, val, t, 1};
    case 3: return {pp, q, val, 1};
    case 4: return {t, pp, val, 1};
    default: return {val, pp, q, 1};
  }
}

// half is a share of the image's half width and height, so the tile stretches with an oblong
// image, while round and the rim keep their size.
void DrawTile(Painter& p, Rgba fill, float half = 0.92f, float round = 0.16f) {
  const float hw = p.halfWidth() * half, hh = p.halfHeight() * half;
  auto box = [=](float x, float y) { return Box(x, y, 0, 0, hw, hh, round); };
  p.Fill(box, [&](float x, float y, float d) {
    if (d > -0.08f) return Shade(fill, 0.65f);
    return Shade(fill, 0.9f + 0.15f * (y - x) / 2);
  });
}

// The branches are tried in order and the first match wins, so a longer prefix must come before a
// shorter one that it contains: "item_selected_2" would also match "item_".
void DrawNamed(Painter& p, std::string_view name) {
  const float W = p.halfWidth(), H = p.halfHeight();
  auto starts = [&](std::string_view prefix) { return name.substr(0, prefix.size()) == prefix; };
  // Clamped because it indexes kPalette directly below: "item_9" draws piece 5. Names without a
  // number get 0, which the branches for fixed names ignore.
  const int n = std::clamp(IndexSuffix(name), 0, 5);

  if (starts("item_selected_")) {
    // The glow goes under the piece, so what remains visible is the ring of 0.12 around it.
    p.Glow(PieceShape(n), Rgba{1, 1, 1, 0.9f}, 0.12f);
    DrawPiece(p, n, 1, 0, 0, 1.18f);
  } else if (starts("item_")) {
    DrawPiece(p, n);
  } else if (starts("striped_h_") || starts("striped_v_")) {
    const bool horizontal = starts("striped_h_");
    DrawPiece(p, n);
    const Sdf shape = PieceShape(n);
    p.Fill([&](float x, float y) {
      const float t = horizontal ? y : x;
      float bars = 1e9f;
      // min joins three bars, each 0.13 wide, into one shape; the max below cuts them off inside
      // the piece's rim.
      for (float k : {-0.32f, 0.0f, 0.32f}) bars = std::min(bars, std::abs(t - k) - 0.065f);
      return std::max(shape(x, y) + 0.12f, bars);
    }, Rgba{1, 1, 1, 0.9f});
  } else if (starts("package_")) {
    const Rgba base = Hex(kPalette[n]);
    auto box = [](float x, float y) { return Box(x, y, 0, -0.05f, 0.82f, 0.78f, 0.14f); };
    p.Fill(box, [&](float, float y, float d) { return d > -0.08f ? Shade(base, 0.55f) : Shade(base, 0.85f + 0.2f * y); });
    // Two crossing ribbons, joined by min and cut to the box less its 0.08 rim. They cross at the
    // box's centre, (0, -0.05), where the small piece is drawn later.
    p.Fill([&](float x, float y) { return std::max(box(x, y) + 0.08f, std::min(std::abs(x) - 0.13f, std::abs(y + 0.05f) - 0.13f)); },
           Hex(0xfff1c2));
    p.Fill([](float x, float y) { return std::min(Circle(x, y, -0.2f, 0.82f, 0.16f), Circle(x, y, 0.2f, 0.82f, 0.16f)); },
           Hex(0xfff1c2));
    DrawPiece(p, n, 0.42f, 0, -0.05f);
  } else if (starts("bomb_")) {
    DrawPiece(p, n);
    p.Fill([](float x, float y) { return Circle(x, y, 0, -0.05f, 0.4f); }, [](float x, float y, float) {
      // Lightens towards the upper left; the floor at 0 keeps the lower half at the base colour
      // instead of darkening it.
      return Shade(Hex(0x2b2b33), 1 + 0.6f * std::max(0.0f, y + x * -0.3f));
    });
    p.Fill([](float x, float y) { return Segment(x, y, {0.1f, 0.3f}, {0.3f, 0.55f}, 0.05f); }, Hex(0x8a6a3a));
    p.Fill([](float x, float y) { return Circle(x, y, 0.32f, 0.6f, 0.09f); }, Hex(0xffd23a));
  } else if (name == "chocobomb") {
    p.Fill([](float x, float y) { return Circle(x, y, 0, 0, 0.86f); }, [](float x, float y, float d) {
      return d > -0.07f ? Hex(0x3b2414) : Shade(Hex(0x6b4226), 0.9f + 0.3f * (y - x * 0.3f));
    });
    // One of each piece on a ring of radius 0.52, at steps of 60 degrees from the top.
    for (int i = 0; i < 6; ++i) {
      const float a = (90 + 60.0f * i) * 3.14159265f / 180;
      DrawPiece(p, i, 0.2f, 0.52f * std::cos(a), 0.52f * std::sin(a));
    }
  } else if (name == "square_0" || name == "square_1") {
    const Rgba c = name == "square_0" ? Hex(0xe4ecf7, 0.92f) : Hex(0xc3d3e9, 0.92f);
    p.Fill([&](float x, float y) { return Box(x, y, 0, 0, W * 0.97f, H * 0.97f, 0.12f); }, c);
  } else if (name == "block" || name == "block_double") {
    const bool twice = name == "block_double";
    const Rgba c = twice ? Hex(0x9a5f2c) : Hex(0xcf9656);
    DrawTile(p, c);
    // Brick courses; the double block has twice as many and a second frame.
    const int rows = twice ? 4 : 3;
    p.Fill([&](float x, float y) {
      float d = 1e9f;
      // Horizontal joints split the tile's height evenly. With three rows and H at 1 they lie at
      // about -0.31 and 0.31, each 0.05 thick.
      for (int r = 1; r < rows; ++r) d = std::min(d, std::abs(y - (-H * 0.92f + 2 * H * 0.92f * r / rows)) - 0.025f);
      const int row = static_cast<int>(std::floor((y + H) / (2 * H) * rows));
      // Rows alternate by half a brick, 0.45 of the 0.9 brick length, so the vertical joints do
      // not line up.
      const float off = row % 2 ? 0.0f : 0.45f;
      const float bx = std::abs(std::fmod(x + W + off + 10, 0.9f) - 0.45f);
      // Vertical joints are simply in or out (-1 or 1e9), not a distance, so their sides are not
      // antialiased. The max below still trims them to the inner box.
      d = std::min(d, 0.45f - bx - 0.025f < 0 ? -1.0f : 1e9f);
      return std::max(d, Box(x, y, 0, 0, W * 0.84f, H * 0.84f, 0.1f));
    }, Shade(c, 0.62f));
    // Taking abs of a distance turns a solid box into its outline; less 0.035, that is a frame
    // 0.07 thick.
    if (twice)
      p.Fill([&](float x, float y) { return std::abs(Box(x, y, 0, 0, W * 0.72f, H * 0.72f, 0.1f)) - 0.035f; },
             Hex(0x5a3414));
  } else if (name == "cage") {
    const Rgba metal = Hex(0xa9b3be);
    // The frame and three bars each way, joined by min and trimmed to the tile. The spacing
    // follows W and H but the thickness does not.
    auto bars = [&](float x, float y) {
      float d = std::abs(Box(x, y, 0, 0, W * 0.9f, H * 0.9f, 0.1f)) - 0.07f;
      for (float k : {-0.45f, 0.0f, 0.45f}) d = std::min({d, std::abs(x - k * W) - 0.06f, std::abs(y - k * H) - 0.06f});
      return std::max(d, Box(x, y, 0, 0, W * 0.97f, H * 0.97f, 0.1f));
    };
    // The same bars grown by 0.03 are drawn first, leaving a dark edge around the metal.
    p.Fill([&](float x, float y) { return bars(x, y) - 0.03f; }, Hex(0x2a2f36));
    p.Fill(bars, [&](float x, float y, float) { return Shade(metal, 0.9f + 0.25f * (y - x) / 2); });
    for (float sx : {-0.9f, 0.9f})
      for (float sy : {-0.9f, 0.9f}) p.Fill([&](float x, float y) { return Circle(x, y, sx * W, sy * H, 0.09f); }, Hex(0xe5e9ee));
  } else if (name == "solid" || name == "solid_double") {
    const bool twice = name == "solid_double";
    const Rgba c = twice ? Hex(0x5b636d) : Hex(0x8a929c);
    auto box = [&](float x, float y) { return Box(x, y, 0, 0, W * 0.94f, H * 0.94f, 0.1f); };
    p.Fill(box, [&](float x, float y, float d) {
      if (d > -0.12f) return Shade(c, y - x > 0 ? 1.35f : 0.6f);  // bevel lit from the top left
      return Shade(c, 0.95f + 0.06f * std::sin(x * 9) * std::cos(y * 7));
    });
    // A crack made of two segments that share the point (0.05, 0.05), so it bends without a gap.
    p.Fill([&](float x, float y) {
      return std::min(Segment(x, y, {-0.3f, 0.5f}, {0.05f, 0.05f}, 0.025f), Segment(x, y, {0.05f, 0.05f}, {-0.1f, -0.45f}, 0.025f));
    }, Shade(c, 0.5f));
    if (twice)
      for (float s : {-1.0f, 1.0f}) p.Fill([&](float x, float y) { return Circle(x, y, 0.4f * s, -0.4f * s, 0.12f); }, Hex(0x2e3238));
  } else if (name == "undestroyable") {
    auto box = [&](float x, float y) { return Box(x, y, 0, 0, W * 0.95f, H * 0.95f, 0.08f); };
    p.Fill(box, [](float x, float y, float d) {
      if (d > -0.08f) return Hex(0x15171b);
      // Diagonal stripes that repeat every 0.25 of x + y. Without abs, fmod would give negative
      // values on one side of the diagonal; these are below 0.5, so that half would have no
      // stripes.
      const float hatch = std::fmod(std::abs(x + y) * 4, 1.0f) < 0.5f ? 1.0f : 0.8f;
      return Shade(Hex(0x3a3f47), hatch);
    });
    for (float sx : {-0.72f, 0.72f})
      for (float sy : {-0.72f, 0.72f})
        p.Fill([&](float x, float y) { return Circle(x, y, sx * W, sy * H, 0.1f); }, Hex(0xb8bec6));
  } else if (name == "thriving") {
    DrawTile(p, Hex(0x4f9a3a));
    for (int i = 0; i < 5; ++i) {
      const float a = (90 + 72.0f * i) * 3.14159265f / 180;
      p.Fill([&](float x, float y) { return Circle(x, y, 0.45f * std::cos(a), 0.45f * std::sin(a), 0.2f); }, Hex(0x8bd16a));
    }
  } else if (starts("outline_")) {
    p.Fill([&](float x, float y) { return Box(x, y, 0, 0, W, H * 0.7f, std::min(W, H) * 0.5f); }, Hex(0xffffff, 0.9f));
  } else if (name == "flower") {
    for (int i = 0; i < 5; ++i) {
      const float a = (90 + 72.0f * i) * 3.14159265f / 180;
      p.Fill([&](float x, float y) { return Circle(x, y, 0.5f * std::cos(a), 0.5f * std::sin(a), 0.36f); },
             [](float, float, float d) { return d > -0.05f ? Hex(0xd2699a) : Hex(0xffc6e0); });
    }
    p.Fill([](float x, float y) { return Circle(x, y, 0, 0, 0.3f); }, Hex(0xffd23a));
  } else if (name == "explosion") {
    p.Glow([](float x, float y) { return Polygon(Star(8, 0.75f, 0.35f), x, y); }, Hex(0xffb13a, 0.9f), 0.2f);
    p.Fill([](float x, float y) { return Circle(x, y, 0, 0, 0.35f); }, Hex(0xfff6c8, 0.95f));
  } else if (name == "halo") {
    p.Glow([](float x, float y) { return std::abs(Circle(x, y, 0, 0, 0.75f)) - 0.06f; }, Hex(0xffffff, 0.95f), 0.18f);
  } else if (name == "stripe_arrow") {
    // Corners are scaled by W and H, so the arrow fills an oblong image instead of keeping its
    // proportions.
    const std::vector<P> tri = {{-W * 0.9f, -H * 0.8f}, {W * 0.9f, -H * 0.8f}, {0, H * 0.9f}};
    p.Fill([&](float x, float y) { return Polygon(tri, x, y); }, [](float, float, float d) {
      return d > -0.06f ? Hex(0x6b4a00) : Hex(0xfff3a0);
    });
  } else if (name == "stripe_line") {
    p.Fill([&](float x, float y) { return Box(x, y, 0, 0, W, H * 0.9f, H * 0.9f); }, [&](float x, float y, float) {
      // core is 1 on the centre line and 0 at the long edges; ends fades the last fifth of each
      // side, so at 0.9 of W it is 0.5. The product makes the beam solid in the middle and soft at
      // its tips.
      const float core = 1 - std::clamp(std::abs(y) / (H * 0.9f), 0.0f, 1.0f);
      const float ends = std::clamp((W - std::abs(x)) / (W * 0.2f), 0.0f, 1.0f);
      return Rgba{1, 0.95f, 0.7f + 0.3f * core, (0.25f + 0.75f * core * core) * ends};
    });
  } else if (name == "chain_segment") {
    p.Fill([&](float x, float y) { return Box(x, y, 0, 0, W, H * 0.8f, H * 0.8f); }, [&](float, float y, float) {
      return Rgba{1, 1, 1, 0.75f + 0.25f * (1 - std::abs(y) / H)};
    });
  } else if (name == "ingredient_acorn") {
    // An ellipse: the axes are scaled to a unit circle, then multiplied by 0.62 to bring the value
    // back near a distance for antialiasing.
    p.Fill([](float x, float y) { return std::hypot(x / 0.62f, (y + 0.15f) / 0.7f) * 0.62f - 0.62f; }, Hex(0xc47a35));
    // The cap is a circle cut off below y = 0.25 by the max, drawn over the top of the nut.
    p.Fill([](float x, float y) { return std::max(Circle(x, y, 0, 0.2f, 0.72f), 0.25f - y); }, Hex(0x6b4020));
    p.Fill([](float x, float y) { return Segment(x, y, {0, 0.85f}, {0.1f, 0.98f}, 0.07f); }, Hex(0x4a2a10));
  } else if (name == "ingredient_cherry") {
    // The stems meet at (0.15, 0.8); the fruit is drawn afterwards and covers their lower ends.
    p.Fill([](float x, float y) { return std::min(Segment(x, y, {-0.35f, -0.2f}, {0.15f, 0.8f}, 0.05f),
                                                  Segment(x, y, {0.4f, -0.3f}, {0.15f, 0.8f}, 0.05f)); }, Hex(0x3d7a2a));
    for (P c : {P{-0.38f, -0.35f}, P{0.4f, -0.45f}})
      p.Fill([&](float x, float y) { return Circle(x, y, c.x, c.y, 0.4f); },
             [&](float x, float y, float d) { return d > -0.06f ? Hex(0x7a0f1c) : Shade(Hex(0xd8203a), 1 + 0.4f * (y - c.y) - 0.2f * (x - c.x)); });
  } else if (name == "ingredient_mushroom") {
    p.Fill([](float x, float y) { return Box(x, y, 0, -0.45f, 0.25f, 0.4f, 0.12f); }, Hex(0xf1e2c4));
    p.Fill([](float x, float y) { return std::max(Circle(x, y, 0, -0.1f, 0.85f), -0.05f - y); }, Hex(0xd8343a));
    for (P c : {P{-0.4f, 0.25f}, P{0.1f, 0.5f}, P{0.45f, 0.15f}})
      p.Fill([&](float x, float y) { return Circle(x, y, c.x, c.y, 0.12f); }, Hex(0xffffff));
  } else if (name == "ingredient_honey") {
    p.Fill([](float x, float y) { return Box(x, y, 0, -0.12f, 0.62f, 0.72f, 0.25f); }, [](float, float y, float d) {
      return d > -0.06f ? Hex(0x8a5a00) : Shade(Hex(0xf2a81d), 0.9f + 0.2f * y);
    });
    p.Fill([](float x, float y) { return Box(x, y, 0, 0.72f, 0.5f, 0.14f, 0.06f); }, Hex(0x7a4a1c));
  } else if (name == "ingredient_arrow") {
    // The corners must follow the outline in order, since Polygon joins each to the next. The tip
    // is at y -0.85, so the arrow points down.
    const std::vector<P> arrow = {{-0.25f, 0.9f}, {0.25f, 0.9f}, {0.25f, 0.1f}, {0.65f, 0.1f},
                                  {0, -0.85f},    {-0.65f, 0.1f}, {-0.25f, 0.1f}};
    p.Fill([&](float x, float y) { return Polygon(arrow, x, y); },
           [](float, float, float d) { return d > -0.07f ? Hex(0x1f5a1a) : Hex(0x7be05a); });
  } else if (name == "colour_mix") {
    p.Fill([](float x, float y) { return std::abs(Circle(x, y, 0, 0, 0.7f)) - 0.22f; }, [](float x, float y, float) {
      // Turns the angle into 0 to 1, starting at the left and going anticlockwise, so a point
      // straight to the right gets 0.5 and palette entry 3. The clamp below covers a at 1, where a
      // * 6 would index past the end.
      const float a = std::atan2(y, x) / (2 * 3.14159265f) + 0.5f;
      return Hex(kPalette[std::clamp(static_cast<int>(a * 6), 0, 5)], 0.95f);
    });
    p.Glow([](float x, float y) { return Circle(x, y, 0, 0, 0.2f); }, Hex(0xffffff), 0.25f);
  } else if (name == "boost_bomb") {
    p.Fill([](float x, float y) { return Circle(x, y, -0.05f, -0.12f, 0.68f); },
           [](float x, float y, float) { return Shade(Hex(0x30303a), 1 + 0.7f * std::max(0.0f, y - 0.3f * x)); });
    p.Fill([](float x, float y) { return Segment(x, y, {0.3f, 0.45f}, {0.6f, 0.78f}, 0.06f); }, Hex(0x8a6a3a));
    p.Glow([](float x, float y) { return Circle(x, y, 0.66f, 0.82f, 0.08f); }, Hex(0xffd23a), 0.15f);
  } else if (name == "boost_shovel") {
    p.Fill([](float x, float y) { return Segment(x, y, {-0.6f, 0.7f}, {0.1f, -0.05f}, 0.08f); }, Hex(0x9a6a3a));
    p.Fill([](float x, float y) { return Box(x, y, -0.66f, 0.76f, 0.18f, 0.07f, 0.05f); }, Hex(0x6b4020));
    const std::vector<P> blade = {{0.0f, -0.1f}, {0.35f, 0.25f}, {0.8f, -0.5f}, {0.55f, -0.8f}};
    p.Fill([&](float x, float y) { return Polygon(blade, x, y) - 0.05f; }, Hex(0xc0c8d0));
  } else if (name == "boost_energy") {
    const std::vector<P> bolt = {{0.15f, 0.95f}, {-0.55f, -0.05f}, {-0.05f, -0.05f}, {-0.2f, -0.95f},
                                 {0.55f, 0.15f}, {0.05f, 0.15f}};
    p.Glow([&](float x, float y) { return Polygon(bolt, x, y); }, Hex(0xfff3a0, 0.8f), 0.12f);
    p.Fill([&](float x, float y) { return Polygon(bolt, x, y); }, Hex(0xffd23a));
  } else if (starts("fx_")) {
    // The fx_ names share one round glow and differ in colour; those not listed are white.
    const Rgba c = name == "fx_boom" ? Hex(0x9be37a) : name == "fx_ice" ? Hex(0xbfe8ff) : name == "fx_WickBurning" ? Hex(0xffa640)
                 : name == "fx_Appearing" ? Hex(0xfff6b0) : name == "fx_bomb_selection" ? Hex(0xffd0d0) : Hex(0xffffff);
    p.Glow([](float x, float y) { return Circle(x, y, 0, 0, 0.25f); }, WithAlpha(c, 0.85f), 0.7f);
  } else {
    // The remainder gives a hue from 0 to 0.999, so an unknown name keeps the same colour from run
    // to run.
    DrawTile(p, HueColour(static_cast<float>(Hash(name) % 1000) / 1000.0f));
    p.Fill([&](float x, float y) { return std::max(std::abs(x - y) - 0.1f, Box(x, y, 0, 0, W * 0.8f, H * 0.8f, 0.1f)); },
           Rgba{1, 1, 1, 0.5f});
  }
}

}  // namespace

// Accepts negative numbers too: -1 % 6 is -1 in C++, and adding 6 before the second remainder
// gives 5. The result is 0xRRGGBB without alpha.
uint32_t PieceColour(int index) { return kPalette[((index % 6) + 6) % 6]; }

// The image is at least 1 by 1, even when asked for zero or a negative size.
ArtImage MakeSpriteArt(std::string_view name, int width, int height) {
  Painter p(width, height);
  DrawNamed(p, name);
  return p.Image();
}

ArtImage MakeParticleArt(int size) {
  Painter p(size, size);
  // Full alpha out to 0.35 and gone by 0.95, so the glow ends before the image border and shows no
  // cut edge.
  p.Glow([](float x, float y) { return Circle(x, y, 0, 0, 0.35f); }, Rgba{1, 1, 1, 1}, 0.6f);
  return p.Image();
}

}  // namespace bc
