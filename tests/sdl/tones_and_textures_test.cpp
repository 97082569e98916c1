#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/sdl/sdl_backend.h"
#include "tests/sdl/sdl_fixture.h"
#include "platform/sdl/limiter.h"
#include "content/content.h"
#include "content/tones.h"

namespace bc {
namespace {

// Both music entries: about a minute, audible without clipping, distinct, and
// looping without a jump at the seam larger than the music makes anyway.
TEST(Tones, MusicIsALoopingPieceOfAboutAMinute) {
  std::vector<std::vector<int16_t>> pieces;
  for (const char* name : {"music_map", "music_level"}) {
    const std::vector<int16_t> s = MakeTone(name, true);
    const double seconds = static_cast<double>(s.size()) / kToneRate;
    EXPECT_GT(seconds, 40) << name;
    EXPECT_LT(seconds, 90) << name;
    double energy = 0;
    int peak = 0;
    std::vector<int> steps;
    for (size_t i = 0; i < s.size(); ++i) {
      energy += static_cast<double>(s[i]) * s[i];
      peak = std::max(peak, std::abs(static_cast<int>(s[i])));
      if (i) steps.push_back(std::abs(s[i] - s[i - 1]));
    }
    EXPECT_GT(std::sqrt(energy / static_cast<double>(s.size())), 1500) << name;
    EXPECT_LT(peak, 32000) << name;
    std::nth_element(steps.begin(), steps.begin() + static_cast<ptrdiff_t>(steps.size() * 999 / 1000), steps.end());
    EXPECT_LE(std::abs(s.back() - s.front()), steps[steps.size() * 999 / 1000]) << name;
    // The first and the second half are not the same two bars over and over.
    double diff = 0;
    for (size_t i = 0; i < s.size() / 2; ++i) diff += std::abs(s[i] - s[i + s.size() / 2]);
    EXPECT_GT(diff / static_cast<double>(s.size() / 2), 200) << name;
    pieces.push_back(s);
  }
  EXPECT_NE(pieces[0].size(), pieces[1].size());
}

// Zero crossings a second: a rough measure of a sound's pitch or brightness.
double Crossings(const std::vector<int16_t>& s) {
  size_t n = 0;
  for (size_t i = 1; i < s.size(); ++i) n += (s[i - 1] < 0) != (s[i] < 0);
  return static_cast<double>(n) * kToneRate / static_cast<double>(std::max<size_t>(1, s.size()));
}

// Two sounds a player tells apart: they differ by a sixth in brightness or in length.
bool Distinct(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  const double bright = std::abs(std::log(Crossings(a) / Crossings(b)));
  const double length = std::abs(std::log(static_cast<double>(a.size()) / static_cast<double>(b.size())));
  return bright > 0.15 || length > 0.15;
}

// A music piece made a little at a time (as the browser spreads it over
// frames) is the same piece as made at once; other tones come whole from the
// art source's own job.
TEST(Tones, MusicMadeAPieceAtATimeIsTheSamePiece) {
  static double clock = 0;
  auto now = [] { return clock; };
  for (const char* name : {"music_map", "music_level", "music_win"}) {
    const std::vector<int16_t> whole = MakeTone(name, true);
    std::unique_ptr<ToneJob> job = GameArt().StartTone(name, true);
    ASSERT_TRUE(job) << name;
    int calls = 1;
    clock = 0;
    // A budget that has always run out already: each call makes one piece.
    while (!job->Continue(-1, now)) ++calls;
    EXPECT_GT(calls, 10) << name << " was made in too few pieces to spread";
    EXPECT_EQ(job->samples(), whole) << name;
    EXPECT_TRUE(job->Continue(-1, now)) << "a whole job stays whole";
  }
  std::unique_ptr<ToneJob> effect = GameArt().StartTone("pop_2", false);
  ASSERT_TRUE(effect);
  EXPECT_TRUE(effect->Continue(-1, now));
  EXPECT_EQ(effect->samples(), MakeTone("pop_2"));
}

TEST(Tones, EachPieceAddedToAChainSoundsHigher) {
  double last = 0;
  for (int i = 0; i < 10; ++i) {
    const double c = Crossings(MakeTone("selecting_" + std::to_string(i)));
    EXPECT_GT(c, last * 1.03) << i;
    last = c;
  }
}

// Stripes, bombs, cages breaking, ingredients arriving and the win each have a sound of their own,
// short and with headroom.
TEST(Tones, TheGamesEventsSoundDistinct) {
  const char* names[] = {"strippedExplosion", "explosion", "colorBombExpl", "destroyPackage", "block_destroy",
                         "iceCrack", "ingredientArrive", "fanfare", "pop_0", "getStarIngr"};
  std::vector<std::vector<int16_t>> tones;
  for (const char* n : names) {
    tones.push_back(MakeTone(n));
    const std::vector<int16_t>& t = tones.back();
    EXPECT_GT(t.size(), kToneRate / 40) << n;
    EXPECT_LT(t.size(), kToneRate * 2) << n << " is an effect, not a tune";
    int peak = 0;
    for (int16_t v : t) peak = std::max(peak, std::abs(static_cast<int>(v)));
    EXPECT_LT(peak, 26000) << n << " leaves headroom for the mix";
    EXPECT_GT(peak, 3000) << n << " is heard";
  }
  for (size_t i = 0; i < tones.size(); ++i)
    for (size_t j = i + 1; j < tones.size(); ++j)
      EXPECT_TRUE(Distinct(tones[i], tones[j])) << names[i] << " and " << names[j];
}

// A piece that grows for a second is drawn from textures already made, not a
// new one every frame; at rest its size is made once and then reused.
TEST(SdlBackend, GrowingSpritesDoNotMakeATextureEveryFrame) {
  test::DrawnScene scene;
  ASSERT_TRUE(scene.ok) << scene.backend.error();
  Engine& engine = scene.engine;
  SdlBackend& backend = scene.backend;
  World& w = engine.world();
  GameObject* o = w.CreateObject("piece");
  Sprite s;
  s.name = s.texture = "item_2";
  o->AddComponent<SpriteRenderer>()->sprite = std::make_shared<const Sprite>(s);
  for (int f = 0; f < 60; ++f) {
    const float k = 0.5f + static_cast<float>(f) / 40;
    o->transform().localScale({k, k, 1});
    backend.RunFrames(engine, 1);
  }
  const uint64_t grown = backend.texturesMade();
  EXPECT_LE(grown, 6u);
  backend.RunFrames(engine, 30);
  EXPECT_LE(backend.texturesMade(), grown + 1);
  const uint64_t settled = backend.texturesMade();
  backend.RunFrames(engine, 30);
  EXPECT_EQ(backend.texturesMade(), settled);
}

// A piece at rest breathes (its width and height swap a few hundredths of
// scale back and forth, slowly): its sizes are drawn from the pictures made
// first, not made again every second while nothing changes.
TEST(SdlBackend, ABreathingPieceAtRestStopsMakingTextures) {
  test::DrawnScene scene;
  ASSERT_TRUE(scene.ok) << scene.backend.error();
  Engine& engine = scene.engine;
  SdlBackend& backend = scene.backend;
  GameObject* o = engine.world().CreateObject("piece");
  Sprite s;
  s.name = s.texture = "item_4";
  o->AddComponent<SpriteRenderer>()->sprite = std::make_shared<const Sprite>(s);
  auto breathe = [&](int frame) {
    // About 60 pixels wide, three hundredths either way over four seconds.
    const float k = 0.45f, d = 0.03f * std::sin(static_cast<float>(frame) * 6.2832f / 240);
    o->transform().localScale({k * (1 + d), k * (1 - d), 1});
  };
  for (int f = 0; f < 240; ++f) {
    breathe(f);
    backend.RunFrames(engine, 1);
  }
  const uint64_t settled = backend.texturesMade();
  for (int f = 240; f < 1440; ++f) {
    breathe(f);
    backend.RunFrames(engine, 1);
  }
  EXPECT_LE(backend.texturesMade(), settled + 1) << "twenty seconds of breathing made pictures again";
}

// Board cells a fractional number of pixels apart (76.4 here, as on a 9 x 9
// board) leave no seam of background between them.
TEST(SdlBackend, CellsAFractionOfAPixelApartLeaveNoSeam) {
  test::DrawnScene scene;
  ASSERT_TRUE(scene.ok) << scene.backend.error();
  scene.camera->backgroundColor = Color{1, 0, 1, 1};
  World& w = scene.engine.world();
  Sprite s;
  s.name = s.texture = "square_0";
  const auto sprite = std::make_shared<const Sprite>(s);
  const float side = 76.4f / 128;  // units: the camera shows 128 pixels a unit
  for (int k = 0; k < 6; ++k) {
    GameObject* o = w.CreateObject("cell");
    o->transform().localPosition({(static_cast<float>(k) - 2.5f) * side, 0, 0});
    o->transform().localScale({side, side, 1});
    o->AddComponent<SpriteRenderer>()->sprite = sprite;
  }
  scene.backend.RunFrames(scene.engine, 2);
  test::UntilDrawn(scene.backend, scene.engine);
  const ArtImage shot = scene.backend.Capture();
  ASSERT_FALSE(shot.rgba.empty());
  const int y = shot.height / 2, x0 = shot.width / 2 - static_cast<int>(2.9f * 76.4f), x1 = shot.width / 2 + static_cast<int>(2.9f * 76.4f);
  for (int x = x0; x <= x1; ++x) {
    const uint8_t* p = shot.at(x, y);
    ASSERT_FALSE(p[0] == 255 && p[1] == 0 && p[2] == 255) << "background shows at x " << x;
  }
}

// A sprite under a clip area shows only inside its rectangle (in the clip
// object's space, moving with it); sprites drawn after it are whole again.
TEST(SdlBackend, ClippedSpritesShowOnlyInsideTheirArea) {
  test::DrawnScene scene;
  ASSERT_TRUE(scene.ok) << scene.backend.error();
  scene.camera->backgroundColor = Color{1, 0, 1, 1};
  World& w = scene.engine.world();
  Sprite s;
  s.name = s.texture = "square_0";
  s.size = {1, 1};
  const auto sprite = std::make_shared<const Sprite>(s);
  GameObject* board = w.CreateObject("board");
  board->transform().localPosition({-1, 0, 0});
  GameObject* piece = w.CreateObject("piece", board);
  piece->transform().localScale({2, 2, 1});  // 2 x 2 units around (-1, 0)
  piece->AddComponent<SpriteRenderer>()->sprite = sprite;
  ClipArea* clip = piece->AddComponent<ClipArea>();
  clip->space = Ref<GameObject>(board);
  clip->rect = {-1, -1, 2, 1};  // the lower half only
  GameObject* other = w.CreateObject("other");
  other->transform().localPosition({1.5f, 0, 0});
  other->AddComponent<SpriteRenderer>()->sprite = sprite;
  other->GetComponent<SpriteRenderer>()->sortingOrder = 1;
  scene.backend.RunFrames(scene.engine, 2);
  test::UntilDrawn(scene.backend, scene.engine);
  const ArtImage shot = scene.backend.Capture();
  ASSERT_FALSE(shot.rgba.empty());
  const float unit = static_cast<float>(shot.height) / 10;  // the camera shows 10 units high
  auto background = [&](float x, float y) {
    const uint8_t* p = shot.at(static_cast<int>(shot.width / 2 + x * unit), static_cast<int>(shot.height / 2 - y * unit));
    return p[0] == 255 && p[1] == 0 && p[2] == 255;
  };
  EXPECT_FALSE(background(-1, -0.5f)) << "the part inside the area is drawn";
  EXPECT_TRUE(background(-1, 0.5f)) << "the part above the area is clipped";
  EXPECT_FALSE(background(1.5f, 0.25f)) << "a later sprite is not clipped";
  clip->enabled(false);
  scene.backend.RunFrames(scene.engine, 1);
  test::UntilDrawn(scene.backend, scene.engine);
  const ArtImage whole = scene.backend.Capture();
  const uint8_t* p = whole.at(static_cast<int>(whole.width / 2 - unit), static_cast<int>(whole.height / 2 - 0.5f * unit));
  EXPECT_FALSE(p[0] == 255 && p[1] == 0 && p[2] == 255) << "a disabled clip clips nothing";
}

// A wrapped label breaks between words at its rectangle's width, its lines
// centred there; the same text unwrapped runs on in one line.
// A white label of an overlay canvas on black, in a rectangle of that size.
Text* LabelOnBlack(test::DrawnScene& scene, Vector2 size, const std::string& text, int fontSize) {
  scene.camera->backgroundColor = Color{0, 0, 0, 1};
  GameObject* label = scene.engine.world().CreateObject("Label", scene.OverlayCanvas());
  label->AddComponent<RectTransform>()->sizeDelta = size;
  Text* t = label->AddComponent<Text>();
  t->text = text;
  t->fontSize = fontSize;
  return t;
}

// The first and last columns and rows where a drawn frame has light pixels.
std::array<int, 4> LitExtent(test::DrawnScene& scene) {
  scene.backend.RunFrames(scene.engine, 2);
  test::UntilDrawn(scene.backend, scene.engine);
  const ArtImage shot = scene.backend.Capture();
  int x0 = shot.width, x1 = -1, y0 = shot.height, y1 = -1;
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x)
      if (shot.at(x, y)[0] > 128) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  return {x0, x1, y0, y1};
}

TEST(SdlBackend, WrappedTextBreaksAtItsRectangle) {
  test::DrawnScene scene;
  ASSERT_TRUE(scene.ok) << scene.backend.error();
  Text* t = LabelOnBlack(scene, {300, 300}, "Finish the journey (all 100 levels) to withdraw your QOR.", 28);
  auto extent = [&] { return LitExtent(scene); };
  const auto line = extent();
  EXPECT_GT(line[1] - line[0], 400);
  EXPECT_LT(line[3] - line[2], 40);
  t->wrap = true;
  const auto lines = extent();
  EXPECT_GE(lines[0], 360 - 150);
  EXPECT_LE(lines[1], 360 + 150);
  EXPECT_GT(lines[3] - lines[2], 2 * 28);  // at least two lines
  EXPECT_NEAR((lines[0] + lines[1]) / 2.0, 360, 12);
}

// A cascade's pops and drops at full volume over the level's music, many in
// one frame as striped lines and landings play them, mixed as SDL_mixer does (each channel
// added and clamped to 16 bits), then through the mix's output stage. Without
// headroom and the limiter the sum clips; with them no sample reaches full
// scale, and a single quiet effect comes out at about its own level.
// A number is drawn from its characters' pictures: the same pixels as the
// whole text's (plain and outlined), and once a size's digits are made,
// another number at that size makes no texture.
TEST(SdlBackend, NumbersAreDrawnFromTheirCharactersAsTheWholeTextIs) {
  for (bool outline : {false, true}) {
    auto draw = [&](const std::string& text, uint64_t* made = nullptr) {
      test::DrawnScene scene;
      EXPECT_TRUE(scene.ok) << scene.backend.error();
      Text* t = LabelOnBlack(scene, {400, 100}, text, 44);
      t->alignment = TextAnchor::UpperLeft;
      t->outline = outline;
      t->outlineColor = Color{1, 0, 0, 1};
      scene.backend.RunFrames(scene.engine, 2);
      test::UntilDrawn(scene.backend, scene.engine);
      if (made) {
        const uint64_t before = scene.backend.texturesMade();
        t->text = "2468/97";
        scene.backend.RunFrames(scene.engine, 2);
        *made = scene.backend.texturesMade() - before;
      }
      return scene.backend.Capture();
    };
    uint64_t made = 99;
    const ArtImage number = draw("1350/2", &made);
    EXPECT_EQ(made, 0u) << "outline " << outline;
    // A trailing space makes it an ordinary text, drawn whole; left aligned, its characters stand where the number's do.
    const ArtImage shot = draw("1350/2"), whole = draw("1350/2 ");
    int lit = 0, off = 0;
    for (int y = 0; y < shot.height; ++y)
      for (int x = 0; x < shot.width; ++x)
        for (int c = 0; c < 3; ++c) {
          const int a = shot.at(x, y)[c], b = whole.at(x, y)[c];
          lit += a > 64;
          off += std::abs(a - b) > 24;
        }
    EXPECT_GT(lit, 200) << "outline " << outline;
    EXPECT_LE(off, lit / 50) << "outline " << outline << ": " << off << " of " << lit << " differ";
  }
}

// A small picture not drawn for a while stays while its scene lasts (a
// piece's colour back in the next chain makes nothing); after a scene
// change it goes as a large one does.
TEST(SdlBackend, SmallPicturesStayWhileTheirSceneLasts) {
  test::DrawnScene scene;
  ASSERT_TRUE(scene.ok) << scene.backend.error();
  Engine& e = scene.engine;
  SdlBackend& backend = scene.backend;
  auto sprite = [&](const char* name, Vector2 size) {
    GameObject* o = e.world().CreateObject(name);
    Sprite s;
    s.name = s.texture = name;
    s.size = size;
    o->AddComponent<SpriteRenderer>()->sprite = std::make_shared<const Sprite>(s);
    return o;
  };
  GameObject* small = sprite("item_0", {0.5f, 0.5f});  // 64 x 64 pixels
  test::UntilDrawn(backend, e);
  backend.RunFrames(e, 2);
  // Made again (1) or not (0) when shown after 700 frames away.
  auto madeAfterAWhile = [&](GameObject* o) {
    o->SetActive(false);
    backend.RunFrames(e, 700);
    const uint64_t before = backend.texturesMade();
    o->SetActive(true);
    test::UntilDrawn(backend, e);
    backend.RunFrames(e, 1);
    return backend.texturesMade() - before;
  };
  EXPECT_EQ(madeAfterAWhile(small), 0u);
  // Not drawn since the scene changed: it goes.
  small->SetActive(false);
  backend.SceneLoaded(e);
  EXPECT_EQ(madeAfterAWhile(small), 1u) << "kept past its scene";
}

TEST(SoundMix, ManyEffectsAtOnceDoNotClip) {
  const std::vector<int16_t> music = MakeTone("music_level", true);
  ASSERT_GT(music.size(), 20000u);
  long clamped = 0;  // samples the channels' sum clamped before the output stage
  auto add = [&](std::vector<int16_t>& out, const std::vector<int16_t>& clip, size_t at, float gain) {
    for (size_t i = 0; i < clip.size() && at + i < out.size(); ++i) {
      int16_t& o = out[at + i];
      const long v = o + std::lround(clip[i] * gain);
      if (v > 32767 || v < -32768) ++clamped;
      o = static_cast<int16_t>(std::clamp(v, -32768L, 32767L));
    }
  };
  // copies: how often each clip is sent in its frame (the device hears a clip once a frame).
  auto mix = [&](float headroom, bool limit, int copies, float volume = 1) {
    std::vector<int16_t> out(20000, 0);
    clamped = 0;
    add(out, music, 0, volume * headroom);
    for (int group = 0; group < 4 && copies > 0; ++group)
      for (int k = 0; k < 6; ++k) {
        const std::string pop = "pop_" + std::to_string(k % 4), drop = "drop_" + std::to_string(k % 3);
        if (k / 4 < copies) add(out, MakeTone(pop), static_cast<size_t>(group) * 4000, headroom);
        if (k / 3 < copies) add(out, MakeTone(drop), 2000 + static_cast<size_t>(group) * 4000, headroom);
      }
    if (limit) {
      Limiter limiter(kToneRate);
      limiter.Process(out.data(), static_cast<int>(out.size()), 1);
    }
    return out;
  };
  auto clipped = [](const std::vector<int16_t>& s) {
    return std::count_if(s.begin(), s.end(), [](int16_t v) { return v >= 32767 || v <= -32767; });
  };
  auto peak = [](const std::vector<int16_t>& s) {
    int p = 0;
    for (int16_t v : s) p = std::max(p, std::abs(static_cast<int>(v)));
    return p;
  };
  // As it was: every pop at full volume, straight to the output.
  EXPECT_GT(clipped(mix(1, false, 2)), 100);
  // Headroom, one of each clip a frame, and the limiter: nothing clamped, nothing at full scale.
  const auto limited = mix(Limiter::kHeadroom, true, 1);
  EXPECT_EQ(clamped, 0);
  EXPECT_EQ(clipped(limited), 0);
  EXPECT_LE(peak(limited), 32768 * Limiter::kCeiling + 2);
  // The quiet music alone, with nothing to limit, keeps about its loudness.
  const int alone = peak(mix(1, false, 0, 0.3f)), quiet = peak(mix(Limiter::kHeadroom, true, 0, 0.3f));
  EXPECT_NEAR(quiet, alone * Limiter::kHeadroom * Limiter::kMakeUp, alone * 0.1);
}

// A line wider than its rectangle (a Tron address in its field) is drawn
// smaller to fit when the text asks for it; otherwise it runs past the edges.
TEST(SdlBackend, ShrinkToFitKeepsALongLineInsideItsRectangle) {
  test::DrawnScene scene;
  ASSERT_TRUE(scene.ok) << scene.backend.error();
  Text* t = LabelOnBlack(scene, {300, 60}, "TJRabPrwbZy45sbavfcjinPJC18kjpRTv8", 26);
  auto extent = [&] {
    const auto e = LitExtent(scene);
    return std::pair<int, int>{e[0], e[1]};
  };
  const auto runOn = extent();
  EXPECT_LT(runOn.first, 360 - 160);
  EXPECT_GT(runOn.second, 360 + 160);
  t->shrinkToFit = true;
  const auto fitted = extent();
  EXPECT_GE(fitted.first, 360 - 151);
  EXPECT_LE(fitted.second, 360 + 151);
  EXPECT_GT(fitted.second - fitted.first, 250);  // smaller, not cut
}

// A radial fill of a few degrees is a thin wedge inside its rectangle, even
// when its fan has four corners like a rectangle's.
TEST(SdlBackend, ASmallRadialFillStaysAWedge) {
  test::DrawnScene scene;
  ASSERT_TRUE(scene.ok) << scene.backend.error();
  scene.camera->backgroundColor = Color{0, 0, 0, 1};
  World& w = scene.engine.world();
  GameObject* canvas = scene.OverlayCanvas();
  GameObject* o = w.CreateObject("Fill", canvas);
  o->AddComponent<RectTransform>()->sizeDelta = {200, 200};
  Image* img = o->AddComponent<Image>();
  img->type = Image::Type::Filled;
  img->fillMethod = Image::FillMethod::Radial90;
  img->fillAmount(0.05f);
  scene.backend.RunFrames(scene.engine, 2);
  test::UntilDrawn(scene.backend, scene.engine);
  const ArtImage shot = scene.backend.Capture();
  int inside = 0, outside = 0;
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x)
      if (shot.at(x, y)[0] > 128) (std::abs(x - 360) < 101 && std::abs(y - 640) < 101 ? inside : outside)++;
  EXPECT_EQ(outside, 0);
  EXPECT_GT(inside, 200);  // the wedge: about 0.05 of a quarter circle of radius 200 is 1,600 pixels
  EXPECT_LT(inside, 3000);
}

