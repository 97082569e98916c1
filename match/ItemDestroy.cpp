// Removing a piece with its effects: explosion, score and goal bookkeeping,
// obstacle hits, the line of a striped piece, the area of a package, and the
// replacement of a piece whose kind change was pending.
#include <string>

#include "audio/SoundBase.h"
#include "board/Square.h"
#include "match/Item.h"
#include "match/MatchContext.h"
#include "match/Specials.h"
#include "platform/engine.h"

namespace bc {
namespace {

// Length of the explosion clip; a piece that got no pooled explosion waits this long instead.
constexpr double kExplosionSeconds = 0.4;

// Tile of the particle sheet for each ordinary colour.
int ParticleTile(int color) {
  // A colour outside 0 to 5 gets tile 0, the tile colour 4 also uses, so a piece without an
  // ordinary colour never indexes past the table. Colour 2, for example, gives tile 4.
  static constexpr int kTiles[] = {3, 2, 4, 1, 0, 5};
  return color >= 0 && color < 6 ? kTiles[color] : 0;
}

// The kinds a line still hits in a cell that holds no piece; DestroyLineCor passes over other
// empty cells.
bool IsSweepableBlock(SquareTypes t) {
  return t == SquareTypes::BLOCK || t == SquareTypes::SOLIDBLOCK || t == SquareTypes::THRIVING;
}

void PlayLimited(Engine& e, AudioClipRef SoundBase::*field) {
  if (SoundBase* s = SoundBase::Instance(e)) s->PlayLimitSound(s->*field);
}

}  // namespace

// A piece without a cell is not held, and neither is one whose cage has cageHP 0. DestroyCor
// relies on this to decide whether to put the piece back.
bool Item::HeldByCage() const {
  return CurrentType != ItemsTypes::CHOCOBOMB && CurrentType != ItemsTypes::INGREDIENT && square &&
         square->type == SquareTypes::WIREBLOCK && square->cageHP > 0;
}

void Item::DestroyItem(bool showScore, bool directly) {
  // Lines, blasts and colour bombs can reach the same piece in one move. The flag is set before
  // the routine starts, so the second call returns here and the piece scores only once.
  if (destroying || !alive() || !gameObject().alive()) return;
  destroying = true;
  // The cell is let go at once, but only if it still points at this piece, so a successor is not
  // wiped out. The piece keeps its own square pointer, which DestroyCor needs later.
  if (square && square->item.get() == this) square->item = nullptr;
  StartCoroutine(DestroyCor(showScore, directly));
}

Routine Item::DestroyCor(bool showScore, bool directly) {
  MatchContext* lm = MatchContext::Of(engine());
  FireTrigger("IdleStop");
  if (IsExtraItem()) {
    FireTrigger("destroy");
  } else if (CurrentType == ItemsTypes::PACKAGE) {
    FireTrigger("destroy");
    co_await WaitForSeconds(0.1);
    if (GameObject* fw = world().Instantiate("Prefabs/Effects/Firework", transform().position())) {
      if (auto* ps = fw->GetComponentInChildren<ParticleSystem>(true))
        if (lm && COLOR >= 0 && static_cast<size_t>(COLOR) < lm->pieceColours().size())
          ps->startColor = lm->pieceColours()[static_cast<size_t>(COLOR)];
      world().Destroy(fw, 1);
    }
  }

  // Records whether a pooled explosion was obtained; the wait further down depends on it to choose
  // between the clip's own report and a fixed time.
  bool exploding = false;
  if (CurrentType != ItemsTypes::CHOCOBOMB && CurrentType != ItemsTypes::INGREDIENT) {
    // This undoes what DestroyItem did, both the flag and the cell's pointer, so the piece can be
    // hit again later. It leaves before the score, the goal check and DestroyBlock.
    if (HeldByCage()) {
      // The cage holds: the piece stays in its cell.
      destroying = false;
      square->item = this;
      co_return;
    }
    FireTrigger("destroy");
    if (GameObject* expl = lm ? lm->GetExplFromPool() : nullptr) {
      exploding = true;
      const Vector3 pos = transform().position();
      auto* events = expl->GetComponent<ItemAnimEvents>();
      // The explosion is reused, so it must be pointed at this piece before its clip ends, or
      // SetAnimationDestroyingFinished would report to another one. Scale, position and angle are
      // set afresh for the same reason.
      if (events) events->item = this;
      expl->transform().localScale(Vector3::one());
      expl->transform().position(pos);
      if (events)
        if (GameObject* burst = world().Instantiate(events->particals, pos)) {
          if (auto* ps = burst->GetComponentInChildren<ParticleSystem>(true)) {
            ps->textureSheetFrame = ParticleTile(COLOR);
            ps->Play();
          }
          world().Destroy(burst, 2);
        }
      expl->transform().localEulerAngles({0, 0, engine().visualRandom().Float(0, 360)});
      if (auto* a = expl->GetComponent<Animator>()) a->SetInteger("color", COLOR);
      if (SoundBase* s = SoundBase::Instance(engine())) s->PlaySoundsRandom(s->pops);
    }
  }

  // The bonus is detached first so that it can finish its flight after the piece is gone. The 5
  // seconds are added only during play; in any other state the bonus just flies.
  if (lm && lm->levelDef().limitType == LIMIT::TIME)
    if (GameObject* bonus = gameObject().Find("5sec")) {
      bonus->transform().SetParent(nullptr, true);
      if (auto* a = bonus->GetComponent<Animation>()) a->Play("5secfly");
      world().Destroy(bonus, 1);
      if (lm->gameStatus() == GameState::Playing) lm->ExtendTimeLimit(5);
    }

  if (lm && showScore) lm->PieceScored(transform().position(), COLOR);
  if (lm) lm->CheckCollectedTarget(&gameObject());

  // Only plain pieces wait for the explosion to end; the special kinds go straight on to their
  // effects. With no pooled explosion the flag is set here after 0.4 seconds, so the loop below
  // ends at once.
  if (CurrentType == ItemsTypes::NONE) {
    if (!exploding) {
      // No explosion will report its end: finish after the time it would have taken.
      co_await WaitForSeconds(kExplosionSeconds);
      animationFinished = true;
    }
    while (!animationFinished) co_await FixedStep();
  }

  if (square) square->DestroyBlock();

  // Stripes fire only when the caller passed directly as true, as DestroyLineCor does. Package
  // blasts and colour bombs pass false, and a striped piece they hit goes without a line.
  if (directly && CurrentType == ItemsTypes::VERTICAL_STRIPPED)
    StartCoroutine(DestroyLineCor(false, false));
  else if (directly && CurrentType == ItemsTypes::HORIZONTAL_STRIPPED)
    StartCoroutine(DestroyLineCor(false, true));

  if (CurrentType == ItemsTypes::CHOCOBOMB) {
    // During the pre-win animations a colour bomb picks one random plain piece and clears its
    // colour. The DestroyItem at the end of CheckChocoBomb then does nothing, because this piece
    // is already marked as destroying.
    if (lm && lm->gameStatus() == GameState::PreWinAnimations) {
      const std::vector<Item*> partner = lm->specials().GetRandomItems(1);
      if (!partner.empty()) CheckChocoBomb(this, partner.front());
    }
  } else if (CurrentType == ItemsTypes::PACKAGE) {
    DestroyPackage();
  }

  // ChangeType takes no argument, so the successor gets its pending kind and its colour first. If
  // GenItem gives no piece, the pending kind is dropped with this one.
  if (NextType != ItemsTypes::NONE && square)
    if (Item* next = square->GenItem(true)) {
      next->NextType = NextType;
      next->SetColor(COLOR);
      next->ChangeType();
    }

  world().Destroy(&gameObject());
}

void Item::DestroyHorizontal(bool boost) { StartCoroutine(DestroyLineCor(boost, true)); }

void Item::DestroyVertical(bool boost) { StartCoroutine(DestroyLineCor(boost, false)); }

// Hits each cell of the row or column through this piece, then removes the piece itself unless a
// boost fired the line.
Routine Item::DestroyLineCor(bool boost, bool horrizontal) {
  MatchContext* lm = MatchContext::Of(engine());
  PlayLimited(engine(), &SoundBase::strippedExplosion);
  if (lm) lm->specials().StrippedShow(&gameObject(), horrizontal);

  if (lm && square) {
    // A snapshot in the world's pool: pieces this line fires start lines of their own before it ends.
    PoolVector<Square*> cells{PoolAllocator<Square*>(&gameObject().world().blocks())};
    lm->FillLineSquares(horrizontal, horrizontal ? square->row : square->col, cells);
    for (Square* sq : cells) {
      if (!sq) continue;
      Item* other = sq->item.get();
      if (other == this) continue;
      if (!other) {
        // A block has no piece to destroy, so the cell itself takes the hit.
        if (IsSweepableBlock(sq->type)) sq->DestroyBlock();
        continue;
      }
      if (other->CurrentType == ItemsTypes::CHOCOBOMB || other->CurrentType == ItemsTypes::INGREDIENT) continue;
      if (!sq->CheckDamage(5)) continue;
      if (other->IsExtraItem()) {
        // Two striped pieces in each other's lines would set each other off again and again; the
        // mark lets each be fired by a line only once.
        if (other->extraChecked) continue;
        // A striped piece hit by a line fires across its own stripes.
        other->extraChecked = true;
        if (other->CurrentType == ItemsTypes::HORIZONTAL_STRIPPED)
          other->DestroyVertical(false);
        else
          other->DestroyHorizontal(false);
        continue;
      }
      other->DestroyItem(true, true);
    }
  }

  co_await FixedStep();
  // The flag is already set when DestroyCor started this line. Otherwise directly is true, so a
  // striped piece hit by another line first fires across its stripes and then, on its own removal,
  // starts the line along them.
  if (!boost && !destroying) DestroyItem(true, true);
}

// Hits the 3 by 3 cells around the piece, corners included: from column 4, row 2 that is columns 3
// to 5 and rows 1 to 3. Another package in the area sets off its own blast through DestroyCor, and
// the destroying flag ends such a chain.
void Item::DestroyPackage() {
  PlaySoundOnce(engine(), &SoundBase::destroyPackage);
  if (MatchContext* lm = MatchContext::Of(engine()); lm && square) {
    const int col = square->col, row = square->row;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        Square* sq = lm->GetSquare(col + dx, row + dy, false);
        Item* other = sq ? sq->item.get() : nullptr;
        if (!other || other == this) continue;
        if (other->CurrentType == ItemsTypes::CHOCOBOMB || other->CurrentType == ItemsTypes::INGREDIENT) continue;
        other->DestroyItem(true, false);
      }
  }
  PlaySoundOnce(engine(), &SoundBase::explosion);
}

// Despite its name this only fires an animator trigger and removes nothing; RecolourCor uses it to
// play "appear".
void Item::PlayDestroyAnimation(const std::string& name) { FireTrigger(name); }

void Item::SmoothDestroy() { StartCoroutine(SmoothDestroyCor()); }

// A quiet removal with no score, goal check, explosion or block hit. The cell is free at once,
// while the object stays one second for its animation.
Routine Item::SmoothDestroyCor() {
  if (square && square->item.get() == this) square->item = nullptr;
  FireTrigger("disAppear");
  co_await WaitForSeconds(1);
  world().Destroy(&gameObject());
}

void ItemAnimEvents::SetAnimationDestroyingFinished() {
  if (item) item->SetAnimationDestroyingFinished();
}

}  // namespace bc
