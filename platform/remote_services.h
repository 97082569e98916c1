// The game server's sign-in and cloud tree plugged into an engine in place of
// the embedded ones (bloomchain --server URL, bloomchain-sim --server URL):
// one transport shared by both, the session and the write queue in the
// engine's settings folder. Made before the first scene loads; the engine
// must be gone, or the services unplugged, before this goes.
#pragma once

#include <memory>
#include <string>

#include "platform/remote_auth.h"
#include "platform/remote_database.h"
#include "platform/remote_http.h"
#include "platform/remote_payments.h"

namespace bc {

class Engine;

struct RemoteServices {
  std::unique_ptr<HttpTransport> http;
  std::unique_ptr<RemoteAuth> auth;
  std::unique_ptr<RemoteDatabase> database;
  std::unique_ptr<RemotePayments> payments;  // what pays is the server's to decide
  Engine* engine = nullptr;

  // Nothing, with the reason in *error, for an address the clients refuse.
  static std::unique_ptr<RemoteServices> Plug(Engine& engine, const std::string& url, std::string* error,
                                              std::unique_ptr<HttpTransport> transport = nullptr);
  // Work under way with the server (requests, unsent writes while it is reachable).
  bool busy() const { return auth->busy() || database->busy(); }
  // Runs frames until nothing is under way, or the time is up (the simulator's waits).
  void Settle(double maxSeconds);
  ~RemoteServices();
};

}  // namespace bc
