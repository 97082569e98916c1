/*
 * Runs the game's popups with one component that chooses its behaviour by the name of the object
 * it sits on. OnEnable fills in the popup and starts its opening clip, OnFinished acts once the
 * opening is over, and the button handlers spend, buy or change the level's status. Most ways out
 * go through CloseMenu, which makes the status change that belongs to the popup and then calls
 * Hide; handlers that must avoid that change call Hide or deactivate the object themselves.
 * keepGaming and givenUp_ carry a choice from a handler to the later close, so they are set before
 * it.
 */
#include "ui/AnimationManager.h"

#include <sstream>

#include "account/InitScript.h"
#include "account/OrvoInAppsIntegration.h"
#include "audio/SoundBase.h"
#include "platform/animation.h"
#include "platform/engine.h"
#include "play/BoostIcon.h"
#include "play/BoostShop.h"
#include "ui/RewardIcon.h"
#include "play/LevelManager.h"
#include "core/GameSettings.h"
#include "ui/Hud.h"
#include "ui/LevelsMap.h"

namespace bc {
namespace {

// Accepts null, so callers can pass the result of a failed Find and nothing happens.
void Show(GameObject* o, bool on) {
  if (o) o->SetActive(on);
}

void PlayFrom(Engine& e, std::vector<AudioClipRef> SoundBase::*list, int i) {
  if (SoundBase* s = SoundBase::Instance(e)) s->PlayFromList(s->*list, i);
}

void Click(Engine& e) { PlaySoundOnce(e, &SoundBase::click); }

// Gives -1 when the child or its Text is missing, which BuyLife takes as no price and stops.
int LabelNumber(GameObject* o, const char* child) {
  GameObject* l = o ? o->Find(child) : nullptr;
  Text* t = l ? l->GetComponent<Text>() : nullptr;
  return t ? ParseLabelNumber(t->text) : -1;
}

// The stream drops trailing zeros: 4.99 reads "4.99" but 5.0 reads "5".
std::string PriceText(float price) {
  std::ostringstream o;
  o << price;
  return o.str();
}

}  // namespace

// The strings are keys apart from the C++ names, so renaming a method does not rename its key.
// Just handlers without arguments are bound; those that take a button or a pack, such as Buy, are
// not in the list.
AnimationManager::AnimationManager() {
  Bind("Play", &AnimationManager::Play);
  Bind("Next", &AnimationManager::Next);
  Bind("Again", &AnimationManager::Again);
  Bind("BackToMap", &AnimationManager::BackToMap);
  Bind("CloseMenu", &AnimationManager::CloseMenu);
  Bind("BuyGems", &AnimationManager::BuyGems);
  Bind("BuyLifeShop", &AnimationManager::BuyLifeShop);
  Bind("GoOnFailed", &AnimationManager::GoOnFailed);
  Bind("GiveUp", &AnimationManager::GiveUp);
  Bind("WaitForGiveUp", &AnimationManager::WaitForGiveUp);
  Bind("ShowAds", &AnimationManager::ShowAds);
  Bind("GoRate", &AnimationManager::GoRate);
  Bind("ShowInfo", &AnimationManager::ShowInfo);
  Bind("Info", &AnimationManager::Info);
  Bind("PlayTutorial", &AnimationManager::PlayTutorial);
  Bind("ShowGameOver", &AnimationManager::ShowGameOver);
  Bind("PlaySoundButton", &AnimationManager::PlaySoundButton);
  Bind("SwishSound", &AnimationManager::SwishSound);
  Bind("CloseAndDestroy", &AnimationManager::CloseAndDestroy);
  Bind("OnFinished", &AnimationManager::OnFinished);
}

// Finds a popup by name under the shared canvas, or gives null, which Show ignores.
GameObject* AnimationManager::Popup(const char* popup) const {
  GameObject* canvas = world().Find("CanvasGlobal");
  return canvas ? canvas->Find(popup) : nullptr;
}

Animation* AnimationManager::Player() const { return GetComponent<Animation>(); }

RewardedVideos& AnimationManager::videos(Engine& e) { return e.context<RewardedVideos>(); }

// Tries the two zones in order and the first ready one wins. The zone is written only on success,
// and with no ready callback set the answer is false.
bool AnimationManager::RewardedVideoReady(Engine& e, std::string* zone) {
  const RewardedVideos& v = videos(e);
  for (const char* z : {"rewardedVideo", "rewardedVideoZone"})
    if (v.ready && v.ready(z)) {
      if (zone) *zone = z;
      return true;
    }
  return false;
}

void AnimationManager::OnEnable() {
  const std::string& n = name();
  GameObject& o = gameObject();
  LevelManager* lm = LevelManager::THIS(engine());
  InitScript* is = InitScript::Instance(engine());
  if (PlayOnEnable) PlayFrom(engine(), &SoundBase::swish, 0);
  if (n == "MenuPlay" && lm) {
    // The level is loaded before the icons are built, because they are made from lm->target. Old
    // icons go first, or a reopened popup would show both sets.
    lm->LoadLevel();
    if (GameObject* area = o.Find("Image/TargetIngr/TargetIngr")) {
      for (GameObject* icon : ObjectList(area->children())) world().Destroy(icon);
      CreateCollectableTarget(*lm, area, lm->target, true);
    }
  }
  if (n == "PreFailed") {
    PlayFrom(engine(), &SoundBase::gameOver, 0);
    Show(o.Find("Video"), false);
    // The popup object is reused, so its button is made pressable again at each opening.
    if (GameObject* buy = o.Find("Buy"))
      if (auto* b = buy->GetComponent<Button>()) b->interactable = true;
  }
  if (n == "Settings" || n == "MenuPause") {
    Settings& s = engine().settings();
    // A stored 0 means off, and a setting never written also reads as 0, so the "off" picture
    // shows until Switch stores a 1.
    Show(o.Find("Image/Sound/SoundOff"), s.GetInt("Sound", 0) == 0);
    Show(o.Find("Image/Music/MusicOff"), s.GetInt("Music", 0) == 0);
  }
  if (n == "GemsShop")
    if (const GameSettings* gs = CurrentSettings(engine()))
      for (int i = 1; i <= 4; ++i) {
        // Packs count from 1 and products from 0: Pack1 shows gemsProducts[0]. Buy later reads the
        // number of gems back from this Count label and strips the "x ", so a change to the
        // label's format has to be made there too.
        const GemProduct& p = gs->gemsProducts[static_cast<size_t>(i - 1)];
        const std::string pack = "Image/Pack" + std::to_string(i);
        if (GameObject* c = o.Find(pack + "/Count"))
          if (auto* t = c->GetComponent<Text>()) t->text = "x " + std::to_string(p.count);
        if (GameObject* c = o.Find(pack + "/Buy/Price"))
          if (auto* t = c->GetComponent<Text>()) t->text = PriceText(p.price);
      }
  if (n == "MenuComplete") {
    // All three stars start hidden; StarsCor turns on the earned ones after the opening.
    for (int k = 1; k <= 3; ++k) Show(o.Find("Image/Star" + std::to_string(k) + "/Star"), false);
    // The win has its own tune (the win sequence stopped the level's music), opened by a fanfare.
    PlaySoundOnce(engine(), &SoundBase::fanfare);
    // Track 2 is the third in the list, hence the check for more than two.
    if (MusicBase* m = MusicBase::Instance(engine()); m && m->music.size() > 2) m->PlayMusic(2);
  }
  if (n == "MenuFailed") {
    // A give-up from an earlier opening of this same object must not close the new one in
    // OnFinished.
    givenUp_ = false;
    if (GameObject* reason = o.Find("Image/Reason"))
      if (auto* t = reason->GetComponent<Text>()) t->text = lm ? FailReason(*lm) : std::string();
  }
  if (GameObject* video = o.Find("Image/Video")) {
    if (is) is->rewardedVideoZone = "rewardedVideo";
    const bool ready = is && is->enableOrvoAds && RewardedVideoReady(engine());
    Show(video->Find("AdsNotAvailable"), !ready);
    // The failed popup offers the video only once its banner waits (WaitForGiveUp).
    if (n == "MenuFailed") video->SetActive(false);
  }
  if (Animation* a = Player()) {
    // WaitForGiveUp can leave the clip at speed 0, and at that speed a new opening would stand
    // still.
    a->speed = 1;
    a->Play();
  } else {
    StartCoroutine(OpenWithoutClip());
  }
}

// Stands in for the end of the opening clip on popups that have none. The frame's wait keeps
// OnFinished, which may deactivate the object, out of the OnEnable that started it.
Routine AnimationManager::OpenWithoutClip() {
  co_await NextFrame();
  OnFinished();
}

void AnimationManager::OnDisable() {
  // Undoes the hiding that OnEnable does on the failed popup.
  if (GameObject* video = gameObject().Find("Image/Video")) video->SetActive(true);
  // Fireworks belong to the popup: they go when it closes, even halfway through their routine.
  for (Ref<GameObject>& f : fireworks_)
    if (f) world().Destroy(f.get());
  fireworks_.clear();
}

// The second half of opening a popup, for work that should wait until it stands fully open. Names
// without a branch here need nothing more.
void AnimationManager::OnFinished() {
  const std::string& n = name();
  LevelManager* lm = LevelManager::THIS(engine());
  if (n == "MenuComplete") {
    StartCoroutine(StarsCor());
    StartCoroutine(ScoreCor());
  } else if (n == "Reward") {
    StartCoroutine(FireworkCor());
  } else if (n == "MenuPlay") {
    for (const char* b : {"Image/Boost1", "Image/Boost2"})
      if (GameObject* o = gameObject().Find(b))
        if (auto* icon = o->GetComponent<BoostIcon>()) icon->InitBoost();
  } else if (n == "MenuPause") {
    // The game pauses only now, after the menu has opened, and only from Playing, so a status that
    // changed during the opening is kept.
    if (lm && lm->gameStatus() == GameState::Playing) lm->gameStatus(GameState::Pause);
  } else if (n == "PrePlay") {
    CloseMenu();
    if (lm) lm->gameStatus(GameState::WaitForPopup);
  } else if (n == "MenuFailed") {
    // The loss is declared when the moves or time are used up, and not a second time when the
    // level is already over.
    if (lm && lm->Limit <= 0 && lm->gameStatus() != GameState::GameOver) lm->gameStatus(GameState::GameOver);
    // Giving up ends in the loss: the popup closes to the map.
    if (givenUp_) CloseMenu();
  } else if (n.find("gratzWord") != std::string::npos || n == "NoMoreMatches" || n == "CompleteLabel") {
    gameObject().SetActive(false);
  }
}

// Puts the popup away without touching the level's status, for callers that set it themselves.
void AnimationManager::Hide() {
  PlayFrom(engine(), &SoundBase::swish, 1);
  gameObject().SetActive(false);
}

// Closes the popup and makes the status change its name calls for. Hide comes last, since the
// steps before it may open the next popup.
void AnimationManager::CloseMenu() {
  const std::string& n = name();
  LevelManager* lm = LevelManager::THIS(engine());
  Settings& s = engine().settings();
  if (n == "MenuPreGameOver") ShowGameOver();
  if (n == "MenuComplete" && lm) {
    lm->gameStatus(GameState::Map);
    // OpenLevel plus one is compared with the levels on the map: with 50 levels, 50 gives 51 and
    // the congratulations appear, while 49 gives 50 and the next level is offered.
    if (s.GetInt("OpenLevel", 0) + 1 > MapLevelCount(world())) {
      if (GameObject* canvas = world().Find("CanvasGlobal"))
        if (GameObject* c = world().Instantiate("Prefabs/Congratulations", canvas)) {
          c->transform().localScale({1, 1, 1});
          if (auto* rt = c->GetComponent<RectTransform>()) rt->anchoredPosition = {0, 0};
          else c->transform().localPosition({0, 0, 0});
        }
      // Whether the journey is complete, and so withdrawal open, is the cloud profile's to say.
      if (InitScript* is = InitScript::Instance(engine())) {
        Show(is->ButtonRestart.get(), true);
        is->checkReset();
      }
    } else {
      // Showing MenuPlay runs its OnEnable, which loads the level, so the new number is already in
      // the settings by then.
      s.SetInt("OpenLevel", lm->currentLevel + 1);
      s.Save();
      Show(Popup("MenuPlay"), true);
    }
  }
  if (n == "MenuFailed") {
    // GoOnFailed sets keepGaming to hold back the return to the map. It is cleared straight after,
    // so it serves a single close of this popup.
    if (!keepGaming && lm) lm->gameStatus(GameState::Map);
    keepGaming = false;
  }
  // Any popup closed over a paused game lets it go on through WaitAfterClose; outside the game
  // scene the status is left alone.
  if (engine().activeScene() == "game" && lm && lm->gameStatus() == GameState::Pause)
    lm->gameStatus(GameState::WaitAfterClose);
  if (n == "MenuPlay")
    if (GameObject* area = gameObject().Find("Image/TargetIngr/TargetIngr"))
      for (GameObject* icon : ObjectList(area->children())) world().Destroy(icon);
  Hide();
}

void AnimationManager::Play() {
  Click(engine());
  const std::string& n = name();
  LevelManager* lm = LevelManager::THIS(engine());
  InitScript* is = InitScript::Instance(engine());
  if (n == "MenuPreGameOver") {
    // Going on costs 12 gems: a player with exactly 12 can pay and is left with none, while one
    // with 11 is sent to the gem shop and this popup stays open.
    if (InitScript::Gems(engine()) >= 12 && is) {
      is->SpendGems(12);
      if (lm) lm->gameStatus(GameState::WaitAfterClose);
      // Deactivated directly, because CloseMenu would open the game over window for this name.
      gameObject().SetActive(false);
    } else {
      BuyGems();
    }
  } else if (n == "MenuFailed") {
    // Leaving the failed level: the popup goes with it instead of covering the map.
    keepGaming = false;
    if (lm) lm->gameStatus(GameState::Map);
    Hide();
  } else if (n == "MenuPlay") {
    // A life is needed to start but none is taken here; without one the life shop opens over this
    // popup.
    if (is && is->GetLife() > 0) {
      if (lm) lm->gameStatus(GameState::PrepareGame);
      CloseMenu();
    } else {
      BuyLifeShop();
    }
  } else if (n == "MenuPause") {
    // CloseMenu turns Pause into WaitAfterClose, so Playing has to be set after it to be the
    // status that stays.
    CloseMenu();
    if (lm) lm->gameStatus(GameState::Playing);
  }
}

void AnimationManager::Next() {
  Click(engine());
  CloseMenu();
}

void AnimationManager::Again() {
  InitScript* is = InitScript::Instance(engine());
  if (!is || is->GetLife() < 1) {
    BuyLifeShop();
    return;
  }
  Click(engine());
  // The popup is put away without its own close transitions: closing the win or
  // failed popup would go to the map and undo the replay.
  keepGaming = false;
  Hide();
  if (LevelManager* lm = LevelManager::THIS(engine())) lm->gameStatus(GameState::PrepareGame);
}

void AnimationManager::BackToMap() {
  engine().clock().timeScale(1);
  // Leaving is the player's choice: straight to the map, without the failed
  // popup's paid offer to go on (the level's life was spent when it began).
  if (LevelManager* lm = LevelManager::THIS(engine())) lm->gameStatus(GameState::Map);
  CloseMenu();
}

void AnimationManager::BuyGems() {
  Click(engine());
  Show(Popup("GemsShop"), true);
}

void AnimationManager::BuyLifeShop() {
  Click(engine());
  InitScript* is = InitScript::Instance(engine());
  // With lives at the cap there is nothing to sell, so only the click is heard.
  if (is && is->GetLife() < is->CapOfLife) Show(Popup("LiveShop"), true);
}

// Starts the purchase of a gem pack, told apart by the object's name: Pack3 gives k = 2 and so
// InAppIDs[2]. A name outside Pack1 to Pack4 buys nothing.
void AnimationManager::Buy(GameObject* pack) {
  Click(engine());
  const GameSettings* gs = CurrentSettings(engine());
  if (!pack || !gs) return;
  int k = -1;
  for (int i = 0; i < 4; ++i)
    if (pack->name() == "Pack" + std::to_string(i + 1)) k = i;
  if (k < 0) return;
  GameObject* label = pack->Find("Count");
  Text* t = label ? label->GetComponent<Text>() : nullptr;
  std::string count = t ? t->text : std::string();
  // "x 100" becomes "100", since the label was written with that prefix in OnEnable.
  if (count.rfind("x ", 0) == 0) count.erase(0, 2);
  const int gems = ParseLabelNumber(count);
  // Pending amounts 0 and 1 stand for the restart and premium: a pack label that
  // does not read as more than one gem starts no purchase.
  if (gems < 2) {
    engine().log().Error("gem pack \"" + pack->name() + "\" shows no gem count");
    return;
  }
  // The amount is noted before the store is called, because no gems are added here. The shop then
  // closes without waiting for the store's answer.
  InitScript::waitedPurchaseGems(engine()) = gems;
  if (OrvoInAppsIntegration* store = OrvoInAppsIntegration::THIS(engine()))
    store->BuyProductID(gs->InAppIDs[static_cast<size_t>(k)]);
  CloseMenu();
}

// Takes the price from the button's own label, so the player pays what is shown. Too few gems lead
// to the gem shop with nothing spent, and a balance equal to the price is enough.
void AnimationManager::BuyLife(GameObject* button) {
  Click(engine());
  InitScript* is = InitScript::Instance(engine());
  const int price = LabelNumber(button, "Price");
  if (!is || price < 0) return;
  if (InitScript::Gems(engine()) < price) {
    Show(Popup("GemsShop"), true);
    return;
  }
  is->SpendGems(price);
  is->RestoreLifes();
  CloseMenu();
}

// The price comes from the level's FailedCost and not from the button. Gems are spent first, then
// GoOnFailed resumes the level.
void AnimationManager::BuyFailed(GameObject*) {
  LevelManager* lm = LevelManager::THIS(engine());
  InitScript* is = InitScript::Instance(engine());
  if (!lm || !is) return;
  if (InitScript::Gems(engine()) < lm->FailedCost) {
    Show(Popup("GemsShop"), true);
    return;
  }
  is->SpendGems(lm->FailedCost);
  GoOnFailed();
}

void AnimationManager::GoOnFailed() {
  // Set before CloseMenu, which would otherwise send a failed level to the map; the level is
  // resumed after the popup has closed.
  keepGaming = true;
  CloseMenu();
  if (LevelManager* lm = LevelManager::THIS(engine())) lm->GoOnFailed();
}

void AnimationManager::GiveUp() {
  Click(engine());
  givenUp_ = true;
  keepGaming = false;
  // A clip held at speed 0 by WaitForGiveUp runs on to its end, where OnFinished closes the popup.
  // When no clip is playing, OnFinished is called at once, or the popup would stay.
  if (Animation* a = Player()) {
    a->speed = 1;
    if (!a->isPlaying()) OnFinished();
  } else {
    OnFinished();
  }
}

void AnimationManager::WaitForGiveUp() {
  // A give-up pressed while the banner still opened lets it run to its end.
  if (Animation* a = Player(); a && !givenUp_) a->speed = 0;
  InitScript* is = InitScript::Instance(engine());
  if (is && is->enableOrvoAds && RewardedVideoReady(engine())) Show(gameObject().Find("Image/Video"), true);
}

void AnimationManager::ShowAds() {
  // The name is copied because the video's callback needs it and may run after this popup has
  // closed or been destroyed.
  const std::string n = name();
  InitScript* is = InitScript::Instance(engine());
  LevelManager* lm = LevelManager::THIS(engine());
  if (!is) return;
  engine().log().Info("show Orvo Rewarded ads video in " + std::string(lm ? Name(lm->gameStatus()) : "Map"));
  std::string zone;
  if (RewardedVideoReady(engine(), &zone) && videos(engine()).show) {
    is->rewardedVideoZone = zone;
    Ref<AnimationManager> self(this);
    // Runs when the video ends. A video not watched to the end earns nothing. The failed popup
    // must still be open to resume its level, while the shop rewards go through InitScript and do
    // not need the popup that asked.
    videos(engine()).show(zone, [self, n, e = &engine()](bool finished) {
      InitScript* init = InitScript::Instance(*e);
      if (!finished || !init) return;
      if (n == "MenuFailed") {
        if (self && self->isActiveAndEnabled()) self->GoOnFailed();
        return;
      }
      GameObject* canvas = init->world().Find("CanvasGlobal");
      GameObject* reward = canvas ? canvas->Find("Reward") : nullptr;
      RewardIcon* icon = reward ? reward->GetComponentInChildren<RewardIcon>(true) : nullptr;
      std::string amount;
      if (n == "GemsShop") {
        if (icon) icon->SetIconSprite(0);
        init->AddGems(init->rewardedGems);
        amount = "+" + std::to_string(init->rewardedGems) + " gems";
      }
      if (n == "LiveShop") {
        if (icon) icon->SetIconSprite(1);
        init->AddLife(2);
        amount = "+2 lives";
      }
      // The popup says what the video earned.
      if (GameObject* label = reward ? reward->Find("Image/Amount") : nullptr)
        if (auto* t = label->GetComponent<Text>()) t->text = amount;
      Show(reward, true);
    });
  }
  // The failed popup stays open, since the callback resumes the level only while it is active. The
  // shops can close at once.
  if (n != "MenuFailed") CloseMenu();
}

void AnimationManager::BuyBoost(BoostType type, int price, int count) { BuyBoostPack(*this, type, price, count); }

namespace {
// The picture decides the new state, not the stored flag: if it shows, the volume goes to 1, the
// flag to true, the picture hides and 1 is stored. A null picture counts as not showing, so the
// channel turns off. Without a source the choice is still saved.
void Switch(Engine& e, GameObject* off, AudioSource* source, bool& flag, const char* key) {
  const bool on = off && off->activeSelf();  // the "off" picture shows: turn the channel on
  if (source) source->volume(on ? 1.0f : 0.0f);
  flag = on;
  Show(off, !on);
  e.settings().SetInt(key, on ? 1 : 0);
  e.settings().Save();
}
}  // namespace

void AnimationManager::SoundOff(GameObject* Off) {
  SoundBase* s = SoundBase::Instance(engine());
  Switch(engine(), Off, s ? s->audioSource.get() : nullptr, InitScript::sound(engine()), "Sound");
}

void AnimationManager::MusicOff(GameObject* Off) {
  // The music player's own source: a search by the name "Music" finds the switch
  // itself while a popup with the switches is open, and the music never heard it.
  AudioSource* source = MusicBase::Instance(engine()) ? MusicBase::Instance(engine())->source() : nullptr;
  if (!source)
    if (GameObject* music = world().Find("Music")) source = music->GetComponent<AudioSource>();
  Switch(engine(), Off, source, InitScript::music(engine()), "Music");
}

void AnimationManager::GoRate() {
  if (InitScript* is = InitScript::Instance(engine())) engine().device().OpenURL(is->RateURL);
  // Stored once the page has been asked for; whether a rating was given is not known here.
  engine().settings().SetInt("Rated", 1);
  engine().settings().Save();
}

void AnimationManager::ShowInfo() { Show(Popup("BoostInfo"), true); }

void AnimationManager::Info() {
  Show(Popup("Tutorial"), true);
  Click(engine());
  CloseMenu();
}

void AnimationManager::PlayTutorial() {
  Click(engine());
  if (LevelManager* lm = LevelManager::THIS(engine())) lm->gameStatus(GameState::Playing);
}

// The game over window sits under the level's own canvas, so Popup, which looks under
// CanvasGlobal, is not used.
void AnimationManager::ShowGameOver() {
  PlayFrom(engine(), &SoundBase::gameOver, 1);
  LevelManager* lm = LevelManager::THIS(engine());
  if (lm && lm->Level) Show(lm->Level->Find("Canvas/MenuGameOver"), true);
}

void AnimationManager::PlaySoundButton() { Click(engine()); }
void AnimationManager::SwishSound() { PlayFrom(engine(), &SoundBase::swish, 1); }
void AnimationManager::CloseAndDestroy() { world().Destroy(&gameObject()); }

// Reads a level's goal from its text into this component's own fields. A missing text is logged
// and leaves them as they were; lines with other headings are skipped. Within the text, MODE has
// to come before COLLECT ITEMS, because the target picks the list those numbers go into.
bool AnimationManager::LoadLevel(int n) {
  auto text = engine().resources().LoadText("Levels/" + std::to_string(n));
  if (!text) {
    engine().log().Error(text.error());
    return false;
  }
  // The added space flushes the last token: "3/5 2" gives 3, 5 and 2. Tokens that do not read as a
  // number of zero or more are dropped.
  auto numbers = [](const std::string& rest) {
    std::vector<int> v;
    std::string token;
    for (char c : rest + " ") {
      if (c == ' ' || c == '/' || c == '\t' || c == '\r') {
        const int x = ParseLabelNumber(token, -1);
        if (!token.empty() && x >= 0) v.push_back(x);
        token.clear();
      } else {
        token += c;
      }
    }
    return v;
  };
  // The list is zeroed first, so a short line leaves zeros at the end and nothing remains from the
  // level read before; numbers beyond its size are ignored.
  auto fill = [](std::array<int, NumIngredients>& to, const std::vector<int>& from) {
    to.fill(0);
    for (size_t i = 0; i < from.size() && i < to.size(); ++i) to[i] = from[i];
  };
  std::istringstream in(text.value());
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("MODE", 0) == 0) {
      const auto v = numbers(line.substr(4));
      // The range check keeps a number with no matching Target from being cast; the target then
      // keeps its value.
      if (!v.empty() && v[0] <= static_cast<int>(Target::BOMBS)) target = static_cast<Target>(v[0]);
    } else if (line.rfind("LIMIT", 0) == 0) {
      const auto v = numbers(line.substr(5));
      if (!v.empty() && v[0] <= 1) limitType = static_cast<LIMIT>(v[0]);
    } else if (line.rfind("COLLECT COUNT ", 0) == 0) {
      fill(ingrCountTarget, numbers(line.substr(14)));
    } else if (line.rfind("COLLECT ITEMS ", 0) == 0) {
      fill(target == Target::ITEMS ? collectItems : ingrTarget, numbers(line.substr(14)));
    }
  }
  return true;
}

