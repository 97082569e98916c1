// Load on one or two bloomchain-server processes sharing a storage: open
// streams, a steady rate of writes, and the time from each write's start to
// its event at a listener (p50, p99), the server's memory per open stream,
// and profile reads a second. Run it on PostgreSQL through
// tests/server/with_postgres.sh:
//   tests/server/with_postgres.sh build/bc_bench_server [--streams N] [--rate W] [--seconds S] [--servers 1|2]
#include <utility>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "tests/server/server_fixture.h"

namespace asio = boost::asio;
namespace http = boost::beast::http;
using bc::test::Call;
using bc::test::ServerProcess;

namespace {

// Writer threads PUT the current steady-clock time as a node's value, and the stream listening on
// that node subtracts it from its own clock on arrival; both ends live in this process, so the two
// readings compare. The phases run in a fixed order: sign-ups, memory, opening the streams, memory
// again, timed writes, reads, report. A single I/O thread handles the streams, while writers and
// then readers share one stop flag.
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Takes the number after the six-character label in the process's status file, which Linux gives
// in kB. The result is 0 when the file can't be opened or has no such line.
long RssKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
  return 0;
}

// A connection kept alive for many requests.
class Client {
 public:
  explicit Client(uint16_t port) : socket_(io_) { socket_.connect({asio::ip::make_address("127.0.0.1"), port}); }
  // Blocks until the whole answer is in, so a connection carries one request at a time. Version 11
  // means HTTP/1.1, which keeps the connection open by default. Network and parse errors throw,
  // since no error code is passed.
  int Send(http::verb v, const std::string& target, const std::string& body, const std::string& token) {
    http::request<http::string_body> req{v, target, 11};
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::authorization, "Bearer " + token);
    req.body() = body;
    // Sets Content-Length from the body, so it must follow the body's assignment.
    req.prepare_payload();
    http::write(socket_, req);
    http::response<http::string_body> res;
    http::read(socket_, buffer_, res);
    return res.result_int();
  }

 private:
  asio::io_context io_;
  asio::ip::tcp::socket socket_;
  // Kept between calls because a read may take in bytes past the current response, and the next
  // read needs them.
  boost::beast::flat_buffer buffer_;
};

struct Player {
  std::string uid, token;
};

}  // namespace

