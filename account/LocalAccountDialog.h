// The local account dialog of the start screen: the embedded sign-in service
// stands in for Google and Facebook with an e-mail address and a display name
// typed here. Tab or a tap moves between the two fields, Return signs in,
// Escape (handled by the screen) closes it; a refused sign-in shows its reason.
#pragma once

#include <string>

#include "platform/render.h"
#include "platform/scene.h"

namespace bc {

class SignUpIn;

class LocalAccountDialog : public Component {
 public:
  static constexpr size_t kMaxEmail = 254, kMaxName = 64;
  // The field takes more than an address may hold, so a longer one is refused whole, never cut.
  static constexpr size_t kEmailFieldBytes = 320;
  Ref<SignUpIn> screen;
  Ref<Text> heading, emailLabel, nameLabel, error;
  std::string email, displayName;
  int focus = 0;  // 0 the e-mail field, 1 the name field
  std::string provider;

  unsigned Phases() const override { return kUpdate; }
  void Update() override;
  // Opens the dialog for a provider ("Google" or "Facebook"), fields empty.
  void Open(const std::string& providerName);
  void Focus(int field);
  void Submit();
  void Cancel();

 private:
  void Refresh();
  bool busy_ = false;  // a sign-in is under way
};

}  // namespace bc
