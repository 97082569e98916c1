// bloomchain in the browser: the start screen and the game scene on the web
// back end, the stored settings, the sign-in session and the cloud profile in
// the persistent folder (IndexedDB), sound through WebAudio. With a replay
// (the page's "?replay=FILE", fetched to /replay.txt before start) it plays
// that recorded run instead, as the simulator would, and leaves stored data
// alone. A few functions let the page (and its end-to-end test) ask where
// things are on screen and how a replay ended.
#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <sstream>
#include <string>

#include "account/InitScript.h"
#include "app/CommandLine.h"
#include "app/Attempts.h"
#include "app/LevelSim.h"
#include "app/Replay.h"
#include "board/Square.h"
#include "match/Item.h"
#include "platform/engine.h"
#include "platform/files.h"
#include "platform/ui.h"
#include "content/content.h"
#include "platform/remote_services.h"
#include "platform/sandbox_receipts.h"
#include "platform/web/file_database.h"
#include "platform/web/web_audio.h"
#include "platform/web/web_backend.h"
#include "core/GameTypes.h"
#include "play/LevelManager.h"
#include "scenes/GameScene.h"
#include "ui/AnimationManager.h"
#include "ui/LevelsMap.h"

namespace {

constexpr const char* kPersistFolder = "/persist";  // mounted on IndexedDB before main (storage.js)

// clang-format off
EM_JS(double, bc_js_seed, (), {
  const given = Number(new URLSearchParams(location.search).get("seed"));
  if (given > 0) return given;
  const a = new Uint32Array(2);
  crypto.getRandomValues(a);
  return a[0] * 65536 + (a[1] & 0xffff);
});

// The game server to use: "?server=URL" sets it (and an empty one clears it),
// kept in the page's storage so that the installed game keeps it; "" for none.
EM_JS(char*, bc_js_server, (), {
  let url = "";
  try {
    const given = new URLSearchParams(location.search).get("server");
    if (given !== null) {
      if (given) localStorage.setItem("bloomchain-server", given);
      else localStorage.removeItem("bloomchain-server");
    }
    url = localStorage.getItem("bloomchain-server") || "";
  } catch (e) {
    url = new URLSearchParams(location.search).get("server") || "";
  }
  const n = lengthBytesUTF8(url) + 1;
  const p = _malloc(n);
  stringToUTF8(url, p, n);
  return p;
});

// "?store=sandbox" buys through the game server's test-only sandbox store
// (bloomchain-server --sandbox-store), which signs the receipts the page cannot;
// "?store=" ends it. Kept in the page's storage as the server is.
EM_JS(int, bc_js_sandbox_store, (), {
  const given = new URLSearchParams(location.search).get("store");
  try {
    if (given !== null) {
      if (given === "sandbox") localStorage.setItem("bloomchain-store", given);
      else localStorage.removeItem("bloomchain-store");
    }
    return localStorage.getItem("bloomchain-store") === "sandbox" ? 1 : 0;
  } catch (e) {
    return given === "sandbox" ? 1 : 0;
  }
});

EM_JS(void, bc_js_ready, (), {
  Module.bcReady = true;
  if (Module.onGameReady) Module.onGameReady();
});
// clang-format on

struct Game {
  std::unique_ptr<bc::Engine> ownEngine;
  bc::Engine* engine = nullptr;
  std::unique_ptr<bc::FileDatabase> cloud;
  std::unique_ptr<bc::RemoteServices> remote;  // the game server's, when the page names one
  // A replay's run: the simulator's level player, driven frame by frame here.
  bc::Replay replay;
  std::unique_ptr<bc::LevelSim> sim;
  std::unique_ptr<bc::ReplayFeeder> feeder;
  bool replayDone = false;
  std::string replayState;
  bc::WebBackend backend;
  std::unique_ptr<bc::WebAudio> audio;
  bc::GameScene scene;
  bool sceneOk = false;
  std::string answer;  // the last probe's text, read by the page
  bool toldReady = false;
  std::string fetched = "null";  // the answer to the page's last "fetch URL"
  // Every level played is recorded as its attempt (gone before the engine).
  std::unique_ptr<bc::AttemptRecorder> attempts;
};

Game* game = nullptr;  // the page's one game, reached by the page's calls below

bc::LevelManager* Manager() {
  if (game->sim) return game->sim->levelManager();
  return game->sceneOk && game->engine->activeScene() == "game" ? game->scene.board.levelManager : nullptr;
}

std::string Json(std::string_view s) { return bc::JsonString(s); }

// A screen point (origin lower left) as canvas pixels (origin top left).
std::string Point(bc::Vector2 screen) {
  const bc::Vector2 w = game->backend.letterbox().ScreenToWindow(screen);
  std::ostringstream o;
  o << "{\"x\":" << w.x << ",\"y\":" << w.y << "}";
  return o.str();
}

std::string StateJson() {
  bc::Engine& e = *game->engine;
  std::ostringstream o;
  o << "{\"scene\":" << Json(e.activeScene()) << ",\"frames\":" << game->backend.framesRun()
    << ",\"drawn\":" << game->backend.framesDrawn();
  if (bc::LevelManager* lm = Manager()) {
    o << ",\"status\":" << Json(bc::Name(lm->gameStatus())) << ",\"score\":" << bc::LevelManager::Score(e)
      << ",\"moves\":" << lm->moveID << ",\"dragBlocked\":" << (lm->DragBlocked() ? "true" : "false");
  }
  o << ",\"popups\":[";
  const std::vector<std::string> popups = bc::OpenPopups(e.world());
  for (size_t i = 0; i < popups.size(); ++i) o << (i ? "," : "") << Json(popups[i]);
  o << "]}";
  return o.str();
}

// The board's pieces with their colour, kind and canvas position.
std::string BoardJson() {
  bc::Engine& e = *game->engine;
  bc::LevelManager* lm = Manager();
  bc::Camera* cam = bc::Camera::main(e.world());
  if (!lm || !cam) return "null";
  std::ostringstream o;
  o << "{\"cols\":" << lm->maxCols << ",\"rows\":" << lm->maxRows << ",\"cells\":[";
  bool first = true;
  for (int r = 0; r < lm->maxRows; ++r)
    for (int c = 0; c < lm->maxCols; ++c) {
      bc::Square* s = lm->GetSquare(c, r, false);
      bc::Item* it = s && s->item ? s->item.get() : nullptr;
      if (!s) continue;
      const bc::Vector3 p = cam->WorldToScreenPoint(s->transform().position());
      o << (first ? "" : ",") << "{\"col\":" << c << ",\"row\":" << r << ",\"type\":" << Json(bc::Name(s->type))
        << ",\"at\":" << Point({p.x, p.y});
      if (it)
        o << ",\"color\":" << it->COLOR << ",\"kind\":" << Json(bc::Name(it->CurrentType))
          << ",\"busy\":" << (it->destroying || it->falling || it->NextType != bc::ItemsTypes::NONE ? "true" : "false");
      o << "}";
      first = false;
    }
  o << "]}";
  return o.str();
}

// The centre of the active interface element at a path, or of a level's marker.
std::string WhereJson(const std::string& what) {
  bc::Engine& e = *game->engine;
  if (what.starts_with("marker ")) {
    bc::LevelsMap* map = !game->sim && game->sceneOk && e.activeScene() == "game" ? game->scene.map : nullptr;
    const int level = std::atoi(what.c_str() + 7);
    bc::GameObject* marker = map ? map->Marker(level) : nullptr;
    bc::Camera* cam = bc::Camera::main(e.world());
    if (!marker || !marker->activeInHierarchy() || !cam) return "null";
    const bc::Vector3 p = cam->WorldToScreenPoint(map->MarkerPosition(level));
    return Point({p.x, p.y});
  }
  bc::GameObject* o = e.world().Find(what);
  if (!o || !o->activeInHierarchy()) return "null";
  const bc::RectTransform* rt = o->GetComponent<bc::RectTransform>();
  if (!rt) return "null";
  return Point(e.ui().ScreenRect(*rt).center());
}

}  // namespace

