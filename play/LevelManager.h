// The level controller: it loads a level, owns its board (cells, pieces,
// effect pools) and runs its play. It owns collaborators that hold their own
// state and operations, chain input (match/ChainInput.h), the cascade
// (match/Cascade.h), special combinations (match/Specials.h), the boosts
// (play/Boosts.h), the goals (play/Goals.h) and the play state machine
// (play/LevelStateMachine.h), and keeps their names as references and
// forwards. Its own operations are spread over one source file per concern:
// loading (play/LevelLoader.cpp), the grid (play/BoardGrid.cpp), the board's
// looks (play/BoardPresentation.cpp), the goal icons on the head-up display
// (ui/Hud.cpp), score and regeneration (play/*.cpp). It is what the board's
// cells and the match side ask of their level (board/BoardContext.h,
// match/MatchContext.h), registered in its engine where it sets THIS.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "board/BoardContext.h"
#include "board/LevelDef.h"
#include "match/Cascade.h"
#include "match/ChainInput.h"
#include "match/InputBlock.h"
#include "match/MatchContext.h"
#include "match/Specials.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "core/GameTypes.h"
#include "play/Boosts.h"
#include "play/Goals.h"
#include "play/LevelStateMachine.h"

namespace bc {

class BoostIcon;
class Square;
class Item;
class Line;

// A parameterless event with subscribe and unsubscribe.
class GameStateEvents {
 public:
  int Subscribe(std::function<void()> fn);
  void Unsubscribe(int id);
  void Raise();
  void Clear() { handlers_.clear(); }

 private:
  using Handlers = std::vector<std::pair<int, std::function<void()>>>;
  Handlers handlers_;
  // Each raise calls the handlers as they stood from a copy kept for its
  // storage (a handler may unsubscribe); a raise inside one takes the next.
  std::deque<Handlers> raising_;
  size_t depth_ = 0;
  int next_ = 1;
};

class LevelManager;

// The level controller's share of its engine's game context: the controller of
// the running game scene, the score and the state events, kept over scene loads.
struct LevelContext {
  LevelManager* THIS = nullptr;
  LevelManager* Instance = nullptr;
  int Score = 0;
  GameStateEvents OnMapState, OnLevelStart, OnLevelEnd, OnEnterGame, OnLevelLoaded, OnMenuPlay, OnMenuComplete, OnStartPlay, OnWin, OnLose;
};

// The goal panel's icons and counters belong to the interface above play: the
// scene that builds the board hands the level the two functions that make them.
struct GoalPanelViews {
  void (*createTargets)(LevelManager& lm, GameObject* parent) = nullptr;
  void (*setCounters)(LevelManager& lm) = nullptr;
};

class LevelManager final : public Component, public MatchContext {
 public:
  // The one controller of the engine's game scene (each engine has its own).
  static LevelManager*& THIS(Engine& e);
  static LevelManager*& Instance(Engine& e);
  static int& Score(Engine& e);

  static GameStateEvents& OnMapState(Engine& e);
  // A level is about to start (entering PrepareGame), before anything of it is read or spent.
  static GameStateEvents& OnLevelStart(Engine& e);
  // A level ends, won (entering Win) or lost (entering GameOver), before anything of the end runs.
  static GameStateEvents& OnLevelEnd(Engine& e);
  static GameStateEvents& OnEnterGame(Engine& e);
  static GameStateEvents& OnLevelLoaded(Engine& e);
  static GameStateEvents& OnMenuPlay(Engine& e);
  static GameStateEvents& OnMenuComplete(Engine& e);
  static GameStateEvents& OnStartPlay(Engine& e);
  static GameStateEvents& OnWin(Engine& e);
  static GameStateEvents& OnLose(Engine& e);

  // ---- Level settings: the one definition the controller keeps (the last parse's),
  // under the names the rules use. Play counts some of them down (moves, blocks and
  // cages left), and the next parse starts from what they hold then.
 private:
  LevelDef def_;
  Boosts boosts_{*this};
  Goals goals_{*this};
  LevelStateMachine machine_{*this};
  ChainInput chain_{*this};
  Cascade cascade_{*this};
  Specials specials_{*this};