int main(int argc, char** argv) {
  int streams = 1000, rate = 200, seconds = 60, servers = 1;
  // Options come in name and value pairs; an unknown name is skipped with its value, and a last
  // name without a value is ignored.
  for (int k = 1; k + 1 < argc; k += 2) {
    const std::string a = argv[k];
    const int v = std::atoi(argv[k + 1]);
    if (a == "--streams") streams = v;
    else if (a == "--rate") rate = v;
    else if (a == "--seconds") seconds = v;
    else if (a == "--servers") servers = v;
  }
  std::string db = bc::test::FreshPostgres();
  const auto folder = std::filesystem::temp_directory_path() / ("bc-bench-server-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  if (db.empty()) db = "sqlite:" + (folder / "tree.db").string();
  std::vector<std::unique_ptr<ServerProcess>> procs;
  for (int k = 0; k < std::max(1, servers); ++k)
    procs.push_back(std::make_unique<ServerProcess>(db, folder, std::vector<std::string>{"--access-ttl", "3600"}));
  for (auto& p : procs)
    if (!p->running()) return std::cerr << "the server did not start\n", 1;

  // 20 players, each listening on its own nodes: sign-up hashes a password, so few players, many streams.
  const int players = 20;
  std::vector<Player> who;
  for (int k = 0; k < players; ++k) {
    auto r = Call(procs[0]->port(), "POST", "/auth/signup",
                  "{\"email\":\"p" + std::to_string(k) + "@bench.test\",\"password\":\"bench password\"}");
    auto j = r.json();
    if (r.status != 200 || !j) return std::cerr << "sign-up failed: " << r.body << "\n", 1;
    who.push_back({*j->Str("uid"), *j->Str("accessToken")});
    Call(procs[0]->port(), "PUT", "/db/p/" + who.back().uid + ".json",
         R"({"e":"x","d":"25/12/2026","lf":10,"g":10,"qor":0,"v":"f","l":{"1":3,"2":2,"3":1}})",
         {{"Authorization", "Bearer " + who.back().token}});
  }
  // Taken after the sign-ups, so their memory isn't charged to the streams.
  const long rssBefore = RssKb(procs.back()->pid());

  // The streams: one I/O thread for all of them.
  asio::io_context io;
  std::mutex mu;
  std::vector<double> latenciesMs;
  std::atomic<int> opened{0};
  struct Conn {
    asio::ip::tcp::socket socket;
    // Bytes received but not yet closed by a blank line; an event may arrive split over several
    // reads.
    std::string text;
    std::array<char, 4096> buf;
    explicit Conn(asio::io_context& io) : socket(io) {}
  };
  std::vector<std::shared_ptr<Conn>> conns;
  // Each completed read queues the next one, and the captured pointer keeps the Conn and its
  // buffer alive meanwhile. An error ends the chain for that stream alone.
  std::function<void(std::shared_ptr<Conn>)> readMore = [&](std::shared_ptr<Conn> c) {
    c->socket.async_read_some(asio::buffer(c->buf), [&, c](boost::system::error_code ec, size_t n) {
      if (ec) return;
      const int64_t now = NowNs();
      c->text.append(c->buf.data(), n);
      size_t end;
      while ((end = c->text.find("\n\n")) != std::string::npos) {
        const std::string block = c->text.substr(0, end);
        c->text.erase(0, end + 2);
        // HTTP headers end in \r\n\r\n, which holds no \n\n, so they stay in the text until the
        // first event closes. That first block is the one with both, and a stream counts as open
        // once its first event is in.
        if (block.find("\r\n\r\n") != std::string::npos) ++opened;
        const size_t mark = block.find("\"data\":\"t");
        if (mark != std::string::npos) {
          // The offset 9 skips the matched text up to the digits, and atoll stops at the closing
          // quote. A value sent at 1,000,000 and seen at 3,500,000 ns gives 2.5 ms.
          const int64_t sent = std::atoll(block.c_str() + mark + 9);
          std::lock_guard lock(mu);
          latenciesMs.push_back((now - sent) / 1e6);
        }
      }
      readMore(c);
    });
  };
  for (int k = 0; k < streams; ++k) {
    auto c = std::make_shared<Conn>(io);
    const Player& p = who[static_cast<size_t>(k % players)];
    // With two servers, stream 23 belongs to player 3 and listens on the second server. Writes go
    // to the first, so odd streams measure the path between servers too.
    const uint16_t port = procs[static_cast<size_t>(k) % procs.size()]->port();
    c->socket.connect({asio::ip::make_address("127.0.0.1"), port});
    // Held by the write's handler, because the bytes must outlive the asynchronous write.
    auto req = std::make_shared<std::string>("GET /db/p/" + p.uid + "/s/" + std::to_string(k) +
                                             ".json HTTP/1.1\r\nHost: x\r\nAccept: text/event-stream\r\nAuthorization: Bearer " +
                                             p.token + "\r\n\r\n");
    asio::async_write(c->socket, asio::buffer(*req), [req](boost::system::error_code, size_t) {});
    readMore(c);
    conns.push_back(c);
  }
  // Started once the reads are queued, as run() returns at once when it has no work.
  std::thread ioThread([&] { io.run(); });
  while (opened < streams) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long rssAfter = RssKb(procs.back()->pid());

  // Writes at a steady rate from a few connections, each to one stream's node, through the first server.
  std::atomic<bool> stop{false};
  std::atomic<int> writes{0};
  std::vector<std::thread> writers;
  const int writerCount = 4;
  for (int w = 0; w < writerCount; ++w)
    writers.emplace_back([&, w] {
      Client client(procs[0]->port());
      std::mt19937 rng(static_cast<unsigned>(w));
      // Each writer takes a quarter of the rate: at 200 writes a second, one every 20 ms.
      const auto period = std::chrono::nanoseconds(1000000000LL * writerCount / rate);
      auto next = std::chrono::steady_clock::now();
      while (!stop) {
        const int k = static_cast<int>(rng() % static_cast<unsigned>(streams));
        const Player& p = who[static_cast<size_t>(k % players)];
        client.Send(http::verb::put, "/db/p/" + p.uid + "/s/" + std::to_string(k) + ".json",
                    "\"t" + std::to_string(NowNs()) + "\"", p.token);
        ++writes;
        // Counted from the previous due time, not from now, so a slow write shortens the next
        // sleep and the average rate holds.
        next += period;
        std::this_thread::sleep_until(next);
      }
    });
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  stop = true;
  for (auto& t : writers) t.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  // Profile reads as fast as 8 connections can, for 5 s, with the streams still open.
  std::atomic<int> reads{0};
  // Cleared only after the writers are joined; sooner, they could miss the stop and go on writing.
  stop = false;
  std::vector<std::thread> readers;
  for (int r = 0; r < 8; ++r)
    readers.emplace_back([&, r] {
      Client client(procs[static_cast<size_t>(r) % procs.size()]->port());
      const Player& p = who[static_cast<size_t>(r % players)];
      while (!stop) {
        if (client.Send(http::verb::get, "/db/p/" + p.uid + "/l.json", "", p.token) == 200) ++reads;
      }
    });
  std::this_thread::sleep_for(std::chrono::seconds(5));
  stop = true;
  for (auto& t : readers) t.join();

  // Pending reads would keep run() going, so it is stopped explicitly. The join comes before the
  // latencies are copied and the connections destroyed.
  io.stop();
  ioThread.join();
  std::vector<double> l;
  {
    std::lock_guard lock(mu);
    l = latenciesMs;
  }
  std::sort(l.begin(), l.end());
  // Needs the sorted list: for 1,000 samples, 0.5 picks index 500. The min keeps a q of 1 within
  // the list.
  auto pct = [&](double q) { return l.empty() ? 0.0 : l[std::min(l.size() - 1, static_cast<size_t>(q * l.size()))]; };
  std::printf("storage %s, %zu server process(es), %d streams, %d writes/s for %d s\n",
              db.starts_with("sqlite") ? "sqlite" : "postgresql", procs.size(), streams, rate, seconds);
  std::printf("writes %d, events %zu, write-to-event p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", writes.load(), l.size(),
              pct(0.5), pct(0.99), l.empty() ? 0.0 : l.back());
  // Divides by one server's share, since only the last process is measured: 1,000 streams on two
  // servers count as 500.
  std::printf("server memory per open stream %.1f KB (RSS %ld KB before the streams, %ld KB with them)\n",
              (rssAfter - rssBefore) / static_cast<double>(streams / static_cast<int>(procs.size())), rssBefore, rssAfter);
  std::printf("profile reads %.0f a second (8 connections)\n", reads.load() / 5.0);
  procs.clear();
  std::filesystem::remove_all(folder);
  return 0;
}
