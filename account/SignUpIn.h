// The start screen's controller: the signed-in player's account line and
// buttons, and the import of the cloud profile (stars, lives, gems) into the
// stored settings every time a player is reported signed in.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "account/LocalAccountDialog.h"
#include "platform/auth.h"
#include "platform/render.h"
#include "platform/scene.h"

namespace bc {

class SignUpIn : public Component {
 public:
  std::optional<AuthUser> FBuser;
  Ref<GameObject> SignInButton, FsignInButton, PlayButton, LogoutButton, PolicyButton;
  Ref<Text> Account;
  int instantQORreward = 0;  // the stars of the last import
  std::string Reason;
  // The local account dialog behind both providers' buttons, and the confirmation dialog.
  Ref<LocalAccountDialog> AccountDialog;
  Ref<GameObject> ConfirmDialog;
  std::string privacyPolicyAddress;

  unsigned Phases() const override { return kUpdate; }
  void Start() override;
  void Update() override;
  void OnDestroy() override;
  void AuthStateChanged();
  void googleSignInButton();
  void FacebookSignInButton();
  // A provider's button: its ID token from the game's token source when there
  // is one for it, else the local account dialog. done (may be empty) hears ""
  // once signed in or the reason of a refusal; it is not called for the dialog.
  void ProviderSignIn(const std::string& provider, std::function<void(const std::string&)> done = {});
  // The local account stands in for both providers: an e-mail and a name.
  // done (may be empty) hears "" on success or why the sign-in was refused.
  void SignInLocal(const std::string& email, const std::string& displayName, const std::string& provider = "Google",
                   std::function<void(const std::string&)> done = {});
  // The logout button asks first; the confirmation's buttons answer. Logging
  // out leaves the screen signed out, ready for the next sign-in.
  void AskLogout();
  void DialogConfirm();
  void DialogCancel();
  void Logout();
  void OpenPrivacyPolicy();

  void refreshLevels();
  void setLifes();
  void setGems();

 private:
  std::string Profile() const { return FBuser ? "p/" + FBuser->userId : std::string(); }
  void ShowSignedIn(bool in);
  void ImportCount(const char* child, const char* key);
  void ImportFailed(const char* what, void (SignUpIn::*again)());
  Routine ImportLater(double seconds, void (SignUpIn::*again)());
  void MovePolicy(float dx);
  int listener_ = 0;
  int importRetries_ = 0;
  bool providerBusy_ = false;  // a provider's sign-in is under way
  float policyShift_ = 0;  // how far sign-ins moved the policy button, undone by logout
};

}  // namespace bc
