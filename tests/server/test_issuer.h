// An issuer of OpenID Connect ID tokens made by a test, standing in for a
// provider: an RSA key pair, its published key set in a file, tokens it signs.
#pragma once

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "server/accounts.h"

namespace bc::test {

struct TestIssuer {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  std::string kid = "test-key-1";
  ~TestIssuer() { EVP_PKEY_free(key); }
  static std::string Bn(EVP_PKEY* k, const char* name) {
    BIGNUM* bn = nullptr;
    EVP_PKEY_get_bn_param(k, name, &bn);
    std::string out(static_cast<size_t>(BN_num_bytes(bn)), '\0');
    BN_bn2bin(bn, reinterpret_cast<unsigned char*>(out.data()));
    BN_free(bn);
    return out;
  }
  std::string Jwks() const {
    return "{\"keys\":[{\"kty\":\"RSA\",\"alg\":\"RS256\",\"use\":\"sig\",\"kid\":\"" + kid + "\",\"n\":\"" +
           server::Base64Url(Bn(key, OSSL_PKEY_PARAM_RSA_N)) + "\",\"e\":\"" +
           server::Base64Url(Bn(key, OSSL_PKEY_PARAM_RSA_E)) + "\"}]}";
  }
  // Its key set in a file and a list of issuers naming it (for --oidc-issuers) in folder; the list's path.
  std::string WriteConfig(const std::filesystem::path& folder, const std::string& iss, const std::string& audience) const {
    std::ofstream(folder / "jwks.json") << Jwks();
    std::ofstream(folder / "issuers.json") << "{\"issuers\":[{\"issuer\":\"" << iss << "\",\"audience\":\"" << audience
                                           << "\",\"jwks_file\":\"" << (folder / "jwks.json").string() << "\"}]}";
    return (folder / "issuers.json").string();
  }
  // A token of these claims signed with its key under its key id (or with another key).
  std::string IdToken(const std::string& claims, EVP_PKEY* with = nullptr) const {
    return Sign("{\"alg\":\"RS256\",\"kid\":\"" + kid + "\"}", claims, with);
  }
  std::string Sign(const std::string& header, const std::string& claims, EVP_PKEY* with = nullptr) const {
    const std::string part = server::Base64Url(header) + "." + server::Base64Url(claims);
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    size_t len = 0;
    EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, with ? with : key);
    EVP_DigestSign(md, nullptr, &len, reinterpret_cast<const unsigned char*>(part.data()), part.size());
    std::string sig(len, '\0');
    EVP_DigestSign(md, reinterpret_cast<unsigned char*>(sig.data()), &len,
                   reinterpret_cast<const unsigned char*>(part.data()), part.size());
    EVP_MD_CTX_free(md);
    sig.resize(len);
    return part + "." + server::Base64Url(sig);
  }
};

}  // namespace bc::test
