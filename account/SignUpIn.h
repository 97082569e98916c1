// The start screen's controller: the signed-in player's account line and
// buttons, and the import of the cloud profile (stars, lives, gems) into the
// stored settings every time a player is reported signed in.
#pragma once

#include <optional>
#include <string>

#include "platform/auth.h"
#include "platform/render.h"
#include "platform/scene.h"

namespace bc {

class SignUpIn : public Component {
 public:
  std::optional<AuthUser> FBuser;
  Ref<GameObject> SignInButton, FsignInButton, PlayButton, LogoutButton, PolicyButton;
  Ref<Text> Account;
  int instantQORreward = 0;
  std::string Reason;

  void Start() override;
  void OnDestroy() override;
  void AuthStateChanged();
  // The local account stands in for both providers: an e-mail and a name.
  void SignInLocal(const std::string& email, const std::string& displayName);
  void DialogConfirm();
  void Logout();

  void refreshLevels();
  void setLifes();
  void setGems();

 private:
  std::string Profile() const { return FBuser ? "p/" + FBuser->userId : std::string(); }
  void ShowSignedIn(bool in);
  void ImportCount(const char* child, const char* key);
  int listener_ = 0;
};

}  // namespace bc
