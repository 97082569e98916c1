/*
 * Signs and checks purchase receipts with Ed25519 through libsodium, and makes, reads and writes
 * the key pair. SignReceipt and VerifyReceipt both build their text with ReceiptMessage, so a
 * receipt holds only for the transaction, product and uid it was signed for. Keys are raw bytes in
 * memory and hex in files: WriteStoreKeys produces what LoadStoreSecretKey and ParseStoreKey read
 * back. Failures come back as an empty, false or missing result, not as exceptions of their own.
 */
#include "server/receipts.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace bc::server {
namespace {

// sodium_init returns 1 when the library is already running and a negative number on failure, so
// it can be called before each use.
bool Ready() { return sodium_init() >= 0; }

std::string Trimmed(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// Base64 (standard alphabet, padded) to bytes; none when it is not exactly that.
std::optional<std::string> FromBase64(const std::string& text, size_t maxBytes) {
  // Callers pass one byte more than they expect: a text one byte too long decodes and then fails
  // their size check, and a longer one does not fit. The decoder must also stop at the very end of
  // text, so trailing characters are refused.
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

// These exact bytes are signed, line breaks included, so changing the order or the first line
// would make receipts already issued fail.
std::string ReceiptMessage(const std::string& transaction, const std::string& product, const std::string& uid) {
  return "bloomchain-receipt 1\n" + transaction + "\n" + product + "\n" + uid + "\n";
}

// Both keys stay empty when libsodium does not start; WriteStoreKeys tests the size for this.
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
  // The encoded length counts a closing zero byte: 64 signature bytes take 88 characters, the
  // buffer is 89, and the resize drops the zero.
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
  // A 32-byte key is 64 digits in hex but 44 characters in padded base64, so the length tells the
  // forms apart.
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
  // sodium_bin2hex also writes a closing zero, hence the extra byte that is dropped again.
  std::string out(key.size() * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), reinterpret_cast<const unsigned char*>(key.data()), key.size());
  out.pop_back();
  return out;
}

std::optional<std::string> LoadStoreSecretKey(const std::string& path, std::string* why) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    *why = "cannot read " + path;
    return std::nullopt;
  }
  // Refuses any permission bit for group or others: 0600 & 077 is 0, but 0640 & 077 is 040.
  if (info.st_mode & 077) {
    *why = path + " may be read by others (chmod 600 it)";
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string t = Trimmed(text.str());
  std::string out(crypto_sign_SECRETKEYBYTES, '\0');
  size_t len = 0;
  const char* end = nullptr;
  const bool ok = Ready() && t.size() == 2 * out.size() &&
                  sodium_hex2bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), t.data(), t.size(), nullptr, &len,
                                 &end) == 0 &&
                  len == out.size() && end == t.data() + t.size();
  sodium_memzero(t.data(), t.size());
  if (!ok) {
    *why = path + " holds no store secret key (128 hex digits)";
    return std::nullopt;
  }
  return out;
}

bool WriteStoreKeys(const std::string& publicPath, const std::string& secretPath, std::string* why) {
  const StoreKeys keys = NewStoreKeys();
  if (keys.secretKey.size() != crypto_sign_SECRETKEYBYTES) {
    *why = "libsodium did not start";
    return false;
  }
  auto write = [why](const std::string& path, const std::string& text, mode_t mode) {
    // O_EXCL makes an existing file an error, so a key already in use is not overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
    if (fd < 0) {
      *why = "cannot make " + path + ": " + std::strerror(errno);
      return false;
    }
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) *why = "cannot write " + path;
    return ok;
  };
  std::string secret = StoreKeyHex(keys.secretKey) + "\n";
  // The secret goes first, with a mode LoadStoreSecretKey accepts; if that fails, the public key
  // is not written.
  const bool ok = write(secretPath, secret, 0600) && write(publicPath, StoreKeyHex(keys.publicKey) + "\n", 0644);
  sodium_memzero(secret.data(), secret.size());
  return ok;
}

}  // namespace bc::server
