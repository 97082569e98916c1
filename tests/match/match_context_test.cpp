// The match side stands on its own: against a plain stand-in for the level
// (no level controller, and this program links the match library alone) the
// chain search reads the level's cells within its definition's size, pieces
// report their score, goals, time bonus and a timed bomb running out to the
// level, and without a level they do nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "board/Square.h"
#include "match/Cascade.h"
#include "match/ChainInput.h"
#include "match/ChainSearch.h"
#include "match/Item.h"
#include "match/MatchContext.h"
#include "match/Specials.h"
#include "platform/engine.h"
#include "platform/scene.h"
#include "tests/engine_fixture.h"

namespace bc {
namespace {

// A level that holds a grid of plain cells, answers from plain fields and
// records what the match side reports to it.
class StandInLevel final : public Component, public MatchContext {
 public:
  unsigned Phases() const override { return 0; }

  LevelDef def;
  GameState state = GameState::Playing;
  int gridCols = 0, gridRows = 0;  // the cells that exist; the definition may name fewer
  std::vector<Square*> cells;
  std::vector<std::pair<Vector3, int>> scored;  // (where, colour) of each scored piece
  std::vector<GameObject*> collected;
  std::vector<Item*> bombsFailed;
  std::vector<GameState> statesSet;
  int secondsAdded = 0;

  void Grid(int cols, int rows) {
    gridCols = cols;
    gridRows = rows;
    def.maxCols = cols;
    def.maxRows = rows;
    def.colorLimit = 5;
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) {
        Square* sq = world().CreateObject("Square", &gameObject())->AddComponent<Square>();
        sq->col = c;
        sq->row = r;
        cells.push_back(sq);
      }
  }
  Square* Cell(int col, int row) const { return cells[static_cast<size_t>(row * gridCols + col)]; }
  // A piece of a colour on a cell, made without a frame running (no Start yet).
  Item* Piece(int col, int row, int colour) {
    Square* cell = Cell(col, row);
    Item* it = world().CreateObject("Item", &gameObject())->AddComponent<Item>();
    it->color(colour);
    it->square = cell;
    cell->item = it;
    return it;
  }

  // The cells' view.
  Square* GetSquare(int col, int row, bool) const override {
    if (col < 0 || row < 0 || col >= gridCols || row >= gridRows) return nullptr;
    return Cell(col, row);
  }
  int BoardRows() const override { return def.maxRows; }
  Item* MakePiece(Square&, bool) override { return nullptr; }
  bool PieceIsExtra(const Item&) const override { return false; }
  void PieceMayFall(Item&, Square&) override {}
  void ObstacleLayerDestroyed(SquareTypes, GameObject*, Vector3) override {}
  int ChainLength() const override { return static_cast<int>(chain_.destroyAnyway.size()); }

  // The match's view.
  Component& controller() override { return *this; }
  ChainInput& chainInput() override { return chain_; }
  Cascade& cascade() override { return cascade_; }
  Specials& specials() override { return specials_; }
  const LevelDef& levelDef() const override { return def; }
  GameState gameStatus() const override { return state; }
  void gameStatus(GameState s) override {
    state = s;
    statesSet.push_back(s);
  }
  bool DragBlocked() const override { return block_.held(); }
  InputHold HoldInput() override { return block_.Hold(); }
  std::vector<Item*> GetItems() const override {
    std::vector<Item*> out;
    for (Square* sq : cells)
      if (sq->item) out.push_back(sq->item.get());
    return out;
  }
  void FillItems(std::vector<Item*>& out) const override { out = GetItems(); }
  std::vector<Square*> GetSquares() const override { return cells; }
  std::vector<Item*> GetColumn(int) const override { return {}; }
  std::vector<Square*> GetRowSquare(int) const override { return {}; }
  std::vector<Square*> GetColumnSquare(int) const override { return {}; }
  void GenerateNewItems(bool) override {}
  void GrowThriving() override {}
  void NoMatches() override {}
  int ingredientKinds() const override { return 0; }
  const std::vector<IngredientRef>& ingredientTargets() const override { return ingredients_; }
  std::vector<Item*> GetIngredients(int) const override { return {}; }
  bool ingredientsFlying() const override { return false; }
  const std::vector<Color>& pieceColours() const override { return colours_; }
  float flowerEvery() const override { return 6; }
  GameObject* GetExplFromPool() override { return nullptr; }
  GameObject* GetFlowerFromPool() override { return nullptr; }
  const std::string& stripesEffectPrefab() const override { return stripes_; }
  void ShowPraise(int) override {}
  GameObject* boardObject() const override { return &gameObject(); }
  void PointerHeldInPlay() override {}
  BoostType ActivatedBoostType() const override { return BoostType::None; }
  bool FireCellBoost(Vector2) override { return false; }
  void MoveMade() override {}
  void ExtendTimeLimit(int seconds) override { secondsAdded += seconds; }
  void PieceScored(Vector3 at, int colour) override { scored.emplace_back(at, colour); }
  void CheckCollectedTarget(GameObject* obj) override { collected.push_back(obj); }
  void CheckIngredient() override {}
  void CheckWinLose() override {}
  void BombFailed(Item* bomb) override { bombsFailed.push_back(bomb); }

 private:
  ChainInput chain_{*this};
  Cascade cascade_{*this};
  Specials specials_{*this};
  InputBlock block_;
  std::vector<IngredientRef> ingredients_;
  std::vector<Color> colours_;
  std::string stripes_ = "Prefabs/StripesEffect";
};

struct Stand {
  Engine e{test::QuietConfig()};
  StandInLevel* level = e.world().CreateObject("Level")->AddComponent<StandInLevel>();

