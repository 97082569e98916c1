/*
 * Signs players up, in and out and checks their tokens. A successful sign-up or sign-in, by
 * password or by an issuer's ID token, ends in Issue, which stores a session and returns an access
 * token, signed with key_, and a refresh token "sid.secret", of which storage gets only a hash.
 * Refresh replaces the secret within the same session; SignOut, or a wrong secret for a live
 * session, revokes it. Storage callbacks return true when they have writes to keep and false
 * otherwise, while Run's own result tells whether the storage worked. The issuers' public keys are
 * shared between calls under keysMu_.
 */
#include "server/accounts.h"

#include <curl/curl.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <sodium.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "server/json.h"

namespace bc::server {
namespace {

// Clock difference allowed towards an issuer when its exp and nbf are checked. Access tokens made
// here get no such allowance.
constexpr int64_t kSkewMs = 60 * 1000;

std::string Hex(const unsigned char* p, size_t n) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  // High half first, so the byte 0xAF becomes "af" and n bytes give 2n characters.
  for (size_t k = 0; k < n; ++k) {
    out += hex[p[k] >> 4];
    out += hex[p[k] & 15];
  }
  return out;
}

std::string Sha256Hex(const std::string& s) {
  unsigned char h[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(h, reinterpret_cast<const unsigned char*>(s.data()), s.size());
  return Hex(h, sizeof h);
}

std::string NormalEmail(std::string e) {
  while (!e.empty() && e.front() == ' ') e.erase(e.begin());
  while (!e.empty() && e.back() == ' ') e.pop_back();
  for (char& c : e)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return e;
}

// A rough shape check on the normalized address: at most 254 bytes and exactly one '@' with
// something on both sides. Spaces and control characters are refused anywhere, while other
// characters pass if they are valid UTF-8.
bool PlausibleEmail(const std::string& e) {
  const size_t at = e.find('@');
  if (e.size() > 254 || at == std::string::npos || at == 0 || at + 1 == e.size() || e.find('@', at + 1) != std::string::npos)
    return false;
  for (unsigned char c : e)
    if (c <= 0x20 || c == 0x7f) return false;
  return ValidUtf8(e);
}

// The tokens stay at their defaults, so a refusal carries only a status and a reason.
AuthAnswer Refuse(int status, std::string why) {
  AuthAnswer a;
  a.status = status;
  a.error = std::move(why);
  return a;
}

// Deleter for the shared pointer. Sharing lets a verification go on with its key while another
// thread replaces the cached set.
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::shared_ptr<EVP_PKEY>;

// Builds a public key from the raw big-endian bytes of modulus and exponent. Returns null if a
// step fails, and the caller then leaves that key out.
Pkey RsaKey(const std::string& n, const std::string& e) {
  BIGNUM* bn = BN_bin2bn(reinterpret_cast<const unsigned char*>(n.data()), static_cast<int>(n.size()), nullptr);
  BIGNUM* be = BN_bin2bn(reinterpret_cast<const unsigned char*>(e.data()), static_cast<int>(e.size()), nullptr);
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM* params = nullptr;
  EVP_PKEY_CTX* ctx = nullptr;
  EVP_PKEY* key = nullptr;
  // The chain stops at the first failure and leaves the later pointers null. The builder only
  // refers to bn and be until OSSL_PARAM_BLD_to_param, so they are freed at the end.
  if (bn && be && bld && OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, bn) &&
      OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, be) && (params = OSSL_PARAM_BLD_to_param(bld)) &&
      (ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr)) && EVP_PKEY_fromdata_init(ctx) == 1) {
    if (EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) != 1) key = nullptr;
  }
  // These free functions accept null, so success and failure share one cleanup path.
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  BN_free(bn);
  BN_free(be);
  return key ? Pkey(key, PkeyFree()) : nullptr;
}

// Called by curl once per received piece. Returning less than size * n makes curl abort with a
// write error, so a body over 1 MiB fails the whole fetch instead of being cut short.
size_t CurlText(char* p, size_t size, size_t n, void* out) {
  std::string& s = *static_cast<std::string*>(out);
  if (s.size() + size * n > (1 << 20)) return 0;  // a key set is small
  s.append(p, size * n);
  return size * n;
}

