#include "content/art.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

namespace bc {
namespace {

struct Rgba {
  float r = 0, g = 0, b = 0, a = 0;
};

Rgba Hex(uint32_t rgb, float a = 1) {
  return {((rgb >> 16) & 0xff) / 255.0f, ((rgb >> 8) & 0xff) / 255.0f, (rgb & 0xff) / 255.0f, a};
}
Rgba Shade(Rgba c, float k) { return {std::min(c.r * k, 1.0f), std::min(c.g * k, 1.0f), std::min(c.b * k, 1.0f), c.a}; }
Rgba WithAlpha(Rgba c, float a) { return {c.r, c.g, c.b, a}; }
Rgba Mix(Rgba a, Rgba b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

struct P {
  float x, y;
};
using Sdf = std::function<float(float, float)>;
using Paint = std::function<Rgba(float, float, float)>;  // x, y, distance inside (negative)

// Signed distances in local units (negative inside).
float Circle(float x, float y, float cx, float cy, float r) {
  return std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy)) - r;
}
float Box(float x, float y, float cx, float cy, float hw, float hh, float round) {
  const float qx = std::abs(x - cx) - hw + round, qy = std::abs(y - cy) - hh + round;
  // Off the rounded corners one of the two is 0, and the hypotenuse is the
  // other exactly (as hypot gives it), without hypot's cost: most of a panel's pixels.
  const float ex = std::max(qx, 0.0f), ey = std::max(qy, 0.0f);
  const float out = ex == 0 ? ey : ey == 0 ? ex : std::hypot(ex, ey);
  return out + std::min(std::max(qx, qy), 0.0f) - round;
}
float Segment(float x, float y, P a, P b, float halfWidth) {
  const float ex = b.x - a.x, ey = b.y - a.y, wx = x - a.x, wy = y - a.y;
  const float t = std::clamp((wx * ex + wy * ey) / std::max(ex * ex + ey * ey, 1e-9f), 0.0f, 1.0f);
  return std::hypot(wx - ex * t, wy - ey * t) - halfWidth;
}
float Polygon(const std::vector<P>& v, float x, float y) {
  float d = (x - v[0].x) * (x - v[0].x) + (y - v[0].y) * (y - v[0].y);
  float s = 1;
  for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i, ++i) {
    const float ex = v[j].x - v[i].x, ey = v[j].y - v[i].y, wx = x - v[i].x, wy = y - v[i].y;
    const float t = std::clamp((wx * ex + wy * ey) / (ex * ex + ey * ey), 0.0f, 1.0f);
    const float bx = wx - ex * t, by = wy - ey * t;
    d = std::min(d, bx * bx + by * by);
    const bool c1 = y >= v[i].y, c2 = y < v[j].y, c3 = ex * wy > ey * wx;
    if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) s = -s;
  }
  return s * std::sqrt(d);
}
std::vector<P> Star(int points, float outer, float inner, float cx = 0, float cy = 0) {
  std::vector<P> v;
  for (int i = 0; i < points * 2; ++i) {
    const float a = (90 + 180.0f * i / points) * 3.14159265f / 180;
    const float r = i % 2 ? inner : outer;
    v.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return v;
}

struct FillBounds {
  float x0 = -1e9f, y0 = -1e9f, x1 = 1e9f, y1 = 1e9f;
};

// Draws into a float buffer with the shorter side spanning -1..1, y up.
class Painter {
 public:
  // Paints rows [rowBegin, rowEnd) of a w x h picture (all of it by default):
  // every pixel depends only on where it is, so bands painted apart make the
  // same picture as one painted whole.
  Painter(int w, int h, int rowBegin = 0, int rowEnd = -1) : w_(std::max(w, 1)), h_(std::max(h, 1)) {
    px_ = 2.0f / static_cast<float>(std::min(w_, h_));
    r0_ = std::clamp(rowBegin, 0, h_);
    r1_ = rowEnd < 0 ? h_ : std::clamp(rowEnd, r0_, h_);
    buf_.resize(static_cast<size_t>((r1_ - r0_) * w_));
  }
  float halfWidth() const { return w_ * px_ / 2 / vk_; }
  float halfHeight() const { return h_ * px_ / 2 / vk_; }
  float pixel() const { return px_; }

  // Draws what follows scaled by k around (cx, cy): icons inside badges.
  void View(float k, float cx, float cy) { vk_ = k, vx_ = cx, vy_ = cy; }
  void ResetView() { View(1, 0, 0); }

  // Only pixels inside the bounds (in local units) are looked at, when given:
  // small shapes on a large image then cost little.
  using Bounds = FillBounds;
  static Bounds Around(float cx, float cy, float r) { return {cx - r, cy - r, cx + r, cy + r}; }

  // A shape and its paint as any callables (taken as they are: the loop runs
  // for every pixel of the bounds, so they are not wrapped in a std::function).
  template <class Shape, class Paints>
    requires std::is_invocable_r_v<Rgba, const Paints&, float, float, float>
  void Fill(const Shape& sdf, const Paints& paint, Bounds b = {}) {
    // Inside a view (an icon in a badge) what is drawn keeps within its square: only that is looked at.
    if (vk_ < 1 && b.x0 < -1e8f) b = {-1.2f, -1.2f, 1.2f, 1.2f};
    auto column = [&](float x) {
      return static_cast<int>(std::clamp(std::floor((x * vk_ + vx_) / px_ + w_ / 2.0f), -1.0f, w_ + 1.0f));
    };
    auto row = [&](float y) {
      return static_cast<int>(std::clamp(std::floor(h_ / 2.0f - (y * vk_ + vy_) / px_), -1.0f, h_ + 1.0f));
    };
    const int i0 = std::max(0, column(b.x0) - 1), i1 = std::min(w_, column(b.x1) + 2);
    const int j0 = std::max(r0_, row(b.y1) - 1), j1 = std::min(r1_, row(b.y0) + 2);
    for (int j = j0; j < j1; ++j)
      for (int i = i0; i < i1; ++i) {
        const float x = ((i + 0.5f - w_ / 2.0f) * px_ - vx_) / vk_, y = ((h_ / 2.0f - j - 0.5f) * px_ - vy_) / vk_;
        const float d = sdf(x, y);
        const float cover = std::clamp(0.5f - d * vk_ / px_, 0.0f, 1.0f);
        if (cover <= 0) continue;
        Rgba s = paint(x, y, d);
        s.a *= cover;
        Rgba& o = buf_[static_cast<size_t>((j - r0_) * w_ + i)];
        const float a = s.a + o.a * (1 - s.a);
        if (a <= 0) continue;
        o.r = (s.r * s.a + o.r * o.a * (1 - s.a)) / a;
        o.g = (s.g * s.a + o.g * o.a * (1 - s.a)) / a;
        o.b = (s.b * s.a + o.b * o.a * (1 - s.a)) / a;
        o.a = a;
      }
  }
  template <class Shape>
  void Fill(const Shape& sdf, Rgba c, Bounds b = {}) {
    Fill(sdf, [c](float, float, float) { return c; }, b);
  }
  // A soft glow: alpha falls off with distance outside the shape.
  // The shape's distance is looked up once a pixel: the paint that follows
  // the cover's test for the same pixel reads what the test found.
  template <class Shape>
  void Glow(const Shape& sdf, Rgba c, float reach, Bounds b = {}) {
    float inside = 0;
    Fill([&](float x, float y) { return (inside = sdf(x, y)) - reach; },
         [&](float, float, float) {
           const float d = std::max(inside, 0.0f);
           const float t = 1 - std::clamp(d / reach, 0.0f, 1.0f);
           return WithAlpha(c, c.a * t * t);
         }, b);
  }
  ArtImage Image() const {
    ArtImage img;
    img.width = w_;
    img.height = r1_ - r0_;
    img.rgba.resize(buf_.size() * 4);
    auto byte = [](float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255 + 0.5f); };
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
  int r0_ = 0, r1_ = 0;  // the rows painted
  float px_;
  float vk_ = 1, vx_ = 0, vy_ = 0;
  std::vector<Rgba> buf_;
};

constexpr uint32_t kPalette[] = {0xe8485f, 0x3fa7f0, 0x6cc644, 0xf5c431, 0xa36be6, 0xf08a3c};

// The six pieces are flowers, each with a silhouette of its own so that they
// tell apart in grey as well as in colour: a five-petal primrose (red), a
// four-petal cross (blue), a three-petal trefoil (green), a daisy of many thin
// petals (yellow), a tulip (purple) and a six-pointed lily (orange).
struct PetalShape {
  enum Kind { Round, Pointed, Thin } kind;
  float angleDeg, from, to, width;  // along the petal's axis from the middle; width across
  float ca = 1, sa = 0;             // the axis's cosine and sine, worked out once
};
struct FlowerShape {
  std::vector<PetalShape> petals;  // painted in order, each over the ones before
  float heart = 0.24f;  // the round middle's radius
  bool stem = false;
  float reach = 1;  // nothing of the flower lies farther than this from its middle
};

const FlowerShape& FlowerOf(int index) {
  static const std::array<FlowerShape, 6> flowers = [] {
    std::array<FlowerShape, 6> f;
    for (int i = 0; i < 5; ++i) f[0].petals.push_back({PetalShape::Round, 90 + 72.0f * i, 0.02f, 0.95f, 0.8f});
    f[0].heart = 0.25f;
    for (int i = 0; i < 4; ++i) f[1].petals.push_back({PetalShape::Round, 45 + 90.0f * i, 0.0f, 0.97f, 0.86f});
    f[1].heart = 0.22f;
    for (int i = 0; i < 3; ++i) f[2].petals.push_back({PetalShape::Pointed, 90 + 120.0f * i, 0.0f, 0.96f, 0.74f});
    f[2].heart = 0.2f;
    for (int i = 0; i < 14; ++i) f[3].petals.push_back({PetalShape::Thin, 90 + 360.0f / 14 * static_cast<float>(i), 0.2f, 0.93f, 0.19f});
    f[3].heart = 0.33f;
    // The tulip: two side petals leaning out, the middle one over them, on a short stem.
    f[4].petals = {{PetalShape::Round, 90, -0.62f, 0.32f, 1.24f},
                   {PetalShape::Pointed, 122, -0.25f, 0.88f, 0.66f},
                   {PetalShape::Pointed, 58, -0.25f, 0.88f, 0.66f},
                   {PetalShape::Pointed, 90, -0.6f, 0.8f, 0.84f}};
    f[4].heart = 0;
    f[4].stem = true;
    for (int i = 0; i < 6; ++i) f[5].petals.push_back({PetalShape::Pointed, 60.0f * i, 0.05f, 0.97f, 0.4f});
    f[5].heart = 0.2f;
    for (FlowerShape& one : f) {
      one.reach = one.stem ? 1.02f : one.heart;
      for (PetalShape& petal : one.petals) {
        const float a = petal.angleDeg * 3.14159265f / 180;
        petal.ca = std::cos(a), petal.sa = std::sin(a);
        one.reach = std::max(one.reach, std::hypot(std::max(petal.to, -petal.from), petal.width / 2));
      }
    }
    return f;
  }();
  return flowers[((index % 6) + 6) % 6];
}

// A petal's signed distance, in the flower's own units.
float PetalDistance(const PetalShape& s, float x, float y) {
  const float u = x * s.ca + y * s.sa, v = -x * s.sa + y * s.ca;  // along and across the petal
  const float c = (s.from + s.to) / 2, h = (s.to - s.from) / 2, t = s.width / 2;
  switch (s.kind) {
    case PetalShape::Round: return (std::hypot((u - c) / h, v / t) - 1) * std::min(h, t);
    case PetalShape::Thin: return Segment(u, v, {s.from + t, 0}, {s.to - t, 0}, t);
    case PetalShape::Pointed: {
      // A lens: where two circles overlap, pointed at both ends.
      const float r = (h * h + t * t) / (2 * t), off = r - t;
      return std::max(Circle(u, v, c, -off, r), Circle(u, v, c, off, r));
    }
  }
  return 1e9f;
}

float FlowerDistance(const FlowerShape& f, float u, float v) {
  // Far outside, the distance to the disc that holds the flower is near enough (and never more).
  if (const float r = std::hypot(u, v); r > f.reach + 0.15f) return r - f.reach;
  float d = f.heart > 0 ? Circle(u, v, 0, 0, f.heart) : 1e9f;
  for (const PetalShape& s : f.petals) d = std::min(d, PetalDistance(s, u, v));
  if (f.stem) d = std::min(d, Segment(u, v, {0, -0.55f}, {0.06f, -0.95f}, 0.07f));
  return d;
}

// A piece's silhouette, scaled by `scale` about (cx, cy).
Sdf PieceShape(int index, float scale = 1, float cx = 0, float cy = 0) {
  const FlowerShape* f = &FlowerOf(index);
  return [f, scale, cx, cy](float x, float y) { return FlowerDistance(*f, (x - cx) / scale, (y - cy) / scale) * scale; };
}

// A piece: its shadow, then each petal with a dark rim, lighter towards its tip
// and along a vein down its middle, then the heart ringed with light stamens,
// then a gloss on the upper left. The middle keeps the piece's own colour.
void DrawPiece(Painter& p, int index, float scale = 1, float cx = 0, float cy = 0, float brighten = 1) {
  const FlowerShape& f = FlowerOf(index);
  const Sdf shape = PieceShape(index, scale, cx, cy);
  const Rgba base = Shade(Hex(kPalette[index % 6]), brighten);
  const Painter::Bounds b = Painter::Around(cx, cy, 1.1f * scale);
  // The shadow: the silhouette, or for a flower of many thin petals a soft disc (as good under them, far cheaper).
  if (f.petals.size() > 6)
    p.Fill([&](float x, float y) { return Circle(x, y, cx + 0.04f * scale, cy - 0.07f * scale, 0.8f * scale); },
           Rgba{0, 0, 0, 0.2f}, b);
  else
    p.Fill([&](float x, float y) { return shape(x - 0.04f * scale, y + 0.07f * scale); }, Rgba{0, 0, 0, 0.28f}, b);
  if (f.stem)
    p.Fill([&](float x, float y) { return Segment((x - cx) / scale, (y - cy) / scale, {0, -0.5f}, {0.06f, -0.95f}, 0.07f) * scale; },
           Hex(0x3f8a34), b);
  for (const PetalShape& s : f.petals) {
    const float rim = (s.kind == PetalShape::Thin ? 0.04f : 0.075f) * scale;
    const float ca = s.ca, sa = s.sa, mid = (s.from + s.to) / 2;
    // Only the petal's own square is looked at.
    const Painter::Bounds pb = Painter::Around(cx + mid * ca * scale, cy + mid * sa * scale,
                                               ((s.to - s.from) / 2 + s.width / 2 + 0.05f) * scale);
    p.Fill([&](float x, float y) { return PetalDistance(s, (x - cx) / scale, (y - cy) / scale) * scale; },
           [&](float x, float y, float d) {
             const float u = ((x - cx) * ca + (y - cy) * sa) / scale, v = (-(x - cx) * sa + (y - cy) * ca) / scale;
             if (d > -rim) return Shade(base, 0.62f);
             const float along = std::clamp((u - s.from) / (s.to - s.from), 0.0f, 1.0f);
             const float lit = 0.84f + 0.26f * along + 0.08f * std::clamp((y - cy) / scale, -1.0f, 1.0f);
             const float vein = s.kind != PetalShape::Thin && std::abs(v) < 0.025f && along > 0.25f && along < 0.8f ? 0.88f : 1.0f;
             return Shade(base, lit * vein);
           }, pb);
  }
  if (f.heart > 0) {
    const float hr = f.heart * scale;
    p.Fill([&](float x, float y) { return Circle(x, y, cx, cy, hr); }, [&](float, float y, float d) {
      return d > -0.05f * scale ? Shade(base, 0.7f) : Shade(base, 0.94f + 0.08f * (y - cy) / hr);
    }, Painter::Around(cx, cy, hr * 1.2f));
    // Stamens: light dots in a ring inside the heart's rim.
    const int dots = f.heart > 0.3f ? 9 : 6;
    for (int i = 0; i < dots; ++i) {
      const float a = (30 + 360.0f * static_cast<float>(i) / static_cast<float>(dots)) * 3.14159265f / 180;
      const float sx = cx + std::cos(a) * hr * 0.68f, sy = cy + std::sin(a) * hr * 0.68f;
      p.Fill([&](float x, float y) { return Circle(x, y, sx, sy, hr * 0.14f); }, Hex(0xfff6d0, 0.9f),
             Painter::Around(sx, sy, hr * 0.2f));
    }
  }
  // The gloss: a soft light over the upper left petals.
  p.Fill([&](float x, float y) {
    const float e = (std::hypot((x - cx + 0.3f * scale) / 0.32f, (y - cy - 0.42f * scale) / 0.16f) - scale) * 0.15f;
    return e > 0.05f * scale ? e : std::max(shape(x, y) + 0.12f * scale, e);  // the flower only near the gloss
  }, Rgba{1, 1, 1, 0.38f}, Painter::Bounds{cx - 0.7f * scale, cy + 0.1f * scale, cx + 0.1f * scale, cy + 0.75f * scale});
}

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
  for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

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

void DrawTile(Painter& p, Rgba fill, float half = 0.92f, float round = 0.16f) {
  const float hw = p.halfWidth() * half, hh = p.halfHeight() * half;
  auto box = [=](float x, float y) { return Box(x, y, 0, 0, hw, hh, round); };
  p.Fill(box, [&](float x, float y, float d) {
    if (d > -0.08f) return Shade(fill, 0.65f);
    return Shade(fill, 0.9f + 0.15f * (y - x) / 2);
  });
}

void DrawNamed(Painter& p, std::string_view name);

// ---- Interface art: buttons, panels, icons, the map's pieces.

bool Contains(std::string_view s, std::string_view part) {
  auto lower = [](std::string_view v) {
    std::string o(v);
    for (char& c : o) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return o;
  };
  return lower(s).find(lower(part)) != std::string::npos;
}

// A glossy raised shape: soft shadow below, a body lighter at the top, a
// darker rim, and a highlight across the upper part.
void Gloss(Painter& p, const Sdf& shape, Rgba base, float rim = 0.07f, float drop = 0.06f) {
  p.Fill([&](float x, float y) { return shape(x, y + drop) - 0.01f; }, Rgba{0, 0, 0, 0.28f});
  p.Fill([&](float x, float y) { return shape(x, y + drop * 0.6f); }, Shade(base, 0.55f));
  p.Fill(shape, [&](float, float y, float d) {
    if (d > -rim) return Shade(base, 0.72f);
    return Shade(base, 0.9f + 0.22f * std::clamp(y * 0.6f + 0.3f, 0.0f, 1.0f));
  });
  p.Fill([&](float x, float y) { return std::max(shape(x, y) + rim * 1.6f, -(y - 0.05f * p.halfHeight())); },
         [&](float, float y, float) { return Rgba{1, 1, 1, 0.18f + 0.12f * std::clamp(y, 0.0f, 1.0f)}; });
}

void RoundBadge(Painter& p, Rgba base, float r = 0.9f) {
  Gloss(p, [r](float x, float y) { return Circle(x, y, 0, 0, r); }, base, 0.09f, 0.07f);
}

// The whole image as a rounded rectangle, inset a little.
// The concrete shape, so a painter's loop can take it in line (it converts to an Sdf where one is wanted).
auto Slab(const Painter& p, float inset, float round) {
  const float hw = p.halfWidth() - inset, hh = p.halfHeight() - inset;
  return [=](float x, float y) { return Box(x, y, 0, 0, hw, hh, std::min(round, std::min(hw, hh))); };
}

Sdf StarShape(float r, float cx = 0, float cy = 0) {
  const std::vector<P> v = Star(5, r, r * 0.48f, cx, cy);
  return [v, r](float x, float y) { return Polygon(v, x, y) - 0.04f * r; };
}

void GoldStar(Painter& p, float r = 0.9f, float cy = -0.02f) {
  const Sdf s = StarShape(r, 0, cy);
  Gloss(p, s, Hex(0xffc933), 0.08f * r, 0.05f);
}

Sdf Heart(float k) {
  return [k](float x, float y) {
    const float u = std::abs(x) / k, v = y / k;
    const float lobes = Circle(u, v, 0.42f, 0.3f, 0.46f);
    const std::vector<P> tip = {{0, -0.9f}, {0.86f, 0.12f}, {0, 0.35f}, {-0.01f, 0.35f}};
    return std::min(lobes, Polygon(tip, u, v) - 0.02f) * k;
  };
}

Sdf Gem(float k) {
  static const std::vector<P> outline = {{-0.55f, 0.55f}, {0.55f, 0.55f}, {0.9f, 0.12f}, {0, -0.85f}, {-0.9f, 0.12f}};
  return [k](float x, float y) { return Polygon(outline, x / k, y / k) * k; };
}

void GemIcon(Painter& p, float k = 1) {
  const Sdf g = Gem(k);
  Gloss(p, g, Hex(0x3fd2f0), 0.06f * k, 0.05f);
  // Facets: the table on top and two darker sides.
  const std::vector<P> left = {{-0.9f * k, 0.12f * k}, {-0.3f * k, 0.12f * k}, {0, -0.85f * k}};
  const std::vector<P> right = {{0.9f * k, 0.12f * k}, {0.3f * k, 0.12f * k}, {0, -0.85f * k}};
  p.Fill([&](float x, float y) { return Polygon(left, x, y); }, Rgba{0, 0.2f, 0.5f, 0.25f});
  p.Fill([&](float x, float y) { return Polygon(right, x, y); }, Rgba{0, 0.1f, 0.4f, 0.4f});
  p.Fill([&](float x, float y) { return std::abs(y - 0.12f * k) - 0.025f * k + 0 * x; },
         Rgba{1, 1, 1, 0.0f});
}

void Check(Painter& p, Rgba c, float k = 1) {
  p.Fill([k](float x, float y) {
    return std::min(Segment(x, y, {-0.42f * k, 0.02f * k}, {-0.12f * k, -0.3f * k}, 0.13f * k),
                    Segment(x, y, {-0.12f * k, -0.3f * k}, {0.45f * k, 0.35f * k}, 0.13f * k));
  }, c);
}

void Plus(Painter& p, Rgba c, float k = 1) {
  p.Fill([k](float x, float y) {
    return std::min(Box(x, y, 0, 0, 0.5f * k, 0.13f * k, 0.06f * k), Box(x, y, 0, 0, 0.13f * k, 0.5f * k, 0.06f * k));
  }, c);
}

void Clock(Painter& p, float k = 0.85f) {
  p.Fill([k](float x, float y) { return Circle(x, y, 0, -0.04f, k); }, Rgba{0, 0, 0, 0.25f});
  p.Fill([k](float x, float y) { return Circle(x, y, 0, 0, k); }, Hex(0x3a6fd8));
  p.Fill([k](float x, float y) { return Circle(x, y, 0, 0, k * 0.78f); }, [](float, float y, float) {
    return Shade(Hex(0xffffff), 0.92f + 0.08f * y);
  });
  for (int i = 0; i < 12; ++i) {
    const float a = i * 3.14159265f / 6;
    p.Fill([&](float x, float y) {
      return Segment(x, y, {std::cos(a) * k * 0.62f, std::sin(a) * k * 0.62f}, {std::cos(a) * k * 0.7f, std::sin(a) * k * 0.7f},
                     0.025f);
    }, Hex(0x5a6478));
  }
  p.Fill([k](float x, float y) {
    return std::min(Segment(x, y, {0, 0}, {0, k * 0.52f}, 0.06f), Segment(x, y, {0, 0}, {k * 0.36f, -k * 0.1f}, 0.06f));
  }, Hex(0x2b3140));
  p.Fill([](float x, float y) { return Circle(x, y, 0, 0, 0.08f); }, Hex(0xe8485f));
}

// A curved arrow round a circle: moves left.
void MovesIcon(Painter& p) {
  RoundBadge(p, Hex(0x5cc93b));
  p.Fill([](float x, float y) {
    const float ring = std::abs(Circle(x, y, 0, 0, 0.48f)) - 0.1f;
    const float a = std::atan2(y, x);
    return a > -0.6f && a < 0.9f ? std::max(ring, 0.2f) : ring;
  }, Hex(0xffffff));
  const std::vector<P> head = {{0.28f, 0.1f}, {0.75f, 0.1f}, {0.52f, -0.28f}};
  p.Fill([&](float x, float y) { return Polygon(head, x, y); }, Hex(0xffffff));
}

void Padlock(Painter& p) {
  p.Fill([](float x, float y) { return std::abs(Box(x, y, 0, 0.3f, 0.38f, 0.42f, 0.38f)) - 0.1f + std::max(0.0f, 0.2f - y) * 9; },
         Hex(0x9aa3ad));
  Gloss(p, [](float x, float y) { return Box(x, y, 0, -0.28f, 0.62f, 0.48f, 0.12f); }, Hex(0xf0b429), 0.07f, 0.04f);
  p.Fill([](float x, float y) { return std::min(Circle(x, y, 0, -0.2f, 0.12f), Box(x, y, 0, -0.42f, 0.05f, 0.16f, 0.04f)); },
         Hex(0x6b4a10));
}

void Hand(Painter& p) {
  // A pointing hand, finger up and to the left, white with a dark outline.
  auto shape = [](float x, float y) {
    const float finger = Segment(x, y, {-0.15f, 0.05f}, {-0.42f, 0.72f}, 0.16f);
    const float palm = Box(x, y, 0.12f, -0.32f, 0.36f, 0.4f, 0.22f);
    const float thumb = Segment(x, y, {-0.22f, -0.18f}, {-0.45f, -0.02f}, 0.12f);
    const float knuckles = std::min({Circle(x, y, 0.12f, -0.02f, 0.16f), Circle(x, y, 0.36f, -0.08f, 0.15f)});
    return std::min({finger, palm, thumb, knuckles});
  };
  p.Fill([&](float x, float y) { return shape(x + 0.04f, y + 0.06f) - 0.06f; }, Rgba{0, 0, 0, 0.3f});
  p.Fill([&](float x, float y) { return shape(x, y) - 0.06f; }, Hex(0x3a2a20));
  p.Fill(shape, [](float x, float y, float) { return Shade(Hex(0xfff1e0), 0.9f + 0.12f * (y - x)); });
}

Rgba ButtonColour(std::string_view name) {
  if (Contains(name, "GetPremium")) return Hex(0x4cbf3a);  // the premium dialog's own offer: go on, not its panel's purple
  for (std::string_view n : {"Close", "No", "GiveUp", "Cancel", "Logout"})
    if (Contains(name, n)) return Hex(0xef4f5f);
  for (std::string_view n : {"Again", "Back", "Rate", "Restart"})
    if (Contains(name, n)) return Hex(0xf59a2c);
  for (std::string_view n : {"Fsign", "Premium", "Withdraw"})
    if (Contains(name, n)) return Hex(0x7b61e8);
  for (std::string_view n : {"Buy", "QOR", "Video"})
    if (Contains(name, n)) return Hex(0xf5b82c);
  for (std::string_view n : {"Pause", "Settings", "Policy", "Info"})
    if (Contains(name, n)) return Hex(0x3f8ef0);
  return Hex(0x4cbf3a);  // Play, Next, Yes, sign-in: go on
}

void Gear(Painter& p, Rgba c) {
  p.Fill([](float x, float y) {
    const float a = std::atan2(y, x), r = std::hypot(x, y);
    const float teeth = 0.5f + 0.1f * std::clamp(std::cos(a * 8) * 3, -1.0f, 1.0f);
    return std::max(r - teeth, 0.18f - r);
  }, c);
}

void DrawButton(Painter& p, std::string_view name) {
  const float W = p.halfWidth(), H = p.halfHeight();
  const Rgba c = ButtonColour(name);
  const bool round = std::abs(W - H) < 0.05f;  // square buttons carry a picture, not a word
  if (round) {
    RoundBadge(p, c, 0.88f);
    const Rgba w = Hex(0xffffff);
    if (Contains(name, "Close")) {
      p.Fill([](float x, float y) {
        return std::min(Segment(x, y, {-0.3f, -0.3f}, {0.3f, 0.3f}, 0.11f), Segment(x, y, {-0.3f, 0.3f}, {0.3f, -0.3f}, 0.11f));
      }, w);
    } else if (Contains(name, "Pause")) {
      p.Fill([](float x, float y) { return std::min(Box(x, y, -0.17f, 0, 0.09f, 0.32f, 0.04f), Box(x, y, 0.17f, 0, 0.09f, 0.32f, 0.04f)); },
             w);
    } else if (Contains(name, "Settings")) {
      Gear(p, w);
    } else if (Contains(name, "Buy") && !Contains(name, "BuyBoost")) {  // a boost pack's button carries its words
      Plus(p, w, 0.8f);
    } else if (Contains(name, "Play") || Contains(name, "Next")) {
      const std::vector<P> tri = {{-0.2f, 0.36f}, {-0.2f, -0.36f}, {0.38f, 0}};
      p.Fill([&](float x, float y) { return Polygon(tri, x, y) - 0.04f; }, w);
    }
    return;
  }
  Gloss(p, Slab(p, 0.06f, std::min(W, H) * 0.55f), c, 0.07f, 0.08f);
  // Buttons that carry no word in the scenes get a picture in the middle.
  const Rgba w{1, 1, 1, 0.95f};
  p.View(std::min(W, H) * 0.62f, 0, 0.02f);
  if (name == "Play" || name == "Next") {
    const std::vector<P> tri = {{-0.32f, 0.55f}, {-0.32f, -0.55f}, {0.58f, 0}};
    p.Fill([&](float x, float y) { return Polygon(tri, x, y) - 0.06f; }, w);
  } else if (name == "Again") {
    p.Fill([](float x, float y) {
      const float ring = std::abs(Circle(x, y, 0, 0, 0.5f)) - 0.12f;
      const float a = std::atan2(y, x);
      return a > 0.2f && a < 1.2f ? std::max(ring, 0.2f) : ring;
    }, w);
    const std::vector<P> head = {{0.2f, 0.78f}, {0.2f, 0.22f}, {0.68f, 0.5f}};
    p.Fill([&](float x, float y) { return Polygon(head, x, y); }, w);
  } else if (name == "BackToMap" || name == "Back") {
    const std::vector<P> arrow = {{-0.7f, 0}, {-0.1f, 0.55f}, {-0.1f, 0.2f}, {0.6f, 0.2f},
                                  {0.6f, -0.2f}, {-0.1f, -0.2f}, {-0.1f, -0.55f}};
    p.Fill([&](float x, float y) { return Polygon(arrow, x, y) - 0.04f; }, w);
  } else if (name == "Video") {
    p.Fill([](float x, float y) { return Box(x, y, -0.12f, 0, 0.45f, 0.36f, 0.1f); }, w);
    const std::vector<P> lens = {{0.3f, 0}, {0.72f, 0.32f}, {0.72f, -0.32f}};
    p.Fill([&](float x, float y) { return Polygon(lens, x, y); }, w);
  }
  p.ResetView();
}

// The token's coin: gold, a raised rim and a "Q" struck in the middle.
void QorCoin(Painter& p) {
  Gloss(p, [](float x, float y) { return Circle(x, y, 0, 0, 0.9f); }, Hex(0xf5b82c), 0.08f, 0.06f);
  p.Fill([](float x, float y) { return std::abs(Circle(x, y, 0, 0, 0.66f)) - 0.035f; }, Hex(0xb87a10));
  p.Fill([](float x, float y) {
    return std::min(std::abs(Circle(x, y, 0, 0.04f, 0.3f)) - 0.085f, Segment(x, y, {0.1f, -0.12f}, {0.36f, -0.4f}, 0.085f));
  }, Hex(0x8a5608));
}

// Each family of dialogs has its own look within the one language (a framed,
// glossy panel with a header band): the shops a candy awning on teal, the
// token's dialogs gold coins on deep blue, the win rays on violet, a lost
// level a calm slate, the others violet with woven dots; the header carries
// the dialog's icon at its left.
struct PanelLook {
  uint32_t top, bottom, frame, frameDark;
  enum Pattern { Dots, Plain, Coins, Rays, Awning } pattern;
  enum Icon { None, Gems, Lives, Bag, Coin, Star, Gear, Pause, Leaf } icon;
  bool operator==(const PanelLook&) const = default;
};

PanelLook PanelLookOf(std::string_view name) {
  const PanelLook violet{0x7a63f0, 0x4a36b8, 0xffc94a, 0xa8661a, PanelLook::Dots, PanelLook::None};
  PanelLook shop{0x2fae9c, 0x177a70, 0xffc94a, 0xa8661a, PanelLook::Awning, PanelLook::Bag};
  if (name == "GemsShop") return shop.icon = PanelLook::Gems, shop;
  if (name == "LiveShop") return shop.icon = PanelLook::Lives, shop;
  if (name == "BoostShop") return shop.icon = PanelLook::None, shop;  // the boost's own picture stands in its header
  if (name == "StoreDialog") return shop;
  if (name.starts_with("Dialog") && name != "DialogConfirm" && name != "DialogUpdate" && name != "DialogMaintenance")
    return {0x3b5bd0, 0x1f2f86, 0xffd35a, 0x9a6a12, PanelLook::Coins, PanelLook::Coin};
  if (name == "DialogConfirm") return {0x3b5bd0, 0x1f2f86, 0xffd35a, 0x9a6a12, PanelLook::Coins, PanelLook::None};
  if (name == "MenuComplete" || name == "Congratulations")
    return {0x9b6cf5, 0x5a34c0, 0xffd35a, 0xa8661a, PanelLook::Rays, PanelLook::None};
  if (name == "MenuFailed" || name == "MenuPreGameOver" || name == "MenuGameOver" || name == "NoInternet" ||
      name == "DialogUpdate" || name == "DialogMaintenance")
    return {0x5b7bab, 0x34507e, 0xd9e2ef, 0x6a7b94, PanelLook::Plain, name == "NoInternet" ? PanelLook::None : PanelLook::Leaf};
  if (name == "Settings") return {0x4f8fe8, 0x2a5cb8, 0xffc94a, 0xa8661a, PanelLook::Dots, PanelLook::Gear};
  if (name == "MenuPause") return {0x4f8fe8, 0x2a5cb8, 0xffc94a, 0xa8661a, PanelLook::Dots, PanelLook::Pause};
  if (name == "Reward") return {violet.top, violet.bottom, violet.frame, violet.frameDark, PanelLook::Rays, PanelLook::None};
  if (name == "MenuPlay") return {violet.top, violet.bottom, violet.frame, violet.frameDark, PanelLook::Dots, PanelLook::Star};
  return violet;
}

void PanelIcon(Painter& p, PanelLook::Icon icon) {
  switch (icon) {
    case PanelLook::Gems: GemIcon(p, 0.8f); break;
    case PanelLook::Lives: Gloss(p, Heart(0.85f), Hex(0xef3b55), 0.07f, 0.05f); break;
    case PanelLook::Coin: QorCoin(p); break;
    case PanelLook::Star: GoldStar(p, 0.85f); break;
    case PanelLook::Gear: RoundBadge(p, Hex(0x3f8ef0)); Gear(p, Hex(0xffffff)); break;
    case PanelLook::Pause:
      RoundBadge(p, Hex(0x3f8ef0));
      p.Fill([](float x, float y) { return std::min(Box(x, y, -0.2f, 0, 0.1f, 0.36f, 0.04f), Box(x, y, 0.2f, 0, 0.1f, 0.36f, 0.04f)); },
             Hex(0xffffff));
      break;
    case PanelLook::Bag: {
      p.Fill([](float x, float y) { return std::abs(Circle(x, y, 0, 0.35f, 0.32f)) - 0.07f; }, Hex(0xa8661a));
      Gloss(p, [](float x, float y) { return Box(x, y, 0, -0.2f, 0.72f, 0.6f, 0.12f); }, Hex(0xf5b82c), 0.07f, 0.05f);
      p.Fill([](float x, float y) { return Circle(x, y, 0, -0.2f, 0.2f); }, Hex(0xfff1c2));
      break;
    }
    case PanelLook::Leaf: {
      // A drooping bud: try again, nothing is lost.
      p.Fill([](float x, float y) { return Segment(x, y, {0, -0.85f}, {0.1f, 0.1f}, 0.07f); }, Hex(0x4f9a3a));
      p.Fill([](float x, float y) { return std::hypot((x + 0.35f) / 0.4f, (y + 0.35f) / 0.2f) * 0.2f - 0.2f; }, Hex(0x6cc644));
      Gloss(p, [](float x, float y) { return std::hypot((x - 0.2f) / 0.45f, (y - 0.35f) / 0.55f) * 0.45f - 0.45f; }, Hex(0xf08aa0),
            0.06f, 0.04f);
      break;
    }
    default: break;
  }
}

void DrawPanel(Painter& p, std::string_view name = {}) {
  const PanelLook look = PanelLookOf(name);
  const float W = p.halfWidth(), H = p.halfHeight();
  const auto outer = Slab(p, 0.04f, 0.22f), inner = Slab(p, 0.1f, 0.17f);
  p.Fill([&](float x, float y) { return outer(x, y + 0.04f) - 0.02f; }, Rgba{0, 0, 0, 0.35f});
  p.Fill(outer, [&](float x, float y, float d) {
    return d > -0.025f ? Hex(look.frameDark) : Shade(Hex(look.frame), 0.9f + 0.15f * std::clamp(y - x * 0.2f, -1.0f, 1.0f));
  });
  p.Fill(inner, [&](float, float y, float d) {
    const float t = std::clamp((y / H + 1) / 2, 0.0f, 1.0f);
    Rgba c = Mix(Hex(look.bottom), Hex(look.top), t);
    if (d > -0.05f) c = Shade(c, 0.75f);  // a soft inner edge
    return c;
  });
  const float band = H - 0.42f;  // the header band's lower edge
  switch (look.pattern) {
    case PanelLook::Dots:  // light dots like a woven pattern, very faint
      p.Fill([&](float x, float y) {
        const float gx = std::fmod(std::abs(x) + 10, 0.28f) - 0.14f, gy = std::fmod(std::abs(y) + 10, 0.28f) - 0.14f;
        return std::max(std::hypot(gx, gy) - 0.025f, inner(x, y) + 0.08f);
      }, Rgba{1, 1, 1, 0.06f});
      break;
    case PanelLook::Coins:  // faint rings of coins, staggered
      p.Fill([&](float x, float y) {
        const float gx = std::fmod(x + 10.17f, 0.34f) - 0.17f, gy = std::fmod(y + 10, 0.34f) - 0.17f;
        return std::max(std::hypot(gx, gy) - 0.07f, std::max(inner(x, y) + 0.08f, y - band));
      }, Hex(0xffd35a, 0.08f));
      break;
    case PanelLook::Rays:  // soft rays from the header's middle
      p.Fill([&](float x, float y) {
        const float a = std::atan2(y - band, x);
        return std::max((std::abs(std::fmod(a * 12 / 3.14159265f + 100, 2.0f) - 1) - 0.5f) * 0.2f, inner(x, y) + 0.05f);
      }, Rgba{1, 1, 1, 0.05f});
      break;
    default: break;
  }
  if (look.pattern == PanelLook::Awning) {
    // Candy stripes with a scalloped lower edge over the header.
    const float scallop = 0.12f;
    p.Fill([&](float x, float y) {
      const float k = std::fmod(x + 10, 2 * scallop) - scallop;
      const float edge = band - 0.02f - std::sqrt(std::max(scallop * scallop - k * k, 0.0f)) * 0.6f;
      return std::max(inner(x, y), edge - y);
    }, [&](float x, float y, float) {
      const bool stripe = std::fmod(x + 10, 2 * scallop) < scallop;
      return Shade(stripe ? Hex(0xf06472) : Hex(0xc8404f), 0.9f + 0.1f * (y - band) / 0.42f);  // two reds: a white title reads on both
    });
  } else {
    p.Fill([&](float x, float y) { return std::max(inner(x, y) + 0.05f, band - y); }, Rgba{1, 1, 1, 0.12f});
  }
  if (look.icon != PanelLook::None) {
    const float r = 0.14f, cx = -W + 0.1f + 0.19f, cy = H - 0.1f - 0.2f;
    p.Fill([&](float x, float y) { return Circle(x, y, cx, cy, r * 1.15f); }, Rgba{0, 0, 0, 0.18f}, Painter::Around(cx, cy, r * 1.3f));
    p.View(r, cx, cy);
    PanelIcon(p, look.icon);
    p.ResetView();
  }
}

// A bar across the top of a screen: dark blue with a golden lower rim.
void DrawBar(Painter& p, Rgba body) {
  const float H = p.halfHeight();
  const auto slab = Slab(p, 0.03f, std::min(0.3f, H * 0.6f));
  p.Fill([&](float x, float y) { return slab(x, y + 0.05f); }, Rgba{0, 0, 0, 0.3f});
  p.Fill(slab, [&](float, float y, float d) {
    if (d > -0.05f) return Hex(0xffc94a);
    return Shade(body, 0.85f + 0.25f * std::clamp((y / H + 1) / 2, 0.0f, 1.0f));
  });
  p.Fill([&](float x, float y) { return std::max(slab(x, y) + 0.1f, -y); }, Rgba{1, 1, 1, 0.1f});
}

// The start screen: sky, sun, rolling hills and flowers. Opaque.
void DrawStartBackground(Painter& p) {
  const float H = p.halfHeight(), W = p.halfWidth();
  p.Fill([](float, float) { return -1e9f; }, [H](float, float y, float) {
    const float t = std::clamp((y / H + 1) / 2, 0.0f, 1.0f);
    const Rgba top = Hex(0x58b7f5), low = Hex(0xd9f3ff);
    return Rgba{low.r + (top.r - low.r) * t, low.g + (top.g - low.g) * t, low.b + (top.b - low.b) * t, 1};
  });
  p.Glow([H](float x, float y) { return Circle(x, y, 0.55f, H * 0.62f, 0.22f); }, Hex(0xfff2a8, 0.9f), 0.35f,
         Painter::Around(0.55f, H * 0.62f, 0.6f));
  p.Fill([H](float x, float y) { return Circle(x, y, 0.55f, H * 0.62f, 0.2f); }, Hex(0xfff6c8),
         Painter::Around(0.55f, H * 0.62f, 0.22f));
  // Two clouds, clear of the title (about 0.4 to 0.55 of the half height) and of the sun.
  for (const P& at : {P{-0.8f, H * 0.72f}, P{0.1f, H * 0.2f}}) {
    const float cx = at.x, cy = at.y;
    p.Fill([=](float x, float y) {
      return std::min({Circle(x, y, cx, cy, 0.14f), Circle(x, y, cx + 0.16f, cy + 0.02f, 0.18f),
                       Circle(x, y, cx + 0.34f, cy, 0.13f)});
    }, Hex(0xffffff, 0.92f), {cx - 0.2f, cy - 0.25f, cx + 0.5f, cy + 0.25f});
  }
  struct Hill { float base, amp, freq, phase; uint32_t colour; };
  for (const Hill& h : {Hill{-0.35f, 0.12f, 2.1f, 0.3f, 0x8fd45a}, Hill{-0.7f, 0.1f, 2.9f, 1.7f, 0x5bb845},
                        Hill{-1.05f, 0.08f, 3.7f, 0.9f, 0x3f9a36}}) {
    p.Fill([&, H](float x, float y) { return y - (h.base * H + h.amp * std::sin(x * h.freq + h.phase)); },
           [&](float, float y, float) { return Shade(Hex(h.colour), 1 + 0.05f * y); },
           {-W, -H, W, h.base * H + h.amp + 0.05f});
  }
  // Flowers scattered on the front hills, in the pieces' colours.
  for (int i = 0; i < 14; ++i) {
    const uint32_t r = Hash(std::to_string(i * 7919));
    const float fx = -W + 2 * W * static_cast<float>(r % 1000) / 1000;
    const float fy = -H * (0.8f + 0.18f * static_cast<float>((r >> 10) % 100) / 100);
    const float k = 0.05f + 0.03f * static_cast<float>((r >> 17) % 10) / 10;
    const Rgba c = Hex(kPalette[i % 6]);
    p.Fill([=](float x, float y) {
      float d = 1e9f;
      for (int j = 0; j < 5; ++j) {
        const float a = j * 1.2566f;
        d = std::min(d, Circle(x, y, fx + std::cos(a) * k, fy + std::sin(a) * k, k * 0.7f));
      }
      return d;
    }, c, Painter::Around(fx, fy, k * 1.8f));
    p.Fill([=](float x, float y) { return Circle(x, y, fx, fy, k * 0.45f); }, Hex(0xfff3a0), Painter::Around(fx, fy, k));
  }
}

// A level marker on the map: a round glossy button with a white ring.
void MapMarker(Painter& p) {
  p.Fill([](float x, float y) { return Circle(x, y, 0, -0.08f, 0.86f); }, Rgba{0, 0, 0, 0.3f});
  p.Fill([](float x, float y) { return Circle(x, y, 0, 0, 0.86f); }, Hex(0xffffff));
  RoundBadge(p, Hex(0xe8567a), 0.72f);
}

// A stretch of the map's land seen from above, square, opaque: meadow with
// mown stripes, trees and bushes along both sides, a pond in some variants.
// Its top and bottom edges match, so stretches stack up along the map; the
// middle, where the path winds, is kept clear.
void MapGround(Painter& p, int variant, int region = 0) {
  const float W = p.halfWidth(), H = p.halfHeight();
  // The land of the levels' bands, as their scenes behind the board: meadow, pond, orchard, forest, lavender.
  static const uint32_t kGround[] = {0x6fc24a, 0x68c070, 0x93c957, 0x4a8a42, 0x789a4c};
  const Rgba ground = Hex(kGround[std::clamp(region, 0, 4)]);
  if (region == 1 && variant == 0) variant = 1;  // every stretch of the pond country has its pond
  // Meadow: lighter down the middle, soft stripes that repeat once a stretch.
  p.Fill([](float, float) { return -1e9f; }, [=](float x, float y, float) {
    const float middle = std::clamp(1 - std::abs(x) / W, 0.0f, 1.0f);
    const float u = (y / H) * 1.5f + x * 0.25f;  // a triangle wave, three stripes a stretch
    const float stripe = 4 * std::abs(u - std::floor(u) - 0.5f) - 1;
    return Shade(ground, 0.86f + 0.16f * middle + 0.025f * stripe);
  });
  if (region == 4)  // rows of lavender along both sides, clear of the path
    for (int i = 0; i < 12; ++i) {
      const float ry = -H + 2 * H * (static_cast<float>(i) + 0.5f) / 12;
      p.Fill([=](float x, float y) { return std::max(std::abs(y - ry) - 0.022f, W * 0.42f - std::abs(x)); },
             [=](float x, float, float) { return Shade(Hex(0x8a62c8), 0.9f + 0.12f * std::sin(x * 70 + i)); },
             {-W, ry - 0.03f, W, ry + 0.03f});
    }
  auto rnd = [variant, region](int i, int k) {
    return static_cast<float>(Hash(std::to_string(region * 977 + variant * 131 + i * 17 + k)) % 1000) / 1000.0f;
  };
  // A pond on one side in two of the three variants.
  if (variant != 0) {
    const float side = variant == 1 ? -1.0f : 1.0f;
    const float cx = side * 0.78f * W, cy = (variant == 1 ? 0.25f : -0.3f) * H;
    auto pond = [=](float x, float y) {
      return std::min({Circle(x, y, cx, cy, 0.2f), Circle(x, y, cx + side * 0.1f, cy + 0.16f, 0.16f),
                       Circle(x, y, cx - side * 0.04f, cy - 0.15f, 0.14f)});
    };
    const Painter::Bounds b = Painter::Around(cx, cy, 0.45f);
    p.Fill([&](float x, float y) { return pond(x, y) - 0.035f; }, Hex(0xe6d49a), b);
    p.Fill(pond, [](float x, float y, float d) {
      const Rgba deep = Hex(0x2f8fd8), shallow = Hex(0x6cc8f2);
      const float t = std::clamp(-d / 0.12f, 0.0f, 1.0f);
      Rgba c{shallow.r + (deep.r - shallow.r) * t, shallow.g + (deep.g - shallow.g) * t,
             shallow.b + (deep.b - shallow.b) * t, 1};
      return Shade(c, 1 + 0.05f * std::sin(x * 40 + y * 25));
    }, b);
    p.Fill([&](float x, float y) { return Box(x, y, cx - side * 0.05f, cy + 0.05f, 0.07f, 0.008f, 0.008f); },
           Rgba{1, 1, 1, 0.5f}, b);
  }
  // Flowers in the pieces' colours, scattered over the whole stretch.
  for (int i = 0; i < 18; ++i) {
    const float fx = (rnd(i, 1) * 2 - 1) * W * 0.95f, fy = (rnd(i, 2) * 2 - 1) * H * 0.92f;
    const float k = 0.018f + 0.012f * rnd(i, 3);
    p.Fill([=](float x, float y) {
      float d = 1e9f;
      for (int j = 0; j < 5; ++j) d = std::min(d, Circle(x, y, fx + std::cos(j * 1.2566f) * k, fy + std::sin(j * 1.2566f) * k, k * 0.7f));
      return d;
    }, region == 4 ? Hex(0xf0d8ff) : Hex(kPalette[i % 6]), Painter::Around(fx, fy, k * 2));
    p.Fill([=](float x, float y) { return Circle(x, y, fx, fy, k * 0.45f); }, Hex(0xfff3a0), Painter::Around(fx, fy, k));
  }
  // Trees and bushes along both sides, out of the path's way (pines in the forest, fruit in the orchard).
  for (int i = 0; i < 14; ++i) {
    const float side = i % 2 ? 1.0f : -1.0f;
    const float tx = side * W * (0.62f + 0.33f * rnd(i, 4));
    const float ty = -H * 0.85f + 1.7f * H * (static_cast<float>(i / 2) + rnd(i, 5)) / 7;
    const bool bush = rnd(i, 6) < 0.35f;
    const float r = bush ? 0.06f + 0.03f * rnd(i, 7) : 0.1f + 0.04f * rnd(i, 7);
    if (variant != 0) {  // leave the pond clear
      const float pcx = (variant == 1 ? -1.0f : 1.0f) * 0.78f * W, pcy = (variant == 1 ? 0.25f : -0.3f) * H;
      if (std::hypot(tx - pcx, ty - pcy) < 0.45f) continue;
    }
    const Painter::Bounds b = Painter::Around(tx, ty, r * 1.6f);
    p.Fill([=](float x, float y) { return Circle(x, y, tx + r * 0.25f, ty - r * 0.35f, r * 1.02f); }, Rgba{0, 0.15f, 0, 0.3f}, b);
    const std::vector<P> pine = Star(8, r * 1.1f, r * 0.62f, tx, ty);
    const bool conifer = region == 3 && !bush;
    auto crown = [=, &pine](float x, float y) {
      if (conifer) return Polygon(pine, x, y);
      return std::min({Circle(x, y, tx, ty, r), Circle(x, y, tx - r * 0.55f, ty - r * 0.2f, r * 0.7f),
                       Circle(x, y, tx + r * 0.55f, ty - r * 0.15f, r * 0.72f)});
    };
    static const uint32_t kLeaves[] = {0x3a8a34, 0x2f7a3c, 0x55a33a};
    const Rgba leaf = conifer ? Hex(i % 2 ? 0x285e36 : 0x2f6a3e) : bush ? Hex(0x4f9e3a) : Hex(kLeaves[i % 3]);
    p.Fill(crown, [=](float x, float y, float d) {
      if (d > -0.012f) return Shade(leaf, 0.7f);
      return Shade(leaf, 0.9f + 0.45f * std::clamp((y - ty) / r * 0.5f - (x - tx) / r * 0.2f + 0.2f, 0.0f, 1.0f));
    }, b);
    if (!bush)  // light on the crown's upper side
      p.Fill([=](float x, float y) { return Circle(x, y, tx - r * 0.3f, ty + r * 0.35f, r * 0.35f); },
             Rgba{1, 1, 0.8f, 0.16f}, b);
    if (region == 2 && !bush)  // fruit
      for (int j = 0; j < 5; ++j) {
        const float a = rnd(i, 20 + j) * 6.283f, rr = r * (0.2f + 0.55f * rnd(i, 30 + j));
        const float fx = tx + std::cos(a) * rr, fy = ty + std::sin(a) * rr;
        p.Fill([=](float x, float y) { return Circle(x, y, fx, fy, r * 0.14f); }, Hex(j % 2 ? 0xf08a3c : 0xe8485f), b);
      }
    if (bush)  // a few berries
      for (int j = 0; j < 3; ++j)
        p.Fill([=](float x, float y) { return Circle(x, y, tx + (j - 1) * r * 0.45f, ty + r * (j == 1 ? 0.3f : 0.0f), r * 0.14f); },
               Hex(0xe8485f), b);
  }
}

// A stepping stone of the path between two markers.
void PathDot(Painter& p) {
  p.Fill([](float x, float y) { return Circle(x, y, 0, -0.12f, 0.82f); }, Rgba{0, 0.1f, 0, 0.3f});
  p.Fill([](float x, float y) { return Circle(x, y, 0, 0, 0.82f); }, [](float, float y, float d) {
    return d > -0.14f ? Hex(0xc89a5a) : Shade(Hex(0xfff0c8), 0.92f + 0.1f * y);
  });
}

void Avatar(Painter& p) {
  p.Fill([](float x, float y) { return Circle(x, y, 0, -0.06f, 0.9f); }, Rgba{0, 0, 0, 0.3f});
  p.Fill([](float x, float y) { return Circle(x, y, 0, 0, 0.9f); }, [](float x, float y, float d) {
    return d > -0.12f ? Shade(Hex(0xffc94a), 0.9f + 0.2f * (y - x) / 2) : Hex(0xbfe8ff);
  });
  auto inside = [](float x, float y) { return Circle(x, y, 0, 0, 0.76f); };
  p.Fill([&](float x, float y) { return std::max(Circle(x, y, 0, -0.9f, 0.62f), inside(x, y)); }, Hex(0x4a7fd8));
  p.Fill([&](float x, float y) { return Circle(x, y, 0, 0.12f, 0.34f); }, Hex(0xffd9b8));
  p.Fill([&](float x, float y) { return std::max(Circle(x, y, 0, 0.2f, 0.36f), 0.22f - y); }, Hex(0x6b3a1c));
  p.Fill([](float x, float y) { return std::min(Circle(x, y, -0.12f, 0.1f, 0.04f), Circle(x, y, 0.12f, 0.1f, 0.04f)); },
         Hex(0x2b1a10));
}

void Toggle(Painter& p, bool on) {
  const float W = p.halfWidth(), H = p.halfHeight();
  const Sdf pill = Slab(p, 0.05f, std::min(W, H));
  p.Fill(pill, on ? Hex(0x4cbf3a) : Hex(0x8a929c));
  const float r = std::min(W, H) - 0.12f;
  Gloss(p, [=](float x, float y) { return Circle(x, y, on ? W - r - 0.1f : -W + r + 0.1f, 0, r); }, Hex(0xffffff), 0.05f, 0.03f);
}

// The sound and music buttons: a round badge with a speaker or two joined
// notes; "switch_off" lies over one when it is off, a dark veil and a red slash.
void SoundBadge(Painter& p, bool music) {
  RoundBadge(p, Hex(0x4cbf3a));
  const Rgba white = Hex(0xffffff);
  if (music) {
    p.Fill([](float x, float y) {
      const float heads = std::min(Circle(x * 0.8f, y, -0.3f * 0.8f, -0.32f, 0.14f), Circle(x * 0.8f, y, 0.28f * 0.8f, -0.22f, 0.14f));
      const float stems = std::min(Box(x, y, -0.16f, 0.05f, 0.045f, 0.38f, 0.02f), Box(x, y, 0.42f, 0.15f, 0.045f, 0.38f, 0.02f));
      const float beam = Segment(x, y, {-0.16f, 0.42f}, {0.42f, 0.52f}, 0.08f);
      return std::min({heads, stems, beam});
    }, white);
    return;
  }
  const std::vector<P> cone = {{-0.46f, -0.16f}, {-0.22f, -0.16f}, {0.06f, -0.42f}, {0.06f, 0.42f}, {-0.22f, 0.16f}, {-0.46f, 0.16f}};
  p.Fill([&](float x, float y) { return Polygon(cone, x, y) - 0.02f; }, white);
  for (float r : {0.28f, 0.48f})
    p.Fill([r](float x, float y) {
      const float ring = std::abs(Circle(x, y, 0.06f, 0, r)) - 0.05f;
      return std::max(ring, std::abs(y) - (x - 0.06f) * 0.9f);  // only the part facing right
    }, white);
}

void OffSlash(Painter& p) {
  p.Fill([](float x, float y) { return Circle(x, y, 0, 0, 0.9f); }, Rgba{0.1f, 0.1f, 0.15f, 0.45f});
  p.Fill([](float x, float y) { return Segment(x, y, {-0.55f, 0.55f}, {0.55f, -0.55f}, 0.11f); }, Hex(0xe23b3b));
}

// A little picture of the rule: three pieces of one colour joined by the chain's line.
void HelpPicture(Painter& p, int n) {
  DrawPanel(p);
  const float W = p.halfWidth();
  const int colour = n % 6;
  const float step = std::min(0.6f, W * 0.5f);
  p.Fill([&](float x, float y) { return Segment(x, y, {-step, -0.1f}, {step, 0.2f}, 0.06f); }, Rgba{1, 1, 1, 0.9f});
  for (int i = -1; i <= 1; ++i) DrawPiece(p, colour, 0.3f, step * static_cast<float>(i), 0.05f + 0.15f * static_cast<float>(i));
}

void BoostIcon(Painter& p, std::string_view what) {
  p.Fill([](float x, float y) { return Circle(x, y, 0, -0.05f, 0.92f); }, Rgba{0, 0, 0, 0.3f});
  p.Fill([](float x, float y) { return Circle(x, y, 0, 0, 0.92f); }, Hex(0xffc94a));
  p.Fill([](float x, float y) { return Circle(x, y, 0, 0, 0.8f); }, [](float, float y, float) {
    return Shade(Hex(0x6a52e0), 0.8f + 0.25f * (y + 1) / 2);
  });
  p.View(0.62f, 0, 0);
  if (Contains(what, "ExtraMoves")) MovesIcon(p);
  else if (Contains(what, "ExtraTime")) Clock(p);
  else if (Contains(what, "Stripes")) DrawNamed(p, "striped_h_1");
  else if (Contains(what, "Colorful")) DrawNamed(p, "colour_mix");
  else if (Contains(what, "Bomb")) DrawNamed(p, "boost_bomb");
  else if (Contains(what, "Shovel")) DrawNamed(p, "boost_shovel");
  else DrawNamed(p, "boost_energy");
  p.ResetView();
}

void GoalBack(Painter& p, std::string_view) {
  p.Fill([](float x, float y) { return Circle(x, y, 0, 0, 0.92f); }, [](float, float, float d) {
    return Rgba{1, 1, 1, d > -0.08f ? 0.5f : 0.22f};
  });
}

// ---- The painters: one per sprite name or name prefix.

using PaintFn = void (*)(Painter&, std::string_view);
struct Painted {
  std::string_view name;
  PaintFn paint;
};

int PieceIndex(std::string_view name) { return std::clamp(IndexSuffix(name), 0, 5); }

// A striped piece: three bold light bands across the flower (along the line it
// will clear), each with a dark edge so they read on every colour.
void Striped(Painter& p, std::string_view name) {
  const bool horizontal = name.starts_with("striped_h_");
  const int n = PieceIndex(name);
  DrawPiece(p, n);
  const Sdf shape = PieceShape(n);
  auto bands = [&](float x, float y) {
    const float t = horizontal ? y : x;
    float d = 1e9f;
    for (float k : {-0.36f, 0.0f, 0.36f}) d = std::min(d, std::abs(t - k) - 0.085f);
    return std::max(shape(x, y) + 0.05f, d);
  };
  p.Fill([&](float x, float y) { return bands(x, y) - 0.035f; }, Rgba{0.1f, 0.08f, 0.2f, 0.55f});
  p.Fill(bands, Rgba{1, 1, 1, 0.95f});
}

void Package(Painter& p, std::string_view name) {
  const int n = PieceIndex(name);
  const Rgba base = Hex(kPalette[n]);
  auto box = [](float x, float y) { return Box(x, y, 0, -0.05f, 0.82f, 0.78f, 0.14f); };
  p.Fill(box, [&](float, float y, float d) { return d > -0.08f ? Shade(base, 0.55f) : Shade(base, 0.85f + 0.2f * y); });
  p.Fill([&](float x, float y) { return std::max(box(x, y) + 0.08f, std::min(std::abs(x) - 0.13f, std::abs(y + 0.05f) - 0.13f)); },
         Hex(0xfff1c2));
  p.Fill([](float x, float y) { return std::min(Circle(x, y, -0.2f, 0.82f, 0.16f), Circle(x, y, 0.2f, 0.82f, 0.16f)); },
         Hex(0xfff1c2));
  DrawPiece(p, n, 0.42f, 0, -0.05f);
}

// The piece with a black bomb on it (its countdown is written on the bomb) and
// a wick to its upper right, where the burning sparks sit.
void PieceBomb(Painter& p, std::string_view name) {
  DrawPiece(p, PieceIndex(name), 0.92f);
  // A light ring round the bomb parts it from the petals; the count reads on its dark body.
  p.Fill([](float x, float y) { return Circle(x, y, 0, -0.05f, 0.49f); }, Hex(0xfff6d0, 0.9f));
  p.Fill([](float x, float y) { return Circle(x, y, 0, -0.05f, 0.43f); }, [](float x, float y, float) {
    return Shade(Hex(0x2b2b33), 1 + 0.6f * std::max(0.0f, y + x * -0.3f));
  });
  p.Fill([](float x, float y) { return Segment(x, y, {0.3f, 0.36f}, {0.64f, 0.8f}, 0.05f); }, Hex(0x8a6a3a));
  p.Fill([](float x, float y) { return Circle(x, y, 0.69f, 0.85f, 0.09f); }, Hex(0xffd23a));
}

void Chocobomb(Painter& p, std::string_view) {
  p.Fill([](float x, float y) { return Circle(x, y, 0, 0, 0.86f); }, [](float x, float y, float d) {
    return d > -0.07f ? Hex(0x3b2414) : Shade(Hex(0x6b4226), 0.9f + 0.3f * (y - x * 0.3f));
  });
  for (int i = 0; i < 6; ++i) {
    const float a = (90 + 60.0f * i) * 3.14159265f / 180;
    DrawPiece(p, i, 0.2f, 0.52f * std::cos(a), 0.52f * std::sin(a));
  }
}

// Opaque edge to edge: the cells tile the board without seams, and opaque art is copied, not blended.
void Cell(Painter& p, std::string_view name) {
  const Rgba c = name == "square_0" ? Hex(0xe4ecf7) : Hex(0xc3d3e9);
  p.Fill([](float, float) { return -1e9f; }, c);
}

void Block(Painter& p, std::string_view name) {
  const float W = p.halfWidth(), H = p.halfHeight();
  const bool twice = name == "block_double";
  const Rgba c = twice ? Hex(0x9a5f2c) : Hex(0xcf9656);
  DrawTile(p, c);
  // Brick courses; the double block has twice as many and a second frame.
  const int rows = twice ? 4 : 3;
  p.Fill([&](float x, float y) {
    float d = 1e9f;
    for (int r = 1; r < rows; ++r) d = std::min(d, std::abs(y - (-H * 0.92f + 2 * H * 0.92f * r / rows)) - 0.025f);
    const int row = static_cast<int>(std::floor((y + H) / (2 * H) * rows));
    const float off = row % 2 ? 0.0f : 0.45f;
    const float bx = std::abs(std::fmod(x + W + off + 10, 0.9f) - 0.45f);
    d = std::min(d, 0.45f - bx - 0.025f < 0 ? -1.0f : 1e9f);
    return std::max(d, Box(x, y, 0, 0, W * 0.84f, H * 0.84f, 0.1f));
  }, Shade(c, 0.62f));
  if (twice)
    p.Fill([&](float x, float y) { return std::abs(Box(x, y, 0, 0, W * 0.72f, H * 0.72f, 0.1f)) - 0.035f; },
           Hex(0x5a3414));
}

// A cage: a thin steel frame and two bars each way, so the piece it holds
// keeps its colour in the nine openings.
void Cage(Painter& p, std::string_view) {
  const float W = p.halfWidth(), H = p.halfHeight();
  const Rgba metal = Hex(0xb9c3ce);
  auto bars = [&](float x, float y) {
    float d = std::abs(Box(x, y, 0, 0, W * 0.9f, H * 0.9f, 0.12f)) - 0.045f;
    for (float k : {-0.33f, 0.33f}) d = std::min({d, std::abs(x - k * W) - 0.04f, std::abs(y - k * H) - 0.04f});
    return std::max(d, Box(x, y, 0, 0, W * 0.95f, H * 0.95f, 0.12f));
  };
  p.Fill([&](float x, float y) { return bars(x, y) - 0.025f; }, Hex(0x2a2f36, 0.85f));
  p.Fill(bars, [&](float x, float y, float) { return Shade(metal, 0.85f + 0.3f * (y - x) / 2); });
  for (float sx : {-0.33f, 0.33f})
    for (float sy : {-0.33f, 0.33f})
      p.Fill([&](float x, float y) { return Circle(x, y, sx * W, sy * H, 0.07f); }, [](float x, float y, float) {
        return Shade(Hex(0xe5e9ee), 0.9f + 0.2f * (y - x));
      }, Painter::Around(sx * W, sy * H, 0.1f));
}

void Solid(Painter& p, std::string_view name) {
  const float W = p.halfWidth(), H = p.halfHeight();
  const bool twice = name == "solid_double";
  const Rgba c = twice ? Hex(0x5b636d) : Hex(0x8a929c);
  auto box = [&](float x, float y) { return Box(x, y, 0, 0, W * 0.94f, H * 0.94f, 0.1f); };
  p.Fill(box, [&](float x, float y, float d) {
    if (d > -0.12f) return Shade(c, y - x > 0 ? 1.35f : 0.6f);  // bevel lit from the top left
    return Shade(c, 0.95f + 0.06f * std::sin(x * 9) * std::cos(y * 7));
  });
  p.Fill([&](float x, float y) {
    return std::min(Segment(x, y, {-0.3f, 0.5f}, {0.05f, 0.05f}, 0.025f), Segment(x, y, {0.05f, 0.05f}, {-0.1f, -0.45f}, 0.025f));
  }, Shade(c, 0.5f));
  if (twice)
    for (float s : {-1.0f, 1.0f}) p.Fill([&](float x, float y) { return Circle(x, y, 0.4f * s, -0.4f * s, 0.12f); }, Hex(0x2e3238));
}

void Undestroyable(Painter& p, std::string_view) {
  const float W = p.halfWidth(), H = p.halfHeight();
  auto box = [&](float x, float y) { return Box(x, y, 0, 0, W * 0.95f, H * 0.95f, 0.08f); };
  p.Fill(box, [](float x, float y, float d) {
    if (d > -0.08f) return Hex(0x15171b);
    const float hatch = std::fmod(std::abs(x + y) * 4, 1.0f) < 0.5f ? 1.0f : 0.8f;
    return Shade(Hex(0x3a3f47), hatch);
  });
  for (float sx : {-0.72f, 0.72f})
    for (float sy : {-0.72f, 0.72f})
      p.Fill([&](float x, float y) { return Circle(x, y, sx * W, sy * H, 0.1f); }, Hex(0xb8bec6));
}

void Thriving(Painter& p, std::string_view) {
  DrawTile(p, Hex(0x4f9a3a));
  for (int i = 0; i < 5; ++i) {
    const float a = (90 + 72.0f * i) * 3.14159265f / 180;
    p.Fill([&](float x, float y) { return Circle(x, y, 0.45f * std::cos(a), 0.45f * std::sin(a), 0.2f); }, Hex(0x8bd16a));
  }
}

// The frame's corner, drawn around the corner cell's middle: the rail along the
// right and bottom edges meets in a rounded corner (turned for the other corners).
// The image is 1.52 units across on the board (0.76 a unit here, so the rails
// reach its edges and it is no wider than what it draws) for cells 1.2 wide:
// the rails' middles stand 0.65 from the cell's middle, as the straight pieces
// do beside the cells, 0.16 thick, and reach back into the next cell, under
// the straight piece there.
// A hole's inner corner stands at the hole's middle and rails its left and
// top edges 0.55 out (where a hole's straight pieces stand).
void FrameCorner(Painter& p, std::string_view name) {
  const bool inner = name == "outline_inner";
  const float c = (inner ? 0.55f : 0.65f) / 0.76f, t = 0.08f / 0.76f, end = 0.7f / 0.76f;
  auto rails = [&](float x, float y) {
    if (inner) x = -x, y = -y;  // the same corner turned half round: left and top
    return std::min(Box(x, y, c, (end - c) / 2, t, (end + c) / 2, t * 0.5f),
                    Box(x, y, (c - end) / 2, -c, (end + c) / 2, t, t * 0.5f));
  };
  p.Fill(rails, [&](float x, float y, float d) {
    if (d > -0.24f * t) return Hex(0x9a5d12);
    return Shade(Hex(0xffc94a), 0.85f + 0.3f * std::clamp((x + y) / 4 + 0.5f, 0.0f, 1.0f));
  });
}

// The board's frame: a golden rail lit from above, one cell long, so the
// pieces of a side join into one rail (dark only along its long edges).
void FrameRail(Painter& p, std::string_view) {
  const float W = p.halfWidth(), H = p.halfHeight();
  p.Fill([&](float x, float y) { return Box(x, y, 0, 0, W, H, 0); }, [&](float x, float y, float) {
    if (W - std::abs(x) < 0.24f * W) return Hex(0x9a5d12);
    const float t = std::clamp((x + y) / (2 * std::max(W, H)) + 0.5f, 0.0f, 1.0f);
    return Shade(Hex(0xffc94a), 0.85f + 0.3f * t);
  });
}

void Flower(Painter& p, std::string_view) {
  for (int i = 0; i < 5; ++i) {
    const float a = (90 + 72.0f * i) * 3.14159265f / 180;
    p.Fill([&](float x, float y) { return Circle(x, y, 0.5f * std::cos(a), 0.5f * std::sin(a), 0.36f); },
           [](float, float, float d) { return d > -0.05f ? Hex(0xd2699a) : Hex(0xffc6e0); });
  }
  p.Fill([](float x, float y) { return Circle(x, y, 0, 0, 0.3f); }, Hex(0xffd23a));
}

// A falling petal of the win: a pale lens that takes its tint, darker at its rim and along its middle.
void Petal(Painter& p, std::string_view) {
  p.Fill([](float x, float y) { return std::max(Circle(x, y, -0.5f, 0, 0.92f), Circle(x, y, 0.5f, 0, 0.92f)); },
         [](float x, float, float d) {
           const float vein = std::abs(x) < 0.04f ? 0.86f : 1.0f;
           return d > -0.07f ? Hex(0xd8d0e0) : Shade(Hex(0xffffff), vein);
         });
}

void StripeArrow(Painter& p, std::string_view) {
  const float W = p.halfWidth(), H = p.halfHeight();
  const std::vector<P> tri = {{-W * 0.9f, -H * 0.8f}, {W * 0.9f, -H * 0.8f}, {0, H * 0.9f}};
  p.Fill([&](float x, float y) { return Polygon(tri, x, y); }, [](float, float, float d) {
    return d > -0.06f ? Hex(0x6b4a00) : Hex(0xfff3a0);
  });
}

void StripeLine(Painter& p, std::string_view) {
  const float W = p.halfWidth(), H = p.halfHeight();
  p.Fill([&](float x, float y) { return Box(x, y, 0, 0, W, H * 0.9f, H * 0.9f); }, [&](float x, float y, float) {
    const float core = 1 - std::clamp(std::abs(y) / (H * 0.9f), 0.0f, 1.0f);
    const float ends = std::clamp((W - std::abs(x)) / (W * 0.2f), 0.0f, 1.0f);
    return Rgba{1, 0.95f, 0.7f + 0.3f * core, (0.25f + 0.75f * core * core) * ends};
  });
}

// White inside (tinted with the chain's colour when drawn) with a dark edge,
// so the line reads on pale cells as well as dark ones.
void ChainSegment(Painter& p, std::string_view) {
  const float W = p.halfWidth(), H = p.halfHeight();
  p.Fill([&](float x, float y) { return Box(x, y, 0, 0, W, H * 0.8f, H * 0.8f); }, [&](float, float y, float) {
    if (std::abs(y) > H * 0.5f) return Hex(0x1b2233, 0.9f);
    return Rgba{1, 1, 1, 0.9f + 0.1f * (1 - std::abs(y) / H)};
  });
}

// The chain's glow: a soft band either side of the segment's dark edge, clear in the middle
// where the segment lies (the glow is drawn over it), tinted in the chain's colour.
void ChainGlow(Painter& p, std::string_view) {
  const float W = p.halfWidth(), H = p.halfHeight();
  p.Fill([&](float x, float y) { return Box(x, y, 0, 0, W, H, 0); }, [&](float, float y, float) {
    const float inner = 0.3f * H, t = (std::abs(y) - inner) / (H - inner);
    if (t <= 0) return Rgba{1, 1, 1, 0};
    const float a = std::min(1.0f, t * 6) * (1 - t) * (1 - t);
    return Rgba{1, 1, 1, a};
  });
}

void Cherry(Painter& p, std::string_view) {
  p.Fill([](float x, float y) { return std::min(Segment(x, y, {-0.35f, -0.2f}, {0.15f, 0.8f}, 0.05f),
                                                Segment(x, y, {0.4f, -0.3f}, {0.15f, 0.8f}, 0.05f)); }, Hex(0x3d7a2a));
  for (P c : {P{-0.38f, -0.35f}, P{0.4f, -0.45f}})
    p.Fill([&](float x, float y) { return Circle(x, y, c.x, c.y, 0.4f); },
           [&](float x, float y, float d) { return d > -0.06f ? Hex(0x7a0f1c) : Shade(Hex(0xd8203a), 1 + 0.4f * (y - c.y) - 0.2f * (x - c.x)); });
}

void Mushroom(Painter& p, std::string_view) {
  p.Fill([](float x, float y) { return Box(x, y, 0, -0.45f, 0.25f, 0.4f, 0.12f); }, Hex(0xf1e2c4));
  p.Fill([](float x, float y) { return std::max(Circle(x, y, 0, -0.1f, 0.85f), -0.05f - y); }, Hex(0xd8343a));
  for (P c : {P{-0.4f, 0.25f}, P{0.1f, 0.5f}, P{0.45f, 0.15f}})
    p.Fill([&](float x, float y) { return Circle(x, y, c.x, c.y, 0.12f); }, Hex(0xffffff));
}

void ArrowIngredient(Painter& p, std::string_view) {
  const std::vector<P> arrow = {{-0.25f, 0.9f}, {0.25f, 0.9f}, {0.25f, 0.1f}, {0.65f, 0.1f},
                                {0, -0.85f},    {-0.65f, 0.1f}, {-0.25f, 0.1f}};
  p.Fill([&](float x, float y) { return Polygon(arrow, x, y); },
         [](float, float, float d) { return d > -0.07f ? Hex(0x1f5a1a) : Hex(0x7be05a); });
}

void BoostShovel(Painter& p, std::string_view) {
  p.Fill([](float x, float y) { return Segment(x, y, {-0.6f, 0.7f}, {0.1f, -0.05f}, 0.08f); }, Hex(0x9a6a3a));
  p.Fill([](float x, float y) { return Box(x, y, -0.66f, 0.76f, 0.18f, 0.07f, 0.05f); }, Hex(0x6b4020));
  const std::vector<P> blade = {{0.0f, -0.1f}, {0.35f, 0.25f}, {0.8f, -0.5f}, {0.55f, -0.8f}};
  p.Fill([&](float x, float y) { return Polygon(blade, x, y) - 0.05f; }, Hex(0xc0c8d0));
}

void BoostEnergy(Painter& p, std::string_view) {
  const std::vector<P> bolt = {{0.15f, 0.95f}, {-0.55f, -0.05f}, {-0.05f, -0.05f}, {-0.2f, -0.95f},
                               {0.55f, 0.15f}, {0.05f, 0.15f}};
  p.Glow([&](float x, float y) { return Polygon(bolt, x, y); }, Hex(0xfff3a0, 0.8f), 0.12f);
  p.Fill([&](float x, float y) { return Polygon(bolt, x, y); }, Hex(0xffd23a));
}

void Effect(Painter& p, std::string_view name) {
  const Rgba c = name == "fx_boom" ? Hex(0x9be37a) : name == "fx_ice" ? Hex(0xbfe8ff) : name == "fx_WickBurning" ? Hex(0xffa640)
               : name == "fx_Appearing" ? Hex(0xfff6b0) : name == "fx_bomb_selection" ? Hex(0xffd0d0) : Hex(0xffffff);
  p.Glow([](float x, float y) { return Circle(x, y, 0, 0, 0.25f); }, WithAlpha(c, 0.85f), 0.7f);
}

void BuyIcon(Painter& p, std::string_view name) {
  if (name == "buy_moves") MovesIcon(p);
  else Clock(p);
  p.View(0.4f, 0.55f, -0.55f);
  RoundBadge(p, Hex(0x4cbf3a));
  Plus(p, Hex(0xffffff), 0.9f);
  p.ResetView();
}

// ---- The scenes behind the board: one per band of levels. Opaque, the
// shape of the game's view (9:16; a taller screen stretches it); the board
// covers the middle, so the details stand at the sides, in the strip of sky
// under the top bar and between the board and the boosts.

// A number in [0, 1) from a scene, an item and a field: where things stand is
// fixed by the picture, not drawn from any random source.
float SceneRandom(int scene, int item, int field) {
  return static_cast<float>(Hash(std::to_string(scene * 7919 + item * 31 + field)) % 10000) / 10000.0f;
}

void SmallFlower(Painter& p, float fx, float fy, float k, Rgba petal) {
  p.Fill([=](float x, float y) {
    float d = 1e9f;
    for (int j = 0; j < 5; ++j) d = std::min(d, Circle(x, y, fx + std::cos(j * 1.2566f) * k, fy + std::sin(j * 1.2566f) * k, k * 0.7f));
    return d;
  }, petal, Painter::Around(fx, fy, k * 2));
  p.Fill([=](float x, float y) { return Circle(x, y, fx, fy, k * 0.45f); }, Hex(0xfff3a0), Painter::Around(fx, fy, k));
}

void RoundTree(Painter& p, float tx, float ty, float r, Rgba leaf, Rgba fruit, bool fruits, int seed) {
  const Painter::Bounds b = Painter::Around(tx, ty, r * 2.2f);
  p.Fill([=](float x, float y) { return std::hypot((x - tx - r * 0.2f) / 1.1f, (y - ty + r * 1.25f) / 0.35f) - r; },
         Rgba{0, 0.1f, 0, 0.3f}, b);
  p.Fill([=](float x, float y) { return Box(x, y, tx, ty - r * 0.9f, r * 0.16f, r * 0.45f, r * 0.05f); }, Hex(0x7a4a26), b);
  auto crown = [=](float x, float y) {
    return std::min({Circle(x, y, tx, ty, r), Circle(x, y, tx - r * 0.6f, ty - r * 0.25f, r * 0.7f),
                     Circle(x, y, tx + r * 0.6f, ty - r * 0.2f, r * 0.72f), Circle(x, y, tx, ty + r * 0.45f, r * 0.7f)});
  };
  p.Fill(crown, [=](float x, float y, float d) {
    if (d > -0.01f) return Shade(leaf, 0.7f);
    return Shade(leaf, 0.85f + 0.4f * std::clamp((y - ty) / r * 0.5f - (x - tx) / r * 0.2f + 0.2f, 0.0f, 1.0f));
  }, b);
  if (!fruits) return;
  for (int j = 0; j < 6; ++j) {
    const float a = SceneRandom(seed, j, 1) * 6.283f, rr = r * (0.25f + 0.5f * SceneRandom(seed, j, 2));
    const float fx = tx + std::cos(a) * rr, fy = ty + std::sin(a) * rr * 0.8f;
    p.Fill([=](float x, float y) { return Circle(x, y, fx, fy, r * 0.13f); }, [=](float x, float y, float) {
      return Shade(fruit, 1 + 2.5f * ((y - fy) - (x - fx)) / r);
    }, Painter::Around(fx, fy, r * 0.2f));
  }
}

void Pine(Painter& p, float tx, float ty, float h, Rgba leaf) {
  const Painter::Bounds b = Painter::Around(tx, ty + h * 0.4f, h);
  p.Fill([=](float x, float y) { return Box(x, y, tx, ty + h * 0.05f, h * 0.05f, h * 0.12f, 0); }, Hex(0x5a3a20), b);
  for (int t = 0; t < 3; ++t) {
    const float base = ty + h * (0.12f + 0.26f * t), w = h * (0.36f - 0.08f * t), top = base + h * 0.42f;
    const std::vector<P> tri = {{tx - w, base}, {tx + w, base}, {tx, top}};
    p.Fill([&](float x, float y) { return Polygon(tri, x, y) - 0.004f; }, [=](float x, float, float) {
      return Shade(leaf, x < tx ? 1.12f : 0.86f);
    }, b);
  }
}

struct SceneLook {
  uint32_t skyTop, skyLow, far, groundFar, groundNear;
};

void DrawScene(Painter& p, int k) {
  static const SceneLook looks[] = {
      {0x5cb8f2, 0xcdeeff, 0x8fcf6a, 0x86c95a, 0x5fae3e},  // meadow
      {0x6ec3f0, 0xe0f6ff, 0x7fbf78, 0x7cc26a, 0x58a84e},  // pond
      {0x8fc9ef, 0xfff1cf, 0xa6c860, 0xa9cf62, 0x7fb244},  // orchard
      {0x5aa7b8, 0xcfe9d8, 0x2f6e4a, 0x4f8f45, 0x2f6a36},  // forest
      {0x4a3a8a, 0xffb27a, 0x6a4f8f, 0x6f8a4a, 0x4a6a3a},  // evening garden
  };
  const SceneLook& look = looks[std::clamp(k, 0, 4)];
  const float W = p.halfWidth(), H = p.halfHeight();
  const float horizon = 0.9f;  // just under the top bar in a level's view
  p.Fill([](float, float) { return -1e9f; }, [&](float x, float y, float) {
    if (y > horizon) return Mix(Hex(look.skyLow), Hex(look.skyTop), std::clamp((y - horizon) / 0.6f, 0.0f, 1.0f));
    const float t = std::clamp((horizon - y) / (horizon + H), 0.0f, 1.0f);
    Rgba g = Mix(Hex(look.groundFar), Hex(look.groundNear), std::sqrt(t));
    const float u = y * 9 + x * 1.5f;  // soft mown stripes
    return Shade(g, 1 + 0.025f * (4 * std::abs(u - std::floor(u) - 0.5f) - 1));
  });
  if (k == 4) {  // a low evening sun
    p.Glow([&](float x, float y) { return Circle(x, y, -0.45f, horizon + 0.1f, 0.1f); }, Hex(0xffe0a0, 0.9f), 0.3f,
           Painter::Around(-0.45f, horizon + 0.1f, 0.42f));
    p.Fill([&](float x, float y) { return Circle(x, y, -0.45f, horizon + 0.1f, 0.1f); }, Hex(0xfff0c0),
           Painter::Around(-0.45f, horizon + 0.1f, 0.12f));
  } else if (k != 3) {
    p.Glow([&](float x, float y) { return Circle(x, y, 0.62f, horizon + 0.32f, 0.1f); }, Hex(0xfff2a8, 0.9f), 0.22f,
           Painter::Around(0.62f, horizon + 0.32f, 0.34f));
    p.Fill([&](float x, float y) { return Circle(x, y, 0.62f, horizon + 0.32f, 0.09f); }, Hex(0xfff6c8),
           Painter::Around(0.62f, horizon + 0.32f, 0.1f));
  }
  // Far hills along the horizon, and the forest's wall of pines.
  p.Fill([&](float x, float y) { return y - (horizon + 0.07f + 0.05f * std::sin(x * 4.1f + k) + 0.03f * std::sin(x * 9.3f)); },
         [&](float, float y, float) { return Shade(Hex(look.far), 0.9f + 0.5f * (y - horizon)); },
         {-W, horizon - 0.05f, W, horizon + 0.2f});
  p.Fill([&](float, float y) { return y - horizon; }, Hex(look.groundFar), {-W, horizon - 0.05f, W, horizon + 0.01f});
  if (k == 3)
    for (int i = 0; i < 16; ++i)
      Pine(p, -W + 2 * W * (i + 0.5f * SceneRandom(k, i, 9)) / 15, horizon - 0.02f, 0.16f + 0.08f * SceneRandom(k, i, 8),
           Hex(0x24583a));
  if (k == 2)
    for (int i = 0; i < 9; ++i)
      RoundTree(p, -W + 2 * W * (i + 0.3f) / 8.5f, horizon + 0.03f, 0.05f, Hex(0x5f9a3a), Hex(0xe8485f), false, 100 + i);

  switch (k) {
    case 1: {  // a pond round the board: its shore, lily pads, reeds
      auto pond = [](float x, float y) { return std::hypot(x / 1.02f, (y + 0.05f) / 0.98f) - 0.82f + 0.03f * std::sin(std::atan2(y, x) * 5); };
      const Painter::Bounds b{-W, -1.2f, W, 1.1f};
      p.Fill([&](float x, float y) { return pond(x, y) - 0.05f; }, Hex(0xe3d39a), b);
      p.Fill(pond, [](float x, float y, float d) {
        const float t = std::clamp(-d / 0.25f, 0.0f, 1.0f);
        return Shade(Mix(Hex(0x74cdf0), Hex(0x2f8fd0), t), 1 + 0.04f * std::sin(x * 30 + y * 18));
      }, b);
      for (int i = 0; i < 7; ++i) {
        const float a = SceneRandom(k, i, 1) * 6.283f, r = 0.6f + 0.14f * SceneRandom(k, i, 2);
        const float cx = std::cos(a) * r, cy = std::sin(a) * r * 0.95f - 0.05f, s = 0.05f + 0.03f * SceneRandom(k, i, 3);
        p.Fill([=](float x, float y) {
          const float notch = std::abs(std::atan2(y - cy, x - cx) - a) < 0.35f ? 1.0f : -1.0f;
          return std::max(Circle(x, y, cx, cy, s), notch > 0 ? s * 0.2f - std::hypot(x - cx, y - cy) * 0.0f : -1.0f);
        }, Hex(0x4f9e3a), Painter::Around(cx, cy, s * 1.2f));
        if (i % 2 == 0) SmallFlower(p, cx + s * 0.2f, cy + s * 0.1f, s * 0.35f, Hex(0xffc6e0));
      }
      for (float side : {-1.0f, 1.0f})
        for (int i = 0; i < 7; ++i) {
          const float rx = side * (0.8f + 0.15f * SceneRandom(k, i + (side > 0 ? 20 : 0), 4)), ry = -0.95f + 0.12f * i;
          p.Fill([=](float x, float y) { return Segment(x, y, {rx, ry}, {rx + 0.02f * side, ry + 0.22f}, 0.008f); }, Hex(0x3f7a2a),
                 Painter::Around(rx, ry + 0.12f, 0.16f));
          p.Fill([=](float x, float y) { return Box(x, y, rx + 0.018f * side, ry + 0.2f, 0.012f, 0.035f, 0.012f); }, Hex(0x7a4a26),
                 Painter::Around(rx, ry + 0.2f, 0.06f));
        }
      break;
    }
    case 2:  // rows of fruit trees down both sides
      for (float side : {-1.0f, 1.0f})
        for (int i = 0; i < 9; ++i) {
          const float ty = horizon - 0.2f - 0.3f * i, tx = side * (0.86f + 0.06f * (i % 2));
          RoundTree(p, tx, ty, 0.13f, Hex(i % 3 ? 0x4f9a34 : 0x5aa83a), Hex(i % 2 ? 0xe8485f : 0xf08a3c), true, i * 2 + (side > 0));
        }
      break;
    case 3:  // tall pines on both sides, mushrooms and ferns between
      for (float side : {-1.0f, 1.0f})
        for (int i = 0; i < 8; ++i)
          Pine(p, side * (0.78f + 0.14f * SceneRandom(k, i, side > 0 ? 5 : 6)), horizon - 0.45f - 0.36f * i, 0.42f,
               Hex(i % 2 ? 0x2f6a3e : 0x285e36));
      for (int i = 0; i < 14; ++i) {
        const float mx = (SceneRandom(k, i, 7) * 2 - 1) * W, my = -H + (horizon + H) * SceneRandom(k, i, 11);
        p.Fill([=](float x, float y) { return Box(x, y, mx, my - 0.02f, 0.01f, 0.02f, 0.008f); }, Hex(0xf1e2c4),
               Painter::Around(mx, my, 0.05f));
        p.Fill([=](float x, float y) { return std::max(Circle(x, y, mx, my - 0.005f, 0.03f), my - 0.005f - y); }, Hex(0xd8343a),
               Painter::Around(mx, my, 0.04f));
      }
      break;
    case 4:  // rows of lavender and fireflies over them
      for (int i = 0; i < 18; ++i) {
        const float ry = horizon - 0.12f - 0.17f * i;
        p.Fill([=](float x, float y) { return std::abs(y - ry - 0.01f * std::sin(x * 40 + i)) - 0.028f; },
               [=](float x, float, float) { return Shade(Hex(0x8a62c8), 0.9f + 0.15f * std::sin(x * 60 + i * 2)); },
               {-W, ry - 0.05f, W, ry + 0.05f});
      }
      for (int i = 0; i < 24; ++i) {
        const float fx = (SceneRandom(k, i, 1) * 2 - 1) * W, fy = -H + (horizon + H + 0.3f) * SceneRandom(k, i, 2);
        p.Glow([=](float x, float y) { return Circle(x, y, fx, fy, 0.006f); }, Hex(0xfff3a0, 0.9f), 0.03f,
               Painter::Around(fx, fy, 0.04f));
      }
      break;
    default:  // the meadow: bushes at the sides
      for (float side : {-1.0f, 1.0f})
        for (int i = 0; i < 5; ++i)
          RoundTree(p, side * (0.88f + 0.06f * SceneRandom(k, i, side > 0 ? 3 : 4)), horizon - 0.3f - 0.55f * i, 0.1f,
                    Hex(0x4f9e3a), Hex(0xe8485f), true, i + (side > 0 ? 10 : 0));
      break;
  }
  // Flowers and grass in the pieces' colours scattered over the ground (not in the forest's shade).
  if (k != 3)
    for (int i = 0; i < 60; ++i) {
      const float fx = (SceneRandom(k, i, 21) * 2 - 1) * W, fy = -H + (horizon - 0.05f + H) * SceneRandom(k, i, 22);
      if (k == 1 && std::hypot(fx / 1.02f, (fy + 0.05f) / 0.98f) < 0.9f) continue;  // not on the water
      SmallFlower(p, fx, fy, 0.014f + 0.01f * SceneRandom(k, i, 23), k == 4 ? Hex(0xf0d8ff) : Hex(kPalette[i % 6]));
    }
}

// The tray the board sits on: a dark opaque rounded plate the size of its picture
// (a little larger than the cells; the frame is drawn by the board's own
// rails) with a light rim and a faint shadow inside its lower edge.
void BoardTray(Painter& p, std::string_view) {
  const float W = p.halfWidth(), H = p.halfHeight(), m = std::min(W, H);
  auto plate = [=](float x, float y) { return Box(x, y, 0, 0, W - 0.012f * m, H - 0.012f * m, 0.07f * m); };
  p.Fill([&](float x, float y) { return plate(x, y) - 0.01f * m; }, Rgba{0, 0, 0, 0.35f});
  p.Fill(plate, [=](float, float y, float d) {
    if (d > -0.012f * m) return Hex(0xfff3c8, 0.85f);
    return Shade(Hex(0x2e2452), 0.95f + 0.1f * y / H);  // opaque inside: cheap to draw
  });
}

// Sprites by their whole name; a name none of these is looked up by its
// beginning below.
constexpr Painted kByName[] = {
    {"chocobomb", Chocobomb},
    {"square_0", Cell},
    {"square_1", Cell},
    {"block", Block},
    {"block_double", Block},
    {"cage", Cage},
    {"solid", Solid},
    {"solid_double", Solid},
    {"undestroyable", Undestroyable},
    {"thriving", Thriving},
    {"outline_outer", FrameCorner},
    {"outline_inner", FrameCorner},
    {"flower", Flower},
    {"petal", Petal},
    {"board_tray", BoardTray},
    {"explosion", [](Painter& p, std::string_view) {
       const std::vector<P> star = Star(8, 0.75f, 0.35f);
       p.Glow([&](float x, float y) { return Polygon(star, x, y); }, Hex(0xffb13a, 0.9f), 0.2f);
       p.Fill([](float x, float y) { return Circle(x, y, 0, 0, 0.35f); }, Hex(0xfff6c8, 0.95f));
     }},
    {"halo", [](Painter& p, std::string_view) {
       p.Glow([](float x, float y) { return std::abs(Circle(x, y, 0, 0, 0.75f)) - 0.06f; }, Hex(0xffffff, 0.95f), 0.18f);
     }},
    {"stripe_arrow", StripeArrow},
    {"stripe_line", StripeLine},
    {"chain_segment", ChainSegment},
    {"chain_glow", ChainGlow},
    {"ingredient_acorn", [](Painter& p, std::string_view) {
       p.Fill([](float x, float y) { return std::hypot(x / 0.62f, (y + 0.15f) / 0.7f) * 0.62f - 0.62f; }, Hex(0xc47a35));
       p.Fill([](float x, float y) { return std::max(Circle(x, y, 0, 0.2f, 0.72f), 0.25f - y); }, Hex(0x6b4020));
       p.Fill([](float x, float y) { return Segment(x, y, {0, 0.85f}, {0.1f, 0.98f}, 0.07f); }, Hex(0x4a2a10));
     }},
    {"ingredient_cherry", Cherry},
    {"ingredient_mushroom", Mushroom},
    {"ingredient_honey", [](Painter& p, std::string_view) {
       p.Fill([](float x, float y) { return Box(x, y, 0, -0.12f, 0.62f, 0.72f, 0.25f); }, [](float, float y, float d) {
         return d > -0.06f ? Hex(0x8a5a00) : Shade(Hex(0xf2a81d), 0.9f + 0.2f * y);
       });
       p.Fill([](float x, float y) { return Box(x, y, 0, 0.72f, 0.5f, 0.14f, 0.06f); }, Hex(0x7a4a1c));
     }},
    {"ingredient_arrow", ArrowIngredient},
    {"colour_mix", [](Painter& p, std::string_view) {
       p.Fill([](float x, float y) { return std::abs(Circle(x, y, 0, 0, 0.7f)) - 0.22f; }, [](float x, float y, float) {
         const float a = std::atan2(y, x) / (2 * 3.14159265f) + 0.5f;
         return Hex(kPalette[std::clamp(static_cast<int>(a * 6), 0, 5)], 0.95f);
       });
       p.Glow([](float x, float y) { return Circle(x, y, 0, 0, 0.2f); }, Hex(0xffffff), 0.25f);
     }},
    {"boost_bomb", [](Painter& p, std::string_view) {
       p.Fill([](float x, float y) { return Circle(x, y, -0.05f, -0.12f, 0.68f); },
              [](float x, float y, float) { return Shade(Hex(0x30303a), 1 + 0.7f * std::max(0.0f, y - 0.3f * x)); });
       p.Fill([](float x, float y) { return Segment(x, y, {0.3f, 0.45f}, {0.6f, 0.78f}, 0.06f); }, Hex(0x8a6a3a));
       p.Glow([](float x, float y) { return Circle(x, y, 0.66f, 0.82f, 0.08f); }, Hex(0xffd23a), 0.15f);
     }},
    {"boost_shovel", BoostShovel},
    {"boost_energy", BoostEnergy},
    // Plain white, tinted by the colour it is drawn with.
    {"backdrop", [](Painter& p, std::string_view) { p.Fill([](float, float) { return -1e9f; }, Rgba{1, 1, 1, 1}); }},
    {"tutorial_dark", [](Painter& p, std::string_view) { p.Fill([](float, float) { return -1e9f; }, Rgba{1, 1, 1, 1}); }},
    // Interface art: buttons, panels, icons, the map's pieces.
    {"preplay_panel", [](Painter& p, std::string_view) { DrawPanel(p); }},
    {"level_panel", [](Painter& p, std::string_view) { DrawBar(p, Hex(0x3b2c8f)); }},
    {"token_bar", [](Painter& p, std::string_view) { DrawBar(p, Hex(0x2e3f8f)); }},
    {"map_bar", [](Painter& p, std::string_view) { DrawBar(p, Hex(0x1f6fb8)); }},
    {"start_background", [](Painter& p, std::string_view) { DrawStartBackground(p); }},
    {"map_marker", [](Painter& p, std::string_view) { MapMarker(p); }},
    {"map_path_dot", [](Painter& p, std::string_view) { PathDot(p); }},
    {"map_star", [](Painter& p, std::string_view) { GoldStar(p); }},
    {"star_full", [](Painter& p, std::string_view) { GoldStar(p); }},
    {"goal_star", [](Painter& p, std::string_view) { GoldStar(p); }},
    {"bar_star", [](Painter& p, std::string_view) { GoldStar(p); }},
    {"star_empty", [](Painter& p, std::string_view) {
       p.Fill(StarShape(0.9f, 0, -0.02f), [](float, float, float d) { return d > -0.08f ? Hex(0x3a2f6a) : Hex(0x5b4c9a); });
     }},
    {"map_lock", [](Painter& p, std::string_view) { Padlock(p); }},
    {"avatar_frame", [](Painter& p, std::string_view) { Avatar(p); }},
    {"tutorial_hand", [](Painter& p, std::string_view) { Hand(p); }},
    {"icon_gems", [](Painter& p, std::string_view) { GemIcon(p, 0.95f); }},
    {"icon_qor", [](Painter& p, std::string_view) { QorCoin(p); }},
    {"icon_lives", [](Painter& p, std::string_view) { Gloss(p, Heart(0.95f), Hex(0xef3b55), 0.07f, 0.05f); }},
    {"limit_moves", [](Painter& p, std::string_view) { MovesIcon(p); }},
    {"limit_time", [](Painter& p, std::string_view) { Clock(p); }},
    {"buy_moves", BuyIcon},
    {"buy_time", BuyIcon},
    {"goal_check", [](Painter& p, std::string_view) { RoundBadge(p, Hex(0x4cbf3a)); Check(p, Hex(0xffffff)); }},
    {"boost_check", [](Painter& p, std::string_view) { RoundBadge(p, Hex(0x4cbf3a)); Check(p, Hex(0xffffff)); }},
    {"boost_plus", [](Painter& p, std::string_view) { RoundBadge(p, Hex(0x4cbf3a)); Plus(p, Hex(0xffffff), 0.9f); }},
    {"goal_bomb", [](Painter& p, std::string_view) { DrawNamed(p, "boost_bomb"); }},
    {"goal_image", GoalBack},
    {"switch_Sound", [](Painter& p, std::string_view) { SoundBadge(p, false); }},
    {"switch_Music", [](Painter& p, std::string_view) { SoundBadge(p, true); }},
    {"switch_off", [](Painter& p, std::string_view) { OffSlash(p); }},
    {"ads_not_available", [](Painter& p, std::string_view) { Gloss(p, Slab(p, 0.05f, 0.3f), Hex(0x8a929c), 0.06f, 0.05f); }},
};

// Sprites by the beginning of their name, the first that fits (a longer
// beginning stands before a shorter one it starts with).
constexpr Painted kByPrefix[] = {
    {"item_selected_", [](Painter& p, std::string_view name) {
       const int n = PieceIndex(name);
       p.Glow(PieceShape(n), Rgba{1, 1, 1, 0.9f}, 0.12f);
       DrawPiece(p, n, 1, 0, 0, 1.18f);
     }},
    {"item_", [](Painter& p, std::string_view name) { DrawPiece(p, PieceIndex(name)); }},
    {"striped_h_", Striped},
    {"striped_v_", Striped},
    {"package_", Package},
    {"bomb_", PieceBomb},
    {"outline_", FrameRail},
    {"fx_", Effect},
    {"button_", [](Painter& p, std::string_view name) { DrawButton(p, name.substr(7)); }},
    {"panel_", [](Painter& p, std::string_view name) { DrawPanel(p, name.substr(6)); }},
    // "map_ground_V" the meadow's stretch V, "map_ground_R_V" the stretch V of the band R's land.
    {"map_ground_", [](Painter& p, std::string_view name) {
       const std::string_view rest = name.substr(11);
       const size_t u = rest.find('_');
       const int region = u == std::string_view::npos ? 0 : IndexSuffix("_" + std::string(rest.substr(0, u)));
       MapGround(p, IndexSuffix(name) % 3, region);
     }},
    {"goal_back", GoalBack},
    {"switch_", [](Painter& p, std::string_view name) { Toggle(p, !Contains(name, "off")); }},
    {"help_", [](Painter& p, std::string_view name) { HelpPicture(p, IndexSuffix(name)); }},
    {"scene_", [](Painter& p, std::string_view name) { DrawScene(p, IndexSuffix(name)); }},
    {"boost_", [](Painter& p, std::string_view name) { BoostIcon(p, name.substr(6)); }},
};

void DrawNamed(Painter& p, std::string_view name) {
  for (const Painted& e : kByName)
    if (e.name == name) return e.paint(p, name);
  for (const Painted& e : kByPrefix)
    if (name.starts_with(e.name)) return e.paint(p, name);
  // A name without art of its own: a glossy badge in a colour chosen by the name.
  const float W = p.halfWidth(), H = p.halfHeight();
  Gloss(p, Slab(p, 0.08f, std::min(W, H) * 0.35f), HueColour(static_cast<float>(Hash(name) % 1000) / 1000.0f), 0.07f,
        0.05f);
}

}  // namespace

