/*
 * Works out what a win, a purchase, a withdrawal or a restart changes for a player, using only the
 * reads and writes of a Books. A decision checks its conditions, posts any balance change and
 * records the result in the tree. Reads do not show the transaction's own writes, so later values
 * are carried in local variables rather than read back. A refusal can come after some writes were
 * made, so the caller must drop them whenever ok is false.
 */
#include "platform/pay_rules.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace bc::pay {
namespace {

// A whole number, or a text of one (as a game may write the gems).
std::optional<int64_t> WholeNumber(Books& b, const std::string& path) {
  if (std::optional<int64_t> n = b.Int(path)) return n;
  const std::optional<std::string> t = b.Text(path);
  // Digits only, so signs and spaces are rejected, and at most 18 of them, which keeps stoll
  // within 64 bits.
  if (!t || t->empty() || t->size() > 18 || t->find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stoll(*t);
}

// A missing value compares unequal to "t", so a profile without the field has no premium.
bool Premium(Books& b, const std::string& uid) { return b.Text(ProfilePath(uid) + "/v") == std::optional<std::string>("t"); }

template <class T>
T Refused(std::string why, bool retry = false) {
  // Starts from a fresh result, so amounts worked out before the refusal are not reported; ok
  // stays false.
  T out;
  out.why = std::move(why);
  out.retry = retry;
  return out;
}

std::string NotAllWon(int level) {
  return "levels 1 to 100 are not all won in this journey (level " + std::to_string(level) + ")";
}

}  // namespace

std::string ProfilePath(const std::string& uid) { return "p/" + uid; }

std::vector<int64_t> StarsByLevel(Books& b, const std::string& root) {
  // One slot more than the levels, so a level is its own index and slot 0 stays 0.
  std::vector<int64_t> stars(kJourneyLevels + 1, 0);
  for (const auto& [key, n] : b.Ints(root)) {
    // Skips keys that are not plain numbers; the limit of three digits also keeps stoi from
    // overflowing.
    if (key.empty() || key.size() > 3 || key.find_first_not_of("0123456789") != std::string::npos) continue;
    const int level = std::stoi(key);
    if (level >= 1 && level <= kJourneyLevels) stars[static_cast<size_t>(level)] = std::clamp<int64_t>(n, 0, 3);
  }
  return stars;
}

// The 0 for a complete journey lets callers test the result directly as a condition and name the
// missing level in their refusal.
int FirstLevelNotWon(Books& b, const std::string& uid) {
  const std::vector<int64_t> stars = StarsByLevel(b, b.PaidStars(uid));
  for (int level = 1; level <= kJourneyLevels; ++level)
    if (stars[static_cast<size_t>(level)] < 1) return level;
  return 0;
}

WinPaid PayWin(Books& b, const std::string& uid, int level, int stars, const std::string& key) {
  const std::string p = ProfilePath(uid), n = std::to_string(level);
  const std::string levelPath = p + "/l/" + n, paidPath = b.PaidStars(uid) + "/" + n;
  // The stars paid before: the record, or what the profile shows when that is
  // more (a profile an older game kept).
  const int64_t before = std::max(b.Int(paidPath).value_or(0), b.Int(levelPath).value_or(0));
  WinPaid out;
  // Only the improvement pays: 1 star before and 3 now gives 2 new stars, worth 20 at the normal
  // rate or 60 with premium. An equal or lower result gives 0.
  out.newStars = std::max<int64_t>(0, stars - before);
  out.rate = Premium(b, uid) ? kPremiumRate : kRate;
  out.reward = out.newStars * out.rate;
  std::vector<int64_t> journey = StarsByLevel(b, p + "/l");
  if (out.newStars > 0) {
    // The journey was read before the write below, so the new stars are put in by hand for the sum
    // at the end.
    if (level >= 1 && level <= kJourneyLevels) journey[static_cast<size_t>(level)] = stars;
    b.Write(levelPath, int64_t{stars});
    // Where the paid record is the profile's own level node, the two paths are equal and one write
    // is enough.
    if (paidPath != levelPath) b.Write(paidPath, int64_t{stars});
    b.Write(p + "/ts", b.Int(p + "/ts").value_or(0) + out.newStars);
    b.Changed(p, {"l/" + n, "ts"});
    const Posted paid = b.Post(uid, Entry{"level", out.reward,
                                          "level " + n + ": " + std::to_string(out.newStars) + " new star(s) at " +
                                              std::to_string(out.rate),
                                          key});
    if (!paid.ok) return Refused<WinPaid>(paid.why, paid.retry);
    out.balance = paid.balance;
  } else {
    // Nothing new to pay still succeeds, with no write and no entry posted; an unreadable balance
    // is reported as 0.
    out.balance = b.Balance(uid).value_or(0);
  }
  for (int64_t s : journey) out.journeyStars += static_cast<int>(s);
  out.ok = true;
  return out;
}

Withdrawn Withdraw(Books& b, const std::string& uid, const std::string& id, const std::string& address,
                   const std::string& key) {
  const std::string p = ProfilePath(uid), request = "w/" + id, mine = p + "/t/" + id;
  // Either record already there blocks the request, so a reused id cannot overwrite an earlier
  // withdrawal.
  if (b.Exists(request) || b.Exists(mine)) return Refused<Withdrawn>("the request id is taken");
  if (const int level = FirstLevelNotWon(b, uid)) return Refused<Withdrawn>(NotAllWon(level));
  const std::optional<int64_t> balance = b.Balance(uid);
  if (!balance) return Refused<Withdrawn>("the balance cannot be read now", true);
  if (*balance < kWithdrawalMinimum) return Refused<Withdrawn>("100 QOR minimum to withdraw");
  // Takes out exactly the balance just read: 250 posts -250, and the same 250 goes into both
  // records below.
  const Posted out = b.Post(uid, Entry{"withdrawal", -*balance, "withdrawal " + id + " to " + address, key});
  if (!out.ok) return Refused<Withdrawn>(out.why, out.retry);
  const int64_t now = b.NowMs();
  b.Write(request + "/u", uid);
  b.Write(request + "/a", *balance);
  b.Write(request + "/to", address);
  b.Write(request + "/d", now);
  b.Write(mine + "/s", std::string("pending"));
  b.Write(mine + "/a", *balance);
  b.Write(mine + "/to", address);
  b.Write(mine + "/d", now);
  b.Changed(mine);
  b.Changed(request);
  Withdrawn w;
  w.ok = true;
  w.amount = *balance;
  return w;
}

void RestartJourney(Books& b, const std::string& uid) {
  const std::string p = ProfilePath(uid), paid = b.PaidStars(uid);
  const int64_t restarts = b.Int(p + "/r").value_or(0) + 1;
  b.Remove(p + "/l");
  // A separate paid record must go too, or its old stars would count as already paid and wins in
  // the new journey would earn nothing.
  if (paid != p + "/l") b.Remove(paid);
  b.Write(p + "/r", restarts);
  b.Write(p + "/v", std::string("f"));
  b.Changed(p, {"l", "r", "v"});
}

Restarted FreeRestart(Books& b, const std::string& uid) {
  if (const int level = FirstLevelNotWon(b, uid)) return Refused<Restarted>(NotAllWon(level));
  if (!Premium(b, uid)) return Refused<Restarted>("a restart is free with premium; without it, it is bought");
  Restarted out;
  // Worked out the same way as in RestartJourney, because reading the count after the restart
  // would still give the old one.
  out.restarts = b.Int(ProfilePath(uid) + "/r").value_or(0) + 1;
  out.balance = b.Balance(uid).value_or(0);
  RestartJourney(b, uid);
  out.ok = true;
  return out;
}

std::string TransactionKey(const std::string& transaction) {
  std::string out;
  char hex[4];
  for (unsigned char c : transaction) {
    // strchr also matches the terminating null, so a zero byte is ruled out first. Escaping "%"
    // itself keeps different ids from sharing a key: "a/b" becomes "a%2Fb", and "a%2Fb" becomes
    // "a%252Fb".
    if (c != 0 && std::strchr("/.$#[]%", c)) {
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string GrantedPath(const std::string& uid, const std::string& transaction) {
  return ProfilePath(uid) + "/k/" + TransactionKey(transaction);
}

Granted GrantPurchase(Books& b, const std::string& uid, const std::string& transaction, const Product& product,
                      const std::string& key, int64_t startingGems) {
  const std::string p = ProfilePath(uid), done = GrantedPath(uid, transaction);
  Granted out;
  out.gems = WholeNumber(b, p + "/g").value_or(startingGems);
  // Granted before (longer ago than any answer is kept, say): nothing more.
  if (b.Exists(done)) {
    out.ok = out.repeated = true;
    out.balance = b.Balance(uid).value_or(0);
    return out;
  }
  // Moves on a millisecond at a time while the record name is taken, so two purchases made at the
  // same moment keep separate records.
  int64_t ms = b.NowMs();
  while (b.Exists(p + "/p/pc_" + std::to_string(ms))) ++ms;
  const std::string record = p + "/p/pc_" + std::to_string(ms);
  std::optional<int64_t> balance;
  int64_t amount = 0;
  const char* title = "";
  if (product.kind == Product::Kind::Gems) {
    out.gemsAdded = amount = product.gems;
    out.gems += product.gems;
    // Stored as a number from here on, even if the gems were held as text before.
    b.Write(p + "/g", out.gems);
    b.Changed(p + "/g");
    title = "Purchase Gold";
  } else if (product.kind == Product::Kind::Premium) {
    // 20 for each star of this journey, once: a player with premium already gets none.
    int64_t stars = 0;
    for (int64_t n : StarsByLevel(b, b.PaidStars(uid))) stars += n;
    amount = Premium(b, uid) ? 0 : stars * kPremiumReward;
    // With no stars, or premium already held, there is nothing to post, but premium is still set
    // and the purchase recorded.
    if (amount > 0) {
      const Posted paid = b.Post(uid, Entry{"premium", amount,
                                            "premium: 20 for each of " + std::to_string(stars) +
                                                " star(s) of this journey",
                                            key});
      if (!paid.ok) return Refused<Granted>(paid.why, paid.retry);
      balance = paid.balance;
    }
    b.Write(p + "/v", std::string("t"));
    b.Changed(p + "/v");
    out.premium = true;
    out.reward = amount;
    title = "Purchase Premium";
  } else {
    RestartJourney(b, uid);
    out.restart = true;
    title = "Purchase Reset";
  }
  // Means gems for a gem pack, the instant reward for premium, and stays 0 for a restart.
  b.Write(record + "/a", amount);
  b.Write(record + "/t", std::string(title));
  b.Write(record + "/d", ms);
  // This mark must be stored together with the grant; if it were lost, a second delivery would
  // grant again.
  b.Write(done, ms);
  b.Changed(record);
  b.Changed(done);
  // Prefers the balance Post returned, since reading it here would give the amount before the
  // reward.
  out.balance = balance ? *balance : b.Balance(uid).value_or(0);
  out.ok = true;
  return out;
}

}  // namespace bc::pay
