/*
 * Starts the services, keeps track of which one answers for each role and runs the frame loop that
 * drives them. With settings on, the constructor locks the data folder before opening the
 * settings, sign-in and cloud database in it. Each frame runs in a fixed order: input, answers of
 * the services, fixed steps, updates, drawing, removal of destroyed objects. A scene asked for
 * during a frame waits in pendingScene_ until that work is done. RetryStorage may swap the cloud
 * file in later, so callers go through database() rather than keep a pointer.
 */
#include "platform/engine.h"
#include "platform/payments.h"

#include "platform/animation.h"
#include "platform/audio.h"
#include "platform/id_token_source.h"
#include "platform/physics.h"
#include "platform/purchases.h"
#include "platform/sqlite_database.h"
#include "platform/tween.h"
#include "platform/ui.h"

namespace bc {

// Both random sources grow from one seed; the xor gives the visual one a different start, so
// drawing looks takes nothing from the game's own sequence.
Engine::Engine(EngineConfig config)
    : config_(std::move(config)),
      random_(config_.seed),
      visualRandom_(config_.seed ^ 0x5bd1e995u),
      settings_(log_) {
  log_.quiet(config_.quietLog);
  scheduler_.clock([this] { return clock_.time(); });
  scheduler_.errorReporter([this](const std::string& e) { log_.Error(e); });
  resources_.folder(config_.dataFolder.empty() ? Resources::DefaultFolder() : config_.dataFolder);
  if (config_.openSettings) {
    const std::string folder = config_.settingsFolder.empty() ? Settings::DefaultFolder() : config_.settingsFolder;
    // Held in a member declared before settings_ and cloudFile_, so it is destroyed after them and
    // the folder stays locked until both are gone.
    folderLock_ = std::make_unique<FolderLock>(folder);
    if (!folderLock_->held()) {
      folderProblem_ = folderLock_->error();
      log_.Error(folderProblem_);
      config_.openSettings = false;  // nothing of the folder is read or written
    }
  }
  if (config_.openSettings) {
    const std::string folder = config_.settingsFolder.empty() ? Settings::DefaultFolder() : config_.settingsFolder;
    settings_.Open(folder);
    embeddedAuth_.Open(folder, &log_);
    settingsUnread_ = settings_.unread();
    cloudPath_ = folder + "/cloud.db";
    std::string problem;
    cloudFile_ = SqliteDatabase::Open(cloudPath_, log_, &problem);
    if (cloudFile_) {
      UseCloudFile();
    } else if (!problem.empty()) {
      // The file is kept; until it opens, reads fault and writes fail, and the player is told.
      cloudUnavailable_ = std::make_unique<UnavailableDatabase>(problem);
      embeddedDatabase_ = cloudUnavailable_.get();
    }
  }
  input_.screenSize(config_.screenWidth, config_.screenHeight);
  tweens_ = std::make_unique<Tweens>(*this);
  animation_ = std::make_unique<AnimationSystem>(*this);
  physics_ = std::make_unique<Physics>(*this);
  ui_ = std::make_unique<Ui>(*this);
  audio_ = std::make_unique<Audio>(*this);
  world_ = std::make_unique<World>(*this);
  sandboxStore_ = std::make_unique<SandboxStore>();
}

Engine::~Engine() {
  // The scene goes first, while the services its objects may call still exist; whatever they store
  // on the way out is then in the save below.
  world_.reset();
  if (settings_.dirty()) settings_.Save();
}

void Engine::UseCloudFile() {
  // Worked out anew at each call, so a change of player or of the plugged sign-in needs no second
  // set-up; with nobody signed in the id is empty.
  cloudFile_->player([this] { return auth().currentUser() ? auth().currentUser()->userId : std::string(); });
  embeddedDatabase_ = cloudFile_.get();
  if (switches_.faultyReads) embeddedDatabase_->faultReads(true);
}

std::string Engine::storageProblem() const {
  if (!settings_.problem().empty()) return settings_.problem();
  const Database* db = database_ ? database_ : embeddedDatabase_;
  return db->storageProblem();
}

// RetryStorage keeps cloudUnavailable_ after the file opens, so the failures it counted stay in
// the sum.
int Engine::storageFailures() const {
  return settings_.failures() + (cloudFile_ ? cloudFile_->storageFailures() : 0) +
         (cloudUnavailable_ ? cloudUnavailable_->storageFailures() : 0) + (database_ ? database_->storageFailures() : 0);
}

// Storage the device would not give is tried again.
void Engine::RetryStorage() {
  if (settings_.unread()) settings_.RetryRead();
  if (cloudUnavailable_ && embeddedDatabase_ == cloudUnavailable_.get()) {
    cloudFile_ = SqliteDatabase::Open(cloudPath_, log_);
    if (cloudFile_) {
      log_.Info("cloud database " + cloudPath_ + " opened");
      UseCloudFile();
      auth().Remind();  // the controllers read the profile again
    }
  }
}

Purchases& Engine::purchases() { return purchases_ ? *purchases_ : *sandboxStore_; }

void Engine::serviceSwitches(const ServiceSwitches& s) {
  switches_ = s;
  auth().offline(s.offline);
  auth().nothingReady(s.nothingReady);
  web().offline(s.offline);
  adverts().offline(s.offline);
  adverts().ready(!s.nothingReady);
  purchases().offline(s.offline);
  purchases().nothingReady(s.nothingReady);
  database().faultReads(s.faultyReads);
}

void Engine::RegisterScene(std::string name, SceneBuilder builder) { scenes_[std::move(name)] = std::move(builder); }

bool Engine::LoadScene(const std::string& name) {
  if (scenes_.find(name) == scenes_.end()) {
    log_.Error("unknown scene \"" + name + "\"");
    return false;
  }
  pendingScene_ = name;
  return true;
}

// The name is looked up before the world is cleared, so an unknown one leaves the running scene
// whole. activeScene_ changes before the builder runs, which thus sees the new name.
bool Engine::LoadSceneNow(const std::string& name) {
  auto it = scenes_.find(name);
  if (it == scenes_.end()) {
    log_.Error("unknown scene \"" + name + "\"");
    return false;
  }
  world_->Clear();
  activeScene_ = name;
  world_->BeginBuild();
  it->second(*world_);
  world_->EndBuild();
  if (backend_) backend_->SceneLoaded(*this);
  return true;
}

// An unknown name is added at the end, so an index follows the order of first use and stays fixed:
// with only "Default" at 0, the first new name gets 1.
int Engine::SortingLayerIndex(std::string_view name) {
  for (size_t i = 0; i < sortingLayers_.size(); ++i)
    if (sortingLayers_[i] == name) return static_cast<int>(i);
  sortingLayers_.emplace_back(name);
  return static_cast<int>(sortingLayers_.size() - 1);
}

Payments& Engine::payments() {
  if (payments_) return *payments_;
  if (!embeddedPayments_) embeddedPayments_ = std::make_unique<EmbeddedPayments>(*this);
  return *embeddedPayments_;
}

void Engine::Frame(double realDelta) {
  frameStart_ = clock_.state();
  inFrame_ = true;
  clock_.BeginFrame(realDelta);
  scheduler_.BeginFrame(clock_.frameCount());

  input_.BeginFrame();
  if (backend_) backend_->PollInput(*this);
  ui_->ProcessPointer();
  // At the default 1/60 s a frame, 300 frames put 5 s between attempts.
  if (clock_.frameCount() % 300 == 0) RetryStorage();
  if (idTokens_) idTokens_->Pump();
  auth().Pump();  // answers of the services reach the game on the main loop
  database().Pump();
  web_.Pump();
  adverts().Update(realDelta);

  world_->RunStarts();
  while (clock_.NextFixedStep()) {
    world_->RunFixedUpdate();
    physics_->Step();
    scheduler_.ResumeFixedStep();
  }
  clock_.EndFixedSteps();

  // Run again because a fixed step may have made objects, which should start before their first
  // Update.
  world_->RunStarts();
  world_->RunUpdate();
  scheduler_.ResumeFrame();
  tweens_->Update();
  animation_->Update();
  world_->RunLateUpdate();
  audio_->Update();
  if (lateFrame_) lateFrame_();

  if (backend_ && backend_->draws()) {
    ui_->Layout();  // changes made in Update reach the interface before it is drawn
    backend_->Draw(*this);
  }

  scheduler_.ResumeEndOfFrame();
  world_->RemoveDestroyed();
  inFrame_ = false;
  // Progress that could be read again replaces what the scene started from.
  if (settingsUnread_ && !settings_.unread()) {
    settingsUnread_ = false;
    if (pendingScene_.empty()) pendingScene_ = activeScene_;
  }
  if (!pendingScene_.empty()) {
    // Emptied before the builder runs, so a LoadScene made while building is kept for the end of
    // the next frame.
    std::string next;
    next.swap(pendingScene_);
    LoadSceneNow(next);
  }
}

namespace {
// Every enabled component of an active object, held so a call may destroy others.
std::vector<Ref<Component>> ActiveComponents(World& w) {
  std::vector<Ref<Component>> out;
  for (GameObject* root : std::vector<GameObject*>(w.roots().begin(), w.roots().end()))
    for (Component* c : root->GetComponentsInChildren<Component>(false))
      if (c->isActiveAndEnabled()) out.emplace_back(c);
  return out;
}
}  // namespace

void Engine::ApplicationPause(bool paused) {
  for (const Ref<Component>& c : ActiveComponents(*world_))
    if (c) c->OnApplicationPause(paused);
}

void Engine::ApplicationFocus(bool focused) {
  for (const Ref<Component>& c : ActiveComponents(*world_))
    if (c) c->OnApplicationFocus(focused);
}

void Engine::ApplicationQuit() {
  for (const Ref<Component>& c : ActiveComponents(*world_))
    if (c) c->OnApplicationQuit();
  if (settings_.dirty()) settings_.Save();
}

void Engine::RunFrames(int count) {
  for (int i = 0; i < count && !quit_; ++i) Frame();
}

void Engine::RunSeconds(double seconds) {
  // The 1e-9 absorbs rounding: if sixty steps of 1/60 add up to a hair under 1, RunSeconds(1)
  // still stops at 60 frames instead of 61.
  const double end = clock_.unscaledTime() + seconds - 1e-9;
  while (clock_.unscaledTime() < end && !quit_) Frame();
}

}  // namespace bc
