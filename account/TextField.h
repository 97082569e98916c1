// A one-line text field of the account's dialogs: while its object is active
// it takes the typed text and Backspace into its label, whole UTF-8
// characters only, without control characters and up to a length.
#pragma once

#include <string>

#include "platform/render.h"
#include "platform/scene.h"

namespace bc {

class TextField : public Component {
 public:
  Ref<Text> text;
  size_t maxBytes = 64;

  unsigned Phases() const override { return kUpdate; }
  void Update() override;

  // The editing itself, shared with the account dialog's two fields.
  static void Append(std::string& s, const std::string& typed, size_t maxBytes);
  static void EraseLast(std::string& s);
};

}  // namespace bc
