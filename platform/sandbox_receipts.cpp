/*
 * Sends a confirmed purchase to the sandbox route and passes on the uid and receipt of the answer,
 * or two empty strings when it doesn't hold.
 */
#include "platform/sandbox_receipts.h"

#include "platform/remote_database.h"
#include "platform/remote_json.h"

namespace bc {

ReceiptService SandboxStoreReceipts(RemoteDatabase& db) {
  return [&db](const PurchaseConfirmation& p, ReceiptDone done) {
    const std::string body = "{\"transaction\":" + JsonQuote(p.transactionId) + ",\"product\":" + JsonQuote(p.productId) + "}";
    db.Post(kSandboxStoreRoute, "receipt-" + p.transactionId, body, [p, done](const HttpResponse& r) {
      const std::optional<Json> j = r.status == 200 ? ParseJson(r.body) : std::nullopt;
      // An answer that names another transaction or product counts as no answer.
      const bool signedThis = j && j->Text("transaction") == p.transactionId && j->Text("product") == p.productId;
      if (done) done(signedThis ? j->Text("uid") : std::string(), signedThis ? j->Text("receipt") : std::string());
    });
  };
}

}  // namespace bc
