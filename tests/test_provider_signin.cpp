// The providers' sign-in buttons with an ID token from a token source: the
// file source's refusals, and sign-ins on bloomchain-server itself with tokens
// of an issuer the test makes (a good one, one signed with another key, an
// expired one).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/engine.h"
#include "platform/files.h"
#include "platform/id_token_source.h"
#include "platform/remote_services.h"
#include "platform/render.h"
#include "platform/ui.h"
#include "scenes/GameScene.h"
#include "tests/engine_fixture.h"
#include "tests/temp_folder.h"
#ifdef BC_SERVER_PATH
#include "tests/remote_device.h"
#include "tests/remote_server_process.h"
#include "server/ledger.h"
#include "server/storage.h"
#include "tests/server/test_issuer.h"
#include "tests/shell.h"
#endif

namespace bc {
namespace {

using test::TempFolder;

// Checks sign-in with an ID token read from a file, first against the file source alone and then
// through the game's start screen. WriteToken makes each token file, FileIdTokenSource::Open takes
// or refuses it, and an engine holding the source gets the token from it when a provider button is
// clicked. With the embedded sign-in the click opens the account dialog instead. When
// BC_SERVER_PATH is defined, ProviderScreen joins an engine, a token file and a server connection,
// and the last test follows one account from that screen to a second device and the simulator.
void WriteToken(const std::filesystem::path& path, const std::string& text, mode_t mode) {
  // The temporary stream closes at the end of this statement, so the text is on file before the
  // mode is set. The explicit chmod makes the mode exact whatever the umask is.
  std::ofstream(path) << text;
  ::chmod(path.c_str(), mode);
}

TEST(IdTokenFile, IsReadOnceAndRefusedWhenOthersMayReadItOrItHoldsNoToken) {
  TempFolder folder("id-token-file");
  const std::string jwt = "eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiJ4In0.c2ln";
  struct Case {
    const char* what;
    std::string text;
    mode_t mode;
    const char* refusal;  // nullptr: taken
  } cases[] = {
      {"a token of its owner's alone", jwt + "\n", 0600, nullptr},
      {"a token others may read", jwt, 0644, "may be read by others"},
      {"a token the group may read", jwt, 0640, "may be read by others"},
      {"not a JWT", "hello there", 0600, "holds no ID token"},
      {"an empty file", "", 0600, "holds no ID token"},
      {"far too large", std::string(40000, 'a'), 0600, "larger than an ID token"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = folder.path / "token";
    // Each case starts without a file, so neither the text nor the mode of the case before carries
    // over.
    std::filesystem::remove(path);
    WriteToken(path, c.text, c.mode);
    std::string error;
    auto source = FileIdTokenSource::Open(path.string(), &error);
    if (!c.refusal) {
      ASSERT_TRUE(source) << error;
      // Read once: the file going away changes nothing; the token comes on Pump, not in the call.
      std::filesystem::remove(path);
      // A starting value that is no token tells "not called yet" apart from a call with an empty
      // token.
      std::string got = "none";
      source->Request("Facebook", [&](std::string t, const std::string&) { got = t; });
      EXPECT_EQ(got, "none");
      source->Pump();
      // The file held the token plus a newline; the bare token is expected back, so the line end
      // must have been dropped.
      EXPECT_EQ(got, jwt);
      continue;
    }
    EXPECT_FALSE(source);
    // The 40000 letters hold no token either, yet their case expects the size message, so size has
    // to be judged before content.
    EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
  }
  std::string error;
  EXPECT_FALSE(FileIdTokenSource::Open((folder.path / "missing").string(), &error));
  EXPECT_FALSE(FileIdTokenSource::Open(folder.path.string(), &error));
  // Both calls above write to the same string; this looks at the later one, where the path is a
  // folder.
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

TEST(IdTokenFile, WithoutASignInThatTakesTokensTheButtonsOpenTheAccountDialog) {
  TempFolder folder("id-token-embedded");
  // Three short parts joined by dots are enough for Open; the content is not verified here.
  WriteToken(folder.path / "token", "a.b.c", 0600);
  std::string error;
  auto source = FileIdTokenSource::Open((folder.path / "token").string(), &error);
  ASSERT_TRUE(source) << error;
  Engine e{test::QuietConfig()};
  // The engine gets a plain pointer while source keeps ownership. As source is declared before e,
  // it outlives the engine even when an assertion leaves the test early.
  e.idTokens(source.get());
  RegisterGameScenes(e, nullptr);
  e.LoadSceneNow("main");
  e.Frame();
  ASSERT_TRUE(e.ui().ClickPath("Canvas/FsignInButton"));
  e.RunFrames(2);
  GameObject* dialog = e.world().Find("Canvas/AccountDialog");
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->activeSelf()) << "the embedded sign-in takes local accounts";
  e.idTokens(nullptr);
}

#ifdef BC_SERVER_PATH
// The start screen of a game on the server, its buttons fed by a token file.
struct ProviderScreen {
  Engine e;
  std::unique_ptr<FileIdTokenSource> tokens;
  std::unique_ptr<RemoteServices> remote;
  ProviderScreen(const std::string& url, const std::filesystem::path& folder, const std::string& token)
      : e([&] {
          // The settings folder has to be in the config before the engine is constructed, hence a
          // lambda in the initializer. The kept session is later looked for in this same folder.
          EngineConfig c = test::QuietConfig();
          c.openSettings = true;
          c.settingsFolder = folder.string();
          return c;
        }()) {
    // Capturing starts before the token is read and the server plugged in, so the later search of
    // the log for the token covers those steps too.
    e.log().capture(true);
    WriteToken(folder / "token", token, 0600);
    std::string error;
    tokens = FileIdTokenSource::Open((folder / "token").string(), &error);
    remote = RemoteServices::Plug(e, url, &error);
    e.idTokens(tokens.get());
    RegisterGameScenes(e, nullptr);
    e.LoadSceneNow("main");
    e.Frame();
  }
  ~ProviderScreen() {
    // The token source is declared after the engine and so is destroyed first; the engine must let
    // go of it before that.
    e.idTokens(nullptr);
    remote.reset();
  }
  bool Shown(const std::string& path) {
    GameObject* o = e.world().Find(path);
    return o && o->activeInHierarchy();
  }
  std::string AccountLine() {
    // A missing object gives a text no case expects, so the comparison fails with a readable
    // message instead of a null dereference.
    GameObject* o = e.world().Find("Canvas/Account");
    return o ? o->GetComponent<Text>()->text : std::string("(missing)");
  }
  // Runs frames until the condition holds and the remote side is idle in the same pass, or the
  // time is up. At least one frame normally runs before the condition is asked, so a click made
  // just before gets handled. The steady clock keeps the limit independent of changes to the
  // system time.
  bool Until(const std::function<bool()>& done, double seconds = 5) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      e.Frame();
      if (done() && !remote->busy()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
};

TEST(ProviderSignIn, AGoodTokenSignsInOnTheServerAndABadOneShowsTheServersReason) {
  TempFolder folder("provider-signin");
  test::TestIssuer issuer;
  test::ServerProcess server(folder.path, 0,
                             {"--oidc-issuers", issuer.WriteConfig(folder.path, "https://issuer.test", "bloomchain-app")});
  ASSERT_TRUE(server.Start()) << server.log();
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  auto claims = [&](int64_t exp) {
    // The issuer and audience repeat those given to WriteConfig, which leaves the signature and
    // the expiry as the things that differ between the cases.
    return "{\"iss\":\"https://issuer.test\",\"aud\":\"bloomchain-app\",\"sub\":\"kim-1\",\"email\":\"kim@example.org\","
           "\"exp\":" + std::to_string(exp) + ",\"iat\":" + std::to_string(now) + "}";
  };
  EVP_PKEY* stranger = EVP_RSA_gen(2048);
  struct Refused {
    const char* what;
    const char* button;
    std::string token;
    const char* shown;
  } refused[] = {
      {"another key's signature", "Canvas/SignInButton", issuer.IdToken(claims(now + 600), stranger),
       "Google sign-in failed:\nthe token's signature does not verify"},
      {"expired", "Canvas/FsignInButton", issuer.IdToken(claims(now - 3600)), "Facebook sign-in failed:\nthe ID token has expired"},
  };
  // The key can go now: the tokens in the table are finished strings, already signed.
  EVP_PKEY_free(stranger);
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.what);
    // A folder per case, named after it, keeps one case's token file and settings away from the
    // next.
    const auto dir = folder.path / r.what;
    std::filesystem::create_directories(dir);
    ProviderScreen s(server.url(), dir, r.token);
    ASSERT_TRUE(s.e.ui().ClickPath(r.button));
    ASSERT_TRUE(s.Until([&] { return s.AccountLine() == r.shown; })) << s.AccountLine();
    EXPECT_FALSE(s.e.auth().currentUser());
    EXPECT_FALSE(s.Shown("Canvas/AccountDialog"));
    // The button is still there after a refusal, so the player can try again.
    EXPECT_TRUE(s.Shown("Canvas/SignInButton"));
  }

  const std::string good = issuer.IdToken(claims(now + 600));
  std::string uid;
  {
    const auto dir = folder.path / "good";
    std::filesystem::create_directories(dir);
    ProviderScreen s(server.url(), dir, good);
    ASSERT_TRUE(s.e.ui().ClickPath("Canvas/SignInButton"));
    ASSERT_TRUE(s.Until([&] { return s.e.auth().currentUser().has_value(); }));
    uid = s.e.auth().currentUser()->userId;
    EXPECT_EQ(s.e.auth().currentUser()->email, "kim@example.org");
    EXPECT_NE(s.AccountLine().find("Email: kim@example.org"), std::string::npos) << s.AccountLine();
    EXPECT_TRUE(s.Shown("Canvas/Play"));
    // The new player's import wrote the starting lives and gems to the server.
    ASSERT_TRUE(s.Until([&] { return s.e.database().storageFailures() == 0 && !s.remote->busy(); }));
    // A balance another device won, as the server's ledger keeps it.
    std::string error;
    auto storage = server::OpenStorage("sqlite:" + (folder.path / "server.db").string(), &error);
    ASSERT_TRUE(storage) << error;
    ASSERT_TRUE(storage->Run(
        [&](server::Transaction& tx) {
          // The 3 posted here is the figure the second device and the simulator must both show at
          // the end.
          return server::Post(tx, uid, server::LedgerEntry{0, "level", 3, "a win on another device", "win:elsewhere", 0}).ok;
        },
        &error))
        << error;
    // The session is kept as a password sign-in's: the refresh token, the owner's alone; the ID token nowhere.
    std::string kept;
    ASSERT_TRUE(ReadWholeFile((dir / "remote-session.txt").string(), kept));
    struct stat info {};
    ASSERT_EQ(::stat((dir / "remote-session.txt").c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries, leaving only the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_NE(kept.find(uid), std::string::npos);
    // The part after the last dot, as "c" in "a.b.c". Any verbatim copy of the whole token would
    // contain it, so its absence rules such a copy out.
    const std::string signature = good.substr(good.rfind('.') + 1);
    EXPECT_EQ(kept.find(signature), std::string::npos);
    for (const std::string& line : s.e.log().lines()) EXPECT_EQ(line.find(signature), std::string::npos) << line;
  }
  EXPECT_EQ(server.log().find(good.substr(good.rfind('.') + 1)), std::string::npos);

  // Another device of the same provider account finds the profile there.
  test::Device other(server.url());
  // Three states: no value while unanswered, an empty string for success, otherwise the error
  // text.
  std::optional<std::string> answer;
  other.auth->SignInWithIdToken("Google", good, [&](const std::optional<AuthUser>& u, const std::string& e) { answer = u ? "" : e; });
  ASSERT_TRUE(other.Until([&] { return answer.has_value(); }));
  ASSERT_EQ(*answer, "");
  // The same provider account has to lead to the same uid, not to a second player.
  EXPECT_EQ(other.uid(), uid);
  const DbSnapshot profile = other.Read("p/" + uid);
  EXPECT_EQ(DumpJson(other.db->SeenJson("p/" + uid + "/qor")), "3");
  EXPECT_TRUE(profile.Child("g") && profile.Child("lf")) << DumpJson(other.db->SeenJson("p/" + uid));

  // The simulator's --id-token-file presses the Google button with it: the same account's balance shows.
  WriteToken(folder.path / "sim-token", good, 0600);
  const auto [status, out] = test::Shell(std::string(BC_SIM_PATH) + " --level 1 --max-moves 1 --bot greedy --server " +
                                         server.url() + " --id-token-file " + (folder.path / "sim-token").string());
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("\"event\":\"end\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"qor\":3"), std::string::npos) << out;
}
#endif

}  // namespace
}  // namespace bc
