#include "server/receipts.h"

#include <sodium.h>

#include <cctype>

namespace bc::server {
namespace {

bool Ready() { return sodium_init() >= 0; }

std::string Trimmed(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// Base64 (standard alphabet, padded) to bytes; none when it is not exactly that.
std::optional<std::string> FromBase64(const std::string& text, size_t maxBytes) {
  std::string out(maxBytes, '\0');
  size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr, &len,
                        &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

}  // namespace

std::string ReceiptMessage(const std::string& transaction, const std::string& product, const std::string& uid) {
  return "bloomchain-receipt 1\n" + transaction + "\n" + product + "\n" + uid + "\n";
}

StoreKeys NewStoreKeys() {
  StoreKeys k;
  if (!Ready()) return k;
  k.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
  k.secretKey.resize(crypto_sign_SECRETKEYBYTES);
  crypto_sign_keypair(reinterpret_cast<unsigned char*>(k.publicKey.data()), reinterpret_cast<unsigned char*>(k.secretKey.data()));
  return k;
}

std::string SignReceipt(const std::string& secretKey, const std::string& transaction, const std::string& product,
                        const std::string& uid) {
  if (!Ready() || secretKey.size() != crypto_sign_SECRETKEYBYTES) return {};
  const std::string message = ReceiptMessage(transaction, product, uid);
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       reinterpret_cast<const unsigned char*>(secretKey.data()));
  std::string out(sodium_base64_ENCODED_LEN(crypto_sign_BYTES, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), signature, sizeof signature, sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.find('\0'));
  return out;
}

bool VerifyReceipt(const std::string& publicKey, const std::string& receipt, const std::string& transaction,
                   const std::string& product, const std::string& uid) {
  if (!Ready() || publicKey.size() != crypto_sign_PUBLICKEYBYTES) return false;
  const std::optional<std::string> signature = FromBase64(receipt, crypto_sign_BYTES + 1);
  if (!signature || signature->size() != crypto_sign_BYTES) return false;
  const std::string message = ReceiptMessage(transaction, product, uid);
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature->data()),
                                     reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                     reinterpret_cast<const unsigned char*>(publicKey.data())) == 0;
}

std::optional<std::string> ParseStoreKey(const std::string& text) {
  if (!Ready()) return std::nullopt;
  const std::string t = Trimmed(text);
  if (t.size() == 2 * crypto_sign_PUBLICKEYBYTES) {
    std::string out(crypto_sign_PUBLICKEYBYTES, '\0');
    size_t len = 0;
    const char* end = nullptr;
    if (sodium_hex2bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), t.data(), t.size(), nullptr, &len, &end) == 0 &&
        len == out.size() && end == t.data() + t.size())
      return out;
  }
  std::optional<std::string> bytes = FromBase64(t, crypto_sign_PUBLICKEYBYTES + 1);
  if (bytes && bytes->size() == crypto_sign_PUBLICKEYBYTES) return bytes;
  return std::nullopt;
}

std::string StoreKeyHex(const std::string& key) {
  std::string out(key.size() * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), reinterpret_cast<const unsigned char*>(key.data()), key.size());
  out.pop_back();
  return out;
}

}  // namespace bc::server
