// Goals and limits: the goal panel, the time countdown, the outcome check,
// collection flights to the goal icons, the bomb failure animation and the
// continue after a failure.
#include <cmath>

#include "audio/SoundBase.h"
#include "board/Square.h"
#include "match/Item.h"
#include "platform/animation.h"
#include "platform/engine.h"
#include "play/AnimatorHelper.h"
#include "play/Goals.h"
#include "play/LevelManager.h"

namespace bc {

int Goals::GetRestIngredients() const {
  int rest = 0;
  for (const auto& t : ingrTarget) rest += t->count;
  return rest;
}

// The number of goal kinds, while GetRestIngredients adds up the pieces still wanted: in a collect
// level, counts of 3 and 2 give 2 here and 5 there.
int Goals::GetActualIngredients() const {
  if (level_.target == Target::COLLECT) return static_cast<int>(ingrTarget.size());
  if (level_.target == Target::ITEMS) return static_cast<int>(level_.collectItems.size());
  return 0;
}

// Stops the running countdown first, as two at once would take two seconds off per second. Levels
// limited by moves have no countdown.
void Goals::RestartTimer() {
  if (level_.limitType == LIMIT::MOVES) return;
  level_.StopCoroutine(timer_);
  timer_ = level_.StartCoroutine(TimeTick());
}

// Takes a second off before its first wait, so in play a limit of 60 drops to 59 on the first
// pass. Outside Playing it idles without counting, but Map, GameOver or a used-up limit ends it
// for good, and RestartTimer must start a new one.
Routine Goals::TimeTick() {
  for (;;) {
    if (level_.gameStatus() == GameState::Playing) {
      --level_.Limit;
      CheckWinLose();
    }
    if (level_.gameStatus() == GameState::Map || level_.gameStatus() == GameState::GameOver || level_.Limit <= 0) co_return;
    co_await WaitForSeconds(1);
  }
}

// Decides from the goal, the first star and the limit. While some limit is left, a goal met
// without the star lets play go on, except in a score level. Say star1 is 1000, the score 800 and
// the items are all collected: with 3 moves left nothing happens, and at 0 the level is lost. At
// the limit a score level can still be won below the star if its own target is reached.
void Goals::CheckWinLose() {
  bool goal = false;
  switch (level_.target) {
    case Target::SCORE: goal = LevelManager::Score(level_.engine()) >= level_.GetScoresOfTargetStars(); break;
    case Target::COLLECT:
    case Target::ITEMS: goal = GetRestIngredients() <= 0; break;
    case Target::BLOCKS: goal = level_.TargetBlocks() <= 0; break;
    case Target::CAGES: goal = level_.TargetCages <= 0; break;
    case Target::BOMBS: goal = TargetBombs >= level_.bombsCollect; break;
  }
  const bool star = LevelManager::Score(level_.engine()) >= level_.star1;
  if (level_.Limit > 0) {
    if (goal && (star || level_.target == Target::SCORE)) level_.gameStatus(GameState::PreWinAnimations);
    return;
  }
  level_.Limit = 0;
  if (!star) {
    level_.gameStatus(level_.target == Target::SCORE && goal ? GameState::PreWinAnimations : GameState::GameOver);
  } else if (goal) {
    level_.gameStatus(GameState::PreWinAnimations);
  } else if (level_.target != Target::BOMBS) {
    level_.gameStatus(GameState::GameOver);
  }
  // A bomb level at its limit with a star goes on until the last bomb is defused or one goes off.
}

namespace {
// Builds a separate object, so the flight does not depend on the collected piece, which may be
// destroyed meanwhile.
GameObject* FlyingCopy(World& w, GameObject* from, SpriteRef sprite, float scale) {
  GameObject* copy = w.CreateObject("Collected");
  copy->transform().position(from->transform().position());
  copy->transform().localScale({scale, scale, 1});
  auto* r = copy->AddComponent<SpriteRenderer>();
  r->sprite = std::move(sprite);
  r->sortingLayerName = "UI";
  r->sortingOrder = 1;
  return copy;
}
SpriteRef SpriteOf(GameObject* o) {
  auto* r = o ? o->GetComponent<SpriteRenderer>() : nullptr;
  return r ? r->sprite : nullptr;
}
}  // namespace

void Goals::CheckCollectedTarget(GameObject* obj) {
  if (!obj) return;
  if (Item* item = obj->GetComponent<Item>()) {
    for (int k = 0; k < level_.NumIngredients && k < static_cast<int>(ingrTarget.size()); ++k) {
      if (ingrTarget[static_cast<size_t>(k)]->count <= 0) continue;
      // Ingredient k has the colour kIngredientColorBase + k, while collectItems holds COLOR + 1:
      // a plain piece of COLOR 2 matches an entry of 3.
      if (item->CurrentType == ItemsTypes::INGREDIENT && item->COLOR == kIngredientColorBase + k) {
        GameObject* first = obj->children().empty() ? nullptr : obj->children().front();
        StartAnimateIngredient(FlyingCopy(level_.world(), obj, SpriteOf(first), 0.5f), k);
      } else if (item->CurrentType == ItemsTypes::NONE && k < static_cast<int>(level_.collectItems.size()) &&
                 static_cast<int>(level_.collectItems[static_cast<size_t>(k)]) == item->COLOR + 1) {
        SpriteRef s = item->COLOR >= 0 && static_cast<size_t>(item->COLOR) < item->items.size()
                          ? item->items[static_cast<size_t>(item->COLOR)]
                          : nullptr;
        StartAnimateIngredient(FlyingCopy(level_.world(), obj, s, 0.5f), k);
      }
    }
  }
  if (level_.target == Target::BLOCKS && level_.TargetBlocks() > 0 && obj->GetComponent<Square>())
    StartAnimateIngredient(FlyingCopy(level_.world(), obj, SpriteOf(obj), 0.5f), 0);
  if (level_.target == Target::BOMBS)
    if (Item* item = obj->GetComponent<Item>(); item && item->CurrentType == ItemsTypes::BOMB) {
      auto* r = item->sprRenderer.get();
      StartAnimateIngredient(FlyingCopy(level_.world(), obj, r ? r->sprite : nullptr, 0.25f), 0);
    }
}

void Goals::StartAnimateIngredient(GameObject* copy, int k) {
  ingredientFly = true;
  const Target goal = level_.target;
  GameObject* panel = goal == Target::COLLECT || goal == Target::ITEMS ? level_.ingrObject.get()
                      : goal == Target::BLOCKS                         ? level_.blocksObject.get()
                      : goal == Target::BOMBS                          ? level_.bombTargetObject.get()
                                                                       : nullptr;
  GameObject* destination = panel ? panel->Find("Ingr" + std::to_string(k)) : nullptr;
  if (!destination) {
    level_.world().Destroy(copy);
    ingredientFly = false;
    return;
  }
  // Reduced at launch, not on landing: with a count of 1 and two matching pieces collected
  // together, the first makes it 0 and CheckCollectedTarget passes over the second.
  if (k >= 0 && static_cast<size_t>(k) < ingrTarget.size() && ingrTarget[static_cast<size_t>(k)]->count > 0)
    --ingrTarget[static_cast<size_t>(k)]->count;
  level_.StartCoroutine(IngredientFlight(copy, destination, k));
}

// The curves are keyed in t, which is scaled time: at a speed of 0.4 to 0.6 it reaches 0.5 after
// about 1.25 to 0.83 seconds. The last key for x is at 0.4 and for y at 0.5, after a random dip or
// slight rise. The copy is held by Ref so the loop can notice that it was destroyed on the way.
Routine Goals::IngredientFlight(Ref<GameObject> copy, Ref<GameObject> destination, int) {
  const Vector3 from = copy->transform().position();
  const Vector3 to = destination->transform().position();
  Random& rnd = level_.engine().random();
  AnimationCurve h, v;
  h.AddKey(0, from.x);
  h.AddKey(0.4f, to.x);
  v.AddKey(0, from.y);
  v.AddKey(0.2f, from.y + rnd.Float(-2, 0.5f));
  v.AddKey(0.5f, to.y);
  const float speed = rnd.Float(0.4f, 0.6f);
  const double start = level_.engine().clock().time();
  float t = 0;
  while (t < 0.5f && copy) {
    t = static_cast<float>(level_.engine().clock().time() - start) * speed;
    copy->transform().position({h.Evaluate(t), v.Evaluate(t), 0});
    copy->transform().Rotate({0, 0, 1000 * level_.engine().clock().fixedDeltaTime()});
    co_await FixedStep();
  }
  // Bombs count on landing, even if the copy was lost on the way. This must precede CheckWinLose,
  // which reads TargetBombs.
  if (level_.target == Target::BOMBS) ++TargetBombs;
  if (level_.target == Target::COLLECT && copy) PlaySoundOnce(level_.engine(), &SoundBase::ingredientArrive);
  if (copy) level_.world().Destroy(copy.get());
  // The status may have moved on during the flight, and a check then could overwrite it.
  if (level_.gameStatus() == GameState::Playing) CheckWinLose();
  ingredientFly = false;
}

// The order matters: TimeTick ends at once in GameOver or on a limit of 0, so the limit is raised
// and the status set to Playing before the timer restarts.
void Goals::GoOnFailed() {
  level_.Limit += level_.limitType == LIMIT::MOVES ? ExtraFailedMoves : ExtraFailedSecs;
  if (level_.target == Target::BOMBS) level_.RechargeBombs();
  if (MusicBase* m = MusicBase::Instance(level_.engine())) m->PlayMusic(1);
  level_.gameStatus(GameState::Playing);
  RestartTimer();
}

void Goals::BombFailed(Item* bomb) {
  AnimatorHelper* helper = AnimatorHelper::Instance(level_.engine());
  if (!helper || !bomb) return;
  // The bomb flies to the centre of the screen, shakes and bursts; then the level is lost.
  Ref<Item> piece(bomb);
  // The clean-up in BombFailedCor can destroy this bomb before the callback runs, so the callback
  // holds a Ref and ends the level itself if the piece is gone.
  helper->BombFailed(&bomb->gameObject(), bomb->transform().position(), {0, 0, 0}, 20, [piece, e = &level_.engine()] {
    if (piece) piece->BombFailedAnimCallBack();
    else if (LevelManager* lm = LevelManager::THIS(*e)) lm->gameStatus(GameState::GameOver);
  });
}

namespace {
struct Helper {
  AnimatorHelper* live = nullptr;
};
}  // namespace

AnimatorHelper*& AnimatorHelper::Instance(Engine& e) { return e.context<Helper>().live; }

void AnimatorHelper::BombFailed(GameObject* obj, Vector3 from, Vector3 to, float speed, std::function<void()> callback) {
  StartCoroutine(BombFailedCor(obj, from, to, speed, std::move(callback)));
}

Routine AnimatorHelper::BombFailedCor(Ref<GameObject> obj, Vector3 from, Vector3 to, float speed,
                                      std::function<void()> callback) {
  if (!obj) co_return;
  Ref<GameObject> glow = obj->Find("BombSelection");
  auto glowRenderer = [&]() -> SpriteRenderer* { return glow ? glow->GetComponentInChildren<SpriteRenderer>(true) : nullptr; };
  if (SpriteRenderer* r = glowRenderer()) r->sortingOrder = 3;
  from.z = to.z = 0;
  const float d = Vector3::Distance(from, to);
  const Vector3 s = obj->transform().localScale();
  const float dt = engine().clock().fixedDeltaTime();
  // A bomb already within 0.5 of the target skips the flight, which also keeps d from being 0 in
  // the division.
  if (d > 0.5f) {
    const double start = engine().clock().time();
    float f = 0;
    while (f < 1 && obj) {
      // Speed is in units per second: 10 units at a speed of 20 take half a second, and min stops
      // the last step from overshooting.
      f = std::min(1.0f, static_cast<float>(engine().clock().time() - start) * speed / d);
      obj->transform().position(Vector3::Lerp(from, to, f));
      const Vector3 sc = Vector3::Lerp({s.x, s.y, 0}, {2 * s.x, 2 * s.y, 0}, f);
      obj->transform().localScale({sc.x, sc.y, s.z});
      co_await FixedStep();
    }
  }
  if (!obj) co_return;
  const Vector3 rest = obj->transform().position();
  // The strength falls by 0.002 a step, reaching 0 after 15 steps and then going negative; fabs
  // makes the shake grow again, back to 0.03 at step 30.
  float a = 0.03f;
  for (double start = engine().clock().time(); engine().clock().time() - start < 1.0 && obj;) {
    obj->transform().position(rest + engine().random().InsideUnitSphere() * std::fabs(a));
    const float tilt = 0.2f * std::fabs(a);
    Random& rnd = engine().random();
    obj->transform().localEulerAngles({rnd.Float(-tilt, tilt), rnd.Float(-tilt, tilt), rnd.Float(-tilt, tilt)});
    a -= 0.002f;
    co_await FixedStep();
  }
  if (!obj) co_return;
  if (auto* own = obj->GetComponent<Item>(); own && own->sprRenderer) own->sprRenderer->enabled(false);
  if (SpriteRenderer* r = glowRenderer()) r->sortingOrder = 5;
  for (double start = engine().clock().time(); engine().clock().time() - start < 1.0 && glow;) {
    glow->transform().localScale(glow->transform().localScale() + Vector3::one() * (25 * dt));
    Vector3 p = glow->transform().localPosition();
    glow->transform().localPosition({p.x, p.y, p.z + 150 * dt});
    co_await FixedStep();
  }
  if (glow) glow->SetActive(false);
  if (LevelManager* lm = LevelManager::THIS(engine())) {
    lm->FindMatches();
    for (GameObject* o : world().FindGameObjectsWithTag("Item"))
      if (Item* it = o->GetComponent<Item>(); it && it->CurrentType == ItemsTypes::BOMB && it->bombTimer < 1) {
        // Unlinks the item before it is destroyed, but only where the square still points back to
        // it, so a square already given another item keeps it.
        if (it->square && it->square->item == it) it->square->item = nullptr;
        world().Destroy(o);
      }
  }
  if (glow) world().Destroy(glow.get());
  // Called last, once the spent bombs are unlinked and handed to Destroy, because the callback may
  // change the game status.
  callbackFct = std::move(callback);
  if (callbackFct) callbackFct();
}

}  // namespace bc
