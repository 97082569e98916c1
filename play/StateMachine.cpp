// The play state machine (LevelStateMachine): entry actions of every state,
// the level start from the map to play, the switch between the map and the
// board, keys, and the win sequence; and the level controller's reward ask.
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
#include "play/LevelStateMachine.h"
#include "play/Wallet.h"
#include "play/ProgressBarScript.h"

namespace bc {
namespace {

// Null when the canvas or the named child is missing; Open ignores null, so a state is still
// entered when its popup is not in the scene.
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
  // A 1080 by 1920 screen gives 1.777..., rounded to 1.78. A width of zero gives 0, which matches
  // none of the listed ratios and so leaves the default sizes.
  return w > 0 ? std::round(h / w * 100) / 100 : 0;
}

// Rounded ratios lie 0.01 apart, so this tolerance absorbs float error without letting neighbours
// such as 2.16 and 2.17 match each other.
bool Near(float a, float b) { return std::fabs(a - b) < 0.001f; }

}  // namespace

// The status is stored before the entry actions, so they and the listeners they raise already read
// the new state. An entry action may switch the state again, as a failed load does; that inner
// call finishes completely before the outer one goes on to the wallet.
void LevelStateMachine::gameStatus(GameState state) {
  status_ = state;
  EnterState(state);
  if (Wallet* w = Wallet::Of(level_.engine())) w->CheckAdsEvents(state);
}

void LevelStateMachine::EnterState(GameState state) {
  switch (state) {
    case GameState::Map:
      if (level_.engine().settings().GetInt("OpenLevelTest", 0) < 1) {
        if (MusicBase* m = MusicBase::Instance(level_.engine())) m->PlayMusic(0);
        EnableMap(true);
        LevelManager::OnMapState(level_.engine()).Raise();
      } else {
        gameStatus(GameState::PrepareGame);
        level_.engine().settings().SetInt("OpenLevelTest", 0);
        level_.engine().settings().Save();
      }
      if (Wallet* w = Wallet::Of(level_.engine())) w->MapShown(passLevelCounter);
      break;
    case GameState::PrepareGame:
      // Raised before PrepareGame, so listeners run while the last level's score and goals are
      // still in place.
      LevelManager::OnLevelStart(level_.engine()).Raise();
      if (MusicBase* m = MusicBase::Instance(level_.engine())) m->PlayMusic(1);
      PrepareGame();
      if (level_.QorScore) level_.QorScore->text = "Loading...";
      break;
    case GameState::PrepareBoosts:
      level_.SetPreBoosts();
      break;
    case GameState::Playing:
      // Undoes the zero time scale that Pause sets; without this, play would stay frozen after
      // resuming.
      level_.engine().clock().timeScale(1);
      if (TipsManager::THIS(level_.engine())) TipsManager::THIS(level_.engine())->CheckPossibleCombines();
      break;
    case GameState::GameOver:
      LevelManager::OnLevelEnd(level_.engine()).Raise();
      if (MusicBase* m = MusicBase::Instance(level_.engine())) m->StopMusic();
      if (SoundBase* s = SoundBase::Instance(level_.engine())) s->PlayFromList(s->gameOver, 0);
      Open(Popup(level_.world(), "MenuFailed"));
      LevelManager::OnLose(level_.engine()).Raise();
      break;
    case GameState::Pause:
      level_.engine().clock().timeScale(0);
      break;
    case GameState::PreWinAnimations:
      if (MusicBase* m = MusicBase::Instance(level_.engine())) m->StopMusic();
      // The sequence runs as a coroutine on the level controller and enters Win itself when it
      // ends, so this state lasts as long as the animations do.
      level_.StartCoroutine(PreWinAnimationsCor());
      break;
    case GameState::Win:
      LevelManager::OnLevelEnd(level_.engine()).Raise();  // the attempt's recording is ready before its reward is asked for
      level_.StartCloudReward();
      ++passLevelCounter;
      LevelManager::OnMenuComplete(level_.engine()).Raise();
      Open(Popup(level_.world(), "MenuComplete"));
      LevelManager::OnWin(level_.engine()).Raise();
      break;
    case GameState::WaitForPopup: {
      // Builds the board from the data PrepareGame read, so that state has to come first.
      // OnLevelLoaded follows so that its listeners find the pieces in place.
      InitLevel();
      LevelManager::OnLevelLoaded(level_.engine()).Raise();
      Camera* cam = Camera::main(level_.world());
      // PrepareGame has already chosen the board's camera size through EnableMap(false), and that
      // size is passed on here; 10.05 stands in when there is no camera.
      level_.Scale(cam ? cam->orthographicSize : 10.05f);
      break;
    }
    case GameState::PreFailed:
      Open(Popup(level_.world(), "PreFailed"));
      break;
    default:
      break;
  }
}

