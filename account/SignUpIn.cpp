#include "account/SignUpIn.h"

#include <algorithm>

#include "account/InitScript.h"
#include "platform/engine.h"
#include "platform/id_token_source.h"
#include "platform/payments.h"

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
  // The service reports a kept session again soon after its own start, but that
  // report may have gone to an earlier scene: a signed-in player sees Play now.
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

void SignUpIn::googleSignInButton() { ProviderSignIn("Google"); }

void SignUpIn::FacebookSignInButton() { ProviderSignIn("Facebook"); }

// With a token source for the provider its button signs in with the
// provider's ID token, and a refusal's reason shows on the account line;
// without one the local account dialog stands in.
void SignUpIn::ProviderSignIn(const std::string& provider, std::function<void(const std::string&)> done) {
  if (providerBusy_) return;
  Ref<SignUpIn> self(this);
  providerBusy_ = SignInWithProvider(engine(), provider, [self, provider, done](const std::optional<AuthUser>& u,
                                                                                 const std::string& why) {
    if (!self) return;
    self->providerBusy_ = false;
    if (!u && self->Account) self->Account->text = provider + " sign-in failed:\n" + why;
    if (u) self->ShowSignedIn(true);
    if (done) done(u ? "" : why);
  });
  if (providerBusy_ && Account) Account->text = "Signing in with " + provider + "...";
  else if (!providerBusy_ && AccountDialog) AccountDialog->Open(provider);
}

void SignUpIn::SignInLocal(const std::string& email, const std::string& displayName, const std::string& provider,
                           std::function<void(const std::string&)> done) {
  Ref<SignUpIn> self(this);
  Auth::Done answer = [self, provider, done](const std::optional<AuthUser>& u, const std::string& error) {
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
      };
  // A game server's sign-in takes the second field as the account's password.
  Auth& auth = engine().auth();
  if (auth.passwordSignIn()) auth.SignInWithPassword(email, displayName, std::move(answer));
  else auth.SignInLocal(email, displayName, std::move(answer));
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

// The stars are read as one node with its children. A present child always
// counts as that level's own entry, even when its value is not a number of
// stars (it then counts 0, and is logged); only a missing one is a gap.
void SignUpIn::refreshLevels() {
  const std::string p = Profile();
  if (p.empty()) return;
  Ref<SignUpIn> self(this);
  engine().database().Read(p + "/l", [self, p](const DbSnapshot& l) {
    if (!self) return;
    if (l.faulted || !l.completed) return self->ImportFailed("stars", &SignUpIn::refreshLevels);
    self->importRetries_ = 0;
    Engine& e = self->engine();
    Settings& st = e.settings();
    // Rebuilt from this snapshot alone: a service reports a player more than
    // once, and no stars in the cloud mean none here either.
    self->instantQORreward = 0;
    st.SetInt("digitNum", 0);
    int limit = l.exists ? l.childrenCount + 1 : 1;
    for (int level = 1; level <= 100; ++level) {
      if (level >= limit) {
        st.SetInt(InitScript::GetLevelKey(level), 0);
        continue;
      }
      const std::string key = std::to_string(level);
      int got = 3;  // a gap in the cloud counts as three stars
      if (const DbChild* c = l.Child(key)) {
        const std::optional<int> v = c->hasValue ? CloudInt(c->value) : std::nullopt;
        got = v && *v >= 0 && *v <= 3 ? *v : 0;
        if (got != v.value_or(-1)) e.log().Warning("cloud stars of level " + key + " are not a number of stars; counted as 0");
      } else if (!e.payments().serverDecides()) {
        e.database().Set(p + "/l/" + key, int64_t{3});
        ++limit;
      } else {
        // The server writes a level's stars only on a win it played again, so
        // the device does not fill the gap: it counts here and pays nothing.
        e.log().Warning("cloud stars of level " + key + " are missing; the game server records stars only for wins it checked");
        ++limit;
      }
      st.SetInt(InitScript::GetLevelKey(level), got);
      self->instantQORreward += got;
      st.SetInt("digitNum", self->instantQORreward);
    }
    st.Save();
  });
}

// A read that faulted imports nothing; it is tried again a little later, a
// little less often each time, while the screen is up.
void SignUpIn::ImportFailed(const char* what, void (SignUpIn::*again)()) {
  const double wait = std::min(30.0, 2.0 * (1 << std::min(importRetries_, 4)));
  ++importRetries_;
  engine().log().Error(std::string("cloud ") + what + " could not be read; trying again in " +
                       std::to_string(static_cast<int>(wait)) + " s");
  StartCoroutine(ImportLater(wait, again));
}

Routine SignUpIn::ImportLater(double seconds, void (SignUpIn::*again)()) {
  co_await WaitForSeconds(seconds);
  (this->*again)();
}

// Copies a wallet value from the cloud into its stored key; a missing one
// starts at 10 in both, as for a new player. The profile is read whole, so the
// gems come with the keys of the purchases they hold ("k"): the same save
// stores both, and a purchase whose gems came this way is not granted again.
void SignUpIn::ImportCount(const char* child, const char* key) {
  const std::string p = Profile();
  if (p.empty()) return;
  Ref<SignUpIn> self(this);
  const std::string c = child, k = key;
  engine().database().Read(p, [self, p, c, k](const DbSnapshot& s) {
    if (!self) return;
    if (s.faulted || !s.completed)
      return self->ImportFailed(c == "lf" ? "lives" : "gems", c == "lf" ? &SignUpIn::setLifes : &SignUpIn::setGems);
    Settings& st = self->engine().settings();
    const DbChild* value = s.Child(c);
    if (const auto v = value && value->hasValue ? CloudInt(value->value) : std::nullopt) {
      st.SetInt(k, *v);
    } else {
      self->engine().database().Set(p + "/" + c, int64_t{10});
      st.SetInt(k, 10);
    }
    if (c == "g")
      if (const DbChild* keys = s.Child("k"))
        for (const auto& [transaction, when] : keys->fields) InitScript::NoteGranted(st, transaction);
    st.Save();
  });
}

void SignUpIn::setLifes() { ImportCount("lf", "Lifes"); }

void SignUpIn::setGems() { ImportCount("g", "Gems"); }

}  // namespace bc
