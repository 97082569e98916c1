/*
 * Runs a two-field sign-in form: each frame edits the focused field from the input and redraws the
 * labels, and Return hands the fields to the sign-in screen. The busy flag stops typing and
 * repeated submits until the screen's callback reports back. An empty reason there means success
 * and closes the dialog; any other text is shown and the form can be edited again.
 */
#include "account/LocalAccountDialog.h"

#include <algorithm>

#include "account/SignUpIn.h"
#include "account/TextField.h"
#include "platform/engine.h"
#include "platform/ui.h"

namespace bc {
namespace {

// A dot for every character typed (UTF-8 continuation bytes are no characters).
std::string Dots(const std::string& secret) {
  std::string out;
  // A two-byte letter such as 0xC3 0xA9 adds one mark, because the second byte has 10 as its top
  // bits and is skipped.
  for (unsigned char c : secret)
    if ((c & 0xc0) != 0x80) out += "*";
  return out;
}

}  // namespace

void LocalAccountDialog::Open(const std::string& providerName) {
  provider = providerName;
  email.clear();
  displayName.clear();
  focus = 0;
  busy_ = false;
  // The sign-in service decides whether the second field is a password; displayName holds it in
  // both cases.
  const bool password = engine().auth().passwordSignIn();
  if (heading) heading->text = "Sign in with " + provider + (password ? "\n(game server account)" : "\n(local account)");
  // A game server's accounts take a password in the second field, shown as dots.
  if (nameLabel && nameLabel->gameObject().parent() && nameLabel->gameObject().parent()->parent())
    if (GameObject* caption = nameLabel->gameObject().parent()->parent()->Find("NameCaption"))
      if (Text* t = caption->GetComponent<Text>()) t->text = password ? "Password" : "Display name";
  if (error) error->text.clear();
  gameObject().SetActive(true);
  Refresh();
}

void LocalAccountDialog::Focus(int field) {
  focus = field == 1 ? 1 : 0;
  Refresh();
}

void LocalAccountDialog::Refresh() {
  // The focused field shows a caret.
  if (emailLabel) emailLabel->text = email + (focus == 0 ? "|" : "");
  if (nameLabel) nameLabel->text = (engine().auth().passwordSignIn() ? Dots(displayName) : displayName) + (focus == 1 ? "|" : "");
}

void LocalAccountDialog::Update() {
  Input& in = engine().input();
  if (busy_) return;
  // The reference is bound before Tab is handled, so text typed in the same frame still goes to
  // the field that had the focus.
  std::string& field = focus == 0 ? email : displayName;
  // Either field's frame brings up a phone's keyboard; the text it edits is the focused one.
  Rect area;
  for (const Ref<Text>& label : {emailLabel, nameLabel})
    if (const auto* rt = label && label->gameObject().parent() ? label->gameObject().parent()->GetComponent<RectTransform>()
                                                                : nullptr) {
      const Rect r = engine().ui().ScreenRect(*rt);
      if (area.width <= 0) {
        area = r;
        continue;
      }
      const float x0 = std::min(area.x, r.x), y0 = std::min(area.y, r.y);
      // Grows the area to enclose both frames: one at x 100, y 50 and one at x 100, y 120, each
      // 200 by 40, give 100, 50, 200, 110.
      area = {x0, y0, std::max(area.x + area.width, r.x + r.width) - x0, std::max(area.y + area.height, r.y + r.height) - y0};
    }
  in.WantText(field, area);
  TextField::Append(field, in.inputString(), focus == 0 ? kEmailFieldBytes : kMaxName);
  if (in.GetKeyDown(Key::Backspace)) TextField::EraseLast(field);
  if (in.GetKeyDown(Key::Tab)) focus = 1 - focus;
  Refresh();
  if (in.GetKeyDown(Key::Return)) Submit();
}

void LocalAccountDialog::Submit() {
  if (busy_ || !screen) return;
  // The field accepts up to 320 bytes, so an address of 255 to 320 bytes gets this far and is
  // refused here.
  if (email.size() > kMaxEmail) {
    if (error) error->text = "That e-mail address is too long (254 characters at most)";
    return;
  }
  busy_ = true;
  if (error) error->text.clear();
  // The answer may arrive after the dialog is destroyed; the callback checks this reference before
  // touching it.
  Ref<LocalAccountDialog> self(this);
  screen->SignInLocal(email, displayName, provider, [self](const std::string& why) {
    if (!self) return;
    self->busy_ = false;
    if (why.empty()) {
      if (self->engine().auth().passwordSignIn()) self->displayName.clear();  // a password is kept no longer
      self->gameObject().SetActive(false);
      return;
    }
    if (self->error) self->error->text = why;
  });
}

void LocalAccountDialog::Cancel() {
  busy_ = false;
  if (engine().auth().passwordSignIn()) displayName.clear();
  gameObject().SetActive(false);
}

}  // namespace bc
