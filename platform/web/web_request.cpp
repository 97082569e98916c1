// WebRequest in the browser: the page's fetch instead of libcurl threads. The
// answers wait on the page until Pump hands them to the game on the main loop.
#include <emscripten.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/web.h"

// clang-format off
// An owner that goes away raises its epoch: answers still on their way then only free their callback.
EM_JS(void, bc_js_fetch, (const char* url, void* owner, void* done), {
  const list = Module.bcFetches = Module.bcFetches || [];
  const epochs = Module.bcFetchEpochs = Module.bcFetchEpochs || new Map();
  const epoch = epochs.get(owner) || 0;
  const keep = (ok, body) => {
    if ((epochs.get(owner) || 0) !== epoch) _bc_web_fetch_drop(done);
    else list.push({owner, done, ok, body});
  };
  fetch(UTF8ToString(url), {cache: "no-store", redirect: "follow"})
      .then((r) => r.ok ? r.text().then((t) => keep(1, t)) : keep(0, ""))
      .catch(() => keep(0, ""));
});

EM_JS(void, bc_js_fetch_forget, (void* owner), {
  const epochs = Module.bcFetchEpochs = Module.bcFetchEpochs || new Map();
  epochs.set(owner, (epochs.get(owner) || 0) + 1);
  const list = Module.bcFetches || [];
  for (let i = list.length - 1; i >= 0; --i)
    if (list[i].owner === owner) _bc_web_fetch_drop(list.splice(i, 1)[0].done);
});

// The next answer for this owner: its callback, with ok and the body (malloc'ed) filled in; 0 when none.
EM_JS(void*, bc_js_fetch_next, (void* owner, int* ok, char** body), {
  const list = Module.bcFetches || [];
  const i = list.findIndex((f) => f.owner === owner);
  if (i < 0) return 0;
  const f = list.splice(i, 1)[0];
  HEAP32[ok >> 2] = f.ok;
  const n = lengthBytesUTF8(f.body) + 1;
  const p = _malloc(n);
  stringToUTF8(f.body, p, n);
  HEAP32[body >> 2] = p;
  return f.done;
});

EM_JS(int, bc_js_online, (), { return navigator.onLine ? 1 : 0; });
// clang-format on

extern "C" EMSCRIPTEN_KEEPALIVE void bc_web_fetch_drop(void* done) { delete static_cast<bc::WebRequest::Done*>(done); }

namespace bc {

WebRequest::~WebRequest() { bc_js_fetch_forget(this); }

void WebRequest::Deliver(Done done, bool ok, std::string body) {
  finished_.push_back({std::move(done), ok, std::move(body)});
}

void WebRequest::Get(const std::string& url, Done done) {
  if (offline_) return Deliver(std::move(done), false, "");
  if (url.find("://") == std::string::npos) {
    // No time server set: the embedded one answers with the time, while the browser is online.
    if (!bc_js_online()) return Deliver(std::move(done), false, "");
    return Deliver(std::move(done), true, std::to_string(static_cast<long long>(std::time(nullptr))));
  }
  if (!url.starts_with("http://") && !url.starts_with("https://")) return Deliver(std::move(done), false, "");
  bc_js_fetch(url.c_str(), this, new Done(std::move(done)));
}

void WebRequest::Pump() {
  std::vector<Finished> due;
  due.swap(finished_);
  for (;;) {
    int ok = 0;
    char* body = nullptr;
    void* done = bc_js_fetch_next(this, &ok, &body);
    if (!done) break;
    Done* d = static_cast<Done*>(done);
    due.push_back({std::move(*d), ok != 0, body ? body : ""});
    delete d;
    std::free(body);
  }
  for (auto& f : due)
    if (f.done) f.done(f.ok, f.body);
}

}  // namespace bc