std::optional<std::string> Fetch(const std::string& url, std::string* error) {
  CURL* curl = curl_easy_init();
  if (!curl) return std::nullopt;
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 5L);
  // Keeps curl from using signals for its timeouts, which matters in a process with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CurlText);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  // Redirects are not followed by default, so a 301 or 302 counts as a failure here like any other
  // status but 200.
  if (rc != CURLE_OK || status != 200) {
    if (error) *error = "the issuer's keys could not be fetched";
    return std::nullopt;
  }
  return body;
}

}  // namespace

// The cached public keys. Both maps are read and written only with keysMu_ held.
struct Accounts::Keys {
  std::map<std::string, std::map<std::string, Pkey>> byIssuer;  // issuer -> kid -> key
  // Issuer to the time of its last fetch attempt, whether or not that attempt brought keys.
  std::map<std::string, int64_t> fetchedMs;
};

// Wall clock time since the Unix epoch, so it can be compared with exp and nbf claims and with
// expiry times stored earlier.
int64_t Accounts::NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string Base64Url(const std::string& bytes) {
  // The length from sodium includes the terminating zero: three bytes need 5, of which 4 are text.
  // The resize below cuts the terminator off.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(std::strlen(out.c_str()));
  return out;
}

// Strict decoding: empty when the text holds a character outside the URL-safe alphabet or has
// padding.
std::optional<std::string> FromBase64Url(const std::string& text) {
  std::string out(text.size(), '\0');
  size_t len = 0;
  const char* end = nullptr;
  // Decoded bytes are fewer than the characters, so a buffer of the text's size is enough. With an
  // end pointer given, sodium stops at a foreign character without failing, hence the check that
  // the whole text was read.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr, &len,
                        &end, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

// Picks each character evenly from 62, about 5.95 bits apiece, so 43 characters carry about 256
// bits. The alphabet has no '.', which lets "sid.secret" be split at the first dot.
std::string RandomId(size_t n) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  for (size_t k = 0; k < n; ++k) out += alphabet[randombytes_uniform(62)];
  return out;
}

bool LoadIssuers(const std::string& path, std::vector<OidcIssuer>& out, std::string* error) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) {
    if (error) *error = "cannot read " + path;
    return false;
  }
  std::string why;
  std::optional<Json> j = ParseJson(text.str(), 8, &why);
  // Without a parsed document this is an empty iterator, which the test below does not reach
  // because !j comes first.
  auto list = j ? j->o.find("issuers") : std::map<std::string, Json>::iterator();
  if (!j || j->kind != Json::Kind::Object || list == j->o.end() || list->second.kind != Json::Kind::Array) {
    if (error) *error = path + ": expected {\"issuers\":[...]}" + (why.empty() ? "" : " (" + why + ")");
    return false;
  }
  // Entries are appended as they pass, so after a failure out may already hold the earlier ones.
  for (const Json& i : list->second.a) {
    OidcIssuer is{i.Str("issuer").value_or(""), i.Str("audience").value_or(""), i.Str("jwks_uri").value_or(""),
                  i.Str("jwks_file").value_or("")};
    // The comparison is true when both key sources are given and when neither is, so exactly one
    // has to be named.
    if (is.issuer.empty() || is.audience.empty() || (is.jwksUri.empty() == is.jwksFile.empty())) {
      if (error) *error = path + ": each issuer needs issuer, audience and one of jwks_uri, jwks_file";
      return false;
    }
    out.push_back(std::move(is));
  }
  return true;
}

Accounts::Accounts(Storage& storage, AuthConfig config)
    : storage_(storage), config_(std::move(config)), keys_(std::make_unique<Keys>()) {
  // The signing key is the secret's hash: a secret of any length gives a full key.
  crypto_hash_sha256(key_, reinterpret_cast<const unsigned char*>(config_.secret.data()), config_.secret.size());
  // From here on only key_ is needed, so the secret's text is wiped from the configuration.
  sodium_memzero(config_.secret.data(), config_.secret.size());
  char hash[crypto_pwhash_STRBYTES];
  // A hash of a random password that nobody knows. SignIn checks against it when an address has no
  // password, with the same cost settings as a real hash.
  const std::string filler = RandomId(16);
  if (crypto_pwhash_str_alg(hash, filler.c_str(), filler.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) == 0)
    dummyHash_ = hash;
}