void LevelStateMachine::PrepareGame() {
  level_.ActivatedBoost(nullptr);
  LevelManager::Score(level_.engine()) = 0;
  level_.moveID = 0;
  level_.stars = 0;
  level_.selectedColor = -1;
  level_.highlightedItems.clear();
  level_.ClearChain();  // a chain held when the last level ended does not reach this one
  if (ProgressBarScript* bar = ProgressBarScript::Instance(level_.engine())) bar->ResetBar();
  LevelManager& l = level_;
  for (Ref<GameObject>* o : {&l.ingrObject, &l.blocksObject, &l.scoreTargetObject, &l.cageTargetObject, &l.bombTargetObject,
                             &l.star1Anim, &l.star2Anim, &l.star3Anim})
    if (*o) (*o)->SetActive(false);
  level_.ingrTarget.clear();
  level_.collectItems.fill(CollectItems::None);
  // Goal counts are zeroed before LoadLevel, so a goal that the new level does not set stays at
  // zero instead of keeping the last level's number.
  level_.targetBlocks = 0;
  level_.TargetCages = 0;
  level_.TargetBombs = 0;
  EnableMap(false);
  if (level_.GameField) level_.GameField->transform().position({0, 0, 0});
  level_.firstSquarePosition = {};
  // EnableMap(false) has just destroyed the field's children, so the old square pointers are
  // replaced by one null per cell before a new board is built.
  level_.squaresArray.assign(static_cast<size_t>(level_.maxRows * level_.maxCols), nullptr);
  // The level is read before anything is spent: a file that cannot be used sends the
  // player back to the map with a message and the life kept.
  if (!level_.LoadLevel()) {
    level_.ShowLevelLoadError();
    // The map comes back into view, undoing the EnableMap(false) above. The return then skips the
    // life, the PrePlay panel and OnEnterGame, none of which may happen for a level that was not
    // read.
    gameStatus(GameState::Map);
    return;
  }
  // The life is paid at the start, so leaving or failing costs it without further code;
  // PreWinAnimationsCor hands it back on a win when losesLifeEveryGame() is false.
  if (Wallet* w = Wallet::Of(level_.engine())) w->SpendLife(1);
  if (level_.Level)
    if (GameObject* panel = level_.Level->Find("Canvas/PrePlay")) panel->SetActive(true);
  if (level_.InGameBoosts.size() >= 2) {
    // The first boost slot is for levels limited by moves and the second for levels limited by
    // time, so one of them at most is shown.
    if (level_.InGameBoosts[0]) level_.InGameBoosts[0]->gameObject().SetActive(level_.limitType == LIMIT::MOVES);
    if (level_.InGameBoosts[1]) level_.InGameBoosts[1]->gameObject().SetActive(level_.limitType == LIMIT::TIME);
  }
  LevelManager::OnEnterGame(level_.engine()).Raise();
}

void LevelStateMachine::InitLevel() {
  level_.GenerateLevel();
  level_.GenerateOutline();
  level_.GenerateNewItems(false);
  level_.nextExtraItems = 0;
  // InitBombsCor hands these timers to new bombs by index, so entries left from the last level
  // would end up on this level's bombs.
  level_.bombTimers.clear();
  level_.RestartTimer();
  level_.InitTargets();
  // EnableMap(true) switched the field off; it comes back once the cells and pieces are made, so
  // the board is not seen half built.
  if (level_.GameField) level_.GameField->SetActive(true);
}

