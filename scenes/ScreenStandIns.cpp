/*
 * Builds the popups, panels and buttons of a level and hands the goal panels, stars and boost
 * buttons to the level manager. It needs a board whose level manager is set and whose level
 * already has a "Canvas" child. Two panels act by themselves once shown: the pause popup and the
 * level panel each wait out an opening and then change the game state through LevelManager::THIS,
 * which is looked up at that moment and may be null.
 */
#include "scenes/ScreenStandIns.h"

#include "platform/engine.h"
#include "play/BoostIcon.h"
#include "play/BoostShop.h"
#include "play/LevelManager.h"
#include "scenes/BoardScene.h"

namespace bc {
namespace {

// A panel that plays an opening of a given length when shown, then runs its end.
class TimedPanel : public Component {
 public:
  // Seconds from being shown to onOpened; set it before the panel is shown.
  float opening = 1;
  // May be empty. It gets the panel itself, so a callback can hide its own object.
  std::function<void(TimedPanel&)> onOpened;
  // Runs at each activation, so a panel hidden and shown again plays its opening anew.
  void OnEnable() override { StartCoroutine(Open()); }

 private:
  Routine Open() {
    co_await WaitForSeconds(opening);
    if (onOpened) onOpened(*this);
  }
};

}  // namespace

void BuildScreenStandIns(World& world, const BoardScene& board) {
  LevelManager* lm = board.levelManager;
  GameObject* canvasGlobal = world.CreateObject("CanvasGlobal");
  for (const char* name : {"MenuPlay", "MenuFailed", "MenuComplete", "PreFailed", "Rate", "GemsShop", "LiveShop",
                           "Settings", "Reward"})
    world.CreateObject(name, canvasGlobal)->SetActive(false);

  // The boost shop: three packs per boost, with their sizes and gem prices.
  GameObject* shopObj = world.CreateObject("BoostShop", canvasGlobal);
  shopObj->SetActive(false);
  auto* shop = shopObj->AddComponent<BoostShop>();
  struct Pack {
    BoostType type;
    const char* description;
    // The same index in both arrays describes one pack: ExtraMoves sells 1 for 10, 3 for 25 or 6
    // for 45.
    std::array<int, 3> count, price;
  };
  const Pack packs[] = {
      {BoostType::ExtraMoves, "Five more moves", {1, 3, 6}, {10, 25, 45}},
      {BoostType::Stripes, "Two striped flowers at the start", {1, 3, 6}, {12, 30, 55}},
      {BoostType::ExtraTime, "Thirty more seconds", {1, 3, 6}, {10, 25, 45}},
      {BoostType::Bomb, "Clears the flowers around a cell", {1, 3, 6}, {12, 30, 55}},
      {BoostType::Colorful_bomb, "Paints a third of the board one colour", {1, 3, 6}, {15, 38, 70}},
      {BoostType::Shovel, "Digs out one flower", {1, 3, 6}, {8, 20, 36}},
      {BoostType::Energy, "Clears a row and a column", {1, 3, 6}, {15, 38, 70}},
  };
  // One slot per row, seven here. Rows are placed by enum value, so their order is free, but each
  // value must stay below the row count.
  shop->boostProducts.resize(std::size(packs));
  for (const Pack& p : packs) shop->boostProducts[static_cast<size_t>(p.type)] = {nullptr, p.description, p.count, p.price};
  GameObject* shopImage = world.CreateObject("Image", shopObj);
  for (int i = 1; i <= 3; ++i) {
    GameObject* b = world.CreateObject("BuyBoost" + std::to_string(i), shopImage);
    world.CreateObject("Count", b)->AddComponent<Text>();
    world.CreateObject("Price", b)->AddComponent<Text>();
  }

  // The pause popup freezes play once it has opened.
  GameObject* pause = world.CreateObject("MenuPause", canvasGlobal);
  // Hidden before the panel is added, so building the screens does not start the opening.
  pause->SetActive(false);
  auto* pausePanel = pause->AddComponent<TimedPanel>();
  pausePanel->opening = 0.3f;
  pausePanel->onOpened = [](TimedPanel&) {
    // Only a running game is paused; if the state changed during the 0.3 seconds, it is left
    // alone.
    if (LevelManager::THIS && LevelManager::THIS->gameStatus() == GameState::Playing)
      LevelManager::THIS->gameStatus(GameState::Pause);
  };

  // The pre-level boost buttons of "MenuPlay".
  GameObject* image = world.CreateObject("Image", canvasGlobal->Find("MenuPlay"));
  const BoostType pre[] = {BoostType::Stripes, BoostType::Colorful_bomb};
  for (int i = 0; i < 2; ++i) {
    GameObject* b = world.CreateObject("Boost" + std::to_string(i + 1), image);
    b->AddComponent<BoostIcon>()->type = pre[i];
  }

  GameObject* canvas = board.level->Find("Canvas");
  GameObject* prePlay = world.CreateObject("PrePlay", canvas);
  prePlay->SetActive(false);
  auto* panel = prePlay->AddComponent<TimedPanel>();
  // After the default opening of one second the panel hides first and then changes the state, so
  // play goes on without it in view.
  panel->onOpened = [](TimedPanel& p) {
    p.gameObject().SetActive(false);
    if (LevelManager::THIS) LevelManager::THIS->gameStatus(GameState::WaitForPopup);
  };
  world.CreateObject("NoMoreMatches", canvas)->SetActive(false);
  world.CreateObject("PreCompleteBanner", canvas)->SetActive(false);
  world.CreateObject("Limit", canvas);

  lm->ingrObject = world.CreateObject("Ingredients", canvas);
  lm->blocksObject = world.CreateObject("Blocks", canvas);
  world.CreateObject("Ingr0", lm->blocksObject.get());
  lm->scoreTargetObject = world.CreateObject("Score", canvas);
  lm->cageTargetObject = world.CreateObject("Cages", canvas);
  lm->bombTargetObject = world.CreateObject("Bombs", canvas);
  world.CreateObject("Ingr0", lm->bombTargetObject.get());
  // The digit at index 4 picks the field, so "star2" goes to star2Anim.
  for (const char* name : {"star1", "star2", "star3"}) {
    GameObject* s = world.CreateObject(name, canvas);
    s->SetActive(false);
    (name[4] == '1' ? lm->star1Anim : name[4] == '2' ? lm->star2Anim : lm->star3Anim) = s;
  }

  // The level panel's boost buttons: extra moves and extra time first.
  GameObject* boosts = world.CreateObject("Boosts", canvas);
  // This order fixes the indexes in InGameBoosts, from 0 for ExtraMoves to 4 for Energy if the
  // list starts empty.
  for (BoostType t : {BoostType::ExtraMoves, BoostType::ExtraTime, BoostType::Bomb, BoostType::Shovel, BoostType::Energy}) {
    GameObject* b = world.CreateObject(std::string(Name(t)), boosts);
    b->AddComponent<BoostIcon>()->type = t;
    lm->InGameBoosts.emplace_back(b->GetComponent<BoostIcon>());
  }
}

}  // namespace bc
