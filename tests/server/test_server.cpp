/*
 * Runs server processes over a temporary storage and checks them from outside by their HTTP
 * answers, their event streams and their log, with a few tests calling the receipt functions
 * directly. A test on the fixture picks SQLite or PostgreSQL, starts a server on it, signs players
 * up and sends their tokens with later calls. What the rules keep players from writing is put
 * straight into the same storage. Servers of one test share that storage and one folder, so a
 * restarted or second process finds what the first one stored. Key, token and issuer files must be
 * written before the server that is given them starts.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sodium.h>
#include <sys/stat.h>

#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "server/accounts.h"
#include "server/receipts.h"
#include "server/storage.h"
#include "server/tree.h"
#include "tests/server/server_fixture.h"
#include "tests/server/test_issuer.h"
#include "tests/temp_folder.h"

namespace bc::test {
namespace {

// An account as its client holds it. The result of auth() is the header list that Call takes, and
// tests use auth()[0] when they add a second header such as If-Match. A default Player has empty
// strings, so its calls still send a bearer header, with nothing after the word.
struct Player {
  std::string uid, access, refresh;
  std::vector<std::pair<std::string, std::string>> auth() const { return {{"Authorization", "Bearer " + access}}; }
};

// Declared ahead because StartForOperators, a member of the class below, calls it before its
// definition further down.
std::vector<std::string> Checking();

// The parameter names the storage, so a test written once with TEST_P runs on both. GoogleTest
// builds a new fixture for each run, which gives each its own folder and an empty list of servers.
class ServerTest : public ::testing::TestWithParam<std::string> {
 protected:
  // Leaves in db_ the storage address that servers and Seed both open. An empty answer from
  // FreshPostgres means there is no database to use: the test is then skipped, not failed. After a
  // skip here GoogleTest leaves out the test's body but still calls TearDown, which finds no
  // servers.
  void SetUp() override {
    if (GetParam() == "postgresql") {
      db_ = FreshPostgres();
      if (db_.empty()) GTEST_SKIP() << "no PostgreSQL (run through tests/server/with_postgres.sh)";
    } else {
      db_ = "sqlite:" + (folder_.path / "tree.db").string();
    }
  }
  // Every server stops cleanly when asked (under the sanitizers: without a report).
  void TearDown() override {
    // This covers the servers made by Start. Tests that kill their server keep it in a variable of
    // their own, because a killed process could not give the exit status 0 expected here.
    for (auto& s : servers_) EXPECT_EQ(s->Stop(), 0) << Log();
  }
  // A second call gives a second process over the same storage and folder, which is how two
  // servers are raced against each other. The reference stays good when servers_ grows, since the
  // vector moves the pointers and not the processes. A server that does not run fails the test
  // without ending it, so a server meant not to start is built directly instead.
  ServerProcess& Start(std::vector<std::string> extra = {}) {
    servers_.push_back(std::make_unique<ServerProcess>(db_, folder_.path, std::move(extra)));
    EXPECT_TRUE(servers_.back()->running()) << Log();
    return *servers_.back();
  }
  // Reads the file afresh at each call, so the text is what has been logged up to that moment. A
  // file that cannot be opened gives an empty string.
  std::string Log() {
    std::ifstream in(folder_.path / "server.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The e-mail goes into the JSON as it is, so it must hold no quote or backslash. Tests that sign
  // in later depend on the fixed password used here. The checks are EXPECT because ASSERT cannot
  // be used in a function that returns a value; an answer that is not JSON gives an empty Player.
  Player SignUp(uint16_t port, const std::string& email) {
    HttpReply r = Call(port, "POST", "/auth/signup", "{\"email\":\"" + email + "\",\"password\":\"correct horse\"}");
    EXPECT_EQ(r.status, 200) << r.body;
    std::optional<Json> j = r.json();
    if (!j) return {};
    return Player{j->Str("uid").value_or(""), j->Str("accessToken").value_or(""), j->Str("refreshToken").value_or("")};
  }

  // The token file and the tests' bearer headers both take their text from here, so they cannot
  // differ. At 39 characters it meets the length it speaks of.
  static constexpr const char* kOperatorToken = "an operators' token of 32 bytes or more";
  // The file of the operators' token, the owner's alone.
  std::filesystem::path OperatorTokenFile() {
    const std::filesystem::path file = folder_.path / "operator-token";
    // The unnamed stream is destroyed at the end of the statement, so the text is flushed and the
    // file closed before its permissions change and before a server reads it.
    std::ofstream(file) << kOperatorToken << "\n";
    // Replaces the whole mode, leaving read and write for the owner. The admin console refuses an
    // operators' token file that others may read, as the last test shows, so a mode left to the
    // umask could fail.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return file;
  }
  // A server that checks wins and answers the operators' calls.
  ServerProcess& StartForOperators() {
    // Adds the token option to those of Checking, because the withdrawals the operators mark need
    // balances, and in these tests balances come from checked wins.
    std::vector<std::string> options = Checking();
    options.insert(options.end(), {"--operator-token-file", OperatorTokenFile().string()});
    return Start(options);
  }

  // Stores the JSON value at path straight in the storage, as the server's
  // own decisions (or an older game) left it: how a test sets up what players
  // may not write.
  void Seed(const std::string& path, const std::string& json) {
    // Opens the storage a second time, beside a running server, and writes without passing through
    // HTTP, so the rules on players' writes do not apply. The checks are ASSERT, which leaves this
    // function at the first failure but not the test that called it.
    std::string error;
    std::optional<Json> value = server::ParseJson(json, server::kMaxDepth, &error);
    ASSERT_TRUE(value) << error;
    server::Leaves leaves;
    // Turns the value into pairs of path and plain value under the given path. With path p/U and
    // the object {"v":"t","ts":100} the loop below writes p/U/v and p/U/ts.
    ASSERT_TRUE(server::JsonToLeaves(*value, path, leaves, &error)) << error;
    std::unique_ptr<server::Storage> storage = server::OpenStorage(db_, &error);
    ASSERT_TRUE(storage) << error;
    ASSERT_TRUE(storage->Run(
        [&](server::Transaction& tx) {
          // A value other than null is written leaf by leaf with no removal first. That is why a
          // test can seed a journey and then add "v" and "ts" to the same profile.
          if (value->IsNull()) tx.Remove(path);  // null removes the node
          for (const auto& [at, v] : leaves) tx.Write(at, v);
          return true;
        },
        &error))
        << error;
  }
  // Levels won in this journey as verified wins leave them: the stars in the
  // profile's "l" and in the server's record of stars paid.
  void SeedJourney(const std::string& uid, const std::string& levels) {
    // Both copies are needed for a seeded journey to count: withdrawals and restarts look at the
    // one under "j", while the player sees the one under "p". A test further down seeds the
    // profile alone and is refused.
    Seed("p/" + uid + "/l", levels);
    Seed("j/" + uid, levels);
  }

  // The fixture's own address in the name keeps apart the folders of fixtures alive at the same
  // time in one process.
  TempFolder folder_{"server-" + std::to_string(reinterpret_cast<uintptr_t>(this))};
  // What servers and Seed open: a PostgreSQL address, or "sqlite:" and a file in folder_. It stays
  // empty when the test is skipped.
  std::string db_;
  // Declared last so that it is destroyed first: the process objects go before the folder whose
  // files their servers use.
  std::vector<std::unique_ptr<ServerProcess>> servers_;
};

// A recording of the game's golden runs, as a body for POST /wins.
std::string Golden(const std::string& name) {
  // A name with no file gives an empty string and no error here, so a mistyped name shows up later
  // as an unexpected answer to POST /wins.
  std::ifstream in(std::string(BC_SOURCE_DIR) + "/tests/golden/" + name + ".replay");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The claimed level and stars stand apart from the recording, so a test can claim something the
// recording does not show, such as 3 stars for a run that won 2. The recording has many lines and
// must be quoted to fit in a JSON string. The premium test relies on the text starting with one
// brace that it can cut off.
std::string WinBody(const std::string& attempt, int level, int stars, const std::string& recording) {
  return "{\"attempt\":" + server::QuoteJson(attempt) + ",\"level\":" + std::to_string(level) +
         ",\"stars\":" + std::to_string(stars) + ",\"recording\":" + server::QuoteJson(recording) + "}";
}

// Levels 1 to 100 won with one star each, but those named, as a JSON object.
std::string LevelsBut(std::set<int> notWon) {
  // The comma goes before each member but the first. Leaving out 3 and 6 gives
  // {"1":1,"2":1,"4":1,"5":1,"7":1 and so on to 100, 98 levels in all; an empty set gives the
  // complete journey of 100.
  std::string levels;
  for (int n = 1; n <= 100; ++n)
    if (!notWon.count(n)) levels += (levels.empty() ? "" : ",") + std::string("\"") + std::to_string(n) + "\":1";
  return "{" + levels + "}";
}

// The server that checks wins: the game's own data folder.
std::vector<std::string> Checking() { return {"--data", std::string(BC_SOURCE_DIR) + "/data"}; }

// Adds a run per storage to each TEST_P of the fixture. The order fixes the run's number in the
// test's name: 0 is SQLite and 1 is PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Storage, ServerTest, ::testing::Values("sqlite", "postgresql"));

// Follows one profile through a chain of writes, reading it whole after each so that a change in
// the wrong place shows as well as a missing one.
TEST_P(ServerTest, EachVerbChangesTheTreeAsDocumented) {
  ServerProcess& s = Start();
  Player a = SignUp(s.port(), "a@example.com");
  const std::string p = "/db/p/" + a.uid;
  // The rows build on one another and cannot be reordered: the PATCH that sets g to 11 expects the
  // e-mail and lf of the PUT before it. Answers list members by sorted key, so a body sent as g,
  // lf, e comes back as e, g, lf. A PATCH member may be a path, "n/7" making a child 7 under n,
  // and null or an empty object removes the node. When the last child goes, the profile itself
  // reads as null.
  struct Step {
    const char* method;
    std::string target, body;
    int status;
    std::string answer;     // the answer's body ("" not checked)
    std::string profile;    // the profile afterwards
  } steps[] = {
      {"GET", p + ".json", "", 200, "null", "null"},
      {"PUT", p + ".json", R"({"g":10,"lf":5,"e":"a@example.com"})", 200, R"({"e":"a@example.com","g":10,"lf":5})",
       R"({"e":"a@example.com","g":10,"lf":5})"},
      {"PATCH", p + ".json", R"({"g":11,"n/7":3})", 200, R"({"g":11,"n/7":3})",
       R"({"e":"a@example.com","g":11,"lf":5,"n":{"7":3}})"},
      {"PUT", p + "/n.json", R"({"1":2,"2":3})", 200, R"({"1":2,"2":3})", R"({"e":"a@example.com","g":11,"lf":5,"n":{"1":2,"2":3}})"},
      {"DELETE", p + "/n.json", "", 200, "null", R"({"e":"a@example.com","g":11,"lf":5})"},
      {"PUT", p + "/e.json", "null", 200, "null", R"({"g":11,"lf":5})"},
      {"PATCH", p + ".json", R"({"g":null,"lf":{}})", 200, "", "null"},
      {"PUT", p + "/s.json", R"("t")", 200, R"("t")", R"({"s":"t"})"},
  };
  for (const Step& st : steps) {
    HttpReply r = Call(s.port(), st.method, st.target, st.body, a.auth());
    EXPECT_EQ(r.status, st.status) << st.method << " " << st.target << ": " << r.body;
    if (!st.answer.empty()) {
      EXPECT_EQ(r.body, st.answer) << st.method << " " << st.target;
    }
    EXPECT_EQ(Call(s.port(), "GET", p + ".json", "", a.auth()).body, st.profile) << "after " << st.method << " " << st.body;
  }
  // POST adds children under new keys that sort in the order they were made.
  std::vector<std::string> keys;
  // The order of the new keys is checked twice: the keys must be sorted in the order they were
  // answered, and the stored children, walked by key, must carry n from 0 to 4.
  for (int k = 0; k < 5; ++k) {
    HttpReply r = Call(s.port(), "POST", p + "/notes.json", "{\"n\":" + std::to_string(k) + "}", a.auth());
    ASSERT_EQ(r.status, 200) << r.body;
    keys.push_back(*r.json()->Str("name"));
    EXPECT_EQ(keys.back().size(), 20u);
  }
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  std::optional<Json> t = Call(s.port(), "GET", p + "/notes.json", "", a.auth()).json();
  ASSERT_TRUE(t);
  // The count is checked first because the loop below compares only the children that are there; a
  // lost one at the end would otherwise pass.
  ASSERT_EQ(t->o.size(), 5u);
  int n = 0;
  for (const auto& [key, child] : t->o) EXPECT_EQ(child.o.at("n").i, n++) << key;
}

// Checks what an open stream is told about writes at its node, below it and above it, and that
// refused or neighbouring writes tell it nothing.
TEST_P(ServerTest, ListenersHearPutsPatchesAndRemovalsAboveThem) {
  ServerProcess& s = Start();
  Player a = SignUp(s.port(), "a@example.com");
  const std::string p = "/db/p/" + a.uid;
  ASSERT_EQ(Call(s.port(), "PUT", p + ".json", R"({"g":1,"lf":0})", a.auth()).status, 200);
  Listener l(s.port(), p + ".json", a.access);
  ASSERT_EQ(l.status(), 200);
  // The first event is the node's value at the time of opening, sent as a put at path "/". Waiting
  // for it first keeps it from being counted as the answer to one of the writes below.
  ASSERT_TRUE(l.WaitForEvents(1));
  EXPECT_EQ(l.events()[0].name, "put");
  EXPECT_EQ(l.events()[0].data, R"({"path":"/","data":{"g":1,"lf":0}})");
  // The write made before the listener opened may still come by as one more
  // put of the same value; from here on each write gives exactly one event.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Either 1 or 2, by whether the extra put came. The steps count on from here, so with a base of
  // 1 the five writes must bring the total to exactly 6.
  const size_t base = l.events().size();
  // Paths in events are relative to the listener's node: a PUT to its child g arrives as "/g". The
  // last row patches the parent of all profiles, so the listener cannot be given that path; it
  // gets its own part as a put at "/". That part is just {"g":3} because the row before removed
  // the whole profile.
  const struct {
    const char* method;
    std::string target, body;
    const char* event;
    const char* data;
  } steps[] = {
      {"PUT", p + "/g.json", "7", "put", R"({"path":"/g","data":7})"},
      {"PATCH", p + ".json", R"({"lf":30,"n/4":2})", "patch", R"({"path":"/","data":{"lf":30,"n/4":2}})"},
      {"DELETE", p + "/n.json", "", "put", R"({"path":"/n","data":null})"},
      {"DELETE", p + ".json", "", "put", R"({"path":"/","data":null})"},
      {"PATCH", "/db/p.json", "{\"" + a.uid + "/g\":3}", "put", R"({"path":"/","data":{"g":3}})"},  // above the listener
  };
  size_t n = base;
  for (const auto& st : steps) {
    ASSERT_EQ(Call(s.port(), st.method, st.target, st.body, a.auth()).status, 200) << st.method << " " << st.body;
    // The count goes up before the wait, so the checks below look at this write's event and not at
    // the one before it.
    ASSERT_TRUE(l.WaitForEvents(++n)) << st.method << " " << st.body;
    EXPECT_EQ(l.events().back().name, st.event) << st.method << " " << st.body;
    EXPECT_EQ(l.events().back().data, st.data) << st.method << " " << st.body;
  }
  // A browser's event source cannot set headers: the token comes in the query, and is never logged.
  Listener byQuery(s.port(), p + ".json?auth=" + a.access, "");
  // The header token is left empty here, so the stream opens on the query's token alone. The plain
  // GET below shows that ordinary reads take it in the query too.
  ASSERT_EQ(byQuery.status(), 200);
  ASSERT_TRUE(byQuery.WaitForEvents(1));
  EXPECT_EQ(byQuery.events()[0].data, R"({"path":"/","data":{"g":3}})");
  EXPECT_EQ(Call(s.port(), "GET", p + "/g.json?auth=" + a.access).body, "3");
  EXPECT_EQ(Log().find(a.access), std::string::npos);
  Call(s.port(), "PUT", "/db/o/v.json", "1", a.auth());  // refused, and nothing reaches the listener
  Call(s.port(), "PUT", p + "x/g.json", "1", a.auth());   // a neighbour whose name starts the same
  // Nothing can be waited for when no event is expected, so the pause gives a wrong one time to
  // arrive before the count is compared.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(l.events().size(), n);
}

// Two players let the two ways a stream can end be seen separately: one signs out, the other just
// lets its token run out.
TEST_P(ServerTest, StreamsKeepAliveAndEndWhenTheTokenExpiresOrTheSessionSignsOut) {
  // Short settings so that a keep-alive and an expiry both fall within the waits below.
  ServerProcess& s = Start({"--keep-alive", "1", "--access-ttl", "3"});
  Player a = SignUp(s.port(), "a@example.com");
  Player b = SignUp(s.port(), "b@example.com");
  Listener expiring(s.port(), "/db/p/" + a.uid + ".json", a.access);
  Listener signedOut(s.port(), "/db/p/" + b.uid + ".json", b.access);
  // The player who signs out has to be dealt with first, while that token is still good; later its
  // stream would end by expiry and the sign-out would prove nothing.
  ASSERT_TRUE(signedOut.WaitForEvents(2, 4000));  // the first put, then a keep-alive
  EXPECT_EQ(signedOut.events()[1].name, "keep-alive");
  EXPECT_EQ(signedOut.events()[1].data, "null");
  EXPECT_EQ(Call(s.port(), "POST", "/auth/signout", "", b.auth()).status, 200);
  ASSERT_TRUE(signedOut.WaitEnded(3000));
  EXPECT_EQ(signedOut.events().back().name, "auth_revoked");
  // The signed-out session's token no longer opens anything, nor does its refresh token.
  EXPECT_EQ(Call(s.port(), "GET", "/db/p/" + b.uid + ".json", "", b.auth()).status, 401);
  EXPECT_EQ(Call(s.port(), "POST", "/auth/refresh", "{\"refreshToken\":\"" + b.refresh + "\"}").status, 401);

  ASSERT_TRUE(expiring.WaitEnded(6000));
  EXPECT_EQ(expiring.events().back().name, "auth_revoked");
  // Both endings carry the event name "auth_revoked", so the data is what tells a client the token
  // has expired. An ordinary read with the same token gets the same text with status 401.
  EXPECT_EQ(expiring.events().back().data, R"({"error":"access token expired"})");
  HttpReply r = Call(s.port(), "GET", "/db/p/" + a.uid + ".json", "", a.auth());
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.body, R"({"error":"access token expired"})");
}

// Shows first what one tag allows and refuses, then that clients who follow the tags lose no
// addition when they write at the same time.
TEST_P(ServerTest, ConditionalWritesRefuseAStaleTagAndATransactionRetriesToTheRightSum) {
  ServerProcess& s = Start();
  Player a = SignUp(s.port(), "a@example.com");
  const std::string node = "/db/p/" + a.uid + "/g.json";
  HttpReply first = Call(s.port(), "GET", node, "", a.auth());
  // A node that does not exist has a tag too. Sending it back in If-Match means "write only if
  // there is still nothing here", which is how the first balance is set two calls below.
  const std::string missingTag = first.header("ETag");
  ASSERT_EQ(missingTag.size(), 34u);
  EXPECT_EQ(Call(s.port(), "PUT", node, "5", {a.auth()[0], {"If-Match", "*"}}).status, 412);  // * needs the node
  EXPECT_EQ(Call(s.port(), "PUT", node, "0", {a.auth()[0], {"If-Match", missingTag}}).status, 200);
  // The same tag, now out of date because the write before it stored 0. The refusal must leave the
  // 0 in place, or the sum at the end would not come out.
  HttpReply stale = Call(s.port(), "PUT", node, "9", {a.auth()[0], {"If-Match", missingTag}});
  EXPECT_EQ(stale.status, 412);
  EXPECT_EQ(stale.body, "0");  // the current value, with its tag
  EXPECT_NE(stale.header("ETag"), missingTag);

  // Four clients each add 10 to the balance 10 times, by read, add, write if unchanged.
  std::atomic<int> conflicts{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 4; ++c)
    clients.emplace_back([&] {
      // Each thread does ten additions, and an addition is finished only when its PUT answers 200.
      // An ASSERT that fails in here ends this thread's work, not the test.
      for (int k = 0; k < 10; ++k) {
        HttpReply now = Call(s.port(), "GET", node, "", a.auth());
        for (int attempt = 0; attempt < 200; ++attempt) {
          // The new balance is worked out from the value that came with the tag being sent. If the
          // two came from different answers, another client's addition could be overwritten.
          const std::string next = std::to_string(std::stoll(now.body) + 10);
          HttpReply w = Call(s.port(), "PUT", node, next, {a.auth()[0], {"If-Match", now.header("ETag")}});
          if (w.status == 200) break;
          ASSERT_EQ(w.status, 412) << w.body;
          ++conflicts;
          now = w;  // the 412 carries the current value and tag
        }
      }
    });
  for (auto& t : clients) t.join();
  // Four clients times ten additions of 10, from a start of 0. A lower value would mean that one
  // write had covered another.
  EXPECT_EQ(Call(s.port(), "GET", node, "", a.auth()).body, "400");
  // At least one refusal shows that the clients really met; if they had run one after another, the
  // right sum would say nothing about conflicts.
  EXPECT_GT(conflicts.load(), 0);
}

// Has one player try reading, writing and listening outside what the rules allow, with a few
// permitted calls among them to show that the refusals are not general.
TEST_P(ServerTest, TheRulesRefuseAnotherPlayersProfileAndItsListenerAndLogWhy) {
  ServerProcess& s = Start();
  Player a = SignUp(s.port(), "a@example.com");
  Player b = SignUp(s.port(), "b@example.com");
  ASSERT_EQ(Call(s.port(), "PUT", "/db/p/" + b.uid + "/g.json", "10", b.auth()).status, 200);
  const std::string other = "/db/p/" + b.uid;
  // Sent in order by player a. The rows on tx_1 depend on it: the request is first refused in b's
  // name, then opened in a's, then its amount is written once and refused when it is written
  // again.
  struct Case {
    const char* method;
    std::string target, body;
    int status;
  } cases[] = {
      {"GET", other + ".json", "", 403},
      {"PUT", other + "/g.json", "99", 403},
      {"PATCH", other + ".json", R"({"g":99})", 403},
      {"DELETE", other + ".json", "", 403},
      {"POST", other + "/t.json", R"({"a":1})", 403},
      {"PUT", other + "/new.json", "null", 403},  // even a write that changes nothing
      {"GET", "/db/.json", "", 403},
      {"GET", "/db/p.json", "", 403},
      {"PUT", "/db/o/m.json", R"("t")", 403},
      {"GET", "/db/o/m.json", "", 200},
      {"PUT", "/db/w/tx_1/u.json", "\"" + b.uid + "\"", 403},  // a request in another's name
      {"PUT", "/db/w/tx_1/u.json", "\"" + a.uid + "\"", 200},
      {"PUT", "/db/w/tx_1/a.json", "100", 200},
      {"PUT", "/db/w/tx_1/a.json", "1000", 403},  // each field once
      // One refused node refuses the whole write: nothing of it is stored.
      {"PATCH", "/db/.json", "{\"p/" + a.uid + "/g\":5,\"p/" + b.uid + "/g\":5}", 403},
  };
  for (const Case& c : cases) {
    HttpReply r = Call(s.port(), c.method, c.target, c.body, a.auth());
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target << " " << c.body << ": " << r.body;
    if (c.status == 403) {
      EXPECT_NE(r.json()->Str("error").value_or("").find("rules refuse"), std::string::npos) << r.body;
    }
  }
  // The owner reads 10 as before, so none of the refused writes got through. On the next line a's
  // own profile is still null, although the last row's PATCH also held a node that a may write.
  EXPECT_EQ(Call(s.port(), "GET", other + ".json", "", b.auth()).body, R"({"g":10})");
  EXPECT_EQ(Call(s.port(), "GET", "/db/p/" + a.uid + ".json", "", a.auth()).body, "null");
  Listener l(s.port(), other + ".json", a.access);
  // A refused listener gets its status at once and the stream then ends, so a client is not left
  // waiting on a connection that will bring nothing.
  EXPECT_EQ(l.status(), 403);
  EXPECT_TRUE(l.WaitEnded(3000));
  EXPECT_NE(Log().find("refused: the rules refuse reading \"p/" + b.uid), std::string::npos);
}

// Checks node by node which parts of a profile belong to the server, with a few writes at the end
// that must stay allowed.
TEST_P(ServerTest, PlayersCannotWriteWhatPaysAndEachRefusalIsLoggedWithItsReason) {
  // A profile as an older game left it (it wrote its own balance then).
  ServerProcess& s = Start();
  Player a = SignUp(s.port(), "a@example.com");
  const std::string p = "/db/p/" + a.uid;
  // Seeded straight into the storage, since the calls under test would refuse to write most of
  // this. The checks after the loop compare the profile with these values.
  Seed("p/" + a.uid,
       R"({"g":5,"k":{"pc_1":1},"l":{"1":3},"p":{"pc_1":{"a":0}},"qor":40,"r":1,"t":{"tx_1":{"s":"pending"}},"v":"f"})");

  // A write is judged by what it would change: setting qor to the stored 40 beside a new g is
  // accepted, and 41 in the same place refuses g as well. Removing or replacing the profile counts
  // as changing what lies in it. The allowed rows set g to 6 and then 7.
  const struct {
    const char* method;
    std::string target, body;
    int status;
  } cases[] = {
      {"PUT", p + "/qor.json", "1000000", 403},
      {"PUT", p + "/qor.json", "null", 403},
      {"DELETE", p + "/qor.json", "", 403},
      {"PUT", p + "/qor.json", R"("41")", 403},
      {"PATCH", p + ".json", R"({"g":6,"qor":41})", 403},  // one forged member refuses the whole write
      {"PUT", p + "/v.json", R"("t")", 403},
      {"PUT", p + "/r.json", "0", 403},
      {"POST", p + "/p.json", R"({"a":500,"t":"Purchase Gems"})", 403},
      {"PUT", p + "/k/pc_2.json", "1", 403},
      {"PUT", p + "/t/tx_1/s.json", R"("paid")", 403},
      {"PUT", p + "/t/tx_2.json", R"({"s":"rejected"})", 403},
      // The journey's stars are written by verified wins only (withdrawals and restarts depend on them).
      {"PUT", p + "/l/2.json", "1", 403},
      {"PATCH", p + "/l.json", R"({"1":3,"2":3})", 403},
      {"DELETE", p + "/l.json", "", 403},
      {"DELETE", p + ".json", "", 403},  // removing the profile removes the balance
      {"PUT", p + ".json", R"({"g":5})", 403},
      // What does not pay stays the player's, and writing back what is stored changes nothing.
      {"PUT", p + "/g.json", "6", 200},
      {"PATCH", p + ".json", R"({"g":7,"qor":40,"v":"f"})", 200},
      {"PUT", p + "/l/1.json", "3", 200},
  };
  for (const auto& c : cases) {
    HttpReply r = Call(s.port(), c.method, c.target, c.body, a.auth());
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target << " " << c.body << ": " << r.body;
    if (c.status == 403) {
      EXPECT_NE(r.json()->Str("error").value_or("").find("only the server changes"), std::string::npos) << r.body;
    }
  }
  std::optional<Json> now = Call(s.port(), "GET", p + ".json", "", a.auth()).json();
  ASSERT_TRUE(now);
  // The seeded values must all have survived, and g must be the 7 of the last accepted PATCH. The
  // 6 sent together with a forged balance would have been the same as an accepted row's, so the
  // loop's status check covers that one.
  EXPECT_EQ(DumpJson(now->o.at("qor")), "40");
  EXPECT_EQ(DumpJson(now->o.at("v")), R"("f")");
  EXPECT_EQ(DumpJson(now->o.at("r")), "1");
  EXPECT_EQ(DumpJson(now->o.at("t")), R"({"tx_1":{"s":"pending"}})");
  EXPECT_EQ(DumpJson(now->o.at("p")), R"({"pc_1":{"a":0}})");
  EXPECT_EQ(DumpJson(now->o.at("g")), "7");
  EXPECT_EQ(DumpJson(now->o.at("l")), R"({"1":3})");
  // The log names each refusal and why, and never the body's values.
  const std::string log = Log();
  EXPECT_NE(log.find("refused: the rules refuse writing \"p/" + a.uid + "/qor\": only the server changes"), std::string::npos)
      << log;
  EXPECT_NE(log.find("refused: the rules refuse writing \"p/" + a.uid + "/t/tx_1/s\""), std::string::npos) << log;
  // That number was the value in the first refused row; it must not reach the log even though the
  // refusal itself does.
  EXPECT_EQ(log.find("1000000"), std::string::npos);
}

// Sends one POST twice under one key. A POST makes a new child each time, so a second run of it
// could not go unseen.
TEST_P(ServerTest, AnIdempotencyKeyAppliesAWriteOnce) {
  ServerProcess& s = Start();
  Player a = SignUp(s.port(), "a@example.com");
  const std::vector<std::pair<std::string, std::string>> headers = {a.auth()[0], {"Idempotency-Key", "w-1"}};
  HttpReply first = Call(s.port(), "POST", "/db/p/" + a.uid + "/notes.json", R"({"a":5})", headers);
  HttpReply again = Call(s.port(), "POST", "/db/p/" + a.uid + "/notes.json", R"({"a":5})", headers);
  EXPECT_EQ(first.status, 200);
  // The body holds the name made up for the new child, so equal bodies mean that the first answer
  // was given back and no second name was made.
  EXPECT_EQ(again.body, first.body);
  EXPECT_EQ(again.header("Idempotent-Replay"), "true");
  EXPECT_EQ(Call(s.port(), "GET", "/db/p/" + a.uid + "/notes.json", "", a.auth()).json()->o.size(), 1u);
  EXPECT_EQ(Call(s.port(), "POST", "/db/p/" + a.uid + "/notes.json", "1", {a.auth()[0], {"Idempotency-Key", "no spaces"}}).status, 400);
}

// Kills the server while a client is writing and checks that each write ends up stored once, both
// those that were answered and those whose answer was lost.
TEST_P(ServerTest, AKilledServerLosesNoAcknowledgedWriteAndAppliesNoneTwice) {
  // Held here and not made by Start, so that TearDown does not expect a normal exit from a process
  // this test kills.
  auto server = std::make_unique<ServerProcess>(db_, folder_.path);
  Player a = SignUp(server->port(), "a@example.com");
  // Changed by the main thread after a restart while the writer reads it, hence atomic. The new
  // process may listen on another port, so the writer takes the current value for each call.
  std::atomic<uint16_t> port{server->port()};
  std::set<int> acknowledged;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    // Each write goes until it is answered, through kills, under the same key.
    for (int k = 0; k < 60; ++k) {
      // The key depends on k alone, so a repeated send carries the key of the first. If a kill
      // falls between storing and answering, the repeat is recognised and does not add a second
      // child.
      const std::string key = "k" + std::to_string(k);
      for (;;) {
        HttpReply r = Call(port, "POST", "/db/p/" + a.uid + "/notes.json", "{\"n\":" + std::to_string(k) + "}",
                           {a.auth()[0], {"Idempotency-Key", key}});
        // Anything but 200 counts as not answered, including a call that found no server, and the
        // same write is sent again after a short pause.
        if (r.status == 200) {
          acknowledged.insert(k);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    done = true;
  });
  // At most three kills; the loop ends sooner if the writer has finished, since a kill after that
  // would test nothing.
  for (int kill = 0; kill < 3 && !done; ++kill) {
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    server->Kill();
    // Same storage and same folder: what the new process knows of earlier writes and keys can come
    // only from there.
    server = std::make_unique<ServerProcess>(db_, folder_.path);
    ASSERT_TRUE(server->running());
    port = server->port();
  }
  // The writer alone touches the set of acknowledged writes, with no lock, so it may be read here
  // only after the join.
  writer.join();
  std::optional<Json> t = Call(port, "GET", "/db/p/" + a.uid + "/notes.json", "", a.auth()).json();
  ASSERT_TRUE(t);
  std::map<int64_t, int> seen;
  // Counts how often each n was stored. 60 different values show that none was lost, and a count
  // of 1 for each that none was stored twice.
  for (const auto& [key, child] : t->o) ++seen[child.o.at("n").i];
  EXPECT_EQ(acknowledged.size(), 60u);
  EXPECT_EQ(seen.size(), 60u);
  for (const auto& [n, count] : seen) EXPECT_EQ(count, 1) << "write " << n;
}

// Sends many kinds of bad request and expects a status and a JSON error for each, then checks that
// the one stored value has not moved.
TEST_P(ServerTest, BadRequestsGetAClearRefusalAndWriteNothing) {
  // A low limit, so that a body of 5000 letters is enough to go past it.
  ServerProcess& s = Start({"--max-body", "4096"});
  Player a = SignUp(s.port(), "a@example.com");
  const std::string p = "/db/p/" + a.uid;
  ASSERT_EQ(Call(s.port(), "PUT", p + "/g.json", "10", a.auth()).status, 200);
  // 40 more levels, in the path here and by nesting in the body below, are beyond the depth the
  // server takes. Both roads to a deep tree must be closed, as either would store the same thing.
  std::string deepPath = p;
  for (int k = 0; k < 40; ++k) deepPath += "/x";
  std::string deepBody = "1";
  for (int k = 0; k < 40; ++k) deepBody = "{\"x\":" + deepBody + "}";
  const std::string expired = [&] {
    // A well-formed token that expired, signed with the server's own secret.
    const std::string payload = R"({"exp":1000,"sid":"x","sub":")" + a.uid + "\"}";
    // A JWT's signature covers the header and the payload, each in base64url and joined by a dot,
    // so the bytes signed must be exactly the ones sent.
    const std::string part = server::Base64Url(R"({"alg":"HS256","typ":"JWT"})") + "." + server::Base64Url(payload);
    unsigned char key[32], mac[32];
    // Must be the text the test servers sign with. If the two differed, the row would still get
    // its 401, but for a bad signature and not for the expiry.
    const std::string secret = "test-signing-secret-0123456789abcdefghijklmnopqrstuvwxyz";
    crypto_hash_sha256(key, reinterpret_cast<const unsigned char*>(secret.data()), secret.size());
    // HMAC-SHA-256 in libsodium takes a key of 32 bytes, which is what the SHA-256 of the longer
    // text gives.
    crypto_auth_hmacsha256(mac, reinterpret_cast<const unsigned char*>(part.data()), part.size(), key);
    return part + "." + server::Base64Url(std::string(reinterpret_cast<char*>(mac), 32));
  }();
  const auto bearer = [](const std::string& t) { return std::vector<std::pair<std::string, std::string>>{{"Authorization", "Bearer " + t}}; };
  // The label tells the rows apart in a failure message, as many share a method and target. The
  // forged token is a real one with its last two characters replaced, so its header and claims are
  // still those the server issued.
  struct Case {
    const char* what;
    const char* method;
    std::string target, body;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
  } cases[] = {
      {"malformed JSON", "PUT", p + "/g.json", "{\"a\":", a.auth(), 400},
      {"trailing bytes", "PUT", p + "/g.json", "1 2", a.auth(), 400},
      {"a boolean", "PUT", p + "/g.json", "true", a.auth(), 400},
      {"a fraction", "PUT", p + "/g.json", "1.5", a.auth(), 400},
      {"past 64 bits", "PUT", p + "/g.json", "99999999999999999999", a.auth(), 400},
      {"an array", "PUT", p + ".json", R"({"g":[1]})", a.auth(), 400},
      {"a bad key in the body", "PUT", p + ".json", R"({"a.b":1})", a.auth(), 400},
      {"a string that is not UTF-8", "PUT", p + "/g.json", "\"\xff\"", a.auth(), 400},
      {"a huge body", "PUT", p + "/g.json", "\"" + std::string(5000, 'x') + "\"", a.auth(), 413},
      {"a very deep path", "PUT", deepPath + ".json", "1", a.auth(), 400},
      {"a very deep body", "PUT", p + "/g.json", deepBody, a.auth(), 400},
      {"an empty key", "GET", "/db/p//g.json", "", a.auth(), 400},
      {"a NUL in a key", "GET", p + "/a%00b.json", "", a.auth(), 400},
      {"a slash escaped in a key", "GET", p + "/a%2Fb.json", "", a.auth(), 400},
      {"a dot key", "GET", p + "/../x.json", "", a.auth(), 400},
      {"no .json", "GET", p, "", a.auth(), 404},
      {"a patch that is not an object", "PATCH", p + ".json", "5", a.auth(), 400},
      {"overlapping patch members", "PATCH", p + ".json", R"({"l":{"1":2},"l/1":3})", a.auth(), 400},
      {"POST of nothing", "POST", p + "/t.json", "null", a.auth(), 400},
      {"an unknown method", "COPY", p + ".json", "", a.auth(), 405},
      {"no token", "GET", p + ".json", "", {}, 401},
      {"a forged token", "GET", p + ".json", "", bearer(a.access.substr(0, a.access.size() - 2) + "xx"), 401},
      {"garbage for a token", "GET", p + ".json", "", bearer("not.a.token"), 401},
      {"an expired token", "GET", p + ".json", "", bearer(expired), 401},
      {"huge headers", "GET", p + ".json", "", {a.auth()[0], {"X-Pad", std::string(9000, 'x')}}, 431},
      {"sign-in with no body", "POST", "/auth/signin", "", {}, 400},
      {"sign-in with numbers", "POST", "/auth/signin", R"({"email":1,"password":2})", {}, 400},
  };
  for (const Case& c : cases) {
    HttpReply r = Call(s.port(), c.method, c.target, c.body, c.headers);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    if (r.status >= 400) {
      // Clients can count on a JSON object with an "error" text for each refusal here, including
      // those made before the request reaches the tree, such as a body or headers that are too
      // big.
      EXPECT_TRUE(r.json() && r.json()->Str("error")) << c.what << ": " << r.body;
    }
  }
  // The 10 stored before the loop is still there, so none of the bad writes took effect, and a
  // server that still answers has come through all of the input.
  EXPECT_EQ(Call(s.port(), "GET", p + "/g.json", "", a.auth()).body, "10");
  EXPECT_EQ(Call(s.port(), "GET", "/health").status, 200);
  // The log has a line per request and never a token or a password.
  const std::string log = Log();
  EXPECT_EQ(log.find(a.access), std::string::npos);
  // Looks for the part of the refresh token after its dot, the part before it being left out of
  // this check.
  EXPECT_EQ(log.find(a.refresh.substr(a.refresh.find('.') + 1)), std::string::npos);
  EXPECT_EQ(log.find("correct horse"), std::string::npos);
}

// Walks an account through sign-up, sign-in, refresh and sign-out, with attention to what a used
// or withdrawn token can still do.
TEST_P(ServerTest, AccountsSignUpInRefreshOnceAndSignOut) {
  ServerProcess& s = Start();
  // The capitals and the space at the end are there on purpose: the sign-in below writes the
  // address differently again and must find the same account, and the first row must find it
  // taken.
  Player a = SignUp(s.port(), "Ann@Example.com ");
  EXPECT_EQ(a.uid.size(), 28u);
  // A taken address, a wrong password and an unknown address all get 401, while input that could
  // not be an account at all gets 400.
  struct Case {
    const char* what;
    const char* path;
    std::string body;
    int status;
  } cases[] = {
      {"the same e-mail again", "/auth/signup", R"({"email":"ann@example.com","password":"another one"})", 401},
      {"not an e-mail", "/auth/signup", R"({"email":"ann","password":"long enough"})", 400},
      {"a short password", "/auth/signup", R"({"email":"bob@example.com","password":"short"})", 400},
      {"a wrong password", "/auth/signin", R"({"email":"ann@example.com","password":"not hers!"})", 401},
      {"an unknown e-mail", "/auth/signin", R"({"email":"nobody@example.com","password":"correct horse"})", 401},
      {"a made-up refresh token", "/auth/refresh", R"({"refreshToken":"abc.def"})", 401},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(s.port(), "POST", c.path, c.body).status, c.status) << c.what;
  HttpReply in = Call(s.port(), "POST", "/auth/signin", R"({"email":" ANN@example.com","password":"correct horse"})");
  ASSERT_EQ(in.status, 200);
  EXPECT_EQ(in.json()->Str("uid"), a.uid);

  // A refresh gives a new refresh token and uses up the old one, so a client has to store the new
  // one before it refreshes again.
  HttpReply fresh = Call(s.port(), "POST", "/auth/refresh", "{\"refreshToken\":\"" + a.refresh + "\"}");
  ASSERT_EQ(fresh.status, 200) << fresh.body;
  const std::string next = *fresh.json()->Str("refreshToken");
  EXPECT_EQ(Call(s.port(), "GET", "/db/p/" + a.uid + ".json", "", {{"Authorization", "Bearer " + *fresh.json()->Str("accessToken")}}).status, 200);
  // The old refresh token used again: someone has a copy, and the session ends.
  EXPECT_EQ(Call(s.port(), "POST", "/auth/refresh", "{\"refreshToken\":\"" + a.refresh + "\"}").status, 401);
  // The newer token was never used, yet it stops working as well, and so does the first access
  // token in the next check. Ending the whole session is needed because the server cannot tell
  // which of the two holders is the owner.
  EXPECT_EQ(Call(s.port(), "POST", "/auth/refresh", "{\"refreshToken\":\"" + next + "\"}").status, 401);
  EXPECT_EQ(Call(s.port(), "GET", "/db/p/" + a.uid + ".json", "", a.auth()).status, 401);
  // Sign-out by refresh token ends the other session too.
  Player b = SignUp(s.port(), "b@example.com");
  // Sent without an Authorization header: the refresh token alone is enough to end the session,
  // and the access token belonging to it stops working too.
  EXPECT_EQ(Call(s.port(), "POST", "/auth/signout", "{\"refreshToken\":\"" + b.refresh + "\"}").status, 200);
  EXPECT_EQ(Call(s.port(), "GET", "/db/p/" + b.uid + ".json", "", b.auth()).status, 401);
}

// Signs tokens with a test issuer's key and varies them one way at a time, so that each refusal
// can be laid to the one thing that differs from the good token.
TEST_P(ServerTest, OpenIdConnectTokensSignInOnlyWhenTheIssuersKeySignedThem) {
  TestIssuer issuer;
  // WriteConfig is called while the options are being built, so the issuer's file exists before
  // the server that reads it starts.
  ServerProcess& s = Start({"--oidc-issuers", issuer.WriteConfig(folder_.path, "https://issuer.test", "bloomchain-app")});
  // The claims count in seconds and NowMs in milliseconds, hence the division.
  const int64_t now = server::Accounts::NowMs() / 1000;
  const std::string head = "{\"alg\":\"RS256\",\"kid\":\"" + issuer.kid + "\"}";
  auto claims = [&](const std::string& iss, const std::string& aud, int64_t exp, const std::string& sub = "user-1") {
    return "{\"iss\":\"" + iss + "\",\"aud\":\"" + aud + "\",\"sub\":\"" + sub + "\",\"exp\":" + std::to_string(exp) +
           ",\"iat\":" + std::to_string(now) + "}";
  };
  // A second RSA key that the configuration does not list. It is used while the table is built and
  // must be freed by hand, as OpenSSL keys are not released on their own.
  EVP_PKEY* stranger = EVP_RSA_gen(2048);
  const std::string good = issuer.Sign(head, claims("https://issuer.test", "bloomchain-app", now + 600));
  // The "alg none" row ends in a dot with no signature after it. The changed-claims row joins the
  // good token's header, new claims for another subject and the good token's signature, which
  // shows that the signature is checked against the claims actually sent.
  struct Case {
    const char* what;
    std::string token;
    int status;
  } cases[] = {
      {"a good token", good, 200},
      {"another key's signature", issuer.Sign(head, claims("https://issuer.test", "bloomchain-app", now + 600), stranger), 401},
      {"another audience", issuer.Sign(head, claims("https://issuer.test", "someone-else", now + 600)), 401},
      {"an unknown issuer", issuer.Sign(head, claims("https://evil.test", "bloomchain-app", now + 600)), 401},
      {"expired", issuer.Sign(head, claims("https://issuer.test", "bloomchain-app", now - 3600)), 401},
      {"an unknown key id", issuer.Sign("{\"alg\":\"RS256\",\"kid\":\"other\"}", claims("https://issuer.test", "bloomchain-app", now + 600)), 401},
      {"alg none", server::Base64Url("{\"alg\":\"none\",\"kid\":\"test-key-1\"}") + "." +
                       server::Base64Url(claims("https://issuer.test", "bloomchain-app", now + 600)) + ".", 401},
      {"claims changed after signing", good.substr(0, good.find('.') + 1) +
                                           server::Base64Url(claims("https://issuer.test", "bloomchain-app", now + 600, "user-2")) +
                                           good.substr(good.rfind('.')), 401},
      {"not a JWT", "abc", 401},
  };
  std::string uid;
  for (const Case& c : cases) {
    HttpReply r = Call(s.port(), "POST", "/auth/oidc", "{\"idToken\":\"" + c.token + "\"}");
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    // One row succeeds, so this is the account of the good token; the repeated sign-in below must
    // give the same one.
    if (r.status == 200) uid = *r.json()->Str("uid");
  }
  EVP_PKEY_free(stranger);
  // The same subject signs the same account in again; its token opens its profile.
  HttpReply again = Call(s.port(), "POST", "/auth/oidc", "{\"idToken\":\"" + good + "\"}");
  ASSERT_EQ(again.status, 200);
  EXPECT_EQ(again.json()->Str("uid"), uid);
  EXPECT_EQ(Call(s.port(), "PUT", "/db/p/" + uid + "/g.json", "10", {{"Authorization", "Bearer " + *again.json()->Str("accessToken")}}).status, 200);
}

// Two processes on one PostgreSQL database must act as one server: a write through either reaches
// streams on the other, and a session ended on one is ended on both. It stands outside the
// fixture, so it asks for the database and skips by itself.
TEST(ServerOnPostgres, AWriteThroughOneProcessReachesAListenerOnAnother) {
  const std::string db = FreshPostgres();
  if (db.empty()) GTEST_SKIP() << "no PostgreSQL (run through tests/server/with_postgres.sh)";
  TempFolder folder("server-two");
  ServerProcess one(db, folder.path), two(db, folder.path);
  ASSERT_TRUE(one.running() && two.running());
  HttpReply r = Call(one.port(), "POST", "/auth/signup", R"({"email":"a@example.com","password":"correct horse"})");
  const std::string uid = *r.json()->Str("uid"), token = *r.json()->Str("accessToken");
  Listener l(two.port(), "/db/p/" + uid + "/g.json", token);
  // The first event, the value at opening, must be in before the write. Otherwise the write could
  // already be part of that value and no second event would follow.
  ASSERT_TRUE(l.WaitForEvents(1));
  ASSERT_EQ(Call(one.port(), "PUT", "/db/p/" + uid + "/g.json", "30", {{"Authorization", "Bearer " + token}}).status, 200);
  ASSERT_TRUE(l.WaitForEvents(2));
  EXPECT_EQ(l.events()[1].data, R"({"path":"/","data":30})");
  // Signing out through the second ends the stream there, and the token on the first.
  EXPECT_EQ(Call(two.port(), "POST", "/auth/signout", "", {{"Authorization", "Bearer " + token}}).status, 200);
  EXPECT_TRUE(l.WaitEnded(3000));
  EXPECT_EQ(Call(one.port(), "GET", "/db/p/" + uid + ".json", "", {{"Authorization", "Bearer " + token}}).status, 401);
}


// Sends recordings that are false in one way each and expects a reason that names that way, with
// neither profile nor ledger touched afterwards.
TEST_P(ServerTest, ARecordingThatDoesNotWinAsClaimedIsRefusedWithItsReasonAndPaysNothing) {
  ServerProcess& s = Start(Checking());
  Player a = SignUp(s.port(), "a@example.com");
  const std::string win = Golden("score_greedy_win");  // level 3, won with 2 stars
  // The same run on a level with more moves than the server's.
  std::string edited = win;
  // The text to find and its replacement are both 12 characters, so the rest of the recording
  // keeps its form. The ASSERT matters: without a match the recording would go out unchanged and
  // would win.
  const size_t limit = edited.find("\nLIMIT 0/15\n");
  ASSERT_NE(limit, std::string::npos);
  edited.replace(limit, 12, "\nLIMIT 0/50\n");
  std::string painted = win;
  const size_t end = painted.find("\nend ");
  ASSERT_NE(end, std::string::npos);
  // Takes the frame number from the "end" line by skipping the 5 characters of "\nend ". With
  // "\nend 120\n" at 1000 the next line break is at 1008, and 1008 - 1000 - 5 gives the 3
  // characters "120". The added action is given that same frame, so the recording still reads as
  // valid and is refused for the painting itself.
  const std::string lastFrame = painted.substr(end + 5, painted.find('\n', end + 1) - end - 5);
  painted.insert(end, "\n" + lastFrame + " action paint 0,0 2");
  // The statuses divide the cases: 422 is for a complete request whose recording does not bear out
  // the claim, and 400 is for a missing attempt id or a number of stars outside the range.
  const struct {
    const char* what;
    std::string body;
    int status;
    const char* reason;
  } cases[] = {
      {"a loss", WinBody("t1", 24, 1, Golden("ingredients_random_loss")), 422, "does not end in a win"},
      {"another level text", WinBody("t2", 3, 2, edited), 422, "another level text"},
      {"more stars than won", WinBody("t3", 3, 3, win), 422, "wins 2 stars, not 3"},
      {"another level", WinBody("t4", 4, 2, win), 422, "is of level 3"},
      {"pieces painted", WinBody("t5", 3, 2, painted), 422, "changes the game directly"},
      {"not a recording", WinBody("t6", 3, 2, "hello"), 422, "not a valid replay"},
      {"no attempt id", R"({"level":3,"stars":2,"recording":"x"})", 400, "attempt"},
      {"no stars", WinBody("t7", 3, 0, win), 400, "stars"},
  };
  for (const auto& c : cases) {
    HttpReply r = Call(s.port(), "POST", "/wins", c.body, a.auth());
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    EXPECT_NE(r.body.find(c.reason), std::string::npos) << c.what << ": " << r.body;
  }
  EXPECT_EQ(Call(s.port(), "GET", "/db/p/" + a.uid + ".json", "", a.auth()).body, "null");
  EXPECT_EQ(Call(s.port(), "GET", "/ledger", "", a.auth()).body, R"({"entries":[],"sum":0})");
  EXPECT_NE(Log().find("refused: win of level 24: the recording does not end in a win"), std::string::npos) << Log();
  // The recording here is a true win, so only the missing token can be the cause of the refusal.
  EXPECT_EQ(Call(s.port(), "POST", "/wins", WinBody("t8", 3, 2, win)).status, 401);
}

// A win pays for the stars it adds to the level at 10 each, and the balance, the profile and the
// ledger must tell the same story after several wins.
TEST_P(ServerTest, AWinPaysItsNewStarsOnceAndTheBalanceIsTheLedgersSum) {
  ServerProcess& s = Start(Checking());
  Player a = SignUp(s.port(), "a@example.com");
  const std::string p = "/db/p/" + a.uid;
  // The rows run in order on one player. The first gives 2 new stars, so 20. Sending attempt w1
  // again returns the stored answer, while w2 is a new attempt at the same level and is worked out
  // afresh: no new stars, so 0. Level 6 then adds 20 and makes 40.
  const struct {
    const char* what;
    std::string attempt, golden;
    int level, stars;
    const char* answer;
    bool replayed;
  } steps[] = {
      {"a first win", "w1", "score_greedy_win", 3, 2, R"({"level":3,"stars":2,"newStars":2,"reward":20,"balance":20})", false},
      {"the same attempt again", "w1", "score_greedy_win", 3, 2, R"({"level":3,"stars":2,"newStars":2,"reward":20,"balance":20})", true},
      {"the same stars again", "w2", "score_greedy_win", 3, 2, R"({"level":3,"stars":2,"newStars":0,"reward":0,"balance":20})", false},
      {"another level", "w3", "blocks_smart", 6, 2, R"({"level":6,"stars":2,"newStars":2,"reward":20,"balance":40})", false},
  };
  for (const auto& st : steps) {
    HttpReply r = Call(s.port(), "POST", "/wins", WinBody(st.attempt, st.level, st.stars, Golden(st.golden)), a.auth());
    EXPECT_EQ(r.status, 200) << st.what << ": " << r.body;
    EXPECT_EQ(r.body, st.answer) << st.what;
    EXPECT_EQ(r.header("Idempotent-Replay") == "true", st.replayed) << st.what;
  }
  std::optional<Json> profile = Call(s.port(), "GET", p + ".json", "", a.auth()).json();
  ASSERT_TRUE(profile);
  // "ts" is 4, the 2 stars of level 3 and the 2 of level 6; the repeated wins did not add to it.
  EXPECT_EQ(DumpJson(*profile), R"({"l":{"3":2,"6":2},"qor":40,"ts":4})");
  std::optional<Json> ledger = Call(s.port(), "GET", "/ledger", "", a.auth()).json();
  ASSERT_TRUE(ledger);
  EXPECT_EQ(ledger->o.at("sum").i, 40);
  EXPECT_FALSE(ledger->o.count("problem"));
  // Three different attempts were accepted but there are two entries, because a win that pays
  // nothing leaves no line in the ledger.
  ASSERT_EQ(ledger->o.at("entries").a.size(), 2u);
  EXPECT_EQ(*ledger->o.at("entries").a[0].Str("cause"), "level 3: 2 new star(s) at 10");
  // The player still cannot write the balance the server keeps,
  EXPECT_EQ(Call(s.port(), "PUT", p + "/qor.json", "1000", a.auth()).status, 403);
  // nor remove the stars the profile shows; and stars gone from the profile
  // (an older game removed them) are not paid again: the server keeps its own
  // record of the journey.
  EXPECT_EQ(Call(s.port(), "DELETE", p + "/l.json", "", a.auth()).status, 403);
  Seed("p/" + a.uid + "/l", "null");
  HttpReply again = Call(s.port(), "POST", "/wins", WinBody("w4", 3, 2, Golden("score_greedy_win")), a.auth());
  EXPECT_EQ(again.body, R"({"level":3,"stars":2,"newStars":0,"reward":0,"balance":40})");
}

// The same recording and claim are sent by two players, so the stored flag is the only thing that
// can make the rewards differ: 2 stars at 30 give 60, at 10 they give 20.
TEST_P(ServerTest, PremiumWinsPayThePremiumRateFromTheServersOwnFlag) {
  ServerProcess& s = Start(Checking());
  Player a = SignUp(s.port(), "a@example.com");
  Player b = SignUp(s.port(), "b@example.com");
  Seed("p/" + a.uid + "/v", R"("t")");
  HttpReply premium = Call(s.port(), "POST", "/wins", WinBody("p1", 3, 2, Golden("score_greedy_win")), a.auth());
  EXPECT_EQ(premium.body, R"({"level":3,"stars":2,"newStars":2,"reward":60,"balance":60})");
  // A client that says it is premium is not believed: the flag is the stored one.
  HttpReply plain = Call(s.port(), "POST", "/wins",
                         R"({"premium":true,"v":"t",)" + WinBody("p2", 3, 2, Golden("score_greedy_win")).substr(1), b.auth());
  EXPECT_EQ(plain.body, R"({"level":3,"stars":2,"newStars":2,"reward":20,"balance":20})");
}

// Sends one win six times at once through two processes, so that the payment has to be kept single
// by the storage they share and not by anything within one process.
TEST_P(ServerTest, DevicesRacingWithTheSameWinArePaidOnceForItsStars) {
  ServerProcess& one = Start(Checking());
  ServerProcess& two = Start(Checking());
  Player a = SignUp(one.port(), "a@example.com");
  // A second sign-in gives the same account another session, as a second device would have.
  HttpReply second = Call(two.port(), "POST", "/auth/signin", R"({"email":"a@example.com","password":"correct horse"})");
  ASSERT_EQ(second.status, 200);
  const std::string otherToken = *second.json()->Str("accessToken");
  const std::string win = Golden("score_greedy_win");
  constexpr int kDevices = 6;
  // Sized before the threads start, so that each can write its own element without a lock. The
  // answers are read after the joins.
  std::vector<HttpReply> replies(kDevices);
  std::vector<std::thread> devices;
  for (int d = 0; d < kDevices; ++d)
    devices.emplace_back([&, d] {
      // Even numbers go to the first server with the first token, odd ones to the second. Each has
      // its own attempt id, so the repeated-attempt answer cannot apply and the record of stars
      // has to stop the second payment.
      const uint16_t port = d % 2 ? two.port() : one.port();
      const std::string token = d % 2 ? otherToken : a.access;
      replies[static_cast<size_t>(d)] =
          Call(port, "POST", "/wins", WinBody("race" + std::to_string(d), 3, 2, win), {{"Authorization", "Bearer " + token}});
    });
  for (std::thread& t : devices) t.join();
  int paid = 0;
  for (const HttpReply& r : replies) {
    ASSERT_EQ(r.status, 200) << r.body;
    // Adds 1 for each answer that paid something. The five others must still be answered 200, with
    // a reward of 0.
    paid += r.json()->o.at("reward").i > 0;
  }
  EXPECT_EQ(paid, 1);
  EXPECT_EQ(Call(one.port(), "GET", "/db/p/" + a.uid + "/qor.json", "", a.auth()).body, "20");
  std::optional<Json> ledger = Call(two.port(), "GET", "/ledger", "", a.auth()).json();
  ASSERT_TRUE(ledger);
  EXPECT_EQ(ledger->o.at("sum").i, 20);
  EXPECT_EQ(ledger->o.at("entries").a.size(), 1u);
}

// Shows that a balance the ledger cannot account for blocks payment instead of being added to or
// put right.
TEST_P(ServerTest, ABalanceWrittenBehindTheLedgersBackStopsPaymentsUntilAnOperatorLooks) {
  ServerProcess& s = Start(Checking());
  Player a = SignUp(s.port(), "a@example.com");
  // Puts 5000 in the profile and nothing in the ledger, whose sum is therefore 0.
  Seed("p/" + a.uid + "/qor", "5000");
  HttpReply r = Call(s.port(), "POST", "/wins", WinBody("x1", 3, 2, Golden("score_greedy_win")), a.auth());
  EXPECT_EQ(r.status, 409) << r.body;
  EXPECT_NE(r.body.find("is not the ledger's sum"), std::string::npos) << r.body;
  // The refused win has left no stars behind either, so a later win of the same level would still
  // have them to pay for.
  EXPECT_EQ(Call(s.port(), "GET", "/db/p/" + a.uid + ".json", "", a.auth()).body, R"({"qor":5000})");
  std::optional<Json> ledger = Call(s.port(), "GET", "/ledger", "", a.auth()).json();
  ASSERT_TRUE(ledger);
  EXPECT_EQ(*ledger->Str("problem"), "the balance 5000 is not the ledger's sum 0");
}


// Whether the journey is complete, for a withdrawal or the free restart, is
// the server's record of the wins it checked: stars a profile shows without
// them (an older game wrote its own) do not count.
TEST_P(ServerTest, TheJourneyChecksReadTheServersRecordNotTheProfilesStars) {
  ServerProcess& s = Start(Checking());
  Player a = SignUp(s.port(), "a@example.com");
  // The two wins below fill in 3 and 6, so the profile then shows all 100 levels while the
  // server's record holds just those two. The first level missing from that record is 1, which is
  // the one the refusals name.
  Seed("p/" + a.uid + "/l", LevelsBut({3, 6}));
  Seed("p/" + a.uid + "/v", R"("t")");
  ASSERT_EQ(Call(s.port(), "POST", "/wins", WinBody("a3", 3, 2, Golden("score_greedy_win")), a.auth()).status, 200);
  ASSERT_EQ(Call(s.port(), "POST", "/wins", WinBody("a6", 6, 2, Golden("blocks_smart")), a.auth()).status, 200);
  auto withdraw = [&](const std::string& id) {
    return Call(s.port(), "POST", "/withdrawals", R"({"request":")" + id + R"(","address":"TF1AK4bZ7EfuUNAvbaQgpb9HceGqEevhGq"})",
                a.auth());
  };
  for (const HttpReply& r : {withdraw("w1"), Call(s.port(), "POST", "/restart", R"({"request":"r1"})", a.auth())}) {
    EXPECT_EQ(r.status, 409) << r.body;
    EXPECT_NE(r.body.find("not all won in this journey (level 1)"), std::string::npos) << r.body;
  }
  // Adds the other 98 levels to the server's record beside the two won there, and the same
  // request, under a new id, now goes through. The amount is two wins of 2 stars at the premium
  // rate of 30, 120 in all.
  SeedJourney(a.uid, LevelsBut({3, 6}));
  HttpReply paid = withdraw("w2");
  EXPECT_EQ(paid.status, 200) << paid.body;
  EXPECT_EQ(paid.body, R"({"request":"w2","amount":120,"status":"pending","balance":0})");
}

// Follows withdrawals from the first refusal to their end, paid or rejected, and reads the balance
// at each stage because money must be neither lost nor given back twice.
TEST_P(ServerTest, AWithdrawalTakesTheWholeBalanceOnceAndARejectionGivesItBack) {
  const std::string operatorToken = kOperatorToken;
  const std::filesystem::path tokenFile = OperatorTokenFile();
  // A premium player with every level but 3 and 6 won in this journey.
  ServerProcess& s = StartForOperators();
  Player a = SignUp(s.port(), "a@example.com");
  const std::string p = "/db/p/" + a.uid;
  // The seeded stars pay nothing. The balance comes from the two levels left out, which also lets
  // the test ask once before the journey is complete.
  SeedJourney(a.uid, LevelsBut({3, 6}));
  Seed("p/" + a.uid + "/v", R"("t")");
  const std::vector<std::pair<std::string, std::string>> operatorAuth = {{"Authorization", "Bearer " + operatorToken}};
  auto withdraw = [&](const std::string& id, const std::string& address) {
    return Call(s.port(), "POST", "/withdrawals", R"({"request":")" + id + R"(","address":")" + address + "\"}", a.auth());
  };
  auto balance = [&] { return Call(s.port(), "GET", p + "/qor.json", "", a.auth()).body; };
  const std::string good = "TF1AK4bZ7EfuUNAvbaQgpb9HceGqEevhGq";

  // Refused for level 3, the lowest one missing. The id r1 is used again later with success, so a
  // refused request does not use up its id.
  HttpReply early = withdraw("r1", good);
  EXPECT_EQ(early.status, 409);
  EXPECT_NE(early.body.find("not all won in this journey (level 3)"), std::string::npos) << early.body;
  ASSERT_EQ(Call(s.port(), "POST", "/wins", WinBody("a3", 3, 2, Golden("score_greedy_win")), a.auth()).status, 200);
  ASSERT_EQ(Call(s.port(), "POST", "/wins", WinBody("a6", 6, 2, Golden("blocks_smart")), a.auth()).status, 200);
  ASSERT_EQ(balance(), "120");

  // The first address differs from the good one in its last character alone, and the third ends in
  // 0 and O, which base58 leaves out. All are sent under one id, which works because a refusal
  // stores nothing.
  const struct {
    const char* what;
    std::string address;
    const char* reason;
  } bad[] = {
      {"a wrong checksum", "TF1AK4bZ7EfuUNAvbaQgpb9HceGqEevhGr", "the address"},
      {"too short", "TF1AK4bZ7Ef", "the address"},
      {"not base58", "TF1AK4bZ7EfuUNAvbaQgpb9HceGqEevh0O", "the address"},
      {"empty", "", "the address"},
  };
  for (const auto& c : bad) {
    HttpReply r = withdraw("bad", c.address);
    EXPECT_EQ(r.status, 400) << c.what << ": " << r.body;
    EXPECT_NE(r.body.find(c.reason), std::string::npos) << c.what << ": " << r.body;
  }
  EXPECT_EQ(balance(), "120");

  HttpReply first = withdraw("r1", good);
  EXPECT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.body, R"({"request":"r1","amount":120,"status":"pending","balance":0})");
  HttpReply again = withdraw("r1", good);
  EXPECT_EQ(again.body, first.body);
  EXPECT_EQ(again.header("Idempotent-Replay"), "true");
  // The balance is taken when the request is made, not when it is paid. That keeps a second
  // request from claiming the same amount while the first is pending.
  EXPECT_EQ(balance(), "0");
  EXPECT_EQ(withdraw("r2", good).status, 409);  // nothing left to withdraw
  EXPECT_EQ(Call(s.port(), "GET", p + "/t/r1/s.json", "", a.auth()).body, R"("pending")");
  // Neither the player nor a wrong token marks it.
  EXPECT_EQ(Call(s.port(), "PUT", p + "/t/r1/s.json", R"("rejected")", a.auth()).status, 403);
  EXPECT_EQ(Call(s.port(), "POST", "/operator/withdrawals/r1", R"({"rejected":"x"})", a.auth()).status, 401);
  EXPECT_EQ(Call(s.port(), "POST", "/operator/withdrawals/r1", R"({"rejected":"x"})").status, 401);

  // The order matters. r1 starts as pending with 0 left; the rejection gives 120 back, and after
  // it neither another rejection nor a payment may change the outcome. A second rejection that
  // went through would show as 240.
  const struct {
    const char* what;
    std::string id, body;
    int status;
    const char* balanceAfter;
  } marks[] = {
      {"neither paid nor rejected", "r1", "{}", 400, "0"},
      {"no such request", "nope", R"({"paid":"t1"})", 404, "0"},
      {"rejected, given back", "r1", R"({"rejected":"the address is an exchange's"})", 200, "120"},
      {"rejected twice", "r1", R"({"rejected":"again"})", 409, "120"},
      {"paid after the rejection", "r1", R"({"paid":"t1"})", 409, "120"},
  };
  for (const auto& m : marks) {
    HttpReply r = Call(s.port(), "POST", "/operator/withdrawals/" + m.id, m.body, operatorAuth);
    EXPECT_EQ(r.status, m.status) << m.what << ": " << r.body;
    EXPECT_EQ(balance(), m.balanceAfter) << m.what;
  }
  // The player's record keeps the amount, the address and the date (the game lists them), and the outcome.
  std::optional<Json> rejected = Call(s.port(), "GET", p + "/t/r1.json", "", a.auth()).json();
  ASSERT_TRUE(rejected);
  EXPECT_EQ(DumpJson(rejected->o["a"]), "120");
  EXPECT_EQ(rejected->Str("to"), good);
  EXPECT_EQ(rejected->o["d"].kind, Json::Kind::Int);
  EXPECT_EQ(rejected->Str("s"), "rejected");
  EXPECT_EQ(rejected->Str("why"), "the address is an exchange's");
  // The amount, address, date, status and reason make five fields. Counting them shows that
  // nothing else is written into a record the player can read.
  EXPECT_EQ(rejected->o.size(), 5u);

  // The 120 given back can be withdrawn again, under a new id. Marking it paid leaves the balance
  // at 0, as the amount had been taken already.
  ASSERT_EQ(withdraw("r3", good).status, 200);
  EXPECT_EQ(Call(s.port(), "POST", "/operator/withdrawals/r3", R"({"paid":"f00d"})", operatorAuth).status, 200);
  std::optional<Json> paid = Call(s.port(), "GET", p + "/t/r3.json", "", a.auth()).json();
  ASSERT_TRUE(paid);
  EXPECT_EQ(*paid->Str("s"), "paid");
  EXPECT_EQ(*paid->Str("tx"), "f00d");
  EXPECT_EQ(balance(), "0");

  std::optional<Json> ledger = Call(s.port(), "GET", "/ledger", "", a.auth()).json();
  ASSERT_TRUE(ledger);
  EXPECT_EQ(ledger->o.at("sum").i, 0);
  EXPECT_FALSE(ledger->o.count("problem"));
  std::vector<std::string> kinds;
  for (const Json& e : ledger->o.at("entries").a) kinds.push_back(*e.Str("kind") + " " + std::to_string(e.o.at("amount").i));
  // Adds up to 60 + 60 - 120 + 120 - 120 = 0. Being paid has no line of its own, because the
  // request's line took the money and just a rejection needs one to return it.
  EXPECT_EQ(kinds, (std::vector<std::string>{"level 60", "level 60", "withdrawal -120", "refund 120", "withdrawal -120"}));
  EXPECT_EQ(Log().find(operatorToken), std::string::npos);
}

// Three players win and withdraw at random while the server is killed under them. Afterwards each
// ledger is compared with the answers its client actually received.
TEST_P(ServerTest, KilledServersNeitherLoseNorDoubleAPaymentAndEveryBalanceIsItsLedgersSum) {
  // Players with every level but 3 and 6 won, premium (as an older game left them).
  constexpr int kPlayers = 3;
  std::vector<Player> players;
  {
    // This server has no need of level files, as it just signs the players up. The block makes
    // sure it has stopped before the next one starts on the same storage.
    ServerProcess first(db_, folder_.path);
    for (int k = 0; k < kPlayers; ++k) {
      players.push_back(SignUp(first.port(), "p" + std::to_string(k) + "@example.com"));
      SeedJourney(players.back().uid, LevelsBut({3, 6}));
      Seed("p/" + players.back().uid + "/v", R"("t")");
    }
    EXPECT_EQ(first.Stop(), 0);
  }
  auto server = std::make_unique<ServerProcess>(db_, folder_.path, Checking());
  // Written after each restart and read by the clients at each call, as the new server may have
  // another port.
  std::atomic<uint16_t> port{server->port()};
  const std::string win3 = Golden("score_greedy_win"), win6 = Golden("blocks_smart");
  // Counts the clients still at work, so that the main thread can tell whether a kill will meet
  // any.
  std::atomic<int> running{kPlayers};
  // Each thread writes to its own player's element alone, here and in levelsWon, so no lock is
  // needed; the main thread reads both after the joins.
  std::vector<std::map<std::string, int64_t>> withdrawn(kPlayers);  // request id -> amount answered
  std::vector<std::set<int>> levelsWon(kPlayers);                    // levels whose win was answered
  std::atomic<int> killsWhileRunning{0};
  std::vector<std::thread> clients;
  for (int k = 0; k < kPlayers; ++k)
    clients.emplace_back([&, k] {
      // A fixed seed for each player, so the row of operations is the same in each run and the
      // kills alone make the difference.
      std::mt19937 random(static_cast<unsigned>(k + 1));
      const Player& me = players[static_cast<size_t>(k)];
      for (int op = 0; op < 10; ++op) {
        // 0 is a win of level 3, 1 a win of level 6 and 2 a withdrawal. The id names player and
        // operation, so c1o4 is player 1's fifth, and it stays the same through all repeats.
        const int what = static_cast<int>(random() % 3);
        const std::string id = "c" + std::to_string(k) + "o" + std::to_string(op);
        const std::string body = what == 0   ? WinBody(id, 3, 2, win3)
                                 : what == 1 ? WinBody(id, 6, 2, win6)
                                             : R"({"request":")" + id + R"(","address":"TF1AK4bZ7EfuUNAvbaQgpb9HceGqEevhGq"})";
        // Each operation goes until the server answers it, through kills, under the same id.
        for (;;) {
          HttpReply r = Call(port, "POST", what == 2 ? "/withdrawals" : "/wins", body, me.auth());
          // Stored under the request's id, so an answer that came through for a repeated send is
          // counted once.
          if (r.status == 200 && what == 2) withdrawn[static_cast<size_t>(k)][id] = r.json()->o.at("amount").i;
          if (r.status == 200 && what < 2) levelsWon[static_cast<size_t>(k)].insert(what == 0 ? 3 : 6);
          // 409 also comes while level 3 or 6 is still to be won. In both cases the answer is
          // final for that id here, and waiting for it to change could go on for good, as this
          // player's own later operations are what would change it.
          if (r.status == 200 || (r.status == 409 && what == 2)) break;  // a withdrawal of nothing is refused
          // No answer or 503 is what a kill or a restart looks like from outside. Anything else
          // would be repeated without end, so it ends this client's work at once.
          ASSERT_TRUE(r.status <= 0 || r.status == 503) << r.status << " " << r.body;
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      }
      --running;
    });
  for (int kill = 0; kill < 4 && running > 0; ++kill) {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    // Counted just before the kill, adding 1 if a client was still at work.
    killsWhileRunning += running > 0;
    server->Kill();
    server = std::make_unique<ServerProcess>(db_, folder_.path, Checking());
    ASSERT_TRUE(server->running());
    port = server->port();
  }
  for (std::thread& t : clients) t.join();
  for (int k = 0; k < kPlayers; ++k) {
    const Player& me = players[static_cast<size_t>(k)];
    std::optional<Json> ledger = Call(port, "GET", "/ledger", "", me.auth()).json();
    ASSERT_TRUE(ledger);
    EXPECT_FALSE(ledger->o.count("problem")) << DumpJson(*ledger);
    const std::string qor = Call(port, "GET", "/db/p/" + me.uid + "/qor.json", "", me.auth()).body;
    EXPECT_EQ(qor, std::to_string(ledger->o.at("sum").i));
    int64_t won = 0, out = 0, seq = 0;
    for (const Json& e : ledger->o.at("entries").a) {
      // The lines must be numbered 1, 2, 3 without a gap or a repeat, so a payment cut off by a
      // kill leaves no trace in the numbering.
      EXPECT_EQ(e.o.at("seq").i, ++seq);
      if (*e.Str("kind") == "level") won += e.o.at("amount").i;
      // Withdrawals stand in the ledger as negative amounts, so subtracting them makes the total
      // taken out positive, like the amounts in the answers.
      if (*e.Str("kind") == "withdrawal") out -= e.o.at("amount").i;
    }
    int64_t answered = 0;
    for (const auto& [id, amount] : withdrawn[static_cast<size_t>(k)]) answered += amount;
    // Each level's two new stars were paid once at 30, whatever the attempts, and
    // every withdrawal answered is in the ledger, once.
    EXPECT_EQ(won, 60 * static_cast<int64_t>(levelsWon[static_cast<size_t>(k)].size())) << DumpJson(*ledger);
    EXPECT_EQ(out, answered) << DumpJson(*ledger);
    // Nothing is refunded, bought or restarted here, so what was won less what was withdrawn must
    // be the whole balance.
    EXPECT_EQ(ledger->o.at("sum").i, won - out);
  }
  // Without a kill that met a working client, the checks above would hold for an undisturbed
  // server too and show nothing.
  EXPECT_GT(killsWhileRunning, 0);
  EXPECT_EQ(server->Stop(), 0);
}
// A store key pair, its public half in a key file for the server.
struct Store {
  // Made anew for each Store, so two stores never share keys by way of this code. The secret half
  // stays in the test, which plays the store's part and signs.
  server::StoreKeys keys = server::NewStoreKeys();
  std::string file;
  // Signs the receipt for the very values named in the body. To get a receipt for someone else a
  // test passes that player's uid and sends the body with another player's token.
  std::string Body(const std::string& transaction, const std::string& product, const std::string& uid) const {
    return "{\"transaction\":" + server::QuoteJson(transaction) + ",\"product\":" + server::QuoteJson(product) +
           ",\"receipt\":" + server::QuoteJson(server::SignReceipt(keys.secretKey, transaction, product, uid)) + "}";
  }
};

// Has to run before the server that is given the file starts. The stream closes at the end of its
// statement, so the key is complete on disk when the function returns.
Store MakeStore(const std::filesystem::path& folder) {
  Store st;
  st.file = (folder / "store.key").string();
  std::ofstream(st.file) << server::StoreKeyHex(st.keys.publicKey) << "\n";
  return st;
}

TEST(Receipts, ASignatureVerifiesOnlyForItsTransactionProductAndPlayer) {
  const server::StoreKeys k = server::NewStoreKeys(), other = server::NewStoreKeys();
  const std::string r = server::SignReceipt(k.secretKey, "GPA.12-34", "bloomchain.gems.50", "uid1");
  EXPECT_TRUE(server::VerifyReceipt(k.publicKey, r, "GPA.12-34", "bloomchain.gems.50", "uid1"));
  // Each row departs in one way from the call that succeeds above. In the last, the transaction
  // takes in the product's text and the product is empty. Each field is followed by a line break
  // in the signed message, so the empty product adds one more and the text differs from the one
  // signed.
  const struct {
    const char* what;
    std::string key, receipt, transaction, product, uid;
  } refused[] = {
      {"another player", k.publicKey, r, "GPA.12-34", "bloomchain.gems.50", "uid2"},
      {"another product", k.publicKey, r, "GPA.12-34", "bloomchain.gems.250", "uid1"},
      {"another transaction", k.publicKey, r, "GPA.12-35", "bloomchain.gems.50", "uid1"},
      {"another store's key", other.publicKey, r, "GPA.12-34", "bloomchain.gems.50", "uid1"},
      {"not base64", k.publicKey, "!" + r.substr(1), "GPA.12-34", "bloomchain.gems.50", "uid1"},
      {"cut short", k.publicKey, r.substr(0, 40), "GPA.12-34", "bloomchain.gems.50", "uid1"},
      {"a field running into the next", k.publicKey, r, "GPA.12-34\nbloomchain.gems.50", "", "uid1"},
  };
  for (const auto& c : refused) EXPECT_FALSE(server::VerifyReceipt(c.key, c.receipt, c.transaction, c.product, c.uid)) << c.what;
  // Fixes the signed text byte for byte. Receipts are signed elsewhere than they are checked, so a
  // change to this text would make those already issued fail.
  EXPECT_EQ(server::ReceiptMessage("t", "p", "u"), "bloomchain-receipt 1\nt\np\nu\n");
  // Key files hold hex or base64; anything else is no key.
  EXPECT_EQ(server::ParseStoreKey(" " + server::StoreKeyHex(k.publicKey) + "\n"), k.publicKey);
  EXPECT_EQ(server::ParseStoreKey("MDEyMzQ1Njc4OWFiY2RlZjAxMjM0NTY3ODlhYmNkZWY="), "0123456789abcdef0123456789abcdef");
  EXPECT_FALSE(server::ParseStoreKey("abc"));
  // A secret key written in hex is no public key, so the wrong half put in the server's key file
  // is noticed and not taken.
  EXPECT_FALSE(server::ParseStoreKey(server::StoreKeyHex(k.secretKey)));
}

// The key pair --new-store-keys makes: the secret half owner-only, refused to
// the store when others may read it or it is not one, never written over.
TEST(Receipts, AStoreKeyPairIsMadeOnceAndItsSecretIsTheOwnersAlone) {
  // Makes a pair of files, uses them together for one receipt, and then tries the ways in which
  // the secret file must be refused.
  test::TempFolder folder("store-keys");
  const std::string pub = (folder.path / "pub").string(), sec = (folder.path / "sec").string();
  std::string why;
  ASSERT_TRUE(server::WriteStoreKeys(pub, sec, &why)) << why;
  struct stat info {};
  ASSERT_EQ(::stat(sec.c_str(), &info), 0);
  // The mask 077 covers the permissions of group and others, and none of them may be set.
  EXPECT_EQ(info.st_mode & 077, 0u);
  std::ifstream in(pub);
  std::string pubText((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::optional<std::string> publicKey = server::ParseStoreKey(pubText);
  const std::optional<std::string> secretKey = server::LoadStoreSecretKey(sec, &why);
  ASSERT_TRUE(publicKey && secretKey) << why;
  // Signing with one file's key and checking with the other's proves that they belong together,
  // which reading each of them alone would not.
  EXPECT_TRUE(server::VerifyReceipt(*publicKey, server::SignReceipt(*secretKey, "T1", "p", "u"), "T1", "p", "u"));
  EXPECT_FALSE(server::WriteStoreKeys(pub, sec, &why));  // made once
  EXPECT_NE(why.find("File exists"), std::string::npos) << why;
  // The failed second call must not have emptied or replaced the secret file, or receipts could no
  // longer be signed for the public key in use.
  ASSERT_TRUE(server::LoadStoreSecretKey(sec, &why));  // and left as it was
  const struct {
    const char* what;
    std::string text;
    mode_t mode;
    const char* refusal;
  } refused[] = {
      {"readable by others", server::StoreKeyHex(*secretKey), 0644, "may be read by others"},
      {"a public key", pubText, 0600, "holds no store secret key"},
      {"not hex", std::string(128, 'z'), 0600, "holds no store secret key"},
  };
  for (const auto& c : refused) {
    const std::string path = (folder.path / c.what).string();
    std::ofstream(path) << c.text;
    ::chmod(path.c_str(), c.mode);
    // The reason is cleared so that a refusal without one cannot pass on the text left by the row
    // before.
    why.clear();
    EXPECT_FALSE(server::LoadStoreSecretKey(path, &why)) << c.what;
    EXPECT_NE(why.find(c.refusal), std::string::npos) << c.what << ": " << why;
  }
}

// Buys gems, premium and the restart with receipts signed for one player, and sends others that
// must fail. Then it compares the profile, the ledger and the log with what was granted.
TEST_P(ServerTest, APurchaseIsGrantedOnceForAReceiptTheStoreSignedForThisPlayer) {
  // The key file is made first because its path is among the options the server starts with.
  const Store store = MakeStore(folder_.path);
  std::vector<std::string> options = Checking();
  options.insert(options.end(), {"--store-key-file", store.file});
  ServerProcess& s = Start(options);
  Player a = SignUp(s.port(), "a@example.com"), b = SignUp(s.port(), "b@example.com");
  const std::string p = "/db/p/" + a.uid;
  auto buy = [&](const Player& who, const std::string& body) { return Call(s.port(), "POST", "/purchases", body, who.auth()); };

  // Four stars of this journey, 40 QOR.
  ASSERT_EQ(Call(s.port(), "POST", "/wins", WinBody("w1", 3, 2, Golden("score_greedy_win")), a.auth()).status, 200);
  ASSERT_EQ(Call(s.port(), "POST", "/wins", WinBody("w2", 6, 2, Golden("blocks_smart")), a.auth()).status, 200);

  // Sound in form and right in each field, but signed with the secret key of another pair, so only
  // the signature check can refuse it.
  const std::string forged = R"({"transaction":"GPA.9","product":"bloomchain.gems.250","receipt":)" +
                             server::QuoteJson(server::SignReceipt(server::NewStoreKeys().secretKey, "GPA.9",
                                                                   "bloomchain.gems.250", a.uid)) + "}";
  // The receipt inside is signed for the small pack. The product comes before the receipt in the
  // body, so the first match is the product's name, and the 7 characters of "gems.10" make way for
  // the dearer pack.
  std::string otherProduct = store.Body("GPA.8", "bloomchain.gems.10", a.uid);
  otherProduct.replace(otherProduct.find("gems.10"), 7, "gems.250");
  // Sent in order, each row starting from the balance and gems of the one before. The player had
  // no gems stored, yet 50 bought make 60, so a profile without "g" counts as having 10. Premium
  // pays 20 for each of the 4 stars, 80, and lifts the balance from 40 to 120; bought again under
  // a new transaction it is recorded but pays 0.
  const struct {
    const char* what;
    const Player& who;
    std::string body;
    int status;
    const char* answer;  // the body, or a part of the reason
    bool replayed;
  } steps[] = {
      {"a gem pack", a, store.Body("GPA.1", "bloomchain.gems.50", a.uid), 200,
       R"({"balance":40,"gems":60,"granted":{"gems":50},"product":"bloomchain.gems.50","transaction":"GPA.1"})", false},
      {"the same transaction again", a, store.Body("GPA.1", "bloomchain.gems.50", a.uid), 200,
       R"({"balance":40,"gems":60,"granted":{"gems":50},"product":"bloomchain.gems.50","transaction":"GPA.1"})", true},
      {"its receipt spent by another player", b, store.Body("GPA.1", "bloomchain.gems.50", a.uid), 422, "not the store's signature", false},
      {"a receipt of another store", a, forged, 422, "not the store's signature", false},
      {"a receipt of a cheaper product", a, otherProduct, 422, "not the store's signature", false},
      {"an unknown product", a, store.Body("GPA.2", "bloomchain.gems.9999", a.uid), 422, "unknown product", false},
      {"no receipt", a, R"({"transaction":"GPA.3","product":"bloomchain.gems.50"})", 400, "receipt", false},
      {"no transaction", a, R"({"product":"bloomchain.gems.50","receipt":"x"})", 400, "transaction", false},
      {"premium pays 20 for each star of the journey", a, store.Body("GPA.4", "bloomchain.premium", a.uid), 200,
       R"({"balance":120,"gems":60,"granted":{"premium":1,"reward":80},"product":"bloomchain.premium","transaction":"GPA.4"})", false},
      {"premium again pays nothing more", a, store.Body("GPA.5", "bloomchain.premium", a.uid), 200,
       R"({"balance":120,"gems":60,"granted":{"premium":1,"reward":0},"product":"bloomchain.premium","transaction":"GPA.5"})", false},
      {"the restart", a, store.Body("GPA.6", "bloomchain.restart", a.uid), 200,
       R"({"balance":120,"gems":60,"granted":{"restart":1},"product":"bloomchain.restart","transaction":"GPA.6"})", false},
  };
  for (const auto& st : steps) {
    HttpReply r = buy(st.who, st.body);
    EXPECT_EQ(r.status, st.status) << st.what << ": " << r.body;
    if (st.status == 200) EXPECT_EQ(r.body, st.answer) << st.what;
    else EXPECT_NE(r.body.find(st.answer), std::string::npos) << st.what << ": " << r.body;
    EXPECT_EQ(r.header("Idempotent-Replay") == "true", st.replayed) << st.what;
  }
  std::optional<Json> profile = Call(s.port(), "GET", p + ".json", "", a.auth()).json();
  ASSERT_TRUE(profile);
  // The restart cleared the journey and premium; the balance and the total stars stay.
  EXPECT_FALSE(profile->o.count("l"));
  EXPECT_EQ(DumpJson(profile->o.at("v")), R"("f")");
  EXPECT_EQ(DumpJson(profile->o.at("r")), "1");
  EXPECT_EQ(DumpJson(profile->o.at("ts")), "4");
  EXPECT_EQ(DumpJson(profile->o.at("qor")), "120");
  // Each transaction's key, kept for good: its id with the dot a key may not hold escaped.
  std::vector<std::string> keys;
  for (const auto& [k, v] : profile->o.at("k").o) keys.push_back(k);
  // Five purchases were answered with 200 but there are four keys, since GPA.1 was sent twice. The
  // refused transactions left none.
  EXPECT_EQ(keys, (std::vector<std::string>{"GPA%2E1", "GPA%2E4", "GPA%2E5", "GPA%2E6"}));
  std::vector<std::string> records;
  for (const auto& [id, rec] : profile->o.at("p").o) records.push_back(*rec.Str("t") + " " + DumpJson(rec.o.at("a")));
  EXPECT_EQ(records, (std::vector<std::string>{"Purchase Gold 50", "Purchase Premium 80", "Purchase Premium 0", "Purchase Reset 0"}));
  std::optional<Json> ledger = Call(s.port(), "GET", "/ledger", "", a.auth()).json();
  ASSERT_TRUE(ledger);
  std::vector<std::string> kinds;
  for (const Json& e : ledger->o.at("entries").a) kinds.push_back(*e.Str("kind") + " " + std::to_string(e.o.at("amount").i));
  // Gems, the second premium and the restart do not move the balance, so they have no line in the
  // ledger; the profile's records are where they show.
  EXPECT_EQ(kinds, (std::vector<std::string>{"level 20", "level 20", "premium 80"}));
  // Player b's attempt with another's receipt has written nothing, not even a balance of 0.
  EXPECT_EQ(Call(s.port(), "GET", "/db/p/" + b.uid + ".json", "", b.auth()).body, "null");
  EXPECT_NE(Log().find("refused: purchase GPA.9: the receipt does not verify"), std::string::npos) << Log();
  // The journey begins again: the same level pays again.
  HttpReply win = Call(s.port(), "POST", "/wins", WinBody("w3", 3, 2, Golden("score_greedy_win")), a.auth());
  // The restart ended premium along with the journey, so the 2 stars pay 10 each and not 30: 120 +
  // 20 = 140.
  EXPECT_EQ(win.body, R"({"level":3,"stars":2,"newStars":2,"reward":20,"balance":140})");
  // Gems a game wrote as a text are that many gems.
  ASSERT_EQ(Call(s.port(), "PUT", "/db/p/" + b.uid + "/g.json", R"("15")", b.auth()).status, 200);
  // The stored text "15" is read as the number 15, and the pack of 10 makes it 25.
  EXPECT_EQ(buy(b, store.Body("GPA.7", "bloomchain.gems.10", b.uid)).json()->o.at("gems").i, 25);
}

// Without the level files no win is checked: 501, never retried by a game.
TEST_P(ServerTest, AServerWithoutLevelFilesAnswersWinsWithNotImplemented) {
  // Started without options, so the recording sent below cannot be checked although it is a true
  // win.
  ServerProcess& s = Start();
  Player a = SignUp(s.port(), "a@example.com");
  HttpReply r = Call(s.port(), "POST", "/wins", WinBody("t1", 3, 2, Golden("score_greedy_win")), a.auth());
  EXPECT_EQ(r.status, 501) << r.body;
  EXPECT_NE(r.body.find("started without --data"), std::string::npos) << r.body;
}

// Covers two ways of lacking something the shop needs: a server without the store's key, which
// runs but refuses purchases, and one with the key but no game data, which does not start.
TEST_P(ServerTest, AServerWithoutTheStoresKeySellsNothing) {
  ServerProcess& s = Start(Checking());
  Player a = SignUp(s.port(), "a@example.com");
  // The key pair exists but its file is not given to the running server; the body is well formed,
  // so the missing key is the cause of the refusal.
  const Store store = MakeStore(folder_.path);
  // 501, which a game takes as an answer for good, not a failure to send again.
  HttpReply r = Call(s.port(), "POST", "/purchases", store.Body("GPA.1", "bloomchain.gems.50", a.uid), a.auth());
  EXPECT_EQ(r.status, 501) << r.body;
  // Without a token the answer is 401 and not 501, so the caller's identity is settled before the
  // server says what it can do.
  EXPECT_EQ(Call(s.port(), "POST", "/purchases", store.Body("GPA.1", "bloomchain.gems.50", a.uid)).status, 401);
  EXPECT_EQ(Call(s.port(), "GET", "/purchases", "", a.auth()).status, 405);
  // A store key without the game's data names no products: the server says so and does not start.
  ServerProcess keyOnly(db_, folder_.path, {"--store-key-file", store.file});
  EXPECT_FALSE(keyOnly.running());
  EXPECT_NE(Log().find("--store-key-file needs --data"), std::string::npos) << Log();
}

// The free restart needs both premium and a complete journey. The three players are set up so that
// one has both and the two others lack one each.
TEST_P(ServerTest, APremiumPlayerRestartsACompleteJourneyOnceAndOthersBuyTheRestart) {
  // Players with every level won, one with premium, and a premium player early in the journey.
  ServerProcess& s = Start(Checking());
  Player premium = SignUp(s.port(), "a@example.com"), plain = SignUp(s.port(), "b@example.com"),
         early = SignUp(s.port(), "c@example.com");
  SeedJourney(premium.uid, LevelsBut({}));
  // Adds the flag and the total of stars beside the levels seeded just before, which stay as they
  // are.
  Seed("p/" + premium.uid, R"({"v":"t","ts":100})");
  SeedJourney(plain.uid, LevelsBut({}));
  Seed("p/" + plain.uid + "/v", R"("f")");
  SeedJourney(early.uid, R"({"1":3,"2":3})");
  Seed("p/" + early.uid + "/v", R"("t")");
  auto restart = [&](const Player& who, const std::string& id) {
    return Call(s.port(), "POST", "/restart", R"({"request":")" + id + "\"}", who.auth());
  };
  // The order of the premium player's rows matters. After r1 the journey is empty, so the repeat
  // of r1 succeeds only because the stored answer is returned before the journey is looked at,
  // while r2, a new request, is refused from level 1 on.
  const struct {
    const char* what;
    const Player& who;
    std::string id;
    int status;
    const char* answer;
    bool replayed;
  } steps[] = {
      {"a premium player with the journey complete", premium, "r1", 200, R"({"request":"r1","restarts":1,"balance":0})", false},
      {"the same request again", premium, "r1", 200, R"({"request":"r1","restarts":1,"balance":0})", true},
      {"another request: the new journey is not complete", premium, "r2", 409, "not all won in this journey (level 1)", false},
      {"without premium", plain, "r3", 409, "without it, it is bought", false},
      {"a journey not complete", early, "r4", 409, "(level 3)", false},
      {"a bad request id", premium, "r 5", 400, "request id", false},
  };
  for (const auto& st : steps) {
    HttpReply r = restart(st.who, st.id);
    EXPECT_EQ(r.status, st.status) << st.what << ": " << r.body;
    if (st.status == 200) EXPECT_EQ(r.body, st.answer) << st.what;
    else EXPECT_NE(r.body.find(st.answer), std::string::npos) << st.what << ": " << r.body;
    EXPECT_EQ(r.header("Idempotent-Replay") == "true", st.replayed) << st.what;
  }
  // The levels are gone, premium has ended and one restart is counted, while the total of 100
  // stars is kept.
  EXPECT_EQ(Call(s.port(), "GET", "/db/p/" + premium.uid + ".json", "", premium.auth()).body, R"({"r":1,"ts":100,"v":"f"})");
  std::optional<Json> plainNow = Call(s.port(), "GET", "/db/p/" + plain.uid + ".json", "", plain.auth()).json();
  ASSERT_TRUE(plainNow);
  // The refused player still has the full journey, so a refusal clears nothing.
  EXPECT_EQ(plainNow->o.at("l").o.size(), 100u);
  EXPECT_EQ(Call(s.port(), "GET", "/ledger", "", premium.auth()).body, R"({"entries":[],"sum":0})");
}
// bloomchain-admin's answer: what it printed (both streams) and its exit status.
struct AdminRun {
  // Stays -1 when the program could not be run or did not end by itself, which sets it apart from
  // the exit statuses the tests expect.
  int status = -1;
  std::string out;
};

// Runs the console through the shell and waits for it to end.
AdminRun Admin(const std::vector<std::string>& args) {
  std::string command = BC_ADMIN_PATH;
  for (const std::string& a : args) {
    command += " '";
    // In single quotes the shell takes each character as it is except the quote itself. That one
    // is written as a closing quote, an escaped quote and an opening one, so exchange's becomes
    // 'exchange'\''s' and arrives as a single argument.
    for (char c : a) command += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command += "'";
  }
  AdminRun run;
  // The redirection stands after the arguments, so error messages land in the same text as the
  // normal output and the tests can search both.
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return run;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) run.out.append(buf, n);
  const int status = ::pclose(p);
  // pclose gives a wait status, from which the exit code has to be taken; that is meaningful only
  // if the program ended normally.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Runs the admin program against a live server and checks its printed text and exit status for
// each command, including how it reports its own failures.
TEST_P(ServerTest, TheAdminConsoleListsPaysAndRejectsWithdrawalsAndShowsALedgerThroughTheServer) {
  const std::string operatorToken = kOperatorToken;
  const std::filesystem::path tokenFile = OperatorTokenFile();
  ServerProcess& s = StartForOperators();
  Player a = SignUp(s.port(), "a@example.com");
  SeedJourney(a.uid, LevelsBut({3, 6}));
  Seed("p/" + a.uid + "/v", R"("t")");
  const std::string address = "TF1AK4bZ7EfuUNAvbaQgpb9HceGqEevhGq";
  auto withdraw = [&](const std::string& id) {
    return Call(s.port(), "POST", "/withdrawals", R"({"request":")" + id + R"(","address":")" + address + "\"}", a.auth()).status;
  };
  ASSERT_EQ(Call(s.port(), "POST", "/wins", WinBody("a3", 3, 2, Golden("score_greedy_win")), a.auth()).status, 200);
  ASSERT_EQ(Call(s.port(), "POST", "/wins", WinBody("a6", 6, 2, Golden("blocks_smart")), a.auth()).status, 200);
  ASSERT_EQ(withdraw("tx_1"), 200);

  const std::string url = "http://127.0.0.1:" + std::to_string(s.port());
  // The options for server and token go in front of the command and its arguments, so the rows
  // below need to name just the latter.
  auto admin = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"--server", url, "--operator-token-file", tokenFile.string()});
    return Admin(args);
  };
  AdminRun pending = admin({"list-withdrawals"});
  EXPECT_EQ(pending.status, 0) << pending.out;
  // The run of spaces is the padding of the listing's columns, so a change to their widths has to
  // be made here as well.
  EXPECT_NE(pending.out.find("tx_1                   " + a.uid), std::string::npos) << pending.out;
  EXPECT_NE(pending.out.find("120 " + address + "   pending"), std::string::npos) << pending.out;

  const struct {
    const char* what;
    std::vector<std::string> args;
    int status;
    const char* says;
  } steps[] = {
      {"reject one", {"reject", "tx_1", "the address is an exchange's"}, 0, "tx_1 marked rejected"},
      {"pay it after that", {"pay", "tx_1", "f00dcafe"}, 1, "it is rejected"},
      {"the player asks again", {}, 0, ""},
      {"pay that", {"pay", "tx_2", "f00dcafe"}, 0, "tx_2 marked paid"},
      {"pay it twice", {"pay", "tx_2", "f00dcafe"}, 1, "it is paid"},
      {"an unknown request", {"pay", "tx_9", "x"}, 3, "no such withdrawal request"},
      {"all of them", {"list-withdrawals", "all"}, 0, "120 TF1AK4bZ7EfuUNAvbaQgpb9HceGqEevhGq   paid f00dcafe"},
      {"the ledger", {"ledger", a.uid}, 0, "    4 refund            120  withdrawal tx_1 rejected: the address is an exchange's\n"
                                           "    5 withdrawal       -120  withdrawal tx_2 to TF1AK4bZ7EfuUNAvbaQgpb9HceGqEevhGq\nsum 0\n"},
      {"no transfer id", {"pay", "tx_2"}, 2, "usage"},
  };
  for (const auto& st : steps) {
    if (st.args.empty()) {
      ASSERT_EQ(withdraw("tx_2"), 200);
      continue;
    }
    AdminRun r = admin(st.args);
    EXPECT_EQ(r.status, st.status) << st.what << ": " << r.out;
    EXPECT_NE(r.out.find(st.says), std::string::npos) << st.what << ": " << r.out;
  }
  // Without a word after it the command lists pending requests, and by now one is rejected and the
  // other paid.
  EXPECT_EQ(admin({"list-withdrawals"}).out.find("tx_"), std::string::npos);
  EXPECT_NE(admin({"list-withdrawals", "rejected"}).out.find("rejected the address is an exchange's"), std::string::npos);
  EXPECT_EQ(Call(s.port(), "GET", "/db/p/" + a.uid + "/t/tx_2/tx.json", "", a.auth()).body, R"("f00dcafe")");

  // The operators' calls want the operators' token, from a file no one else reads, and a server that answers.
  const std::filesystem::path wrong = folder_.path / "wrong-token";
  std::ofstream(wrong) << "not the operators' token, though long enough\n";
  std::filesystem::permissions(wrong, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // This file has the right permissions and a token of sufficient length, so the refusal comes
  // from the server comparing the token.
  AdminRun refused = Admin({"--server", url, "--operator-token-file", wrong.string(), "list-withdrawals"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.out.find("invalid operator token"), std::string::npos) << refused.out;
  EXPECT_EQ(Call(s.port(), "GET", "/operator/ledger/" + a.uid, "", a.auth()).status, 401);
  // Gives others the right to read and changes nothing else. The status goes from 1 to 2, which
  // shows that the file itself is now refused and not the token in it.
  std::filesystem::permissions(wrong, std::filesystem::perms::others_read, std::filesystem::perm_options::add);
  EXPECT_EQ(Admin({"--server", url, "--operator-token-file", wrong.string(), "list-withdrawals"}).status, 2);
  // Nothing is expected to listen on that port, so this shows what an operator sees when the
  // server is down: a status and a message different from a refusal.
  AdminRun away = Admin({"--server", "http://127.0.0.1:1", "--operator-token-file", tokenFile.string(), "list-withdrawals"});
  EXPECT_EQ(away.status, 3);
  EXPECT_NE(away.out.find("no answer from the server"), std::string::npos) << away.out;
}
}  // namespace
}  // namespace bc::test
