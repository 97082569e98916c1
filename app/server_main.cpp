// bloomchain-server: the server of record for the cloud tree and the accounts.
//   bloomchain-server --listen 127.0.0.1:PORT --db sqlite:PATH|postgresql://... --secret-file PATH
//                     [--oidc-issuers FILE] [--access-ttl SECONDS] [--refresh-ttl SECONDS]
//                     [--max-body BYTES] [--io-threads N] [--work-threads N] [--keep-alive SECONDS]
//                     [--data DIR] [--operator-token-file PATH] [--store-key-file PATH]
//                     [--sandbox-store SECRET_FILE]
//   bloomchain-server --new-store-keys PUBLIC_FILE SECRET_FILE
// --data names the game's data folder (its Levels/N.txt): won levels are played
// again with those files before they pay; without it, no win pays. Its
// settings.txt names the store's products and the gem packs' sizes.
// --store-key-file holds the store's public key (Ed25519, hex or base64) that
// signs receipts; without it (or without --data) nothing is sold.
// --new-store-keys makes a sandbox store's key pair: the public key for
// --store-key-file, the secret one (owner-only) for the game's store.
// --sandbox-store runs a test-only store (POST /sandbox-store/receipts) that
// signs a receipt for any signed-in player with the store's secret key (the
// pair of --store-key-file): for local play in the browser, whose page never
// holds that key; never on a real deployment, where the store signs.
// --operator-token-file holds the operators' token for /operator/ (readable by
// its owner only, 32 bytes or more); without it there is no operator access.
// Prints "listening on http://HOST:PORT" once it accepts, serves until SIGINT
// or SIGTERM, and logs one line per request on standard error.
#include <sodium.h>
#include <sys/stat.h>

#include <filesystem>
#include <utility>

#include <boost/asio/signal_set.hpp>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "app/WinCheck.h"
#include "core/GameSettings.h"
#include "platform/files.h"
#include "server/receipts.h"
#include "server/accounts.h"
#include "server/server.h"
#include "server/storage.h"

