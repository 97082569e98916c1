#include "platform/sdl/sdl_backend.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <unordered_map>
#include <vector>

#include "platform/animation.h"
#include "platform/render.h"
#include "platform/ui.h"
#include "platform/sdl/soft_draw.h"

namespace bc {

namespace {

constexpr float kArtPixelsPerUnit = 128;  // generated textures, sharp up to about twice the logical resolution

SDL_Color ToSdl(Color c, float alpha = 1) {
  auto b = [](float v) { return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
  return {b(c.r), b(c.g), b(c.b), b(c.a * alpha)};
}

Key MapKey(SDL_Keycode k) {
  if (k >= SDLK_a && k <= SDLK_z) return static_cast<Key>(static_cast<int>(Key::A) + (k - SDLK_a));
  if (k >= SDLK_0 && k <= SDLK_9) return static_cast<Key>(static_cast<int>(Key::Num0) + (k - SDLK_0));
  if (k >= SDLK_F1 && k <= SDLK_F12) return static_cast<Key>(static_cast<int>(Key::F1) + (k - SDLK_F1));
  switch (k) {
    case SDLK_ESCAPE: return Key::Escape;
    case SDLK_SPACE: return Key::Space;
    case SDLK_RETURN: case SDLK_KP_ENTER: return Key::Return;
    case SDLK_BACKSPACE: return Key::Backspace;
    case SDLK_TAB: return Key::Tab;
    case SDLK_LEFT: return Key::Left;
    case SDLK_RIGHT: return Key::Right;
    case SDLK_UP: return Key::Up;
    case SDLK_DOWN: return Key::Down;
    default: return Key::None;
  }
}

// Time as a frame waits for it: the wall clock, since large art is painted on
// several threads (the main thread's processor time would miss that work).
double FrameSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Blending, and the scaling that suits the renderer: the software renderer
// scales with linear filtering through temporary surfaces on every copy, so
// there the nearest pixel is taken (textures are made at the size they are
// drawn, so scaled copies are the exception).
void PrepareTexture(SDL_Texture* t, bool software, bool opaque = false) {
  if (!t) return;
  // Opaque art is copied, not blended, unless it is drawn see-through.
  SDL_SetTextureBlendMode(t, opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(t, software ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
}

// The pixels a texture was made from, with the software renderer (see SoftDraw); null otherwise.
const SoftImage* SoftOf(SDL_Texture* t) { return t ? static_cast<const SoftImage*>(SDL_GetTextureUserData(t)) : nullptr; }

// A texture from a surface of any format. With the software renderer its
// pixels are also readable beside it, in the window's channel order, for
// SoftDraw: the renderer's own copy (a texture it can be written into), so
// each picture is held once.
SDL_Texture* MakeTexture(SDL_Renderer* r, SDL_Surface* s, bool software) {
  if (!s) return nullptr;
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
  if (!argb) return nullptr;
  auto img = std::make_unique<SoftImage>();
  img->width = argb->w;
  img->height = argb->h;
  img->opaque = true;
  auto rowOf = [&](int y) {
    return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(argb->pixels) + static_cast<ptrdiff_t>(y) * argb->pitch);
  };
  for (int y = 0; y < argb->h && img->opaque; ++y)
    img->opaque = std::all_of(rowOf(y), rowOf(y) + argb->w, [](uint32_t p) { return p >> 24 == 255; });
  SDL_Texture* t = nullptr;
  if (software) {
    t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, argb->w, argb->h);
    void* pixels = nullptr;
    int pitch = 0;
    if (t && SDL_LockTexture(t, nullptr, &pixels, &pitch) == 0 && pitch % 4 == 0) {
      for (int y = 0; y < argb->h; ++y)
        std::copy_n(rowOf(y), argb->w, reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + static_cast<ptrdiff_t>(y) * pitch));
      SDL_UnlockTexture(t);
      // The software renderer keeps a texture's pixels where the lock showed them, for the texture's life.
      img->shared = static_cast<const uint32_t*>(pixels);
      img->sharedPitch = pitch / 4;
    } else {
      if (t) SDL_DestroyTexture(t);
      t = SDL_CreateTextureFromSurface(r, argb);
      img->pixels.resize(static_cast<size_t>(argb->w) * static_cast<size_t>(argb->h));
      for (int y = 0; y < argb->h; ++y) std::copy_n(rowOf(y), argb->w, img->pixels.begin() + static_cast<ptrdiff_t>(y) * argb->w);
    }
  } else {
    t = SDL_CreateTextureFromSurface(r, argb);
  }
  SDL_FreeSurface(argb);
  PrepareTexture(t, software, img->opaque);
  if (t && software) SDL_SetTextureUserData(t, img.release());  // freed by FreeTexture
  return t;
}

SDL_Texture* TextureFromImage(SDL_Renderer* r, const ArtImage& img, bool software) {
  if (software && img.width > 0 && img.height > 0 && img.rgba.size() >= static_cast<size_t>(img.width) * img.height * 4) {
    // Straight into the texture the software renderer keeps, in one pass (a
    // scene's picture is a million pixels: converting it through surfaces took milliseconds).
    SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, img.width, img.height);
    void* pixels = nullptr;
    int pitch = 0;
    if (t && SDL_LockTexture(t, nullptr, &pixels, &pitch) == 0 && pitch % 4 == 0) {
      auto soft = std::make_unique<SoftImage>();
      soft->width = img.width;
      soft->height = img.height;
      uint32_t alpha = 0xffu;
      for (int y = 0; y < img.height; ++y) {
        const uint8_t* in = img.rgba.data() + static_cast<size_t>(y) * static_cast<size_t>(img.width) * 4;
        auto* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + static_cast<ptrdiff_t>(y) * pitch);
        for (int x = 0; x < img.width; ++x, in += 4) {
          out[x] = static_cast<uint32_t>(in[3]) << 24 | static_cast<uint32_t>(in[0]) << 16 | static_cast<uint32_t>(in[1]) << 8 | in[2];
          alpha &= in[3];
        }
      }
      SDL_UnlockTexture(t);
      soft->opaque = alpha == 0xffu;
      soft->shared = static_cast<const uint32_t*>(pixels);
      soft->sharedPitch = pitch / 4;
      PrepareTexture(t, software, soft->opaque);
      SDL_SetTextureUserData(t, soft.release());  // freed by FreeTexture
      return t;
    }
    if (t) SDL_DestroyTexture(t);
  }
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(img.rgba.data()), img.width, img.height, 32,
                                                      img.width * 4, SDL_PIXELFORMAT_RGBA32);
  SDL_Texture* t = MakeTexture(r, s, software);
  SDL_FreeSurface(s);
  return t;
}

void FreeTexture(SDL_Texture* t) {
  if (!t) return;
  delete SoftOf(t);
  SDL_DestroyTexture(t);
}

// Drawn fully opaque, an opaque image is copied rather than blended (the
// same pixels): the level's scene behind the board covers the whole window.
SoftTint TintOf(SDL_Color c) { return {c.r, c.g, c.b, c.a, c.a != 255}; }

using SizeClass = std::pair<int, int>;

// Whole pixels rounded up: a copy at its own size then always reaches its
// neighbour (cells 76.4 pixels apart drawn 76 wide left a seam every few).
SizeClass PictureSize(float pixelW, float pixelH) {
  return {std::clamp(static_cast<int>(std::ceil(pixelW - 1e-3f)), 4, 2048),
          std::clamp(static_cast<int>(std::ceil(pixelH - 1e-3f)), 4, 2048)};
}

// The image turned by quarter turns anticlockwise, as seen on the screen.
ArtImage Turned(ArtImage img, int quarter) {
  if (quarter % 4 == 0) return img;
  ArtImage out;
  const int w = img.width, h = img.height;
  out.width = quarter % 2 ? h : w;
  out.height = quarter % 2 ? w : h;
  out.rgba.resize(img.rgba.size());
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      int sx = x, sy = y;
      if (quarter == 1) sx = w - 1 - y, sy = x;
      else if (quarter == 2) sx = w - 1 - x, sy = h - 1 - y;
      else sx = y, sy = h - 1 - x;
      std::copy_n(img.at(sx, sy), 4, &out.rgba[static_cast<size_t>((y * out.width + x) * 4)]);
    }
  return out;
}

// Copies a texture upright, centred on a window point, w x h window pixels;
// direct: the window's pixels, when the draw goes straight into them.
void CopyUpright(SDL_Renderer* r, const SoftTarget* direct, SDL_Texture* t, Vector2 centre, float w, float h, SDL_Color colour) {
  if (const SoftImage* img = direct ? SoftOf(t) : nullptr) {
    SDL_RenderFlush(r);
    const float x = centre.x - w / 2, y = centre.y - h / 2;
    SoftDraw(*direct, *img, {x, y}, {x + w, y}, {x, y + h}, 0, 0, static_cast<float>(img->width),
             static_cast<float>(img->height), TintOf(colour));
    return;
  }
  int tw = 0, th = 0;
  if (SDL_QueryTexture(t, nullptr, nullptr, &tw, &th) != 0) return;
  SDL_SetTextureColorMod(t, colour.r, colour.g, colour.b);
  SDL_SetTextureAlphaMod(t, colour.a);
  SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
  SDL_GetTextureBlendMode(t, &mode);
  if (mode == SDL_BLENDMODE_NONE && colour.a < 255) SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  if (std::abs(w - static_cast<float>(tw)) < 1 && std::abs(h - static_cast<float>(th)) < 1) {
    const SDL_Rect at{static_cast<int>(std::lround(centre.x - static_cast<float>(tw) / 2)),
                      static_cast<int>(std::lround(centre.y - static_cast<float>(th) / 2)), tw, th};
    SDL_RenderCopy(r, t, nullptr, &at);
  } else {
    const SDL_FRect at{centre.x - w / 2, centre.y - h / 2, w, h};
    SDL_RenderCopyF(r, t, nullptr, &at);
  }
  SDL_SetTextureColorMod(t, 255, 255, 255);
  SDL_SetTextureAlphaMod(t, 255);
  SDL_SetTextureBlendMode(t, mode);
}

struct Uv {
  float u0 = 0, v0 = 0, u1 = 1, v1 = 1;  // v0 is the top of the image
};

