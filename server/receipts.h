// Store receipts: the store signs what it sold, to whom, with an Ed25519 key
// (libsodium's detached signatures), and the server checks the signature with
// the store's public key before it grants anything. The signed message is
//   "bloomchain-receipt 1\n" transaction "\n" product "\n" uid "\n"
// so a receipt names its buyer and cannot be spent on another account. The
// sandbox store and the tests sign with the same function the server checks.
#pragma once

#include <optional>
#include <string>

namespace bc::server {

// The exact bytes a receipt signs.
std::string ReceiptMessage(const std::string& transaction, const std::string& product, const std::string& uid);

struct StoreKeys {
  std::string publicKey;  // 32 bytes
  std::string secretKey;  // 64 bytes (libsodium's secret key with its public half)
};
// A new key pair, as a sandbox store makes one.
StoreKeys NewStoreKeys();

// The receipt (base64, the standard alphabet with padding) of the signature of
// the message above; "" when secretKey is not 64 bytes.
std::string SignReceipt(const std::string& secretKey, const std::string& transaction, const std::string& product,
                        const std::string& uid);
// Whether receipt is the store's signature of that sale to uid.
bool VerifyReceipt(const std::string& publicKey, const std::string& receipt, const std::string& transaction,
                   const std::string& product, const std::string& uid);

// A public key as a key file holds it: 64 hex digits or base64 of 32 bytes,
// surrounding white space ignored; none for anything else.
std::optional<std::string> ParseStoreKey(const std::string& text);
// The key as 64 lower-case hex digits (what a key file may hold).
std::string StoreKeyHex(const std::string& key);

// The store's secret key from its key file (128 hex digits, libsodium's
// 64-byte secret key), which must be readable by its owner alone; none, with
// the reason in *why, otherwise. The sandbox store signs with it.
std::optional<std::string> LoadStoreSecretKey(const std::string& path, std::string* why);
// A new key pair written to two files: the public key (64 hex digits) for the
// server, the secret one (128 hex digits, owner-only) for the store. Files
// that exist already are left alone (false, with the reason).
bool WriteStoreKeys(const std::string& publicPath, const std::string& secretPath, std::string* why);

}  // namespace bc::server
