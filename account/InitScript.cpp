/*
 * Keeps the player's lives, gems, boosts and level stars, and opens the play menu when a level on
 * the map is clicked. Awake loads lives, gems and the life timer from the stored settings into a
 * context shared through the engine, and the static accessors hand out references to it. Changes
 * to gems and lives go to that context first, then to the settings, then to the signed-in player's
 * cloud profile. Disabling, pausing and quitting store the lives, the timer and the time of exit.
 * Awake has to run before other code relies on Instance or on the loaded values.
 */
#include "account/InitScript.h"

#include <cstdio>

#include "account/InternetChecker.h"
#include "audio/SoundBase.h"
#include "platform/engine.h"
#include "platform/ui.h"
#include "play/LevelManager.h"

namespace bc {

// These accessors return references into the engine's context, so the values belong to one engine
// and not to one controller. Assigning through them changes the shared value but saves nothing.
InitScript*& InitScript::Instance(Engine& e) { return e.context<InitContext>().Instance; }
int& InitScript::Gems(Engine& e) { return e.context<InitContext>().Gems; }
int& InitScript::Lifes(Engine& e) { return e.context<InitContext>().Lifes; }
float& InitScript::RestLifeTimer(Engine& e) { return e.context<InitContext>().RestLifeTimer; }
std::string& InitScript::DateOfExit(Engine& e) { return e.context<InitContext>().DateOfExit; }
int& InitScript::openLevel(Engine& e) { return e.context<InitContext>().openLevel; }
int& InitScript::waitedPurchaseGems(Engine& e) { return e.context<InitContext>().waitedPurchaseGems; }
bool& InitScript::sound(Engine& e) { return e.context<InitContext>().sound; }
bool& InitScript::music(Engine& e) { return e.context<InitContext>().music; }

void InitScript::Awake() {
  Instance(engine()) = this;
  Wallet::Of(engine()) = this;
  Settings& s = engine().settings();
  RestLifeTimer(engine()) = s.GetFloat("RestLifeTimer", 0);
  DateOfExit(engine()) = s.GetString("DateOfExit", "");
  Gems(engine()) = s.GetInt("Gems", 0);
  Lifes(engine()) = s.GetInt("Lifes", 0);
  // The first run turns music and sound on. This must come before the volumes are set below,
  // because those reads default to 0 and would leave a first run silent.
  if (s.GetInt("Lauched", 0) == 0) {
    s.SetInt("Music", 1);
    s.SetInt("Sound", 1);
    s.SetInt("Lauched", 1);
    s.Save();
  }
  GameObject* canvas = world().Find("CanvasGlobal");
  if (canvas)
    if (GameObject* rate = canvas->Find("Rate")) rate->SetActive(false);
  if (!GetComponent<InternetChecker>()) gameObject().AddComponent<InternetChecker>();
  // The music source comes from MusicBase if there is one, otherwise from the scene object named
  // "Music". The stored setting is used directly as the volume, so 1 is full and 0 is mute.
  AudioSource* music = MusicBase::Instance(engine()) ? MusicBase::Instance(engine())->source() : nullptr;
  if (!music)
    if (GameObject* musicObj = world().Find("Music")) music = musicObj->GetComponent<AudioSource>();
  if (music) music->volume(static_cast<float>(s.GetInt("Music", 0)));
  if (SoundBase::Instance(engine()) && SoundBase::Instance(engine())->audioSource)
    SoundBase::Instance(engine())->audioSource->volume(static_cast<float>(s.GetInt("Sound", 0)));
  // Every child of the canvas starts hidden. The loop walks its own list, so a change to the
  // canvas's children while one is switched off does not disturb it.
  if (canvas)
    for (GameObject* child : ObjectList(canvas->children())) child->SetActive(false);
}

void InitScript::OnEnable() {}

void InitScript::OnDisable() { StoreExit(true); }

void InitScript::CheckInternetOnMap() {
  if (InternetChecker* checker = InternetChecker::THIS(engine()).get()) checker->CheckInternet(true);
}

void InitScript::OnDestroy() {
  StopCloud();  // the listeners end with this controller
  // Cleared only if still pointing here: another controller's Awake may already have taken the
  // slot, and it must stay registered.
  if (Instance(engine()) == this) Instance(engine()) = nullptr;
  if (Wallet::Of(engine()) == this) Wallet::Of(engine()) = nullptr;
}

// With evenEmptyTimer false, a timer at 0 is not written and the previously stored value stays;
// OnDisable passes true, so there a 0 replaces it. Lives and the exit time are written either way.
void InitScript::StoreExit(bool evenEmptyTimer) {
  Settings& s = engine().settings();
  if (evenEmptyTimer || RestLifeTimer(engine()) > 0) s.SetFloat("RestLifeTimer", RestLifeTimer(engine()));
  s.SetInt("Lifes", Lifes(engine()));
  DateOfExit(engine()) = WallClock::ToLocalText(engine().wallClock().Now());
  s.SetString("DateOfExit", DateOfExit(engine()));
  s.Save();
}

void InitScript::OnApplicationPause(bool paused) {
  if (paused) StoreExit(false);
}

void InitScript::OnApplicationQuit() { StoreExit(false); }

// The music is started again when focus changes; a track still playing goes on.
void InitScript::OnApplicationFocus(bool) {
  if (MusicBase* m = MusicBase::Instance(engine()))
    if (AudioSource* src = m->source(); src && src->clip && !src->isPlaying()) src->Play();
}

// Writes one number under the player's profile, such as "p/<user id>/g" for gems. Signed out, it
// does nothing and the value lives only in the local settings.
void InitScript::MirrorInt(const char* child, int value) {
  const auto& user = engine().auth().currentUser();
  if (!user) return;
  engine().database().Set("p/" + user->userId + "/" + child, static_cast<int64_t>(value));
}

void InitScript::AddGems(int count) { SetGems(Gems(engine()) + count); }

void InitScript::SpendGems(int count) {
  PlaySoundOnce(engine(), &SoundBase::cash);
  SetGems(Gems(engine()) - count);
}

// The common end of AddGems and SpendGems. The new total is stored and mirrored, not the
// difference, so repeating a write does no harm.
void InitScript::SetGems(int count) {
  Gems(engine()) = count;
  engine().settings().SetInt("Gems", Gems(engine()));
  engine().settings().Save();
  MirrorInt("g", Gems(engine()));
}

// Lives stop at CapOfLife: with a cap of 5, adding 3 to 4 gives 7, which is cut to 5 before it is
// saved and mirrored.
void InitScript::AddLife(int count) {
  Lifes(engine()) += count;
  if (Lifes(engine()) > CapOfLife) Lifes(engine()) = CapOfLife;
  engine().settings().SetInt("Lifes", Lifes(engine()));
  engine().settings().Save();
  MirrorInt("lf", Lifes(engine()));
}

void InitScript::SpendLife(int count) {
  if (Lifes(engine()) <= 0) return;
  Lifes(engine()) -= count;
  engine().settings().SetInt("Lifes", Lifes(engine()));
  engine().settings().Save();
  MirrorInt("lf", Lifes(engine()));
}

void InitScript::RestoreLifes() {
  Lifes(engine()) = CapOfLife;
  engine().settings().SetInt("Lifes", Lifes(engine()));
  engine().settings().Save();
  MirrorInt("lf", Lifes(engine()));
}

// Reading can also write: Awake loads the stored count without a limit, so a count above the cap
// is cut here, then saved and mirrored.
int InitScript::GetLife() {
  if (Lifes(engine()) > CapOfLife) {
    Lifes(engine()) = CapOfLife;
    engine().settings().SetInt("Lifes", Lifes(engine()));
    engine().settings().Save();
    MirrorInt("lf", Lifes(engine()));
  }
  return Lifes(engine());
}

void InitScript::BuyBoost(BoostType boostType, int, int count) {
  engine().settings().SetInt(Name(boostType), count);
  engine().settings().Save();
}

void InitScript::SpendBoost(BoostType boostType) {
  Settings& s = engine().settings();
  s.SetInt(Name(boostType), s.GetInt(Name(boostType), 0) - 1);
  s.Save();
}

std::string InitScript::GetLevelKey(int number) { return LevelStarsKey(number); }

void InitScript::MapShown(int levelsPassed) {
  CheckInternetOnMap();
  // With ShowRateEvery 5, the prompt is due at 5, 10 and 15 passed levels. Zero passed levels are
  // excluded because 0 % 5 is also 0, and a ShowRateEvery of 0 turns the prompt off before the
  // modulo.
  if (levelsPassed > 0 && ShowRateEvery > 0 && levelsPassed % ShowRateEvery == 0 && engine().settings().GetInt("Rated", 0) == 0)
    ShowRate();
}

void InitScript::LeftMap() { DateOfExit(engine()) = WallClock::ToLocalText(engine().wallClock().Now()); }

// Only sets the value; it reaches the disk with the next Save of the settings.
void InitScript::SaveLevelStarsCount(int level, int starsCount) {
  engine().log().Info("Stars count " + std::to_string(starsCount) + " of level " + std::to_string(level) + " saved.");
  engine().settings().SetInt(GetLevelKey(level), starsCount);
}

void InitScript::OnLevelClicked(int level) {
  if (engine().ui().IsPointerOverUI()) return;
  // A click that lands while one of these popups is open must not pick another level behind it.
  if (GameObject* canvas = world().Find("CanvasGlobal"))
    for (const char* popup : {"MenuPlay", "GemsShop", "LiveShop"})
      if (GameObject* p = canvas->Find(popup); p && p->activeSelf()) return;
  // Stored before LoadLevel, which is given no level number here.
  engine().settings().SetInt("OpenLevel", level);
  engine().settings().Save();
  if (LevelManager* lm = LevelManager::THIS(engine())) {
    if (!lm->LoadLevel()) {
      // A level that does not load offers no panel (and no Play that would spend a life).
      lm->ShowLevelLoadError();
      return;
    }
    lm->OnMenuPlay(engine()).Raise();
  }
  // Reached only when the level loaded or there is no level manager, so a failed load leaves
  // openLevel as it was.
  openLevel(engine()) = level;
  if (GameObject* canvas = world().Find("CanvasGlobal"))
    if (GameObject* menu = canvas->Find("MenuPlay")) menu->SetActive(true);
}

// The rate prompt shows only when the game's server answers; otherwise the check says there is no connection.
void InitScript::ShowRate() {
  InternetChecker* checker = InternetChecker::THIS(engine()).get();
  if (!checker) return;
  // The answer may arrive after this controller is gone, so the callback holds a Ref and checks it
  // before touching the scene.
  Ref<InitScript> self(this);
  checker->CheckInternet(true, [self](bool connected) {
    if (!self || !connected) return;
    if (GameObject* canvas = self->world().Find("CanvasGlobal"))
      if (GameObject* rate = canvas->Find("Rate")) rate->SetActive(true);
  });
}

void InitScript::Update() {
  // Developer shortcut, only with the developer switch: one star on every level of the map.
  if (!engine().config().developer || !engine().input().GetKeyUp(Key::U)) return;
  if (GameObject* levels = world().Find("Levels"))
    for (int level = 1; level < static_cast<int>(levels->children().size()); ++level) SaveLevelStarsCount(level, 1);
}

}  // namespace bc
