/*
 * Runs each HTTP GET on a thread of its own and brings the answer back to whichever thread calls
 * Pump. Get either queues an answer at once or starts a worker that blocks in Fetch; both ways end
 * in Deliver, which appends to the one list guarded by the mutex. Pump takes that list and runs
 * the callbacks, so no callback runs inside Get.
 */
#include "platform/web.h"

#include <curl/curl.h>

#include <ctime>

namespace bc {
namespace {

size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

bool Fetch(const std::string& url, std::string& body) {
  // The static runs libcurl's global setup once, even when several workers get here together; a
  // failure is remembered and fails later requests too.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!ready) return false;
  CURL* curl = curl_easy_init();
  if (!curl) return false;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  long status = 0;
  const bool ok = curl_easy_perform(curl) == CURLE_OK &&
                  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status >= 200 && status < 300;
  curl_easy_cleanup(curl);
  return ok;
}

}  // namespace

WebRequest::~WebRequest() {
  // Workers call Deliver on this object, so they must end before its mutex and list are destroyed.
  for (auto& w : workers_)
    if (w.thread.joinable()) w.thread.join();
}

void WebRequest::Deliver(Done done, bool ok, std::string body) {
  std::lock_guard<std::mutex> lock(mutex_);
  finished_.push_back({std::move(done), ok, std::move(body)});
}

void WebRequest::Get(const std::string& url, Done done) {
  if (offline_) {
    Deliver(std::move(done), false, "");
    return;
  }
  if (url.find("://") == std::string::npos) {
    // No time server set: the embedded one answers the probe with the time.
    Deliver(std::move(done), true, std::to_string(static_cast<long long>(std::time(nullptr))));
    return;
  }
  if (!url.starts_with("http://") && !url.starts_with("https://")) {
    Deliver(std::move(done), false, "");
    return;
  }
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::thread t([this, url, done = std::move(done), finished]() mutable {
    std::string body;
    const bool ok = Fetch(url, body);
    Deliver(std::move(done), ok, std::move(body));
    // Set last: once Pump sees it, the thread has only to return, so the join is brief.
    finished->store(true);
  });
  workers_.push_back({std::move(t), finished});
}

void WebRequest::Pump() {
  std::vector<Finished> due;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Callbacks run outside the lock, so one may call Get without deadlock; an answer queued that
    // way waits for the next Pump.
    due.swap(finished_);
  }
  for (auto& f : due)
    if (f.done) f.done(f.ok, f.body);
  // Threads that have handed over their answer are joined; the others go on.
  std::erase_if(workers_, [](Worker& w) {
    if (!w.finished->load()) return false;
    w.thread.join();
    return true;
  });
}

}  // namespace bc
