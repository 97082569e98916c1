#include "platform/sdl/soft_draw.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bc {

namespace {

// x * m / 255, rounded.
inline uint32_t Mul255(uint32_t x, uint32_t m) {
  const uint32_t t = x * m + 128;
  return (t + (t >> 8)) >> 8;
}

// (s * a + d * (255 - a)) / 255, rounded, for each colour channel: red and
// blue side by side in one word, green alone. Window pixels are opaque: every
// path writes alpha 255.
inline uint32_t Blend(uint32_t d, uint32_t s, uint32_t a) {
  const uint32_t na = 255 - a;
  uint32_t rb = (s & 0xff00ffu) * a + (d & 0xff00ffu) * na + 0x800080u;
  rb = ((rb + (rb >> 8 & 0xff00ffu)) >> 8) & 0xff00ffu;
  uint32_t g = (s >> 8 & 0xffu) * a + (d >> 8 & 0xffu) * na + 128;
  g = (g + (g >> 8)) >> 8;
  return 0xff000000u | rb | g << 8;
}

// One window pixel from one texel: kBlend mixes by alpha, kTint multiplies first.
template <bool kBlend, bool kTint>
inline void Put(uint32_t& d, uint32_t s, const SoftTint& t) {
  if constexpr (kTint) {
    const uint32_t a = Mul255(s >> 24, t.a);
    if (kBlend && a == 0) return;
    s = a << 24 | Mul255(s >> 16 & 0xffu, t.r) << 16 | Mul255(s >> 8 & 0xffu, t.g) << 8 | Mul255(s & 0xffu, t.b);
  }
  if constexpr (!kBlend) {
    d = s | 0xff000000u;
  } else {
    const uint32_t a = s >> 24;
    if (a == 255) d = s;
    else if (a != 0) d = Blend(d, s, a);
  }
}

#if defined(__SSE2__)
// Four pixels at a time, the same sums as Blend in 16-bit lanes; groups of
// four wholly clear or wholly opaque texels (most of a sprite) skip the sums.
int BlendFour(uint32_t* d, const uint32_t* s, int n) {
  const __m128i zero = _mm_setzero_si128(), alphaMask = _mm_set1_epi32(static_cast<int>(0xff000000u));
  const __m128i c255 = _mm_set1_epi16(255), c128 = _mm_set1_epi16(128);
  auto mix = [&](__m128i sw, __m128i dw, __m128i aw) {
    __m128i t = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(sw, aw), _mm_mullo_epi16(dw, _mm_sub_epi16(c255, aw))), c128);
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
  };
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i alpha = _mm_and_si128(sv, alphaMask);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, zero)) == 0xffff) continue;
    __m128i* dp = reinterpret_cast<__m128i*>(d + i);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, alphaMask)) == 0xffff) {
      _mm_storeu_si128(dp, sv);
      continue;
    }
    const __m128i dv = _mm_loadu_si128(dp);
    const __m128i a = _mm_srli_epi32(sv, 24);
    const __m128i a2 = _mm_or_si128(a, _mm_slli_epi32(a, 16));  // a in both halves of each pixel
    const __m128i lo = mix(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero), _mm_unpacklo_epi32(a2, a2));
    const __m128i hi = mix(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero), _mm_unpackhi_epi32(a2, a2));
    const __m128i out = _mm_packus_epi16(lo, hi);
    _mm_storeu_si128(dp, _mm_or_si128(out, alphaMask));
  }
  return i;
}
#endif

// One colour over n pixels, blended by alpha a (1..254): the same sums, four pixels at a time.
void BlendRow(uint32_t* d, int n, uint32_t c, uint32_t a) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), alphaMask = _mm_set1_epi32(static_cast<int>(0xff000000u));
  const __m128i c128 = _mm_set1_epi16(128);
  const __m128i sw = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(c)), zero);
  const __m128i sa = _mm_mullo_epi16(sw, _mm_set1_epi16(static_cast<short>(a))), na = _mm_set1_epi16(static_cast<short>(255 - a));
  auto mix = [&](__m128i dw) {
    const __m128i t = _mm_add_epi16(_mm_add_epi16(sa, _mm_mullo_epi16(dw, na)), c128);
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
  };
  for (; i + 4 <= n; i += 4) {
    __m128i* dp = reinterpret_cast<__m128i*>(d + i);
    const __m128i dv = _mm_loadu_si128(dp);
    const __m128i out = _mm_packus_epi16(mix(_mm_unpacklo_epi8(dv, zero)), mix(_mm_unpackhi_epi8(dv, zero)));
    _mm_storeu_si128(dp, _mm_or_si128(out, alphaMask));
  }
#endif
  for (; i < n; ++i) d[i] = Blend(d[i], c, a);
}