 public:
  // The collaborators the controller owns.
  Boosts& boosts() { return boosts_; }
  Goals& goals() { return goals_; }
  LevelStateMachine& stateMachine() { return machine_; }
  ChainInput& chainInput() override { return chain_; }
  Cascade& cascade() override { return cascade_; }
  Specials& specials() override { return specials_; }
  const LevelDef& levelDef() const override { return def_; }
  Target& target = def_.target;
  int& maxCols = def_.maxCols;
  int& maxRows = def_.maxRows;
  LIMIT& limitType = def_.limitType;
  int& Limit = def_.Limit;
  int& colorLimit = def_.colorLimit;
  int &star1 = def_.star1, &star2 = def_.star2, &star3 = def_.star3;
  std::vector<IngredientRef>& ingrTarget = goals_.ingrTarget;
  std::array<CollectItems, 6>& collectItems = def_.collectItems;
  int& cageHP = def_.cageHP;
  int& bombsCollect = def_.bombsCollect;
  int& bombTimer = def_.bombTimer;
  CollectStars& starsTargetCount = def_.starsTargetCount;
  std::vector<SquareBlocks>& levelSquaresFile = def_.levelSquaresFile;
  std::vector<Ref<Square>> squaresArray;
  int& TargetCages = def_.TargetCages;
  int& TargetBombs = goals_.TargetBombs;
  int currentLevel = 1;
  int NumIngredients = 4;
  int& targetBlocks = def_.targetBlocks;
  int TargetBlocks() const { return targetBlocks; }
  void TargetBlocks(int v) { targetBlocks = v; }

  // ---- Board settings (scene).
  std::string squarePrefab = "Prefabs/Square";
  std::string itemPrefab = "Prefabs/Item";
  std::string blockPrefab = "Prefabs/Block";
  std::string wireBlockPrefab = "Prefabs/WireBlock";
  std::string solidBlockPrefab = "Prefabs/SolidBlock";
  std::string undesroyableBlockPrefab = "Prefabs/UndestroyableBlock";
  std::string thrivingBlockPrefab = "Prefabs/ThrivingBlock";
  SpriteRef squareSprite1, doubleBlock, doubleSolidBlock;
  SpriteRef outline1, outline2, outline3;
  Ref<GameObject> GameField;
  Ref<GameObject> Level;
  Ref<GameObject> LevelsMap;
  float squareWidth = 1.2f;
  float squareHeight = 1.2f;
  Vector3 firstSquarePosition;
  int scoreForItem = 10;
  int scoreForBlock = 100;
  int scoreForWireBlock = 100;
  int scoreForSolidBlock = 100;
  int scoreForThrivingBlock = 100;
  std::vector<Color> scoresColors, scoresColorsOutline;
  std::string stripesEffect = "Prefabs/StripesEffect";
  std::string flower = "Prefabs/Flower";

  // ---- Play state.
  int stars = 0;
  int moveID = 0;
  int& selectedColor = chain_.selectedColor;
  std::vector<Ref<Item>>& highlightedItems = specials_.highlightedItems;
  std::vector<Ref<Item>>& destroyAnyway = chain_.destroyAnyway;
  std::vector<ItemsTypes>& gatheredTypes = chain_.gatheredTypes;
  float& offset = chain_.offset;
  float extraItemEvery = 6;
  int& extraCageAddItem = chain_.extraCageAddItem;
  // Input is blocked while anyone holds the block (see InputBlock); the setter takes
  // or gives back a hold of its own and leaves everyone else's alone.
  InputBlock inputBlock;
  bool DragBlocked() const override { return inputBlock.held(); }
  void DragBlocked(bool v) {
    if (!v)
      setterHold_.Release();
    else if (!setterHold_)
      setterHold_ = inputBlock.Hold();
  }
  Ref<Line>& line = chain_.line;
  std::array<Ref<GameObject>, 3> gratzWords;
  std::vector<int>& bombTimers = cascade_.bombTimers;
  bool& ingredientFly = goals_.ingredientFly;
  int& passLevelCounter = machine_.passLevelCounter;
  std::vector<Ref<GameObject>> itemExplPool;
  std::vector<Ref<GameObject>> flowersPool;

  // The play state (play/LevelStateMachine.h): setting it runs the state's entry actions.
  GameState gameStatus() const override { return machine_.gameStatus(); }
  void gameStatus(GameState state) override { machine_.gameStatus(state); }

  LevelManager();
  // The settings above refer into this controller's own definition.
  LevelManager(const LevelManager&) = delete;
  LevelManager& operator=(const LevelManager&) = delete;
  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

  // ---- Loading: picks the level from "OpenLevel", reads "Levels/<n>", parses it.
  // Each returns false when the level could not be used; lastLoadError() tells why.
  bool LoadLevel();
  // Tells the player on the map that the level's file could not be used (the log has why).
  void ShowLevelLoadError();
  bool LoadDataFromLocal(int level);
  // Parses the text over the current definition (ParseLevel) and keeps the result,
  // also when it fails part way (the lines before the failure count).
  bool ProcessGameDataFromString(const std::string& mapText);
  const LevelLoadError& lastLoadError() const { return loadError_; }

