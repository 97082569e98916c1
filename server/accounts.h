// Accounts and sign-in: e-mail and password accounts (argon2id hashes), short-
// lived signed access tokens, refresh tokens that are used once and can be
// revoked, and sign-in with an OpenID Connect ID token from a configured
// issuer (RS256 against the issuer's published keys). The signing secret comes
// from a file named in the settings; nothing secret is built in or logged.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/storage.h"

namespace bc::server {

struct OidcIssuer {
  std::string issuer;    // the tokens' "iss"
  std::string audience;  // the client id the tokens must name in "aud"
  std::string jwksUri;   // where the issuer publishes its keys (http or https)
  std::string jwksFile;  // or a file holding them
};

struct AuthConfig {
  std::string secret;                  // at least 32 bytes, from the secret file
  int64_t accessSeconds = 15 * 60;
  int64_t refreshSeconds = 30 * 24 * 3600;
  std::vector<OidcIssuer> issuers;
};

// Reads an issuers file: {"issuers":[{"issuer":..,"audience":..,"jwks_uri"|"jwks_file":..}]}.
bool LoadIssuers(const std::string& path, std::vector<OidcIssuer>& out, std::string* error);

struct SignedIn {
  std::string uid, accessToken, refreshToken;
  int64_t expiresIn = 0;
};

// An answer: the tokens, or the status (400, 401, 503) and why.
struct AuthAnswer {
  int status = 200;
  std::string error;
  SignedIn tokens;
};

// Whom an access token names.
struct Caller {
  std::string uid, sid;
  int64_t expiresMs = 0;
};

class Accounts {
 public:
  Accounts(Storage& storage, AuthConfig config);
  ~Accounts();

  // Each of these blocks (hashing, storage, fetching keys): call off the I/O threads.
  AuthAnswer SignUp(const std::string& email, const std::string& password);
  AuthAnswer SignIn(const std::string& email, const std::string& password);
  AuthAnswer Refresh(const std::string& refreshToken);
  AuthAnswer SignOut(const std::string& refreshToken, const std::optional<Caller>& caller);
  AuthAnswer SignInWithIdToken(const std::string& idToken);

  // The caller an access token names, or none with why (401). With
  // checkSession the session must not have been signed out (a storage read).
  std::optional<Caller> Verify(const std::string& token, bool checkSession, std::string* error);

  // Test hook and the server's clock: milliseconds since 1970.
  static int64_t NowMs();

 private:
  struct Keys;
  AuthAnswer Issue(const std::string& uid, Transaction& tx);
  std::string SignAccess(const std::string& uid, const std::string& sid, int64_t expMs) const;
  std::optional<std::string> VerifyRs256(const OidcIssuer& issuer, const std::string& kid, const std::string& signedPart,
                                         const std::string& signature, std::string* error);

  Storage& storage_;
  AuthConfig config_;
  unsigned char key_[32];
  std::string dummyHash_;  // spends a hash's time on unknown e-mails
  std::mutex keysMu_;
  std::unique_ptr<Keys> keys_;
};

std::string Base64Url(const std::string& bytes);
std::optional<std::string> FromBase64Url(const std::string& text);
// n random letters and digits.
std::string RandomId(size_t n);

}  // namespace bc::server
