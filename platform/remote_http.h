// HTTP for the game server's clients: requests whose answers, and streams of
// server-sent events whose events, reach the caller only from Poll, which the
// services call on the game's frame. libcurl's multi interface natively (no
// thread at all), the page's fetch in the browser.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace bc {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

struct HttpResponse {
  int status = 0;  // 0: no answer (the server cannot be reached)
  std::string body;
  std::string etag;
  std::string error;  // why there was no answer
};

class HttpTransport {
 public:
  using Done = std::function<void(const HttpResponse&)>;
  using OnEvent = std::function<void(const std::string& event, const std::string& data)>;
  // The stream ended: status 0 when the connection was lost, else the
  // status of an answer that was no stream (a refusal), with its body.
  using OnEnd = std::function<void(const HttpResponse&)>;
  virtual ~HttpTransport() = default;
  virtual void Send(HttpRequest request, Done done) = 0;
  // Opens a stream of server-sent events; returns its id for Close.
  virtual int Open(HttpRequest request, OnEvent event, OnEnd end) = 0;
  // Ends a stream; nothing more is heard of it.
  virtual void Close(int id) = 0;
  // Moves the transfers on and delivers what has arrived. Never blocks.
  virtual void Poll() = 0;
};

// The platform's transport: libcurl natively, fetch and streams in the browser.
std::unique_ptr<HttpTransport> MakeHttpTransport();

// Splits a stream of server-sent events into (event, data) pairs; comments
// (the keep-alive ":" lines) are dropped, several data lines are joined by "\n".
class SseParser {
 public:
  // The events completed by these bytes.
  std::vector<std::pair<std::string, std::string>> Feed(std::string_view bytes);
  // More than this many bytes without an event ends the stream (a bad peer).
  static constexpr size_t kMaxEventBytes = 16 << 20;
  bool overflowed() const { return overflowed_; }

 private:
  std::string line_, event_, data_;
  bool hasData_ = false, overflowed_ = false;
  size_t pending_ = 0;
};

// A server address the clients may use: http or https with a host, and plain
// http only to this machine (a password and tokens never cross a network in
// the clear). "" when it is fine, else why not.
std::string ServerAddressProblem(const std::string& url);

}  // namespace bc
