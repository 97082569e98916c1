// The controller on every popup: what opening, closing and each button do,
// chosen by the popup's name; the buttons outside popups (GUIEvents) and the
// life shop's price (LifeShop).
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/scene.h"
#include "core/GameTypes.h"
#include "core/RewardedVideos.h"
#include "core/Roles.h"

namespace bc {

class Animation;

class AnimationManager : public Component {
 public:
  static constexpr Role kRole = kAnimationManagerRole;
  Role role() const override { return kRole; }
  static RewardedVideos& videos(Engine& e);
  static constexpr int NumIngredients = 4;

  bool PlayOnEnable = true;
  bool keepGaming = false;
  std::string fireworkPrefab = "Prefabs/Effects/Firework";
  // Goal data read by LoadLevel(n).
  Target target = Target::SCORE;
  LIMIT limitType = LIMIT::MOVES;
  std::array<int, NumIngredients> ingrCountTarget{}, ingrTarget{}, collectItems{};

  AnimationManager();
  void OnEnable() override;
  void OnDisable() override;
  // The back button's closing of popups is the game scene's (ui/DialogStack.h).
  unsigned Phases() const override { return 0; }

  void Play();
  void Next();
  void Again();
  void BackToMap();
  void CloseMenu();
  void BuyGems();
  void BuyLifeShop();
  void Buy(GameObject* pack);
  void BuyLife(GameObject* button);
  void BuyFailed(GameObject* button);
  void GoOnFailed();
  void GiveUp();
  void WaitForGiveUp();
  void ShowAds();
  void BuyBoost(BoostType type, int price, int count);
  void SoundOff(GameObject* Off);
  void MusicOff(GameObject* Off);
  void GoRate();
  void ShowInfo();
  void Info();
  void PlayTutorial();
  void ShowGameOver();
  void PlaySoundButton();
  void SwishSound();
  void CloseAndDestroy();
  bool LoadLevel(int n);
  void OnFinished();

  // Whether a rewarded video can be shown now (and the zone it would use).
  static bool RewardedVideoReady(Engine& e, std::string* zone = nullptr);

 private:
  void Hide();
  GameObject* Popup(const char* name) const;
  Animation* Player() const;
  Routine OpenWithoutClip();
  Routine StarsCor();
  Routine ScoreCor();
  Routine FireworkCor();
  std::vector<Ref<GameObject>> fireworks_;
  bool givenUp_ = false;  // "Give up" on the failed popup: its banner's end closes it
};

// Buttons outside the popups: settings, pause, and the start screen's play.
class GUIEvents : public Component {
 public:
  void Settings(GameObject* settings);
  void Pause();
  void Play();
  void Update() override;
};

// The life shop's refill price.
class LifeShop : public Component {
 public:
  unsigned Phases() const override { return 0; }
  int CostIfRefill = 12;
  void OnEnable() override;
};

// The names of the open popups (active objects with an AnimationManager), in scene order:
// under "CanvasGlobal" that is the order they opened in, the topmost last.
std::vector<std::string> OpenPopups(World& world);

}  // namespace bc
