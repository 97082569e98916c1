// What pays, decided by the game server: a won level is claimed with
// POST /wins and the recording of its attempt, a withdrawal with
// POST /withdrawals, a store's confirmed purchase with POST /purchases (under
// its transaction id), the free journey restart with POST /restart, each through the database's queue (so a claim made
// offline is kept in the queue file and sent when the server is back, under
// the same attempt or request id, and paid once). What the server answers is
// what the game shows: the reward and the balance of the answer, and the
// player's profile read again.
#pragma once

#include <memory>
#include <string>

#include "platform/payments.h"

namespace bc {

class RemoteDatabase;
class RemoteAuth;

class RemotePayments : public Payments {
 public:
  RemotePayments(RemoteDatabase& db, RemoteAuth& auth) : db_(db), auth_(auth) {}
  void Win(int level, int stars, WinDone done) override;
  void Withdraw(const std::string& request, const std::string& address, WithdrawDone done) override;
  void Purchase(const std::string& transaction, const std::string& product, const std::string& receipt,
                PurchaseDone done) override;
  void Restart(const std::string& request, RestartDone done) override;
  bool waiting() const override;
  bool serverDecides() const override { return true; }
  // A new attempt id: 32 hex digits from the device's random source.
  static std::string NewAttemptId();

 private:
  RemoteDatabase& db_;
  RemoteAuth& auth_;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace bc
