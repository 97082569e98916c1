// A board cell: which pieces may enter or leave it, its neighbours, creating
// and dropping its piece, and the damage its obstacle layers take.
#include "board/Square.h"

#include <algorithm>

#include "audio/SoundBase.h"
#include "board/BoardContext.h"
#include "platform/animation.h"
#include "platform/engine.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/tween.h"

namespace bc {
namespace {

// Kinds that fill the cell or hold its piece, so nothing passes into them from above.
bool Stops(SquareTypes t) {
  return t == SquareTypes::WIREBLOCK || t == SquareTypes::SOLIDBLOCK || t == SquareTypes::UNDESTROYABLE ||
         t == SquareTypes::THRIVING;
}

// Gives null when no board is registered as well as when the board has no such cell, so one null
// test in the callers covers both.
Square* Lookup(Engine& e, int col, int row, bool safe) {
  BoardContext* board = BoardContext::Of(e);
  return board ? board->GetSquare(col, row, safe) : nullptr;
}

// A short-lived effect at a point, removed after the given time.
void ShowEffect(World& world, const std::string& prefab, Vector3 at, float seconds) {
  if (prefab.empty()) return;
  if (GameObject* fx = world.Instantiate(prefab, at)) world.Destroy(fx, seconds);
}

}  // namespace

void Square::Start() { square = this; }

// Cage::Update shows this copy and not cageHP itself, so the label follows the strength as it
// stood at the last LateUpdate.
void Square::LateUpdate() { cageHPPreview = cageHP; }

// A WIREBLOCK cell passes here but not in CanFallInto: a cage stops pieces dropping in from above,
// yet does not rule out a piece being in the cell.
bool Square::CanGoInto() const {
  return type != SquareTypes::NONE && type != SquareTypes::SOLIDBLOCK && type != SquareTypes::UNDESTROYABLE &&
         type != SquareTypes::THRIVING;
}

bool Square::CanFallInto() const { return type != SquareTypes::NONE && !Stops(type); }

// The search starts at this cell and goes up to row 0, so a cell that is itself a stopping kind
// also gives true.
bool Square::IsHaveSolidAbove() const {
  for (int r = row; r >= 0; --r) {
    const Square* sq = Lookup(engine(), col, r, false);
    if (sq && Stops(sq->type)) return true;
  }
  return false;
}

bool Square::IsExtraItem() const {
  const BoardContext* board = BoardContext::Of(engine());
  return item && board && board->PieceIsExtra(*item);
}

// Row 0 is the top, so up is row - 1 and down is row + 1. At an edge the result is null, or with
// safe the lookup is clamped back onto the board.
Square* Square::GetNeighborLeft(bool safe) const { return Lookup(engine(), col - 1, row, safe); }
Square* Square::GetNeighborRight(bool safe) const { return Lookup(engine(), col + 1, row, safe); }
Square* Square::GetNeighborTop(bool safe) const { return Lookup(engine(), col, row - 1, safe); }
Square* Square::GetNeighborBottom(bool safe) const { return Lookup(engine(), col, row + 1, safe); }

std::vector<Square*> Square::GetAllNeghbors() const {
  std::vector<Square*> out;
  // The order is bottom, top, left, right. Missing neighbours are left out, so a position in the
  // list does not tell the direction.
  for (Square* sq : {GetNeighborBottom(), GetNeighborTop(), GetNeighborLeft(), GetNeighborRight()})
    if (sq) out.push_back(sq);
  return out;
}

Item* Square::GenItem(bool falling) {
  BoardContext* board = BoardContext::Of(engine());
  if (IsNone() || !board) return nullptr;
  return board->MakePiece(*this, falling);
}

// Only finds the cell to fall into; the board decides whether the piece really moves. A piece
// inside a cage stays where it is.
void Square::FallOut() {
  BoardContext* board = BoardContext::Of(engine());
  if (!item || type == SquareTypes::WIREBLOCK || !board) return;
  Square* target = GetNeighborBottom();
  if (!target) return;
  // Holes are passed over to the next real cell of the column.
  if (target->IsNone()) {
    for (int r = target->row + 1; r < board->BoardRows(); ++r) {
      Square* below = Lookup(engine(), col, r, false);
      if (below && !below->IsNone()) {
        target = below;
        break;
      }
    }
  }
  // If there are only holes down to the last row, target is still the hole directly below, and
  // this test ends the attempt.
  if (target->IsNone() || Stops(target->type)) return;
  if (!target->item) board->PieceMayFall(*item, *target);
}

// Takes off one obstacle layer per call, after passing the hit on to neighbouring solid and
// thriving blocks. That happens even when this cell has no layer of its own. Those two kinds do
// not pass it on, so the hit spreads no further than one cell.
void Square::DestroyBlock() {
  if (type == SquareTypes::UNDESTROYABLE) return;
  if (type != SquareTypes::SOLIDBLOCK && type != SquareTypes::THRIVING) {
    for (Square* n : {GetNeighborBottom(), GetNeighborTop(), GetNeighborLeft(), GetNeighborRight()})
      if (n && (n->type == SquareTypes::SOLIDBLOCK || n->type == SquareTypes::THRIVING)) n->DestroyBlock();
  }

  // Layers whose object is already gone are dropped first, so that back() below is a live one.
  std::erase_if(block, [](const Ref<GameObject>& layer) { return !layer; });
  if (block.empty()) return;
  BoardContext* board = BoardContext::Of(engine());
  if (!board) return;
  GameObject* top = block.back().get();
  SpriteRenderer* look = top->GetComponent<SpriteRenderer>();
  const Vector3 at = transform().position();

  switch (type) {
    case SquareTypes::BLOCK:
      board->ObstacleLayerDestroyed(type, top, at);
      if (look) look->enabled(false);
      break;
    case SquareTypes::WIREBLOCK:
      // Cage strength is reduced in DealCageDamage, not here, so the damage has to be dealt before
      // this call for the layer to go.
      if (cageHP > 0) return;  // the cage still holds
      board->ObstacleLayerDestroyed(type, top, at);
      break;
    case SquareTypes::SOLIDBLOCK:
    case SquareTypes::THRIVING:
      board->ObstacleLayerDestroyed(type, top, at);
      break;
    default:
      return;
  }

  if (type != SquareTypes::BLOCK) {
    PlaySoundOnce(engine(), &SoundBase::block_destroy);
    if (type == SquareTypes::THRIVING) {
      if (look) look->enabled(false);
      ShowEffect(world(), boomPrefab, at, 1);
    } else {
      // The layer tumbles off the board.
      if (Animator* anim = top->GetComponent<Animator>()) anim->SetTrigger("BrickRotate");
      if (look) look->sortingOrder = 4;
      Rigidbody2D* body = top->GetComponent<Rigidbody2D>();
      if (!body) body = top->AddComponent<Rigidbody2D>();
      Random& rnd = engine().random();
      // x gives the sideways direction and b the upward push: x = 0.5, a = 100 and b = 120 make a
      // force of (50, 120).
      const float x = rnd.InsideUnitCircle().x;
      const int a = rnd.Int(30, 199);
      const int b = rnd.Int(100, 149);
      body->AddRelativeForce({x * static_cast<float>(a), static_cast<float>(b)});
    }
  }

  // The object lingers for 1.5 seconds so its tumble or effect can play, but it leaves the list at
  // once, so the cell already acts as its next layer.
  world().Destroy(top, 1.5f);
  block.pop_back();
  // Each layer object can carry a Square of its own whose type says what the cell becomes. With
  // nothing left beneath, the cell is EMPTY.
  const Square* below = block.empty() || !block.back() ? nullptr : block.back()->GetComponent<Square>();
  type = below ? below->type : SquareTypes::EMPTY;
}

bool Square::CheckDamage(int damage) {
  if (type != SquareTypes::WIREBLOCK) return true;
  return DealCageDamage(damage);
}

// Despite reading like a question, this deals the damage: each call lowers cageHP. With cageHP 5,
// a chain of 3 and 1 extra it leaves 1 and returns false; a second such call leaves 0 and returns
// true.
bool Square::IsCageGoingToBroke(int extraDamage) {
  if (type != SquareTypes::WIREBLOCK) return true;
  const BoardContext* board = BoardContext::Of(engine());
  const int chain = board ? board->ChainLength() : 0;
  return DealCageDamage(chain + extraDamage);
}

bool Square::DealCageDamage(int damage) {
  CrackEffect();
  // Clamped at 0, so damage 5 on strength 3 gives 0 and not -2, and the comparison below can test
  // for exactly 0.
  cageHP = std::max(0, cageHP - damage);
  return cageHP == 0;
}

void Square::CrackEffect() {
  if (!block.empty() && block.back())
    engine().tweens().ShakePosition(block.back().get(), {0.3f, 0.3f, 0.3f}, 0.2f);
  ShowEffect(world(), icePrefab, transform().position(), 1);
  PlaySoundOnce(engine(), &SoundBase::iceCrack);
}

void Square::HighLight(bool on, float col) {
  SpriteRenderer* look = GetComponent<SpriteRenderer>();
  if (on) {
    if (look) look->color = Color(col, col, col);
    const bool wasOn = hightlighted;
    hightlighted = true;
    // Only the change from off to on starts a pulse, so repeated calls do not stack coroutines. A
    // running pulse keeps the brightness it was started with. The flag is set first because the
    // pulse loops only while it is true.
    if (!wasOn) pulse_ = StartCoroutine(HighlightPulse(col));
  } else {
    // The pulse is stopped before the colour is reset, so it cannot paint over the white.
    if (pulse_) StopCoroutine(pulse_);
    pulse_ = {};
    if (look) look->color = Color::white();
    hightlighted = false;
  }
}

// Switches between the given brightness and one 0.1 lower every 0.3 seconds, for example 0.9 and
// 0.8. The flag is tested again after each wait because the highlight may have ended in the
// meantime.
Routine Square::HighlightPulse(float col) {
  const Color bright(col, col, col);
  const Color dim(col - 0.1f, col - 0.1f, col - 0.1f);
  while (hightlighted) {
    co_await WaitForSeconds(0.3);
    if (!hightlighted) co_return;
    if (SpriteRenderer* look = GetComponent<SpriteRenderer>()) look->color = dim;
    co_await WaitForSeconds(0.3);
    if (!hightlighted) co_return;
    if (SpriteRenderer* look = GetComponent<SpriteRenderer>()) look->color = bright;
  }
}

void Cage::Start() {
  // The caged cell: the Square above this display, past the cage layer's own one.
  GameObject* under = gameObject().parent();
  // Layers have their own Square, so the nearest one found may belong to the cage layer. The loop
  // climbs while the direct parent also has a Square and ends at the cell itself.
  Square* cell = under ? under->GetComponentInParent<Square>() : nullptr;
  while (cell && cell->gameObject().parent() && cell->gameObject().parent()->GetComponent<Square>())
    cell = cell->gameObject().parent()->GetComponent<Square>();
  square = cell;
}

void Cage::Update() {
  // Without a cell or a label object there is nothing to show, and the update is skipped.
  if (!square || !HP) return;
  if (Text* label = HP->GetComponent<Text>()) label->text = std::to_string(square->cageHPPreview);
}

}  // namespace bc