Routine AnimationManager::StarsCor() {
  LevelManager* lm = LevelManager::THIS(engine());
  const int stars = lm ? std::min(lm->stars, 3) : 0;
  for (int k = 1; k <= stars; ++k) {
    Show(gameObject().Find("Image/Star" + std::to_string(k) + "/Star"), true);
    PlayFrom(engine(), &SoundBase::star, k - 1);
    co_await WaitForSeconds(0.5);
  }
  StartCoroutine(FireworkCor());
}

Routine AnimationManager::ScoreCor() {
  GameObject* label = gameObject().Find("Image/Score");
  Ref<Text> text = label ? label->GetComponent<Text>() : nullptr;
  // Counts up in steps of 500: a score of 1200 shows 0, 500 and 1000, and the line after the loop
  // sets the exact 1200. The label is checked each round because it can go away during a wait.
  for (int shown = 0; shown <= LevelManager::Score(engine()) && text; shown += 500) {
    text->text = std::to_string(shown);
    co_await WaitForSeconds(0.00001);
  }
  if (text) text->text = std::to_string(LevelManager::Score(engine()));
}

Routine AnimationManager::FireworkCor() {
  Random& rnd = engine().visualRandom();
  auto point = [&] {
    const Vector2 p = rnd.InsideUnitCircle() * 10;
    return Vector3{p.x, p.y, 0};
  };
  std::array<Ref<GameObject>, 2> f;
  for (auto& one : f) {
    one = world().Instantiate(fireworkPrefab, point());
    // Also listed in fireworks_, so OnDisable can remove them if the popup closes before this
    // routine ends.
    fireworks_.push_back(one);
  }
  // The two fireworks take turns: 20 jumps half a second apart make 10 seconds, in which each one
  // moves about once a second.
  for (int jump = 0; jump < 20; ++jump) {
    co_await WaitForSeconds(0.5);
    Ref<GameObject>& one = f[static_cast<size_t>(jump % 2)];
    if (!one) continue;
    one->transform().position(point());
    if (auto* ps = one->GetComponentInChildren<ParticleSystem>(true)) {
      // Old particles are cleared first, so the burst starts afresh at the new point.
      ps->Clear();
      ps->Play();
    }
  }
  for (auto& one : f)
    if (one) world().Destroy(one.get(), 1);
}