namespace {

int Usage(const std::string& why) {
  std::cerr << "bloomchain-server: " << why << "\n"
            << "usage: bloomchain-server --listen HOST:PORT --db sqlite:PATH|postgresql://... --secret-file PATH\n"
               "       [--oidc-issuers FILE] [--access-ttl SECONDS] [--refresh-ttl SECONDS] [--max-body BYTES]\n"
               "       [--io-threads N] [--work-threads N] [--keep-alive SECONDS]\n"
               "       [--data DIR] [--operator-token-file PATH] [--store-key-file PATH] [--sandbox-store SECRET_FILE]\n"
               "   or: bloomchain-server --new-store-keys PUBLIC_FILE SECRET_FILE\n";
  return 2;
}

bool Number(const std::string& text, long long lo, long long hi, long long& out) {
  try {
    size_t used = 0;
    out = std::stoll(text, &used);
    return used == text.size() && out >= lo && out <= hi;
  } catch (...) {
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace bc::server;
  if (sodium_init() < 0) return Usage("libsodium did not start");
  ServerOptions options;
  AuthConfig auth;
  std::string db, secretFile, issuersFile, listen, dataDir, operatorFile, storeKeyFile, sandboxStoreFile;
  // A store key pair for a sandbox store and this server: made once, then the
  // server takes the public file and the game the secret one.
  if (argc == 4 && std::string(argv[1]) == "--new-store-keys") {
    std::string why;
    if (!WriteStoreKeys(argv[2], argv[3], &why)) {
      std::cerr << "bloomchain-server: " << why << "\n";
      return 3;
    }
    return 0;
  }
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    auto value = [&]() -> std::string { return k + 1 < argc ? argv[++k] : std::string(); };
    long long n = 0;
    if (a == "--listen") listen = value();
    else if (a == "--db") db = value();
    else if (a == "--secret-file") secretFile = value();
    else if (a == "--oidc-issuers") issuersFile = value();
    else if (a == "--access-ttl" && Number(value(), 1, 24 * 3600, n)) auth.accessSeconds = n;
    else if (a == "--refresh-ttl" && Number(value(), 60, 365LL * 24 * 3600, n)) auth.refreshSeconds = n;
    else if (a == "--max-body" && Number(value(), 1024, 64 << 20, n)) options.maxBody = static_cast<size_t>(n);
    else if (a == "--io-threads" && Number(value(), 1, 64, n)) options.ioThreads = static_cast<int>(n);
    else if (a == "--work-threads" && Number(value(), 1, 256, n)) options.workThreads = static_cast<int>(n);
    else if (a == "--keep-alive" && Number(value(), 1, 3600, n)) options.keepAliveSeconds = static_cast<int>(n);
    // Until every client sends its wins for the server to pay, an older game
    // still writes its own balance; this lets it, and nothing vouches for it.
    else if (a == "--data") dataDir = value();
    else if (a == "--operator-token-file") operatorFile = value();
    else if (a == "--store-key-file") storeKeyFile = value();
    else if (a == "--sandbox-store") sandboxStoreFile = value();
    else return Usage("unknown or bad option " + a);
  }
  const size_t colon = listen.rfind(':');
  long long port = 0;
  if (colon == std::string::npos || !Number(listen.substr(colon + 1), 0, 65535, port))
    return Usage("--listen takes HOST:PORT");
  options.host = listen.substr(0, colon);
  options.port = static_cast<uint16_t>(port);
  if (db.empty()) return Usage("--db is needed");
  if (secretFile.empty()) return Usage("--secret-file is needed (the key that signs access tokens)");

  // The signing secret: its own file, readable by its owner only.
  struct stat info {};
  if (stat(secretFile.c_str(), &info) != 0) return Usage("cannot read the secret file " + secretFile);
  if (info.st_mode & 077) return Usage("the secret file " + secretFile + " may be read by others (chmod 600 it)");
  {
    std::ifstream in(secretFile, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    auth.secret = s.str();
    while (!auth.secret.empty() && (auth.secret.back() == '\n' || auth.secret.back() == '\r')) auth.secret.pop_back();
  }
  if (auth.secret.size() < 32) return Usage("the secret file must hold at least 32 bytes");
  if (!operatorFile.empty()) {
    if (stat(operatorFile.c_str(), &info) != 0) return Usage("cannot read the operator token file " + operatorFile);
    if (info.st_mode & 077)
      return Usage("the operator token file " + operatorFile + " may be read by others (chmod 600 it)");
    std::ifstream in(operatorFile, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string token = s.str();
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
    if (token.size() < 32) return Usage("the operator token file must hold at least 32 bytes");
    options.operatorTokenHash = bc::server::OperatorTokenHash(token);
    sodium_memzero(token.data(), token.size());
  }
  if (!storeKeyFile.empty()) {
    std::ifstream in(storeKeyFile, std::ios::binary);
    if (!in) return Usage("cannot read the store key file " + storeKeyFile);
    std::stringstream s;
    s << in.rdbuf();
    const std::optional<std::string> key = bc::server::ParseStoreKey(s.str());
    if (!key) return Usage("the store key file " + storeKeyFile + " holds no public key (64 hex digits or base64 of 32 bytes)");
    options.storePublicKey = *key;
  }
  if (!storeKeyFile.empty() && dataDir.empty()) return Usage("--store-key-file needs --data (its settings name the products)");
  if (!sandboxStoreFile.empty()) {
    // The secret key's second half is its public key: it must be the one purchases are checked with.
    std::string why;
    const std::optional<std::string> key = bc::server::LoadStoreSecretKey(sandboxStoreFile, &why);
    if (!key) return Usage("--sandbox-store: " + why);
    if (storeKeyFile.empty() || key->compare(32, 32, options.storePublicKey) != 0)
      return Usage("--sandbox-store " + sandboxStoreFile + " is not the secret key of --store-key-file's public key");
    options.sandboxStoreKey = *key;
  }
  std::string error;
  if (!issuersFile.empty() && !LoadIssuers(issuersFile, auth.issuers, &error)) return Usage(error);

  std::unique_ptr<Storage> storage = OpenStorage(db, &error);
  if (!storage) {
    std::cerr << "bloomchain-server: " << error << "\n";
    return 3;
  }
  ServerLog log;
  std::unique_ptr<bc::ReplayWinChecker> wins;
  if (!dataDir.empty()) {
    std::error_code ec;
    if (!std::filesystem::is_directory(std::filesystem::path(dataDir) / "Levels", ec))
      return Usage("--data " + dataDir + " has no Levels folder");
    wins = std::make_unique<bc::ReplayWinChecker>(dataDir);
    options.wins = wins.get();
    // The products and the gem packs are the game's designer settings, the ones the game sells by.
    std::string text;
    bc::GameSettings settings;
    bc::SettingsError bad;
    if (!bc::ReadWholeFile(dataDir + "/settings.txt", text) || !bc::ParseGameSettings(text, settings, bad))
      return Usage("--data " + dataDir + ": settings.txt does not read: " + bad.Text());
    for (size_t k = 0; k < settings.InAppIDs.size(); ++k) {
      Product grant;
      if (k < 4) grant = Product{Product::Kind::Gems, settings.gemsProducts[k].count};
      else grant.kind = k == 4 ? Product::Kind::Restart : Product::Kind::Premium;
      options.products[settings.InAppIDs[k]] = grant;
    }
  }
  Accounts accounts(*storage, std::move(auth));
  Server server(options, *storage, accounts, log);
  if (!server.Start(&error)) {
    std::cerr << "bloomchain-server: " << error << "\n";
    return 3;
  }
  if (!options.sandboxStoreKey.empty())
    log.Line("TEST ONLY: the sandbox store is on (POST /sandbox-store/receipts signs a receipt for any signed-in "
             "player); never run it on a real deployment");
  log.Line("storage schema " + std::to_string(storage->schemaVersion()) + " (" + db.substr(0, db.find(':')) + ")");
  std::cout << "listening on http://" << options.host << ":" << server.port() << std::endl;
  boost::asio::io_context signals;
  boost::asio::signal_set set(signals, SIGINT, SIGTERM);
  set.async_wait([&](const boost::system::error_code&, int) { server.Stop(); });
  std::thread waiter([&] { signals.run(); });
  server.Run();
  signals.stop();
  waiter.join();
  log.Line("stopped");
  return 0;
}
