// What pays: the decisions that change a player's balance (a won level's
// reward, a withdrawal), asked of one service whose back end decides: the game
// server (RemotePayments, which checks a won level by playing its recording),
// or, with no back end plugged in, the game's own embedded rules on the
// device's tree. The game never writes the balance itself where a back end is
// plugged in; it shows what the back end answers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace bc {

struct WinAnswer {
  bool paid = false;      // the server played the recording and stored the win
  int newStars = 0;       // stars that were new for the level in this journey
  int64_t reward = 0;     // QOR paid for them
  int64_t balance = 0;    // the balance after it
  std::string refused;    // why not, when not paid
};

struct WithdrawAnswer {
  bool ok = false;
  int64_t amount = 0;
  std::string refused;
};

class Payments {
 public:
  using WinDone = std::function<void(const WinAnswer&)>;
  using WithdrawDone = std::function<void(const WithdrawAnswer&)>;
  virtual ~Payments() = default;

  // The recording of the attempt that just ended on this level (the game's
  // recorder hands it over before the win asks to be paid).
  void Recorded(int level, std::string recording) {
    level_ = level;
    recording_ = std::move(recording);
  }
  // Claims the reward of a won level with the recording of its attempt, once:
  // the claim keeps its attempt id through retries, restarts and offline
  // spells. done hears the answer on the game's frame (never when this
  // service went first, nor for a claim sent again after a restart).
  virtual void Win(int level, int stars, WinDone done) = 0;
  // Asks for the whole balance to be paid out to a Tron address, once per request id.
  virtual void Withdraw(const std::string& request, const std::string& address, WithdrawDone done) = 0;
  // Claims wait for a connection (they are kept and sent when it is back).
  virtual bool waiting() const { return false; }

 protected:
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

}  // namespace bc
