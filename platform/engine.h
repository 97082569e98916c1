// The engine: owns the clock, the routines, the scene, the stored settings,
// the resources, input, the random source and the services below them, and
// runs the frame loop. A back end (headless, desktop, web) feeds input, draws
// and plays sound; the loop itself is the same everywhere.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/adverts.h"
#include "platform/auth.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/device.h"
#include "platform/files.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/random.h"
#include "platform/render.h"
#include "platform/resources.h"
#include "platform/routine.h"
#include "platform/scene.h"
#include "platform/settings.h"
#include "platform/wallclock.h"
#include "platform/web.h"

namespace bc {

class Engine;
class IdTokenSource;
class SqliteDatabase;
class Tweens;
class AnimationSystem;
class Physics;
class Ui;
class Audio;
class Purchases;
class Payments;
class SandboxStore;

// What a back end supplies around the loop.
class Backend {
 public:
  virtual ~Backend() = default;
  // Feeds this frame's pointer and key events into the engine's input.
  virtual void PollInput(Engine&) {}
  // Draws the scene as it stands after LateUpdate.
  virtual void Draw(Engine&) {}
  // Whether Draw shows anything (the interface is laid out for it first).
  virtual bool draws() const { return true; }
  // A scene was just built (before its first frame): a chance to make its pictures.
  virtual void SceneLoaded(Engine&) {}
};

struct EngineConfig {
  uint64_t seed = 1;
  double frameTime = 1.0 / 60;  // game time per frame; fixed so runs repeat exactly
  int screenWidth = 720;
  int screenHeight = 1280;
  std::string dataFolder;      // empty: Resources::DefaultFolder()
  std::string settingsFolder;  // empty: Settings::DefaultFolder()
  bool openSettings = true;
  bool quietLog = false;
  // Started with the developer switch: development keys (one star on every level) work.
  bool developer = false;
};

// The test switches of every service at once (the simulator's --offline and
// --faulty-reads): the device is offline (sign-in, web requests, adverts and
// the store fail), the cloud's reads fault, nothing is ready yet (no advert,
// no product to buy, no report of the sign-in).
struct ServiceSwitches {
  bool offline = false;
  bool faultyReads = false;
  bool nothingReady = false;
};

using SceneBuilder = std::function<void(World&)>;

class Engine {
 public:
  explicit Engine(EngineConfig config = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Why the settings folder could not be opened for this game ("" when it was):
  // another game holds it. The engine then keeps everything in memory, and the
  // apps say so and end.
  const std::string& folderProblem() const { return folderProblem_; }
  // What keeps the player's progress from being read or saved on this device
  // now ("" when nothing): the game shows it, and tries again every few
  // seconds. storageFailures counts the saves and writes that failed so far,
  // for the tools' exit status.
  std::string storageProblem() const;
  int storageFailures() const;

  const EngineConfig& config() const { return config_; }
  Log& log() { return log_; }
  Clock& clock() { return clock_; }
  // The clock as this frame began (before its step), or as it stands between
  // frames: where a run must stand to do again what happens now.
  Clock::State frameStartClock() const { return inFrame_ ? frameStart_ : clock_.state(); }
  Random& random() { return random_; }
  // Random numbers for looks only (particles); the game's own draws never come from here.
  Random& visualRandom() { return visualRandom_; }
  Scheduler& scheduler() { return scheduler_; }
  World& world() { return *world_; }
  Settings& settings() { return settings_; }
  Resources& resources() { return resources_; }
  Input& input() { return input_; }
  // The device's date and time and the hosted services. The sign-in, the
  // cloud database, the adverts and the store are each an embedded stand-in
  // unless another service is plugged in (not owned; plug it in before the
  // first scene loads, unplug it before it goes, null goes back to the
  // embedded one). The embedded database is the SQLite file "cloud.db" in the
  // settings folder, or the tree in memory when the engine opens no settings;
  // the embedded sign-in keeps local accounts there.
  WallClock& wallClock() { return wallClock_; }
  Auth& auth() { return auth_ ? *auth_ : embeddedAuth_; }
  void auth(Auth* a) { auth_ = a; }
  Database& database() { return database_ ? *database_ : *embeddedDatabase_; }
  void database(Database* db) { database_ = db; }
  WebRequest& web() { return web_; }
  Device& device() { return device_; }
  Adverts& adverts() { return adverts_ ? *adverts_ : embeddedAdverts_; }
  void adverts(Adverts* a) { adverts_ = a; }
  // Where the providers' sign-in buttons get an ID token (none by default:
  // the buttons open the local account dialog). Not owned, plugged in like
  // the services above.
  IdTokenSource* idTokens() const { return idTokens_; }
  void idTokens(IdTokenSource* source) { idTokens_ = source; }
  // The store: this engine's own sandbox unless another is plugged in. Its
  // set-up lives and ends with the engine.
  // What pays: a plugged-in back end (the game server's), else the embedded rules on this device's tree.
  Payments& payments();
  void payments(Payments* p) { payments_ = p; }
  Payments* pluggedPayments() const { return payments_; }
  Purchases& purchases();
  void purchases(Purchases* store) { purchases_ = store; }
  // Sets the test switches of the services in use now (plugged ones too).
  void serviceSwitches(const ServiceSwitches& s);
  const ServiceSwitches& serviceSwitches() const { return switches_; }
  // Sprites by name, filled by the art loader and read by game code and back ends.
  SpriteSet& sprites() { return sprites_; }
  Tweens& tweens() { return *tweens_; }
  AnimationSystem& animation() { return *animation_; }
  Physics& physics() { return *physics_; }
  Ui& ui() { return *ui_; }
  Audio& audio() { return *audio_; }

  void backend(Backend* b) { backend_ = b; }
  Backend* backend() const { return backend_; }

  // Scenes are built by code registered under a name; loading happens at the end of the frame.
  void RegisterScene(std::string name, SceneBuilder builder);
  bool LoadScene(const std::string& name);
  // Loads a scene at once (outside the frame loop, for start-up and tests).
  bool LoadSceneNow(const std::string& name);
  const std::string& activeScene() const { return activeScene_; }

  // Sorting layers in drawing order ("Default" first).
  int SortingLayerIndex(std::string_view name);
  const std::vector<std::string>& sortingLayers() const { return sortingLayers_; }

  // One frame of config().frameTime.
  void Frame() { Frame(config_.frameTime); }
  void Frame(double realDelta);
  void RunFrames(int count);
  void RunSeconds(double seconds);

  // What the back end hears of the app's life: the player left it (a minimised
  // window, a hidden page) or came back, it gained or lost focus, or it is
  // closing. Each is told to every active component at once.
  void ApplicationPause(bool paused);
  void ApplicationFocus(bool focused);
  void ApplicationQuit();

  void Quit() { quit_ = true; }
  bool quitRequested() const { return quit_; }

  // The game's own state that belongs to this game and outlives its scenes (in
  // place of per-thread or global statics): one T per engine, made on first use
  // and gone with the engine, after the scene. The game's controllers are
  // reached through it, so it is looked up often: the key is an address fixed
  // per type, not a hash of the type's name.
  // A small table of the latest lookups answers most of them without hashing;
  // a context, once made, stays until the engine goes, so its entry never goes stale.
  template <class T>
  T& context() {
    const void* key = &kContextKey<T>;
    ContextHit& hit = contextHits_[ContextHitIndex(key)];
    if (hit.key == key) return *static_cast<T*>(hit.value);
    std::shared_ptr<void>& slot = context_[key];
    if (!slot) slot = std::make_shared<T>();
    // Looked up again: making T may have made other contexts, in this entry's place too.
    ContextHit& entry = contextHits_[ContextHitIndex(key)];
    entry.key = key;
    entry.value = slot.get();
    return *static_cast<T*>(slot.get());
  }

  // Extra per-frame work of the host, run after LateUpdate (the simulator's probes).
  void onLateFrame(std::function<void()> fn) { lateFrame_ = std::move(fn); }

 private:
  template <class T>
  static constexpr char kContextKey = 0;
  EngineConfig config_;
  std::unordered_map<const void*, std::shared_ptr<void>> context_;
  struct ContextHit {
    const void* key = nullptr;
    void* value = nullptr;
  };
  static size_t ContextHitIndex(const void* key) {
    const auto k = reinterpret_cast<uintptr_t>(key);
    return (k ^ (k >> 6)) % 64;
  }
  std::array<ContextHit, 64> contextHits_{};
  std::string folderProblem_;
  std::unique_ptr<FolderLock> folderLock_;
  Log log_;
  Payments* payments_ = nullptr;
  std::unique_ptr<Payments> embeddedPayments_;
  Clock clock_;
  Clock::State frameStart_;
  bool inFrame_ = false;
  Random random_;
  Random visualRandom_;
  Scheduler scheduler_;
  Settings settings_;
  Resources resources_;
  Input input_;
  SpriteSet sprites_;
  WallClock wallClock_;
  ServiceSwitches switches_;
  LocalAuth embeddedAuth_;
  Auth* auth_ = nullptr;
  MemoryDatabase memoryDatabase_;
  std::unique_ptr<SqliteDatabase> cloudFile_;
  std::unique_ptr<UnavailableDatabase> cloudUnavailable_;  // while cloud.db cannot be opened
  std::string cloudPath_;
  bool settingsUnread_ = false;
  void RetryStorage();
  void UseCloudFile();
  Database* embeddedDatabase_ = &memoryDatabase_;
  Database* database_ = nullptr;
  WebRequest web_;
  Device device_;
  TestAdverts embeddedAdverts_;
  Adverts* adverts_ = nullptr;
  IdTokenSource* idTokens_ = nullptr;
  std::unique_ptr<SandboxStore> sandboxStore_;
  Purchases* purchases_ = nullptr;
  std::unique_ptr<Tweens> tweens_;
  std::unique_ptr<AnimationSystem> animation_;
  std::unique_ptr<Physics> physics_;
  std::unique_ptr<Ui> ui_;
  std::unique_ptr<Audio> audio_;
  std::unique_ptr<World> world_;
  Backend* backend_ = nullptr;
  std::map<std::string, SceneBuilder, std::less<>> scenes_;
  std::string activeScene_;
  std::string pendingScene_;
  std::vector<std::string> sortingLayers_{"Default"};
  std::function<void()> lateFrame_;
  bool quit_ = false;
};

}  // namespace bc