// A closed popup's picture painted in spare time stops being painted once
// something else has made it (here PrepareAll; in play, the popup opening first).
TEST(SdlBackend, PaintingAheadStopsForAPictureMadeMeanwhile) {
  test::DrawnScene scene;
  ASSERT_TRUE(scene.ok) << scene.backend.error();
  World& w = scene.engine.world();
  GameObject* canvas = scene.OverlayCanvas();
  GameObject* popup = w.CreateObject("Popup", canvas);
  popup->AddComponent<RectTransform>()->sizeDelta = {620, 820};
  Sprite s;
  s.name = s.texture = "panel_Settings";
  popup->AddComponent<Image>()->sprite = std::make_shared<const Sprite>(s);
  popup->SetActive(false);
  int frames = 0;
  while (!scene.backend.paintingAhead() && frames < 200) {
    scene.backend.RunFrames(scene.engine, 1);
    ++frames;
  }
  ASSERT_TRUE(scene.backend.paintingAhead()) << "nothing painted ahead";
  scene.backend.PrepareAll(scene.engine);
  const uint64_t made = scene.backend.texturesMade();
  scene.backend.RunFrames(scene.engine, 1);
  EXPECT_FALSE(scene.backend.paintingAhead());
  scene.backend.RunFrames(scene.engine, 600);
  EXPECT_EQ(scene.backend.texturesMade(), made);
}

}  // namespace
}  // namespace bc