Accounts::~Accounts() { sodium_memzero(key_, sizeof key_); }

// Makes "header.payload.mac", where the MAC covers the encoded text before the second dot, the
// same bytes Verify checks. exp is in whole seconds, rounded down: 1700000000999 ms becomes
// 1700000000.
std::string Accounts::SignAccess(const std::string& uid, const std::string& sid, int64_t expMs) const {
  Json payload = Json::Object();
  payload.o["sub"] = Json::Text(uid);
  payload.o["sid"] = Json::Text(sid);
  payload.o["exp"] = Json::Integer(expMs / 1000);
  const std::string signedPart = Base64Url("{\"alg\":\"HS256\",\"typ\":\"JWT\"}") + "." + Base64Url(DumpJson(payload));
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256(mac, reinterpret_cast<const unsigned char*>(signedPart.data()), signedPart.size(), key_);
  return signedPart + "." + Base64Url(std::string(reinterpret_cast<char*>(mac), sizeof mac));
}

// Adds the session in the caller's transaction, so a new account and its first session are stored
// together. The plain secret leaves only in the answer; it cannot be read back from storage later.
AuthAnswer Accounts::Issue(const std::string& uid, Transaction& tx) {
  Session s;
  s.sid = RandomId(24);
  s.uid = uid;
  const std::string secret = RandomId(43);
  s.refreshHash = Sha256Hex(secret);
  s.expiresMs = NowMs() + config_.refreshSeconds * 1000;
  tx.AddSession(s);
  AuthAnswer a;
  a.tokens.uid = uid;
  a.tokens.refreshToken = s.sid + "." + secret;
  a.tokens.expiresIn = config_.accessSeconds;
  a.tokens.accessToken = SignAccess(uid, s.sid, NowMs() + config_.accessSeconds * 1000);
  return a;
}

AuthAnswer Accounts::SignUp(const std::string& rawEmail, const std::string& password) {
  const std::string email = NormalEmail(rawEmail);
  if (!PlausibleEmail(email)) return Refuse(400, "that is not an e-mail address");
  if (password.size() < 8 || password.size() > 1024) return Refuse(400, "a password has 8 to 1024 bytes");
  // The slow password hash is computed before the transaction starts, so the storage is not held
  // up by it.
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
    return Refuse(503, "the server is out of memory");
  AuthAnswer answer;
  std::string error;
  const bool ok = storage_.Run(
      [&](Transaction& tx) {
        // AddAccount itself reports a taken address, inside the same transaction as the insert, so
        // two sign-ups at once need no separate check beforehand.
        if (!tx.AddAccount(Account{RandomId(28), email, hash})) {
          answer = Refuse(401, "email already registered");
          return false;
        }
        // The uid was made inside the temporary Account, so it is read back from the transaction.
        answer = Issue(tx.AccountByEmail(email)->uid, tx);
        return true;
      },
      &error);
  return ok ? answer : Refuse(503, "the storage failed");
}

AuthAnswer Accounts::SignIn(const std::string& rawEmail, const std::string& password) {
  const std::string email = NormalEmail(rawEmail);
  std::optional<Account> account;
  std::string error;
  // A pure read: the callback stores the account and returns false because there is nothing to
  // keep.
  if (!storage_.Run([&](Transaction& tx) { return account = tx.AccountByEmail(email), false; }, &error))
    return Refuse(503, "the storage failed");
  // An unknown address, or an account made through an ID token and so without a password, still
  // goes through a full hash check. The time taken then does not tell whether the address is
  // registered.
  const std::string& hash = account && !account->passwordHash.empty() ? account->passwordHash : dummyHash_;
  const bool match = password.size() <= 1024 && crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
  // Tests the account again, since a match against the filler hash must not sign anyone in. All
  // these cases get the same message.
  if (!account || account->passwordHash.empty() || !match) return Refuse(401, "wrong email or password");
  AuthAnswer answer;
  if (!storage_.Run([&](Transaction& tx) { return answer = Issue(account->uid, tx), true; }, &error))
    return Refuse(503, "the storage failed");
  return answer;
}