// Geometry of one textured shape in local units, turned into window vertices.
class Mesh {
 public:
  Mesh(const LocalToWindow& map, Rect rect, Uv uv, SDL_Color colour) : map_(map), rect_(rect), uv_(uv), colour_(colour) {}
  int Add(float x, float y) {
    const Vector2 p = map_(x, y);
    // Within 0..1: SDL refuses the whole geometry over a texture coordinate a rounding error past an edge.
    const float fu = rect_.width != 0 ? std::clamp((x - rect_.x) / rect_.width, 0.0f, 1.0f) : 0;
    const float fv = rect_.height != 0 ? std::clamp(1 - (y - rect_.y) / rect_.height, 0.0f, 1.0f) : 0;
    if (verts_ == kMaxVertices) return verts_ - 1;  // beyond any fill's fan
    vert_[verts_] = {{p.x, p.y}, colour_, {uv_.u0 + (uv_.u1 - uv_.u0) * fu, uv_.v0 + (uv_.v1 - uv_.v0) * fv}};
    return verts_++;
  }
  void Triangle(int a, int b, int c) {
    if (indices_ + 3 > kMaxIndices) return;
    index_[indices_++] = a, index_[indices_++] = b, index_[indices_++] = c;
  }
  void Quad(Rect r) {
    quad_ = verts_ == 0;
    const int a = Add(r.x, r.y), b = Add(r.x + r.width, r.y), c = Add(r.x + r.width, r.y + r.height), d = Add(r.x, r.y + r.height);
    Triangle(a, b, c);
    Triangle(a, c, d);
  }
  // solid: the texture is plain white, so an upright rectangle is a filled one.
  // direct: the window's pixels, when a lone quad goes straight into them.
  void Draw(SDL_Renderer* r, const SoftTarget* direct, SDL_Texture* t, bool solid = false) const {
    // Only a lone quad made by Quad: a fill's fan can have four corners too.
    if (quad_ && verts_ == 4 && indices_ == 6) {
      if (direct && DrawDirect(r, *direct, t, solid)) return;
      if (solid ? FillRectangle(r) : CopyRectangle(r, t)) return;
    }
    if (indices_ == 0) return;
    SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
    if (t) SDL_GetTextureBlendMode(t, &mode);
    if (mode == SDL_BLENDMODE_NONE && vert_[0].color.a < 255) SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    SDL_RenderGeometry(r, t, vert_, verts_, index_, indices_);
    if (t) SDL_SetTextureBlendMode(t, mode);
  }

  // A lone quad that is an upright rectangle, as window pixels, and its colour.
  bool Upright(SDL_FRect& rect, SDL_Color& colour) const {
    if (!quad_ || verts_ != 4 || indices_ != 6) return false;
    const SDL_Vertex &a = vert_[0], &b = vert_[1], &c = vert_[2], &d = vert_[3];
    if (std::abs(a.position.y - b.position.y) > 1e-3f || std::abs(a.position.x - d.position.x) > 1e-3f) return false;
    rect = {std::min(a.position.x, c.position.x), std::min(a.position.y, c.position.y), std::abs(c.position.x - a.position.x),
            std::abs(c.position.y - a.position.y)};
    colour = a.color;
    return true;
  }

  bool DrawDirect(SDL_Renderer* r, const SoftTarget& direct, SDL_Texture* t, bool solid) const {
    SDL_FRect rect;
    SDL_Color c;
    if (solid && Upright(rect, c)) {
      SDL_RenderFlush(r);
      SoftFill(direct, rect.x, rect.y, rect.w, rect.h, TintOf(c));
      return true;
    }
    const SoftImage* img = SoftOf(t);
    if (!img) return false;
    SDL_RenderFlush(r);
    // The quad's corners a (x, y), b (x + w, y) and d (x, y + h) carry its texture's corners.
    const SDL_Vertex &a = vert_[0], &b = vert_[1], &d = vert_[3];
    const float w = static_cast<float>(img->width), h = static_cast<float>(img->height);
    SoftDraw(direct, *img, {a.position.x, a.position.y}, {b.position.x, b.position.y}, {d.position.x, d.position.y},
             a.tex_coord.x * w, a.tex_coord.y * h, b.tex_coord.x * w, d.tex_coord.y * h, TintOf(a.color));
    return true;
  }

  bool FillRectangle(SDL_Renderer* r) const {
    SDL_FRect rect;
    SDL_Color c;
    if (!Upright(rect, c)) return false;
    SDL_SetRenderDrawColor(r, c.r, c.g, c.b, c.a);
    return SDL_RenderFillRectF(r, &rect) == 0;
  }

  // A lone quad that is an upright (or mirrored) rectangle is copied instead of
  // drawn as triangles: much cheaper for the software renderer.
  bool CopyRectangle(SDL_Renderer* r, SDL_Texture* t) const {
    if (!t) return false;
    const SDL_Vertex &a = vert_[0], &b = vert_[1], &c = vert_[2], &d = vert_[3];
    const float abx = b.position.x - a.position.x, aby = b.position.y - a.position.y;
    const float adx = d.position.x - a.position.x, ady = d.position.y - a.position.y;
    const float w = std::hypot(abx, aby), h = std::hypot(adx, ady);
    // Only unturned ones: the software renderer turns a copy through a temporary surface, slower than triangles.
    if (w < 0.5f || h < 0.5f || std::abs(aby) > 1e-3f * w || std::abs(adx) > 1e-3f * h) return false;
    int tw = 0, th = 0;
    if (SDL_QueryTexture(t, nullptr, nullptr, &tw, &th) != 0) return false;
    const float cx = (a.position.x + c.position.x) / 2, cy = (a.position.y + c.position.y) / 2;
    const bool mirrored = abx * ady - aby * adx > 0;  // the local y axis points down the window
    int flip = SDL_FLIP_NONE;
    if (a.tex_coord.x > c.tex_coord.x) flip |= SDL_FLIP_HORIZONTAL;
    if ((a.tex_coord.y < c.tex_coord.y) != mirrored) flip |= SDL_FLIP_VERTICAL;
    const float u = std::min(a.tex_coord.x, c.tex_coord.x), v = std::min(a.tex_coord.y, c.tex_coord.y);
    const SDL_Rect src{static_cast<int>(std::lround(u * tw)), static_cast<int>(std::lround(v * th)),
                       std::max(1, static_cast<int>(std::lround(std::abs(c.tex_coord.x - a.tex_coord.x) * tw))),
                       std::max(1, static_cast<int>(std::lround(std::abs(c.tex_coord.y - a.tex_coord.y) * th)))};
    const double angle = abx < 0 ? 180 : 0;
    SDL_SetTextureColorMod(t, a.color.r, a.color.g, a.color.b);
    SDL_SetTextureAlphaMod(t, a.color.a);
    SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
    SDL_GetTextureBlendMode(t, &mode);
    if (mode == SDL_BLENDMODE_NONE && a.color.a < 255) SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    bool ok;
    if (angle == 0 && flip == SDL_FLIP_NONE && std::abs(w - static_cast<float>(src.w)) < 1 &&
        std::abs(h - static_cast<float>(src.h)) < 1) {
      // Drawn at the texture's own size: a plain copy to whole pixels, no scaling.
      const SDL_Rect at{static_cast<int>(std::lround(cx - static_cast<float>(src.w) / 2)),
                        static_cast<int>(std::lround(cy - static_cast<float>(src.h) / 2)), src.w, src.h};
      ok = SDL_RenderCopy(r, t, &src, &at) == 0;
    } else {
      const SDL_FRect dst{cx - w / 2, cy - h / 2, w, h};
      ok = SDL_RenderCopyExF(r, t, &src, &dst, angle, nullptr, static_cast<SDL_RendererFlip>(flip)) == 0;
    }
    SDL_SetTextureColorMod(t, 255, 255, 255);
    SDL_SetTextureAlphaMod(t, 255);
    SDL_SetTextureBlendMode(t, mode);
    return ok;
  }

 private:
  const LocalToWindow& map_;
  Rect rect_;
  Uv uv_;
  SDL_Color colour_;
  // Fixed room, so drawing allocates nothing: a quad, or a fill's fan (at most 98 points).
  static constexpr int kMaxVertices = 128, kMaxIndices = 3 * kMaxVertices;
  SDL_Vertex vert_[kMaxVertices];
  int index_[kMaxIndices];
  int verts_ = 0, indices_ = 0;
  bool quad_ = false;  // the mesh is one rectangle made by Quad
};

// A filled image: the part of its rectangle the fill amount shows.
void FillMesh(Mesh& mesh, const Image& img, Rect r) {
  const FillShape shape = ImageFillShape(img, r);
  if (shape.empty) return;
  if (shape.isRect) return mesh.Quad(shape.rect);
  const int centre = mesh.Add(shape.fan[0].x, shape.fan[0].y);
  int prev = mesh.Add(shape.fan[1].x, shape.fan[1].y);
  for (size_t k = 2; k < shape.fan.size(); ++k) {
    const int next = mesh.Add(shape.fan[k].x, shape.fan[k].y);
    mesh.Triangle(centre, prev, next);
    prev = next;
  }
}

}  // namespace

