// The game server's clients against a small server inside the test: sign-in
// and the kept session, each verb, listeners, steps that meet another write,
// a refused token, and the offline queue.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/remote_auth.h"
#include "platform/remote_database.h"
#include "platform/remote_json.h"
#include "tests/remote_device.h"
#include "tests/remote_fake_server.h"
#include "tests/temp_folder.h"

namespace bc {
namespace {

using test::Device;
using test::FakeGameServer;
using test::TempFolder;

// Goes through DbValue rather than a bare number, so a value put straight into the test's tree has
// the same kind as one that a client's write carries.
Json Number(int64_t n) { return Json::Of(DbValue{n}); }

// Integers that fit in 64 bits stay numbers, while larger ones, fractions and booleans come back
// as strings. An array becomes an object keyed by index. A null element is left out without moving
// the others, so "z" in the third place keeps key 2. Half of a surrogate pair, a trailing comma, a
// raw line break inside a string and text after the value are refused.
TEST(RemoteJson, ParsesTheTreesValuesAndRefusesBadText) {
  struct Case {
    const char* text;
    bool ok;
    const char* dumped;
  } cases[] = {
      {R"({"a":{"b":3,"c":"x"}})", true, R"({"a":{"b":3,"c":"x"}})"},
      {"-9223372036854775808", true, "-9223372036854775808"},
      {"18446744073709551616", true, R"("18446744073709551616")"},  // past 64 bits: kept as text
      {"1.5", true, R"("1.5")"},
      {"true", true, R"("true")"},
      {R"(["x",null,"z"])", true, R"({"0":"x","2":"z"})"},
      {R"("\ud83d\ude00 \u00e9\n")", true, "\"\xf0\x9f\x98\x80 \xc3\xa9\\n\""},
      {R"("\ud83d")", false, ""},
      {R"({"a":1,})", false, ""},
      {R"({"a" 1})", false, ""},
      {"\"a\nb\"", false, ""},
      {"nul", false, ""},
      {"{} {}", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    const auto j = ParseJson(c.text);
    EXPECT_EQ(j.has_value(), c.ok) << c.text;
    // The dumped text is compared only where parsing was meant to succeed, so it is left empty in
    // the refused rows.
    if (j && c.ok) {
      EXPECT_EQ(DumpJson(*j), c.dumped) << c.text;
    }
  }
  // The 200 brackets are closed properly, so depth is the only ground for refusing them, and the
  // error has to say so.
  std::string deep(200, '[');
  std::string error;
  EXPECT_FALSE(ParseJson(deep + std::string(200, ']'), &error));
  EXPECT_NE(error.find("deep"), std::string::npos);
}

TEST(RemoteJson, TreePutsReplaceTheWholeNode) {
  DbTree tree;
  PutTree(tree, "p/u", *ParseJson(R"({"g":10,"l":{"1":3,"2":1}})"));
  // A put does not merge: levels 1 and 2 vanish with the old "l" and only level 3 is left, while
  // the sibling "g" keeps its 10.
  PutTree(tree, "p/u/l", *ParseJson(R"({"3":2})"));
  PutTree(tree, "p/uv", Number(1));  // a sibling whose name starts the same stays apart
  EXPECT_EQ(DumpJson(TreeJson(tree, "p/u")), R"({"g":10,"l":{"3":2}})");
  // Putting an empty Json removes the node. At the empty path, further down, the same put clears
  // the whole tree.
  PutTree(tree, "p/u/g", Json{});
  EXPECT_EQ(DumpJson(TreeJson(tree, "p")), R"({"u":{"l":{"3":2}},"uv":1})");
  PutTree(tree, "", Json{});
  EXPECT_TRUE(tree.empty());
}

TEST(RemoteHttp, EventStreamsSplitAnywhere) {
  const std::string stream =
      ": keep-alive\n\nevent: put\ndata: {\"path\":\"/\",\r\ndata: \"data\":1}\n\nevent: cancel\ndata: null\n\n"
      "event: keep-alive\ndata:\n\n";
  // Cuts at 0 and at the full size leave one half empty. Those in between fall within field names,
  // between "\r" and "\n", and between the two line ends that close an event. The same three
  // events must come out each time, counted over both Feed calls.
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    // A new parser for each cut, since one keeps an unfinished line or event from one Feed to the
    // next.
    SseParser p;
    auto events = p.Feed(stream.substr(0, cut));
    auto rest = p.Feed(stream.substr(cut));
    events.insert(events.end(), rest.begin(), rest.end());
    ASSERT_EQ(events.size(), 3u) << cut;
    // Two data lines make one payload joined by a single "\n", and the "\r" that ended the first
    // is dropped. The comment line at the start of the stream gives no event, whereas the last
    // event counts although its data is empty.
    EXPECT_EQ(events[0], (std::pair<std::string, std::string>{"put", "{\"path\":\"/\",\n\"data\":1}"}));
    EXPECT_EQ(events[1].first, "cancel");
    EXPECT_EQ(events[2], (std::pair<std::string, std::string>{"keep-alive", ""}));
  }
}

TEST(RemoteHttp, ServerAddressesThatCarryNoSecretInTheClear) {
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {
      {"https://game.example.org", true},    {"https://game.example.org:8443/", true},
      {"http://127.0.0.1:8080", true},       {"http://localhost:9000", true},
      {"http://[::1]:9000", true},           {"http://game.example.org", false},
      {"http://10.0.0.2:80", false},         {"ftp://game.example.org", false},
      {"https://user:pw@game.example.org", false}, {"https://", false},
      {"game.example.org", false},
  };
  // An empty answer means the address is accepted. Plain http passes only for the loopback hosts.
  // A name and password inside the address are refused even with https, and so is an address
  // without a host or a scheme.
  for (const Case& c : cases) EXPECT_EQ(ServerAddressProblem(c.url).empty(), c.ok) << c.url;
}

TEST(RemoteAuth, SignsUpThenInAndKeepsOnlyTheRefreshTokenForItsOwner) {
  FakeGameServer server;
  TempFolder folder("remote-auth");
  {
    // The inner block closes this device before its session file is examined and before a second
    // device opens the same folder.
    Device d(server.url(), folder.path.string());
    EXPECT_EQ(d.SignIn("ann@example.org", "correct horse"), "");  // new: signed up
    const std::string uid = d.uid();
    EXPECT_EQ(uid, server.uidOf("ann@example.org"));
    EXPECT_NE(d.SignIn("ann@example.org", "wrong"), "");
    EXPECT_EQ(d.uid(), uid) << "a refused sign-in changes nothing";
    for (const std::string& line : d.log.lines()) EXPECT_EQ(line.find("correct horse"), std::string::npos) << line;
  }
  const std::string session = (folder.path / "remote-session.txt").string();
  struct stat st{};
  ASSERT_EQ(::stat(session.c_str(), &st), 0);
  // The file holds a token that signs the player in without a password, so only its owner may read
  // or write it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string text;
  ASSERT_TRUE(ReadWholeFile(session, text));
  EXPECT_EQ(text.find("correct horse"), std::string::npos);
  // The leading line break ties the search to the start of a line, because the letters "at" could
  // also turn up inside another word.
  EXPECT_EQ(text.find("\nat"), std::string::npos) << "no access token is kept";
  EXPECT_NE(text.find("\nrt"), std::string::npos);

  // The next start reports the kept player and renews its token before the first request.
  Device again(server.url(), folder.path.string());
  int told = 0;
  again.auth->Subscribe([&] { ++told; });
  // No SignIn call is made on this device: the player comes from the session file alone, and the
  // subscriber is told once.
  EXPECT_TRUE(again.Until([&] { return told == 1; }));
  EXPECT_EQ(again.uid(), server.uidOf("ann@example.org"));
  again.db->Set("p/" + again.uid() + "/g", int64_t{12});
  EXPECT_TRUE(again.Until([&] { return again.db->queued() == 0; }));
  EXPECT_EQ(DumpJson(server.Get("p/" + again.uid() + "/g")), "12");

  // A session kept for another server is not used.
  Device elsewhere("http://127.0.0.1:1", folder.path.string());
  EXPECT_FALSE(elsewhere.auth->currentUser());

  again.auth->SignOut();
  EXPECT_FALSE(again.auth->currentUser());
  // The file must still be readable after signing out. It stays in place, but without the token
  // line.
  ASSERT_TRUE(ReadWholeFile(session, text));
  EXPECT_EQ(text.find("\nrt"), std::string::npos) << "signing out forgets the refresh token";
}

TEST(RemoteDatabase, EachVerbAndAListenerThatHearsAnotherDevice) {
  FakeGameServer server;
  Device a(server.url()), b(server.url());
  // The first sign-in creates the account and the second one joins it, so both devices have the
  // same uid and p is the player's own node for each of them.
  ASSERT_EQ(a.SignIn("bo@example.org", "pw1"), "");
  ASSERT_EQ(b.SignIn("bo@example.org", "pw1"), "");
  const std::string p = "p/" + a.uid();
  std::vector<std::string> heard;
  b.db->Listen(p + "/qor", [&](const DbSnapshot& s) { heard.push_back(s.faulted ? "faulted" : s.exists ? s.value : "none"); });
  // The first answer has to be in, and b idle, before a writes. Otherwise the "none" expected next
  // could already have been replaced by 40.
  ASSERT_TRUE(b.Until([&] { return !heard.empty() && !b.db->busy(); }));
  EXPECT_EQ(heard.back(), "none");

  a.db->Set(p + "/qor", int64_t{40});
  a.db->Set(p + "/e", std::string("bo@example.org"));
  a.db->Set(p + "/l/1", int64_t{3});
  a.db->Set(p + "/l/2", int64_t{2});
  // An empty DbValue deletes the node, which is why the profile below has only level 1 under "l".
  a.db->Set(p + "/l/2", DbValue{});
  ASSERT_TRUE(a.Until([&] { return a.db->queued() == 0; }));
  EXPECT_EQ(DumpJson(server.Get(p)), R"({"e":"bo@example.org","l":{"1":3},"qor":40})");
  // The clock starts once a's queue is empty, so it measures the delivery to b and not the
  // sending. The wait allows 2 seconds, so a slow delivery fails at the 500 ms check rather than
  // as a missing value.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(b.Until([&] { return heard.back() == "40"; }, 2)) << "the listener on the other device";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));

  const DbSnapshot l = b.Read(p + "/l");
  EXPECT_TRUE(l.exists);
  ASSERT_EQ(l.childrenCount, 1);
  EXPECT_EQ(l.children[0].value, "3");
  // Another player's node is refused: the read faults, and so does a listener on it.
  EXPECT_TRUE(b.Read("p/somebodyelse/qor").faulted);
  bool refused = false;
  b.db->Listen("p/somebodyelse", [&](const DbSnapshot& s) { refused = s.faulted; });
  EXPECT_TRUE(b.Until([&] { return refused; }));
  // Every request carries the token, and every write its own id.
  for (const std::string& h : server.heard()) {
    // Sign-in and refresh requests are skipped, as they are the ones that obtain the token.
    if (h.starts_with("POST /auth")) continue;
    EXPECT_NE(h.find("Authorization: Bearer at"), std::string::npos) << h;
    if (h.starts_with("PUT") || h.starts_with("DELETE")) {
      EXPECT_NE(h.find("Idempotency-Key: "), std::string::npos) << h;
    }
  }
}

TEST(RemoteDatabase, StepsThatMeetAnotherWriteAreRunAgain) {
  FakeGameServer server;
  Device d(server.url());
  ASSERT_EQ(d.SignIn("cy@example.org", "pw"), "");
  const std::string p = "p/" + d.uid();
  server.Put(p + "/qor", Number(10));
  // An update whose node another writer changes between the read and the write: read again and redone.
  server.Interfere(p + "/qor", 1);
  // Empty until the completion callback has run, so that waiting for the answer is separate from
  // checking its value.
  std::optional<DbSnapshot> after;
  int runs = 0;
  // The first run works from 10 and its write is refused with 412, because the other writer has
  // put 1000 there in the meantime. The second run reads 1000 and stores 1005. The step may run
  // more than once, so it must compute its result from the snapshot it is given.
  d.db->Transact(p + "/qor", [&](const DbSnapshot& s) {
    ++runs;
    return DbValue{int64_t{CloudInt(s).value_or(0) + 5}};
  }, [&](const DbSnapshot& s) { after = s; });
  ASSERT_TRUE(d.Until([&] { return after.has_value(); }));
  EXPECT_EQ(server.count("412"), 1);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(after->value, "1005");
  EXPECT_EQ(DumpJson(server.Get(p + "/qor")), "1005");

  // A step over several nodes: one conditional write of all of them at their common node.
  server.Interfere(p + "/r", 2);
  std::optional<bool> stored;
  d.db->RunTransaction(
      [&](const Database::DbReader& read) -> std::optional<Database::DbWrites> {
        const DbSnapshot q = read(p + "/qor"), r = read(p + "/r");
        // A read that faulted gives no value to build on, so the step declines instead of taking
        // the node for a missing one, which counts as 0.
        if (q.faulted || r.faulted) return std::nullopt;
        return Database::DbWrites{{p + "/qor", int64_t{0}}, {p + "/r", int64_t{CloudInt(r).value_or(0) + 1}},
                                  {p + "/k/T1", int64_t{7}}};
      },
      [&](bool s) { stored = s; });
  ASSERT_TRUE(d.Until([&] { return stored.has_value(); }));
  EXPECT_TRUE(*stored);
  // The count runs over the whole test: one refusal from the update above and two from this step.
  // Its third PATCH is accepted and finds 1000 in "r", hence 1001.
  EXPECT_EQ(server.count("412"), 3);
  EXPECT_EQ(DumpJson(server.Get(p)), R"({"k":{"T1":7},"qor":0,"r":1001})");
  EXPECT_EQ(server.count("PATCH"), 3);

  // A step that declines writes nothing and says so.
  stored.reset();
  d.db->RunTransaction([](const Database::DbReader&) { return std::optional<Database::DbWrites>{}; },
                       [&](bool s) { stored = s; });
  ASSERT_TRUE(d.Until([&] { return stored.has_value(); }));
  EXPECT_FALSE(*stored);
}

TEST(RemoteDatabase, ARefusedTokenIsRenewedAndTheRequestSentAgain) {
  FakeGameServer server;
  Device d(server.url());
  ASSERT_EQ(d.SignIn("di@example.org", "pw"), "");
  // The client still holds its old token and learns that it is refused only from the server's
  // answer. One refresh must be enough, and the player stays signed in.
  server.ExpireTokens();
  d.db->Set("p/" + d.uid() + "/g", int64_t{3});
  ASSERT_TRUE(d.Until([&] { return d.db->queued() == 0; }));
  EXPECT_EQ(DumpJson(server.Get("p/" + d.uid() + "/g")), "3");
  EXPECT_EQ(server.count("/auth/refresh"), 1);
  EXPECT_TRUE(d.auth->currentUser());
}

TEST(RemoteDatabase, OfflineWritesAreKeptInOrderAndAppliedOnceWhenTheServerIsBack) {
  FakeGameServer server;
  TempFolder folder("remote-offline");
  std::string uid;
  {
    Device d(server.url(), folder.path.string());
    ASSERT_EQ(d.SignIn("ed@example.org", "pw"), "");
    uid = d.uid();
    const std::string p = "p/" + uid;
    d.db->Set(p + "/g", int64_t{10});
    ASSERT_TRUE(d.Until([&] { return d.db->queued() == 0; }));
    // Reading the whole profile while online is what lets the read of the same node be answered
    // offline further down.
    EXPECT_EQ(d.Read(p).childrenCount, 1);

    server.Stop();
    d.db->Set(p + "/lf", int64_t{9});
    // The device finds out that the server is gone through the failed write of "lf". The writes
    // after this wait are made while it already knows it is offline.
    ASSERT_TRUE(d.Until([&] { return !d.db->online(); }));
    // The values for levels 1 to 5 are 2, 3, 1, 2 and 3, which makes a swapped or lost write
    // visible in the final profile.
    for (int level = 1; level <= 5; ++level) d.db->Set(p + "/l/" + std::to_string(level), int64_t{level % 3 + 1});
    d.db->Set(p + "/g", int64_t{8});
    d.db->Set(p + "/g", int64_t{7});  // the same node twice: the later value is what the server gets
    d.db->Set(p + "/l/5", DbValue{});
    EXPECT_NE(d.db->storageProblem().find("offline"), std::string::npos);
    EXPECT_EQ(d.db->storageFailures(), 0) << "being offline loses nothing";
    // Reads answer from the values seen, this device's own writes included.
    const DbSnapshot seen = d.Read(p);
    EXPECT_FALSE(seen.faulted);
    EXPECT_EQ(seen.Child("g")->value, "7");
    EXPECT_EQ(seen.Child("lf")->value, "9");
    EXPECT_TRUE(d.Read("o/v").faulted) << "what was never seen cannot be answered";
    // Steps need the server: they decline at once.
    std::optional<bool> stored;
    // The step returns an empty set of writes, not nullopt, so the false answer comes from being
    // offline and not from the step declining.
    d.db->RunTransaction([](const Database::DbReader&) { return std::optional<Database::DbWrites>{Database::DbWrites{}}; },
                         [&](bool s) { stored = s; });
    ASSERT_TRUE(d.Until([&] { return stored.has_value(); }));
    EXPECT_FALSE(*stored);
  }
  // The game was closed while offline: the queue is in the data folder.
  std::string queued;
  ASSERT_TRUE(ReadWholeFile((folder.path / "remote-queue.txt").string(), queued));
  EXPECT_NE(queued.find("/l/3"), std::string::npos);

  // Started again and the server back, with the first answer lost after its write was applied.
  server.Start();
  // The client cannot tell a lost answer from a lost write, so it sends the write again under the
  // same id. The server has to recognise the id and not apply the write twice.
  server.LoseAnswers(1);
  Device d(server.url(), folder.path.string());
  // Nine writes were made offline: "lf", five levels, "g" twice and the removal of level 5. The
  // later "g" replaces the earlier one and the removal replaces level 5's value, which leaves
  // seven.
  EXPECT_EQ(d.db->queued(), 7u);
  ASSERT_TRUE(d.Until([&] { return d.db->queued() == 0 && d.db->online(); }, 60));
  EXPECT_EQ(DumpJson(server.Get("p/" + uid)), R"({"g":7,"l":{"1":2,"2":3,"3":1,"4":2},"lf":9})");
  const auto applied = server.applied();
  EXPECT_EQ(applied.size(), 8u);  // the write made online, and the seven kept (two were covered by later ones)
  for (const auto& [id, times] : applied) EXPECT_EQ(times, 1) << id;
  EXPECT_TRUE(d.db->storageProblem().empty());
}

}  // namespace
}  // namespace bc
