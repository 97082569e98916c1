// Special pieces acting together (Specials, and the pieces' own side in
// Item): the chain's stripes, the line preview while drawing, colour bombs
// with their partners, the double sweep, recolouring, and the board-wide
// selection helpers.
#include <algorithm>

#include "audio/SoundBase.h"
#include "board/Square.h"
#include "match/Cascade.h"
#include "match/ChainInput.h"
#include "match/ColorMix.h"
#include "match/HighlightManager.h"
#include "match/Item.h"
#include "match/MatchContext.h"
#include "match/Specials.h"
#include "platform/engine.h"

namespace bc {

namespace {

// Passed to HighLight both when lighting a cell and when clearing it.
constexpr float kHighlightTint = 0.5f;

bool Contains(const std::vector<Ref<Item>>& list, const Item* item) {
  return std::any_of(list.begin(), list.end(), [item](const Ref<Item>& r) { return r.get() == item; });
}

// The loops below destroy or change pieces, or wait between them, so they walk references that can
// be tested before each use instead of raw pointers.
std::vector<Ref<Item>> Refs(const std::vector<Item*>& items) { return {items.begin(), items.end()}; }

}  // namespace

Engine& Specials::engine() const { return level_.controller().engine(); }
World& Specials::world() const { return level_.controller().world(); }

// A single gathered stripe fires its own direction from the given piece. Two or more fire both the
// row and the column, even when they all point the same way.
void Specials::DestroyGatheredExtraItems(Item* item) {
  if (!item) return;
  const std::vector<ItemsTypes> kinds = level_.chainInput().gatheredTypes;
  if (kinds.size() > 1) {
    item->DestroyHorizontal(false);
    item->DestroyVertical(false);
  }
  for (ItemsTypes t : kinds) {
    if (t == ItemsTypes::HORIZONTAL_STRIPPED)
      item->DestroyHorizontal(false);
    else if (t == ItemsTypes::VERTICAL_STRIPPED)
      item->DestroyVertical(false);
  }
}

// For stripes only the fact that a striped kind was asked for counts: each piece draws its own
// direction at random, whichever of the two was passed. Other kinds are applied as given. Pieces
// are chosen by COLOR alone, so those already special are changed too.
void Specials::SetTypeByColor(int p, ItemsTypes nextType) {
  const bool striped = nextType == ItemsTypes::VERTICAL_STRIPPED || nextType == ItemsTypes::HORIZONTAL_STRIPPED;
  for (const Ref<Item>& it : Refs(level_.GetItems())) {
    if (!it || it->COLOR != p) continue;
    it->NextType = !striped                                  ? nextType
                   : engine().random().Int(0, 1) == 0 ? ItemsTypes::VERTICAL_STRIPPED
                                                             : ItemsTypes::HORIZONTAL_STRIPPED;
    it->ChangeType();
  }
}

void Specials::DestroyDoubleBomb(int col) {
  // Both sweeps leave together; the one with more columns to go starts the cascade.
  const int maxCols = level_.levelDef().maxCols;
  // With 9 columns and the bomb in column 3, the right sweep takes columns 3 to 8 and the left one
  // 2 to 0; 5 >= 3, so the right one starts the cascade. From column 0 the left sweep has nothing
  // to do and the right one is chosen.
  const bool rightIsLonger = maxCols - col - 1 >= col;
  level_.controller().StartCoroutine(DoubleBombSweep(col, maxCols - 1, 1, rightIsLonger));
  level_.controller().StartCoroutine(DoubleBombSweep(col - 1, 0, -1, !rightIsLonger));
}

Routine Specials::DoubleBombSweep(int from, int to, int step, bool startsCascade) {
  for (int i = from; step > 0 ? i <= to : i >= to; i += step) {
    for (const Ref<Item>& it : Refs(level_.GetColumn(i)))
      if (it) it->DestroyItem(true, false);
    co_await WaitForSeconds(0.3);
  }
  if (startsCascade) level_.cascade().FallingDown();
}

void Specials::SetColorToRandomItems() { level_.controller().StartCoroutine(RecolourCor()); }

Routine Specials::RecolourCor() {
  const int p = engine().random().Int(0, level_.levelDef().colorLimit - 1);
  // A third of the tagged pieces, rounded down: 50 pieces give 16. GetRandomItems may return fewer
  // when not enough of them are eligible.
  const int n = static_cast<int>(world().GameObjectsWithTag("Item").size()) / 3;
  for (const Ref<Item>& it : Refs(GetRandomItems(n))) {
    co_await WaitForSeconds(0.01);
    // The piece may have been destroyed during the waits, since the list was drawn up before the
    // first one.
    if (!it) continue;
    it->SetColor(p);
    it->PlayDestroyAnimation("appear");
  }
}

// Picks distinct plain pieces that are not being destroyed, have no kind change pending and sit in
// a cell that is not a WIREBLOCK. A count of zero or less gives an empty list.
std::vector<Item*> Specials::GetRandomItems(int count) {
  std::vector<Item*> result;
  if (count <= 0) return result;
  const std::vector<GameObject*>& tagged = world().GameObjectsWithTag("Item");  // read only: no copy
  std::vector<Item*>& eligible = eligible_;
  eligible.clear();
  for (GameObject* o : tagged)
    if (Item* it = o->GetComponent<Item>())
      if (!it->destroying && it->CurrentType == ItemsTypes::NONE && it->NextType == ItemsTypes::NONE && it->square &&
          it->square->type != SquareTypes::WIREBLOCK)
        eligible.push_back(it);
  // The cap by the eligible count is what lets the loop below end: it redraws on every duplicate,
  // so asking for 5 out of 3 eligible pieces would otherwise never finish. An empty list gives 0
  // and skips the draw altogether.
  const size_t target = std::min({static_cast<size_t>(count), tagged.size(), eligible.size()});
  while (result.size() < target) {
    Item* pick = eligible[static_cast<size_t>(engine().random().Int(0, static_cast<int>(eligible.size()) - 1))];
    if (std::find(result.begin(), result.end(), pick) == result.end()) result.push_back(pick);
  }
  return result;
}

// Wider than IsExtraItem: colour bombs, packages and ingredients are listed as well as stripes.
std::vector<Item*> Specials::GetAllExtraItems() const {
  std::vector<Item*> out;
  for (GameObject* o : world().FindGameObjectsWithTag("Item"))
    if (Item* it = o->GetComponent<Item>())
      if (it->CurrentType != ItemsTypes::NONE) out.push_back(it);
  return out;
}

// Without boost this does nothing, unlike HighlightManager::ClearHighlight, which ignores its
// flag.
void Specials::ClearHighlight(bool boost) {
  if (!boost) return;
  highlightedItems.clear();
  for (Square* sq : level_.GetSquares())
    if (sq) sq->HighLight(false, kHighlightTint);
}

void Specials::StrippedShow(GameObject* at, bool horrizontal) {
  if (!at) return;
  GameObject* fx = world().Instantiate(level_.stripesEffectPrefab(), at->transform().position());
  if (!fx) return;
  // The effect is used as it is for a row and turned a quarter for a column.
  if (!horrizontal) fx->transform().localEulerAngles({0, 0, 90});
  world().Destroy(fx, 1);
}

// The order of the arguments matters: item1 must be the colour bomb, and a call with the two
// swapped does nothing. The partner's kind selects the effect, and an ingredient on either side
// cancels it.
void Item::CheckChocoBomb(Item* item1, Item* item2) {
  if (!item1 || !item2) return;
  if (item1->CurrentType == ItemsTypes::INGREDIENT || item2->CurrentType == ItemsTypes::INGREDIENT ||
      item1->CurrentType != ItemsTypes::CHOCOBOMB)
    return;
  MatchContext* lm = MatchContext::Of(engine());
  switch (item2->CurrentType) {
    case ItemsTypes::NONE:
      item1->DestroyColor(item2->COLOR);
      break;
    case ItemsTypes::VERTICAL_STRIPPED:
    case ItemsTypes::HORIZONTAL_STRIPPED:
      // The kind passed only says "striped"; SetTypeByColor draws each piece's direction.
      if (lm) lm->specials().SetTypeByColor(item2->COLOR, ItemsTypes::HORIZONTAL_STRIPPED);
      break;
    case ItemsTypes::PACKAGE:
      if (lm) lm->specials().SetTypeByColor(item2->COLOR, ItemsTypes::PACKAGE);
      break;
    case ItemsTypes::CHOCOBOMB:
      if (lm && item1->square) lm->specials().DestroyDoubleBomb(item1->square->col);
      break;
    default:
      break;
  }
  // The bomb goes without a score. When DestroyCor made this call the bomb is already marked, and
  // this has no effect.
  item1->DestroyItem(false, false);
}

// Matches by COLOR whatever the kind. Passing directly as false keeps stripes of that colour from
// firing, and a caged piece is put back by DestroyCor.
void Item::DestroyColor(int p) {
  PlaySoundOnce(engine(), &SoundBase::colorBombExpl);
  MatchContext* lm = MatchContext::Of(engine());
  if (!lm) return;
  for (const Ref<Item>& it : Refs(lm->GetItems()))
    if (it && it->COLOR == p) it->DestroyItem(true, false);
}

std::vector<Ref<Item>>& HighlightManager::extraItems(Engine& e) { return e.context<HighlightContext>().extraItems; }
std::vector<Ref<Item>>& HighlightManager::crossedExtraItems(Engine& e) {
  return e.context<HighlightContext>().crossedExtraItems;
}

// The preview is rebuilt from nothing at each step. The piece must join the list before LightItem
// runs, because the list's size decides between a line and a cross.
void HighlightManager::SelectItem(Engine& e, Item* item) {
  ClearHighlight(e, false);
  if (item && item->IsExtraItem()) extraItems(e).emplace_back(item);
  LightItem(e, item);
}

// Takes deleteItem's stripe out of the list, then draws the preview from item, so the cross
// shrinks back to a line when one stripe is left.
void HighlightManager::DeselectItem(Engine& e, Item* deleteItem, Item* item) {
  ClearHighlight(e, false);
  if (deleteItem && deleteItem->IsExtraItem()) {
    std::vector<Ref<Item>>& extra = extraItems(e);
    auto it = std::find_if(extra.begin(), extra.end(), [deleteItem](const Ref<Item>& r) { return r.get() == deleteItem; });
    if (it != extra.end()) extra.erase(it);
  }
  LightItem(e, item);
}

void HighlightManager::StopAndClearAll(Engine& e) {
  extraItems(e).clear();
  ClearHighlight(e, false);
}

// The crossed pieces must be forgotten along with the lights, or CheckCrossedItem would refuse to
// follow them in the next preview.
void HighlightManager::ClearHighlight(Engine& e, bool) {
  crossedExtraItems(e).clear();
  if (MatchContext* lm = MatchContext::Of(e))
    for (int row = 0; row < lm->levelDef().maxRows; ++row)  // the cells GetSquares lists, without the list
      for (int col = 0; col < lm->levelDef().maxCols; ++col)
        if (Square* sq = lm->GetSquare(col, row)) sq->HighLight(false, kHighlightTint);
}

void HighlightManager::LightItem(Engine& e, Item* item) {
  if (!item || !item->square) return;
  const std::vector<Ref<Item>>& extra = extraItems(e);
  // The line runs through the given piece's cell, not through the striped piece's own. Two or more
  // stripes give a cross whatever their directions, as in DestroyGatheredExtraItems.
  if (extra.size() == 1) {
    const Item* only = extra.front().get();
    if (only && only->CurrentType == ItemsTypes::HORIZONTAL_STRIPPED)
      LightRow(e, item->square);
    else if (only && only->CurrentType == ItemsTypes::VERTICAL_STRIPPED)
      LightColumn(e, item->square);
  } else if (extra.size() > 1) {
    LightCross(e, item->square);
  }
}

void HighlightManager::LightRow(Engine& e, Square* square) {
  MatchContext* lm = MatchContext::Of(e);
  if (!lm || !square) return;
  for (Square* sq : lm->GetRowSquare(square->row)) {
    if (!sq) continue;
    sq->HighLight(true, kHighlightTint);
    // A striped piece met on the way lights its own line too, which may meet further ones.
    // CheckCrossedItem marks each before it is followed, so this recursion through LightExtraItem
    // ends.
    if (CheckCrossedItem(e, sq)) LightExtraItem(e, sq->item);
  }
}

void HighlightManager::LightColumn(Engine& e, Square* square) {
  MatchContext* lm = MatchContext::Of(e);
  if (!lm || !square) return;
  for (int row = 0; row < lm->BoardRows(); ++row) {  // the column from the top, as GetColumnSquare lists it
    Square* sq = lm->GetSquare(square->col, row, true);
    if (!sq) continue;
    sq->HighLight(true, kHighlightTint);
    if (CheckCrossedItem(e, sq)) LightExtraItem(e, sq->item);
  }
}

// Both passes share the crossed list, so a piece followed from the row is not followed again from
// the column.
void HighlightManager::LightCross(Engine& e, Square* square) {
  LightRow(e, square);
  LightColumn(e, square);
}

void HighlightManager::LightExtraItem(Engine& e, Item* item) {
  if (!item) return;
  if (item->CurrentType == ItemsTypes::HORIZONTAL_STRIPPED)
    LightRow(e, item->square);
  else if (item->CurrentType == ItemsTypes::VERTICAL_STRIPPED)
    LightColumn(e, item->square);
}

// Besides answering, this records the piece, so it returns true once per piece until
// ClearHighlight. Stripes already gathered in the chain are refused because LightItem accounts for
// them.
bool HighlightManager::CheckCrossedItem(Engine& e, Square* square) {
  Item* item = square ? square->item.get() : nullptr;
  if (!item || !item->IsExtraItem() || Contains(crossedExtraItems(e), item) || Contains(extraItems(e), item)) return false;
  crossedExtraItems(e).emplace_back(item);
  return true;
}

ColorMix::ColorMix() {
  static constexpr SharedOperation kOperations[] = {
      Shared<&ColorMix::StartAction>("StartAction"), Shared<&ColorMix::Explosion>("Explosion"), Shared<&ColorMix::OnFinish>("OnFinish")};
  BindShared(kOperations);
}

void ColorMix::OnEnable() {
  // Kept for OnFinish, which compares it with the state at the end.
  if (MatchContext::Of(engine())) startState_ = MatchContext::Of(engine())->gameStatus();
  PlaySoundOnce(engine(), &SoundBase::boostBomb);
}

// The recolouring runs on the controller, so it carries on even if OnFinish destroys this object
// first.
void ColorMix::StartAction() {
  if (MatchContext::Of(engine())) MatchContext::Of(engine())->specials().SetColorToRandomItems();
  PlaySoundOnce(engine(), &SoundBase::boostColorReplace);
}

void ColorMix::Explosion() {
  if (GameObject* fx = world().Instantiate("Prefabs/Effects/bomb_selection", transform().position()))
    world().Destroy(fx, 0.5f);
  PlaySoundOnce(engine(), &SoundBase::explosion);
}

void ColorMix::OnFinish() {
  // Play resumes only if the state is still the one seen at the start, so a change made meanwhile
  // is not overridden. If it began in Playing nothing is set, since setting a state runs its entry
  // actions again.
  if (MatchContext* lm = MatchContext::Of(engine()); lm && lm->gameStatus() == startState_ && startState_ != GameState::Playing)
    lm->gameStatus(GameState::Playing);
  if (GameObject* fx = world().Instantiate("Prefabs/Effects/boom", transform().position())) world().Destroy(fx, 0.5f);
  world().Destroy(&gameObject());
}

}  // namespace bc