// Textures of one kind by key (a sprite name, a text) and size class (pixels).
// A size that changes (a piece that grows, a popup that opens) is drawn from
// the nearest texture made so far, so animations do not make textures frame
// after frame. A size is made when the key has none yet, when the nearest
// would be stretched by half or more, or when it has held for a tenth of a
// second and the nearest is more than a few hundredths off (a tenth, if the
// key made one in the last second); only a couple of those a draw, so no
// frame makes many.
struct SdlBackend::TextureCache {
  struct Sized {
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0;
    uint64_t lastUsed = 0;
  };
  struct Entry {
    std::map<SizeClass, Sized> sizes;
    struct Asked {
      uint64_t draw = 0;  // the last draw that asked
      int run = 0;        // draws running that asked
    };
    // Sizes without a texture, a few at a time: a flat list keeps its room, so a
    // size that changes every frame (a pulsing piece) allocates nothing.
    std::vector<std::pair<SizeClass, Asked>> asked;
    Asked& AskedFor(SizeClass size) {
      for (auto& [s, a] : asked)
        if (s == size) return a;
      return asked.emplace_back(size, Asked{}).second;
    }
    uint64_t lastMade = 0;
  };
  struct Found {
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0;
    SizeClass size;  // the size class the texture was made for
  };
  static constexpr int kSteadyDraws = 6;  // a tenth of a second
  static constexpr int kMakesPerDraw = 2;
  int budget = kMakesPerDraw;
  std::unordered_map<std::string, Entry> entries;
  uint64_t* made = nullptr;
  // While checking what a frame shows: a key's first picture is made only
  // until this time (seconds, FrameSeconds) and, where bands may be painted
  // instead, only when small; otherwise the first one missed is noted and
  // nothing is returned. 0: made at once, as before.
  double deadline = 0;
  bool bands = false;
  // While checking what a frame shows: another size of a key already drawn
  // is made only when, at the pace of the makes so far, it is done by this
  // time (seconds, FrameSeconds); otherwise the nearest is drawn and the size
  // waits for a frame with room. 0: no limit.
  double resizeUntil = 0;
  // While checking what a frame shows: a key's first picture that would be
  // done past this time at that pace is not made for a frame that is drawn
  // (the frame waits, and makes it with the time a waiting frame has). 0: no limit.
  double drawnUntil = 0;
  double pixelSeconds = 0;  // how long a pixel of a picture took to make lately
  // Larger first pictures are painted in bands on several threads (whole, one
  // would be painted on one thread: a 160 x 170 button takes a few milliseconds).
  static constexpr long kWholePixels = 16384;
  bool missing = false;
  std::string missingKey;
  SizeClass missingSize;

  TextureCache(const TextureCache&) = delete;
  TextureCache& operator=(const TextureCache&) = delete;
  explicit TextureCache(uint64_t* counter) : made(counter) {}
  ~TextureCache() {
    for (auto& [key, e] : entries)
      for (auto& [size, t] : e.sizes)
        if (t.texture) FreeTexture(t.texture);
  }

  // first: the size to make when the key has no texture yet (a popup that
  // opens is made at the size it opens to); {0, 0}: the size asked for.
  template <class Make>
  Found Get(const std::string& key, SizeClass size, uint64_t draw, Make&& make, bool force = false, SizeClass first = {}) {
    Entry& e = entries[key];
    if (e.sizes.empty() && deadline > 0 && size.first > 0) {
      const SizeClass want = first.first > 0 ? first : size;
      const double now = FrameSeconds();
      // One that would keep a drawn frame past drawnUntil waits: the frame is held instead, and paints it.
      const bool late = now >= deadline || (drawnUntil > 0 && now + Estimate(want) > drawnUntil);
      if (late || (bands && static_cast<long>(want.first) * want.second > kWholePixels)) {
        if (!missing) {
          missing = true;
          missingKey = key;
          missingSize = want;
        }
        return {};
      }
    }
    if (e.sizes.empty() && first.first > 0 && first != size) {
      e.lastMade = draw;
      const double began = FrameSeconds();
      Sized made_{make(first)};
      ++*made;
      if (made_.texture) SDL_QueryTexture(made_.texture, nullptr, nullptr, &made_.w, &made_.h);
      Paced(began, made_);
      made_.lastUsed = draw;
      e.sizes.emplace(first, made_);
    }
    auto hit = e.sizes.find(size);
    if (hit == e.sizes.end()) {
      Entry::Asked& a = e.AskedFor(size);
      if (a.draw != draw) a.run = a.draw + 1 == draw ? a.run + 1 : 1;
      a.draw = draw;
      if (!e.sizes.empty() && !force) {
        const Found near = Nearest(e, size, draw);
        const float off = Off(near.size, size);
        const bool stretched = off > 0.4f && (near.size.first < size.first || near.size.second < size.second);
        // A size that holds gets its own picture unless the nearest is within a few
        // hundredths (a piece breathing at rest), or a tenth within a second of the last made.
        // Not for a pixel's difference either way (a small effect's size jittering across a pixel's edge).
        const bool pixelOff = std::abs(near.size.first - size.first) > 1 || std::abs(near.size.second - size.second) > 1;
        // Nor under a dozen pixels (a piece shrinking away): no one sees which picture stands in.
        const bool tiny = std::min(size.first, size.second) < 12 && size.second > 0;
        const bool steady = a.run >= kSteadyDraws && pixelOff && !tiny && off > (e.lastMade + 60 <= draw ? 0.04f : 0.1f);
        // A few makes a draw at most: the rest wait a frame or two, drawn from the nearest.
        if ((!stretched && !steady) || budget <= 0) return near;
        if (resizeUntil > 0 && FrameSeconds() + Estimate(size) > resizeUntil) {
          pixelSeconds *= 0.9;  // expects a little less next time, so one slow picture does not stop resizes for good
          return near;
        }
        --budget;
      }
      e.lastMade = draw;
      const double began = FrameSeconds();
      Sized made_{make(size)};
      ++*made;
      if (made_.texture) SDL_QueryTexture(made_.texture, nullptr, nullptr, &made_.w, &made_.h);
      Paced(began, made_);
      std::erase_if(e.asked, [&](const auto& a) { return a.first == size; });
      hit = e.sizes.emplace(size, made_).first;
    }
    hit->second.lastUsed = draw;
    return {hit->second.texture, hit->second.w, hit->second.h, size};
  }

  // How long a picture of this size is expected to take (a text's size class is its font size alone).
  double Estimate(SizeClass size) const { return pixelSeconds * size.first * std::max(size.second, size.first); }
  // Learns the pace from a picture made since `began`; a slow one is remembered a while, so the estimate errs long.
  // A tiny picture counts as 4 K pixels: what any make costs besides its pixels would make its pace absurd.
  void Paced(double began, const Sized& made_) {
    if (made_.w > 0 && made_.h > 0)
      pixelSeconds = std::max((FrameSeconds() - began) / std::max(static_cast<double>(made_.w) * made_.h, 4096.0),
                              pixelSeconds * 0.75);
  }

  // How far apart two sizes are: the larger of the logarithms of their ratios.
  static float Off(SizeClass a, SizeClass b) {
    auto part = [](int x, int y) {
      return std::abs(std::log(static_cast<float>(std::max(x, 1)) / static_cast<float>(std::max(y, 1))));
    };
    return std::max(part(a.first, b.first), part(a.second, b.second));
  }

  // The texture closest in size, a larger one before a smaller.
  static Found Nearest(Entry& e, SizeClass size, uint64_t draw) {
    Sized* best = nullptr;
    SizeClass bestSize;
    float bestCost = 1e30f;
    for (auto& [s, t] : e.sizes) {
      const float cost = Off(s, size) + (s.first < size.first ? 0.1f : 0);
      if (cost < bestCost) bestCost = cost, best = &t, bestSize = s;
    }
    if (!best) return {};
    best->lastUsed = draw;
    return {best->texture, best->w, best->h, bestSize};
  }

  // Small pictures drawn since the scene began (pieces at the sizes they
  // pass through, a number's glyphs) stay while it lasts: made again after
  // a pause they would be made, and allocated, chain after chain.
  static constexpr long kKeptPixels = 65536;
  uint64_t sceneBegan = 0;  // the draw count when the scene shown began

  // Sizes not drawn for a while go, and with them keys that have none left.
  void Evict(uint64_t draw, uint64_t age) {
    for (auto it = entries.begin(); it != entries.end();) {
      Entry& e = it->second;
      std::erase_if(e.asked, [&](const auto& a) { return a.second.draw + 2 < draw; });
      for (auto s = e.sizes.begin(); s != e.sizes.end();) {
        const bool kept = s->second.lastUsed >= sceneBegan && static_cast<long>(s->second.w) * s->second.h <= kKeptPixels;
        if (s->second.lastUsed + age < draw && !kept) {
          if (s->second.texture) FreeTexture(s->second.texture);
          s = e.sizes.erase(s);
        } else {
          ++s;
        }
      }
      if (e.sizes.empty() && e.asked.empty()) it = entries.erase(it);
      else ++it;
    }
  }
};

std::string FindDefaultFont() {
  std::vector<std::string> candidates;
  if (const char* env = std::getenv("BLOOMCHAIN_FONT"); env && *env) candidates.emplace_back(env);
  for (const char* p : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/dejavu/DejaVuSans.ttf",
                        "/usr/share/fonts/TTF/DejaVuSans.ttf", "/usr/local/share/fonts/DejaVuSans.ttf"})
    candidates.emplace_back(p);
  for (const std::string& c : candidates) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(c, ec)) return c;
  }
  return {};
}

std::string FindFallbackFont() {
  for (const char* p : {"/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
                        "/usr/share/fonts/truetype/droid/DroidSansFallback.ttf",
                        "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"}) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(p, ec)) return p;
  }
  return {};
}

SdlBackend::SdlBackend()
    : sprites_(std::make_unique<TextureCache>(&texturesMade_)), texts_(std::make_unique<TextureCache>(&texturesMade_)) {}

SdlBackend::~SdlBackend() {
  sprites_.reset();
  texts_.reset();
  for (auto& [k, t] : files_)
    FreeTexture(t);
  FreeTexture(white_);
  FreeTexture(particle_);
  for (auto& [k, f] : fonts_) TTF_CloseFont(f);
  for (auto& [k, f] : fallbackFonts_) TTF_CloseFont(f);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  if (ttfStarted_) TTF_Quit();
  if (sdlStarted_) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  if (sdlStarted_ && SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();  // frees what the drivers keep
}

bool SdlBackend::Open(const SdlOptions& options) {
  options_ = options;
  if (!options.art) {
    openError_ = OpenError::Other;
    error_ = "no art source";
    return false;
  }
  if (options.offscreen) {
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
    SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_OVERRIDE);
    // Without this the offscreen driver shows its window surface through a
    // GL texture, loading a software GL (and its compiler): slower start, 90 MB more.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
  }
  // Touches arrive as touches only, and the mouse never pretends to be a finger.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    openError_ = OpenError::NoDisplay;
    error_ = std::string("no display: ") + SDL_GetError();
    return false;
  }
  sdlStarted_ = true;
  fontPath_ = FindDefaultFont();
  if (fontPath_.empty()) {
    openError_ = OpenError::NoFont;
    error_ = "font DejaVuSans.ttf not found (install the Debian package fonts-dejavu-core or set BLOOMCHAIN_FONT)";
    return false;
  }
  if (TTF_Init() != 0) {
    openError_ = OpenError::Other;
    error_ = std::string("SDL_ttf: ") + TTF_GetError();
    return false;
  }
  ttfStarted_ = true;
  fallbackPath_ = FindFallbackFont();

  int w = options.windowWidth, h = options.windowHeight;
  if (w <= 0 || h <= 0) {
    w = options.logicalWidth;
    h = options.logicalHeight;
    SDL_Rect usable;
    if (!options.offscreen && SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.h > 0 && usable.h * 0.92 < h) {
      h = static_cast<int>(usable.h * 0.92);
      w = h * options.logicalWidth / options.logicalHeight;
    }
  }
  window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window_) {
    openError_ = OpenError::NoDisplay;
    error_ = std::string("cannot open a window: ") + SDL_GetError();
    return false;
  }
  SDL_SetWindowMinimumSize(window_, 180, 320);
  if (!options.offscreen) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer_) {
    openError_ = OpenError::Other;
    error_ = std::string("cannot create a renderer: ") + SDL_GetError();
    return false;
  }
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  SDL_RendererInfo info{};
  software_ = SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
  UpdateLetterbox();
  return true;
}

