// Whole levels through the simulator: goals won and lost, limits, pause, the
// win sequence, stored best results and boosts.
#include <gtest/gtest.h>

#include "account/InitScript.h"
#include "app/LevelSim.h"
#include "board/Square.h"
#include "match/Item.h"
#include "match/TipsManager.h"
#include "play/BoostIcon.h"
#include "play/BoostShop.h"
#include "play/LevelManager.h"
#include "play/Wallet.h"
#include "tests/board_fixture.h"

namespace bc {
namespace {

struct SimRun {
  std::vector<std::string> lines;
  int status = 0;
  std::unique_ptr<LevelSim> sim;

  SimRun(const std::string& level, const std::string& script, uint64_t seed = 1) {
    SimOptions o;
    o.levelText = level;
    o.seed = seed;
    sim = std::make_unique<LevelSim>(o, [this](const std::string& l) { lines.push_back(l); });
    status = sim->Run(script);
  }
  const std::string& Last() const { return lines.back(); }
  static std::string Field(const std::string& line, const std::string& key) {
    const std::string k = "\"" + key + "\":";
    size_t p = line.find(k);
    if (p == std::string::npos) return {};
    p += k.size();
    if (line[p] == '"') return line.substr(p + 1, line.find('"', p + 1) - p - 1);
    return line.substr(p, line.find_first_of(",}", p) - p);
  }
  std::string State() const { return Field(Last(), "state"); }
  int Limit() const { return std::stoi(Field(Last(), "limit")); }
};

// A 3 x 3 board whose top row is painted one colour and the rest in others,
// so the only long chain is the top row.
std::string Board3(const std::string& mode, const std::string& limit, const std::string& stars,
                   const std::string& extra = "", const std::string& rows = "11 11 11\n11 11 11\n11 11 11\n") {
  return "MODE " + mode + "\nSIZE 3/3\nLIMIT " + limit + "\nCOLOR LIMIT 3\nSTARS " + stars + "\n" + extra + rows;
}
const char* kPaint = "paint 0,0 0\npaint 1,0 0\npaint 2,0 0\npaint 0,1 1\npaint 1,1 2\npaint 2,1 1\n"
                     "paint 0,2 2\npaint 1,2 1\npaint 2,2 2\n";

TEST(Play, GoalsWonAndLostAtTheLastMove) {
  struct Case {
    const char* name;
    std::string level;
    const char* state;
  };
  const std::vector<Case> cases = {
      {"score reached with the last move", Board3("0", "0/1", "30/60/90", "GETSTARS 1\n"), "Win"},
      {"score missed", Board3("0", "0/1", "100/200/300", "GETSTARS 1\n"), "GameOver"},
      {"blocks cleared with a star", Board3("3", "0/1", "30/60/90", "", "21 21 21\n11 11 11\n11 11 11\n"), "Win"},
      {"blocks cleared without a star", Board3("3", "0/1", "1000/2000/3000", "", "21 21 21\n11 11 11\n11 11 11\n"),
       "GameOver"},
      {"colours collected", Board3("2", "0/1", "30/60/90", "COLLECT COUNT 3\nCOLLECT ITEMS 0\n"), "Win"},
      {"colours short of their count", Board3("2", "0/1", "30/60/90", "COLLECT COUNT 4\nCOLLECT ITEMS 0\n"), "GameOver"},
      {"cages broken", Board3("4", "0/1", "30/60/90", "CAGE 3\n", "13 13 13\n11 11 11\n11 11 11\n"), "Win"},
      {"cages holding", Board3("4", "0/1", "30/60/90", "CAGE 4\n", "13 13 13\n11 11 11\n11 11 11\n"), "GameOver"},
  };
  for (const Case& c : cases) {
    SimRun r(c.level, std::string(kPaint) + "chain 0,0 1,0 2,0\n");
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.State(), c.state) << c.name << "\n" << r.Last().substr(0, 300);
    EXPECT_EQ(r.Limit(), 0) << c.name;
  }
}

TEST(Play, GoalMetWithoutAStarWaitsWhileMovesAreLeft) {
  SimRun r(Board3("3", "0/5", "1000/2000/3000", "", "21 21 21\n11 11 11\n11 11 11\n"), std::string(kPaint) + "chain 0,0 1,0 2,0\n");
  EXPECT_EQ(r.State(), "Playing");
  EXPECT_EQ(r.Limit(), 4);
  EXPECT_EQ(SimRun::Field(r.Last(), "targetBlocks"), "0");
}

TEST(Play, BombLevelGoesOnAtZeroMovesWithAStar) {
  test::Board b(Board3("5", "0/5", "30/60/90", "BOMBS 2/9\n"));
  LevelManager* lm = b.lm;
  lm->Limit = 0;
  LevelManager::Score(b.e) = 40;
  lm->TargetBombs = 1;
  lm->CheckWinLose();
  // The limit is used up, the first star is reached and a bomb is still to defuse: play goes on.
  EXPECT_EQ(lm->gameStatus(), GameState::Playing);
  lm->TargetBombs = 2;
  lm->CheckWinLose();
  EXPECT_EQ(lm->gameStatus(), GameState::PreWinAnimations);
  LevelManager::Score(b.e) = 0;
}

TEST(Play, TimeDoesNotRunInPause) {
  SimRun r(Board3("0", "1/30", "1000/2000/3000", "GETSTARS 1\n"), "wait 2\nkey Escape\nwait 1\nwait 10\n");
  EXPECT_EQ(r.State(), "Pause");
  const int limit = r.Limit();
  EXPECT_GE(limit, 27);
  EXPECT_LE(limit, 28);
}

TEST(Play, WinSequenceTurnsAtMostEightMovesIntoFlowersAndStoresBestResults) {
  const std::string level = Board3("0", "0/13", "30/60/90", "GETSTARS 1\n");
  SimRun r(level, std::string(kPaint) + "chain 0,0 1,0 2,0\n");
  EXPECT_EQ(r.State(), "Win");
  EXPECT_EQ(r.Limit(), 0);  // 12 moves left: 8 flowers, the other 4 are lost
  Settings& s = r.sim->engine().settings();
  const int stars = s.GetInt(InitScript::GetLevelKey(1));
  const int best = s.GetInt("Score1");
  EXPECT_GE(stars, 1);
  EXPECT_GE(best, 30);
  // A later, poorer win leaves the stored results as they were.
  s.SetInt(InitScript::GetLevelKey(1), 3);
  s.SetInt("Score1", 99999);
  LevelManager::Score(r.sim->engine()) = 0;
  r.sim->levelManager()->stars = 1;
  r.sim->levelManager()->gameStatus(GameState::PreWinAnimations);
  r.sim->engine().RunSeconds(20);
  EXPECT_EQ(s.GetInt(InitScript::GetLevelKey(1)), 3);
  EXPECT_EQ(s.GetInt("Score1"), 99999);
}

TEST(Play, ExtraMovesBoostAddsFiveAndIsPaidOnce) {
  SimRun r(Board3("0", "0/3", "1000/2000/3000", "GETSTARS 1\n"), "owned ExtraMoves 2\nboost ExtraMoves\n");
  EXPECT_EQ(r.Limit(), 8);
  EXPECT_EQ(r.sim->engine().settings().GetInt("ExtraMoves"), 1);
}

TEST(Play, BadLevelTextReportsItsLine) {
  SimRun r("MODE 0\nSIZE 3/3\nLIMIT 0/x\n", "");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(SimRun::Field(r.Last(), "event"), "error");
  EXPECT_EQ(SimRun::Field(r.Last(), "line"), "3");
}

TEST(Play, SameSeedSameRunByteForByte) {
  const std::string level = "MODE 0\nSIZE 6/6\nLIMIT 0/6\nCOLOR LIMIT 4\nSTARS 400/800/1200\nGETSTARS 1\n";
  SimOptions o;
  o.levelText = level + "11 11 11 11 11 11\n11 11 11 11 11 11\n11 11 11 11 11 11\n11 11 11 11 11 11\n11 11 11 11 11 11\n11 11 11 11 11 11\n";
  o.bot = "greedy";
  o.seed = 5;
  std::vector<std::string> a, b;
  LevelSim(o, [&](const std::string& l) { a.push_back(l); }).Run("");
  LevelSim(o, [&](const std::string& l) { b.push_back(l); }).Run("");
  EXPECT_EQ(a, b);
  EXPECT_GE(a.size(), 3u);
}

// Wallet commands before the first chain set up the level's start, in order with the
// pre-level boosts; ready shows the wallet once the level's life is paid.
TEST(Play, WalletCommandsBeforeTheFirstChainTakeEffectBeforeTheStart) {
  SimRun r(Board3("0", "0/10", "1000/2000/3000"), "gems 7\nlifes 3\nowned Stripes 1\npreboost Stripes\nwait 1\n");
  ASSERT_EQ(r.status, 0) << r.Last();
  const std::string& ready = r.lines.front();
  ASSERT_EQ(SimRun::Field(ready, "event"), "ready");
  EXPECT_EQ(SimRun::Field(ready, "gems"), "7");
  EXPECT_EQ(SimRun::Field(ready, "lifes"), "2");
  EXPECT_NE(ready.find("\"Stripes\":0"), std::string::npos) << "the owned stripes went into the level";
  EXPECT_NE(ready.find("_STRIPPED"), std::string::npos) << "the board starts with striped pieces";
}

// A board where no chain can ever be made ends the bot's game after a bounded time.
TEST(Play, TheBotStopsOnABoardWithoutAnyChain) {
  for (const char* rows : {"11\n", "00 00\n00 00\n"}) {
    const bool single = std::string(rows) == "11\n";
    SimOptions o;
    o.levelText = std::string("MODE 0\nSIZE ") + (single ? "1/1" : "2/2") + "\nLIMIT 0/10\nCOLOR LIMIT 3\nSTARS 10/20/30\n" + rows;
    o.bot = "greedy";
    std::vector<std::string> lines;
    LevelSim sim(o, [&lines](const std::string& l) { lines.push_back(l); });
    EXPECT_EQ(sim.Run(""), 0);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(SimRun::Field(lines.back(), "event"), "end") << rows;
  }
}

// A simulator given no output (the balancing report's games) makes no lines but plays the same game.
TEST(Play, ASimulatorWithoutOutputPlaysTheSameGame) {
  for (const char* bot : {"greedy", "random"}) {
    auto play = [&](bool heard) {
      SimOptions o;
      o.level = 43;
      o.seed = 5;
      o.bot = bot;
      o.maxMoves = 6;
      std::vector<std::string> lines;
      LevelSim sim(o, heard ? std::function<void(const std::string&)>([&lines](const std::string& l) { lines.push_back(l); })
                            : nullptr);
      EXPECT_EQ(sim.Run(""), 0);
      EXPECT_EQ(lines.empty(), !heard);
      return std::to_string(LevelManager::Score(sim.engine())) + " " + sim.State();
    };
    EXPECT_EQ(play(true), play(false)) << bot;
  }
}

TEST(Hints, ScanFindsTheFirstShapeInColourColumnRowOrder) {
  test::Board b("MODE 0\nSIZE 3/3\nLIMIT 0/10\nCOLOR LIMIT 3\nSTARS 1000/2000/3000\n11 11 11\n11 11 11\n11 11 11\n");
  b.SetColors({"000", "121", "212"});
  TipsManager* tips = TipsManager::THIS(b.e);
  ASSERT_NE(tips, nullptr);
  ASSERT_EQ(tips->Scan(3, 3), TipsManager::ScanResult::Suggestion);
  ASSERT_EQ(tips->nextMoveItems.size(), 3u);
  EXPECT_EQ(tips->nextMoveItems[0].get(), b.At(0, 0));  // shape 9 from (0, 0)
  EXPECT_EQ(tips->nextMoveItems[2].get(), b.At(2, 0));
}

TEST(Hints, CagedFirstCellAndUndecidedCorner) {
  test::Board b("MODE 0\nSIZE 3/3\nLIMIT 0/10\nCOLOR LIMIT 3\nSTARS 1000/2000/3000\nCAGE 5\n13 11 11\n11 11 11\n11 11 11\n");
  b.SetColors({"000", "121", "212"});
  TipsManager* tips = TipsManager::THIS(b.e);
  // The examined cell (0, 0) is a cage, so the row is found from (2, 0) by the leftward shape.
  ASSERT_EQ(tips->Scan(3, 3), TipsManager::ScanResult::Suggestion);
  EXPECT_EQ(tips->nextMoveItems[0].get(), b.At(2, 0));
  EXPECT_EQ(tips->nextMoveItems[2].get(), b.At(0, 0));

  // No chain anywhere: no moves, unless input is locked, which leaves it undecided.
  test::Board u("MODE 0\nSIZE 3/3\nLIMIT 0/10\nCOLOR LIMIT 5\nSTARS 1000/2000/3000\n11 11 11\n11 11 11\n11 11 11\n");
  u.SetColors({"012", "340", "123"});
  EXPECT_EQ(TipsManager::THIS(u.e)->Scan(3, 3), TipsManager::ScanResult::NoMoves);
  u.lm->DragBlocked(true);
  EXPECT_EQ(TipsManager::THIS(u.e)->Scan(3, 3), TipsManager::ScanResult::Undecided);
}

// Boards whose only chain the shape table misses: a corner of the full board, and a
// bent chain the table finds only through a cell that here is a hole, a cage or solid.
TEST(Hints, AChainTheShapesMissIsShownAndTheBoardIsNotReshuffled) {
  struct Case {
    const char* name;
    std::string grid;
    std::vector<std::string> colours;
  };
  const Case cases[] = {
      {"corner", "11 11 11\n11 11 11\n11 11 11\n", {"102", "300", "241"}},
      {"behind a hole", "11 11 00\n11 11 11\n", {"00.", "110"}},
      {"behind a cage", "11 11 13\n11 11 11\n", {"003", "110"}},
      {"behind a solid block", "11 11 14\n11 11 11\n", {"00.", "110"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int rows = static_cast<int>(c.colours.size());
    test::Board b("MODE 0\nSIZE 3/" + std::to_string(rows) + "\nLIMIT 0/10\nCOLOR LIMIT 5\nSTARS 1000/2000/3000\nCAGE 1\n" +
                  c.grid);
    ASSERT_TRUE(b.loaded);
    b.SetColors(c.colours);
    TipsManager* tips = TipsManager::THIS(b.e);
    ASSERT_EQ(tips->Scan(3, rows), TipsManager::ScanResult::Suggestion);
    ASSERT_EQ(tips->nextMoveItems.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      Item* it = tips->nextMoveItems[i].get();
      ASSERT_NE(it, nullptr);
      EXPECT_EQ(it->COLOR, 0);
      if (i > 0) {
        const Square* a = tips->nextMoveItems[i - 1]->square.get();
        EXPECT_LE(std::max(std::abs(a->col - it->square->col), std::abs(a->row - it->square->row)), 1);
      }
    }
    // Left alone, the hint search shows the chain and never regenerates the board.
    bool shown = false;
    for (int f = 0; f < 300; ++f) {
      b.e.Frame();
      ASSERT_EQ(b.lm->gameStatus(), GameState::Playing) << "frame " << f;
      shown = shown || tips->gotTip;
    }
    EXPECT_TRUE(shown);
  }
}

// Three ways play used to resume or tick after the level had left play, and a win
// sequence that never ended.
TEST(Play, TheColourMixDoesNotRestartALevelThatHasEnded) {
  test::Board b("MODE 0\nSIZE 3/3\nLIMIT 1/30\nCOLOR LIMIT 3\nSTARS 1000/2000/3000\n11 11 11\n11 11 11\n11 11 11\n");
  ASSERT_TRUE(b.loaded);
  b.lm->BoostColorfullBomb = 1;
  b.lm->BoostStriped = 2;
  b.lm->gameStatus(GameState::PrepareBoosts);
  ASSERT_EQ(b.lm->gameStatus(), GameState::Playing) << "with stripes too, play starts at once";
  b.RunSeconds(0.5);
  b.lm->gameStatus(GameState::GameOver);  // the clock ran out while the mix still played
  b.RunSeconds(3);
  EXPECT_EQ(b.lm->gameStatus(), GameState::GameOver);

  // The mix alone still starts play when it ends.
  test::Board alone("MODE 0\nSIZE 3/3\nLIMIT 1/30\nCOLOR LIMIT 3\nSTARS 1000/2000/3000\n11 11 11\n11 11 11\n11 11 11\n");
  alone.lm->BoostColorfullBomb = 1;
  alone.lm->gameStatus(GameState::PrepareBoosts);
  EXPECT_EQ(alone.lm->gameStatus(), GameState::PrepareBoosts);
  alone.RunSeconds(3);
  EXPECT_EQ(alone.lm->gameStatus(), GameState::Playing);
}

TEST(Play, BombsKeepTheirCountWhileTheLevelIsOutOfPlay) {
  test::Board b("MODE 5\nSIZE 3/3\nLIMIT 0/10\nCOLOR LIMIT 3\nSTARS 10/20/30\nBOMBS 1/5\n11 11 11\n11 11 11\n11 11 11\n");
  ASSERT_TRUE(b.loaded);
  Item* bomb = b.MakeKind(1, 1, ItemsTypes::BOMB);
  ASSERT_EQ(bomb->CurrentType, ItemsTypes::BOMB);
  const int before = bomb->bombTimer;
  // A cascade that ends while the level is lost (a bomb's failure) ticks nothing.
  b.lm->gameStatus(GameState::GameOver);
  b.lm->FindMatches();
  b.RunSeconds(3);
  EXPECT_EQ(bomb->bombTimer, before);
}

TEST(Play, WinSequenceEndsWithASpecialPieceInACageThatHolds) {
  test::Board b("MODE 4\nSIZE 3/3\nLIMIT 0/10\nCOLOR LIMIT 3\nSTARS 10/20/30\nCAGE 9\n13 11 11\n11 11 11\n11 11 11\n");
  ASSERT_TRUE(b.loaded);
  ASSERT_EQ(b.MakeKind(0, 0, ItemsTypes::BOMB)->CurrentType, ItemsTypes::BOMB);
  b.lm->stars = 1;
  b.lm->Limit = 0;  // no moves left to turn into flowers: the caged bomb is the only special
  b.lm->gameStatus(GameState::PreWinAnimations);
  for (int i = 0; i < 60 && b.lm->gameStatus() != GameState::Win; ++i) b.RunSeconds(1);
  EXPECT_EQ(b.lm->gameStatus(), GameState::Win);
}

TEST(Regeneration, KeepsIngredientsCagesAndBlocksAndTheMoveCount) {
  test::Board b("MODE 0\nSIZE 3/3\nLIMIT 0/10\nCOLOR LIMIT 3\nSTARS 1000/2000/3000\nCAGE 4\n"
                "21 13 11\n11 11 11\n11 11 11\n");
  Item* ingredient = b.At(2, 0);
  ingredient->SetIngr(0);
  Ref<Item> kept(ingredient);
  Ref<Item> replaced(b.At(0, 1));
  const int limit = b.lm->Limit;
  b.lm->NoMatches();
  EXPECT_EQ(b.lm->gameStatus(), GameState::RegenLevel);
  b.RunSeconds(1.1);
  EXPECT_EQ(b.lm->gameStatus(), GameState::Playing);
  EXPECT_TRUE(kept);
  EXPECT_EQ(b.At(2, 0), kept.get());
  EXPECT_NE(b.At(0, 1), replaced.get());  // new pieces at once, in place
  EXPECT_NE(b.At(0, 1), nullptr);
  b.RunSeconds(1.1);
  EXPECT_FALSE(replaced);  // the old ones faded out
  EXPECT_EQ(b.Cell(1, 0)->type, SquareTypes::WIREBLOCK);
  EXPECT_EQ(b.Cell(0, 0)->type, SquareTypes::BLOCK);
  EXPECT_EQ(b.lm->Limit, limit);
}

TEST(Play, ContinueInATimeLevelAddsSecondsAndRestartsTheCountdown) {
  test::Board b("MODE 0\nSIZE 3/3\nLIMIT 1/2\nCOLOR LIMIT 3\nSTARS 1000/2000/3000\nGETSTARS 1\n"
                "11 11 11\n11 11 11\n11 11 11\n");
  b.SetColors({"000", "121", "212"});
  b.lm->RestartTimer();
  b.RunSeconds(3);
  EXPECT_EQ(b.lm->gameStatus(), GameState::GameOver);
  EXPECT_EQ(b.lm->Limit, 0);
  b.lm->GoOnFailed();
  EXPECT_EQ(b.lm->gameStatus(), GameState::Playing);
  EXPECT_EQ(b.lm->Limit, 29);  // the countdown's first pass takes a second at once
  b.RunSeconds(5.5);
  EXPECT_EQ(b.lm->Limit, 24);
}

TEST(Boosts, BombOnACornerHitsItsCellsWithRepeats) {
  // A solid block in the corner is visited four times and loses both its layers.
  test::Board b("MODE 0\nSIZE 3/3\nLIMIT 0/10\nCOLOR LIMIT 3\nSTARS 1000/2000/3000\n15 11 11\n11 11 11\n11 11 11\n");
  b.SetColors({".00", "121", "212"});
  b.e.settings().SetInt("Bomb", 2);
  GameObject* button = b.e.world().CreateObject("Bomb");
  auto* icon = button->AddComponent<BoostIcon>();
  icon->type = BoostType::Bomb;
  b.lm->InGameBoosts.emplace_back(icon);
  icon->ActivateBoost();
  EXPECT_EQ(b.lm->ActivatedBoostType(), BoostType::Bomb);
  ASSERT_TRUE(b.lm->FireCellBoost(b.Cell(1, 1)->transform().position().xy()));
  EXPECT_EQ(b.e.settings().GetInt("Bomb"), 1);  // paid once when fired
  EXPECT_EQ(b.lm->ActivatedBoostType(), BoostType::None);
  b.RunSeconds(3);
  EXPECT_EQ(b.Cell(0, 0)->type, SquareTypes::EMPTY);
}

TEST(Boosts, IconCountFollowsTheStoredCountAndTheType) {
  // The count shown is read again after any change of the settings or of the
  // icon's type, and a text written over it from elsewhere is put right.
  test::Board b(Board3("0", "0/5", "1000/2000/3000", ""));
  ASSERT_TRUE(b.loaded);
  Settings& s = b.e.settings();
  s.SetInt("Bomb", 2);
  s.SetInt("Shovel", 7);
  auto* icon = b.e.world().CreateObject("Bomb")->AddComponent<BoostIcon>();
  icon->type = BoostType::Bomb;
  icon->boostCount = b.e.world().CreateObject("Count", &icon->gameObject())->AddComponent<Text>();
  auto shown = [&] {
    b.RunSeconds(0.05);
    return icon->boostCount->text;
  };
  EXPECT_EQ(shown(), "2");
  s.SetInt("Bomb", 11);
  EXPECT_EQ(shown(), "11");
  icon->boostCount->text = "x";
  EXPECT_EQ(shown(), "11");
  icon->type = BoostType::Shovel;
  EXPECT_EQ(shown(), "7");
  s.DeleteKey("Shovel");
  EXPECT_EQ(shown(), "0");
  s.SetInt("Shovel", 3);
  s.DeleteAll();
  EXPECT_EQ(shown(), "0");
  Settings other(b.e.log());
  other.SetInt("Shovel", 9);
  std::string error;
  ASSERT_TRUE(s.Parse(other.Serialize(), &error)) << error;  // values read in whole, as from the file
  EXPECT_EQ(shown(), "9");
}

TEST(Boosts, TapWithNoneOwnedOpensTheShopAndAPackSetsTheCount) {
  SimRun r(Board3("0", "0/5", "1000/2000/3000", "GETSTARS 1\n"), "gems 40\nboost Bomb\n");
  World& w = r.sim->engine().world();
  GameObject* shopObj = w.Find("CanvasGlobal/BoostShop");
  ASSERT_NE(shopObj, nullptr);
  auto* shop = shopObj->GetComponent<BoostShop>();
  EXPECT_EQ(shop->boostType, BoostType::Bomb);
  GameObject* pack = shopObj->Find("Image/BuyBoost2");
  EXPECT_EQ(pack->Find("Count")->GetComponent<Text>()->text, "x3");
  shop->BuyBoost(pack);
  EXPECT_EQ(r.sim->engine().settings().GetInt("Bomb"), 3);
  EXPECT_EQ(InitScript::Gems(r.sim->engine()), 10);
  EXPECT_FALSE(shopObj->activeSelf());
  shop->SetBoost(BoostType::Energy);
  shop->BuyBoost(shopObj->Find("Image/BuyBoost3"));  // 70 gems: the gem shop opens instead
  EXPECT_TRUE(w.Find("CanvasGlobal/GemsShop") != nullptr);
  EXPECT_EQ(r.sim->engine().settings().GetInt("Energy"), 0);
}

// Play asks whatever its engine's wallet is, never the account's controller by
// name: a recording wallet put in its place sees every spend and grant, and
// the account controller in the scene is left alone.
struct RecordingWallet final : Wallet {
  std::vector<std::string> calls;
  std::vector<GameState> states;
  int gems() const override { return 0; }
  void SpendGems(int n) override { calls.push_back("SpendGems " + std::to_string(n)); }
  void BuyBoost(BoostType t, int price, int n) override {
    calls.push_back("BuyBoost " + std::string(Name(t)) + " " + std::to_string(price) + " " + std::to_string(n));
  }
  void SpendBoost(BoostType t) override { calls.push_back("SpendBoost " + std::string(Name(t))); }
  void AddLife(int n) override { calls.push_back("AddLife " + std::to_string(n)); }
  void SpendLife(int n) override { calls.push_back("SpendLife " + std::to_string(n)); }
  bool losesLifeEveryGame() const override { return false; }
  const std::vector<IngredientRef>& ingredientCatalogue() const override { return catalogue; }
  void CheckAdsEvents(GameState s) override { states.push_back(s); }
  void MapShown(int passed) override { calls.push_back("MapShown " + std::to_string(passed)); }
  void LeftMap() override { calls.push_back("LeftMap"); }
  void StartLevelReward(int level, int stars, Ref<Text>) override {
    calls.push_back("StartLevelReward " + std::to_string(level) + " " + std::to_string(stars));
  }
  void NoteLevelRewardDue(Settings&, int level, int stars) override {
    calls.push_back("NoteLevelRewardDue " + std::to_string(level) + " " + std::to_string(stars));
  }
  std::vector<IngredientRef> catalogue;
};

TEST(Play, LevelStarsKeysKeepTheirStoredSpelling) {
  // The stored settings name each level's stars with at least three digits.
  const std::pair<int, const char*> cases[] = {
      {0, "Level.000.StarsCount"},    {7, "Level.007.StarsCount"},       {42, "Level.042.StarsCount"},
      {100, "Level.100.StarsCount"},  {999, "Level.999.StarsCount"},     {1000, "Level.1000.StarsCount"},
      {-1, "Level.-01.StarsCount"},   {-1234, "Level.-1234.StarsCount"}, {123456, "Level.123456.StarsCount"},
  };
  for (const auto& [level, key] : cases) EXPECT_EQ(LevelStarsKey(level), key) << level;
}

TEST(Play, SpendsAndGrantsThroughItsEnginesWallet) {
  RecordingWallet wallet;  // outlives the board's engine
  test::Board b(Board3("0", "0/3", "30/60/90", "GETSTARS 1\n"));
  ASSERT_TRUE(b.loaded);
  const int lives = InitScript::Lifes(b.e), gems = InitScript::Gems(b.e);
  const int ownedExtraMoves = b.e.settings().GetInt("ExtraMoves", 0);
  Wallet::Of(b.e) = &wallet;

  // An extra-moves boost acts at once and is spent from the wallet.
  BoostIcon* icon = b.e.world().CreateObject("ExtraMovesButton")->AddComponent<BoostIcon>();
  icon->type = BoostType::ExtraMoves;
  b.lm->ActivatedBoost(icon);
  EXPECT_EQ(b.lm->Limit, 8);
  EXPECT_EQ(wallet.calls, std::vector<std::string>{"SpendBoost ExtraMoves"});

  // A win gives the life back and notes the reward as due; with nobody signed
  // in no reward is asked for. Back on the map the wallet hears of the win.
  wallet.calls.clear();
  b.lm->QorScore = b.e.world().CreateObject("Qor")->AddComponent<Text>();
  b.lm->stars = 1;
  LevelManager::Score(b.e) = 30;
  b.lm->gameStatus(GameState::PreWinAnimations);
  b.RunSeconds(30);
  ASSERT_EQ(b.lm->gameStatus(), GameState::Win);
  b.lm->gameStatus(GameState::Map);
  const std::string due = "NoteLevelRewardDue 1 " + std::to_string(b.lm->stars);
  EXPECT_EQ(wallet.calls, (std::vector<std::string>{"AddLife 1", due, "MapShown 1"}));
  EXPECT_EQ(wallet.states, (std::vector<GameState>{GameState::PreWinAnimations, GameState::Win, GameState::Map}));
  EXPECT_EQ(b.lm->QorScore->text, "Sign in to earn QOR");

  // The account's own controller saw none of it.
  EXPECT_EQ(InitScript::Lifes(b.e), lives);
  EXPECT_EQ(InitScript::Gems(b.e), gems);
  EXPECT_EQ(b.e.settings().GetInt("ExtraMoves", 0), ownedExtraMoves);
  Wallet::Of(b.e) = nullptr;
}

}  // namespace
}  // namespace bc
