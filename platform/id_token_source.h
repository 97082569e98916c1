// Where the sign-in buttons of the providers (Google, Facebook) get an OpenID
// Connect ID token from. A hosted build plugs its provider's SDK in here
// (Engine::idTokens); the only source on a development machine is a file
// holding a token made for testing (FileIdTokenSource). With no source for a
// provider its button opens the local account dialog instead.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/auth.h"

namespace bc {

class Engine;

class IdTokenSource {
 public:
  // The token, or "" and why there is none (the player cancelled, say).
  using Done = std::function<void(std::string idToken, const std::string& error)>;
  virtual ~IdTokenSource() = default;
  // Whether this source gives tokens of the provider ("Google", "Facebook").
  virtual bool Provides(const std::string& provider) const = 0;
  // Asks for a token; done hears it on Pump, never inside the call.
  virtual void Request(const std::string& provider, Done done) = 0;
  // Delivers due answers; the engine calls it once a frame.
  virtual void Pump() = 0;
};

// A token kept in a file, for developers and tests: read once when opened and
// then held in memory only, serving every provider's button (the server tells
// the issuer from the token itself).
class FileIdTokenSource : public IdTokenSource {
 public:
  // Nothing, with the reason in *error, for a file that cannot be read, is not
  // a regular file, may be read by others than its owner, or holds no token.
  static std::unique_ptr<FileIdTokenSource> Open(const std::string& path, std::string* error);
  ~FileIdTokenSource() override;
  bool Provides(const std::string&) const override { return true; }
  void Request(const std::string& provider, Done done) override;
  void Pump() override;

 private:
  std::string token_;
  std::vector<Done> pending_;
};

// Signs in on the engine's sign-in service with an ID token of the provider
// from the engine's token source. False, with nothing asked, when there is no
// source for that provider or the service takes no ID tokens.
bool SignInWithProvider(Engine& engine, const std::string& provider, Auth::Done done);

}  // namespace bc
