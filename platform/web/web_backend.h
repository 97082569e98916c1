// The browser back end: draws the scene on the page's canvas through Canvas
// 2D (one buffer of drawing commands handed to the page per frame), reads the
// primary pointer (mouse or the first finger, as pointer events) and keys, and
// runs the engine's fixed frames inside the browser's animation frames.
// Escape and the browser's back gesture both arrive as Key::Escape; typed
// characters arrive as text.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/art_source.h"
#include "platform/draw_list.h"
#include "platform/letterbox.h"

namespace bc {


class WebBackend : public Backend {
 public:
  // Binds the canvas with this element id and the page's input listeners.
  void Open(const std::string& canvasId, const ArtSource& art, int logicalWidth = 720, int logicalHeight = 1280);

  // Hands the loop to the browser: every animation frame runs the engine
  // frames that are due (at most a few after a stall) and draws the latest.
  // beforeFrame runs before each engine frame. Never returns.
  void Run(Engine& engine, std::function<void()> beforeFrame);
  // One animation frame of Run, for the loop's callback.
  void Tick();

  void PollInput(Engine& engine) override;

  // Input for the next engine frame from a script or a replay (screen pixels),
  // delivered whole in that frame.
  void Queue(const InputEvent& event) { scripted_.push_back(event); }
  // Whether the player's own input counts; off while a replay plays.
  void liveInput(bool on) { live_ = on; }
  // Runs this many engine frames every animation frame whatever the clock says (0: in
  // real time); a recorded run is checked faster so.
  void framesPerTick(int n) { framesPerTick_ = n; }

  void Draw(Engine& engine) override;
  // No frame waits for a picture: one that shows art not made yet (a new
  // scene, a dialog made as it opens) is not drawn while the art is painted a
  // band at a time, within a budget a frame (the page keeps the last picture;
  // the first scene's frames run behind the page's loading bar).
  void SceneLoaded(Engine& engine) override;
  // Frames that waited for their pictures so far.
  uint64_t framesHeld() const { return framesHeld_; }


  const Letterbox& letterbox() const { return box_; }
  // Milliseconds of processor time of the recent engine frames (the page's
  // single thread does nothing else meanwhile), newest last, at most 600.
  const std::vector<float>& frameMillis() const { return frameMillis_; }
  // Where an engine frame's milliseconds went: drawing (the walk, the
  // commands and everything below), painting art, handing pictures to the
  // page, the page's replay of the commands, painting ahead; the rest of
  // `total` is the game's update and any scene built in it. Newest last, as
  // frameMillis.
  struct FrameCost {
    float total = 0, draw = 0, paint = 0, upload = 0, page = 0, ahead = 0;
    int painted = 0;          // pictures painted whole in the frame
    float slowestMs = 0;      // the slowest of them
    char slowest[40] = {};    // its name and size
  };
  const std::vector<FrameCost>& frameCosts() const { return frameCosts_; }
  uint64_t framesRun() const { return framesRun_; }
  uint64_t framesDrawn() const { return framesDrawn_; }

 private:
  // The page's image for a sprite texture at the size the sprite needs; its pixel size in *w, *h.
  int Texture(const std::string& name, float width, float height, int* w = nullptr, int* h = nullptr);
  // The pixel size of a world sprite's picture of width x height units, and its key into key_.
  std::pair<int, int> SpriteSize(const std::string& name, float width, float height);
  // Paints the pictures the frame's list needs and lacks, a band at a time
  // until `until`; true once none is missing.
  bool PaintShown(const DrawList& list, double until);
  // The page's image for a canvas picture drawn pixelW x pixelH canvas pixels:
  // made at that size (panels and buttons keep their shape), while the size
  // keeps changing (an opening popup) drawn from the nearest one made so far.
  int CanvasTexture(const std::string& name, float pixelW, float pixelH);
  // Paints, a band at a time within a few milliseconds a frame, the pictures
  // of the screens not shown yet (closed popups), so none waits when it opens.
  void PrepareAhead(Engine& engine);
  int ParticleTexture();
  // Turns the frame's list into the page's drawing commands.
  void Execute(const DrawList& list);
  void DrawImage(const Image& image, int texture, Rect rect, const LocalToWindow& map);
  void DrawText(const Text& text, Rect rect, float fontUnit, const LocalToWindow& map);
  // The part `shown` of an image spread over `whole` (both local units); u0..u1 and
  // v0..v1 (from the top) is the source, reversed ranges mirror it.
  void PushImage(int texture, const LocalToWindow& map, Rect shown, Rect whole, float u0, float v0, float u1, float v1,
                 Color colour);
  void PushMatrix(const LocalToWindow& map);
  void PushColour(Color c);

  Engine* engine_ = nullptr;
  const ArtSource* art_ = nullptr;
  std::function<void()> beforeFrame_;
  Letterbox box_;
  double lastTick_ = -1;
  double pending_ = 0;
  bool drawThisFrame_ = true;
  // The game's text field as the page last heard of it (a tap in its area opens a phone's keyboard).
  void TextField(const Input& in);
  bool wantsText_ = false;
  std::string textValue_;
  Rect textArea_;
  std::map<std::string, int> textures_;  // "name@WxH" -> the page's image number
  struct CanvasSizes {
    std::map<std::pair<int, int>, int> made;  // size -> the page's image number
    std::pair<int, int> asked;                // the size asked for lately without an image
    int run = 0;                              // draws in a row that asked for it
  };
  std::map<std::string, CanvasSizes> canvasTextures_;
  int particle_ = -1;
  int nextTexture_ = 1;
  DrawList list_;    // the frame's drawing, built by the shared scene walk
  std::vector<WantedPicture> wanted_;
  BandPainter ahead_;
  bool aheadDone_ = false;  // a picture made ahead just now: look for the next at once
  int heldFrames_ = 0;      // frames in a row that waited for their pictures
  uint64_t framesHeld_ = 0;
  // Art that is plain white (backdrops, darkening): drawn as filled shapes in its colour.
  bool PlainArt(const std::string& name);
  std::map<std::string, bool> plain_;
  // A canvas picture wanted at a new size (it keeps being drawn from the nearest made meanwhile).
  std::string resizeName_;
  std::pair<int, int> resizeSize_;
  BandPainter shown_;       // a picture the scene waits for
  bool shownIsSprite_ = false;
  std::string shownKey_;    // its key among the world sprites' pictures
  std::string key_;  // picture keys are put together here
  std::vector<float> commands_;
  std::string strings_;  // texts of this frame, each ended by a zero byte
  std::vector<float> inputs_;
  std::vector<InputEvent> scripted_;
  bool live_ = true;
  std::vector<float> frameMillis_;
  std::vector<FrameCost> frameCosts_;
  FrameCost cost_;  // the frame running
  double frameStart_ = 0;  // when it began, in seconds
  // Paints a picture of the art source, counted in the frame's cost.
  ArtImage Paint(const std::string& name, int width, int height);
  void Upload(int id, const ArtImage& img);
  int framesPerTick_ = 0;
  uint64_t framesRun_ = 0;
  uint64_t framesDrawn_ = 0;
};

}  // namespace bc