extern "C" {

// "state", "board", "frames", "cost N" (the worst of the last N frames, by part), "user", "setting NAME", "lifes N", "text PATH", "open DIALOG", "where PATH", "where marker N",
// "fetch URL", "fetched" or "replay": JSON text, valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* bc_web_probe(const char* query) {
  if (!game || !game->engine) return "null";
  const std::string q = query ? query : "";
  if (q == "state") game->answer = StateJson();
  else if (q == "board") game->answer = BoardJson();
  else if (q.starts_with("where ")) game->answer = WhereJson(q.substr(6));
  else if (q.starts_with("setting ")) game->answer = std::to_string(game->engine->settings().GetInt(q.substr(8), 0));
  else if (q.starts_with("open ")) {
    // Tests reach a dialog whose way in takes a whole journey (the withdrawal's).
    bc::GameObject* canvas = game->engine->world().Find("CanvasGlobal");
    bc::GameObject* o = canvas ? canvas->Find(q.substr(5)) : nullptr;
    if (o) o->SetActive(true);
    game->answer = o ? "true" : "false";
  } else if (q.starts_with("text ")) {
    bc::GameObject* o = game->engine->world().Find(q.substr(5));
    bc::Text* t = o && o->activeInHierarchy() ? o->GetComponent<bc::Text>() : nullptr;
    game->answer = t ? Json(t->text) : "null";
  } else if (q.starts_with("lifes ")) {
    // Sets the lives held, as spending them would (the life clock then runs).
    if (bc::InitScript* is = bc::InitScript::Instance(*game->engine)) {
      bc::InitScript::Lifes(*game->engine) = std::atoi(q.c_str() + 6);
      is->SpendLife(0);
    }
    game->answer = std::to_string(bc::InitScript::Lifes(*game->engine));
  }
  else if (q.starts_with("fetch ")) {
    // The engine's web request, as the connectivity check makes it; "fetched" tells how it ended.
    game->fetched = "null";
    game->engine->web().Get(q.substr(6), [](bool ok, const std::string& body) {
      game->fetched = std::string("{\"ok\":") + (ok ? "true" : "false") + ",\"body\":" + Json(body) + "}";
    });
    game->answer = "null";
  } else if (q == "fetched") {
    game->answer = game->fetched;
  } else if (q == "replay") {
    std::ostringstream o;
    o << "{\"playing\":" << (game->sim ? "true" : "false") << ",\"done\":" << (game->replayDone ? "true" : "false")
      << ",\"frame\":" << game->engine->clock().frameCount() << ",\"last\":" << game->replay.lastFrame
      << ",\"state\":" << Json(game->replayState) << "}";
    game->answer = o.str();
  } else if (q == "attempt") {
    // The last level played to its end, with its recording.
    const std::optional<bc::Attempt>* a = game->attempts ? &game->attempts->last() : nullptr;
    if (a && *a)
      game->answer = "{\"level\":" + std::to_string((*a)->level) + ",\"stars\":" + std::to_string((*a)->stars) +
                     ",\"won\":" + ((*a)->won ? "true" : "false") + ",\"recording\":" + Json((*a)->recording) + "}";
    else
      game->answer = "null";
  } else if (q == "user") {
    const auto& user = game->engine->auth().currentUser();
    game->answer = user ? Json(user->userId) : "null";
  }
  else if (q == "frames") {
    std::ostringstream o;
    o << "[";
    const std::vector<float>& ms = game->backend.frameMillis();
    for (size_t i = 0; i < ms.size(); ++i) o << (i ? "," : "") << ms[i];
    o << "]";
    game->answer = o.str();
  } else if (q.rfind("cost ", 0) == 0) {
    // The worst of the last N engine frames and where its time went.
    const auto& costs = game->backend.frameCosts();
    const size_t n = std::min(costs.size(), static_cast<size_t>(std::max(0L, std::atol(q.c_str() + 5))));
    const bc::WebBackend::FrameCost* worst = nullptr;
    for (size_t i = costs.size() - n; i < costs.size(); ++i)
      if (!worst || costs[i].total > worst->total) worst = &costs[i];
    if (!worst) {
      game->answer = "null";
    } else {
      const auto& c = *worst;
      std::ostringstream o;
      o << "{\"total\":" << c.total << ",\"draw\":" << c.draw << ",\"paint\":" << c.paint << ",\"upload\":" << c.upload
        << ",\"page\":" << c.page << ",\"ahead\":" << c.ahead << ",\"painted\":" << c.painted
        << ",\"slowest\":" << Json(c.slowest) << ",\"slowestMs\":" << c.slowestMs << "}";
      game->answer = o.str();
    }
  } else game->answer = "null";
  return game->answer.c_str();
}

