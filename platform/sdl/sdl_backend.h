// The desktop back end on SDL2: a portrait window letterboxed around the
// engine's logical screen, the display loop with the fixed game step inside,
// drawing of sprites, interface canvases, texts and particles, and mouse,
// touch and key input.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine.h"
#include "platform/art_source.h"
#include "platform/draw_list.h"
#include "platform/letterbox.h"
#include "platform/sdl/soft_draw.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Rect;
struct SDL_Vertex;
typedef struct _TTF_Font TTF_Font;

namespace bc {


struct SdlOptions {
  bool offscreen = false;  // SDL's offscreen video driver with the software renderer
  int logicalWidth = 720, logicalHeight = 1280;
  int windowWidth = 0, windowHeight = 0;  // 0: fitted to the display
  std::string title = "Bloomchain";
  std::string dataFolder;  // where art/NAME.png files are looked for
  const ArtSource* art = nullptr;  // the pictures of sprite names (required)
};

// Input as the back end queues it for the next engine frame; scripts queue the same.
struct SdlInput {
  enum class Kind { PointerDown, PointerMove, PointerUp, KeyDown, KeyUp, Scroll };
  Kind kind = Kind::PointerMove;
  Vector2 position;  // engine screen pixels, origin lower left
  Key key = Key::None;
  float steps = 0;  // Scroll: the wheel's notches, positive away from the player
};

class SdlBackend : public Backend {
 public:
  enum class OpenError { None, NoDisplay, NoFont, Other };

  SdlBackend();
  ~SdlBackend() override;
  SdlBackend(const SdlBackend&) = delete;
  SdlBackend& operator=(const SdlBackend&) = delete;

  // Creates the window and renderer and finds the font.
  bool Open(const SdlOptions& options);
  OpenError openError() const { return openError_; }
  const std::string& error() const { return error_; }

  // The display loop: accumulates real time and runs as many fixed engine
  // frames as are due (at most a few), drawing only the latest, until the
  // window closes or the engine quits. beforeFrame runs before each engine frame.
  void Run(Engine& engine, const std::function<void()>& beforeFrame = {});
  // Exactly n engine frames, each drawn; the last one stays readable by Capture.
  void RunFrames(Engine& engine, int n, const std::function<void()>& beforeFrame = {});

  void PollInput(Engine& engine) override;
  void Draw(Engine& engine) override;
  // No frame waits for art: a frame that shows a picture not made yet (a new
  // scene's, a dialog made as it opens) is not drawn while the picture is
  // painted, a band at a time within a budget a frame (the window keeps the
  // last frame). The pictures of hidden screens (closed popups) are made
  // over the frames before they open, a few milliseconds a frame.
  void SceneLoaded(Engine& engine) override;
  // Frames that waited for their pictures so far.
  uint64_t framesHeld() const { return framesHeld_; }
  // Whether the last frame run was held so (the window shows the one before).
  bool held() const { return held_; }
  // Frames after a scene change that faded the screen before it out while
  // the new one's pictures were painted (shown, not held).
  uint64_t framesFaded() const { return framesFaded_; }
  // Whether the last frame run was such a fade, or the new scene's fade in after it.
  bool fading() const { return changing_ || fadeIn_ > 0; }
  // Makes every picture the canvases may show now (for a run that starts on a scene already built).
  void PrepareAll(Engine& engine);
  // Whether a picture of a screen not shown yet is being painted in spare time.
  bool paintingAhead() const { return ahead_.busy() || aheadWhole_; }

  // Delivered at the start of the next engine frame.
  void Queue(const SdlInput& input) { queued_.push_back(input); }
  // Typed text delivered with the next engine frame, as if from the keyboard.
  void Type(const std::string& utf8) { typed_ += utf8; }
  bool closeRequested() const { return closeRequested_; }
  // Whether this text is drawn with the fallback font (it holds characters the main font lacks).
  bool DrawsWithFallback(const std::string& text) { return !fallbackPath_.empty() && LacksGlyphs(text); }

  // The frame last drawn, as window pixels.
  ArtImage Capture() const;
  bool SaveScreenshot(const std::string& path) const;

  const Letterbox& letterbox() const { return box_; }
  // Time spent in engine frames (update and drawing, wall clock: art may be
  // painted on several threads), and how many ran.
  double frameSeconds() const { return frameSeconds_; }
  uint64_t framesRun() const { return framesRun_; }
  double drawSeconds() const { return drawSeconds_; }  // the drawing part of frameSeconds
  // The time of each engine frame run (wall clock), in milliseconds, oldest first.
  const std::vector<float>& frameMilliseconds() const { return frameMs_; }
  // Where the last frame drawn spent its time, in milliseconds: the walk
  // that lists its drawing, looking up (and making or painting) its art,
  // drawing it, the fade in and the flush, painting ahead, dropping unused textures.
  struct DrawPhases {
    double walk = 0, look = 0, raster = 0, fade = 0, ahead = 0, evict = 0;
  };
  const DrawPhases& drawPhases() const { return phases_; }
  // Sprite and text textures made so far (a miss makes one; sizes in between reuse the nearest).
  uint64_t texturesMade() const { return texturesMade_; }

