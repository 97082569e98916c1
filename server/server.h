// bloomchain-server's HTTP side: Boost.Beast on asynchronous I/O (a few I/O
// threads for any number of connections and open streams), the blocking work
// (storage, password hashing) on a pool of workers, the tree under /db/ with
// the shared rules, listeners as server-sent events, and the account calls
// under /auth/. The process keeps no state of its own beyond its connections:
// everything lives in the storage, and changes come back from it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/db_rules.h"
#include "platform/pay_rules.h"
#include "server/accounts.h"
#include "server/storage.h"
#include "server/win_check.h"

namespace bc::server {

// One line at a time to standard error, with the time; never a token, a
// password or a body.
class ServerLog {
 public:
  void Line(const std::string& text);

 private:
  std::mutex mu_;
};

// What one store product grants.
using Product = pay::Product;

struct ServerOptions {
  std::string host = "127.0.0.1";
  uint16_t port = 0;                // 0: any free port (see Server::port)
  size_t maxBody = 256 * 1024;
  int ioThreads = 2;
  int workThreads = 8;
  int keepAliveSeconds = 30;
  int idleSeconds = 60;
  // The server decides what pays: players may not write the paid fields.
  DbRules rules{.serverOwnsPaidFields = true};
  // Plays won levels' recordings (POST /wins); none: the server pays no wins. Not owned.
  WinChecker* wins = nullptr;
  // The BLAKE2b hash (32 bytes) of the operators' token for /operator/; empty: no operator access.
  std::string operatorTokenHash;
  // The store's public key (32 bytes, Ed25519) that signs receipts; empty: POST /purchases answers 503.
  std::string storePublicKey;
  // What each store product grants, by product id (the game's designer settings); empty: nothing is sold.
  std::map<std::string, Product> products;
  // The store's secret key (64 bytes) for the test-only sandbox store (server/sandbox_store.h); empty: it is off.
  std::string sandboxStoreKey;
};

// The hash ServerOptions::operatorTokenHash holds for token.
std::string OperatorTokenHash(const std::string& token);

class Server {
 public:
  Server(ServerOptions options, Storage& storage, Accounts& accounts, ServerLog& log);
  ~Server();
  // Binds and starts accepting; false with *error when the address is taken, say.
  bool Start(std::string* error);
  uint16_t port() const;
  // Serves until Stop (from any thread, or a signal handler's asio callback).
  void Run();
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A new child's key: 8 characters of the time in milliseconds, 12 random,
// from an alphabet in byte order, so later keys sort later.
std::string PushKey();

}  // namespace bc::server