uint32_t PieceColour(int index) { return kPalette[((index % 6) + 6) % 6]; }

namespace {
// Paints rows [rowBegin, rowEnd) into `out` (already sized for them), a few
// rows at a time: the painter's float buffer then stays small however large
// the picture (a scene behind the board is a screen and more).
void PaintRowsInto(std::string_view name, int width, int height, int rowBegin, int rowEnd, uint8_t* out) {
  constexpr int kChunkPixels = 32768;
  const int chunk = std::max(1, kChunkPixels / width);
  for (int y = rowBegin; y < rowEnd; y += chunk) {
    const int end = std::min(rowEnd, y + chunk);
    Painter p(width, height, y, end);
    DrawNamed(p, name);
    const ArtImage part = p.Image();
    std::copy(part.rgba.begin(), part.rgba.end(), out + static_cast<size_t>(y - rowBegin) * static_cast<size_t>(width) * 4);
  }
}
}  // namespace

#ifndef __EMSCRIPTEN__
// The processors this process may run on (fewer than the machine's when it is
// pinned to some): more threads than those would only take turns.
static int ProcessorsToRunOn() {
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}
#endif

ArtImage MakeSpriteArtRows(std::string_view name, int width, int height, int rowBegin, int rowEnd) {
  const int w = std::max(width, 1), h = std::max(height, 1);
  const int r0 = std::clamp(rowBegin, 0, h), r1 = rowEnd < 0 ? h : std::clamp(rowEnd, r0, h);
  ArtImage img;
  img.width = w;
  img.height = r1 - r0;
  img.rgba.resize(static_cast<size_t>(w) * static_cast<size_t>(r1 - r0) * 4);
#ifndef __EMSCRIPTEN__
  // Many rows are painted in bands on several threads (the page has one):
  // from 8 K pixels on, where a picture takes longer than starting the threads.
  const int bands = std::min({8, ProcessorsToRunOn(), (r1 - r0) / 16});
  if (static_cast<long>(w) * (r1 - r0) >= 8192 && bands > 1) {
    std::vector<std::thread> threads;
    auto from = [&](int k) { return r0 + (r1 - r0) * k / bands; };
    uint8_t* base = img.rgba.data();
    auto at = [&](int row) { return base + static_cast<size_t>(row - r0) * static_cast<size_t>(w) * 4; };
    for (int k = 1; k < bands; ++k)
      threads.emplace_back([&, k] { PaintRowsInto(name, w, h, from(k), from(k + 1), at(from(k))); });
    PaintRowsInto(name, w, h, r0, from(1), base);
    for (std::thread& t : threads) t.join();
    return img;
  }
#endif
  PaintRowsInto(name, w, h, r0, r1, img.rgba.data());
  return img;
}