void SdlBackend::UpdateLetterbox() {
  int ow = 0, oh = 0;
  SDL_GetRendererOutputSize(renderer_, &ow, &oh);
  box_ = Letterbox::Fit(options_.logicalWidth, options_.logicalHeight, ow, oh);
}

void SdlBackend::HandleEvents() {
  int winW = 1, winH = 1;
  SDL_GetWindowSize(window_, &winW, &winH);
  UpdateLetterbox();
  // Window events come in window points; drawing happens in output pixels (they differ on high-density screens).
  auto fromPoints = [&](float x, float y) {
    return box_.WindowToScreen({x * static_cast<float>(box_.windowWidth) / std::max(winW, 1),
                                y * static_cast<float>(box_.windowHeight) / std::max(winH, 1)});
  };
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        closeRequested_ = true;
        appEvents_.push_back(AppEvent::Close);
        break;
      case SDL_APP_WILLENTERBACKGROUND: appEvents_.push_back(AppEvent::Leave); break;
      case SDL_APP_DIDENTERFOREGROUND: appEvents_.push_back(AppEvent::Return); break;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_MINIMIZED:
          case SDL_WINDOWEVENT_HIDDEN: appEvents_.push_back(AppEvent::Leave); break;
          case SDL_WINDOWEVENT_RESTORED:
          case SDL_WINDOWEVENT_SHOWN:
          case SDL_WINDOWEVENT_EXPOSED:
            if (left_) appEvents_.push_back(AppEvent::Return);
            break;
          case SDL_WINDOWEVENT_FOCUS_GAINED: appEvents_.push_back(AppEvent::Focus); break;
          case SDL_WINDOWEVENT_FOCUS_LOST: appEvents_.push_back(AppEvent::Blur); break;
          default: break;
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
        Queue({e.type == SDL_MOUSEBUTTONDOWN ? SdlInput::Kind::PointerDown : SdlInput::Kind::PointerUp,
               fromPoints(static_cast<float>(e.button.x), static_cast<float>(e.button.y))});
        break;
      case SDL_MOUSEMOTION:
        if (e.motion.which == SDL_TOUCH_MOUSEID) break;
        Queue({SdlInput::Kind::PointerMove, fromPoints(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y))});
        break;
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP: {
        // The first finger down is the pointer until it lifts; others are ignored.
        const Vector2 p = fromPoints(e.tfinger.x * winW, e.tfinger.y * winH);
        if (e.type == SDL_FINGERDOWN && activeFinger_ < 0) {
          activeFinger_ = 1;
          activeFingerId_ = e.tfinger.fingerId;
          Queue({SdlInput::Kind::PointerDown, p});
        } else if (activeFinger_ >= 0 && e.tfinger.fingerId == activeFingerId_) {
          Queue({e.type == SDL_FINGERUP ? SdlInput::Kind::PointerUp : SdlInput::Kind::PointerMove, p});
          if (e.type == SDL_FINGERUP) activeFinger_ = -1;
        }
        break;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        // Ctrl+V pastes the clipboard's text as typed text.
        if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_v && (e.key.keysym.mod & KMOD_CTRL) && SDL_HasClipboardText()) {
          if (char* clip = SDL_GetClipboardText()) {
            typed_ += clip;
            SDL_free(clip);
          }
          break;
        }
        if (e.key.repeat) break;
        const Key k = MapKey(e.key.keysym.sym);
        if (k != Key::None) Queue({e.type == SDL_KEYDOWN ? SdlInput::Kind::KeyDown : SdlInput::Kind::KeyUp, {}, k});
        break;
      }
      case SDL_TEXTINPUT: typed_ += e.text.text; break;
      case SDL_MOUSEWHEEL: {
        if (e.wheel.which == SDL_TOUCH_MOUSEID || e.wheel.y == 0) break;
        const float steps = static_cast<float>(e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y);
        Queue({SdlInput::Kind::Scroll, {}, Key::None, steps});
        break;
      }
      default: break;
    }
  }
}

void SdlBackend::PollInput(Engine& engine) {
  Input& in = engine.input();
  in.screenSize(options_.logicalWidth, options_.logicalHeight);
  while (!queued_.empty()) {
    const SdlInput e = queued_.front();
    queued_.pop_front();
    switch (e.kind) {
      case SdlInput::Kind::PointerDown: in.PointerMove(e.position); in.PointerDown(e.position); break;
      case SdlInput::Kind::PointerMove: in.PointerMove(e.position); break;
      case SdlInput::Kind::PointerUp: in.PointerUp(e.position); break;
      case SdlInput::Kind::KeyDown: in.KeyDown(e.key); break;
      case SdlInput::Kind::KeyUp: in.KeyUp(e.key); break;
      case SdlInput::Kind::Scroll: in.Scroll(e.steps); break;
    }
  }
  in.TextInput(typed_);
  typed_.clear();
}

void SdlBackend::FrameTimed(Engine& engine, const std::function<void()>& beforeFrame) {
  if (beforeFrame) beforeFrame();
  const double t0 = FrameSeconds();
  frameStart_ = t0;
  engine.Frame();
  const double spent = FrameSeconds() - t0;
  frameSeconds_ += spent;
  frameMs_.push_back(static_cast<float>(spent * 1000));
  ++framesRun_;
}

void SdlBackend::TellAppEvents(Engine& engine) {
  std::vector<AppEvent> events;
  events.swap(appEvents_);
  for (AppEvent a : events) {
    switch (a) {
      case AppEvent::Leave:
        if (left_) break;
        left_ = true;
        engine.ApplicationPause(true);
        break;
      case AppEvent::Return:
        if (!left_) break;
        left_ = false;
        engine.ApplicationPause(false);
        break;
      case AppEvent::Focus: engine.ApplicationFocus(true); break;
      case AppEvent::Blur: engine.ApplicationFocus(false); break;
      case AppEvent::Close: engine.ApplicationQuit(); break;
    }
  }
}

void SdlBackend::Run(Engine& engine, const std::function<void()>& beforeFrame) {
  const double step = engine.config().frameTime;
  const double freq = static_cast<double>(SDL_GetPerformanceFrequency());
  Uint64 prev = SDL_GetPerformanceCounter();
  double pending = step;  // the first frame runs at once
  while (!closeRequested_ && !engine.quitRequested()) {
    HandleEvents();
    TellAppEvents(engine);
    if (left_) {
      // Nothing runs while the window is away; the time away is counted on return.
      SDL_WaitEventTimeout(nullptr, 200);
      prev = SDL_GetPerformanceCounter();
      continue;
    }
    const Uint64 now = SDL_GetPerformanceCounter();
    pending += std::min(static_cast<double>(now - prev) / freq, 0.25);  // a stall is not caught up in full
    prev = now;
    int due = static_cast<int>(pending / step);
    pending -= due * step;
    if (due > 4) due = 4;
    for (int i = 0; i < due && !engine.quitRequested(); ++i) {
      drawThisFrame_ = i == due - 1;
      FrameTimed(engine, beforeFrame);
    }
    if (due > 0 && !held_) SDL_RenderPresent(renderer_);
    else SDL_Delay(1);
  }
  // The game asked to quit itself (or the window closed): the app is closing.
  if (!closeRequested_) engine.ApplicationQuit();
  TellAppEvents(engine);
  drawThisFrame_ = true;
}

void SdlBackend::RunFrames(Engine& engine, int n, const std::function<void()>& beforeFrame) {
  for (int i = 0; i < n && !engine.quitRequested(); ++i) {
    HandleEvents();
    TellAppEvents(engine);
    drawThisFrame_ = true;
    FrameTimed(engine, beforeFrame);
    if (i + 1 < n && !held_) SDL_RenderPresent(renderer_);
  }
}

void SdlBackend::Draw(Engine& engine) {
  if (!drawThisFrame_ || !renderer_) return;
  const double t0 = FrameSeconds();
  Render(engine);
  drawSeconds_ += FrameSeconds() - t0;
}

