/*
 * Checks a sale request step by step, signs it, and answers with what POST /purchases needs to
 * grant it; a request that fails a check ends in an error body before anything is signed.
 */
#include "server/sandbox_store.h"

#include <cctype>
#include <optional>

#include "server/json.h"
#include "server/receipts.h"

namespace bc::server {
namespace {

SandboxStoreAnswer Refused(int status, const std::string& why, std::string refusal = {}) {
  return {status, "{\"error\":" + QuoteJson(why) + "}", std::move(refusal)};
}

// The ids accepted here are a subset of those /purchases accepts (100 characters against 200, and
// a narrower alphabet), so no id signed here is refused there for its form.
bool StoreTransaction(const std::string& t) {
  if (t.empty() || t.size() > 100) return false;
  for (unsigned char c : t)
    if (!std::isalnum(c) && c != '-' && c != '_') return false;
  return true;
}

}  // namespace

SandboxStoreAnswer SandboxStoreSale(const std::string& secretKey, const std::map<std::string, Product>& products,
                                    const std::string& uid, const std::string& body) {
  if (secretKey.empty()) return Refused(404, "no such address");
  const std::optional<Json> j = ParseJson(body, 2, nullptr);
  if (!j || j->kind != Json::Kind::Object) return Refused(400, "the body is not a JSON object");
  const std::optional<std::string> transaction = j->Str("transaction"), product = j->Str("product");
  if (!transaction || !StoreTransaction(*transaction)) return Refused(400, "a bad transaction id");
  if (!product || !products.count(*product))
    return Refused(422, "the sandbox store does not sell this product", "sandbox store: unknown product");
  const std::string receipt = SignReceipt(secretKey, *transaction, *product, uid);
  // SignReceipt gives an empty text for a key of the wrong length, so a badly set key shows as a
  // 500 rather than as an unusable receipt.
  if (receipt.empty()) return Refused(500, "the sandbox store cannot sign");
  Json out = Json::Object();
  out.o["transaction"] = Json::Text(*transaction);
  out.o["product"] = Json::Text(*product);
  out.o["uid"] = Json::Text(uid);
  out.o["receipt"] = Json::Text(receipt);
  return {200, DumpJson(out), {}};
}

}  // namespace bc::server
