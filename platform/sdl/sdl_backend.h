// The desktop back end on SDL2: a portrait window letterboxed around the
// engine's logical screen, the display loop with the fixed game step inside,
// drawing of sprites, interface canvases, texts and particles, and mouse,
// touch and key input.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/engine.h"
#include "platform/sdl/art.h"
#include "platform/sdl/letterbox.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
typedef struct _TTF_Font TTF_Font;

namespace bc {

struct LocalToWindow;

struct SdlOptions {
  bool offscreen = false;  // SDL's offscreen video driver with the software renderer
  int logicalWidth = 720, logicalHeight = 1280;
  int windowWidth = 0, windowHeight = 0;  // 0: fitted to the display
  std::string title = "Bloomchain";
  std::string dataFolder;  // where art/NAME.png files are looked for
};

// Input as the back end queues it for the next engine frame; scripts queue the same.
struct SdlInput {
  enum class Kind { PointerDown, PointerMove, PointerUp, KeyDown, KeyUp };
  Kind kind = Kind::PointerMove;
  Vector2 position;  // engine screen pixels, origin lower left
  Key key = Key::None;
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

  // Delivered at the start of the next engine frame.
  void Queue(const SdlInput& input) { queued_.push_back(input); }
  bool closeRequested() const { return closeRequested_; }

  // The frame last drawn, as window pixels.
  ArtImage Capture() const;
  bool SaveScreenshot(const std::string& path) const;

  const Letterbox& letterbox() const { return box_; }
  // Processor time spent in engine frames (update and drawing), and how many ran.
  double frameSeconds() const { return frameSeconds_; }
  uint64_t framesRun() const { return framesRun_; }
  double drawSeconds() const { return drawSeconds_; }  // the drawing part of frameSeconds

 private:
  void HandleEvents();
  void UpdateLetterbox();
  void Render(Engine& engine);
  void DrawSprites(Engine& engine);
  void DrawParticles(Engine& engine);
  void DrawCanvases(Engine& engine);
  void DrawWorldTexts(Engine& engine);
  // fontUnit: the text's local units per font unit; map: local units to window pixels.
  void DrawText(const Text& text, Rect rect, float fontUnit, const LocalToWindow& map);
  SDL_Texture* SpriteTexture(const Sprite& sprite, int& w, int& h);
  SDL_Texture* WhiteTexture();
  SDL_Texture* ParticleTexture();
  TTF_Font* Font(int pixels, int outline);
  SDL_Texture* TextTexture(const std::string& text, int pixels, int outline, int& w, int& h);
  void FrameTimed(Engine& engine, const std::function<void()>& beforeFrame);

  SdlOptions options_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  std::string fontPath_;
  OpenError openError_ = OpenError::None;
  std::string error_;
  Letterbox box_;
  bool drawThisFrame_ = true;
  bool closeRequested_ = false;
  int activeFinger_ = -1;  // index of the touch that acts as the pointer
  int64_t activeFingerId_ = 0;
  std::deque<SdlInput> queued_;
  std::map<std::string, SDL_Texture*> textures_;
  std::map<std::pair<int, int>, TTF_Font*> fonts_;
  struct CachedText {
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0;
    uint64_t lastUsed = 0;
  };
  std::map<std::string, CachedText> texts_;
  uint64_t drawCount_ = 0;
  SDL_Texture* white_ = nullptr;
  SDL_Texture* particle_ = nullptr;
  double frameSeconds_ = 0;
  double drawSeconds_ = 0;
  uint64_t framesRun_ = 0;
  bool sdlStarted_ = false;
  bool ttfStarted_ = false;
};

// The DejaVu Sans file of fonts-dejavu-core ($BLOOMCHAIN_FONT first); empty when missing.
std::string FindDefaultFont();

}  // namespace bc
