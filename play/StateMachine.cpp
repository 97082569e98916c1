// The play state machine: entry actions of every state, the level start from
// the map to play, the switch between the map and the board, keys, and the
// win sequence.
#include <algorithm>
#include <cmath>

#include "audio/SoundBase.h"
#include "board/Square.h"
#include "match/Flower.h"
#include "match/HighlightManager.h"
#include "match/Item.h"
#include "match/TipsManager.h"
#include "platform/engine.h"
#include "play/BoostIcon.h"
#include "play/LevelManager.h"
#include "play/Wallet.h"
#include "play/ProgressBarScript.h"

namespace bc {
namespace {

GameObject* Popup(World& w, const char* name) {
  GameObject* canvas = w.Find("CanvasGlobal");
  return canvas ? canvas->Find(name) : nullptr;
}

void Open(GameObject* o) {
  if (o) o->SetActive(true);
}

// Height over width rounded to two decimals, as the camera sizes are chosen by it.
float AspectRatio(const Engine& e) {
  Engine& eng = const_cast<Engine&>(e);
  const float w = static_cast<float>(eng.input().screenWidth()), h = static_cast<float>(eng.input().screenHeight());
  return w > 0 ? std::round(h / w * 100) / 100 : 0;
}

bool Near(float a, float b) { return std::fabs(a - b) < 0.001f; }

}  // namespace

void LevelManager::gameStatus(GameState state) {
  GameStatus = state;
  EnterState(state);
  if (Wallet* w = Wallet::Of(engine())) w->CheckAdsEvents(state);
}

void LevelManager::EnterState(GameState state) {
  switch (state) {
    case GameState::Map:
      if (engine().settings().GetInt("OpenLevelTest", 0) < 1) {
        if (MusicBase* m = MusicBase::Instance(engine())) m->PlayMusic(0);
        EnableMap(true);
        OnMapState(engine()).Raise();
      } else {
        gameStatus(GameState::PrepareGame);
        engine().settings().SetInt("OpenLevelTest", 0);
        engine().settings().Save();
      }
      if (Wallet* w = Wallet::Of(engine())) w->MapShown(passLevelCounter);
      break;
    case GameState::PrepareGame:
      OnLevelStart(engine()).Raise();
      if (MusicBase* m = MusicBase::Instance(engine())) m->PlayMusic(1);
      PrepareGame();
      if (QorScore) QorScore->text = "Loading...";
      break;
    case GameState::PrepareBoosts:
      SetPreBoosts();
      break;
    case GameState::Playing:
      engine().clock().timeScale(1);
      if (TipsManager::THIS(engine())) TipsManager::THIS(engine())->CheckPossibleCombines();
      break;
    case GameState::GameOver:
      OnLevelEnd(engine()).Raise();
      if (MusicBase* m = MusicBase::Instance(engine())) m->StopMusic();
      if (SoundBase* s = SoundBase::Instance(engine())) s->PlayFromList(s->gameOver, 0);
      Open(Popup(world(), "MenuFailed"));
      OnLose(engine()).Raise();
      break;
    case GameState::Pause:
      engine().clock().timeScale(0);
      break;
    case GameState::PreWinAnimations:
      if (MusicBase* m = MusicBase::Instance(engine())) m->StopMusic();
      StartCoroutine(PreWinAnimationsCor());
      break;
    case GameState::Win:
      OnLevelEnd(engine()).Raise();  // the attempt's recording is ready before its reward is asked for
      StartCloudReward();
      ++passLevelCounter;
      OnMenuComplete(engine()).Raise();
      Open(Popup(world(), "MenuComplete"));
      OnWin(engine()).Raise();
      break;
    case GameState::WaitForPopup: {
      InitLevel();
      OnLevelLoaded(engine()).Raise();
      Camera* cam = Camera::main(world());
      Scale(cam ? cam->orthographicSize : 10.05f);
      break;
    }
    case GameState::PreFailed:
      Open(Popup(world(), "PreFailed"));
      break;
    default:
      break;
  }
}

void LevelManager::PrepareGame() {
  ActivatedBoost(nullptr);
  Score(engine()) = 0;
  moveID = 0;
  stars = 0;
  selectedColor = -1;
  highlightedItems.clear();
  ClearChain();  // a chain held when the last level ended does not reach this one
  if (ProgressBarScript* bar = ProgressBarScript::Instance(engine())) bar->ResetBar();
  for (Ref<GameObject>* o : {&ingrObject, &blocksObject, &scoreTargetObject, &cageTargetObject, &bombTargetObject,
                             &star1Anim, &star2Anim, &star3Anim})
    if (*o) (*o)->SetActive(false);
  ingrTarget.clear();
  collectItems.fill(CollectItems::None);
  targetBlocks = 0;
  TargetCages = 0;
  TargetBombs = 0;
  EnableMap(false);
  if (GameField) GameField->transform().position({0, 0, 0});
  firstSquarePosition = {};
  squaresArray.assign(static_cast<size_t>(maxRows * maxCols), nullptr);
  // The level is read before anything is spent: a file that cannot be used sends the
  // player back to the map with a message and the life kept.
  if (!LoadLevel()) {
    ShowLevelLoadError();
    gameStatus(GameState::Map);
    return;
  }
  if (Wallet* w = Wallet::Of(engine())) w->SpendLife(1);
  if (Level)
    if (GameObject* panel = Level->Find("Canvas/PrePlay")) panel->SetActive(true);
  if (InGameBoosts.size() >= 2) {
    if (InGameBoosts[0]) InGameBoosts[0]->gameObject().SetActive(limitType == LIMIT::MOVES);
    if (InGameBoosts[1]) InGameBoosts[1]->gameObject().SetActive(limitType == LIMIT::TIME);
  }
  OnEnterGame(engine()).Raise();
}

void LevelManager::InitLevel() {
  GenerateLevel();
  GenerateOutline();
  GenerateNewItems(false);
  nextExtraItems = 0;
  bombTimers.clear();
  RestartTimer();
  InitTargets();
  if (GameField) GameField->SetActive(true);
}

void LevelManager::EnableMap(bool enable) {
  const float r = AspectRatio(engine());
  Camera* cam = Camera::main(world());
  if (enable) {
    float size = 10.25f;
    if (Near(r, 1.6f)) size = 12.2f;
    else if (Near(r, 1.78f)) size = 13.6f;
    else if (Near(r, 1.5f)) size = 11.2f;
    else if (Near(r, 1.33f)) size = 10.25f;
    else if (Near(r, 1.67f)) size = 12.5f;
    else if (Near(r, 2.06f)) size = 15.75f;
    else if (Near(r, 2.17f) || Near(r, 2.16f)) size = 16.5f;
    if (cam) {
      cam->orthographicSize = size;
      Vector3 p = cam->transform().position();
      cam->transform().position({0, p.y, p.z});
    }
  } else {
    if (Wallet* w = Wallet::Of(engine())) w->LeftMap();
    SetupGameCamera();
    if (cam) {
      if (Near(r, 2.06f)) cam->orthographicSize = 11.5f;
      else if (Near(r, 2.17f) || Near(r, 2.16f)) cam->orthographicSize = 12.26f;
    }
    if (Near(r, 2.17f) && Level)
      if (GameObject* panel = Level->Find("Canvas/Panel/Panel")) {
        Vector3 p = panel->transform().localPosition();
        panel->transform().localPosition({p.x, 835, p.z});
      }
  }
  if (LevelsMap) {
    LevelsMap->SetActive(false);
    LevelsMap->SetActive(enable);
    for (GameObject* child : std::vector<GameObject*>(LevelsMap->children())) {
      if (child->name() == "AvatarManager") continue;
      if (child->name() == "Character") {
        if (auto* sr = child->GetComponent<SpriteRenderer>()) sr->enabled(enable);
        if (!child->children().empty()) child->children().front()->SetActive(enable);
        continue;
      }
      child->SetActive(enable);
    }
  }
  if (Level) Level->SetActive(!enable);
  if (enable) {
    if (GameField) GameField->SetActive(false);
  } else if (cam) {
    cam->transform().position({0, 0, -10});
  }
  if (GameField)
    for (GameObject* child : std::vector<GameObject*>(GameField->children())) world().Destroy(child);
}

void LevelManager::HandleKeys() {
  Input& in = engine().input();
  if (in.GetKeyUp(Key::Escape)) {
    if (backButton)
      backButton();
    else if (GameStatus == GameState::Playing)
      Open(Popup(world(), "MenuPause"));
    else if (GameStatus == GameState::Map)
      engine().Quit();
  }
  if (GameStatus != GameState::Playing) return;
  if (in.GetKeyDown(Key::Space)) NoMatches();
  if (in.GetKeyDown(Key::W)) gameStatus(GameState::PreWinAnimations);
  if (in.GetKeyDown(Key::L)) Limit = 1;
}

Routine LevelManager::PreWinAnimationsCor() {
  Wallet* w = Wallet::Of(engine());
  if (w && !w->losesLifeEveryGame()) w->AddLife(1);
  if (SoundBase* s = SoundBase::Instance(engine())) s->PlayFromList(s->complete, 1);
  GameObject* banner = Level ? Level->Find("Canvas/PreCompleteBanner") : nullptr;
  if (banner) banner->SetActive(true);
  co_await WaitForSeconds(3);
  if (banner) banner->SetActive(false);
  Vector3 from = transform().position();
  if (GameObject* limit = world().Find("Limit")) from = limit->transform().position();
  co_await WaitForSeconds(1);

  const int count = limitType == LIMIT::TIME ? 3 : std::clamp(Limit, 0, 8);
  for (int i = 0; i < count; ++i) {
    if (limitType == LIMIT::MOVES) --Limit;
    if (GameObject* f = GetFlowerFromPool()) {
      if (auto* sr = f->GetComponentInChildren<SpriteRenderer>(true)) sr->sortingLayerName = "UI";
      if (auto* flower = f->GetComponent<Flower>()) flower->StartFly(from, true);
    }
    co_await WaitForSeconds(0.5);
  }
  Limit = 0;
  while (CheckFlowerStillFly()) co_await WaitForSeconds(0.3);

  // Special pieces go off one at a time. One that cannot (a cage that holds keeps it)
  // is passed over, and each piece is tried once, so the sequence always ends.
  std::vector<Ref<Item>> tried;
  for (;;) {
    Item* next = nullptr;
    for (Item* it : GetAllExtraItems()) {
      const bool seen = std::any_of(tried.begin(), tried.end(), [it](const Ref<Item>& t) { return t.get() == it; });
      if (!seen && !it->HeldByCage()) {
        next = it;
        break;
      }
    }
    if (!next) break;
    tried.emplace_back(next);
    next->DestroyItem(false, true);
    InputHold hold = inputBlock.Hold();
    co_await WaitForSeconds(0.1);
    FindMatches();
    hold.Release();  // the cascade holds its own from here
    co_await WaitForSeconds(1);
    while (DragBlocked()) co_await FixedStep();
  }
  co_await WaitForSeconds(1);
  while (DragBlocked()) co_await WaitForSeconds(0.2);

  Settings& s = engine().settings();
  const std::string starsKey = LevelStarsKey(currentLevel);
  if (s.GetInt(starsKey, 0) < stars) s.SetInt(starsKey, stars);
  const std::string scoreKey = "Score" + std::to_string(currentLevel);
  if (s.GetInt(scoreKey, 0) < Score(engine())) s.SetInt(scoreKey, Score(engine()));
  if (Wallet* due = Wallet::Of(engine())) due->NoteLevelRewardDue(s, currentLevel, stars);  // saved with the stars: a kill before the reward pays it later
  s.Save();
  if (LevelsMap) {
    LevelsMap->SetActive(false);
    LevelsMap->SetActive(true);
  }
  gameStatus(GameState::Win);
}

void LevelManager::StartCloudReward() {
  Wallet* w = Wallet::Of(engine());
  if (!w || !engine().auth().currentUser()) {
    // Nobody to credit: the popup says how to earn instead of waiting for a reward.
    if (QorScore) QorScore->text = "Sign in to earn QOR";
    return;
  }
  w->StartLevelReward(currentLevel, stars, QorScore);
}

void LevelManager::addStars(int added) {
  const auto& user = engine().auth().currentUser();
  if (!user) return;
  engine().database().Transact("p/" + user->userId + "/ts", [added](const DbSnapshot& ts) {
    return DbValue{int64_t{(ts.exists ? CloudInt(ts).value_or(0) : 0)} + added};
  });
}

}  // namespace bc
