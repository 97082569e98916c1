// The level panel and the pre-level panels: number labels chosen by their
// object's name (Counter_), goal icons (TargetGUI and CreateCollectableTarget),
// the goal announcement "PrePlay", the continue offer "PreFailed", the limit
// caption and icon, and the small components of the settings panel and the map.
#pragma once

#include <string>
#include <vector>

#include "platform/render.h"
#include "platform/routine.h"
#include "platform/scene.h"
#include "core/GameTypes.h"

namespace bc {

class LevelManager;

// A goal icon of "Prefabs/CollectGUIObj".
class TargetGUI : public Component {
 public:
  unsigned Phases() const override { return 0; }
  SpriteRef star, bomb;
  Ref<GameObject> bigBack, small, check, text, textForMenu;
  Ref<Image> image;
  bool inDialog = false;

  void OnEnable() override { Reset(); }
  void Reset();
  void Done();
  // show: the icon is in the level's dialog, which has its own count label.
  void SetBack(bool show);
  void SetSprite(SpriteRef sprite);
};

// A number label whose text follows from its object's name.
class Counter_ : public Component {
 public:
  unsigned Phases() const override { return kUpdate; }
  Ref<Text> txt;
  Ref<TargetGUI> parentGUI;
  int totalCount = 0;
  int ingrTrackNumber = 0;
  bool alert = false;
  float lastTime = 0;
  bool timeOutPlayed = false;  // the low-time sound has played since the counter was enabled

  // The label colour above the limit's warning threshold.
  static Color LimitColor() { return Color{214.0f / 255, 0, 196.0f / 255, 1}; }

  void Start() override;
  void OnEnable() override;
  void Update() override;

 private:
  void Take();
  void UpdateLimit(LevelManager& lm);
};

// Builds one goal icon per goal entry under parent (the level's goal panel, or
// the target area of "MenuPlay" with forDialog), spaced and centred; the level's
// own goal decides, tar is not used.
void CreateCollectableTarget(LevelManager& lm, GameObject* parent, Target tar, bool forDialog);
// The goal counters of the level panel's shown goal panels get the goal amount.
void SetGoalCounters(LevelManager& lm);

// The goal announcement shown before the board.
class PrePlay : public Component {
 public:
  unsigned Phases() const override { return 0; }
  Ref<GameObject> ingrObject, blocksObject, scoreTargetObject, cage, bomb, items;
  void OnEnable() override { InitTargets(); }
  void InitTargets();
};

// The continue offer with its price.
class PreFailed : public Component {
 public:
  unsigned Phases() const override { return 0; }
  std::vector<SpriteRef> buyButtons;  // moves, time
  Ref<Image> buyButton;
  int FailedCost = 0;
  void OnEnable() override;
  void SetTargets();
};

// The limit caption: "MOVES" or "TIME".
class MovesLabel : public Component {
 public:
  unsigned Phases() const override { return 0; }
  void OnEnable() override;
};

// The limit icon, set one frame after it is shown.
class MovesTime : public Component {
 public:
  unsigned Phases() const override { return 0; }
  std::vector<SpriteRef> sprites;  // moves, time
  void OnEnable() override;

 private:
  Routine SetLater();
};

// The settings panel grows from a flat line when shown.
class SettingAnimation : public Component {
 public:
  unsigned Phases() const override { return 0; }
  void OnEnable() override;
};

// The number label of a map marker: the marker's name "Level12" gives 12.
class MapLevelNumber : public Component {
 public:
  unsigned Phases() const override { return 0; }
  void Start() override;
};

// A button of a plain level list.
class Level : public Component {
 public:
  unsigned Phases() const override { return 0; }
  int number = 1;
  Ref<Text> label;
  Ref<GameObject> lockimage;
  void Start() override;
};

// A decimal number from a label, or fallback when it has none.
int ParseLabelNumber(std::string text, int fallback = -1);

// Whether the running level's goal is met (its limit aside), as the outcome judges it.
bool GoalMet(LevelManager& lm);

// Why the level was lost, for the failed popup: what ran out (moves, time, a
// bomb) and what of the goal is left ("Out of moves: 4 blocks left").
std::string FailReason(LevelManager& lm);

// The map's token bar for whoever is signed in: the balance, Withdraw and
// Premium while a player is; otherwise only a way to the start screen's
// sign-in ("Sign in to earn QOR").
class TokenBarSignIn : public Component {
 public:
  std::vector<Ref<GameObject>> signedIn;  // shown only with a player signed in
  Ref<GameObject> signIn;                 // shown only without one
  unsigned Phases() const override { return kUpdate; }
  void Update() override;
};

// A short message that shows for a while and goes ("Lives are full").
class Notice : public Component {
 public:
  Ref<Text> text;
  unsigned Phases() const override { return 0; }
  void Show(const std::string& message, float seconds = 2);

 private:
  Routine HideLater(float seconds);
  int shown_ = 0;
};

// The advert that plays (a rewarded video): its own screen with the seconds
// left, so the wait is not a frozen game; its close button skips it (no reward).
class AdvertScreen : public Component {
 public:
  Ref<GameObject> screen;
  Ref<Text> countdown;
  unsigned Phases() const override { return kUpdate; }
  void Update() override;
};

// The settings' line on whether the device keeps the progress.
class StorageNote : public Component {
 public:
  Ref<Text> text;
  unsigned Phases() const override { return kUpdate; }
  void Update() override;
};

// The level panel's score stars: gold while the goal is met (or the goal is
// the score), dimmed while it is not, so a lost blocks level does not read as a win.
class BarStars : public Component {
 public:
  std::vector<Ref<Image>> stars;
  unsigned Phases() const override { return kLateUpdate; }
  void LateUpdate() override;
};

}  // namespace bc
