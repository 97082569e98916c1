// The game server's transport on the desktop and in the simulator: libcurl's
// multi interface, moved on by Poll on the game's frame; no threads of ours.
#include <curl/curl.h>

#include <map>
#include <memory>

#include "platform/remote_http.h"

namespace bc {
namespace {

// transfers_ owns a transfer from Start until Poll takes it out. Curl's callbacks only fill in the
// Transfer; the caller's own callbacks run from Poll.
class CurlTransport : public HttpTransport {
 public:
  CurlTransport() {
    // Curl's global set-up runs once for the process. If it fails, multi_ stays null and requests
    // end with an error.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (ready) multi_ = curl_multi_init();
  }
  ~CurlTransport() override {
    for (auto& [handle, t] : transfers_) Drop(handle);
    if (multi_) curl_multi_cleanup(multi_);
  }

  void Send(HttpRequest request, Done done) override {
    auto t = std::make_unique<Transfer>();
    t->done = std::move(done);
    Start(std::move(t), request, false);
  }

  int Open(HttpRequest request, OnEvent event, OnEnd end) override {
    auto t = std::make_unique<Transfer>();
    t->event = std::move(event);
    t->end = std::move(end);
    t->id = next_++;
    // Read now, as Start takes the Transfer over.
    const int id = t->id;
    request.headers.emplace_back("Accept", "text/event-stream");
    Start(std::move(t), request, true);
    return id;
  }

  void Close(int id) override {
    for (auto& [handle, t] : transfers_)
      if (t->id == id) t->closed = true;  // removed on the next Poll, never inside a callback
  }

  // First curl is moved on and the tables brought up to date, then callbacks run from local lists,
  // events before endings, so a stream hears its last events before its end.
  void Poll() override {
    int running = 0;
    if (multi_) curl_multi_perform(multi_, &running);
    std::vector<std::function<void()>> calls;
    for (auto& [handle, t] : transfers_)
      for (auto& [event, data] : t->events)
        if (!t->closed) calls.push_back([t = t.get(), e = event, d = data] {
          // Looked at again, as a callback run just before may have closed this stream.
          if (!t->closed) t->event(e, d);
        });
    for (auto& [handle, t] : transfers_) t->events.clear();
    int left = 0;
    std::vector<CURL*> finished;
    while (CURLMsg* m = multi_ ? curl_multi_info_read(multi_, &left) : nullptr)
      if (m->msg == CURLMSG_DONE) {
        auto it = transfers_.find(m->easy_handle);
        if (it == transfers_.end()) continue;
        Transfer& t = *it->second;
        // Status 0 means no complete answer came, even if a status line had arrived.
        t.response.status = 0;
        if (m->data.result == CURLE_OK) {
          long status = 0;
          curl_easy_getinfo(m->easy_handle, CURLINFO_RESPONSE_CODE, &status);
          t.response.status = static_cast<int>(status);
        } else {
          t.response.error = curl_easy_strerror(m->data.result);
        }
        // A stream that ends after it was accepted is a lost connection.
        if (t.stream && t.accepted) t.response.status = 0;
        // Removed only after the queue is read: taking a handle out of multi_ invalidates the
        // message m points at.
        finished.push_back(m->easy_handle);
      }
    std::vector<std::unique_ptr<Transfer>> ended;
    for (auto& t : failed_) ended.push_back(std::move(t));
    failed_.clear();
    for (CURL* h : finished) {
      auto it = transfers_.find(h);
      // The Transfer must outlive its table entry: the collected calls point at it and its own
      // ending is still to be reported.
      ended.push_back(std::move(it->second));
      transfers_.erase(it);
      curl_multi_remove_handle(multi_, h);
      curl_easy_cleanup(h);
    }
    for (auto it = transfers_.begin(); it != transfers_.end();) {
      if (!it->second->closed) {
        ++it;
        continue;
      }
      // The handle goes first, as it still points at the Transfer and header list that the erase
      // frees.
      Drop(it->first);
      it = transfers_.erase(it);
    }
    // Callbacks may start or close transfers: they run once the tables are settled.
    for (auto& c : calls) c();
    for (auto& t : ended) {
      if (t->closed) continue;
      if (t->stream) t->end(t->response);
      else t->done(t->response);
    }
  }

