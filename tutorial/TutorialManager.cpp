/*
 * Shows the first chain of level 1 by raising its pieces and moving a hand along them until play
 * starts. A level load starts WaitForCombine, which polls the hint search, copies its chain into
 * items, orders it and calls ShowStarsTutorial; the start of play puts the sorting orders back and
 * sets showed, which keeps the routine from starting again. HandTutorial reads the positions of
 * items anew after each lap, and Tutorial separately steps through a list of pictures.
 */
#include "tutorial/TutorialManager.h"

#include <algorithm>

#include "board/Square.h"
#include "match/Item.h"
#include "match/TipsManager.h"
#include "platform/engine.h"
#include "play/LevelManager.h"

namespace bc {
namespace {
struct Tutorials {
  TutorialManager* live = nullptr;
};

SpriteRenderer* CellImage(Item* item) {
  Square* s = item && item->square ? item->square.get() : nullptr;
  return s ? s->GetComponent<SpriteRenderer>() : nullptr;
}
}  // namespace

TutorialManager*& TutorialManager::THIS(Engine& e) { return e.context<Tutorials>().live; }

void TutorialManager::OnEnable() {
  levelLoaded_ = LevelManager::OnLevelLoaded(engine()).Subscribe([this] { CheckNewTarget(); });
  startPlay_ = LevelManager::OnStartPlay(engine()).Subscribe([this] { DisableTutorial(); });
}

void TutorialManager::OnDisable() {
  LevelManager::OnLevelLoaded(engine()).Unsubscribe(levelLoaded_);
  LevelManager::OnStartPlay(engine()).Unsubscribe(startPlay_);
}

void TutorialManager::CheckNewTarget() {
  LevelManager* lm = LevelManager::THIS(engine());
  // A board can load again while the routine still waits for a chain, so a running one is not
  // doubled.
  if (lm && lm->currentLevel == 1 && !showed && !IsRunning(waiting_)) waiting_ = StartCoroutine(WaitForCombine());
}

Routine TutorialManager::WaitForCombine() {
  auto found = [this] {
    TipsManager* t = TipsManager::THIS(engine());
    return t && std::any_of(t->nextMoveItems.begin(), t->nextMoveItems.end(), [](const Ref<Item>& i) { return i; });
  };
  while (!found()) {
    if (showed) co_return;
    co_await NextFrame();
  }
  // A copy of the first suggestion: later scans change the hint's own list.
  items = TipsManager::THIS(engine())->nextMoveItems;
  std::erase_if(items, [](const Ref<Item>& it) { return !it; });
  if (items.empty()) co_return;
  // The first piece stays in place because SortByDistance measures from it; begin() + 1 also
  // relies on the empty check above. Pieces at x 0, 4 and 2 become 0, 2, 4.
  std::stable_sort(items.begin() + 1, items.end(), [&](const Ref<Item>& a, const Ref<Item>& b) {
    return SortByDistance(a.get(), b.get());
  });
  LevelManager* lm = LevelManager::THIS(engine());
  if (lm && lm->currentLevel == 1 && !showed) ShowStarsTutorial();
}

bool TutorialManager::SortByDistance(const Item* item1, const Item* item2) const {
  if (items.empty() || !items.front()) return false;
  const Vector3 f = items.front()->transform().position();
  return Vector3::Distance(item1->transform().position(), f) < Vector3::Distance(item2->transform().position(), f);
}

void TutorialManager::ShowStarsTutorial() {
  if (tutorial) tutorial->SetActive(true);
  for (const Ref<Item>& it : items) {
    if (!it) continue;
    if (SpriteRenderer* cell = CellImage(it.get())) cell->sortingOrder = 4;
    if (it->sprRenderer) it->sprRenderer->sortingOrder = 6;
  }
}

void TutorialManager::ChangeLayerNum(int num) {
  for (const Ref<Item>& it : items) {
    if (!it) continue;
    if (SpriteRenderer* cell = CellImage(it.get())) cell->sortingOrder = num;
    if (it->sprRenderer) it->sprRenderer->sortingOrder = num + 2;
  }
}

void TutorialManager::DisableTutorial() {
  LevelManager* lm = LevelManager::THIS(engine());
  if (showed || !lm || lm->currentLevel != 1) return;
  // When play starts before a chain was found, items is empty and nothing is lowered; showed then
  // stops the waiting routine at its next check.
  ChangeLayerNum(0);
  if (tutorial) tutorial->SetActive(false);
  showed = true;
}

std::vector<Vector3> TutorialManager::GetItemsPositions() const {
  std::vector<Vector3> out;
  GetItemsPositions(out);
  return out;
}

void TutorialManager::GetItemsPositions(std::vector<Vector3>& out) const {
  out.clear();
  for (const Ref<Item>& it : items)
    if (it) out.push_back(it->transform().position() + Vector3{1, -1, 0});
}

void HandTutorial::PrepareAnimateHand() {
  if (tutorialManager) StartCoroutine(AnimateHand(tutorialManager->GetItemsPositions()));
}

// The positions come by value because the routine outlives the temporary list that
// PrepareAnimateHand passes.
Routine HandTutorial::AnimateHand(std::vector<Vector3> positions) {
  for (;;) {
    for (size_t i = 0; i + 1 < positions.size(); ++i) {
      const Vector3 a = positions[i], b = positions[i + 1];
      transform().position(a);
      const float d = Vector3::Distance(a, b);
      const double start = engine().clock().time();
      float f = 0;
      // The hand covers 3 units a second, so a gap of 1.5 takes half a second. Equal points are
      // skipped, which also avoids a division by zero.
      while (d > 0 && f < 1) {
        co_await FixedStep();
        f = std::min(1.0f, static_cast<float>(engine().clock().time() - start) * 3 / d);
        const Vector3 p = Vector3::Lerp(a, b, f);
        transform().position({p.x, p.y, a.z});
      }
    }
    // This wait is reached even when the list has fewer than two points; without it the endless
    // loop would never give control back.
    co_await FixedStep();
    if (!tutorialManager) co_return;
    tutorialManager->GetItemsPositions(positions);
    if (positions.empty()) co_await NextFrame();
  }
}

void Tutorial::Next() {
  // The index stops at the last picture: with 3 sprites it stays at 2, and with none at 0.
  i = std::min(i + 1, std::max(static_cast<int>(sprites.size()) - 1, 0));
  ShowPicture();
}

void Tutorial::Back() {
  i = std::max(i - 1, 0);
  ShowPicture();
}

void Tutorial::ShowPicture() {
  if (image && static_cast<size_t>(i) < sprites.size()) image->sprite = sprites[static_cast<size_t>(i)];
}

}  // namespace bc
