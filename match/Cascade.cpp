// The cascade after a chain (Cascade): pieces are removed one by one, the
// board falls, refills and slides until it rests; then the level is checked. Also the drop
// and diagonal slide of one piece, and the flying flower.
#include <algorithm>
#include <cmath>

#include "audio/SoundBase.h"
#include "board/Square.h"
#include "match/Cascade.h"
#include "match/ChainInput.h"
#include "match/Flower.h"
#include "match/Item.h"
#include "match/MatchContext.h"
#include "match/Specials.h"
#include "match/TipsManager.h"
#include "platform/engine.h"
#include "platform/render.h"

namespace bc {

Engine& Cascade::engine() const { return level_.controller().engine(); }
World& Cascade::world() const { return level_.controller().world(); }

void Cascade::FallingDown() { level_.controller().StartCoroutine(FallingDownCor()); }

void Cascade::FindMatches() { FallingDown(); }

Routine Cascade::FindMatchDelay(InputHold hold) {
  co_await WaitForSeconds(0.2);
  if (MatchContext* lm = MatchContext::Of(engine())) lm->cascade().FindMatches();
  hold.Release();
}

bool Cascade::IsAllDestoyFinished() const {
  for (GameObject* o : world().GameObjectsWithTag("Item")) {  // read only: no copy
    const Item* it = o->GetComponent<Item>();
    if (!it) return false;
    if (it->destroying && !it->animationFinished) return false;
  }
  return true;
}

bool Cascade::IsAllItemsFallDown() const {
  if (level_.gameStatus() == GameState::PreWinAnimations) return true;
  for (GameObject* o : world().GameObjectsWithTag("Item")) {  // read only: no copy
    const Item* it = o->GetComponent<Item>();
    if (!it || it->falling) return false;
  }
  return true;
}

Routine Cascade::FallingDownCor() {
  // Visits every existing cell, columns from the left, each column from the bottom up.
  auto forEachCellBottomUp = [this](auto&& fn) {
    for (int col = 0; col < level_.levelDef().maxCols; ++col)
      for (int row = level_.levelDef().maxRows - 1; row >= 0; --row)
        if (Square* sq = level_.GetSquare(col, row)) fn(sq);
  };

  InputHold hold = level_.HoldInput();
  level_.chainInput().extraCageAddItem = 0;
  int combo = 0;
  bool nearEmptySquareDetected = false;
  std::vector<Item*> pieces = std::move(piecesSpare_);
  level_.FillItems(pieces);
  const size_t piecesAtStart = pieces.size();
  std::vector<Ref<Item>> doomed = std::move(doomedSpare_);
  co_await WaitForSeconds(0.1);

  for (;;) {
    // Destroy phase: the chain (or the collected ingredients), in order.
    combo = static_cast<int>(level_.chainInput().destroyAnyway.size());
    doomed.assign(level_.chainInput().destroyAnyway.begin(), level_.chainInput().destroyAnyway.end());
    const int total = combo;
    int i = 0;
    for (const Ref<Item>& ref : doomed) {
      ++i;
      Item* p = ref.get();
      if (!p) continue;
      if (p->NextType != ItemsTypes::NONE) continue;  // a flower already turns it special
      Square* cell = p->square.get();
      const bool isFree = cell ? cell->IsCageGoingToBroke(0) : true;
      if (i == total) level_.specials().DestroyGatheredExtraItems(p);
      if (!isFree) {
        p->SleepItem();
        continue;
      }
      if (std::fmod(static_cast<float>(i), level_.flowerEvery()) == 0.0f && !level_.specials().GetRandomItems(1).empty()) {
        // With every flower of the pool in the air this piece launches none.
        if (GameObject* f = level_.GetFlowerFromPool()) {
          if (Flower* flower = f->GetComponentInChildren<Flower>(true)) flower->StartFly(p->transform().position(), false);
        }
      }
      co_await WaitForSeconds(0.03);
      if (ref) ref->DestroyItem(true, false);
    }
    level_.chainInput().destroyAnyway.clear();
    doomed.clear();

    while (!IsAllDestoyFinished()) co_await WaitForSeconds(0.1);

    // Straight fall: cell links only, up to 20 cells.
    for (int pass = 0; pass < 20; ++pass) forEachCellBottomUp([](Square* sq) { sq->FallOut(); });

    if (!nearEmptySquareDetected) co_await WaitForSeconds(0.2);
    level_.CheckIngredient();
    forEachCellBottomUp([](Square* sq) {
      if (Item* it = sq->item.get()) it->StartFalling();
    });

    co_await WaitForSeconds(0.2);
    level_.GenerateNewItems(true);
    co_await WaitForSeconds(0.1);

    while (!IsAllItemsFallDown()) co_await WaitForSeconds(0.1);

    nearEmptySquareDetected = false;
    forEachCellBottomUp([&nearEmptySquareDetected](Square* sq) {
      if (Item* it = sq->item.get())
        if (it->GetNearEmptySquares()) nearEmptySquareDetected = true;
    });

    while (!IsAllItemsFallDown()) co_await WaitForSeconds(0.1);
    if (!level_.chainInput().destroyAnyway.empty()) nearEmptySquareDetected = true;
    if (!nearEmptySquareDetected) break;
    co_await WaitForSeconds(0.1);
  }

  // Pieces whose own cell link names a cell holding another piece are strays.
  level_.FillItems(pieces);
  for (size_t k = 0; k < std::min(piecesAtStart, pieces.size()); ++k) {
    Item* it = pieces[k];
    if (!it || !it->square) continue;
    Item* owner = it->square->item.get();
    if (owner && owner != it) world().Destroy(&it->gameObject());
  }

  level_.GrowThriving();
  if (level_.gameStatus() == GameState::Playing && !level_.ingredientsFlying()) level_.CheckWinLose();
  if (level_.gameStatus() == GameState::Playing) {
    int word = -1;
    if (combo >= 12)
      word = 2;
    else if (combo >= 9)
      word = 1;
    else if (combo >= 6)
      word = 0;
    if (word >= 0) level_.ShowPraise(word);
  }
  combo = 0;
  level_.chainInput().gatheredTypes.clear();
  hold.Release();  // launched flowers fly once nobody else holds the input

  co_await EndOfFrame();
  if (GameObject* field = level_.boardObject()) field->BroadcastMessage("BombTick");
  bombTimers.clear();
  level_.FillItems(pieces);
  for (Item* it : pieces)
    if (it && it->CurrentType == ItemsTypes::BOMB) bombTimers.push_back(it->bombTimer);
  pieces.clear();
  piecesSpare_ = std::move(pieces);
  doomedSpare_ = std::move(doomed);
  if (TipsManager* tips = TipsManager::THIS(engine()); level_.gameStatus() == GameState::Playing && tips) tips->CheckPossibleCombines();
}

void Item::StartFalling() {
  if (!falling) StartCoroutine(FallingCor(true));
}

Routine Item::FallingCor(bool animate) {
  // A newer drop of this piece takes over from this one.
  const uint32_t serial = ++dropSerial_;
  falling = true;
  Square* cell = square.get();
  if (!cell) {
    falling = false;
    justCreatedItem = false;
    co_return;
  }
  const Clock& clock = engine().clock();
  const double startTime = clock.time();
  const Vector3 startPos = transform().position();
  const Vector3 cellPos = cell->transform().position();
  const Vector3 endPos = cellPos + Vector3(0, 0, -0.2f);
  const float distance = Vector3::Distance(startPos, cellPos);
  float speed = 10;

  if (distance > 0.5f) {
    for (;;) {
      speed += 0.2f;
      const float fraction = static_cast<float>(clock.time() - startTime) * speed / distance;
      transform().position(Vector3::Lerp(startPos, endPos, fraction));
      co_await FixedStep();
      if (serial != dropSerial_) co_return;
      if (fraction > 0.3f) falling = false;
      if (fraction >= 1) break;
    }
    if (animate) {
      if (anim) anim->SetTrigger("stop");
      if (SoundBase* sound = SoundBase::Instance(engine())) sound->PlaySoundsRandom(sound->drop);
    }
  }
  falling = false;
  justCreatedItem = false;
  if (ClipArea* clip = gameObject().GetComponent<ClipArea>()) clip->enabled(false);  // on the board now
}

bool Item::GetNearEmptySquares() {
  Square* cell = square.get();
  MatchContext* lm = MatchContext::Of(engine());
  if (!cell || !lm || !cell->CanGoOut()) return false;

  auto slideTo = [this, lm](int col, int row) {
    Square* from = square.get();
    Square* to = lm->GetSquare(col, row);
    if (!from || !to || !to->CanFallInto() || to->item || falling) return false;
    from->item = nullptr;
    to->item = this;
    square = to;
    StartFalling();
    return true;
  };

  bool slid = false;
  const int maxCols = lm->levelDef().maxCols, maxRows = lm->levelDef().maxRows;
  if (cell->row < maxRows - 1 && cell->col < maxCols - 1) slid = slideTo(cell->col + 1, cell->row + 1);
  // Lower left, from wherever the piece now is; a piece that just slid is falling and stays.
  if (Square* now = square.get(); now && now->row < maxRows - 1 && now->col >= 1)
    slid = slideTo(now->col - 1, now->row + 1) || slid;
  return slid;
}

void Flower::Awake() {
  sprite = GetComponentInChildren<SpriteRenderer>(true);
  particles = GetComponentInChildren<ParticleSystem>(true);
}

void Flower::StartFly(Vector3 from, bool directFly) {
  if (sprite) sprite->enabled(true);
  if (IsRunning(flight_)) StopCoroutine(flight_);
  flight_ = StartCoroutine(Fly(from, directFly));
}

Routine Flower::Fly(Vector3 from, bool directFly) {
  constexpr float kDepth = -15;
  constexpr float kSpin = 1000;  // degrees per second
  auto hold = [this](Vector3 p, float dt) {
    transform().position({p.x, p.y, kDepth});
    transform().Rotate({0, 0, kSpin * dt});
  };
  const Clock& clock = engine().clock();

  co_await FixedStep();
  hold(from, clock.deltaTime());

  // The launching cascade's hold covers the wait; the flight itself leaves input free,
  // and landing releases nothing (a newer cascade may hold the block by then).
  while (MatchContext::Of(engine()) && MatchContext::Of(engine())->DragBlocked()) {
    co_await NextFrame();
    hold(transform().position(), clock.deltaTime());
  }

  MatchContext* lm = MatchContext::Of(engine());
  std::vector<Item*> picked = lm ? lm->specials().GetRandomItems(1) : std::vector<Item*>{};
  if (picked.empty()) {
    if (particles) particles->Stop();
    if (sprite) sprite->enabled(false);
    co_return;
  }
  target = picked.front();
  target->NextType = engine().random().Int(0, 1) == 0 ? ItemsTypes::VERTICAL_STRIPPED : ItemsTypes::HORIZONTAL_STRIPPED;
  const float speed = directFly ? 50.0f : 5.0f;
  if (particles) {
    particles->gravityModifier = 0.1f;
    particles->Play();
  }
  const double startTime = clock.time();

  auto land = [this] {
    if (particles) {
      particles->gravityModifier = 0;
      particles->Stop();
    }
    if (sprite) sprite->enabled(false);
  };

  for (;;) {
    co_await FixedStep();
    if (!target) {
      // The target went before the flower arrived: nothing left to turn.
      land();
      co_return;
    }
    const Vector3 to = target->transform().position();
    const float distance = Vector3::Distance(from, to);
    // Already on the target counts as arrived, or the flight would never end.
    const float fraction = distance > 0 ? static_cast<float>(clock.time() - startTime) * speed / distance : 1.0f;
    hold(Vector3::Lerp(from, to, fraction), clock.deltaTime());

    if (target->awaken) {
      // The player took the target into the chain: look for another one from here.
      target->NextType = ItemsTypes::NONE;
      target = nullptr;
      flight_ = {};  // this routine ends by itself right below
      StartFly(transform().position(), directFly);
      co_return;
    }
    if (fraction >= 1) {
      land();
      target->ChangeType();
      co_return;
    }
  }
}

}  // namespace bc
