// The game server's transport in the browser: the page's fetch for requests
// and EventSource for listeners (the access token in the "auth" query
// parameter, as the server takes it where no header can be set). What arrives
// waits on the page until Poll hands it over on the game's frame.
#include <emscripten.h>

#include <cstdlib>
#include <map>
#include <string>

#include "platform/remote_http.h"
#include "platform/remote_json.h"

// clang-format off
EM_JS(void, bc_js_remote_send, (int id, const char* method, const char* url, const char* headers, const char* body), {
  const q = Module.bcRemote = Module.bcRemote || [];
  const m = UTF8ToString(method), h = JSON.parse(UTF8ToString(headers)), b = UTF8ToString(body);
  const init = {method: m, headers: h, cache: "no-store", redirect: "error"};
  if (m !== "GET" && m !== "DELETE") init.body = b;
  fetch(UTF8ToString(url), init)
      .then((r) => r.text().then((t) => q.push({k: "done", id, status: r.status, etag: r.headers.get("ETag") || "", body: t})))
      .catch((e) => q.push({k: "done", id, status: 0, etag: "", body: "", error: String(e)}));
});

// Opens a stream and queues its events under the id. The handlers compare the map's entry with
// their own EventSource, so nothing late from a closed stream is queued. On an error the stream is
// dropped first, then one "end" is queued. Its status is 0 when the stream had been open, when the
// plain read succeeds or when the server can't be reached; a refusal passes on its own status and
// body, such as 401.
EM_JS(void, bc_js_remote_open, (int id, const char* url, const char* token), {
  const q = Module.bcRemote = Module.bcRemote || [];
  const streams = Module.bcStreams = Module.bcStreams || new Map();
  const base = UTF8ToString(url), t = UTF8ToString(token);
  const es = new EventSource(t ? base + (base.includes("?") ? "&" : "?") + "auth=" + encodeURIComponent(t) : base);
  let opened = false;
  streams.set(id, es);
  es.onopen = () => { opened = true; };
  for (const name of ["put", "patch", "keep-alive", "cancel", "auth_revoked"])
    es.addEventListener(name, (e) => { if (streams.get(id) === es) q.push({k: "event", id, event: name, data: e.data}); });
  es.onerror = () => {
    if (streams.get(id) !== es) return;
    es.close();  // no reconnection of its own: the game tries again with a fresh token
    streams.delete(id);
    if (opened) return q.push({k: "end", id, status: 0, body: ""});
    // A stream that never opened: a plain read tells a refusal from a lost server.
    fetch(base, {headers: t ? {Authorization: "Bearer " + t} : {}, cache: "no-store"})
        .then((r) => r.text().then((b) => q.push({k: "end", id, status: r.ok ? 0 : r.status, body: b})))
        .catch(() => q.push({k: "end", id, status: 0, body: ""}));
  };
});

// Removing the entry also silences the handlers set in bc_js_remote_open. An id that has already
// ended is simply not found.
EM_JS(void, bc_js_remote_close, (int id), {
  const streams = Module.bcStreams = Module.bcStreams || new Map();
  const es = streams.get(id);
  if (es) es.close();
  streams.delete(id);
});

// The next thing that arrived, as JSON (malloc'ed), or 0.
EM_JS(char*, bc_js_remote_next, (), {
  const q = Module.bcRemote || [];
  if (!q.length) return 0;
  const s = JSON.stringify(q.shift());
  const n = lengthBytesUTF8(s) + 1;
  const p = _malloc(n);
  stringToUTF8(s, p, n);
  return p;
});
// clang-format on

namespace bc {
namespace {

// Matches what the page queues to callbacks by number. The page knows only the id; the callbacks
// stay here, so an answer whose id is gone is dropped. Send and Open draw on one counter, so an id
// never stands for both a request and a stream.
class FetchTransport : public HttpTransport {
 public:
  ~FetchTransport() override {
    // The page holds the EventSources itself and would keep them running after this object is
    // gone.
    for (auto& [id, s] : streams_) bc_js_remote_close(id);
  }

  void Send(HttpRequest r, Done done) override {
    const int id = next_++;
    sends_[id] = std::move(done);
    // Headers cross to the page as the text of one JSON object, which bc_js_remote_send parses
    // back. The page copies the strings before the call returns, so temporaries are enough.
    Json headers;
    headers.kind = Json::Kind::Object;
    for (const auto& [k, v] : r.headers) headers.object[k].kind = Json::Kind::Text, headers.object[k].text = v;
    if (!r.body.empty()) headers.object["Content-Type"].kind = Json::Kind::Text, headers.object["Content-Type"].text = "application/json";
    bc_js_remote_send(id, r.method.c_str(), r.url.c_str(), DumpJson(headers).c_str(), r.body.c_str());
  }

  int Open(HttpRequest r, OnEvent event, OnEnd end) override {
    const int id = next_++;
    // EventSource takes no headers, so only the token is carried over: "Bearer abc" gives "abc", 7
    // being the length of "Bearer ". Without such a header it stays empty and the address is used
    // as it is.
    std::string token;
    for (const auto& [k, v] : r.headers)
      if (k == "Authorization" && v.starts_with("Bearer ")) token = v.substr(7);
    streams_[id] = {std::move(event), std::move(end)};
    bc_js_remote_open(id, r.url.c_str(), token.c_str());
    return id;
  }

  void Close(int id) override {
    bc_js_remote_close(id);
    streams_.erase(id);
  }

  void Poll() override {
    // Empties the page's queue in order of arrival, one callback at a time.
    while (char* text = bc_js_remote_next()) {
      const std::optional<Json> j = ParseJson(text);
      // The text was allocated by bc_js_remote_next and belongs to this loop; it is freed before
      // any branch can skip ahead.
      std::free(text);
      if (!j) continue;
      const Json* idField = j->Find("id");
      const Json* status = j->Find("status");
      // A missing id becomes 0, which matches no entry because numbering starts at 1.
      const int id = idField && idField->kind == Json::Kind::Number ? static_cast<int>(idField->number) : 0;
      const std::string kind = j->Text("k");
      if (kind == "done") {
        auto it = sends_.find(id);
        if (it == sends_.end()) continue;
        // Taken out of the map before the call, so the callback can Send again while the map is in
        // a settled state.
        Done done = std::move(it->second);
        sends_.erase(it);
        HttpResponse a;
        a.status = status && status->kind == Json::Kind::Number ? static_cast<int>(status->number) : 0;
        a.body = j->Text("body");
        a.etag = j->Text("etag");
        a.error = j->Text("error");
        done(a);
      } else if (auto it = streams_.find(id); it != streams_.end()) {
        if (kind == "event") {
          // A copy, since more events may follow and the callback may Close this very stream,
          // which destroys the stored function.
          const OnEvent on = it->second.event;
          on(j->Text("event"), j->Text("data"));
        } else if (kind == "end") {
          const OnEnd end = std::move(it->second.end);
          // The page has already dropped the stream, so only this entry is left to remove. It goes
          // before the callback, which may then Open a new stream.
          streams_.erase(it);
          HttpResponse a;
          a.status = status && status->kind == Json::Kind::Number ? static_cast<int>(status->number) : 0;
          a.body = j->Text("body");
          end(a);
        }
      }
    }
  }

 private:
  struct Stream {
    OnEvent event;
    OnEnd end;
  };
  std::map<int, Done> sends_;
  std::map<int, Stream> streams_;
  int next_ = 1;
};

}  // namespace

std::unique_ptr<HttpTransport> MakeHttpTransport() { return std::make_unique<FetchTransport>(); }

}  // namespace bc