AuthAnswer Accounts::Refresh(const std::string& token) {
  const size_t dot = token.find('.');
  // A token made by Issue has 24 + 1 + 43 = 68 characters, so the limit of 200 only turns away
  // foreign input before it is hashed.
  if (dot == std::string::npos || token.size() > 200) return Refuse(401, "invalid refresh token");
  const std::string sid = token.substr(0, dot);
  const std::string hash = Sha256Hex(token.substr(dot + 1));
  // The refusal is the default; only the branch that replaces the secret overwrites it.
  AuthAnswer answer = Refuse(401, "invalid refresh token");
  std::string error;
  const bool ok = storage_.Run(
      [&](Transaction& tx) {
        std::optional<Session> s = tx.SessionById(sid);
        if (!s || s->revoked || s->expiresMs < NowMs()) return false;
        if (sodium_memcmp(s->refreshHash.data(), hash.data(), hash.size()) != 0 || s->refreshHash.size() != hash.size()) {
          // A used refresh token came back: someone holds a copy, so the session ends.
          s->revoked = true;
          // The revocation must be kept although the player gets a refusal, so this branch returns
          // true and leaves the answer as it is.
          tx.UpdateSession(*s);
          tx.Announce(Change{Change::Kind::SignOut, {}, {}, sid});
          return true;
        }
        // Each refresh token works once: the new hash replaces the old one under the same sid.
        // expiresMs is not moved, so refreshing does not prolong the session beyond the lifetime
        // set at sign-in.
        const std::string secret = RandomId(43);
        s->refreshHash = Sha256Hex(secret);
        tx.UpdateSession(*s);
        answer = AuthAnswer{};
        answer.tokens.uid = s->uid;
        answer.tokens.refreshToken = sid + "." + secret;
        answer.tokens.expiresIn = config_.accessSeconds;
        answer.tokens.accessToken = SignAccess(s->uid, sid, NowMs() + config_.accessSeconds * 1000);
        return true;
      },
      &error);
  return ok ? answer : Refuse(503, "the storage failed");
}

// Ends a session named either by a verified caller or by a refresh token. A caller needs no
// secret; without one, the token's secret must match the stored hash. Signing out a session that
// is already revoked succeeds again.
AuthAnswer Accounts::SignOut(const std::string& refreshToken, const std::optional<Caller>& caller) {
  std::string sid = caller ? caller->sid : "";
  std::string hash;
  if (!caller) {
    const size_t dot = refreshToken.find('.');
    if (dot == std::string::npos) return Refuse(401, "invalid refresh token");
    sid = refreshToken.substr(0, dot);
    hash = Sha256Hex(refreshToken.substr(dot + 1));
  }
  // Tells an unknown session from a storage failure, since Run's result covers only the latter.
  bool found = false;
  std::string error;
  const bool ok = storage_.Run(
      [&](Transaction& tx) {
        std::optional<Session> s = tx.SessionById(sid);
        if (!s || (!caller && s->refreshHash != hash)) return false;
        found = true;
        s->revoked = true;
        tx.UpdateSession(*s);
        tx.Announce(Change{Change::Kind::SignOut, {}, {}, sid});
        return true;
      },
      &error);
  if (!ok) return Refuse(503, "the storage failed");
  if (!found) return Refuse(401, "invalid refresh token");
  return AuthAnswer{};
}

