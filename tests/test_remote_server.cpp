// The game server's clients against bloomchain-server itself: the offline
// queue across a killed server, a listener that hears a balance change at
// once, two devices' updates of one node, and tokens that expire.
#ifdef BC_SERVER_PATH
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "tests/remote_device.h"
#include "tests/remote_server_process.h"
#include "tests/temp_folder.h"

namespace bc {
namespace {

using test::Device;
using test::ServerProcess;
using test::TempFolder;

int Count(const std::string& text, const std::string& fragment) {
  int n = 0;
  for (size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1)) ++n;
  return n;
}

TEST(RemoteServer, WritesMadeWhileTheServerIsDownAreAppliedOnceInOrderWhenItIsBack) {
  TempFolder folder("remote-server-offline");
  ServerProcess server(folder.path);
  ASSERT_TRUE(server.Start()) << server.log();
  Device d(server.url(), folder.path.string());
  ASSERT_EQ(d.SignIn("gus@example.org", "a long password"), "");
  const std::string p = "p/" + d.uid();
  d.db->Set(p + "/g", int64_t{10});
  ASSERT_TRUE(d.Until([&] { return d.db->queued() == 0; }));
  std::vector<std::string> heard;
  d.db->Listen(p + "/g", [&](const DbSnapshot& s) { heard.push_back(s.faulted ? "faulted" : s.value); });
  ASSERT_TRUE(d.Until([&] { return !d.db->busy(); }));

  server.Kill();
  d.db->Set(p + "/lf", int64_t{9});
  ASSERT_TRUE(d.Until([&] { return !d.db->online(); }));
  for (int k = 1; k <= 4; ++k) d.db->Set(p + "/n/" + std::to_string(k), int64_t{k});
  d.db->Set(p + "/g", int64_t{6});
  EXPECT_EQ(d.Read(p + "/g").value, "6") << "the values seen answer while offline";
  EXPECT_EQ(d.db->queued(), 6u);

  ASSERT_TRUE(server.Start()) << server.log();
  ASSERT_TRUE(d.Until([&] { return d.db->queued() == 0 && d.db->online() && !d.db->busy(); }, 40));
  Device other(server.url());
  ASSERT_EQ(other.SignIn("gus@example.org", "a long password"), "");
  other.Read(p);
  EXPECT_EQ(DumpJson(other.db->SeenJson(p)), R"({"g":6,"lf":9,"n":{"1":1,"2":2,"3":3,"4":4}})");
  // The listener came back with the server and heard the value sent after it.
  EXPECT_EQ(heard.back(), "6");
  // Each kept write reached the server once, in the order made ("g" was written once before).
  const std::string log = server.log();
  size_t last = 0;
  for (const char* node : {"lf", "n/1", "n/2", "n/3", "n/4", "g"}) {
    const std::string line = "PUT /db/" + p + "/" + std::string(node) + ".json 200";
    EXPECT_EQ(Count(log, line), node == std::string("g") ? 2 : 1) << node << "\n" << log;
    const size_t at = log.rfind(line);
    EXPECT_GT(at, last) << node;
    last = at;
  }
}

// (The gems: the balance is the server's to change, through won levels.)
TEST(RemoteServer, AListenerHearsAProfileChangeAtOnceAndUpdatesFromTwoDevicesBothCount) {
  TempFolder folder("remote-server-listen");
  ServerProcess server(folder.path);
  ASSERT_TRUE(server.Start()) << server.log();
  Device a(server.url()), b(server.url());
  ASSERT_EQ(a.SignIn("hal@example.org", "a long password"), "");
  ASSERT_EQ(b.SignIn("hal@example.org", "a long password"), "");
  const std::string p = "p/" + a.uid();
  std::string seen;
  b.db->Listen(p + "/g", [&](const DbSnapshot& s) { seen = s.faulted ? "faulted" : s.exists ? s.value : "none"; });
  ASSERT_TRUE(b.Until([&] { return seen == "none" && !b.db->busy(); }));
  a.db->Set(p + "/g", int64_t{25});
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(a.Until([&] { return a.db->queued() == 0; }));
  ASSERT_TRUE(b.Until([&] { return seen == "25"; }, 2));
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(500));

  // Both devices add to one node at the same time: every update counts once.
  int answered = 0;
  for (int i = 0; i < 8; ++i)
    for (Device* d : {&a, &b})
      d->db->Transact(p + "/ts", [](const DbSnapshot& s) { return DbValue{int64_t{CloudInt(s).value_or(0) + 1}}; },
                      [&](const DbSnapshot& s) { answered += s.faulted ? 100 : 1; });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (answered < 16 && std::chrono::steady_clock::now() < end) {
    a.Pump();
    b.Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(answered, 16);
  EXPECT_EQ(b.Read(p + "/ts").value, "16");
}

TEST(RemoteServer, ExpiringTokensAreRenewedAndListenersComeBack) {
  TempFolder folder("remote-server-ttl");
  ServerProcess server(folder.path, 2);
  ASSERT_TRUE(server.Start()) << server.log();
  Device a(server.url()), b(server.url());
  ASSERT_EQ(a.SignIn("ida@example.org", "a long password"), "");
  ASSERT_EQ(b.SignIn("ida@example.org", "a long password"), "");
  const std::string p = "p/" + a.uid();
  std::string seen;
  b.db->Listen(p + "/g", [&](const DbSnapshot& s) { seen = s.faulted ? "faulted" : s.value; });
  for (int round = 1; round <= 2; ++round) {
    // Each round outlives a token.
    a.Until([] { return false; }, 1.2);
    b.Until([] { return false; }, 1.2);
    a.db->Set(p + "/g", int64_t{round});
    ASSERT_TRUE(a.Until([&] { return a.db->queued() == 0 && !a.db->busy(); })) << round;
    ASSERT_TRUE(b.Until([&] { return seen == std::to_string(round); })) << round << " " << seen;
  }
  EXPECT_EQ(a.db->storageFailures() + b.db->storageFailures(), 0);
  EXPECT_TRUE(a.auth->currentUser() && b.auth->currentUser());
}

}  // namespace
}  // namespace bc
#endif