  Stand() {
    MatchContext::Of(e) = level;
    BoardContext::Of(e) = level;
  }
  ~Stand() {
    MatchContext::Of(e) = nullptr;
    BoardContext::Of(e) = nullptr;
  }
};

std::vector<std::pair<int, int>> CellsOf(const std::vector<Item*>& chain) {
  std::vector<std::pair<int, int>> out;
  for (const Item* it : chain) out.emplace_back(it->square->col, it->square->row);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(MatchContext, TheChainSearchReadsTheLevelsCellsWithinItsDefinitionsSize) {
  Stand s;
  s.level->Grid(4, 3);
  // No two neighbours (diagonals too) share a colour but the planted three, bent in the last column.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) s.level->Piece(c, r, (c + 2 * r) % 5);
  s.level->Cell(3, 1)->item->color(5);
  s.level->Cell(3, 2)->item->color(5);
  s.level->Cell(2, 2)->item->color(5);

  const ChainBoard whole(*s.level);
  EXPECT_EQ(whole.cols(), 4);
  EXPECT_EQ(whole.rows(), 3);
  EXPECT_EQ(whole.at(3, 2).colour, 5);
  EXPECT_EQ(CellsOf(FindAnyChain(*s.level)), (std::vector<std::pair<int, int>>{{2, 2}, {3, 1}, {3, 2}}));

  // A level whose definition names three columns never reads the fourth, where the chain lies.
  s.level->def.maxCols = 3;
  EXPECT_EQ(ChainBoard(*s.level).cols(), 3);
  EXPECT_TRUE(FindAnyChain(*s.level).empty());
}

TEST(MatchContext, ADestroyedPieceReportsItsScoreGoalAndTimeBonusToTheLevel) {
  struct Case {
    LIMIT limit;
    GameState state;
    bool showScore;
    int seconds;  // the bonus the level is given
  };
  const Case cases[] = {
      {LIMIT::MOVES, GameState::Playing, true, 0},
      {LIMIT::TIME, GameState::Playing, true, 5},
      {LIMIT::TIME, GameState::Pause, false, 0},  // out of play the bonus flies off, unpaid
  };
  for (const Case& c : cases) {
    Stand s;
    s.level->Grid(2, 1);
    s.level->def.limitType = c.limit;
    s.level->state = c.state;
    Item* piece = s.level->Piece(1, 0, 3);
    s.e.world().CreateObject("5sec", &piece->gameObject());  // a time bonus piece
    const Vector3 at = piece->transform().position();
    piece->DestroyItem(c.showScore, false);
    s.e.RunFrames(60);

    const std::vector<std::pair<Vector3, int>> wantScored =
        c.showScore ? std::vector<std::pair<Vector3, int>>{{at, 3}} : std::vector<std::pair<Vector3, int>>{};
    EXPECT_EQ(s.level->scored, wantScored) << Name(c.limit);
    EXPECT_EQ(s.level->collected.size(), 1u) << Name(c.limit);
    EXPECT_EQ(s.level->secondsAdded, c.seconds) << Name(c.limit) << " " << Name(c.state);
    EXPECT_EQ(s.level->Cell(1, 0)->item.get(), nullptr);
  }
}

TEST(MatchContext, ATimedBombTicksOnlyInPlayAndReportsRunningOutToTheLevel) {
  Stand s;
  s.level->Grid(1, 1);
  s.level->def.bombTimer = 2;
  Item* bomb = s.level->Piece(0, 0, 1);
  bomb->CurrentType = bomb->debugType = ItemsTypes::BOMB;
  bomb->SetupBomb();
  EXPECT_EQ(bomb->bombTimer, 2);  // the level's timer

  s.level->state = GameState::Pause;
  bomb->BombTick();
  EXPECT_EQ(bomb->bombTimer, 2);
  s.level->state = GameState::Playing;
  bomb->BombTick();
  EXPECT_EQ(bomb->bombTimer, 1);
  EXPECT_TRUE(s.level->bombsFailed.empty());
  bomb->BombTick();
  EXPECT_EQ(s.level->statesSet, std::vector<GameState>{GameState::PreFailedBomb});
  EXPECT_EQ(s.level->bombsFailed, std::vector<Item*>{bomb});
  bomb->BombFailedAnimCallBack();
  EXPECT_EQ(s.level->statesSet, (std::vector<GameState>{GameState::PreFailedBomb, GameState::GameOver}));
}

TEST(MatchContext, WithoutALevelPiecesChooseNoColourAndBombsKeepTheirCount) {
  Stand s;
  s.level->Grid(2, 1);
  Item* piece = s.level->Piece(0, 0, 0);
  piece->colorChosen = false;
  Item* bomb = s.level->Piece(1, 0, 1);
  bomb->CurrentType = bomb->debugType = ItemsTypes::BOMB;
  bomb->bombTimer = 1;

  MatchContext::Of(s.e) = nullptr;
  piece->GenColor(-1, false);
  EXPECT_FALSE(piece->colorChosen);
  bomb->BombTick();
  EXPECT_EQ(bomb->bombTimer, 1);
  EXPECT_TRUE(s.level->bombsFailed.empty());

  // With the level back the piece draws one of the level's colours.
  MatchContext::Of(s.e) = s.level;
  s.level->def.colorLimit = 3;
  piece->GenColor(-1, false);
  EXPECT_TRUE(piece->colorChosen);
  EXPECT_GE(piece->COLOR, 0);
  EXPECT_LT(piece->COLOR, 3);
}

}  // namespace
}  // namespace bc