// Unsaved settings are written now.
EMSCRIPTEN_KEEPALIVE void bc_web_save() {
  if (game && game->engine && game->engine->settings().dirty()) game->engine->settings().Save();
}

// The page went out of sight (1) or came back (0): the game is left or resumed.
EMSCRIPTEN_KEEPALIVE void bc_web_leave(int hidden) {
  if (!game || !game->engine) return;
  game->engine->ApplicationPause(hidden != 0);
  bc_web_save();
}

// The page closes: the game quits.
EMSCRIPTEN_KEEPALIVE void bc_web_close() {
  if (game && game->engine) game->engine->ApplicationQuit();
}

}  // extern "C"

// The player's game: stored data in the persistent folder, the start screen first.
void StartGame() {
  bc::EngineConfig config;
  config.seed = static_cast<uint64_t>(bc_js_seed());
  config.dataFolder = "/data";
  config.settingsFolder = kPersistFolder;
  game->ownEngine = std::make_unique<bc::Engine>(config);
  game->engine = game->ownEngine.get();
  bc::Engine& engine = *game->engine;
  char* server = bc_js_server();
  const std::string url = server ? server : "";
  std::free(server);
  std::string problem;
  if (!url.empty() && !(game->remote = bc::RemoteServices::Plug(engine, url, &problem)))
    std::fprintf(stderr, "bloomchain: the game server %s cannot be used (%s); playing on this device\n", url.c_str(),
                 problem.c_str());
  // Real stores sign on their side; in local play the server's sandbox store does, so the page holds no store key.
  if (game->remote && bc_js_sandbox_store())
    engine.purchases().receiptService(bc::SandboxStoreReceipts(*game->remote->database));
  if (!game->remote) {
    game->cloud = std::make_unique<bc::FileDatabase>(std::string(kPersistFolder) + "/cloud.txt", engine.log());
    game->cloud->player([&engine] { return engine.auth().currentUser() ? engine.auth().currentUser()->userId : std::string(); });
    engine.database(game->cloud.get());
  }
  // A player seen for the first time starts as a new profile does.
  bc::Settings& s = engine.settings();
  if (!s.HasKey("Gems")) s.SetInt("Gems", 10);
  if (!s.HasKey("Lifes")) s.SetInt("Lifes", 10);
  bc::RegisterGameScenes(engine, [](bool ok, const bc::GameScene& g, const bc::SettingsError& err) {
    game->sceneOk = ok;
    game->scene = g;
    if (!ok) std::fprintf(stderr, "bloomchain: the game scene cannot be built: %s\n", err.Text().c_str());
  });
  game->attempts = std::make_unique<bc::AttemptRecorder>(engine, nullptr);
  if (!game->remote) bc::CheckWinsInProcess(engine, "/data");  // the server's check, in the page
  engine.LoadSceneNow("main");
}

