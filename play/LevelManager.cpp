// The level controller's life in the scene, its effect pools, and the goal and
// score hooks the match engine reports to.
#include "play/LevelManager.h"

#include <algorithm>

#include "board/Square.h"
#include "match/HighlightManager.h"
#include "match/Item.h"
#include "match/TipsManager.h"
#include "platform/animation.h"
#include "platform/engine.h"

namespace bc {

// Handlers are appended, so they run in the order they subscribed. Ids count up from 1 and are not
// reused, even after Clear, so a stale id cannot remove a later handler.
int GameStateEvents::Subscribe(std::function<void()> fn) {
  handlers_.emplace_back(next_, std::move(fn));
  return next_++;
}

// An unknown id removes nothing. A raise already under way walks its own copy, so a handler
// removed in the middle of it is still called that time.
void GameStateEvents::Unsubscribe(int id) {
  std::erase_if(handlers_, [id](const auto& h) { return h.first == id; });
}

// Runs a snapshot of the handlers, so one added during the raise first runs at the next raise. The
// outermost raise uses raising_[0] and a raise from inside a handler uses raising_[1]. raising_ is
// a deque because growing it at the end leaves the outer raise's reference valid.
void GameStateEvents::Raise() {
  if (depth_ == raising_.size()) raising_.emplace_back();
  Handlers& handlers = raising_[depth_++];
  // The destructor gives the slot back even if a handler throws. Clearing drops the copied
  // functions but keeps the vector's capacity for the next raise at this depth.
  struct Done {
    Handlers& handlers;
    size_t& depth;
    ~Done() {
      handlers.clear();  // what the handlers hold is let go as before
      --depth;
    }
  } done{handlers, depth_};
  handlers = handlers_;
  for (const auto& h : handlers) h.second();
}

LevelManager*& LevelManager::THIS(Engine& e) { return e.context<LevelContext>().THIS; }
LevelManager*& LevelManager::Instance(Engine& e) { return e.context<LevelContext>().Instance; }
int& LevelManager::Score(Engine& e) { return e.context<LevelContext>().Score; }
GameStateEvents& LevelManager::OnMapState(Engine& e) { return e.context<LevelContext>().OnMapState; }
GameStateEvents& LevelManager::OnLevelStart(Engine& e) { return e.context<LevelContext>().OnLevelStart; }
GameStateEvents& LevelManager::OnLevelEnd(Engine& e) { return e.context<LevelContext>().OnLevelEnd; }
GameStateEvents& LevelManager::OnEnterGame(Engine& e) { return e.context<LevelContext>().OnEnterGame; }
GameStateEvents& LevelManager::OnLevelLoaded(Engine& e) { return e.context<LevelContext>().OnLevelLoaded; }
GameStateEvents& LevelManager::OnMenuPlay(Engine& e) { return e.context<LevelContext>().OnMenuPlay; }
GameStateEvents& LevelManager::OnMenuComplete(Engine& e) { return e.context<LevelContext>().OnMenuComplete; }
GameStateEvents& LevelManager::OnStartPlay(Engine& e) { return e.context<LevelContext>().OnStartPlay; }
GameStateEvents& LevelManager::OnWin(Engine& e) { return e.context<LevelContext>().OnWin; }
GameStateEvents& LevelManager::OnLose(Engine& e) { return e.context<LevelContext>().OnLose; }

LevelManager::LevelManager() = default;

// The engine's level: the names the rules use and the board's and match's contexts.
void LevelManager::Register() {
  THIS(engine()) = this;
  BoardContext::Of(engine()) = this;
  MatchContext::Of(engine()) = this;
  Instance(engine()) = this;
}

void LevelManager::Awake() { Register(); }

void LevelManager::Start() {
  if (Level && Level->activeSelf()) Level->SetActive(false);
  FacebookEnable = true;
  enableInApps = true;
  // Registers again so that this controller holds the names even if another took them since Awake.
  // It comes before the state change below, whose entry actions run at once.
  Register();
  gameStatus(GameState::Map);
  FillPools();
  passLevelCounter = 0;
}

// Clears just the entries that still point here, so a controller that has registered since keeps
// its place. The score and the events stay in the context.
void LevelManager::OnDestroy() {
  LevelContext& c = engine().context<LevelContext>();
  if (c.THIS == this) c.THIS = nullptr;
  if (c.Instance == this) c.Instance = nullptr;
  if (MatchContext::Of(engine()) == this) MatchContext::Of(engine()) = nullptr;
  if (BoardContext::Of(engine()) == this) BoardContext::Of(engine()) = nullptr;
}

void LevelManager::Update() {
  UpdateChainLine();
  // Keys come before the chain step, so the step sees whatever state a key press left in this
  // frame.
  machine_.HandleKeys();
  ChainInputStep();
}

// The goal's icons and counters for the level's goal, shown when a level starts.
void LevelManager::InitTargets() {
  // Hides every goal object first, so nothing of the previous level's goal stays up when the
  // target differs. A BLOCKS goal with no blocks left matches no branch below and shows none of
  // them.
  for (Ref<GameObject>* o : {&ingrObject, &blocksObject, &scoreTargetObject, &cageTargetObject, &bombTargetObject})
    if (*o) (*o)->SetActive(false);
  for (auto& icon : listIngredientsGUIObjects)
    if (icon) world().Destroy(icon.get());
  listIngredientsGUIObjects.clear();
  if (target == Target::COLLECT || target == Target::ITEMS) {
    if (ingrObject && goalPanelViews.createTargets) goalPanelViews.createTargets(*this, ingrObject.get());
  } else if (target == Target::BLOCKS && TargetBlocks() > 0) {
    if (blocksObject) blocksObject->SetActive(true);
  } else if (target == Target::CAGES) {
    if (cageTargetObject) cageTargetObject->SetActive(true);
  } else if (target == Target::BOMBS) {
    InitBombs();
    if (bombTargetObject) bombTargetObject->SetActive(true);
  } else if (target == Target::SCORE) {
    if (scoreTargetObject) scoreTargetObject->SetActive(true);
  }
  if (goalPanelViews.setCounters) goalPanelViews.setCounters(*this);
}

// Makes up to 20 hidden instances per pool. A prefab that cannot be instantiated ends only its own
// pool early, and the other is still filled.
void LevelManager::FillPools() {
  auto fill = [&](std::vector<Ref<GameObject>>& pool, const std::string& path) {
    pool.clear();
    for (int i = 0; i < 20; ++i) {
      GameObject* o = world().Instantiate(path, transform().position());
      if (!o) return;
      if (auto* r = o->GetComponentInChildren<SpriteRenderer>(true)) r->enabled(false);
      pool.emplace_back(o);
    }
  };
  fill(itemExplPool, "Prefabs/Effects/ItemExpl");
  fill(flowersPool, flower);
}

namespace {
// A pooled object's renderer doubles as its in-use flag: disabled means free. The result is null
// for an empty reference or an object without a renderer, and the pool searches skip those.
SpriteRenderer* PoolRenderer(const Ref<GameObject>& o) { return o ? o->GetComponentInChildren<SpriteRenderer>(true) : nullptr; }
}  // namespace

// Lends out the first free explosion and starts its timed return. With 20 in the pool, a 21st
// request within the same second gets null, so callers must check.
GameObject* LevelManager::GetExplFromPool() {
  for (const auto& o : itemExplPool) {
    SpriteRenderer* r = PoolRenderer(o);
    if (r && !r->enabled()) {
      r->enabled(true);
      StartCoroutine(HideDelayed(o));
      return o.get();
    }
  }
  return nullptr;
}

Routine LevelManager::HideDelayed(Ref<GameObject> obj) {
  co_await WaitForSeconds(1);
  // The object may have been destroyed during the wait.
  if (!obj) co_return;
  if (auto* a = obj->GetComponent<Animator>()) {
    a->SetTrigger("stop");
    a->SetInteger("color", 10);
  }
  // Turning the renderer off is what makes the object available to GetExplFromPool again.
  if (SpriteRenderer* r = PoolRenderer(obj)) r->enabled(false);
}

// Unlike the explosions, the flower is returned with its renderer still off and no timed return.
// Until the caller enables the renderer, another call finds the same flower; null means all are in
// use.
GameObject* LevelManager::GetFlowerFromPool() {
  for (const auto& o : flowersPool) {
    SpriteRenderer* r = PoolRenderer(o);
    if (r && !r->enabled()) return o.get();
  }
  return nullptr;
}

bool LevelManager::CheckFlowerStillFly() const {
  return std::any_of(flowersPool.begin(), flowersPool.end(), [](const Ref<GameObject>& o) {
    SpriteRenderer* r = PoolRenderer(o);
    return r && r->enabled();
  });
}

void LevelManager::ClearChain() {
  // Pieces are put to sleep before the list is emptied, as it is the only record used here of who
  // is in the chain. Entries whose piece is gone are skipped.
  for (auto& p : destroyAnyway)
    if (p) p->SleepItem();
  destroyAnyway.clear();
  gatheredTypes.clear();
  selectedColor = -1;
  HighlightManager::StopAndClearAll(engine());
}

// A negative k takes ingredients of every kind; otherwise the piece's COLOR must be
// kIngredientColorBase + k.
std::vector<Item*> LevelManager::GetIngredients(int k) const {
  std::vector<Item*> out;
  for (GameObject* o : world().FindGameObjectsWithTag("Item"))
    if (Item* it = o->GetComponent<Item>())
      if (it->CurrentType == ItemsTypes::INGREDIENT && (k < 0 || it->COLOR == kIngredientColorBase + k)) out.push_back(it);
  return out;
}

// Adds ingredients that reached the bottom to destroyAnyway, the same list the chain uses.
void LevelManager::CheckIngredient() {
  // The bottom row as GetBottomRow lists it, walked in place.
  for (int col = 0; col < maxCols; ++col) {
    for (int row = maxRows - 1; row >= 0; --row) {
      Square* sq = GetSquare(col, row);
      if (!sq || sq->IsNone()) continue;
      if (sq->item && sq->item->CurrentType == ItemsTypes::INGREDIENT) destroyAnyway.emplace_back(sq->item.get());
      // Only the lowest usable cell of a column counts, whatever it holds. With 9 rows and no cell
      // at row 8, an ingredient at row 7 is taken and one at row 6 is not.
      break;
    }
  }
}

// In a timed level Limit is left alone here, while moveID advances in both kinds.
void LevelManager::MoveMade() {
  if (limitType == LIMIT::MOVES) --Limit;
  ++moveID;
}

void LevelManager::ShowPraise(int word) {
  // Testing for a negative word first keeps the cast from turning it into a huge index. Words
  // outside 0 to 2 and unset entries show nothing.
  if (word >= 0 && static_cast<size_t>(word) < gratzWords.size() && gratzWords[static_cast<size_t>(word)])
    gratzWords[static_cast<size_t>(word)]->SetActive(true);
}

}  // namespace bc
