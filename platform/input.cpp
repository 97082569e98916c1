/*
 * Turns raw pointer and key events into held states and one-frame edges, and maps keys to names
 * and back. BeginFrame must run before a frame's events are fed, or it would wipe their edges.
 */
#include "platform/input.h"

#include <array>
#include <string>

namespace bc {
namespace {
// Indexed by Key, so the order must match the enum exactly.
constexpr std::array<std::string_view, static_cast<size_t>(Key::Count)> kNames = {
    "None", "Escape", "Space", "Return", "Backspace", "Tab", "Left", "Right", "Up", "Down",
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V",
    "W", "X", "Y", "Z", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};
}  // namespace

Key KeyFromName(std::string_view name) {
  for (size_t i = 1; i < kNames.size(); ++i)
    if (kNames[i] == name) return static_cast<Key>(i);
  // Lower-case letters work too: 'd' is 3 past 'a', giving Key::A + 3, which is Key::D.
  if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') return static_cast<Key>(static_cast<size_t>(Key::A) + (name[0] - 'a'));
  return Key::None;
}

std::string_view KeyName(Key key) {
  const size_t i = static_cast<size_t>(key);
  return i < kNames.size() ? kNames[i] : "None";
}

// held_ and keys_ stay, as they last across frames.
void Input::BeginFrame() {
  pressed_ = released_ = false;
  down_.reset();
  up_.reset();
  text_.clear();
  scroll_ = 0;
  textWanted_ = false;
}

void Input::PointerDown(Vector2 screen) {
  pointer_ = screen;
  pressPosition_ = screen;
  if (!held_) pressed_ = true;
  held_ = true;
  Tell(InputEvent::Kind::PointerDown, screen);
}

void Input::PointerUp(Vector2 screen) {
  pointer_ = screen;
  if (held_) released_ = true;
  held_ = false;
  Tell(InputEvent::Kind::PointerUp, screen);
}

void Input::KeyDown(Key k) {
  if (k == Key::None) return;
  // A repeated down without an up makes no new edge, though the listener still hears it.
  if (!keys_[Index(k)]) down_[Index(k)] = true;
  keys_[Index(k)] = true;
  Tell(InputEvent::Kind::KeyDown, {}, k);
}

void Input::KeyUp(Key k) {
  if (k == Key::None) return;
  if (keys_[Index(k)]) up_[Index(k)] = true;
  keys_[Index(k)] = false;
  Tell(InputEvent::Kind::KeyUp, {}, k);
}

}  // namespace bc