void SdlBackend::Render(Engine& engine) {
  UpdateLetterbox();
  ++drawCount_;
  SDL_RenderSetClipRect(renderer_, nullptr);
  double mark = FrameSeconds();
  auto phase = [&](double& into) {
    const double now = FrameSeconds();
    into = (now - mark) * 1000;
    mark = now;
  };
  phases_ = {};
  list_.Build(engine.world(), box_);
  phase(phases_.walk);
  held_ = false;
  const bool whole = PaintShown();
  phase(phases_.look);
  if (!whole) {
    sprites_->budget = texts_->budget = TextureCache::kMakesPerDraw;
    // A new scene whose art is being painted: the screen before it fades
    // towards dark meanwhile, a frame that moves instead of one that stops.
    if (changing_ && FadeOut()) {
      ++framesFaded_;
      return;
    }
    // The window keeps the last frame while what this one shows is painted.
    held_ = true;
    ++framesHeld_;
    return;
  }
  if (changing_) {
    changing_ = false;
    // Faded out: the new scene comes up from as dark over a few frames.
    fadeIn_ = brightness_ < 1 ? kFadeInFrames : 0;
  }
  const SDL_Color bg = ToSdl(list_.background());
  // The bars beside the picture (a window or screen of another shape) take the
  // scene's background, not black; without bars the fill below covers it all.
  if (box_.offsetX >= 0.5f || box_.offsetY >= 0.5f) {
    SDL_SetRenderDrawColor(renderer_, bg.r, bg.g, bg.b, 255);
    SDL_RenderClear(renderer_);
  }
  const SDL_Rect screen{static_cast<int>(std::lround(box_.offsetX)), static_cast<int>(std::lround(box_.offsetY)),
                        static_cast<int>(std::lround(box_.logicalWidth * box_.scale)),
                        static_cast<int>(std::lround(box_.logicalHeight * box_.scale))};
  SDL_RenderSetClipRect(renderer_, &screen);
  direct_ = DirectTarget(screen, target_);
  // Opaque, so not blended: a blended fill of the whole screen costs the software renderer milliseconds.
  // Left out under an opaque picture that covers the whole screen (a level's scene), which is drawn first anyway.
  if (!CoversScreen(screen)) {
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer_, bg.r, bg.g, bg.b, 255);
    SDL_RenderFillRect(renderer_, &screen);
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  }
  Execute(list_);
  phase(phases_.raster);
  if (fadeIn_ > 0) {
    // The last of them as the scene's art is.
    const float dark = (1 - brightness_) * static_cast<float>(--fadeIn_) / kFadeInFrames;
    if (Direct()) SoftFill(target_, 0, 0, static_cast<float>(target_.x1), static_cast<float>(target_.y1), {0, 0, 0, static_cast<uint8_t>(std::lround(dark * 255)), true});
  }
  SDL_RenderFlush(renderer_);
  phase(phases_.fade);
  PrepareAhead(engine);
  phase(phases_.ahead);
  direct_ = false;
  SDL_RenderSetClipRect(renderer_, nullptr);
  sprites_->budget = texts_->budget = TextureCache::kMakesPerDraw;
  // Textures not drawn for a while go, so changing numbers and sizes do not pile up.
  if (drawCount_ % 30 == 0) {
    sprites_->Evict(drawCount_, 600);
    texts_->Evict(drawCount_, 120);
  }
  phase(phases_.evict);
}

bool SdlBackend::CoversScreen(const SDL_Rect& screen) {
  // Only straight into the window's pixels, where an upright opaque copy writes every pixel it covers.
  if (!Direct() || list_.items().empty()) return false;
  const DrawItem& item = list_.items().front();
  if (item.kind != DrawItem::Kind::Sprite || !item.renderer || !item.art || ToSdl(item.color).a != 255) return false;
  const Sprite& s = *item.renderer->sprite;
  if ((s.textureRect.width > 0 && s.textureRect.height > 0) || PlainArt(*item.art)) return false;
  const Rect b = item.rect;
  const Vector2 o = item.map(b.x, b.y), right = item.map(b.x + b.width, b.y), up = item.map(b.x, b.y + b.height);
  if (std::abs(right.y - o.y) > 1e-3f || std::abs(up.x - o.x) > 1e-3f) return false;
  // The size DrawSprite asks for, so the picture found is the one it draws.
  const float w = std::hypot(right.x - o.x, right.y - o.y), h = std::hypot(up.x - o.x, up.y - o.y);
  int tw = 1, th = 1;
  const SoftImage* img = SoftOf(SpriteTexture(*item.art, w, h, tw, th));
  if (!img || !img->opaque) return false;
  // Drawn at its texels' size when within a pixel of it, centred: a pixel of slack each side.
  const float hw = std::min(w, static_cast<float>(img->width)) / 2 - 1, hh = std::min(h, static_cast<float>(img->height)) / 2 - 1;
  const float cx = (o.x + right.x) / 2, cy = (o.y + up.y) / 2;
  return cx - hw <= static_cast<float>(screen.x) && cx + hw >= static_cast<float>(screen.x + screen.w) &&
         cy - hh <= static_cast<float>(screen.y) && cy + hh >= static_cast<float>(screen.y + screen.h);
}

bool SdlBackend::Prepared(const WantedPicture& p) {
  const std::string& name = *p.art;
  if (ArtFile(name) || PlainArt(name)) return true;
  key_.assign(options_.art->Alike(name));  // a picture alike shares the texture
  auto it = sprites_->entries.find(key_);
  if (it == sprites_->entries.end() || it->second.sizes.empty()) return false;
  // In use, or about to be: not dropped while its screen may open.
  for (auto& [size, t] : it->second.sizes) t.lastUsed = std::max(t.lastUsed, drawCount_);
  return true;
}

void SdlBackend::Prepare(Engine& engine, bool shownOnly) {
  if (!renderer_) return;
  UpdateLetterbox();
  engine.ui().Layout();  // the new scene's canvases placed and sized as their first frame will have them
  if (shownOnly) {
    list_.Build(engine.world(), box_);
    for (const DrawItem& item : list_.items()) {
      if (item.kind != DrawItem::Kind::Image || !item.art) continue;
      const WantedPicture p{item.art, item.restWidth, item.restHeight};
      if (p.width < 1 || p.height < 1 || Prepared(p)) continue;
      int w, h;
      SpriteTexture(*p.art, p.width, p.height, w, h);
    }
    sprites_->budget = TextureCache::kMakesPerDraw;
    return;
  }
  WantedPictures(engine.world(), box_, wanted_);
  for (const WantedPicture& p : wanted_) {
    if (p.width < 1 || p.height < 1 || Prepared(p)) continue;
    int w, h;
    SpriteTexture(*p.art, p.width, p.height, w, h);
    sprites_->budget = TextureCache::kMakesPerDraw;
  }
}

bool SdlBackend::FadeOut() {
  // Straight into the window's pixels only, which still hold the frame last shown.
  SoftTarget whole;
  if (!DirectTarget({0, 0, 1 << 20, 1 << 20}, whole)) return false;
  constexpr uint8_t kStep = 18;  // 7% darker a frame: a quarter as bright after twenty
  if (brightness_ > 0.2f) {
    SoftFill(whole, 0, 0, static_cast<float>(whole.x1), static_cast<float>(whole.y1), {0, 0, 0, kStep, true});
    brightness_ *= 1 - kStep / 255.0f;
  }
  return true;
}

void SdlBackend::SceneLoaded(Engine&) {
  // Its first frames paint its pictures (PaintShown) while the last screen fades out.
  changing_ = true;
  brightness_ = 1;
  fadeIn_ = 0;
  sprites_->sceneBegan = texts_->sceneBegan = drawCount_ + 1;
  digitSizes_.clear();  // its digits may go with the scene
  ahead_.Stop();
  aheadWhole_ = false;
  shown_.Stop();
  shownWhole_ = false;
  heldFrames_ = 0;
}

bool SdlBackend::PaintShown() {
  // Pictures are made until 6 ms into the frame (a waiting frame draws
  // nothing else), so even a frame that waits stays under 8 ms; at least a
  // millisecond and a half a frame, so a slow machine still gets on.
  // A frame that is drawn still has its drawing to do (2 ms or so): what it
  // makes is done by 4.5 ms, another size of a picture by 3.5 ms.
  constexpr double kFrameEnd = 0.006, kLeast = 0.0015, kDrawnEnd = 0.0045, kResizeEnd = 0.0035;
  constexpr int kMaxHeldFrames = 60;  // then the rest are made at once
  const double now = FrameSeconds();
  // A scene change's frames fade the screen too (half a millisecond): they paint until 5.5 ms.
  const double until = std::max(frameStart_ + kFrameEnd - (changing_ ? 0.0005 : 0), now + kLeast);
  for (TextureCache* c : {sprites_.get(), texts_.get()}) {
    // A small picture is made whole: begun only while one still fits.
    c->deadline = until - 0.001;
    c->missing = false;
    // Another size of one drawn already (an effect that grows) may wait: the nearest stands in.
    c->resizeUntil = frameStart_ + kResizeEnd;
    c->drawnUntil = frameStart_ + kDrawnEnd;
  }
  sprites_->bands = true;
  missingArt_.clear();
  dry_ = true;
  // What each item looks up is kept, so the draw that follows finds it without looking again.
  looked_.resize(list_.items().size());
  for (lookItem_ = 0; lookItem_ < list_.items().size(); ++lookItem_) {
    const DrawItem& item = list_.items()[lookItem_];
    lookSlot_ = 0;
    switch (item.kind) {
      case DrawItem::Kind::Sprite: DrawSprite(item); break;
      case DrawItem::Kind::Image: DrawImage(item); break;
      case DrawItem::Kind::Text: DrawText(*item.text, item.rect, item.fontUnit, item.map); break;
      default: break;
    }
  }
  lookItem_ = kNoItem;
  dry_ = false;
  for (TextureCache* c : {sprites_.get(), texts_.get()}) c->deadline = c->resizeUntil = c->drawnUntil = 0;
  sprites_->bands = false;
  if (!sprites_->missing && !texts_->missing) {
    heldFrames_ = 0;
    shown_.Stop();
    shownWhole_ = false;
    looksKept_ = true;
    return true;
  }
  if (!missingArt_.empty()) {
    // A large picture: painted a band at a time (on several threads), then it joins the textures.
    const SizeClass size = sprites_->missingSize;
    const bool same = shownKey_ == sprites_->missingKey && shown_.width() == size.first && shown_.height() == size.second;
    if (!same || (!shown_.busy() && !shownWhole_)) {
      shownKey_ = sprites_->missingKey;
      shownQuarter_ = missingQuarter_;
      shownWhole_ = false;
      // Bands of 32 K pixels: the art source paints one on several threads in well under a millisecond.
      shown_.Start(missingArt_, size.first, size.second, 32768);
    }
    bool painted = false;
    if (!shownWhole_) {
      // One band at least, then those that still fit before the frame's end.
      shownWhole_ = shown_.Continue(*options_.art, 0, FrameSeconds) || shown_.Continue(*options_.art, until, FrameSeconds, true);
      painted = true;
    }
    // A large picture finished late in a frame joins the textures at the start of the next
    // (turning a screenful of pixels into a texture takes a few milliseconds).
    if (shownWhole_ && (!painted || static_cast<long>(size.first) * size.second <= 262144)) {
      shownWhole_ = false;
      TextureCache::Sized made{TextureFromImage(renderer_, Turned(std::move(shown_.image()), shownQuarter_), software_)};
      ++texturesMade_;
      if (made.texture) SDL_QueryTexture(made.texture, nullptr, nullptr, &made.w, &made.h);
      made.lastUsed = drawCount_;
      TextureCache::Entry& e = sprites_->entries[shownKey_];
      e.lastMade = drawCount_;
      e.sizes.emplace(size, made);
    }
  }
  if (++heldFrames_ >= kMaxHeldFrames) {
    heldFrames_ = 0;
    shown_.Stop();
    shownWhole_ = false;
    return true;
  }
  return false;
}

