// What pays: the decisions that change a player's balance (a won level's
// reward, a withdrawal), asked of one service whose back end decides: the game
// server (RemotePayments, which checks a won level by playing its recording),
// or, with no server, EmbeddedPayments, the same rules on the device's tree.
// The game asks and shows what the back end answers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/database.h"
#include "platform/pay_rules.h"

namespace bc {

// The stars the cloud's "l" holds for this journey, each level counting 0 to 3.
int JourneyStars(const DbSnapshot& l);
// The journey is complete when the cloud holds a hundred levels and level 100 won.
bool JourneyComplete(const DbSnapshot& l);

struct WinAnswer {
  bool paid = false;      // the server played the recording and stored the win
  int newStars = 0;       // stars that were new for the level in this journey
  int64_t reward = 0;     // QOR paid for them
  int64_t balance = 0;    // the balance after it
  int journeyStars = -1;  // the journey's stars after it, when the back end knows them at once
  std::string refused;    // why not, when not paid
  bool retry = false;     // not paid for now (the storage failed): the claim is made again at the next start
};

// What a purchase granted, as the back end answers it: the player's gems and
// balance after the grant are the back end's, which the game takes as they
// are (it never adds a grant to its own count).
struct PurchaseAnswer {
  bool granted = false;   // granted now or at an earlier delivery of the same transaction
  int64_t gems = -1;      // the gems after it (-1: not known)
  int64_t balance = -1;   // the balance after it (-1: not known)
  bool premium = false;   // premium was granted, with its instant reward
  int64_t reward = 0;
  bool restart = false;   // the journey restarted
  std::string refused;    // why not, when not granted
};

struct RestartAnswer {
  bool ok = false;
  int restarts = 0;
  int64_t balance = -1;
  std::string refused;
};

struct WithdrawAnswer {
  bool ok = false;
  int64_t amount = 0;
  std::string refused;
};

// A won level's check made a slice at a time, for a build with no thread to
// run it whole on (the page): each Step does the next slice; the last answers
// "" when the recording wins the stars claimed, else why not.
class SteppedCheck {
 public:
  virtual ~SteppedCheck() = default;
  virtual std::optional<std::string> Step() = 0;
};

class Payments {
 public:
  using WinDone = std::function<void(const WinAnswer&)>;
  using WithdrawDone = std::function<void(const WithdrawAnswer&)>;
  using PurchaseDone = std::function<void(const PurchaseAnswer&)>;
  using RestartDone = std::function<void(const RestartAnswer&)>;
  virtual ~Payments() = default;

  // The recording of the attempt that just ended on this level (the game's
  // recorder hands it over before the win asks to be paid).
  void Recorded(int level, std::string recording) {
    level_ = level;
    recording_ = std::move(recording);
  }
  // The recording handed over for level and not yet claimed ("" when none).
  const std::string& RecordingOf(int level) const {
    static const std::string none;
    return level == level_ ? recording_ : none;
  }
  // Claims the reward of a won level with the recording of its attempt, once:
  // the claim keeps its attempt id through retries, restarts and offline
  // spells. done hears the answer on the game's frame (never when this
  // service went first, nor for a claim sent again after a restart).
  virtual void Win(int level, int stars, WinDone done) = 0;
  // Asks for the whole balance to be paid out to a Tron address, once per request id.
  virtual void Withdraw(const std::string& request, const std::string& address, WithdrawDone done) = 0;
  // Grants a purchase the store confirmed, once per transaction id, after the
  // back end checks the store's receipt (the game server, which knows the
  // products by their store ids).
  virtual void Purchase(const std::string& transaction, const std::string& product, const std::string& receipt,
                        PurchaseDone done) {
    PurchaseAnswer a;
    a.refused = "purchases are granted by the game on this device";
    (void)transaction, (void)product, (void)receipt;
    if (done) done(a);
  }
  // Grants what product grants for a purchase the device's store confirmed,
  // once per transaction id (the embedded default: its store's confirmation
  // is all there is to check). startingGems: the gems of a profile that
  // holds none yet. done hears on a later frame.
  virtual void Grant(const std::string& transaction, const pay::Product& product, int64_t startingGems,
                     PurchaseDone done) {
    PurchaseAnswer a;
    a.refused = "purchases are granted by the game server";
    (void)transaction, (void)product, (void)startingGems;
    if (done) done(a);
  }
  // The free journey restart of a premium player whose journey is complete,
  // once per request id (the others buy the restart product).
  virtual void Restart(const std::string& request, RestartDone done) = 0;
  // The journey restart a purchase of an earlier run paid for, kept on the
  // device until used (a game server grants a bought restart at once).
  virtual void RestartBought(RestartDone done) {
    RestartAnswer a;
    a.refused = "a bought restart is granted with its purchase";
    if (done) done(a);
  }
  // Claims wait for a connection (they are kept and sent when it is back).
  virtual bool waiting() const { return false; }
  // The balance, premium and restarts are a server's, which the game never writes.
  virtual bool serverDecides() const { return false; }
  // How a won level's recording is checked before it pays: "" when it wins
  // the stars claimed, else why not (the game server's own check, in process).
  // With a check set, a win claimed without its recording pays nothing.
  using Verifier = std::function<std::string(const std::string& recording, int level, int stars)>;
  void verifier(Verifier v) { verifier_ = std::move(v); }
  // The same check started for a recording and played one slice a game frame
  // (used instead of the whole check when set). Its answer comes as many
  // frames after the claim as it has slices, which the recording alone decides.
  using SteppedVerifier = std::function<std::unique_ptr<SteppedCheck>(const std::string& recording, int level, int stars)>;
  void steppedVerifier(SteppedVerifier v) { stepped_ = std::move(v); }

 protected:
  Verifier verifier_;
  SteppedVerifier stepped_;
  // The recording of this level's last attempt, taken (empty when there is none).
  std::string TakeRecording(int level) {
    if (level != level_) return {};
    level_ = 0;
    return std::move(recording_);
  }

 private:
  int level_ = 0;
  std::string recording_;
};

class Engine;

// The embedded default: the server's decisions (platform/pay_rules.h) on the
// device's own tree, each one transaction of the signed-in player's profile,
// with the balance "qor" as the ledger's place. A won level's recording, when
// the game made one, is checked first as the server checks it; only stars new
// for the level pay (so a claim made again after a kill pays nothing more).
// A purchase is kept as granted under its transaction id in the same
// transaction as its grant.
class EmbeddedPayments : public Payments {
 public:
  explicit EmbeddedPayments(Engine& engine) : engine_(engine) {}
  void Win(int level, int stars, WinDone done) override;
  void Withdraw(const std::string& request, const std::string& address, WithdrawDone done) override;
  void Grant(const std::string& transaction, const pay::Product& product, int64_t startingGems,
             PurchaseDone done) override;
  void Restart(const std::string& request, RestartDone done) override;
  void RestartBought(RestartDone done) override;

 private:
  // Pays a win whose recording was checked (or that needs none).
  void PayWin(int level, int stars, WinDone done);
  Engine& engine_;
};

}  // namespace bc
