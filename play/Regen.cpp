// A board without moves is regenerated: every piece but the ingredients fades
// out and new pieces appear in place; bombs are put back.
#include "audio/SoundBase.h"
#include "match/Item.h"
#include "match/TipsManager.h"
#include "platform/engine.h"
#include "play/LevelManager.h"

namespace bc {

void LevelManager::NoMatches() { StartCoroutine(NoMatchesCor()); }

Routine LevelManager::NoMatchesCor() {
  // A second call made during the one-second wait finds RegenLevel instead of Playing and ends
  // here, so one stuck board is not regenerated twice.
  if (gameStatus() != GameState::Playing) co_return;
  PlaySoundOnce(engine(), &SoundBase::noMatch);
  if (Level)
    if (GameObject* panel = Level->Find("Canvas/NoMoreMatches")) panel->SetActive(true);
  gameStatus(GameState::RegenLevel);
  co_await WaitForSeconds(1);
  ReGenLevel();
}

void LevelManager::ReGenLevel() {
  InputHold hold = inputBlock.Hold();
  // Coming from NoMatchesCor the state is RegenLevel, so the old pieces fade out; a call made
  // during Playing keeps them and goes straight to GenerateNewItems.
  if (gameStatus() != GameState::Playing) DestroyItems(true);
  GenerateNewItems(false);
  InitBombs();
  hold.Release();
  gameStatus(GameState::Playing);
  OnLevelLoaded(engine()).Raise();
}

void LevelManager::DestroyItems(bool withoutEffects) {
  for (GameObject* o : world().FindGameObjectsWithTag("Item")) {
    Item* it = o->GetComponent<Item>();
    if (!it || it->CurrentType == ItemsTypes::INGREDIENT) continue;
    if (withoutEffects)
      it->StartCoroutine(it->SmoothDestroyCor());
    else
      it->DestroyItem(false, false);
  }
}

void LevelManager::InitBombs() { StartCoroutine(InitBombsCor()); }

Routine LevelManager::InitBombsCor() {
  co_await WaitUntil([this] { return !TipsManager::THIS(engine()) || !TipsManager::THIS(engine())->gotTip; });
  co_await WaitForSeconds(1);
  int onBoard = 0;
  for (GameObject* o : world().FindGameObjectsWithTag("Item"))
    if (Item* it = o->GetComponent<Item>(); it && it->CurrentType == ItemsTypes::BOMB) ++onBoard;
  // With bombsCollect at 5, two bombs on the board and TargetBombs at 1, 5 - 2 - 1 = 2 pieces are
  // asked for, so bombs still on the board are not made a second time.
  const std::vector<Item*> picked = GetRandomItems(bombsCollect - onBoard - TargetBombs);
  for (size_t i = 0; i < picked.size(); ++i) {
    Item* it = picked[i];
    // Timers are handed out by index; pieces past the end of bombTimers keep the bombTimer they
    // had.
    if (i < bombTimers.size()) it->bombTimer = bombTimers[i];
    it->NextType = ItemsTypes::BOMB;
    it->ChangeType();
  }
}

}  // namespace bc