// Checks an access token made by SignAccess and returns who it belongs to. With checkSession false
// no storage is read, so a token of a revoked session passes until its exp; with true, revocation
// counts at once.
std::optional<Caller> Accounts::Verify(const std::string& token, bool checkSession, std::string* error) {
  auto fail = [&](const char* why) -> std::optional<Caller> {
    if (error) *error = why;
    return std::nullopt;
  };
  const size_t d1 = token.find('.');
  const size_t d2 = d1 == std::string::npos ? d1 : token.find('.', d1 + 1);
  if (d2 == std::string::npos || token.size() > 2048) return fail("invalid access token");
  std::optional<std::string> mac = FromBase64Url(token.substr(d2 + 1));
  // The length test has to come first because the verify call reads a full MAC. The token's header
  // is not consulted: the check is HMAC-SHA256 with key_ whatever it claims. A third dot would
  // land in the MAC part and fail its decoding.
  if (!mac || mac->size() != crypto_auth_hmacsha256_BYTES ||
      crypto_auth_hmacsha256_verify(reinterpret_cast<const unsigned char*>(mac->data()),
                                    reinterpret_cast<const unsigned char*>(token.data()), d2, key_) != 0)
    return fail("invalid access token");
  // The payload is parsed only after the MAC has matched, so the parser sees nothing but text
  // signed with key_.
  std::optional<std::string> payload = FromBase64Url(token.substr(d1 + 1, d2 - d1 - 1));
  std::optional<Json> j = payload ? ParseJson(*payload, 4, nullptr) : std::nullopt;
  if (!j || !j->Str("sub") || !j->Str("sid") || !j->o.count("exp") || j->o["exp"].kind != Json::Kind::Int)
    return fail("invalid access token");
  Caller c{*j->Str("sub"), *j->Str("sid"), j->o["exp"].i * 1000};
  if (c.expiresMs <= NowMs()) return fail("access token expired");
  if (checkSession) {
    std::optional<Session> s;
    std::string why;
    if (!storage_.Run([&](Transaction& tx) { return s = tx.SessionById(c.sid), false; }, &why))
      return fail("the storage failed");
    if (!s || s->revoked) return fail("invalid access token");
  }
  return c;
}

// Finds the issuer's key for kid, loading the key set when needed, and checks the RSA signature
// over signedPart. The returned text only means success. error should come in empty, as the
// message for a missing key is set only when no fetch message is there.
std::optional<std::string> Accounts::VerifyRs256(const OidcIssuer& issuer, const std::string& kid,
                                                 const std::string& signedPart, const std::string& signature,
                                                 std::string* error) {
  Pkey key;
  for (int round = 0; round < 2 && !key; ++round) {
    {
      // Held just for the lookup and released before the file or network read, so a slow issuer
      // does not block checks that find their key in the cache.
      std::lock_guard lock(keysMu_);
      auto& known = keys_->byIssuer[issuer.issuer];
      if (auto it = known.find(kid); it != known.end()) key = it->second;
      // An unknown key id fetches the key set again, at most once a minute.
      if (key || (round == 0 && keys_->fetchedMs[issuer.issuer] + 60000 > NowMs() && !known.empty())) break;
      keys_->fetchedMs[issuer.issuer] = NowMs();
    }
    std::optional<std::string> text;
    if (!issuer.jwksFile.empty()) {
      std::ifstream in(issuer.jwksFile);
      std::stringstream s;
      s << in.rdbuf();
      if (in) text = s.str();
    } else {
      text = Fetch(issuer.jwksUri, error);
    }
    std::optional<Json> set = text ? ParseJson(*text, 8, nullptr) : std::nullopt;
    std::map<std::string, Pkey> loaded;
    if (set && set->kind == Json::Kind::Object && set->o.count("keys"))
      for (const Json& k : set->o["keys"].a) {
        std::optional<std::string> n = k.Str("n") ? FromBase64Url(*k.Str("n")) : std::nullopt;
        std::optional<std::string> e = k.Str("e") ? FromBase64Url(*k.Str("e")) : std::nullopt;
        // Entries that are not RSA or lack a usable kid, n or e are skipped, so one foreign key
        // does not spoil the set.
        if (k.Str("kty") != "RSA" || !k.Str("kid") || !n || !e) continue;
        if (Pkey p = RsaKey(*n, *e)) loaded[*k.Str("kid")] = p;
      }
    std::lock_guard lock(keysMu_);
    // A fresh set replaces the old one whole, which drops keys the issuer has withdrawn. If
    // nothing could be loaded, the old set stays in use.
    if (!loaded.empty()) keys_->byIssuer[issuer.issuer] = loaded;
    if (auto it = keys_->byIssuer[issuer.issuer].find(kid); it != keys_->byIssuer[issuer.issuer].end()) key = it->second;
  }
  if (!key) {
    if (error && error->empty()) *error = "the token's key is not one of the issuer's";
    return std::nullopt;
  }
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  const bool ok = md && EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
                  EVP_DigestVerify(md, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                                   reinterpret_cast<const unsigned char*>(signedPart.data()), signedPart.size()) == 1;
  EVP_MD_CTX_free(md);
  if (!ok) {
    if (error) *error = "the token's signature does not verify";
    return std::nullopt;
  }
  return std::string("ok");
}

