// The server's test-only sandbox store: off unless switched on; on, it signs a
// receipt only for the signed-in caller, which POST /purchases then grants
// once, and which no other player can spend.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "server/receipts.h"
#include "tests/server/server_fixture.h"
#include "tests/temp_folder.h"

namespace bc::test {
namespace {

// Tests the sandbox store through real server processes. A SandboxFixture writes a store key pair
// and names a database in a temporary folder; Options turns these into arguments for a
// ServerProcess, whose log in the same folder Log reads back. SignUp returns a Buyer whose auth
// goes to Call as headers, and Sale builds the body for the signing route, whose receipt is then
// sent to /purchases. A test declares the fixture before the server, so the folder outlives the
// process.
struct SandboxFixture {
  TempFolder folder{"sandbox-store"};
  std::string db = "sqlite:" + (folder.path / "tree.db").string();
  std::string publicFile = (folder.path / "store-public").string(), secretFile = (folder.path / "store-secret").string();
  SandboxFixture() {
    std::string why;
    // A constructor cannot use ASSERT_TRUE, which returns from the function on failure.
    EXPECT_TRUE(server::WriteStoreKeys(publicFile, secretFile, &why)) << why;
  }
  std::vector<std::string> Options(bool sandbox) const {
    std::vector<std::string> o = {"--data", std::string(BC_SOURCE_DIR) + "/data", "--store-key-file", publicFile};
    if (sandbox) o.insert(o.end(), {"--sandbox-store", secretFile});
    return o;
  }
  // Holds the stderr of every server started in this folder, since ServerProcess appends to the
  // file.
  std::string Log() const {
    std::ifstream in(folder.path / "server.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string PublicKey() const {
    std::ifstream in(publicFile);
    std::stringstream s;
    s << in.rdbuf();
    return server::ParseStoreKey(s.str()).value_or("");
  }
};

struct Buyer {
  std::string uid;
  std::vector<std::pair<std::string, std::string>> auth;
};

// Does not fail the test itself: without a JSON answer the Buyer is empty, and absent fields
// become "".
Buyer SignUp(uint16_t port, const std::string& email) {
  const std::optional<Json> j =
      Call(port, "POST", "/auth/signup", "{\"email\":\"" + email + "\",\"password\":\"correct horse\"}").json();
  if (!j) return {};
  return {j->Str("uid").value_or(""), {{"Authorization", "Bearer " + j->Str("accessToken").value_or("")}}};
}

// Names no buyer: the player comes from the token sent with the request.
std::string Sale(const std::string& transaction, const std::string& product) {
  return "{\"transaction\":" + server::QuoteJson(transaction) + ",\"product\":" + server::QuoteJson(product) + "}";
}

TEST(SandboxStore, IsRefusedUnlessTheServerIsStartedWithIt) {
  SandboxFixture f;
  ServerProcess s(f.db, f.folder.path, f.Options(false));
  ASSERT_TRUE(s.running()) << f.Log();
  const Buyer a = SignUp(s.port(), "a@example.com");
  // Sent signed in, so that the 404 cannot be put down to a missing token.
  const HttpReply r = Call(s.port(), "POST", "/sandbox-store/receipts", Sale("T1", "bloomchain.gems.50"), a.auth);
  EXPECT_EQ(r.status, 404) << r.body;
  // The closing quote makes this match a "receipt" field but not the word "receipts" in the route.
  EXPECT_EQ(r.body.find("receipt\""), std::string::npos) << r.body;
  EXPECT_EQ(f.Log().find("sandbox store"), std::string::npos) << f.Log();
  EXPECT_EQ(s.Stop(), 0);
}

TEST(SandboxStore, SignsForTheCallerOnlyAndItsReceiptIsGrantedOnce) {
  SandboxFixture f;
  ServerProcess s(f.db, f.folder.path, f.Options(true));
  ASSERT_TRUE(s.running()) << f.Log();
  EXPECT_NE(f.Log().find("TEST ONLY: the sandbox store is on"), std::string::npos) << f.Log();
  const Buyer a = SignUp(s.port(), "a@example.com"), b = SignUp(s.port(), "b@example.com");
  const std::string route = "/sandbox-store/receipts";

  const HttpReply signedSale = Call(s.port(), "POST", route, Sale("T1", "bloomchain.gems.50"), a.auth);
  ASSERT_EQ(signedSale.status, 200) << signedSale.body;
  const std::optional<Json> j = signedSale.json();
  ASSERT_TRUE(j);
  EXPECT_EQ(j->Str("uid"), a.uid);
  const std::string receipt = j->Str("receipt").value_or("");
  EXPECT_TRUE(server::VerifyReceipt(f.PublicKey(), receipt, "T1", "bloomchain.gems.50", a.uid));
  // Only the uid differs from the check before, so the refusal shows that the receipt is bound to
  // its buyer.
  EXPECT_FALSE(server::VerifyReceipt(f.PublicKey(), receipt, "T1", "bloomchain.gems.50", b.uid));

  const std::string purchase = R"({"transaction":"T1","product":"bloomchain.gems.50","receipt":)" + server::QuoteJson(receipt) + "}";
  // Run in order on one server: 60 is the 10 gems a new player has plus the 50 bought, so the
  // purchase must come before its repeat, and b is refused a receipt that was good for a.
  const struct {
    const char* what;
    std::string target, body;
    const Buyer* who;
    int status;
    const char* part;  // of the answer
  } steps[] = {
      {"the buyer spends it", "/purchases", purchase, &a, 200, R"("gems":60)"},
      {"the same delivery again grants nothing more", "/purchases", purchase, &a, 200, R"("gems":60)"},
      {"another player cannot spend it", "/purchases", purchase, &b, 422, "not the store's signature"},
      {"nobody signed in", route, Sale("T2", "bloomchain.gems.50"), nullptr, 401, "token"},
      {"a product the server does not sell", route, Sale("T3", "bloomchain.gems.9999"), &a, 422, "does not sell"},
      {"a bad transaction id", route, Sale("T 4", "bloomchain.gems.50"), &a, 400, "transaction"},
      {"not an object", route, "[1]", &a, 400, "not a JSON object"},
  };
  for (const auto& st : steps) {
    const HttpReply r = Call(s.port(), "POST", st.target, st.body, st.who ? st.who->auth : decltype(a.auth){});
    EXPECT_EQ(r.status, st.status) << st.what << ": " << r.body;
    EXPECT_NE(r.body.find(st.part), std::string::npos) << st.what << ": " << r.body;
  }
  EXPECT_EQ(Call(s.port(), "GET", route, "", a.auth).status, 405);
  // Reads the stored gems themselves: a second grant would have made them 110, which the repeat's
  // answer alone might not show, as it can be the first answer sent again.
  const std::optional<Json> ledger = Call(s.port(), "GET", "/db/p/" + a.uid + "/g.json", "", a.auth).json();
  ASSERT_TRUE(ledger);
  EXPECT_EQ(DumpJson(*ledger), "60");
  EXPECT_EQ(s.Stop(), 0);
}

TEST(SandboxStore, DoesNotStartWithAKeyThatIsNotTheStoresPair) {
  SandboxFixture f;
  const std::string otherPublic = (f.folder.path / "other-public").string(), otherSecret = (f.folder.path / "other-secret").string();
  std::string why;
  ASSERT_TRUE(server::WriteStoreKeys(otherPublic, otherSecret, &why)) << why;
  // Each case differs from Options(true) in one option, so the refusal can be laid to that option.
  const struct {
    const char* what;
    std::vector<std::string> options;
  } refused[] = {
      {"another pair's secret", {"--data", std::string(BC_SOURCE_DIR) + "/data", "--store-key-file", f.publicFile,
                                 "--sandbox-store", otherSecret}},
      {"no public key to check purchases with", {"--data", std::string(BC_SOURCE_DIR) + "/data", "--sandbox-store", f.secretFile}},
      {"the public key in place of the secret", {"--data", std::string(BC_SOURCE_DIR) + "/data", "--store-key-file",
                                                 f.publicFile, "--sandbox-store", f.publicFile}},
  };
  for (const auto& c : refused) {
    // Returns once the refused server exits, as its stdout then ends without a "listening on"
    // line; the destructor reaps it before the next case uses the same database.
    ServerProcess s(f.db, f.folder.path, c.options);
    EXPECT_FALSE(s.running()) << c.what;
  }
  // The log gathers all three starts, so this shows that at least one gave this reason, not that
  // each did.
  EXPECT_NE(f.Log().find("is not the secret key of --store-key-file's public key"), std::string::npos) << f.Log();
}

}  // namespace
}  // namespace bc::test