 private:
  void HandleEvents();
  // Tells the engine what the window heard of the app's life since the last frame.
  void TellAppEvents(Engine& engine);
  void UpdateLetterbox();
  void Render(Engine& engine);
  // Draws the frame's list in order.
  void Execute(const DrawList& list);
  void DrawSprite(const DrawItem& item);
  void DrawImage(const DrawItem& item);
  // Particles in a row go as one batch (or straight into the window's pixels).
  void BeginParticles();
  void DrawParticle(const DrawItem& item);
  void EndParticles();
  // fontUnit: the text's local units per font unit; map: local units to window pixels.
  void DrawText(const Text& text, Rect rect, float fontUnit, const LocalToWindow& map);
  struct TextureCache;
  // The art of a sprite name drawn pixelW x pixelH window pixels, turned by
  // quarter turns anticlockwise; w, h: the texture's size.
  // restW x restH: the size the picture settles at, made first when the name has no texture yet.
  SDL_Texture* SpriteTexture(const std::string& name, float pixelW, float pixelH, int& w, int& h, int quarter = 0,
                             float restW = 0, float restH = 0);
  SDL_Texture* SheetTexture(const Sprite& sprite, int& w, int& h);  // sprites cut from a texture rectangle
  // The lookups themselves, under the three above (which may answer from what the frame's check found).
  SDL_Texture* FindSpriteTexture(const std::string& name, float pixelW, float pixelH, int& w, int& h, int quarter,
                                 float restW, float restH);
  SDL_Texture* FindSheetTexture(const Sprite& sprite, int& w, int& h);
  // exact: made at the size asked, not drawn from the nearest (a number's characters after its first).
  SDL_Texture* FindTextTexture(const std::string& text, int& pixels, int outline, int& w, int& h, int wrap, int align,
                               bool exact = false);
  // Whether a text is a number (digits with + - / : . , x), drawn from its
  // characters' pictures: made once a size, so a changing score makes none.
  static bool NumberText(std::string_view text);
  void DrawNumber(const Text& text, Rect rect, const LocalToWindow& map, float unit, int pixels, int col, int row);
  std::string glyph_;  // the character looked up, in a kept buffer
  std::vector<std::pair<int, bool>> digitSizes_;  // font sizes (and outlined or not) with all ten digits made
  // While the frame's check looks up each item's art (PaintShown) the answers
  // are remembered, and the draw recalls them in the same order: a texture,
  // its size and, for a text, the font size it was made at.
  bool Recall(SDL_Texture*& t, int& w, int& h, int* pixels = nullptr);
  void Remember(SDL_Texture* t, int w, int h, int pixels = 0);
  SDL_Texture* ArtFile(const std::string& name);  // <data>/art/NAME.png when present
  bool PlainArt(const std::string& name);  // art that is plain white (tinted by its colour): drawn as a filled shape
  // Pictures made ahead: shownOnly makes those on show at once; otherwise a
  // band of a hidden one at a time, until the frame's budget is spent.
  void Prepare(Engine& engine, bool shownOnly);
  // Looks up every picture and text the frame's list draws without drawing,
  // making small ones within the budget and painting bands of the first large
  // one missing; true when none is missing.
  bool PaintShown();
  void PrepareAhead(Engine& engine);
  // Starts painting the first effect's picture (Sprite::madeAhead) not made yet.
  void StartEffectAhead(Engine& engine);
  // Whether the list's first draw is an opaque picture over all of screen (so no fill is needed under it).
  bool CoversScreen(const SDL_Rect& screen);
  bool Prepared(const WantedPicture& p);  // made already (kept in use) or needing none
  SDL_Texture* WhiteTexture();
  SDL_Texture* ParticleTexture();
  TTF_Font* Font(int pixels, int outline);
  // The text at (about) the given font size; pixels becomes the size the texture was made at.
  // An outlined one is always made at the size asked for: that of its text. wrap: the
  // width where lines break, in hundredths of the font size (0: only at line breaks),
  // so a text that grows keeps its lines; align: the lines' column alignment.
  SDL_Texture* TextTexture(const std::string& text, int& pixels, int outline, int& w, int& h, int wrap = 0,
                           int align = 1);
  void FrameTimed(Engine& engine, const std::function<void()>& beforeFrame);
  // The window's pixels inside clip, when draws can go straight into them (the software renderer).
  bool DirectTarget(const SDL_Rect& clip, SoftTarget& target) const;
  const SoftTarget* Direct() const { return direct_ ? &target_ : nullptr; }

