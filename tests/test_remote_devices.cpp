// Two devices on one account of a game server: two simulator processes, each
// with its own settings folder, share stars, lives, gems and the balance. Run
// against the test's small server and against bloomchain-server itself.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/files.h"
#include "tests/remote_device.h"
#include "tests/remote_fake_server.h"
#include "tests/remote_server_process.h"
#include "tests/shell.h"
#include "tests/sim_fixture.h"
#include "tests/temp_folder.h"

namespace bc {
namespace {

using test::Device;
using test::FakeGameServer;
using test::Shell;
using test::TempFolder;

using test::Field;
using test::kLevel;
using test::kWin;

std::vector<std::string> Lines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);)
    if (l.starts_with("{")) lines.push_back(l);
  return lines;
}

// The profile as the server holds it, read by a third device of the player.
Json Profile(const std::string& url, const std::string& email, const std::string& password, std::string& uid) {
  Device d(url);
  if (!d.SignIn(email, password).empty()) return {};
  uid = d.uid();
  d.Read("p/" + uid);
  return d.db->SeenJson("p/" + uid);
}

// Both devices win level 1 with the greedy bot, as a player would (the server
// pays a win it can play again from the attempt's recording).
void TwoDevices(const std::string& url, const std::filesystem::path& root) {
  auto device = [&](const std::string& name) {
    std::filesystem::create_directories(root / name);
    return Shell(std::string(BC_SIM_PATH) + " --server " + url + " --account fay@example.org --password 's3cret pw'" +
                 " --settings-dir " + (root / name).string() + " --level 1 --seed 3 --bot greedy");
  };

  const auto [statusA, outA] = device("a");
  ASSERT_EQ(statusA, 0) << outA;
  const auto a = Lines(outA);
  ASSERT_FALSE(a.empty()) << outA;
  ASSERT_EQ(Field(a.back(), "state"), "Win") << outA;
  std::string uid;
  const Json profile = Profile(url, "fay@example.org", "s3cret pw", uid);
  ASSERT_FALSE(uid.empty());
  EXPECT_EQ(DumpJson(*profile.Find("l")), "{\"1\":" + Field(a.back(), "stars") + "}") << DumpJson(profile);
  ASSERT_TRUE(profile.Find("qor") && profile.Find("g") && profile.Find("lf")) << DumpJson(profile);
  EXPECT_GT(profile.Find("qor")->number, 0);
  EXPECT_EQ(Field(a.back(), "qor"), std::to_string(profile.Find("qor")->number));
  EXPECT_EQ(Field(a.back(), "gems"), std::to_string(profile.Find("g")->number));
  EXPECT_EQ(Field(a.back(), "lifes"), std::to_string(profile.Find("lf")->number));

  // The second device starts from the cloud: the won level's stars, the lives, gems and balance.
  const auto [statusB, outB] = device("b");
  ASSERT_EQ(statusB, 0) << outB;
  const auto b = Lines(outB);
  ASSERT_FALSE(b.empty()) << outB;
  EXPECT_EQ(Field(b.front(), "qor"), std::to_string(profile.Find("qor")->number)) << b.front();
  EXPECT_EQ(Field(b.front(), "gems"), std::to_string(profile.Find("g")->number)) << b.front();
  // (less the life that starting the level took)
  EXPECT_EQ(Field(b.front(), "lifes"), std::to_string(profile.Find("lf")->number - 1)) << b.front();
  std::string settings;
  ASSERT_TRUE(ReadWholeFile((root / "b" / "settings.txt").string(), settings));
  EXPECT_NE(settings.find("Level.001.StarsCount"), std::string::npos) << settings;
  // Winning the same stars again pays nothing more.
  EXPECT_EQ(Field(b.back(), "qor"), std::to_string(profile.Find("qor")->number)) << b.back();
  // and what it changed reached the server.
  EXPECT_EQ(Field(b.back(), "lifes"), std::to_string(Profile(url, "fay@example.org", "s3cret pw", uid).Find("lf")->number))
      << b.back();
  // Neither device kept the password.
  for (const char* d : {"a", "b"})
    for (const auto& f : std::filesystem::directory_iterator(root / d)) {
      std::string text;
      if (ReadWholeFile(f.path().string(), text)) {
        EXPECT_EQ(text.find("s3cret"), std::string::npos) << f.path();
      }
    }
}

TEST(RemoteDevices, TwoSimulatorsOnOneAccountShareStarsLivesGemsAndBalance) {
  FakeGameServer server;
  TempFolder folder("remote-devices");
  TwoDevices(server.url(), folder.path);
}

#ifdef BC_SERVER_PATH
TEST(RemoteDevices, TheSameOnBloomchainServer) {
  TempFolder folder("remote-devices-server");
  test::ServerProcess server(folder.path);
  ASSERT_TRUE(server.Start()) << server.log();
  TwoDevices(server.url(), folder.path);
}
#endif

}  // namespace
}  // namespace bc
