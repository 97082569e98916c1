// What pays, decided in one place for every back end: a won level's reward,
// a purchase's grant (gems, premium with its instant reward, the journey
// restart), a withdrawal's checks and the move of the balance into a pending
// request, and the free journey restart. The game server runs these decisions
// on its storage, with its ledger; with no server, EmbeddedPayments runs the
// same ones on the device's tree. Each decision runs inside one transaction of
// a Books, which the caller commits only when the decision says ok, so a kill
// at any write leaves all of it or none.
//
// Paths are those of the cloud tree: "p/<uid>/..." for the profile, "w/<id>"
// for withdrawal requests, and the record of the stars paid in this journey
// (Books::PaidStars).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/database.h"

namespace bc::pay {

constexpr int kJourneyLevels = 100;
constexpr int64_t kWithdrawalMinimum = 100;
constexpr int64_t kRate = 10;          // QOR for each new star
constexpr int64_t kPremiumRate = 30;   // ... for a premium player
constexpr int64_t kPremiumReward = 20;  // premium's instant reward, for each star of the journey

// One change of a player's balance. kind: "level", "premium", "withdrawal",
// "refund", "restart"; key makes it once.
struct Entry {
  std::string kind;
  int64_t amount = 0;
  std::string cause;
  std::string key;
};

struct Posted {
  bool ok = false;
  bool retry = false;    // not now: the balance cannot be used yet (the profile is still being made)
  int64_t balance = 0;   // afterwards
  std::string why;       // when not ok
};

// One transaction of what keeps the tree. Reads see the tree as the
// transaction found it: the decisions never read a path they wrote.
class Books {
 public:
  virtual ~Books() = default;
  // The whole number stored at path; none when missing or something else.
  virtual std::optional<int64_t> Int(const std::string& path) = 0;
  // The text stored at path; none when missing or something else.
  virtual std::optional<std::string> Text(const std::string& path) = 0;
  // Whether anything is stored at path or below it.
  virtual bool Exists(const std::string& path) = 0;
  // The direct children of path that hold a whole number, by key.
  virtual std::vector<std::pair<std::string, int64_t>> Ints(const std::string& path) = 0;
  virtual void Write(const std::string& path, const DbValue& value) = 0;
  // Removes the node and everything below it.
  virtual void Remove(const std::string& path) = 0;
  // Tells those listening that path changed (keys: the children written, none for the whole node).
  virtual void Changed(const std::string& path, std::vector<std::string> keys = {}) {
    (void)path, (void)keys;
  }
  // The player's balance; none when it cannot be used now.
  virtual std::optional<int64_t> Balance(const std::string& uid) = 0;
  // Moves the balance by e.amount, recorded as e, or refuses (never below 0).
  virtual Posted Post(const std::string& uid, const Entry& e) = 0;
  // Where the stars paid in this journey are kept, by level: the server keeps
  // its own record out of the player's reach ("j/<uid>"); a device, whose tree
  // is the player's anyway, keeps them in the profile's "l".
  virtual std::string PaidStars(const std::string& uid) = 0;
  virtual int64_t NowMs() = 0;
};

std::string ProfilePath(const std::string& uid);

// Stars by level (index 1 to 100, 0 for a level not won) of the node at root.
std::vector<int64_t> StarsByLevel(Books& b, const std::string& root);
// The first of levels 1 to 100 not won in this journey, by the record of
// stars paid (never by what a player could write); 0 when all are.
int FirstLevelNotWon(Books& b, const std::string& uid);

// What a decision says: ok (commit), or why not (write nothing); retry when
// the same request may succeed later without anything else changing.
struct Outcome {
  bool ok = false;
  bool retry = false;
  std::string why;
};

struct WinPaid : Outcome {
  int64_t newStars = 0;
  int64_t rate = 0;
  int64_t reward = 0;
  int64_t balance = 0;
  int journeyStars = 0;  // the profile's stars of this journey afterwards
};
// A won level (its recording already checked): the level's stars, the record
// of stars paid and the total stars change, and the stars new in this journey
// are paid at the rate premium says, recorded under key.
WinPaid PayWin(Books& b, const std::string& uid, int level, int stars, const std::string& key);

struct Withdrawn : Outcome {
  int64_t amount = 0;
};
// A withdrawal request to a Tron address (checked before: the game checks it
// as it is typed, the server as the request arrives): once levels 1 to 100 are
// won in this journey, the whole balance (at least the minimum) moves into a
// pending request "w/<id>", with the player's record "p/<uid>/t/<id>" (its
// amount, address, date and status).
Withdrawn Withdraw(Books& b, const std::string& uid, const std::string& id, const std::string& address,
                   const std::string& key);

// A new journey: the stars of levels go, the restarts are counted and premium
// ends (it is for one journey). The balance and the total stars stay.
void RestartJourney(Books& b, const std::string& uid);

struct Restarted : Outcome {
  int64_t restarts = 0;
  int64_t balance = 0;
};
// The free restart of a premium player whose journey is complete.
Restarted FreeRestart(Books& b, const std::string& uid);

// What one store product grants.
struct Product {
  enum class Kind { Gems, Restart, Premium };
  Kind kind = Kind::Gems;
  int64_t gems = 0;  // a gem pack's gems
};

struct Granted : Outcome {
  bool repeated = false;  // granted at an earlier delivery: nothing more now
  int64_t gemsAdded = 0;
  bool premium = false;
  int64_t reward = 0;     // premium's instant reward
  bool restart = false;
  int64_t gems = 0;       // the player's gems afterwards
  int64_t balance = 0;    // afterwards
};
// A store's transaction id as a key of the tree: "/ . $ # [ ]" and "%" as %XX.
std::string TransactionKey(const std::string& transaction);
// Where a granted transaction is kept for good: "p/<uid>/k/<key>".
std::string GrantedPath(const std::string& uid, const std::string& transaction);
// A purchase the store confirmed (its receipt already checked): what the
// product grants, a record "p/<uid>/p/pc_<ms>", and the transaction kept as
// granted, so a second delivery grants nothing. startingGems: the gems of a
// profile that holds none yet.
Granted GrantPurchase(Books& b, const std::string& uid, const std::string& transaction, const Product& product,
                      const std::string& key, int64_t startingGems);

}  // namespace bc::pay
