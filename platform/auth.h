// The signed-in player as the game sees it. The sign-in flows themselves are
// separate; this holds who is signed in now.
#pragma once

#include <optional>
#include <string>

namespace bc {

struct AuthUser {
  std::string userId;
  std::string email;
  std::string displayName;
};

class Auth {
 public:
  const std::optional<AuthUser>& currentUser() const { return user_; }
  void SignedIn(AuthUser user) { user_ = std::move(user); }
  void SignOut() { user_.reset(); }

 private:
  std::optional<AuthUser> user_;
};

}  // namespace bc
