// The receipt service of a game server's test-only sandbox store
// (bloomchain-server --sandbox-store): the store signs on the server's side, so
// a client that holds no store key (the page) can buy in local play. Each
// confirmed purchase is sent with the player's access token, through the
// database's queue under an id of its own; the answer names the uid it was
// signed for.
#pragma once

#include "platform/purchases.h"

namespace bc {

class RemoteDatabase;

inline constexpr const char* kSandboxStoreRoute = "/sandbox-store/receipts";

// The database must outlive the store that uses the service.
ReceiptService SandboxStoreReceipts(RemoteDatabase& db);

}  // namespace bc
