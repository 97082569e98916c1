// Web requests: an HTTP GET whose answer reaches the game on the main loop. A
// relative address ("gettime.php") means the game's own time server is not
// set, and the embedded one answers with the current time. A switch for tests
// makes every request fail as if the device were offline.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bc {

class WebRequest {
 public:
  using Done = std::function<void(bool ok, const std::string& body)>;
  WebRequest() = default;
  WebRequest(const WebRequest&) = delete;
  WebRequest& operator=(const WebRequest&) = delete;
  ~WebRequest();

  // Only http and https addresses reach the network.
  void Get(const std::string& url, Done done);
  void offline(bool o) { offline_ = o; }
  // Delivers finished requests; the engine calls it once per frame.
  void Pump();

 private:
  struct Finished {
    Done done;
    bool ok;
    std::string body;
  };
  void Deliver(Done done, bool ok, std::string body);

  std::mutex mutex_;
  std::vector<Finished> finished_;
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  std::vector<Worker> workers_;
  bool offline_ = false;
};

}  // namespace bc
