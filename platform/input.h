// Player input as the game reads it each frame: the primary pointer (mouse or
// touch), keys, typed text, and the screen size. Back ends and scripts feed it.
#pragma once

#include <bitset>
#include <string>
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/math.h"

namespace bc {

enum class Key : uint8_t {
  None, Escape, Space, Return, Backspace, Tab, Left, Right, Up, Down,
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Count
};

// "Escape", "Space", "W", "5", "F1"; Key::None for an unknown name.
Key KeyFromName(std::string_view name);
std::string_view KeyName(Key key);

// One pointer, key or typed-text event as a back end feeds it, with the engine
// frame it belongs to; scripts, the recorder and replays use the same.
struct InputEvent {
  enum class Kind { PointerDown, PointerMove, PointerUp, KeyDown, KeyUp, Text, Scroll };
  uint64_t frame = 0;  // delivered at the start of this frame (1 is the first)
  Kind kind = Kind::PointerMove;
  Vector2 position;  // screen pixels, origin at the lower left; Scroll: y is the wheel's steps
  Key key = Key::None;
  std::string text{};  // Text: what was typed (UTF-8)
};

class Input {
 public:
  // Game side. Button 0 is the primary pointer.
  bool GetMouseButton(int button = 0) const { return button == 0 && held_; }
  bool GetMouseButtonDown(int button = 0) const { return button == 0 && pressed_; }
  bool GetMouseButtonUp(int button = 0) const { return button == 0 && released_; }
  // Screen pixels, origin at the lower left.
  Vector3 mousePosition() const { return {pointer_.x, pointer_.y, 0}; }
  // Where the pointer went down last (a press and release may come in one frame).
  Vector2 pressPosition() const { return pressPosition_; }
  bool GetKey(Key k) const { return keys_[Index(k)]; }
  bool GetKeyDown(Key k) const { return down_[Index(k)]; }
  bool GetKeyUp(Key k) const { return up_[Index(k)]; }
  // The text typed this frame (UTF-8, as the keyboard layout makes it); keys like
  // Backspace and Return come as keys.
  const std::string& inputString() const { return text_; }
  // The mouse wheel's turn this frame in steps (a notch is 1), positive away from the player.
  float scrollDelta() const { return scroll_; }

  // A text field that takes typed text says so every frame, with its text and
  // where it is on screen (screen pixels), so that a back end can bring up a
  // phone's keyboard on a tap there and keep its own copy of the text.
  void WantText(const std::string& current, Rect screenArea) {
    textWanted_ = true;
    textValue_ = current;
    textArea_ = screenArea;
  }
  bool textWanted() const { return textWanted_; }
  const std::string& textValue() const { return textValue_; }
  Rect textArea() const { return textArea_; }

  int screenWidth() const { return width_; }
  int screenHeight() const { return height_; }

  // Back end side.
  void BeginFrame();
  void PointerDown(Vector2 screen);
  void PointerMove(Vector2 screen) {
    pointer_ = screen;
    Tell(InputEvent::Kind::PointerMove, screen);
  }
  void PointerUp(Vector2 screen);
  void KeyDown(Key k);
  void KeyUp(Key k);
  void TextInput(std::string_view utf8) {
    if (utf8.empty()) return;
    text_ += utf8;
    if (listener_) listener_(InputEvent{0, InputEvent::Kind::Text, {}, Key::None, std::string(utf8)});
  }
  void Scroll(float steps) {
    if (steps == 0) return;
    scroll_ += steps;
    Tell(InputEvent::Kind::Scroll, {0, steps});
  }
  void screenSize(int width, int height) {
    width_ = width;
    height_ = height;
  }
  // Hears every event as it is fed, whichever back end feeds it (an input
  // recorder); the frame is left 0 for the listener to stamp. One listener.
  void listener(std::function<void(const InputEvent&)> fn) { listener_ = std::move(fn); }

 private:
  void Tell(InputEvent::Kind kind, Vector2 position, Key key = Key::None) {
    if (listener_) listener_(InputEvent{0, kind, position, key});
  }
  static size_t Index(Key k) { return static_cast<size_t>(k); }
  static constexpr size_t kKeys = static_cast<size_t>(Key::Count);
  Vector2 pointer_;
  Vector2 pressPosition_;
  bool held_ = false, pressed_ = false, released_ = false;
  std::bitset<kKeys> keys_, down_, up_;
  std::string text_;
  float scroll_ = 0;
  bool textWanted_ = false;
  std::string textValue_;
  Rect textArea_;
  int width_ = 720, height_ = 1280;
  std::function<void(const InputEvent&)> listener_;
};

}  // namespace bc