template <bool kBlend, bool kTint>
void Span(uint32_t* d, const uint32_t* s, int n, const SoftTint& t) {
  if constexpr (!kBlend && !kTint) {
    // Only opaque images are copied unblended: their alpha is 255 already,
    // so the row is copied as it stands (a whole-window scene every frame).
    std::memcpy(d, s, static_cast<size_t>(n) * sizeof(uint32_t));
    return;
  }
  int i = 0;
#if defined(__SSE2__)
  if constexpr (kBlend && !kTint) i = BlendFour(d, s, n);
#endif
  for (; i < n; ++i) Put<kBlend, kTint>(d[i], s[i], t);
}

// Texels fetched at 16.16 fixed-point steps, clamped to the allowed columns and rows.
template <bool kBlend, bool kTint>
void Walk(uint32_t* d, int n, const SoftImage& img, int64_t fu, int64_t fv, int64_t du, int64_t dv, int ulo, int uhi,
          int vlo, int vhi, const SoftTint& t) {
  const uint32_t* px = img.data();
  const size_t stride = static_cast<size_t>(img.stride());
  auto texel = [&] {
    const int u = std::clamp(static_cast<int>(fu >> 16), ulo, uhi);
    const int v = std::clamp(static_cast<int>(fv >> 16), vlo, vhi);
    fu += du, fv += dv;
    return px[static_cast<size_t>(v) * stride + static_cast<size_t>(u)];
  };
#if defined(__SSE2__)
  if constexpr (kBlend && !kTint) {
    // Gathered a run at a time, then blended four at a time like an unscaled row.
    uint32_t run[64];
    while (n > 0) {
      const int m = std::min(n, 64);
      for (int i = 0; i < m; ++i) run[i] = texel();
      for (int i = BlendFour(d, run, m); i < m; ++i) Put<true, false>(d[i], run[i], t);
      d += m, n -= m;
    }
    return;
  }
#endif
  for (int i = 0; i < n; ++i) Put<kBlend, kTint>(d[i], texel(), t);
}

// A turned draw mixes the four texels round each pixel's centre (nearest
// texels would give turned edges ragged steps). Texels are mixed weighted by
// their alpha, so clear texels lend no colour, and the result is blended as
// premultiplied colour.
void WalkSmooth(uint32_t* d, int n, const SoftImage& img, int64_t fu, int64_t fv, int64_t du, int64_t dv, int ulo,
                int uhi, int vlo, int vhi, const SoftTint& t) {
  const uint32_t* px = img.data();
  const size_t W = static_cast<size_t>(img.stride());
  const uint32_t ta = t.a, tr = Mul255(t.r, ta), tg = Mul255(t.g, ta), tb = Mul255(t.b, ta);
  fu -= 32768, fv -= 32768;  // texel centres
  for (int i = 0; i < n; ++i, fu += du, fv += dv) {
    const int64_t iu = fu >> 16, iv = fv >> 16;
    const uint32_t fx = static_cast<uint32_t>(fu >> 8 & 0xff), fy = static_cast<uint32_t>(fv >> 8 & 0xff);
    const int u0 = static_cast<int>(std::clamp<int64_t>(iu, ulo, uhi)), u1 = static_cast<int>(std::clamp<int64_t>(iu + 1, ulo, uhi));
    const int v0 = static_cast<int>(std::clamp<int64_t>(iv, vlo, vhi)), v1 = static_cast<int>(std::clamp<int64_t>(iv + 1, vlo, vhi));
    const uint32_t q[4] = {px[static_cast<size_t>(v0) * W + static_cast<size_t>(u0)], px[static_cast<size_t>(v0) * W + static_cast<size_t>(u1)],
                           px[static_cast<size_t>(v1) * W + static_cast<size_t>(u0)], px[static_cast<size_t>(v1) * W + static_cast<size_t>(u1)]};
    const uint32_t w[4] = {(256 - fx) * (256 - fy), fx * (256 - fy), (256 - fx) * fy, fx * fy};  // sum 65536
    uint32_t a = 0, r = 0, g = 0, b = 0;
    for (int k = 0; k < 4; ++k) {
      const uint32_t wa = w[k] * (q[k] >> 24) >> 8;  // up to 65280
      a += wa;
      r += wa * (q[k] >> 16 & 0xffu) >> 8;
      g += wa * (q[k] >> 8 & 0xffu) >> 8;
      b += wa * (q[k] & 0xffu) >> 8;
    }
    // a: alpha x 256; r, g, b: alpha x colour (0..65025), tinted and faded.
    a = Mul255(a >> 8, ta);
    if (a == 0) continue;
    r = Mul255(r, tr), g = Mul255(g, tg), b = Mul255(b, tb);
    const uint32_t na = 255 - a, dp = d[i];
    auto mix = [&](uint32_t premul, int shift) {
      const uint32_t v = premul + (dp >> shift & 0xffu) * na + 128;
      return std::min<uint32_t>((v + (v >> 8)) >> 8, 255) << shift;
    };
    d[i] = 0xff000000u | mix(r, 16) | mix(g, 8) | mix(b, 0);
  }
}

