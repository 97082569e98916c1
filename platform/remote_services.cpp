/*
 * Builds the transport, sign-in, database and payments for a game server and plugs the last three
 * into the engine; the destructor unplugs them. Each later object is built from earlier ones,
 * which fixes the order in Plug. Settle runs the engine's frames until the work has died down.
 */
#include "platform/remote_services.h"

#include <chrono>
#include <thread>

#include "platform/engine.h"

namespace bc {

std::unique_ptr<RemoteServices> RemoteServices::Plug(Engine& engine, const std::string& url, std::string* error,
                                                     std::unique_ptr<HttpTransport> transport) {
  if (std::string problem = ServerAddressProblem(url); !problem.empty()) {
    if (error) *error = problem;
    return nullptr;
  }
  auto s = std::make_unique<RemoteServices>();
  const EngineConfig& c = engine.config();
  // Without settings the folder stays empty, and so does the queue file's path.
  const std::string folder = !c.openSettings ? std::string() : c.settingsFolder.empty() ? Settings::DefaultFolder() : c.settingsFolder;
  s->http = transport ? std::move(transport) : MakeHttpTransport();
  s->auth = std::make_unique<RemoteAuth>(*s->http, url, folder, engine.log());
  s->database = std::make_unique<RemoteDatabase>(*s->http, *s->auth, folder.empty() ? std::string() : folder + "/remote-queue.txt",
                                                 engine.log());
  s->payments = std::make_unique<RemotePayments>(*s->database, *s->auth);
  s->engine = &engine;
  engine.auth(s->auth.get());
  engine.database(s->database.get());
  engine.payments(s->payments.get());
  engine.serviceSwitches(engine.serviceSwitches());
  return s;
}

void RemoteServices::Settle(double maxSeconds) {
  if (!engine) return;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(maxSeconds);
  // Three idle frames in a row are needed; a busy one starts the count again. The time is tested
  // between frames, so a long frame can overrun it.
  int quiet = 0;
  while (quiet < 3 && std::chrono::steady_clock::now() < end) {
    engine->Frame();
    if (busy()) {
      quiet = 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else {
      ++quiet;
    }
  }
}

RemoteServices::~RemoteServices() {
  if (!engine) return;
  // A slot is cleared only while it still holds this object's service, so one plugged in later
  // stays.
  if (&engine->auth() == auth.get()) engine->auth(nullptr);
  if (&engine->database() == database.get()) engine->database(nullptr);
  if (engine->pluggedPayments() == payments.get()) engine->payments(nullptr);
}

}  // namespace bc
