#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "account/InternetChecker.h"
#include "platform/ui.h"
#include "tests/game_scene_fixture.h"
#include "tests/engine_fixture.h"

namespace bc {
namespace {

// A one-shot HTTP server on 127.0.0.1 that answers one request with the given body.
class LoopbackServer {
 public:
  explicit LoopbackServer(std::string body) : body_(std::move(body)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::listen(fd_, 4);
    thread_ = std::thread([this] {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char buf[2048];
      ::recv(c, buf, sizeof buf, 0);
      const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_.size()) +
                                "\r\nConnection: close\r\n\r\n" + body_;
      ::send(c, reply.data(), reply.size(), 0);
      ::close(c);
    });
  }
  ~LoopbackServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    if (thread_.joinable()) thread_.join();
  }
  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  std::string body_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

struct Checked {
  Engine e{test::QuietConfig()};
  InternetChecker* checker = nullptr;
  int popups = 0;
  Checked() {
    e.resources().RegisterTemplate("Popups/NoInternet", [](World& w) { return w.CreateObject("NoInternet"); });
    e.world().CreateObject("CanvasGlobal");
    checker = e.world().CreateObject("InitScript")->AddComponent<InternetChecker>();
  }
  // Runs one check to its end; -1 when it never answered.
  int Check(bool popup) {
    int result = -1;
    checker->CheckInternet(popup, [&](bool ok) { result = ok; });
    for (int i = 0; i < 600 && result < 0; ++i) {
      e.Frame();
      if (result < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    popups = static_cast<int>(e.world().Find("CanvasGlobal")->children().size());
    return result;
  }
};

TEST(InternetChecker, AnswersFromTheServerTheEmbeddedOneAndOffline) {
  {
    LoopbackServer server("1766500000");
    Checked c;
    c.checker->timeServer = server.address();
    EXPECT_EQ(c.Check(true), 1);
    EXPECT_EQ(c.popups, 0);
  }
  {
    LoopbackServer server("");  // an empty answer counts as no connection
    Checked c;
    c.checker->timeServer = server.address();
    EXPECT_EQ(c.Check(true), 0);
    EXPECT_EQ(c.popups, 1);
  }
  Checked c;
  EXPECT_EQ(c.Check(true), 1);  // no time server set: the embedded one answers
  c.e.web().offline(true);
  EXPECT_EQ(c.Check(false), 0);
  EXPECT_EQ(c.popups, 0);  // no popup when not asked for
  EXPECT_EQ(c.Check(true), 0);
  EXPECT_EQ(c.Check(true), 0);
  EXPECT_EQ(c.popups, 2);  // each failed check opens its own popup
}

// The game scene has its checker: the map asks for a check every time it is
// shown, and the rate prompt asks before it opens; its button opens the store
// page through the device.
TEST(InternetChecker, TheGameSceneChecksOnTheMapAndBeforeTheRatePrompt) {
  for (const bool offline : {false, true}) {
    SCOPED_TRACE(offline ? "offline" : "online");
    test::GameWithPlayer g([offline](test::GameWithPlayer& g) {
      g.e.web().offline(offline);
      g.e.device().recordOnly(true);
    });
    GameObject* cg = g.e.world().Find("CanvasGlobal");
    auto noConnection = [&] {
      int n = 0;
      for (GameObject* c : cg->children()) n += c->name() == "NoInternet";
      return n;
    };
    g.Settle(10);
    EXPECT_EQ(noConnection(), offline ? 1 : 0);
    LevelManager::THIS(g.e)->gameStatus(GameState::Map);  // the map shown again
    g.Settle(10);
    EXPECT_EQ(noConnection(), offline ? 2 : 0);
    g.init().ShowRate();
    g.Settle(10);
    EXPECT_EQ(cg->Find("Rate")->activeSelf(), !offline);
    EXPECT_EQ(noConnection(), offline ? 3 : 0);
    if (offline) continue;
    ASSERT_TRUE(g.e.ui().ClickPath("CanvasGlobal/Rate/Image/Rate"));
    ASSERT_EQ(g.e.device().opened().size(), 1u);
    EXPECT_EQ(g.e.device().opened()[0], g.init().RateURL);
    EXPECT_EQ(g.e.settings().GetInt("Rated"), 1);
  }
}

}  // namespace
}  // namespace bc