 private:
  // Curl holds a raw pointer to this, so it must keep its address while the handle lives. Send
  // sets done; Open sets event and end.
  struct Transfer {
    int id = 0;
    bool stream = false, accepted = false, closed = false;
    Done done;
    OnEvent event;
    OnEnd end;
    HttpResponse response;
    SseParser parser;
    std::vector<std::pair<std::string, std::string>> events;
    curl_slist* headers = nullptr;
    CURL* handle = nullptr;
    ~Transfer() { curl_slist_free_all(headers); }
  };

  // 32 MiB; a body of exactly that size is still taken.
  static constexpr size_t kMaxBody = 32 << 20;

  // Returning less than n makes curl abort the transfer, which Poll then reports with status 0.
  static size_t Write(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // Decided at the first data: "text/event-stream; charset=utf-8" with status 200 passes. Any
    // other answer is gathered as a body, so a refusal reaches end with its status and text.
    if (t->stream && !t->accepted) {
      long status = 0;
      curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &status);
      char* type = nullptr;
      curl_easy_getinfo(t->handle, CURLINFO_CONTENT_TYPE, &type);
      t->accepted = status == 200 && type && std::string(type).starts_with("text/event-stream");
    }
    if (t->stream && t->accepted) {
      // Curl may cut the data in the middle of an event, so the parser lives in the Transfer
      // between calls.
      for (auto& e : t->parser.Feed(std::string_view(data, n))) t->events.push_back(std::move(e));
      return t->parser.overflowed() ? 0 : n;
    }
    if (t->response.body.size() + n > kMaxBody) return 0;
    t->response.body.append(data, n);
    return n;
  }

  static size_t Header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string line(data, size * count);
    // For example, 'ETag: "v7"' and its line end give '"v7"', quotes kept.
    if (line.size() > 5 && (line.starts_with("ETag:") || line.starts_with("etag:") || line.starts_with("Etag:"))) {
      std::string v = line.substr(5);
      while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.erase(0, 1);
      while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' ')) v.pop_back();
      t->response.etag = v;
    }
    if (line.starts_with("HTTP/")) t->response.etag.clear();  // a new answer (after 100 Continue)
    return size * count;
  }

  void Start(std::unique_ptr<Transfer> t, const HttpRequest& r, bool stream) {
    t->stream = stream;
    CURL* h = multi_ ? curl_easy_init() : nullptr;
    if (!h) {
      t->response.error = "no HTTP client";
      // Reported by the next Poll, so the caller is not called back from inside Send or Open.
      failed_.push_back(std::move(t));
      return;
    }
    t->handle = h;
    curl_easy_setopt(h, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
    if (stream) {
      // The server sends a keep-alive every 30 s: a silent minute is a dead connection.
      curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
      // Two keep-alives missed, at 30 and 60 s, and 15 s to spare. A stream gets no limit on its
      // total time.
      curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 75L);
    } else {
      // Covers the whole request, connecting included.
      curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 20000L);
    }
    // This changes only the method word sent; the options below set how curl behaves, such as
    // expecting no body after HEAD.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    if (r.method == "GET") curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    if (r.method == "HEAD") curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    if (!r.body.empty() || r.method == "PUT" || r.method == "PATCH" || r.method == "POST") {
      // The size must be set before COPYPOSTFIELDS, which copies that many bytes at once. A copy
      // is needed because the request is gone before Poll sends it.
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
      curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, r.body.c_str());
      t->headers = curl_slist_append(t->headers, "Content-Type: application/json");
    }
    // The empty header keeps curl from sending "Expect: 100-continue" and waiting before a larger
    // body.
    t->headers = curl_slist_append(t->headers, "Expect:");
    for (const auto& [k, v] : r.headers) t->headers = curl_slist_append(t->headers, (k + ": " + v).c_str());
    // Curl does not copy the list, so the Transfer keeps it until the handle is cleaned up.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, t->headers);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Write);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, Header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, t.get());
    curl_multi_add_handle(multi_, h);
    // The move leaves the Transfer at the address curl was given above.
    transfers_[h] = std::move(t);
  }

  // Leaves the table entry to the caller, so loops over transfers_ can use it.
  void Drop(CURL* h) {
    curl_multi_remove_handle(multi_, h);
    curl_easy_cleanup(h);
  }

  CURLM* multi_ = nullptr;
  std::map<CURL*, std::unique_ptr<Transfer>> transfers_;
  std::vector<std::unique_ptr<Transfer>> failed_;
  int next_ = 1;
};

}  // namespace

std::unique_ptr<HttpTransport> MakeHttpTransport() { return std::make_unique<CurlTransport>(); }

}  // namespace bc
