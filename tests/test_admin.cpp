/*
 * Checks Tron address validation, then runs the admin program as a separate process on a SQLite
 * file. The addresses are built here from Sha256 and a Base58 encoder, so that a single part can
 * be spoiled at a time. The admin test writes its requests through SqliteDatabase, closes it, runs
 * commands and reopens the file to see their effect. Each command works on what the earlier ones
 * left, so their order matters.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "core/TronAddress.h"
#include "platform/log.h"
#include "platform/sqlite_database.h"

namespace bc {
namespace {

std::string Hex(const std::array<uint8_t, 32>& d) {
  std::string s;
  char buf[3];
  for (uint8_t b : d) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    s += buf;
  }
  return s;
}

// Divides the bytes, read as one large number, by 58 until nothing is left. Remainders come lowest
// digit first and so go in at the front. For {1, 0}, which is 256, the first pass gives 4
// remainder 24, written R, and the second gives 5 for the 4: "5R".
std::string Base58Encode(std::vector<uint8_t> bytes) {
  static const char* kAlphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
  std::string out;
  // Leading zero bytes add nothing to the number, so they are counted apart and written as one '1'
  // each.
  size_t zeros = 0;
  while (zeros < bytes.size() && bytes[zeros] == 0) ++zeros;
  std::vector<uint8_t> num(bytes.begin() + static_cast<long>(zeros), bytes.end());
  while (!num.empty()) {
    unsigned rem = 0;
    std::vector<uint8_t> next;
    for (uint8_t b : num) {
      const unsigned cur = rem * 256 + b;
      // Leading zeros of the quotient are left out; otherwise num would never become empty and the
      // loop would not end.
      if (!next.empty() || cur / 58) next.push_back(static_cast<uint8_t>(cur / 58));
      rem = cur % 58;
    }
    out.insert(out.begin(), kAlphabet[rem]);
    num = next;
  }
  return std::string(zeros, '1') + out;
}

// Makes 21 bytes, the version and 20 of fill, followed by the first four bytes of their double
// SHA-256. For a bad checksum the lowest bit of each of these four is flipped.
std::string MakeAddress(uint8_t version, uint8_t fill, bool goodChecksum) {
  std::vector<uint8_t> b(21, fill);
  b[0] = version;
  const auto once = Sha256(b.data(), b.size());
  const auto twice = Sha256(once.data(), once.size());
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(twice[static_cast<size_t>(i)] ^ (goodChecksum ? 0 : 1)));
  return Base58Encode(b);
}

TEST(TronAddress, ShaAndBase58KnownValues) {
  EXPECT_EQ(Hex(Sha256(reinterpret_cast<const uint8_t*>("abc"), 3)),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Empty input may come with a null pointer.
  EXPECT_EQ(Hex(Sha256(nullptr, 0)), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  const std::string longer(100, 'a');  // crosses a block boundary
  EXPECT_EQ(Hex(Sha256(reinterpret_cast<const uint8_t*>(longer.data()), longer.size())),
            "2816597888e4a0d3a36b82b83316ab32680eb8f00f8cd3b904d681246d285a0e");
  // Three leading '1' are three zero bytes, and '2' is the digit 1.
  EXPECT_EQ(Base58Decode("1112"), (std::vector<uint8_t>{0, 0, 0, 1}));
  EXPECT_FALSE(Base58Decode("0OIl"));
}

TEST(TronAddress, ChecksVersionLengthAlphabetAndChecksum) {
  const std::string good = MakeAddress(0x41, 0x37, true);
  ASSERT_EQ(good.size(), 34u);
  EXPECT_EQ(good[0], 'T');
  EXPECT_EQ(TronAddressProblem(good), "");
  struct Case {
    std::string address;
    const char* problem;
  };
  // The address ending in 0 has the full 34 characters, so its length cannot be what is reported.
  const std::vector<Case> cases = {
      {MakeAddress(0x41, 0x37, false), "checksum"},
      {good.substr(0, 33), "33 characters"},
      {"T" + std::string(32, 'a') + "0", "not base58"},
      {"TXYZ", "4 characters"},
  };
  for (const Case& c : cases)
    EXPECT_NE(TronAddressProblem(c.address).find(c.problem), std::string::npos) << c.address << ": "
                                                                                 << TronAddressProblem(c.address);
}

TEST(Admin, ConsoleMarksRequestsAndReportsBadAddresses) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("bc-admin-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string db = (dir / "cloud.db").string();
  {
    Log log;
    log.quiet(true);
    // The database lives only in this block, so it is closed before the admin program opens the
    // file.
    auto d = SqliteDatabase::Open(db, log);
    // tx_1 gets a valid address and tx_2 a malformed one. Each request is written under w/, with
    // its status under the player's own branch.
    for (auto [id, to] : {std::pair{"tx_1", MakeAddress(0x41, 9, true)}, std::pair{"tx_2", std::string("T123")}}) {
      d->Write(std::string("w/") + id + "/u", std::string("u1"));
      d->Write(std::string("w/") + id + "/to", to);
      d->Write(std::string("w/") + id + "/a", int64_t{100});
      d->Write(std::string("p/u1/t/") + id + "/s", std::string("pending"));
    }
    d->Write("p/u1/qor", int64_t{40});
  }
  const std::string admin = BC_ADMIN_PATH;
  // Returns the exit status with everything printed, as 2>&1 joins the error output to the
  // standard one.
  auto run = [&](const std::string& a) {
    std::string out;
    FILE* p = ::popen((admin + " --db " + db + " " + a + " 2>&1").c_str(), "r");
    char buf[512];
    while (p && std::fgets(buf, sizeof buf, p)) out += buf;
    const int status = p ? ::pclose(p) : -1;
    return std::pair{WEXITSTATUS(status), out};
  };
  auto [checkStatus, check] = run("check");
  EXPECT_EQ(checkStatus, 0);
  EXPECT_NE(check.find("tx_2"), std::string::npos);
  EXPECT_EQ(check.find("tx_1 "), std::string::npos);
  EXPECT_EQ(run("mark tx_1 paid").first, 0);
  EXPECT_NE(run("list").second.find("paid"), std::string::npos);
  // Each mark is made once; a rejection says why and gives the amount back.
  struct Mark {
    const char* args;
    int status;
    int64_t balance;  // the player's after it
  };
  // Status 1 means the request was already settled and 2 that the rejection lacks a reason. Only
  // the first full rejection of tx_2 pays back, 40 + 100 = 140, and the later rows must not add it
  // again.
  const Mark marks[] = {
      {"mark tx_1 paid", 1, 40},
      {"mark tx_1 rejected too late", 1, 40},
      {"mark tx_2 rejected", 2, 40},
      {"mark tx_2 rejected the address is not a Tron address", 0, 140},
      {"mark tx_2 rejected again", 1, 140},
      {"mark tx_2 paid", 1, 140},
  };
  for (const Mark& m : marks) {
    EXPECT_EQ(run(m.args).first, m.status) << m.args;
    Log log;
    log.quiet(true);
    // The file is reopened for every row and closed at the end of the statement, before the next
    // command runs.
    EXPECT_EQ(SqliteDatabase::Open(db, log)->Get("p/u1/qor").value, std::to_string(m.balance)) << m.args;
  }
  {
    Log log;
    log.quiet(true);
    auto d = SqliteDatabase::Open(db, log);
    EXPECT_EQ(d->Get("p/u1/t/tx_2/why").value, "the address is not a Tron address");
    EXPECT_FALSE(d->Get("p/u1/t/tx_1/pd").value.empty());
  }
  EXPECT_NE(run("list").second.find("rejected the address is not a Tron address"), std::string::npos);
  // Status 3 stands for a request or player that is not found, 2 for a mark the program does not
  // take.
  EXPECT_EQ(run("mark tx_9 paid").first, 3);
  EXPECT_EQ(run("profile nobody").first, 3);
  EXPECT_EQ(run("mark tx_1 later").first, 2);
  EXPECT_EQ(run("maintenance on").first, 0);
  {
    Log log;
    log.quiet(true);
    EXPECT_EQ(SqliteDatabase::Open(db, log)->Get("o/m").value, "t");
  }
  // Removed before the last command, which must then report the absent file.
  fs::remove_all(dir);
  EXPECT_EQ(run("list").first, 3);  // no database file
}

}  // namespace
}  // namespace bc