void SdlBackend::PrepareAll(Engine& engine) { Prepare(engine, false); }

void SdlBackend::PrepareAhead(Engine& engine) {
  // Only in a frame's spare time: never past 3.5 ms since it began, so a
  // frame that paints ahead stays as quick as most (a cascade's busy frames
  // paint nothing ahead), and a band is begun only when it fits.
  constexpr double kFrameEnd = 0.0035;
  const double now = FrameSeconds();
  const double until = frameStart_ + kFrameEnd;
  if (until <= now) return;
  if (ahead_.busy() || aheadWhole_) {
    // Made meanwhile by other means (a frame that showed it, PrepareAll): no more bands for it.
    auto made = sprites_->entries.find(aheadKey_);
    if (made != sprites_->entries.end() && made->second.sizes.count({ahead_.width(), ahead_.height()})) {
      ahead_.Stop();
      aheadWhole_ = false;
    }
  }
  if (!ahead_.busy() && !aheadWhole_) {
    // Every eighth draw (the walk costs), or at once while the last walk found work:
    // what the canvases may show and is not made yet.
    if (drawCount_ % 8 != 0 && !aheadFound_) return;
    aheadFound_ = false;
    // Effects first: one may show with the first chain, a closed popup only later.
    StartEffectAhead(engine);
    WantedPictures(engine.world(), box_, wanted_);
    for (const WantedPicture& p : wanted_) {
      if (ahead_.busy()) break;
      if (p.width < 1 || p.height < 1 || Prepared(p)) continue;
      const SizeClass size = PictureSize(p.width, p.height);
      // Bands of 32 K pixels: the art source paints one on several threads in well under a millisecond.
      ahead_.Start(options_.art->Alike(*p.art), size.first, size.second, 32768);
      aheadKey_ = ahead_.name();
      aheadQuarter_ = 0;
      aheadFound_ = true;
      break;
    }
    if (!ahead_.busy()) return;
  }
  if (aheadWhole_) {
    // Only where it fits at the pace joins took so far (fresh memory for a
    // texture can cost many times more on a busy machine), or after a couple
    // of seconds of frames without room.
    const double pixels = static_cast<double>(ahead_.width()) * ahead_.height();
    if (now + joinPixelSeconds_ * pixels > frameStart_ + kJoinEnd && ++joinWaits_ < 120) return;
    joinWaits_ = 0;
    aheadWhole_ = false;
  } else {
    if (!ahead_.Continue(*options_.art, until, FrameSeconds, true)) return;
    // A large one joins the textures in the next frame's spare time: making its texture takes a millisecond or two.
    if (static_cast<long>(ahead_.width()) * ahead_.height() > 65536) {
      aheadWhole_ = true;
      return;
    }
  }
  // Whole: it joins the textures as if it had been drawn at that size.
  TextureCache::Entry& e = sprites_->entries[aheadKey_];
  const SizeClass size{ahead_.width(), ahead_.height()};
  if (e.sizes.count(size)) return;
  const double joinBegan = FrameSeconds();
  TextureCache::Sized made{TextureFromImage(renderer_, Turned(std::move(ahead_.image()), aheadQuarter_), software_)};
  ++texturesMade_;
  if (made.texture) SDL_QueryTexture(made.texture, nullptr, nullptr, &made.w, &made.h);
  made.lastUsed = drawCount_;
  e.sizes.emplace(size, made);
  // The pace of joins, a slow one remembered a while so the estimate errs long.
  if (made.w > 0 && made.h > 0)
    joinPixelSeconds_ = std::max((FrameSeconds() - joinBegan) / (static_cast<double>(made.w) * made.h), joinPixelSeconds_ * 0.75);
}

void SdlBackend::StartEffectAhead(Engine& engine) {
  const Camera* cam = Camera::main(engine.world());
  if (!cam) return;
  const LocalToWindow map{{}, cam, &box_};
  const Vector2 o = map(0, 0);
  engine.sprites().ForEach([&](const Sprite& s) {
    if (ahead_.busy() || !s.madeAhead || ArtFile(s.name)) return;
    const Vector2 right = map(s.size.x, 0), up = map(0, s.size.y);
    const SizeClass size = PictureSize(std::hypot(right.x - o.x, right.y - o.y), std::hypot(up.x - o.x, up.y - o.y));
    for (int quarter : {0, 1}) {
      if (quarter && !s.turns) break;
      // Keyed as DrawSprite looks it up (a quarter turn as NAME@1).
      key_.assign(options_.art->Alike(s.name));
      if (quarter) key_.append("@1");
      if (auto it = sprites_->entries.find(key_); it != sprites_->entries.end())
        if (auto made = it->second.sizes.find(size); made != it->second.sizes.end()) {
          made->second.lastUsed = std::max(made->second.lastUsed, drawCount_);  // kept while it may show
          continue;
        }
      ahead_.Start(options_.art->Alike(s.name), size.first, size.second, 32768);
      aheadKey_ = key_;
      aheadQuarter_ = quarter;
      aheadFound_ = true;
      return;
    }
  });
}

bool SdlBackend::DirectTarget(const SDL_Rect& clip, SoftTarget& target) const {
  if (!software_ || SDL_GetRenderTarget(renderer_)) return false;
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface || SDL_MUSTLOCK(surface) || surface->format->BytesPerPixel != 4 || surface->format->Rmask != 0xff0000u ||
      surface->format->Gmask != 0xff00u || surface->format->Bmask != 0xffu)
    return false;
  target.pixels = static_cast<uint32_t*>(surface->pixels);
  target.pitch = surface->pitch / 4;
  target.x0 = std::max(clip.x, 0);
  target.y0 = std::max(clip.y, 0);
  target.x1 = std::min(clip.x + clip.w, surface->w);
  target.y1 = std::min(clip.y + clip.h, surface->h);
  return true;
}

SDL_Texture* SdlBackend::ArtFile(const std::string& name) {
  auto [it, added] = files_.try_emplace(name, nullptr);
  if (added && !options_.dataFolder.empty() && name.find("..") == std::string::npos) {
    const std::string file = (std::filesystem::path(options_.dataFolder) / "art" / (name + ".png")).string();
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec)) {
      SDL_Surface* loaded = IMG_Load(file.c_str());
      it->second = MakeTexture(renderer_, loaded, software_);
      SDL_FreeSurface(loaded);
    }
  }
  return it->second;
}

SDL_Texture* SdlBackend::SpriteTexture(const std::string& name, float pixelW, float pixelH, int& w, int& h, int quarter,
                                       float restW, float restH) {
  if (SDL_Texture* t = nullptr; Recall(t, w, h)) return t;
  SDL_Texture* t = FindSpriteTexture(name, pixelW, pixelH, w, h, quarter, restW, restH);
  Remember(t, w, h);
  return t;
}

SDL_Texture* SdlBackend::FindSpriteTexture(const std::string& name, float pixelW, float pixelH, int& w, int& h, int quarter,
                                           float restW, float restH) {
  // Real art wins when it exists: <data>/art/NAME.png.
  if (SDL_Texture* file = ArtFile(name)) {
    SDL_QueryTexture(file, nullptr, nullptr, &w, &h);
    return file;
  }
  const SizeClass size = PictureSize(pixelW, pixelH);
  const SizeClass first = restW > 0 && restH > 0 ? PictureSize(restW, restH) : SizeClass{};
  // The key in a kept buffer: looking up art that is made already allocates
  // nothing. Names whose pictures are alike share it.
  key_.assign(options_.art->Alike(name));
  if (quarter) key_.append("@").push_back(static_cast<char>('0' + quarter));
  const TextureCache::Found f = sprites_->Get(key_, size, drawCount_,
                                              [&](SizeClass s) {
    return TextureFromImage(renderer_, Turned(options_.art->Sprite(name, s.first, s.second), quarter), software_);
  }, false, first);
  if (!f.texture && sprites_->missing && missingArt_.empty() && sprites_->missingKey == key_) {
    missingArt_ = name;
    missingQuarter_ = quarter;
  }
  w = f.w;
  h = f.h;
  return f.texture;
}

SDL_Texture* SdlBackend::SheetTexture(const Sprite& sprite, int& w, int& h) {
  if (SDL_Texture* t = nullptr; Recall(t, w, h)) return t;
  SDL_Texture* t = FindSheetTexture(sprite, w, h);
  Remember(t, w, h);
  return t;
}

SDL_Texture* SdlBackend::FindSheetTexture(const Sprite& sprite, int& w, int& h) {
  const std::string& name = sprite.texture.empty() ? sprite.name : sprite.texture;
  if (SDL_Texture* file = ArtFile(name)) {
    SDL_QueryTexture(file, nullptr, nullptr, &w, &h);
    return file;
  }
  // A sheet without a file: drawn once at its pixels-per-unit size, so texture rectangles count as in the sheet.
  const Rect& tr = sprite.textureRect;
  const SizeClass size{std::clamp(static_cast<int>(std::ceil(tr.x + tr.width)), 4, 2048),
                       std::clamp(static_cast<int>(std::ceil(tr.y + tr.height)), 4, 2048)};
  key_.assign("sheet:").append(name);
  const TextureCache::Found f = sprites_->Get(key_, {0, 0}, drawCount_, [&](SizeClass) {
    return TextureFromImage(renderer_, options_.art->Sprite(name, size.first, size.second), software_);
  });
  w = f.w;
  h = f.h;
  return f.texture;
}