  // ---- Grid.
  void GenerateLevel();
  void CreateSquare(int col, int row, bool chessColor);
  void CreateObstacles(int col, int row, GameObject* square, SquareTypes type);
  void GenerateNewItems(bool falling = true) override;
  Square* GetSquare(int col, int row, bool safe = false) const override;
  std::vector<Item*> GetRow(int row) const;
  std::vector<Item*> GetColumn(int col) const override;
  std::vector<Square*> GetRowSquare(int row) const override;
  std::vector<Square*> GetColumnSquare(int col) const override;
  void FillLineSquares(bool row, int index, PoolVector<Square*>& out) const override;
  std::vector<Item*> GetItemsAround(const Square* square) const;
  std::vector<Square*> GetSquaresAround(const Square* square) const;
  std::vector<Item*> GetItems() const override;
  void FillItems(std::vector<Item*>& out) const override;
  std::vector<Square*> GetSquares() const override;
  // The cells' whole rectangle in the board's (GameField's) local units.
  Rect BoardArea() const;
  std::vector<Square*> GetBottomRow() const;
  // At most one new thriving block next to an existing one.
  void GrowThriving() override;

  // ---- Board presentation.
  void GenerateOutline();
  void SetOutline(int col, int row, float zRot);
  GameObject* CreateOutline(Square* square);
  void AnimateField(Vector3 pos);
  void Scale(float defaultScale);
  void SetupGameCamera();

  // ---- Chain input (match/ChainInput.h), the per-frame step of play.
  void UpdateChainLine() { chain_.UpdateChainLine(); }
  void RefreshChainLights() { chain_.RefreshChainLights(); }
  void ChainInputStep() { chain_.ChainInputStep(); }

  // ---- The cascade (match/Cascade.h). A boost hands its hold to FindMatchDelay,
  // kept until the cascade has its own.
  void FallingDown() { cascade_.FallingDown(); }
  void FindMatches() { cascade_.FindMatches(); }
  Routine FindMatchDelay(InputHold hold = {}) { return cascade_.FindMatchDelay(std::move(hold)); }
  bool IsAllDestoyFinished() const { return cascade_.IsAllDestoyFinished(); }
  bool IsAllItemsFallDown() const { return cascade_.IsAllItemsFallDown(); }

  // ---- Special combinations and selection helpers (match/Specials.h).
  void DestroyGatheredExtraItems(Item* item) { specials_.DestroyGatheredExtraItems(item); }
  void SetTypeByColor(int p, ItemsTypes nextType) { specials_.SetTypeByColor(p, nextType); }
  void DestroyDoubleBomb(int col) { specials_.DestroyDoubleBomb(col); }
  void SetColorToRandomItems() { specials_.SetColorToRandomItems(); }
  std::vector<Item*> GetRandomItems(int count) { return specials_.GetRandomItems(count); }
  std::vector<Item*> GetAllExtraItems() const { return specials_.GetAllExtraItems(); }
  void ClearHighlight(bool boost) { specials_.ClearHighlight(boost); }
  void StrippedShow(GameObject* at, bool horrizontal) { specials_.StrippedShow(at, horrizontal); }

  // ---- Effect pools.
  GameObject* GetExplFromPool() override;
  GameObject* GetFlowerFromPool() override;
  bool CheckFlowerStillFly() const;
  void FillPools();

  // ---- Goals and score used by the match engine.
  void CheckCollectedTarget(GameObject* obj) override { goals_.CheckCollectedTarget(obj); }
  void CheckIngredient() override;
  void CheckWinLose() override { goals_.CheckWinLose(); }
  std::vector<Item*> GetIngredients(int k) const override;
  void PopupScore(int value, Vector3 position, int color);

  // What the board's cells ask of their level (BoardContext).
  int BoardRows() const override { return maxRows; }
  Item* MakePiece(Square& cell, bool falling) override;
  bool PieceIsExtra(const Item& piece) const override;
  void PieceMayFall(Item& piece, Square& target) override;
  void ObstacleLayerDestroyed(SquareTypes kind, GameObject* layer, Vector3 at) override;
  int ChainLength() const override { return static_cast<int>(destroyAnyway.size()); }
  void BombFailed(Item* bomb) override { goals_.BombFailed(bomb); }