// Starts the recorded run of /replay.txt; false (after a message) when there is none to play.
bool StartReplay() {
  std::string text;
  if (!bc::ReadWholeFile("/replay.txt", text)) return false;
  auto parsed = bc::ParseReplay(text);
  if (!parsed) {
    std::fprintf(stderr, "bloomchain: the replay cannot be played: %s\n", parsed.error().c_str());
    return false;
  }
  game->replay = std::move(parsed.value());
  const bc::Replay& r = game->replay;
  bc::SimOptions options;
  bc::ReplayStartOptions(r, options);  // the recorded player and profile come back as they were
  options.dataDir = "/data";
  const std::string start = bc::StartScript(r);
  game->sim = std::make_unique<bc::LevelSim>(options, [](const std::string&) {});
  if (game->sim->Run(start) != 0) {
    std::fprintf(stderr, "bloomchain: the replay's level cannot be played\n");
    return false;
  }
  game->engine = &game->sim->engine();
  game->feeder = std::make_unique<bc::ReplayFeeder>(game->replay);
  game->backend.liveInput(false);
  if (bc::ReadWholeFile("/replay.fast", text)) game->backend.framesPerTick(16);
  return true;
}

// Before each engine frame of a replay: its actions and the coming frame's input;
// at its last frame the run's state is kept for the page and the player takes over.
void FeedReplay() {
  if (!game->sim || game->replayDone) return;
  auto queue = [](const bc::InputEvent& e) { game->backend.Queue(e); };
  game->feeder->BeforeFrame(*game->sim, queue);
  if (!game->feeder->done(*game->sim)) return;
  game->feeder->BeforeFrame(*game->sim, queue);  // the actions made after the last frame
  game->replayDone = true;
  game->replayState = game->sim->State();
  game->backend.liveInput(true);
}

int main() {
  game = new Game;
  if (!StartReplay()) StartGame();
  game->backend.Open("canvas", bc::GameArt(), game->engine->config().screenWidth, game->engine->config().screenHeight);
  game->engine->backend(&game->backend);
  game->audio = std::make_unique<bc::WebAudio>(bc::GameArt());
  game->engine->audio().device(game->audio.get());
  // The page hears of the first drawn frame before the second one runs.
  game->backend.Run(*game->engine, [] {
    FeedReplay();
    if (!game->toldReady && game->backend.framesDrawn() > 0) {
      game->toldReady = true;
      bc_js_ready();
    }
  });
  return 0;
}