bool SdlBackend::PlainArt(const std::string& name) {
  auto [it, added] = plain_.try_emplace(name, false);
  if (added && !ArtFile(name)) {
    const ArtImage small = options_.art->Sprite(name, 8, 8);
    it->second = std::all_of(small.rgba.begin(), small.rgba.end(), [](uint8_t v) { return v == 255; });
  }
  return it->second;
}

SDL_Texture* SdlBackend::WhiteTexture() {
  if (!white_) {
    ArtImage img;
    img.width = img.height = 4;
    img.rgba.assign(64, 255);
    white_ = TextureFromImage(renderer_, img, software_);
  }
  return white_;
}

SDL_Texture* SdlBackend::ParticleTexture() {
  if (!particle_) particle_ = TextureFromImage(renderer_, options_.art->Particle(32), software_);
  return particle_;
}

void SdlBackend::Execute(const DrawList& list) {
  // A sprite's clip narrows the screen's: the direct target's bounds and the renderer's rectangle alike.
  const SoftTarget whole = target_;
  SDL_Rect screen;
  SDL_RenderGetClipRect(renderer_, &screen);
  bool clipped = false;
  auto clipTo = [&](const WindowClip* c) {
    if (!c && !clipped) return;
    SDL_RenderFlush(renderer_);
    target_ = whole;
    SDL_Rect rect = screen;
    if (c) {
      const int x0 = static_cast<int>(std::lround(c->x0)), y0 = static_cast<int>(std::lround(c->y0));
      const int x1 = static_cast<int>(std::lround(c->x1)), y1 = static_cast<int>(std::lround(c->y1));
      target_.x0 = std::max(target_.x0, x0), target_.y0 = std::max(target_.y0, y0);
      target_.x1 = std::max(target_.x0, std::min(target_.x1, x1)), target_.y1 = std::max(target_.y0, std::min(target_.y1, y1));
      const SDL_Rect want{x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
      if (!SDL_IntersectRect(&screen, &want, &rect)) rect = {screen.x, screen.y, 0, 0};
    }
    SDL_RenderSetClipRect(renderer_, &rect);
    clipped = c != nullptr;
  };
  bool inParticles = false;
  const bool recall = looksKept_ && &list == &list_ && looked_.size() == list.items().size();
  for (size_t i = 0; i < list.items().size(); ++i) {
    const DrawItem& item = list.items()[i];
    if (recall) lookItem_ = i, lookSlot_ = 0;
    const bool particle = item.kind == DrawItem::Kind::Particle;
    if (particle && !inParticles) BeginParticles();
    if (!particle && inParticles) EndParticles();
    inParticles = particle;
    switch (item.kind) {
      case DrawItem::Kind::ClipOn: clipTo(&item.clip); break;
      case DrawItem::Kind::ClipOff: clipTo(nullptr); break;
      case DrawItem::Kind::Sprite: DrawSprite(item); break;
      case DrawItem::Kind::Particle: DrawParticle(item); break;
      case DrawItem::Kind::Image: DrawImage(item); break;
      case DrawItem::Kind::Text: DrawText(*item.text, item.rect, item.fontUnit, item.map); break;
    }
  }
  lookItem_ = kNoItem;
  looksKept_ = false;
  if (inParticles) EndParticles();
  clipTo(nullptr);
}

bool SdlBackend::Recall(SDL_Texture*& t, int& w, int& h, int* pixels) {
  if (lookItem_ == kNoItem || dry_ || lookSlot_ >= kLookSlots) return false;
  const Looked& l = looked_[lookItem_][static_cast<size_t>(lookSlot_++)];
  t = l.texture, w = l.w, h = l.h;
  if (pixels) *pixels = l.pixels;
  return true;
}

void SdlBackend::Remember(SDL_Texture* t, int w, int h, int pixels) {
  if (lookItem_ == kNoItem || !dry_ || lookSlot_ >= kLookSlots) return;
  looked_[lookItem_][static_cast<size_t>(lookSlot_++)] = {t, w, h, pixels};
}

void SdlBackend::DrawSprite(const DrawItem& item) {
  const SpriteRenderer* r = item.renderer;
  const Sprite& s = *r->sprite;
  const Rect b = item.rect;
  const LocalToWindow& map = item.map;
  const bool sheet = s.textureRect.width > 0 && s.textureRect.height > 0;
  int tw = 1, th = 1;
  SDL_Texture* tex = nullptr;
  const std::string& name = *item.art;
  const bool solid = !sheet && PlainArt(name);
  if (sheet) {
    tex = SheetTexture(s, tw, th);
  } else if (solid) {
    tex = WhiteTexture();
  } else {
    const Vector2 o = map(b.x, b.y), right = map(b.x + b.width, b.y), up = map(b.x, b.y + b.height);
    const float w = std::hypot(right.x - o.x, right.y - o.y), h = std::hypot(up.x - o.x, up.y - o.y);
    // A quarter turn (a stripe's line standing up) is drawn from art turned
    // the same way: the software renderer copies it far faster than it
    // draws turned triangles.
    const float turn = std::atan2(o.y - right.y, right.x - o.x) / mathf::Deg2Rad;
    const int quarter = static_cast<int>(std::lround(turn / 90));
    const bool mirrored = (right.x - o.x) * (up.y - o.y) - (right.y - o.y) * (up.x - o.x) > 0;
    if (quarter != 0 && std::abs(turn - 90.0f * quarter) < 0.5f && !mirrored && !r->flipX && !r->flipY) {
      SDL_Texture* t = SpriteTexture(name, w, h, tw, th, (quarter + 4) % 4);
      if (t && !dry_) {
        const Vector2 c = map(b.x + b.width / 2, b.y + b.height / 2);
        const bool upright = quarter % 2 == 0;
        CopyUpright(renderer_, Direct(), t, c, upright ? w : h, upright ? h : w, ToSdl(item.color));
      }
      return;
    }
    tex = SpriteTexture(name, w, h, tw, th);
  }
  if (!tex || dry_) return;
  Uv uv;
  if (sheet) {
    // Texture rectangles count from the lower left, as sprite sheets do.
    uv = {s.textureRect.x / tw, 1 - (s.textureRect.y + s.textureRect.height) / th,
          (s.textureRect.x + s.textureRect.width) / tw, 1 - s.textureRect.y / th};
  }
  if (r->flipX) std::swap(uv.u0, uv.u1);
  if (r->flipY) std::swap(uv.v0, uv.v1);
  Mesh mesh(map, b, uv, ToSdl(item.color));
  mesh.Quad(b);
  mesh.Draw(renderer_, Direct(), tex, solid);
}

void SdlBackend::BeginParticles() {
  particleSoft_ = Direct() ? SoftOf(ParticleTexture()) : nullptr;
  if (particleSoft_) SDL_RenderFlush(renderer_);
  particleVerts_.clear();
  particleIndices_.clear();
}

void SdlBackend::DrawParticle(const DrawItem& item) {
  const float half = item.half;
  const Vector2 w = item.centre;
  const SDL_Color col = ToSdl(item.color);
  if (const SoftImage* soft = particleSoft_) {
    const float side = static_cast<float>(soft->width);
    SoftDraw(target_, *soft, {w.x - half, w.y - half}, {w.x + half, w.y - half}, {w.x - half, w.y + half}, 0, 0, side,
             side, TintOf(col));
    return;
  }
  const int base = static_cast<int>(particleVerts_.size());
  particleVerts_.push_back({{w.x - half, w.y - half}, col, {0, 0}});
  particleVerts_.push_back({{w.x + half, w.y - half}, col, {1, 0}});
  particleVerts_.push_back({{w.x + half, w.y + half}, col, {1, 1}});
  particleVerts_.push_back({{w.x - half, w.y + half}, col, {0, 1}});
  particleIndices_.insert(particleIndices_.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

void SdlBackend::EndParticles() {
  if (!particleIndices_.empty())
    SDL_RenderGeometry(renderer_, ParticleTexture(), particleVerts_.data(), static_cast<int>(particleVerts_.size()),
                       particleIndices_.data(), static_cast<int>(particleIndices_.size()));
  particleVerts_.clear();
  particleIndices_.clear();
}

TTF_Font* SdlBackend::Font(int pixels, int outline) {
  TTF_Font*& f = fonts_[{pixels, outline}];
  if (!f) {
    f = TTF_OpenFont(fontPath_.c_str(), pixels);
    if (f && outline > 0) TTF_SetFontOutline(f, outline);
  }
  return f;
}

TTF_Font* SdlBackend::FallbackFont(int pixels, int outline) {
  TTF_Font*& f = fallbackFonts_[{pixels, outline}];
  if (!f) {
    f = TTF_OpenFont(fallbackPath_.c_str(), pixels);
    if (f && outline > 0) TTF_SetFontOutline(f, outline);
  }
  return f;
}

bool SdlBackend::LacksGlyphs(const std::string& text) {
  TTF_Font* font = Font(32, 0);
  if (!font) return false;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    if (len == 1 || i + len > text.size()) {
      i += 1;
      continue;
    }
    Uint32 cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += len;
    if (cp >= 0x20 && !TTF_GlyphIsProvided32(font, cp)) return true;
  }
  return false;
}

SDL_Texture* SdlBackend::TextTexture(const std::string& text, int& pixels, int outline, int& w, int& h, int wrap,
                                      int align) {
  if (SDL_Texture* t = nullptr; Recall(t, w, h, &pixels)) return t;
  SDL_Texture* t = FindTextTexture(text, pixels, outline, w, h, wrap, align);
  Remember(t, w, h, pixels);
  return t;
}

SDL_Texture* SdlBackend::FindTextTexture(const std::string& text, int& pixels, int outline, int& w, int& h, int wrap,
                                         int align, bool exact) {
  // "outline:wrap/align:text" (or "outline::text" without wrapping), in a kept buffer.
  char head[40];
  const int n = wrap > 0 ? std::snprintf(head, sizeof head, "%d:%d/%d:", outline, wrap, align)
                         : std::snprintf(head, sizeof head, "%d::", outline);
  key_.assign(head, static_cast<size_t>(n)).append(text);
  const TextureCache::Found f =
      texts_->Get(key_, {pixels, 0}, drawCount_, [&](SizeClass size) -> SDL_Texture* {
        // The outline grows with the size, about a fourteenth of it.
        const int edge = outline > 0 ? std::max(1, size.first / 14) : 0;
        TTF_Font* font = Font(size.first, edge);
        if (!font) return nullptr;
        if (LacksGlyphs(text)) {
          if (!fallbackPath_.empty()) {
            if (TTF_Font* other = FallbackFont(size.first, edge)) font = other;
          } else if (!toldMissingGlyphs_) {
            toldMissingGlyphs_ = true;
            std::fprintf(stderr, "bloomchain: the text font lacks characters of \"%s\"; install the Debian package "
                                 "fonts-droid-fallback to show them\n", text.c_str());
          }
        }
        TTF_SetFontWrappedAlign(font, align == 0 ? TTF_WRAPPED_ALIGN_LEFT : align == 2 ? TTF_WRAPPED_ALIGN_RIGHT
                                                                                     : TTF_WRAPPED_ALIGN_CENTER);
        const int width = wrap > 0 ? std::max(1, wrap * size.first / 100) : 0;
        SDL_Surface* s = TTF_RenderUTF8_Blended_Wrapped(font, text.c_str(), SDL_Color{255, 255, 255, 255}, width);
        if (!s) return nullptr;
        SDL_Texture* t = MakeTexture(renderer_, s, software_);
        SDL_FreeSurface(s);
        return t;
      }, outline > 0 || exact);  // outlines follow the size their text was made at
  pixels = f.size.first;
  w = f.w;
  h = f.h;
  return f.texture;
}

void SdlBackend::DrawImage(const DrawItem& item) {
  const Image* img = item.image;
  const LocalToWindow& map = item.map;
  Rect r = item.rect;
  SDL_Texture* tex = WhiteTexture();
  const bool solid = !item.art || PlainArt(*item.art);
  if (!solid) {
    if (img->preserveAspect && img->sprite->size.y > 0) {
      const float aspect = img->sprite->size.x / img->sprite->size.y;
      if (r.width / r.height > aspect) r = {r.center().x - r.height * aspect / 2, r.y, r.height * aspect, r.height};
      else r = {r.x, r.center().y - r.width / aspect / 2, r.width, r.width / aspect};
    }
    int tw, th;
    const Vector2 o = map(r.x, r.y), right = map(r.x + r.width, r.y), up = map(r.x, r.y + r.height);
    // Kept in shape by preserveAspect, the rest size shrinks with the rectangle.
    const float kw = item.rect.width > 0 ? r.width / item.rect.width : 1, kh = item.rect.height > 0 ? r.height / item.rect.height : 1;
    tex = SpriteTexture(*item.art, std::hypot(right.x - o.x, right.y - o.y), std::hypot(up.x - o.x, up.y - o.y), tw, th, 0,
                        item.restWidth * kw, item.restHeight * kh);
  }
  if (dry_) return;
  Mesh mesh(map, r, Uv{}, ToSdl(img->color));
  FillMesh(mesh, *img, r);
  mesh.Draw(renderer_, Direct(), tex, solid);
}

void SdlBackend::DrawText(const Text& t, Rect rect, float fontUnit, const LocalToWindow& map) {
  if (t.text.empty() || t.color.a <= 0.002f) return;
  const float unit = map.unit();  // window pixels per local unit
  const int pixels = static_cast<int>(std::lround(t.fontSize * fontUnit * unit));
  if (pixels < 4 || unit <= 0) return;
  // Rendered at the exact size once it holds still; while it grows or shrinks
  // the nearest rendering so far is stretched.
  int size = std::min(pixels, 256);
  int w = 0, h = 0;
  const int col = static_cast<int>(t.alignment) % 3, row = static_cast<int>(t.alignment) / 3;
  const int wrap = t.wrap && rect.width > 0 ? std::max(1, static_cast<int>(rect.width / (t.fontSize * fontUnit) * 100)) : 0;
  if (wrap == 0 && NumberText(t.text)) return DrawNumber(t, rect, map, unit, pixels, col, row);
  SDL_Texture* tex = TextTexture(t.text, size, 0, w, h, wrap, col);
  if (dry_) {
    int ow = 0, oh = 0, osize = size;
    if (tex && t.outline) TextTexture(t.text, osize, 1, ow, oh, wrap, col);
    return;
  }
  if (!tex || size <= 0) return;
  float stretch = static_cast<float>(pixels) / static_cast<float>(size);
  // A line too wide for its rectangle is drawn smaller (a long address in its field).
  if (t.shrinkToFit && wrap == 0 && rect.width > 0 && w > 0 && w * stretch / unit > rect.width)
    stretch = rect.width * unit / static_cast<float>(w);
  const int outline = t.outline ? 1 : 0;
  const float lw = w * stretch / unit, lh = h * stretch / unit;
  const float x = col == 0 ? rect.x : col == 1 ? rect.center().x - lw / 2 : rect.x + rect.width - lw;
  const float y = row == 0 ? rect.y + rect.height - lh : row == 1 ? rect.center().y - lh / 2 : rect.y;
  if (outline > 0) {
    int ow = 0, oh = 0, osize = size;
    SDL_Texture* otex = TextTexture(t.text, osize, outline, ow, oh, wrap, col);
    if (otex && osize == size) {  // an outline of another size would not sit round the letters
      const float dx = (ow - w) * stretch / 2.0f / unit, dy = (oh - h) * stretch / 2.0f / unit;
      const Rect orect{x - dx, y - dy, lw + 2 * dx, lh + 2 * dy};
      Mesh om(map, orect, Uv{}, ToSdl(t.outlineColor, t.color.a));
      om.Quad(orect);
      om.Draw(renderer_, Direct(), otex);
    }
  }
  const Rect trect{x, y, lw, lh};
  Mesh mesh(map, trect, Uv{}, ToSdl(t.color));
  mesh.Quad(trect);
  mesh.Draw(renderer_, Direct(), tex);
}

bool SdlBackend::NumberText(std::string_view text) {
  if (text.empty() || text.size() > 24) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '/' || c == ':' || c == '.' || c == ',' || c == 'x';
  });
}

