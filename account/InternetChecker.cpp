/*
 * Asks the time server for its time and turns the answer into a yes or no on a coroutine, so the
 * game keeps running meanwhile. The first instance to wake becomes the shared checker.
 */
#include "account/InternetChecker.h"

#include <memory>

#include "platform/engine.h"

namespace bc {

namespace {
struct Checker {
  Ref<InternetChecker> live;
};
}  // namespace

Ref<InternetChecker>& InternetChecker::THIS(Engine& e) { return e.context<Checker>().live; }

void InternetChecker::Awake() {
  Ref<InternetChecker>& live = THIS(engine());
  if (!live) {
    live = this;
  } else if (live.get() != this) {
    world().Destroy(&gameObject());  // one checker lives at a time
  }
}

void InternetChecker::CheckInternet(bool showPopup, std::function<void(bool)> result) {
  StartCoroutine(Check(showPopup, std::move(result)));
}

Routine InternetChecker::Check(bool showPopup, std::function<void(bool)> result) {
  struct Answer {
    bool done = false;
    std::string body;
  };
  // The web callback holds its own share of the answer, so a late reply still writes to valid
  // memory when the coroutine is gone.
  auto answer = std::make_shared<Answer>();
  engine().web().Get(timeServer + "gettime.php", [answer](bool ok, const std::string& body) {
    answer->done = true;
    answer->body = ok ? body : "";
  });
  while (!answer->done) co_await NextFrame();
  // A reply that succeeds with an empty body counts as no connection, too.
  if (answer->body.empty()) {
    if (showPopup)
      if (GameObject* canvas = world().Find("CanvasGlobal")) world().Instantiate("Popups/NoInternet", canvas);
    if (result) result(false);
  } else if (result) {
    result(true);
  }
}

}  // namespace bc
