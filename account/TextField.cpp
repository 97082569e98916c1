/*
 * Edits a label's string by whole UTF-8 characters, taking the frame's typed text first and a
 * Backspace after it.
 */
#include "account/TextField.h"

#include "platform/engine.h"
#include "platform/ui.h"

namespace bc {

void TextField::Append(std::string& s, const std::string& typed, size_t maxBytes) {
  for (size_t i = 0; i < typed.size();) {
    const unsigned char c = static_cast<unsigned char>(typed[i]);
    // The lead byte gives the length: 0xC3 means 2 bytes, 0xE2 means 3; a stray continuation byte
    // counts as 1.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    if (i + len > typed.size()) len = typed.size() - i;
    if (c >= 0x20 && c != 0x7F && s.size() + len <= maxBytes) s.append(typed, i, len);
    i += len;
  }
}

void TextField::EraseLast(std::string& s) {
  while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80) s.pop_back();
  // The continuation bytes are gone by now, so this takes the lead byte.
  if (!s.empty()) s.pop_back();
}

void TextField::Update() {
  if (!text) return;
  Input& in = engine().input();
  Rect area;
  if (const auto* rt = GetComponent<RectTransform>()) area = engine().ui().ScreenRect(*rt);
  in.WantText(text->text, area);
  Append(text->text, in.inputString(), maxBytes);
  if (in.GetKeyDown(Key::Backspace)) EraseLast(text->text);
}

}  // namespace bc