using SpanFn = void (*)(uint32_t*, const uint32_t*, int, const SoftTint&);
using WalkFn = void (*)(uint32_t*, int, const SoftImage&, int64_t, int64_t, int64_t, int64_t, int, int, int, int,
                        const SoftTint&);

template <class Fn, template <bool, bool> class Pick>
Fn Choose(bool blend, bool tint) {
  if (blend) return tint ? Pick<true, true>::fn : Pick<true, false>::fn;
  return tint ? Pick<false, true>::fn : Pick<false, false>::fn;
}
template <bool B, bool T>
struct PickSpan {
  static constexpr SpanFn fn = Span<B, T>;
};
template <bool B, bool T>
struct PickWalk {
  static constexpr WalkFn fn = Walk<B, T>;
};

// Coordinates a draw can sensibly have: finite, and well inside int's range once rounded.
bool Sane(std::initializer_list<float> values) {
  for (float v : values)
    if (!std::isfinite(v) || std::abs(v) > 1e6f) return false;
  return true;
}

bool Near(double a, double b, double eps) { return std::abs(a - b) < eps; }

// The first pixel whose centre lies at or past an edge at v (ties go right, as in Inside).
int Edge(double v) { return static_cast<int>(std::ceil(v - 0.5)); }

// The pixels x of a row whose centres x + 0.5 give a + b (x + 0.5) in [0, 1).
bool Inside(double a, double b, int& x0, int& x1) {
  if (b == 0) return a >= 0 && a < 1;
  double lo = -a / b, hi = (1 - a) / b;
  if (lo > hi) std::swap(lo, hi);
  x0 = std::max(x0, static_cast<int>(std::ceil(std::clamp(lo - 0.5, -1e9, 1e9))));
  x1 = std::min(x1, static_cast<int>(std::ceil(std::clamp(hi - 0.5, -1e9, 1e9))));
  return x0 < x1;
}

}  // namespace

