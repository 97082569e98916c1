// The headless back end: no window and no sound; input comes from a script of
// frame-stamped pointer and key events, and the loop runs as fast as it can.
// On request it records each frame's draw list instead of drawing it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/draw_list.h"
#include "platform/engine.h"
#include "platform/result.h"

namespace bc {

class HeadlessBackend : public Backend {
 public:
  void Add(InputEvent e) { events_.push_back(e); sorted_ = false; }
  // Script lines: "<frame> down|move|up <x> <y>", "<frame> keydown|keyup|key <name>"
  // ("key" presses in that frame and releases in the next); "#" starts a comment.
  Result<int> AddScript(std::string_view text);
  size_t pending() const { return events_.size() - next_; }

  void PollInput(Engine& engine) override;
  // Drawing is off unless recorded (the interface is then laid out every frame, as on a screen).
  bool draws() const override { return record_; }
  void Draw(Engine& engine) override;

  // Records what each frame draws, through the same draw list the screens
  // execute: tests check what a player would see.
  void recordDrawing(bool on) { record_ = on; }
  struct Drawn {
    DrawItem::Kind kind = DrawItem::Kind::Sprite;
    std::string art;   // the art's name (sprites and pictured images)
    std::string text;  // the text (texts)
    Rect window;       // where it lands: window pixels, top left origin
    Color color;
  };
  // The last frame drawn, back to front; copied out of the list, so it outlives the frame's objects.
  const std::vector<Drawn>& drawn() const { return drawn_; }
  // The texts of the last frame drawn that show (not empty, not see-through).
  std::vector<std::string> DrawnTexts() const;

 private:
  bool record_ = false;
  DrawList list_;
  std::vector<Drawn> drawn_;
  std::vector<InputEvent> events_;
  size_t next_ = 0;
  bool sorted_ = true;
};

// A 64-bit digest of the scene tree (names, activity, positions to 1/1000 unit),
// equal for equal runs; used to check that a seed gives the same game.
uint64_t SceneDigest(const World& world);

}  // namespace bc