void LevelStateMachine::EnableMap(bool enable) {
  const float r = AspectRatio(level_.engine());
  Camera* cam = Camera::main(level_.world());
  if (enable) {
    // An orthographic size is half the visible height, so the visible width is 2 * size / ratio.
    // For 1.78 that is 2 * 13.6 / 1.78, about 15.3 units, and for 2.17 about 15.2: taller screens
    // get larger sizes so that the map keeps roughly the same width. Ratios not listed use the 4:3
    // size.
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
    if (Wallet* w = Wallet::Of(level_.engine())) w->LeftMap();
    level_.SetupGameCamera();
    if (cam) {
      // Runs after SetupGameCamera so that these sizes win over its choice on the tallest screens.
      // Both show a board view a little over 11 units wide: 2 * 11.5 / 2.06 is about 11.2 and 2 *
      // 12.26 / 2.17 about 11.3.
      if (Near(r, 2.06f)) cam->orthographicSize = 11.5f;
      else if (Near(r, 2.17f) || Near(r, 2.16f)) cam->orthographicSize = 12.26f;
    }
    if (Near(r, 2.17f) && level_.Level)
      if (GameObject* panel = level_.Level->Find("Canvas/Panel/Panel")) {
        Vector3 p = panel->transform().localPosition();
        panel->transform().localPosition({p.x, 835, p.z});
      }
  }
  if (level_.LevelsMap) {
    // Switching the map off first gives it a fresh activation even when it was already on.
    level_.LevelsMap->SetActive(false);
    level_.LevelsMap->SetActive(enable);
    // Walks a list built from the children rather than the live one, so a child that reacts to the
    // switch by adding or removing siblings does not disturb the loop.
    for (GameObject* child : ObjectList(level_.LevelsMap->children())) {
      if (child->name() == "AvatarManager") continue;
      if (child->name() == "Character") {
        // The Character object itself stays active and just its sprite and first child are hidden,
        // so its components are not disabled along with the map.
        if (auto* sr = child->GetComponent<SpriteRenderer>()) sr->enabled(enable);
        if (!child->children().empty()) child->children().front()->SetActive(enable);
        continue;
      }
      child->SetActive(enable);
    }
  }
  if (level_.Level) level_.Level->SetActive(!enable);
  if (enable) {
    if (level_.GameField) level_.GameField->SetActive(false);
  } else if (cam) {
    cam->transform().position({0, 0, -10});
  }
  // The old board is cleared in both directions: returning to the map drops the finished one, and
  // leaving the map gives InitLevel an empty field to fill.
  if (level_.GameField)
    for (GameObject* child : ObjectList(level_.GameField->children())) level_.world().Destroy(child);
}

void LevelStateMachine::HandleKeys() {
  Input& in = level_.engine().input();
  if (in.GetKeyUp(Key::Escape)) {
    // A handler set in backButton takes Escape ahead of the pause menu and of quitting, whatever
    // the state is.
    if (level_.backButton)
      level_.backButton();
    else if (status_ == GameState::Playing)
      Open(Popup(level_.world(), "MenuPause"));
    else if (status_ == GameState::Map)
      level_.engine().Quit();
  }
  if (status_ != GameState::Playing) return;
  if (in.GetKeyDown(Key::Space)) level_.NoMatches();
  if (in.GetKeyDown(Key::W)) gameStatus(GameState::PreWinAnimations);
  if (in.GetKeyDown(Key::L)) level_.Limit = 1;
}

