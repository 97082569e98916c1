// Chain drawing (ChainInput): the pointer grows and shrinks the chain of
// same-coloured pieces, the release hands a chain of three or more to the
// cascade, and the line follows the chain. The line's own drawing (Line).
#include <algorithm>
#include <cmath>

#include "audio/SoundBase.h"
#include "board/Square.h"
#include "match/Cascade.h"
#include "match/ChainInput.h"
#include "match/HighlightManager.h"
#include "match/Item.h"
#include "match/Line.h"
#include "match/MatchContext.h"
#include "platform/engine.h"
#include "platform/physics.h"

namespace bc {
namespace {

// Distance of two pieces on their cells' grid coordinates; far away when either has no cell.
float GridDistance(const Item* a, const Item* b) {
  const Square* sa = a ? a->square.get() : nullptr;
  const Square* sb = b ? b->square.get() : nullptr;
  if (!sa || !sb) return 1e9f;
  const float dc = static_cast<float>(sa->col - sb->col);
  const float dr = static_cast<float>(sa->row - sb->row);
  return std::sqrt(dc * dc + dr * dr);
}

bool InChain(const std::vector<Ref<Item>>& chain, const Item* item) {
  return std::any_of(chain.begin(), chain.end(), [item](const Ref<Item>& r) { return r.get() == item; });
}

}  // namespace

Engine& ChainInput::engine() const { return level_.controller().engine(); }
World& ChainInput::world() const { return level_.controller().world(); }

void ChainInput::UpdateChainLine() {
  if (!line) return;
  // After the release the colour is forgotten while the line still shows: it keeps the chain's.
  const std::vector<Color>& colours = level_.pieceColours();
  if (selectedColor >= 0 && static_cast<size_t>(selectedColor) < colours.size()) line->color = colours[static_cast<size_t>(selectedColor)];
  line->SetVertexCount(static_cast<int>(destroyAnyway.size()));
  int i = 0;
  for (const Ref<Item>& piece : destroyAnyway)
    if (piece) line->AddPoint(piece->transform().position(), i++);
}

void ChainInput::ChainInputStep() {
  if (level_.gameStatus() != GameState::Playing) return;
  const Input& input = engine().input();
  if (input.GetMouseButton(0))
    HeldStep();
  else if (input.GetMouseButtonUp(0))
    ReleaseStep();
}

void ChainInput::HeldStep() {
  level_.PointerHeldInPlay();

  Camera* cam = Camera::main(world());
  if (!cam) return;
  const Vector3 point = cam->ScreenToWorldPoint(engine().input().mousePosition());
  Collider2D* hit = engine().physics().OverlapPoint(point.xy(), world().GetMask("Item"));
  if (!hit) return;
  Item* item = hit->gameObject().GetComponentInParent<Item>();
  if (!item) return;

  if (item->currentType() == ItemsTypes::INGREDIENT) return;
  const BoostType armed = level_.ActivatedBoostType();
  if (armed == BoostType::Bomb || armed == BoostType::Shovel || armed == BoostType::Energy) return;

  // The colour is fixed before the block test, so a press during a cascade still picks it.
  if (selectedColor != -1 && selectedColor != item->COLOR) return;
  if (extraCageAddItem < 0) extraCageAddItem = 0;
  selectedColor = item->COLOR;

  if (level_.DragBlocked()) return;

  const int n = static_cast<int>(destroyAnyway.size());
  Item* last = n > 0 ? destroyAnyway.back().get() : nullptr;
  if (n > 1) offset = GridDistance(last, item);

  const bool inChain = InChain(destroyAnyway, item);
  if (!inChain && offset < 2) {
    if (n > 0) {
      offset = GridDistance(last, item);
      if (offset >= 2) {
        offset = 0;
        return;
      }
    }
    destroyAnyway.emplace_back(item);
    const int count = n + 1;
    if (SoundBase* sound = SoundBase::Instance(engine())) sound->PlayFromList(sound->selecting, std::clamp(count - 1, 0, 9));
    if (item->IsExtraItem()) gatheredTypes.push_back(item->currentType());
    HighlightManager::SelectItem(engine(), item);
    item->AwakeItem();
    RefreshChainLights();
    return;
  }

  if (!inChain) return;
  if (n < 2) return;
  if (destroyAnyway[static_cast<size_t>(n - 2)].get() != item) return;

  // Back onto the next-to-last piece: the last one leaves the chain.
  Item* removed = destroyAnyway.back().get();
  if (removed) {
    if (removed->IsExtraItem() && !gatheredTypes.empty()) {
      const ItemsTypes kind = gatheredTypes.back();
      gatheredTypes.erase(std::find(gatheredTypes.begin(), gatheredTypes.end(), kind));
    }
    removed->SleepItem();
    HighlightManager::DeselectItem(engine(), removed, item);
  }
  destroyAnyway.pop_back();
  RefreshChainLights();
}

// Lights exactly the chain pieces that will launch a flower when the chain goes:
// every extraItemEvery-th piece that the cascade frees (no cage, or a cage the
// chain's length breaks) and whose kind change is not already pending.
void ChainInput::RefreshChainLights() {
  const int n = static_cast<int>(destroyAnyway.size());
  for (int i = 0; i < n; ++i) {
    Item* p = destroyAnyway[static_cast<size_t>(i)].get();
    if (!p || p->CurrentType == ItemsTypes::BOMB) continue;  // a timed bomb's glow is its own
    const Square* cell = p->square.get();
    const bool freed = !cell || cell->type != SquareTypes::WIREBLOCK || cell->cageHP <= n;
    const bool launches = std::fmod(static_cast<float>(i + 1), level_.flowerEvery()) == 0.0f && freed &&
                          p->NextType == ItemsTypes::NONE;
    if (launches)
      p->SetLight();
    else if (p->light)
      p->light->SetActive(false);
  }
}

void ChainInput::ReleaseStep() {
  // An armed cell boost fires on the cell under the pointer instead of a chain.
  if (Camera* cam = Camera::main(world())) level_.FireCellBoost(cam->ScreenToWorldPoint(engine().input().mousePosition()).xy());
  selectedColor = -1;
  offset = 0;
  // A release while the board is busy (a cascade still holds the chain) hands nothing over.
  if (!level_.DragBlocked()) {
    if (destroyAnyway.size() >= 3) {
      level_.cascade().FallingDown();  // the cascade holds the input block from its first step
      level_.MoveMade();
    } else {
      for (const Ref<Item>& piece : destroyAnyway)
        if (piece) piece->SleepItem();
      destroyAnyway.clear();
      gatheredTypes.clear();
    }
  }
  HighlightManager::StopAndClearAll(engine());
}

void Line::Start() {
  applied_.valid = false;
  lines.clear();
  for (GameObject* child : gameObject().children())
    if (auto* r = child->GetComponent<SpriteRenderer>()) lines.emplace_back(r);
}

void Line::SetVertexCount(int n) {
  // Segments past the last stored point would have nowhere to go.
  n = std::min(n, static_cast<int>(points.size()));
  if (static_cast<int>(lines.size()) < n && !gameObject().children().empty()) {
    GameObject* copy = world().Instantiate(*gameObject().children().front(), &gameObject());
    if (auto* r = copy ? copy->GetComponent<SpriteRenderer>() : nullptr) lines.emplace_back(r);
  }
  const std::string& firstLayer = engine().sortingLayers().front();
  // Every frame asks again while a chain is drawn or none is: the same request
  // sets each segment and glow to what it already shows (only this line sets them).
  if (applied_.valid && applied_.count == n && applied_.color == color && applied_.segments == lines.size() &&
      applied_.layer == firstLayer) {
    shown_ = std::max(0, n);
    return;
  }
  bool glowsKnown = true;
  for (size_t i = 0; i < lines.size(); ++i) {
    SpriteRenderer* r = lines[i].get();
    if (!r) continue;
    const bool shown = static_cast<int>(i) < n;
    r->enabled(shown);
    if (shown) {
      r->sortingLayerName = firstLayer;
      r->sortingOrder = 1;
      r->color = color;
    }
    // A glow child, when the segment has one, shows with it in the chain's colour.
    if (SpriteRenderer* glow = GlowOf(i, *r)) {
      glow->enabled(shown);
      glow->sortingLayerName = firstLayer;
      glow->sortingOrder = 1;
      glow->color = {color.r, color.g, color.b, 0.9f};
    } else {
      glowsKnown = false;  // looked for again next time
    }
  }
  shown_ = std::max(0, n);
  // A segment gone or without a glow is not kept: the next call goes through them all again.
  applied_ = {glowsKnown, n, color, lines.size(), firstLayer};
}

SpriteRenderer* Line::GlowOf(size_t i, SpriteRenderer& segment) {
  if (glows_.size() <= i) glows_.resize(i + 1);
  Glow& g = glows_[i];
  // A segment without a glow (or whose glow is gone) is looked at again each time.
  if (g.segment != &segment || !g.renderer || g.renderer->gameObject().parent() != &segment.gameObject() ||
      g.renderer->gameObject().name() != "Glow") {
    GameObject* glowObj = segment.gameObject().Find("Glow");
    g.segment = &segment;
    g.renderer = glowObj ? glowObj->GetComponent<SpriteRenderer>() : nullptr;
  }
  return g.renderer.get();
}

void Line::AddPoint(Vector3 p, int i) {
  // The line keeps its first 200 points; a longer chain draws no further segments.
  if (i < 0 || i >= static_cast<int>(points.size())) return;
  points[static_cast<size_t>(i)] = p;
  Place(i);
}

void Line::Place(int segment) {
  if (segment < 0 || segment >= static_cast<int>(lines.size())) return;
  SpriteRenderer* r = lines[static_cast<size_t>(segment)].get();
  if (!r) return;
  const Vector3 to = points[static_cast<size_t>(segment)];
  const Vector3 from = segment > 0 ? points[static_cast<size_t>(segment - 1)] : to;
  const Vector2 d = (to - from).xy();
  const float length = d.magnitude();
  Transform& t = r->transform();
  t.position((from + to) * 0.5f);
  t.rotationZ(length > 0 ? std::atan2(d.y, d.x) * 180.0f / 3.14159265f : 0.0f);
  // Stretch along the local x axis so the sprite spans the two points.
  const float spriteWidth = r->sprite ? r->sprite->size.x : 1.0f;
  const Transform* parent = t.parent();
  const float parentScale = parent ? parent->lossyScale().x : 1.0f;
  Vector3 scale = t.localScale();
  scale.x = spriteWidth > 0 && parentScale != 0 ? length / (spriteWidth * parentScale) : 0.0f;
  t.localScale(scale);
}

}  // namespace bc