ArtImage MakeSpriteArt(std::string_view name, int width, int height) { return MakeSpriteArtRows(name, width, height, 0, -1); }

std::string_view AlikeArtName(std::string_view name) {
  // A panel is painted from its look alone (DrawPanel): the first of these of the same look stands for it.
  static constexpr std::string_view kPanels[] = {
      "panel_Tutorial", "panel_MenuFailed", "panel_NoInternet", "panel_Dialog", "panel_DialogConfirm",
      "panel_MenuComplete", "panel_Reward", "panel_Settings", "panel_MenuPause", "panel_MenuPlay",
      "panel_StoreDialog", "panel_GemsShop", "panel_LiveShop", "panel_BoostShop"};
  constexpr std::string_view kPanel = "panel_";
  if (!name.starts_with(kPanel)) return name;
  const PanelLook look = PanelLookOf(name.substr(kPanel.size()));
  for (const std::string_view other : kPanels)
    if (PanelLookOf(other.substr(kPanel.size())) == look) return other;
  return name;
}

ArtImage MakeParticleArt(int size) {
  Painter p(size, size);
  p.Glow([](float x, float y) { return Circle(x, y, 0, 0, 0.35f); }, Rgba{1, 1, 1, 1}, 0.6f);
  return p.Image();
}

}  // namespace bc
