#include "account/SignUpIn.h"

#include "account/InitScript.h"
#include "platform/engine.h"

namespace bc {
namespace {
void Show(const Ref<GameObject>& o, bool on) {
  if (o) o->SetActive(on);
}
}  // namespace

void SignUpIn::Start() {
  engine().log().Info("authentication set-up");
  Ref<SignUpIn> self(this);
  listener_ = engine().auth().Subscribe([self] {
    if (self) self->AuthStateChanged();
  });
  AuthStateChanged();
  Show(PlayButton, false);
  Show(LogoutButton, false);
  // A hosted service reports a kept session again soon after start, which shows
  // Play and Logout; ours reported it in the call above, so show them here, or
  // a returning player would see neither the sign-in buttons nor Play.
  if (engine().auth().currentUser()) ShowSignedIn(true);
}

void SignUpIn::OnDestroy() { engine().auth().Unsubscribe(listener_); }

void SignUpIn::ShowSignedIn(bool in) {
  Show(SignInButton, !in);
  Show(FsignInButton, !in);
  Show(PlayButton, in);
  Show(LogoutButton, in);
}

void SignUpIn::AuthStateChanged() {
  const auto& user = engine().auth().currentUser();
  if (!user) return;
  FBuser = *user;
  refreshLevels();
  setLifes();
  setGems();
  engine().log().Info("Signed in " + user->userId);
  ShowSignedIn(true);
  if (Account) Account->text = "Email: " + user->email + "\nAccount ID: " + user->userId.substr(0, 10);
  // The policy button moves 110 to the left on every report of a player; an
  // interface element moves by its anchored position, which its layout keeps.
  MovePolicy(-110);
}

void SignUpIn::MovePolicy(float dx) {
  policyShift_ += dx;
  if (auto* rt = PolicyButton ? PolicyButton->GetComponent<RectTransform>() : nullptr) {
    rt->anchoredPosition.x += dx;
  } else if (PolicyButton) {
    Vector3 p = PolicyButton->transform().localPosition();
    PolicyButton->transform().localPosition({p.x + dx, p.y, p.z});
  }
}

void SignUpIn::Update() {
  // The back button leaves the app at once; over the account dialog or the
  // logout question it only closes that.
  if (!engine().input().GetKeyDown(Key::Escape)) return;
  if (AccountDialog && AccountDialog->gameObject().activeSelf()) AccountDialog->Cancel();
  else if (ConfirmDialog && ConfirmDialog->activeSelf()) DialogCancel();
  else engine().Quit();
}

void SignUpIn::googleSignInButton() {
  if (AccountDialog) AccountDialog->Open("Google");
}

void SignUpIn::FacebookSignInButton() {
  if (AccountDialog) AccountDialog->Open("Facebook");
}

void SignUpIn::SignInLocal(const std::string& email, const std::string& displayName, const std::string& provider,
                           std::function<void(const std::string&)> done) {
  Ref<SignUpIn> self(this);
  engine().auth().SignInLocal(
      email, displayName, [self, provider, done](const std::optional<AuthUser>& u, const std::string& error) {
        if (!self) return;
        Log& log = self->engine().log();
        if (!u) {
          if (provider == "Facebook") log.Error("SignInWithCredentialAsync encountered an error: " + error);
          else log.Warning("sign-in failed: " + error);
          if (done) done(error);
          return;
        }
        if (provider == "Facebook")
          log.Info("User signed in successfully: " + u->displayName + " (" + u->userId + ")");
        self->ShowSignedIn(true);
        if (done) done("");
      });
}

void SignUpIn::AskLogout() {
  Reason = "Logout";
  Show(ConfirmDialog, true);
}

void SignUpIn::DialogConfirm() {
  Show(ConfirmDialog, false);
  if (Reason == "Logout") Logout();
  else if (Reason == "Exit") engine().Quit();
}

void SignUpIn::DialogCancel() { Show(ConfirmDialog, false); }

void SignUpIn::OpenPrivacyPolicy() { engine().device().OpenURL(privacyPolicyAddress); }

void SignUpIn::Logout() {
  engine().auth().SignOut();
  FBuser.reset();
  // The screen stays, signed out: quitting here would leave the browser's page.
  ShowSignedIn(false);
  if (Account) Account->text.clear();
  MovePolicy(-policyShift_);
}

void SignUpIn::refreshLevels() {
  const std::string p = Profile();
  if (p.empty()) return;
  Ref<SignUpIn> self(this);
  engine().database().Read(p + "/l", [self, p](const DbSnapshot& l) {
    if (!self || l.faulted || !l.completed || !l.exists) return;
    Engine& e = self->engine();
    // Children are read one by one; the import runs once they have all answered.
    auto stars = std::make_shared<std::vector<std::optional<int>>>(101);
    auto waiting = std::make_shared<int>(100);
    const int n = l.childrenCount;
    for (int level = 1; level <= 100; ++level)
      e.database().Read(p + "/l/" + std::to_string(level), [self, p, stars, waiting, level, n](const DbSnapshot& c) {
        if (!self) return;
        if (!c.faulted && c.completed && c.exists) (*stars)[static_cast<size_t>(level)] = CloudInt(c);
        if (--*waiting > 0) return;
        Settings& st = self->engine().settings();
        int limit = n + 1;
        for (int lv = 1; lv <= 100; ++lv) {
          if (lv < limit) {
            const std::optional<int> v = (*stars)[static_cast<size_t>(lv)];
            const int got = v.value_or(3);  // a gap in the cloud counts as three stars
            if (!v) {
              self->engine().database().Set(p + "/l/" + std::to_string(lv), int64_t{3});
              ++limit;
            }
            st.SetInt(InitScript::GetLevelKey(lv), got);
            self->instantQORreward += got;
            st.SetInt("digitNum", self->instantQORreward);
          } else {
            st.SetInt(InitScript::GetLevelKey(lv), 0);
          }
        }
        st.Save();
      });
  });
}

// Copies a wallet value from the cloud into its stored key; a missing one
// starts at 10 in both, as for a new player.
void SignUpIn::ImportCount(const char* child, const char* key) {
  const std::string p = Profile();
  if (p.empty()) return;
  Ref<SignUpIn> self(this);
  const std::string path = p + "/" + child;
  const std::string k = key;
  engine().database().Read(path, [self, path, k](const DbSnapshot& s) {
    if (!self || s.faulted || !s.completed) return;
    Settings& st = self->engine().settings();
    if (const auto v = CloudInt(s)) {
      st.SetInt(k, *v);
    } else {
      self->engine().database().Set(path, int64_t{10});
      st.SetInt(k, 10);
    }
    st.Save();
  });
}

void SignUpIn::setLifes() { ImportCount("lf", "Lifes"); }

void SignUpIn::setGems() { ImportCount("g", "Gems"); }

}  // namespace bc