Routine LevelStateMachine::PreWinAnimationsCor() {
  Wallet* w = Wallet::Of(level_.engine());
  // Returns the life PrepareGame spent, before the first wait, so that the win does not depend on
  // the animations finishing to give it back.
  if (w && !w->losesLifeEveryGame()) w->AddLife(1);
  if (SoundBase* s = SoundBase::Instance(level_.engine())) s->PlayFromList(s->complete, 1);
  GameObject* banner = level_.Level ? level_.Level->Find("Canvas/PreCompleteBanner") : nullptr;
  if (banner) banner->SetActive(true);
  co_await WaitForSeconds(3);
  if (banner) banner->SetActive(false);
  Vector3 from = level_.transform().position();
  if (GameObject* limit = level_.world().Find("Limit")) from = limit->transform().position();
  co_await WaitForSeconds(1);

  // Each move left becomes a flower, up to 8: with 12 moves left, 8 fly and the limit drops to 4
  // before it is set to zero below. A timed level sends 3 whatever time remains.
  const int count = level_.limitType == LIMIT::TIME ? 3 : std::clamp(level_.Limit, 0, 8);
  for (int i = 0; i < count; ++i) {
    if (level_.limitType == LIMIT::MOVES) --level_.Limit;
    if (GameObject* f = level_.GetFlowerFromPool()) {
      if (auto* sr = f->GetComponentInChildren<SpriteRenderer>(true)) sr->sortingLayerName = "UI";
      if (auto* flower = f->GetComponent<Flower>()) flower->StartFly(from, true);
    }
    co_await WaitForSeconds(0.5);
  }
  level_.Limit = 0;
  while (level_.CheckFlowerStillFly()) co_await WaitForSeconds(0.3);

  // Special pieces go off one at a time. One that cannot (a cage that holds keeps it)
  // is passed over, and each piece is tried once, so the sequence always ends.
  std::vector<Ref<Item>> tried;
  for (;;) {
    Item* next = nullptr;
    // The list is asked for again on each pass, because a piece going off can destroy others and
    // the cascade after it can bring new ones.
    for (Item* it : level_.GetAllExtraItems()) {
      const bool seen = std::any_of(tried.begin(), tried.end(), [it](const Ref<Item>& t) { return t.get() == it; });
      if (!seen && !it->HeldByCage()) {
        next = it;
        break;
      }
    }
    if (!next) break;
    tried.emplace_back(next);
    next->DestroyItem(false, true);
    // Keeps the player from moving pieces during the short wait between the blast and FindMatches,
    // when the board has gaps.
    InputHold hold = level_.inputBlock.Hold();
    co_await WaitForSeconds(0.1);
    level_.FindMatches();
    hold.Release();  // the cascade holds its own from here
    co_await WaitForSeconds(1);
    while (level_.DragBlocked()) co_await FixedStep();
  }
  co_await WaitForSeconds(1);
  while (level_.DragBlocked()) co_await WaitForSeconds(0.2);

  Settings& s = level_.engine().settings();
  const std::string starsKey = LevelStarsKey(level_.currentLevel);
  // Stored results only improve: with 3 stars stored, a replay that ends with 2 leaves the 3. The
  // score below follows the same rule on its own, so the two may come from different attempts.
  if (s.GetInt(starsKey, 0) < level_.stars) s.SetInt(starsKey, level_.stars);
  const std::string scoreKey = "Score" + std::to_string(level_.currentLevel);
  if (s.GetInt(scoreKey, 0) < LevelManager::Score(level_.engine())) s.SetInt(scoreKey, LevelManager::Score(level_.engine()));
  if (Wallet* due = Wallet::Of(level_.engine())) due->NoteLevelRewardDue(s, level_.currentLevel, level_.stars);  // saved with the stars: a kill before the reward pays it later
  s.Save();
  if (level_.LevelsMap) {
    level_.LevelsMap->SetActive(false);
    level_.LevelsMap->SetActive(true);
  }
  // Comes after Save because entering Win asks for the reward, and by then the note that it is due
  // has been handed to storage.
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
  // The new total is computed from the snapshot the transaction supplies, not from a value read
  // earlier, so additions from two devices both count. A missing or unreadable total counts as 0:
  // adding 3 to nothing stores 3, and adding 3 to 10 stores 13.
  engine().database().Transact("p/" + user->userId + "/ts", [added](const DbSnapshot& ts) {
    return DbValue{int64_t{(ts.exists ? CloudInt(ts).value_or(0) : 0)} + added};
  });
}

}  // namespace bc
