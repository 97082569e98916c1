// The players' balances as the server keeps them: "p/<uid>/qor" is the sum of
// the player's ledger, and both change together, in the caller's transaction,
// by appending one entry. Nothing else writes the balance.
#pragma once

#include <cstdint>
#include <string>

#include "server/storage.h"

namespace bc::server {

std::string BalancePath(const std::string& uid);

struct Posting {
  bool ok = false;
  bool repeated = false;  // the key was used before: nothing changed, entry is the earlier one
  LedgerEntry entry;
  int64_t balance = 0;  // the balance afterwards
  std::string why;      // when not ok
};

// Appends e to uid's ledger and sets the balance to the new sum. Refused when
// the stored balance is not the ledger's sum (something wrote it behind the
// ledger's back: an operator must look) or when the balance would go below 0.
Posting Post(Transaction& tx, const std::string& uid, LedgerEntry e);

// "" when the stored balance ("qor", missing counting as 0) is the ledger's sum.
std::string BalanceProblem(Transaction& tx, const std::string& uid);

}  // namespace bc::server
