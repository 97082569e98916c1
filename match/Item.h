// One piece on the board: colour and kind, its looks and animations, its drop,
// its kind change and its destruction with every effect it sets off.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/animation.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "core/GameTypes.h"
#include "core/SharedList.h"
#include "core/Roles.h"

namespace bc {

class Square;

struct StripedItem {
  SpriteRef horizontal;
  SpriteRef vertical;
};

class Item : public Component {
 public:
  static constexpr Role kRole = kItemRole;
  Role role() const override { return kRole; }
  unsigned Phases() const override { return kUpdate; }
  // Designer-set looks, one per colour (every piece of a template shares them).
  SharedList<SpriteRef> items, itemsAnimation, packageItems, ChocoBombItems, bombItems;
  SharedList<StripedItem> stripedItems;
  Ref<SpriteRenderer> sprRenderer;

  Ref<Square> square;
  bool falling = false;
  ItemsTypes NextType = ItemsTypes::NONE;
  ItemsTypes CurrentType = ItemsTypes::NONE;
  ItemsTypes debugType = ItemsTypes::NONE;
  int COLORView = 0;
  int COLOR = 0;
  // Set once the piece has a colour of its own; until then its neighbours see no colour.
  bool colorChosen = false;
  Ref<Animator> anim;
  bool destroying = false;
  bool appeared = false;
  bool animationFinished = false;
  bool justCreatedItem = false;
  float xScale = 1, yScale = 1;
  std::string_view timerTextPrefab = "Prefabs/BombTimer";
  Ref<Text> timerText;
  int bombTimer = 0;
  std::string_view bombSelection = "Prefabs/BombSelection";
  Ref<GameObject> light;
  std::string_view wickBurningPrefab = "Prefabs/Effects/WickBurning";
  bool awaken = false;
  std::string_view appearingEffect = "Prefabs/Effects/Appearing";
  bool extraChecked = false;

  ItemsTypes nextType() const { return NextType; }
  void nextType(ItemsTypes t) { NextType = t; }
  ItemsTypes currentType() const { return CurrentType; }
  void currentType(ItemsTypes t) { CurrentType = t; }
  int color() const { return COLOR; }
  void color(int c) {
    COLOR = c;
    colorChosen = true;
  }

  Item();
  void Start() override;
  void Update() override;

  void GenColor(int exceptColor = -1, bool onlyNONEType = false);
  void SetColor(int col);
  void SetIngr(int k);
  void AwakeItem();
  void SleepItem();
  void SetLight();
  void SetAppeared();
  void StartIdleAnim();
  void ChangeType();
  // A cage with strength left keeps this piece from being destroyed (colour bombs and
  // ingredients go whatever holds them).
  bool HeldByCage() const;
  bool IsExtraItem() const {
    return CurrentType == ItemsTypes::VERTICAL_STRIPPED || CurrentType == ItemsTypes::HORIZONTAL_STRIPPED;
  }
  void SetupBomb();
  void BombTick();
  void BombFailedAnimCallBack();
  void CheckNeedToFall(Square* target);

  // Drops and slides (cascade).
  void StartFalling();
  bool GetNearEmptySquares();

  // Destruction.
  void DestroyItem(bool showScore = false, bool directly = false);
  void DestroyHorizontal(bool boost = false);
  void DestroyVertical(bool boost = false);
  void DestroyPackage();
  void PlayDestroyAnimation(const std::string& name);
  void SmoothDestroy();
  void SetAnimationDestroyingFinished() { animationFinished = true; }
  void CheckChocoBomb(Item* item1, Item* item2);
  void DestroyColor(int p);

  // The drop towards the cell, with or without the landing effect.
  Routine FallingCor(bool animate);
  Routine SmoothDestroyCor();

 private:
  Routine ChangeTypeCor();
  Routine IdleAnim();
  void Breathe();  // one fixed step of the breathing
  Routine DestroyCor(bool showScore, bool directly);
  Routine DestroyLineCor(bool boost, bool horrizontal);
  void StripeOverlay(bool horizontal);
  void FireTrigger(std::string_view name);
  void SetSprite(SpriteRef s);
  bool idleRunning_ = false;
  float idleLow_ = 0, idleHigh_ = 0;  // the breathing's limits, moved with a bomb's halved scale
  float idleSpeed_ = 0;
  bool idleShrinking_ = true;
  uint32_t dropSerial_ = 0;  // the latest drop; an older one stops when a newer starts
};

// The arrows and glow laid over a piece that became striped.
class StripesWrappEffect : public Component {
 public:
  Ref<GameObject> topArrow, bottomArrow;
  std::string_view bombSelection1 = "Prefabs/BombSelection";
  Ref<SpriteRenderer> itemSprite;
  float offset = 0.25f;
  unsigned Phases() const override { return 0; }
  void Start() override;
};

// On the pooled explosion: tells its piece when the explosion has played.
class ItemAnimEvents : public Component {
 public:
  Ref<Item> item;
  std::string_view particals = "Prefabs/Effects/Particles";
  unsigned Phases() const override { return 0; }
  ItemAnimEvents() {
    static constexpr SharedOperation kOperations[] = {
        Shared<&ItemAnimEvents::SetAnimationDestroyingFinished>("SetAnimationDestroyingFinished")};
    BindShared(kOperations);
  }
  void SetAnimationDestroyingFinished();
};

// Grows an explosion to 20 times its size over a second.
class BombExplosion : public Component {
 public:
  unsigned Phases() const override { return 0; }
  void Start() override;
};

// Marks a halo object.
class BombSelection : public Component {
 public:
  unsigned Phases() const override { return 0; }
};

}  // namespace bc