void SoftDraw(const SoftTarget& target, const SoftImage& image, SoftPoint p0, SoftPoint p1, SoftPoint p3, float u0,
              float v0, float u1, float v1, SoftTint tint) {
  const int W = image.width, H = image.height;
  if (!target.pixels || W <= 0 || H <= 0 || !image.whole()) return;
  if ((tint.a == 0 && tint.blend) || !Sane({p0.x, p0.y, p1.x, p1.y, p3.x, p3.y, u0, v0, u1, v1})) return;
  const bool tinted = tint.r != 255 || tint.g != 255 || tint.b != 255 || tint.a != 255;
  const bool blend = tint.blend || tint.a != 255 || !image.opaque;
  const double ex = p1.x - p0.x, ey = p1.y - p0.y, fx = p3.x - p0.x, fy = p3.y - p0.y;
  const double su = static_cast<double>(u1) - u0, sv = static_cast<double>(v1) - v0;

  // Upright, unmirrored and less than a pixel off its texels' size: copied
  // row by row to whole pixels, centred where it was asked.
  if (Near(ey, 0, 1e-3) && Near(fx, 0, 1e-3) && ex * su > 0 && fy * sv > 0 && Near(std::abs(ex), std::abs(su), 1) &&
      Near(std::abs(fy), std::abs(sv), 1) && Near(u0, std::round(u0), 1e-3) && Near(v0, std::round(v0), 1e-3) &&
      Near(u1, std::round(u1), 1e-3) && Near(v1, std::round(v1), 1e-3)) {
    const int w = static_cast<int>(std::lround(std::abs(su))), h = static_cast<int>(std::lround(std::abs(sv)));
    const int sx = static_cast<int>(std::lround(std::min(u0, u1))), sy = static_cast<int>(std::lround(std::min(v0, v1)));
    if (sx < 0 || sy < 0 || sx + w > W || sy + h > H) return;
    const int x = Edge(std::min(p0.x, p1.x) + std::abs(ex) / 2 - w / 2.0);
    const int y = Edge(std::min(p0.y, p3.y) + std::abs(fy) / 2 - h / 2.0);
    const int cx0 = std::max(x, target.x0), cx1 = std::min(x + w, target.x1);
    const int cy0 = std::max(y, target.y0), cy1 = std::min(y + h, target.y1);
    if (cx0 >= cx1 || cy0 >= cy1) return;
    const SpanFn span = Choose<SpanFn, PickSpan>(blend, tinted);
    for (int row = cy0; row < cy1; ++row)
      span(target.pixels + static_cast<ptrdiff_t>(row) * target.pitch + cx0,
           image.data() + static_cast<size_t>(sy + row - y) * static_cast<size_t>(image.stride()) + static_cast<size_t>(sx + cx0 - x),
           cx1 - cx0, tint);
    return;
  }

  const double det = ex * fy - ey * fx;
  if (std::abs(det) < 1e-6 || !std::isfinite(det)) return;
  // Window point to the unit square: s along p0-p1, t along p0-p3.
  const double sdx = fy / det, sdy = -fx / det, tdx = -ey / det, tdy = ex / det;
  const double xs[4] = {p0.x, p1.x, p3.x, p1.x + p3.x - p0.x};
  const double ys[4] = {p0.y, p1.y, p3.y, p1.y + p3.y - p0.y};
  const int bx0 = std::max(target.x0, static_cast<int>(std::floor(*std::min_element(xs, xs + 4))));
  const int bx1 = std::min(target.x1, static_cast<int>(std::ceil(*std::max_element(xs, xs + 4))));
  const int by0 = std::max(target.y0, static_cast<int>(std::floor(*std::min_element(ys, ys + 4))));
  const int by1 = std::min(target.y1, static_cast<int>(std::ceil(*std::max_element(ys, ys + 4))));
  if (bx0 >= bx1 || by0 >= by1) return;
  // The texel columns and rows the draw may take, inside the image.
  const int ulo = std::clamp(static_cast<int>(std::floor(std::min(u0, u1))), 0, W - 1);
  const int uhi = std::clamp(static_cast<int>(std::ceil(std::max(u0, u1))) - 1, ulo, W - 1);
  const int vlo = std::clamp(static_cast<int>(std::floor(std::min(v0, v1))), 0, H - 1);
  const int vhi = std::clamp(static_cast<int>(std::ceil(std::max(v0, v1))) - 1, vlo, H - 1);
  // A sliver so thin that a pixel steps over millions of texels draws nothing (its steps would overflow).
  if (std::abs(sdx * su) > 1e7 || std::abs(tdx * sv) > 1e7) return;
  const int64_t du = std::llround(sdx * su * 65536), dv = std::llround(tdx * sv * 65536);
  // Smoothing costs several times the nearest texel: fading draws (explosions,
  // flying effects) keep the nearest, their edges shimmer unseen.
  const bool smooth = (!Near(ey, 0, 1e-3) || !Near(fx, 0, 1e-3)) && tint.a == 255;
  const WalkFn walk = smooth ? WalkSmooth : Choose<WalkFn, PickWalk>(blend, tinted);
  for (int row = by0; row < by1; ++row) {
    const double yc = row + 0.5 - p0.y;
    // s and t at x + 0.5 = 0 on this row.
    const double sa = sdy * yc - sdx * p0.x, ta = tdy * yc - tdx * p0.x;
    int x0 = bx0, x1 = bx1;
    if (!Inside(sa, sdx, x0, x1) || !Inside(ta, tdx, x0, x1)) continue;
    const double xc = x0 + 0.5;
    const double u = u0 + (sa + sdx * xc) * su, v = v0 + (ta + tdx * xc) * sv;
    walk(target.pixels + static_cast<ptrdiff_t>(row) * target.pitch + x0, x1 - x0, image, std::llround(u * 65536),
         std::llround(v * 65536), du, dv, ulo, uhi, vlo, vhi, tint);
  }
}

void SoftFill(const SoftTarget& target, float x, float y, float w, float h, SoftTint colour) {
  if (!target.pixels || (colour.a == 0 && colour.blend) || !Sane({x, y, w, h})) return;
  const int x0 = std::max(target.x0, Edge(x)), x1 = std::min(target.x1, Edge(x + w));
  const int y0 = std::max(target.y0, Edge(y)), y1 = std::min(target.y1, Edge(y + h));
  if (x0 >= x1 || y0 >= y1) return;  // wholly outside the clip (or of no size)
  const uint32_t c = uint32_t{colour.a} << 24 | uint32_t{colour.r} << 16 | uint32_t{colour.g} << 8 | colour.b;
  const bool solid = colour.a == 255 || !colour.blend;
  for (int row = y0; row < y1; ++row) {
    uint32_t* d = target.pixels + static_cast<ptrdiff_t>(row) * target.pitch;
    if (solid) std::fill(d + x0, d + x1, c | 0xff000000u);
    else BlendRow(d + x0, x1 - x0, c, colour.a);
  }
}

}  // namespace bc