void SdlBackend::DrawNumber(const Text& t, Rect rect, const LocalToWindow& map, float unit, int pixels, int col, int row) {
  // The first character's picture picks the size (the nearest made while the
  // number grows or shrinks); the others, and the outlines, are made at it.
  int size = std::min(pixels, 256), w = 0, h = 0;
  glyph_.assign(1, t.text.front());
  if (!FindTextTexture(glyph_, size, 0, w, h, 0, 1) || size <= 0) return;
  int total = 0;
  for (char c : t.text) {
    glyph_.assign(1, c);
    int gs = size, gw = 0, gh = 0;
    if (!FindTextTexture(glyph_, gs, 0, gw, gh, 0, 1, true)) return;
    if (t.outline) {
      int os = size, ow = 0, oh = 0;
      if (!FindTextTexture(glyph_, os, 1, ow, oh, 0, 1)) return;
    }
    total += gw;
  }
  if (dry_) return;
  // A size new to numbers: every digit is made at it now (as the frame is
  // drawn, not held for them), so the numbers after make none.
  const std::pair<int, bool> digits{size, t.outline};
  if (std::find(digitSizes_.begin(), digitSizes_.end(), digits) == digitSizes_.end()) {
    bool all = true;
    for (char c = '0'; c <= '9'; ++c) {
      glyph_.assign(1, c);
      int gs = size, gw = 0, gh = 0;
      all = FindTextTexture(glyph_, gs, 0, gw, gh, 0, 1, true) && all;
      if (t.outline) all = FindTextTexture(glyph_, gs, 1, gw, gh, 0, 1) && gs == size && all;
    }
    if (all) digitSizes_.push_back(digits);
  }
  float stretch = static_cast<float>(pixels) / static_cast<float>(size);
  if (t.shrinkToFit && rect.width > 0 && total > 0 && total * stretch / unit > rect.width)
    stretch = rect.width * unit / static_cast<float>(total);
  const float lw = total * stretch / unit, lh = h * stretch / unit;
  const float x0 = col == 0 ? rect.x : col == 1 ? rect.center().x - lw / 2 : rect.x + rect.width - lw;
  const float y = row == 0 ? rect.y + rect.height - lh : row == 1 ? rect.center().y - lh / 2 : rect.y;
  // The outlines first, then the characters over them, as a whole text is drawn.
  for (int outline = t.outline ? 1 : 0; outline >= 0; --outline) {
    float x = x0;
    for (char c : t.text) {
      glyph_.assign(1, c);
      int gs = size, gw = 0, gh = 0;
      SDL_Texture* g = FindTextTexture(glyph_, gs, 0, gw, gh, 0, 1, true);
      const float gl = gw * stretch / unit;
      if (outline) {
        int os = size, ow = 0, oh = 0;
        SDL_Texture* o = FindTextTexture(glyph_, os, 1, ow, oh, 0, 1);
        if (o && os == size) {
          const float dx = (ow - gw) * stretch / 2.0f / unit, dy = (oh - gh) * stretch / 2.0f / unit;
          const Rect orect{x - dx, y - dy, gl + 2 * dx, lh + 2 * dy};
          Mesh om(map, orect, Uv{}, ToSdl(t.outlineColor, t.color.a));
          om.Quad(orect);
          om.Draw(renderer_, Direct(), o);
        }
      } else if (g) {
        const Rect r{x, y, gl, lh};
        Mesh mesh(map, r, Uv{}, ToSdl(t.color));
        mesh.Quad(r);
        mesh.Draw(renderer_, Direct(), g);
      }
      x += gl;
    }
  }
}

ArtImage SdlBackend::Capture() const {
  ArtImage img;
  if (!renderer_) return img;
  SDL_GetRendererOutputSize(renderer_, &img.width, &img.height);
  img.rgba.resize(static_cast<size_t>(img.width * img.height * 4));
  if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGBA32, img.rgba.data(), img.width * 4) != 0) return {};
  return img;
}

bool SdlBackend::SaveScreenshot(const std::string& path) const {
  ArtImage img = Capture();
  if (img.rgba.empty()) return false;
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(img.rgba.data(), img.width, img.height, 32, img.width * 4,
                                                      SDL_PIXELFORMAT_RGBA32);
  if (!s) return false;
  const bool ok = IMG_SavePNG(s, path.c_str()) == 0;
  SDL_FreeSurface(s);
  return ok;
}

}  // namespace bc