  // What the match side asks of its level (MatchContext) beyond the names above.
  Component& controller() override { return *this; }
  InputHold HoldInput() override { return inputBlock.Hold(); }
  int ingredientKinds() const override { return NumIngredients; }
  const std::vector<IngredientRef>& ingredientTargets() const override { return ingrTarget; }
  bool ingredientsFlying() const override { return ingredientFly; }
  const std::vector<Color>& pieceColours() const override { return scoresColors; }
  float flowerEvery() const override { return extraItemEvery; }
  const std::string& stripesEffectPrefab() const override { return stripesEffect; }
  void ShowPraise(int word) override;
  GameObject* boardObject() const override { return GameField.get(); }
  void PointerHeldInPlay() override { OnStartPlay(engine()).Raise(); }
  // One move off a moves limit, and the move's number.
  void MoveMade() override;
  void ExtendTimeLimit(int seconds) override { Limit += seconds; }
  void PieceScored(Vector3 at, int colour) override { PopupScore(scoreForItem, at, colour); }

  // ---- Play: the state machine, level start, views and the win sequence.
  bool enableInApps = true;
  bool FacebookEnable = true;
  // The device's back button (Escape) as the scene around the board handles
  // it; without one, Escape pauses a level and quits on the map.
  std::function<void()> backButton;
  Ref<Text> QorScore;
  std::vector<Ref<BoostIcon>>& InGameBoosts = boosts_.InGameBoosts;
  Ref<BoostIcon>& emptyBoostIcon = boosts_.emptyBoostIcon;
  Ref<BoostIcon>& activatedBoost = boosts_.activatedBoost;
  Ref<BoostIcon>& waitingBoost = boosts_.waitingBoost;
  int& BoostStriped = boosts_.BoostStriped;
  int& BoostColorfullBomb = boosts_.BoostColorfullBomb;
  int& BoostPackage = boosts_.BoostPackage;
  int nextExtraItems = 0;
  int& ExtraFailedMoves = goals_.ExtraFailedMoves;
  int& ExtraFailedSecs = goals_.ExtraFailedSecs;
  int FailedCost = 12;
  Ref<GameObject> ingrObject, blocksObject, scoreTargetObject, cageTargetObject, bombTargetObject;
  std::vector<Ref<GameObject>> listIngredientsGUIObjects;

  void PrepareGame() { machine_.PrepareGame(); }
  void InitLevel() { machine_.InitLevel(); }
  void EnableMap(bool enable) { machine_.EnableMap(enable); }
  void MenuPlayEvent() { OnMenuPlay(engine()).Raise(); }
  // The boosts (play/Boosts.h) under the names the rules use.
  BoostIcon* ActivatedBoost() const { return boosts_.ActivatedBoost(); }
  void ActivatedBoost(BoostIcon* b) { boosts_.ActivatedBoost(b); }
  BoostType ActivatedBoostType() const override { return boosts_.ActivatedBoostType(); }
  void LockBoosts() { boosts_.LockBoosts(); }
  void UnLockBoosts() { boosts_.UnLockBoosts(); }
  void SetPreBoosts() { boosts_.SetPreBoosts(); }
  bool FireCellBoost(Vector2 worldPoint) override { return boosts_.FireCellBoost(worldPoint); }

  // ---- Goals, limits and outcome.
  // The goal's icons and counters, shown when a level starts.
  void InitTargets();
  GoalPanelViews goalPanelViews;
  // The goals (play/Goals.h) under the names the rules use.
  void RestartTimer() { goals_.RestartTimer(); }
  int GetRestIngredients() const { return goals_.GetRestIngredients(); }
  int GetActualIngredients() const { return goals_.GetActualIngredients(); }
  void StartAnimateIngredient(GameObject* copy, int k) { goals_.StartAnimateIngredient(copy, k); }
  void GoOnFailed() { goals_.GoOnFailed(); }

  // ---- The token reward of a won level, asked of the wallet.
  void StartCloudReward();
  // Adds newly earned stars to the player's total in the cloud.
  void addStars(int stars);

  // ---- Score and stars.
  bool showPopupScores = false;
  std::string popupScore = "Prefabs/PopupScore";
  Ref<GameObject> star1Anim, star2Anim, star3Anim;
  void CheckStars();
  void UpdateBar();
  // The score a SCORE goal must reach; a goal star outside 1 to 3 falls back to the first star.
  int GetScoresOfTargetStars();

  // ---- No moves left: the board is regenerated.
  void NoMatches() override;
  void ReGenLevel();
  void DestroyItems(bool withoutEffects);
  // Puts the bombs of a bomb level on random plain pieces.
  void InitBombs();
  void RechargeBombs() { InitBombs(); }

  // Empties the chain, its gathered kinds and the line preview (a new level starts clean).
  void ClearChain();

 private:
  void Register();
  bool FailLoad(int line, std::string message);
  Routine HideDelayed(Ref<GameObject> obj);
  Routine NoMatchesCor();
  Routine InitBombsCor();

  LevelLoadError loadError_;
  InputHold setterHold_;
};

}  // namespace bc
