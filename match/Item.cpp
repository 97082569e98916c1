// The piece model: colour choice, looks, idle breathing, kind changes and the
// timed bomb.
#include "match/Item.h"

#include <string>

#include "audio/SoundBase.h"
#include "board/Square.h"
#include "match/MatchContext.h"
#include "platform/engine.h"
#include "platform/tween.h"

namespace bc {
namespace {

// Entry i of a per-colour list, or none when i lies outside it (colour bombs, ingredients).
SpriteRef At(const SharedList<SpriteRef>& list, int i) {
  // The sign test runs before the cast, since -1 cast to size_t would become a huge index. The
  // nullptr for a missing entry pairs with SetSprite, which ignores null, so a colour without an
  // entry keeps the look the piece had.
  return i >= 0 && static_cast<size_t>(i) < list.size() ? list[static_cast<size_t>(i)] : nullptr;
}

// BOMB is not in this list, so a piece with a pending bomb goes through the ordinary colour draw
// in GenColor and gets a fresh COLOR.
bool IsPendingSpecial(ItemsTypes t) {
  return t == ItemsTypes::VERTICAL_STRIPPED || t == ItemsTypes::HORIZONTAL_STRIPPED || t == ItemsTypes::PACKAGE ||
         t == ItemsTypes::CHOCOBOMB;
}

bool Playing(Engine& e) {
  const MatchContext* lm = MatchContext::Of(e);
  return lm && lm->gameStatus() == GameState::Playing;
}

}  // namespace

// Animation events and the cascade reach these by name.
Item::Item() {
  // The strings are what callers look up, so a method may be renamed here freely, but a changed
  // string cuts off whoever calls it by name.
  static constexpr SharedOperation kOperations[] = {
      Shared<&Item::SetAppeared>("SetAppeared"),
      Shared<&Item::StartIdleAnim>("StartIdleAnim"),
      Shared<&Item::BombTick>("BombTick"),
      Shared<&Item::BombFailedAnimCallBack>("BombFailedAnimCallBack"),
      Shared<&Item::SetAnimationDestroyingFinished>("SetAnimationDestroyingFinished"),
  };
  BindShared(kOperations);
}

// Null is ignored rather than clearing the renderer. AwakeItem, SleepItem and GenColor pass
// lookups that may find nothing and rely on this.
void Item::SetSprite(SpriteRef s) {
  if (s && sprRenderer) sprRenderer->sprite = std::move(s);
}

void Item::Start() {
  falling = true;
  // This must run while NextType still holds the pending kind, because GenColor reads it to choose
  // between the special look and a normal draw. The block below then clears it.
  GenColor(-1, false);
  if (NextType != ItemsTypes::NONE) {
    // A replacement piece: it takes the pending kind where it stands.
    CurrentType = debugType = NextType;
    NextType = ItemsTypes::NONE;
    if (square) transform().position(square->transform().position() + Vector3(0, 0, -0.2f));
    falling = false;
  }
  // The prefab's scale becomes the base that IdleAnim takes its limits from and that a change to a
  // bomb halves.
  const Vector3 s = transform().localScale();
  xScale = s.x;
  yScale = s.y;
  // Tested after GenColor, which may itself have turned the piece into an ingredient through
  // SetIngr.
  if (CurrentType == ItemsTypes::INGREDIENT) {
    if (GameObject* arrow = world().Instantiate("Prefabs/arrow_ingredients", &gameObject())) {
      arrow->transform().localPosition({0.66f, -0.53f, 0});
      arrow->transform().localScale({0.6f, 0.6f, 0.6f});
    }
  }
}

// Draws a colour that avoids exceptColor and the neighbours' colours, then ends in one of three
// ways: a pending special keeps its old COLOR and changes looks, a collect level may make an
// ingredient, and otherwise the drawn colour is stored and the drop starts. An exceptColor of -1
// excludes nothing, as candidates start at 0. With onlyNONEType no ingredient is made.
void Item::GenColor(int exceptColor, bool onlyNONEType) {
  MatchContext* lm = MatchContext::Of(engine());
  if (!lm) return;
  const LevelDef& def = lm->levelDef();
  Random& rnd = engine().random();
  const int col = square ? square->col : 0;
  const int row = square ? square->row : 0;
  const int colorLimit = def.colorLimit;

  // A neighbour made in the same pass that has not chosen yet has no colour to avoid.
  auto holds = [](const Square* sq, int c) {
    return sq && sq->item && sq->item->colorChosen && sq->item->COLOR == c;
  };
  Square* left = lm->GetSquare(col - 1, row, false);
  Square* right = lm->GetSquare(col + 1, row, false);
  Square* below = lm->GetSquare(col, row + 1, false);
  // Row numbers grow downwards, so row + 1 is the cell below. The cell above is not consulted.
  auto allowed = [&](int c) {
    if (c == exceptColor) return false;
    if (col >= 2 && holds(left, c) && left->CanGoInto()) return false;
    if (col < def.maxCols - 1 && holds(right, c) && right->CanGoOut()) return false;
    return !(holds(below, c) && below->CanGoOut());
  };
  // One draw among the allowed colours, counted and then found again: no list to make.
  int allowedCount = 0;
  for (int c = 0; c < colorLimit; ++c)
    if (allowed(c)) ++allowedCount;
  int drawn = 0;
  if (allowedCount > 0) {
    // With 5 colours of which 1 and 3 are ruled out, allowedCount is 3 and k is 0 to 2. For k = 1,
    // colour 0 lowers k to 0, colour 1 is skipped without touching k, and colour 2 is drawn. The
    // test of allowed must stay left of k--, or forbidden colours would be counted too.
    int k = rnd.Int(0, allowedCount - 1);
    for (int c = 0; c < colorLimit; ++c)
      if (allowed(c) && k-- == 0) {
        drawn = c;
        break;
      }
  } else {
    // When the neighbours rule out every colour, their rules are dropped so that the piece still
    // gets one.
    drawn = rnd.Int(0, colorLimit - 1);
  }
  SetSprite(At(items, drawn));

  // The colour drawn above is discarded here, though its random number has been used. COLOR,
  // colorChosen and the kind stay as they were; Start sets the kind afterwards.
  if (IsPendingSpecial(NextType)) {
    // The look of the pending kind in the colour the piece already has; no drop.
    const size_t c = static_cast<size_t>(COLOR);
    const bool striped = COLOR >= 0 && c < stripedItems.size();
    if (NextType == ItemsTypes::VERTICAL_STRIPPED && striped)
      SetSprite(stripedItems[c].vertical);
    else if (NextType == ItemsTypes::HORIZONTAL_STRIPPED && striped)
      SetSprite(stripedItems[c].horizontal);
    else if (NextType == ItemsTypes::PACKAGE)
      SetSprite(At(packageItems, COLOR));
    else if (NextType == ItemsTypes::CHOCOBOMB)
      SetSprite(At(ChocoBombItems, 0));
    return;
  }

  if (def.target == Target::COLLECT) {
    const std::vector<IngredientRef>& targets = lm->ingredientTargets();
    for (int k = 0; k < lm->ingredientKinds(); ++k) {
      const int n = static_cast<int>(lm->GetIngredients(-1).size());
      // The chance is one in 10 * n + 10: one in 10 with no ingredients found, one in 30 with two.
      // The draw comes before the other tests, so a kind ruled out by row, count or onlyNONEType
      // still uses up a random number, and moving it would change every later draw.
      const int r = rnd.Int(0, 10 * n + 9);
      if (r != 0 || row + 1 >= def.maxRows || onlyNONEType) continue;
      if (static_cast<size_t>(k) >= targets.size() || !targets[static_cast<size_t>(k)]) continue;
      const int count = targets[static_cast<size_t>(k)]->count;
      // Keeps the pieces of kind k from exceeding that target's count.
      if (count >= 1 && static_cast<int>(lm->GetIngredients(k).size()) < count) {
        SetIngr(k);
        // Leaving here keeps the drawn colour from overwriting the ingredient code SetIngr has put
        // in COLOR.
        return;
      }
    }
  }

  StartCoroutine(FallingCor(true));
  // Once colorChosen is set, neighbours choosing later in the same pass see this colour through
  // holds and avoid it.
  COLOR = drawn;
  colorChosen = true;
}

void Item::SetColor(int col) {
  COLOR = col;
  colorChosen = true;
  SetSprite(At(items, col));
}

// The kind's index is folded into COLOR as kIngredientColorBase + k. debugType is left alone,
// which is harmless because Update skips ingredients when it compares the two.
void Item::SetIngr(int k) {
  StartCoroutine(FallingCor(true));
  COLOR = kIngredientColorBase + k;
  colorChosen = true;
  CurrentType = ItemsTypes::INGREDIENT;
  if (const MatchContext* lm = MatchContext::Of(engine())) {
    const std::vector<IngredientRef>& targets = lm->ingredientTargets();
    if (k >= 0 && static_cast<size_t>(k) < targets.size() && targets[static_cast<size_t>(k)])
      SetSprite(targets[static_cast<size_t>(k)]->sprite);
  }
}

// A colour bomb's COLOR has no entry in the per-colour list, so it falls through to the last
// branch. A timed bomb gets its halo instead of a new sprite.
void Item::AwakeItem() {
  awaken = true;
  FireTrigger("Idle");
  if (CurrentType == ItemsTypes::BOMB)
    SetLight();
  else if (SpriteRef s = At(itemsAnimation, COLOR))
    SetSprite(s);
  else if (CurrentType == ItemsTypes::CHOCOBOMB)
    SetSprite(At(ChocoBombItems, 0));
}

void Item::SleepItem() {
  awaken = false;
  if (!anim) return;
  anim->SetTrigger("IdleStop");
  if (CurrentType != ItemsTypes::BOMB) {
    if (SpriteRef s = At(items, COLOR))
      SetSprite(s);
    else if (CurrentType == ItemsTypes::CHOCOBOMB)
      SetSprite(At(ChocoBombItems, 0));
  }
  if (light) light->SetActive(false);
}

// The halo is made on first use and afterwards switched on and off, so its scale follows the kind
// the piece had when it was made, not later changes.
void Item::SetLight() {
  if (!light) {
    GameObject* halo = world().Instantiate(bombSelection, &gameObject());
    if (!halo) return;
    halo->name("BombSelection");
    halo->transform().localPosition(Vector3::zero());
    const float s = CurrentType == ItemsTypes::BOMB ? 3.6f : 2.0f;
    halo->transform().localScale({s, s, s});
    light = halo;
  }
  light->SetActive(true);
}

// Setting appeared releases ChangeTypeCor, which waits for it. A piece about to become a bomb does
// not start breathing from here.
void Item::SetAppeared() {
  appeared = true;
  if (NextType != ItemsTypes::BOMB) StartIdleAnim();
  if (CurrentType == ItemsTypes::PACKAGE && anim) anim->SetBool("package_idle", true);
}

void Item::StartIdleAnim() {
  // One breathing routine per piece; the appear animation may end more than once.
  if (idleRunning_) return;
  // The flag is set only if the routine really started, so a failed start can be tried again.
  if (StartCoroutine(IdleAnim())) idleRunning_ = true;
}

// The width swings between its current value and 0.05 less, for example 0.95 to 1. The speed comes
// from visualRandom(), not from the random() that GenColor draws from.
Routine Item::IdleAnim() {
  idleLow_ = xScale - 0.05f;
  idleHigh_ = xScale;
  idleSpeed_ = engine().visualRandom().Float(0.02f, 0.07f);
  idleShrinking_ = true;
  // One breath step a fixed step for as long as the piece lives.
  co_await EveryFixedStep([](void* item) { static_cast<Item*>(item)->Breathe(); }, this);
}

// Height gains what width loses, so their sum stays constant and only xScale needs limits. At
// speed 0.05 and a fixed step of 0.02 each call moves 0.001, about 50 calls from one limit to the
// other. The call that finds a limit reached only turns the direction.
void Item::Breathe() {
  const float step = engine().clock().fixedDeltaTime() * idleSpeed_;
  if (idleShrinking_) {
    if (xScale <= idleLow_) {
      idleShrinking_ = false;
    } else {
      xScale -= step;
      yScale += step;
    }
  } else {
    if (xScale >= idleHigh_) {
      idleShrinking_ = true;
    } else {
      xScale += step;
      yScale -= step;
    }
  }
  transform().localScale({xScale, yScale, 1});
}

void Item::ChangeType() {
  if (!alive() || !gameObject().alive()) return;
  StartCoroutine(ChangeTypeCor());
}

// Works in two stages around the wait for appeared: first the effects and scale, then the sprite
// and the kind itself. Until the end CurrentType is still the old kind, so other code sees the
// piece unchanged while it appears.
Routine Item::ChangeTypeCor() {
  auto appear = [this] {
    FireTrigger("appear");
    PlaySoundOnce(engine(), &SoundBase::appearStipedColorBomb);
  };
  switch (NextType) {
    case ItemsTypes::VERTICAL_STRIPPED:
      StripeOverlay(false);
      appear();
      break;
    case ItemsTypes::HORIZONTAL_STRIPPED:
      StripeOverlay(true);
      appear();
      break;
    case ItemsTypes::PACKAGE:
      appear();
      break;
    case ItemsTypes::CHOCOBOMB:
      appear();
      COLOR = kChocoBombColor;
      colorChosen = true;
      break;
    case ItemsTypes::BOMB:
      appear();
      xScale /= 2;
      yScale /= 2;
      // A piece already breathing keeps breathing round its new scale: with the old
      // limits it would grow back to full width while its height shrank to nothing.
      idleHigh_ /= 2;
      // From limits of 0.95 and 1 the new ones are 0.45 and 0.5, and a halved width of 0.475 to
      // 0.5 lies inside them.
      idleLow_ = idleHigh_ - 0.05f;
      transform().localScale(transform().localScale() / 1.5f);
      break;
    case ItemsTypes::NONE:
    case ItemsTypes::INGREDIENT:
      break;
  }
  while (!appeared) co_await FixedStep();
  // NextType is read again because it may have changed during the wait. If Start has already taken
  // the pending kind it is NONE, and returning keeps CurrentType from being overwritten with NONE.
  switch (NextType) {
    case ItemsTypes::NONE:
      co_return;
    case ItemsTypes::PACKAGE:
      SetSprite(At(packageItems, COLOR));
      break;
    case ItemsTypes::CHOCOBOMB:
      SetSprite(At(ChocoBombItems, 0));
      break;
    case ItemsTypes::BOMB:
      SetSprite(At(bombItems, COLOR));
      SetupBomb();
      break;
    default:
      break;
  }
  // Both are set together so that Update finds no difference and does not start another change.
  CurrentType = debugType = NextType;
  NextType = ItemsTypes::NONE;
}

void Item::StripeOverlay(bool horizontal) {
  GameObject* spriteObj = gameObject().Find("Sprite");
  if (!spriteObj) return;
  if (GameObject* fx = world().Instantiate("Prefabs/StripeEffect", spriteObj)) {
    fx->transform().localScale(Vector3::one());
    fx->transform().localPosition(Vector3::zero());
    if (auto* wrap = fx->GetComponent<StripesWrappEffect>())
      wrap->itemSprite = spriteObj->GetComponent<SpriteRenderer>();
    if (horizontal) fx->transform().localEulerAngles({0, 0, 90});
  }
  if (auto* r = spriteObj->GetComponent<SpriteRenderer>()) r->sortingOrder = 3;
  if (GameObject* sparkle = world().Instantiate(appearingEffect, transform().position())) world().Destroy(sparkle, 2);
}

void Item::FireTrigger(std::string_view name) {
  if (anim) anim->SetTrigger(name);
}

void Item::SetupBomb() {
  if (anim) anim->SetBool("package_idle", true);
  if (GameObject* label = world().Instantiate(timerTextPrefab, &gameObject())) {
    label->transform().localPosition({1.5f, -0.8f, 0});
    label->transform().localScale(Vector3::one());
    if (label->transform().childCount() > 0)
      timerText = label->transform().GetChild(0)->gameObject().GetComponent<Text>();
  }
  // A timer already set to 1 or more is kept; otherwise the level's value is used.
  if (bombTimer < 1 && MatchContext::Of(engine())) bombTimer = MatchContext::Of(engine())->levelDef().bombTimer;
  if (GameObject* wick = world().Instantiate(wickBurningPrefab, &gameObject())) {
    wick->transform().localPosition({0.69f, 0.85f, 0});
    wick->transform().localScale({0.2f, 0.2f, 0.2f});
  }
}

void Item::BombTick() {
  // A level that is no longer in play (lost, won, paused) keeps its bombs' counts.
  if (!Playing(engine())) return;
  --bombTimer;
  // A timer of 2 drops to 1 and the bomb lives on; a timer of 1 drops to 0 and it goes off.
  if (bombTimer >= 1 || CurrentType != ItemsTypes::BOMB || !Playing(engine())) return;
  MatchContext* lm = MatchContext::Of(engine());
  // Leaving Playing first makes later ticks of other bombs return at the top, so their counts
  // stand still.
  lm->gameStatus(GameState::PreFailedBomb);
  AwakeItem();
  if (sprRenderer) sprRenderer->sortingOrder = 4;
  if (timerText) {
    // The label is the text's parent object made from timerTextPrefab.
    Transform* parent = timerText->transform().parent();
    (parent && parent != &transform() ? parent->gameObject() : timerText->gameObject()).SetActive(false);
  }
  // The piece lets go of its cell before BombFailed receives it; the cell's own item reference is
  // not touched here.
  square = nullptr;
  lm->BombFailed(this);
}

void Item::BombFailedAnimCallBack() {
  if (MatchContext::Of(engine())) MatchContext::Of(engine())->gameStatus(GameState::GameOver);
}

// Keeps the two-way link between piece and cell. The old cell is emptied only when it differs from
// target, or the link just made would be wiped. Whatever target held is replaced, so its former
// piece must be dealt with beforehand.
void Item::CheckNeedToFall(Square* target) {
  if (!target) return;
  target->item = this;
  if (square && square.get() != target) square->item = nullptr;
  square = target;
}

void Item::Update() {
  COLORView = COLOR;
  // Lets a kind set in debugType take effect on a running level. The last test stops a new change
  // from starting each frame while one is waiting, since NextType then equals debugType.
  if (CurrentType != ItemsTypes::INGREDIENT && CurrentType != debugType && Playing(engine()) && NextType != debugType) {
    Log& log = engine().log();
    log.Info("debug type " + std::string(Name(debugType)));
    log.Info("current type " + std::string(Name(CurrentType)));
    NextType = debugType;
    ChangeType();
  }
  if (CurrentType == ItemsTypes::BOMB && timerText) timerText->text = std::to_string(bombTimer);
}

void StripesWrappEffect::Start() {
  Tweens& tw = engine().tweens();
  // StripeOverlay turns the overlay by 90 degrees for horizontal stripes, and local movement turns
  // with it, so one offset serves both directions.
  const Vector3 along = Vector3::up() * offset;  // the overlay's own up axis, in its local space
  if (topArrow)
    tw.MoveLocal(topArrow.get(), topArrow->transform().localPosition() + along, 1)
        .SetEase(Ease::Linear)
        .SetLoops(-1, LoopType::Yoyo);
  if (bottomArrow)
    tw.MoveLocal(bottomArrow.get(), bottomArrow->transform().localPosition() - along, 1)
        .SetEase(Ease::Linear)
        .SetLoops(-1, LoopType::Yoyo);
  if (GameObject* halo = world().Instantiate(bombSelection1, &gameObject())) {
    halo->name("BombSelection");
    halo->transform().localPosition(Vector3::zero());
    halo->transform().localScale({2, 2, 2});
  }
  // One below the piece's sprite puts the arrows behind it: 2 when the sprite has the 3 that
  // StripeOverlay sets.
  const int order = itemSprite ? itemSprite->sortingOrder - 1 : 0;
  for (const Ref<GameObject>& arrow : {topArrow, bottomArrow})
    if (arrow)
      if (auto* r = arrow->GetComponent<SpriteRenderer>()) r->sortingOrder = order;
}

void BombExplosion::Start() { engine().tweens().Scale(&gameObject(), {20, 20, 20}, 1); }

}  // namespace bc