// Signs in with a token from a configured issuer. The issuer is looked up from the still
// unverified body only to choose the keys; the claims that grant access are checked after the
// signature.
AuthAnswer Accounts::SignInWithIdToken(const std::string& token) {
  const size_t d1 = token.find('.');
  const size_t d2 = d1 == std::string::npos ? d1 : token.find('.', d1 + 1);
  // Exactly two dots, so three parts.
  if (d2 == std::string::npos || token.size() > 16384 || token.find('.', d2 + 1) != std::string::npos)
    return Refuse(401, "the ID token is not a signed JWT");
  std::optional<std::string> headText = FromBase64Url(token.substr(0, d1));
  std::optional<std::string> bodyText = FromBase64Url(token.substr(d1 + 1, d2 - d1 - 1));
  std::optional<std::string> signature = FromBase64Url(token.substr(d2 + 1));
  std::optional<Json> head = headText ? ParseJson(*headText, 4, nullptr) : std::nullopt;
  std::optional<Json> body = bodyText ? ParseJson(*bodyText, 8, nullptr) : std::nullopt;
  if (!head || !body || !signature || body->kind != Json::Kind::Object) return Refuse(401, "the ID token is not a signed JWT");
  // Only RS256: a token may not choose a weaker check ("none", or an HMAC keyed with the public key).
  if (head->Str("alg") != "RS256" || !head->Str("kid")) return Refuse(401, "the ID token must be signed with RS256");
  const std::string iss = body->Str("iss").value_or("");
  const OidcIssuer* issuer = nullptr;
  for (const OidcIssuer& i : config_.issuers)
    if (i.issuer == iss) issuer = &i;
  if (!issuer) return Refuse(401, "the ID token's issuer is not accepted");
  std::string why;
  // The signature covers the encoded text as received, so that text is passed on and not a new
  // encoding of the parsed JSON.
  if (!VerifyRs256(*issuer, *head->Str("kid"), token.substr(0, d2), *signature, &why)) return Refuse(401, why);
  // The aud claim may be one string or an array; for an array one matching entry is enough.
  bool audience = body->Str("aud") == issuer->audience;
  if (auto aud = body->o.find("aud"); aud != body->o.end() && aud->second.kind == Json::Kind::Array)
    for (const Json& a : aud->second.a) audience = audience || (a.kind == Json::Kind::String && a.s == issuer->audience);
  if (!audience) return Refuse(401, "the ID token is for another audience");
  // exp is required, and a token with exp 1000 still passes at second 1060. nbf below is optional
  // and gets the same minute in the other direction.
  auto exp = body->o.find("exp");
  if (exp == body->o.end() || exp->second.kind != Json::Kind::Int || exp->second.i * 1000 + kSkewMs < NowMs())
    return Refuse(401, "the ID token has expired");
  if (auto nbf = body->o.find("nbf"); nbf != body->o.end() && nbf->second.kind == Json::Kind::Int &&
                                      nbf->second.i * 1000 - kSkewMs > NowMs())
    return Refuse(401, "the ID token is not valid yet");
  const std::string sub = body->Str("sub").value_or("");
  if (sub.empty() || sub.size() > 255) return Refuse(401, "the ID token names no subject");
  AuthAnswer answer;
  std::string error;
  const bool ok = storage_.Run(
      [&](Transaction& tx) {
        // A player is known by issuer and subject together, as two issuers may use the same
        // subject. The first sign-in makes an account with no address or password, and account,
        // identity and session are stored in one transaction.
        std::optional<std::string> uid = tx.UidOfIdentity(iss, sub);
        if (!uid) {
          uid = RandomId(28);
          tx.AddAccount(Account{*uid, "", ""});
          tx.AddIdentity(iss, sub, *uid);
        }
        answer = Issue(*uid, tx);
        return true;
      },
      &error);
  return ok ? answer : Refuse(503, "the storage failed");
}

}  // namespace bc::server
