/*
 * Moves a player's balance by posting ledger entries. Post looks for an earlier entry with the
 * same key, lets BalanceProblem compare the stored balance with the ledger, refuses an overdraft,
 * then appends, writes and announces. All of it happens in the caller's transaction and nothing
 * here commits, so a rollback undoes entry and balance together.
 */
#include "server/ledger.h"

namespace bc::server {
namespace {

// The stored balance: 0 when missing, none when it is not a whole number.
std::optional<int64_t> StoredBalance(Transaction& tx, const std::string& uid) {
  const Leaves l = tx.Read(BalancePath(uid));
  if (l.empty()) return int64_t{0};
  if (l.size() != 1 || l.front().first != BalancePath(uid)) return std::nullopt;
  if (const int64_t* n = std::get_if<int64_t>(&l.front().second)) return *n;
  return std::nullopt;
}

}  // namespace

std::string BalancePath(const std::string& uid) { return "p/" + uid + "/qor"; }

std::string BalanceProblem(Transaction& tx, const std::string& uid) {
  const std::optional<int64_t> stored = StoredBalance(tx, uid);
  const int64_t sum = tx.LedgerSum(uid);
  if (!stored) return "the balance is not a whole number";
  if (*stored != sum)
    return "the balance " + std::to_string(*stored) + " is not the ledger's sum " + std::to_string(sum);
  return {};
}

Posting Post(Transaction& tx, const std::string& uid, LedgerEntry e) {
  Posting out;
  // Looked up before any check, so a repeated key gets its first entry back even if the balance
  // has since changed; the balance returned is the present sum.
  if (std::optional<LedgerEntry> earlier = tx.LedgerEntryByKey(uid, e.key)) {
    out.ok = out.repeated = true;
    out.entry = *earlier;
    out.balance = tx.LedgerSum(uid);
    return out;
  }
  if (std::string problem = BalanceProblem(tx, uid); !problem.empty()) {
    out.why = problem;
    return out;
  }
  const int64_t sum = tx.LedgerSum(uid);
  // With a sum of 50, -80 gives -30 and is refused, while -50 gives 0 and passes.
  if (sum + e.amount < 0) {
    out.why = "the balance would go below 0";
    return out;
  }
  tx.AppendLedger(uid, e);
  tx.Write(BalancePath(uid), sum + e.amount);
  tx.Announce(Change{Change::Kind::Data, BalancePath(uid), {}, {}});
  out.ok = true;
  out.entry = e;
  out.balance = sum + e.amount;
  return out;
}

}  // namespace bc::server