// ---- GUIEvents

void GUIEvents::Settings(GameObject* settings) {
  Click(engine());
  if (settings) settings->SetActive(!settings->activeSelf());
}

// Only opens the menu; the status turns to Pause in OnFinished once it stands open. Outside
// Playing the button just clicks.
void GUIEvents::Pause() {
  Click(engine());
  LevelManager* lm = LevelManager::THIS(engine());
  if (!lm || lm->gameStatus() != GameState::Playing) return;
  if (GameObject* canvas = world().Find("CanvasGlobal")) Show(canvas->Find("MenuPause"), true);
}

void GUIEvents::Play() {
  Click(engine());
  Show(gameObject().Find("Loading"), true);
  engine().LoadScene("game");
}

// Checked in Update because the level manager may not exist yet when the object is enabled.
void GUIEvents::Update() {
  const std::string& n = name();
  const LevelManager* level = LevelManager::THIS(engine());
  if ((n == "FaceBook" || n == "Share" || n == "FaceBookLogout") && level && !level->FacebookEnable)
    gameObject().SetActive(false);
}

// ---- LifeShop

void LifeShop::OnEnable() {
  // AnimationManager::BuyLife reads its price from a Price label, so the text set here is also
  // what the button charges.
  if (GameObject* price = gameObject().Find("Image/BuyLife/Price"))
    if (auto* t = price->GetComponent<Text>()) t->text = std::to_string(CostIfRefill);
  if (const LevelManager* lm = LevelManager::THIS(engine()); lm && !lm->enableInApps)
    Show(gameObject().Find("Image/BuyLife"), false);
}

// Lists each active object that carries an AnimationManager, so short banners such as
// NoMoreMatches count while they show. An object switched on under an inactive parent does not.
std::vector<std::string> OpenPopups(World& world) {
  std::vector<std::string> out;
  for (AnimationManager* m : world.FindObjectsOfType<AnimationManager>())
    if (m->gameObject().activeInHierarchy()) out.push_back(m->gameObject().name());
  return out;
}

}  // namespace bc
