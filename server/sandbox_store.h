// A test-only store behind the game server (bloomchain-server --sandbox-store):
// it signs the receipt of a sale with the store's secret key, for the signed-in
// buyer only, so a client that must never hold that key (the page) can buy in
// local play the way a real store's app does: the store signs on its side, the
// client sends the confirmation to POST /purchases, which checks it like any
// other. It sells every product for nothing to anyone signed in, so it is for
// local play and tests, never for a real deployment.
#pragma once

#include <map>
#include <string>

#include "server/server.h"

namespace bc::server {

// The route it answers (POST, with the buyer's access token).
inline constexpr const char* kSandboxStoreRoute = "/sandbox-store/receipts";

struct SandboxStoreAnswer {
  int status = 200;
  std::string body;     // JSON: {"transaction","product","uid","receipt"}, or {"error"}
  std::string refusal;  // what the server logs of a refused request
};

// The receipt of body's sale ({"transaction": 1 to 100 letters, digits, '-' or
// '_'; "product": one the server sells}) to uid, signed with secretKey (64
// bytes); 404 when the server runs no sandbox store (secretKey empty).
SandboxStoreAnswer SandboxStoreSale(const std::string& secretKey, const std::map<std::string, Product>& products,
                                    const std::string& uid, const std::string& body);

}  // namespace bc::server