  DrawPhases phases_;
  SdlOptions options_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  std::string fontPath_;
  // Drawn with when a text holds characters the main font lacks (Chinese,
  // Japanese or Korean names): Droid Sans Fallback from fonts-droid-fallback.
  std::string fallbackPath_;
  std::map<std::pair<int, int>, TTF_Font*> fallbackFonts_;
  bool toldMissingGlyphs_ = false;
  TTF_Font* FallbackFont(int pixels, int outline);
  bool LacksGlyphs(const std::string& text);
  OpenError openError_ = OpenError::None;
  std::string error_;
  Letterbox box_;
  bool drawThisFrame_ = true;
  bool closeRequested_ = false;
  // The window's life as the engine hears it: minimised (left) and back, focus, closing.
  enum class AppEvent { Leave, Return, Focus, Blur, Close };
  std::vector<AppEvent> appEvents_;
  bool left_ = false;  // minimised: no frames run until it is back
  int activeFinger_ = -1;  // index of the touch that acts as the pointer
  int64_t activeFingerId_ = 0;
  std::deque<SdlInput> queued_;
  std::string typed_;  // text typed since the last frame (SDL_TEXTINPUT)
  std::unique_ptr<TextureCache> sprites_, texts_;
  std::map<std::string, SDL_Texture*> files_;  // art files by name, null when there is none
  std::map<std::string, bool> plain_;
  std::map<std::pair<int, int>, TTF_Font*> fonts_;
  bool software_ = false;  // the software renderer: scaled copies use the nearest pixel
  bool direct_ = false;    // while drawing a frame: draws go straight into target_
  SoftTarget target_;
  DrawList list_;
  std::vector<WantedPicture> wanted_;
  BandPainter ahead_;
  std::string aheadKey_;  // its key among the sprite textures
  // A large picture painted ahead joins the textures in a later frame, done by 6 ms since it began.
  static constexpr double kJoinEnd = 0.006;
  double joinPixelSeconds_ = 0;  // how long a pixel of a join took lately
  int joinWaits_ = 0;            // frames it has waited for room
  int aheadQuarter_ = 0;  // the quarter turns its picture takes
  bool aheadFound_ = false;  // the last walk for pictures to make ahead found one
  bool aheadWhole_ = false;  // ahead_ holds a whole picture, to join the textures next
  bool dry_ = false;        // looking up what the list draws, drawing nothing
  struct Looked {
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0, pixels = 0;
  };
  static constexpr int kLookSlots = 2;  // lookups an item makes at most (a text and its outline)
  static constexpr size_t kNoItem = ~size_t{0};
  std::vector<std::array<Looked, kLookSlots>> looked_;  // by item of list_, kept from frame to frame
  size_t lookItem_ = kNoItem;  // the item whose lookups are remembered or recalled
  int lookSlot_ = 0;
  bool looksKept_ = false;  // the check found every item's art: the draw recalls it
  bool held_ = false;       // the frame was not drawn: nothing to show
  int heldFrames_ = 0;      // frames in a row that waited for their pictures
  uint64_t framesHeld_ = 0;
  // A scene change until its first whole frame: frames without its art fade the last screen out.
  bool FadeOut();
  bool changing_ = false;
  float brightness_ = 1;    // of the screen faded out so far
  static constexpr int kFadeInFrames = 8;
  int fadeIn_ = 0;          // frames left of the new scene's fade in
  uint64_t framesFaded_ = 0;
  BandPainter shown_;       // the picture a frame waits for
  std::string shownKey_;    // its key among the sprite textures
  bool shownWhole_ = false; // painted whole, to join the textures next frame
  int shownQuarter_ = 0;
  std::string missingArt_;  // the art of the first large picture missing, and its turn
  int missingQuarter_ = 0;
  std::string key_;  // texture cache keys are put together here, so a hit allocates nothing  // the frame's drawing, built by the shared scene walk
  const SoftImage* particleSoft_ = nullptr;
  std::vector<SDL_Vertex> particleVerts_;
  std::vector<int> particleIndices_;
  std::vector<float> frameMs_;
  uint64_t texturesMade_ = 0;
  uint64_t drawCount_ = 0;
  SDL_Texture* white_ = nullptr;
  SDL_Texture* particle_ = nullptr;
  double frameSeconds_ = 0;
  double frameStart_ = 0;  // when the engine frame running began (FrameSeconds)
  double drawSeconds_ = 0;
  uint64_t framesRun_ = 0;
  bool sdlStarted_ = false;
  bool ttfStarted_ = false;
};

// The DejaVu Sans file of fonts-dejavu-core ($BLOOMCHAIN_FONT first); empty when missing.
std::string FindDefaultFont();

}  // namespace bc
