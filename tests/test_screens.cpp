// Sessions across the screens: from the map through the popups into play and
// back, the shops, pause, continue, the last level, the tutorial, the level
// panel's counters and goal icons, and the designer settings file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "account/InitScript.h"
#include "app/LevelSim.h"
#include "platform/audio.h"
#include "platform/purchases.h"
#include "platform/ui.h"
#include "play/LevelManager.h"
#include "scenes/GameScene.h"
#include "tests/engine_fixture.h"
#include "board/Square.h"
#include "match/Item.h"
#include "tutorial/GuidedMove.h"
#include "tutorial/HelpCards.h"
#include "tutorial/TutorialManager.h"
#include "ui/AnimationManager.h"
#include "core/GameSettings.h"
#include "ui/Hud.h"
#include "ui/LevelsMap.h"
#include "ui/WinCelebration.h"

namespace bc {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string rather than an error, so a wrong path shows
// up only in what the caller does with the text.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string DefaultSettings() { return ReadAll(fs::path(Resources::DefaultFolder()) / "settings.txt"); }

// A data folder of its own: the given levels and a settings file.
struct DataDir {
  fs::path path;
  DataDir(const std::map<int, std::string>& levels, const std::string& settings = DefaultSettings()) {
    // The process number keeps test programs running side by side apart, and the counter keeps
    // apart the folders made within one run, since several tests make one for each case.
    static int serial = 0;
    path = fs::temp_directory_path() / ("bc_screens_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
    fs::create_directories(path / "Levels");
    // The map's key becomes the file name, so level 1 is Levels/1.txt. Each stream is a temporary
    // that closes at the end of its statement, so the files are complete before a session reads
    // them.
    for (const auto& [n, text] : levels) std::ofstream(path / "Levels" / (std::to_string(n) + ".txt")) << text;
    std::ofstream(path / "settings.txt") << settings;
  }
  ~DataDir() {
    // The overload with an error code does not throw for a folder that cannot be removed, as an
    // exception leaving a destructor would end the program.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// A 3 x 3 level whose top row is painted one colour by kPaint; with stars 30 one chain wins.
std::string Level3(const std::string& mode, const std::string& limit, const std::string& stars,
                   const std::string& extra = "") {
  // The extra lines go in just before the rows of squares, so they must end with a line break of
  // their own or the first row would run into them.
  return "MODE " + mode + "\nSIZE 3/3\nLIMIT " + limit + "\nCOLOR LIMIT 3\nSTARS " + stars + "\nGETSTARS 1\n" + extra +
         "11 11 11\n11 11 11\n11 11 11\n";
}
// Reads as column, row and colour. The rows become 0 0 0, then 1 2 1, then 2 1 2, so the colours
// around a chain are known instead of random.
const char* kPaint = "paint 0,0 0\npaint 1,0 0\npaint 2,0 0\npaint 0,1 1\npaint 1,1 2\npaint 2,1 1\n"
                     "paint 0,2 2\npaint 1,2 1\npaint 2,2 2\n";
// The three pieces of the top row, which earn 10 points each. The 30 points pass a first star set
// at 30 and stay far below one set at 1000.
const char* kChain = "chain 0,0 1,0 2,0\n";
const char* kPlay = "tap CanvasGlobal/MenuPlay/Image/Play\n";

// Picks one value out of a single output line by text search, without a JSON parser. Strings come
// back without their quotes, lists with their brackets, and anything else up to the next comma or
// closing brace. A missing key gives an empty string. It relies on values without escaped quotes
// or nested lists.
std::string Field(const std::string& line, const std::string& key) {
  // The quotes and the colon belong to the search text, so a key is not found inside a longer key
  // or inside a value.
  const std::string k = "\"" + key + "\":";
  size_t p = line.find(k);
  if (p == std::string::npos) return {};
  p += k.size();
  if (line[p] == '"') return line.substr(p + 1, line.find('"', p + 1) - p - 1);
  if (line[p] == '[') return line.substr(p, line.find(']', p) - p + 1);
  return line.substr(p, line.find_first_of(",}", p) - p);
}

// One run of the game from the map, with every line it reported. The simulation stays alive after
// the script, so a test can look into its world or run further commands.
struct Session {
  std::vector<std::string> lines;
  int status = 0;
  std::unique_ptr<LevelSim> sim;

  Session(const DataDir& data, const std::string& script, std::function<void(LevelSim&)> before = nullptr) {
    SimOptions o;
    o.dataDir = data.path.string();
    o.fromMap = true;
    // The callback holds this, so a Session has to stay where it was built. The lines of later Run
    // calls are added to the same list.
    sim = std::make_unique<LevelSim>(o, [this](const std::string& l) { lines.push_back(l); });
    // The hook gets its turn after the simulation exists and before the first command, the one
    // place to prepare settings, the log or a store for the script.
    if (before) before(*sim);
    status = sim->Run(script);
  }
  // The line after the step of that command (its first match from the end).
  std::string After(const std::string& command) const {
    // Searches backwards, so a command given twice yields its latest line. One that never ran
    // gives an empty string, from which Field in turn reads only empty values.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
      if (Field(*it, "command") == command) return *it;
    return {};
  }
  // Needs at least one reported line, since it reads the last one without checking.
  std::string Last(const std::string& key) const { return Field(lines.back(), key); }
  World& world() { return sim->engine().world(); }
};

TEST(Screens, PlayNeedsALifeOrOpensTheLifeShop) {
  DataDir d({{1, Level3("0", "0/5", "1000/2000/3000")}});
  struct Case {
    int lifes;
    const char* state;
    const char* popups;
    const char* lifesAfter;
  };
  // With three lives, Play starts the level and takes one. With none, the state stays on the map
  // and the life shop opens above the play panel.
  for (const Case& c : {Case{3, "Playing", "[]", "2"}, Case{0, "Map", "[\"MenuPlay\",\"LiveShop\"]", "0"}}) {
    Session s(d, "lifes " + std::to_string(c.lifes) + "\nselect 1\n" + kPlay);
    ASSERT_EQ(s.status, 0) << s.lines.back();
    EXPECT_EQ(s.Last("state"), c.state) << c.lifes;
    EXPECT_EQ(s.Last("popups"), c.popups) << c.lifes;
    EXPECT_EQ(s.Last("lifes"), c.lifesAfter) << c.lifes;
  }
}

// A level file that cannot be used is told on the map; no panel opens and no life goes.
TEST(Screens, ALevelThatDoesNotLoadSpendsNothingAndSaysSo) {
  const std::string broken = "MODE 0\nSIZE 3/3\nLIMIT 0/5\nCOLOR LIMIT many\n";
  DataDir d({{1, Level3("0", "0/5", "1000/2000/3000")}, {2, broken}});
  Session s(d, "lifes 3\nselect 2\n", [](LevelSim& sim) {
    // One star for level 1 unlocks level 2. Without it the map would refuse the selection and the
    // broken file would not be tried.
    sim.engine().settings().SetInt(InitScript::GetLevelKey(1), 1);
    sim.engine().log().capture(true);
  });
  ASSERT_EQ(s.status, 0) << s.lines.back();
  EXPECT_EQ(s.Last("state"), "Map");
  EXPECT_EQ(s.Last("popups"), "[]");
  EXPECT_EQ(s.Last("lifes"), "3");
  // Looked up from the canvas, because that search also finds inactive children while the world's
  // sees active objects only. A dialog that stayed hidden is then told apart from one that does
  // not exist.
  GameObject* dialog = s.world().Find("CanvasGlobal")->Find("DialogLevelError");
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->activeSelf());
  EXPECT_NE(dialog->Find("Image/Text")->GetComponent<Text>()->text.find("Level 2"), std::string::npos);
  EXPECT_TRUE(s.sim->engine().log().Contains("level 2, line 4"));

  // The file goes bad between the panel and Play: back to the map, the life kept.
  dialog->SetActive(false);
  Engine& e = s.sim->engine();
  // Puts the broken text in place of level 1, which was usable when the session began.
  e.resources().AddText("Levels/1", broken);
  e.settings().SetInt("OpenLevel", 1);
  LevelManager* lm = s.sim->levelManager();
  // Enters the state that follows Play directly, leaving out the panel that would have tried the
  // file first. A few frames then let the manager load, fail and return to the map.
  lm->gameStatus(GameState::PrepareGame);
  e.RunFrames(5);
  EXPECT_EQ(lm->gameStatus(), GameState::Map);
  EXPECT_EQ(InitScript::Lifes(e), 3);
  EXPECT_TRUE(dialog->activeSelf());
}

TEST(Screens, BuyingWithEnoughGemsSpendsAndTooFewOpensTheGemShop) {
  DataDir d({{1, Level3("0", "0/5", "1000/2000/3000")}});
  struct Case {
    const char* name;
    std::string script;
    const char* gems;
    const char* lifes;
    const char* stripes;
    const char* popups;
  };
  // Play without a life leads to the shop. A refill costs 12 gems: 20 leave 8 and bring five
  // lives, while 11 are one too few and stay untouched.
  const std::string lifeShop = "lifes 0\nselect 1\n" + std::string(kPlay) + "tap CanvasGlobal/LiveShop/Image/BuyLife\n";
  // A tap on a boost the player does not own opens its shop. The pack costs 30 gems and brings
  // three: 40 leave 10, and 29 fall one short.
  const std::string boostShop = "select 1\ntap CanvasGlobal/MenuPlay/Image/Boost1\ntap CanvasGlobal/BoostShop/Image/BuyBoost2\n";
  // Popups are listed from the bottom up: the gem shop opens over the shop that sent the player there.
  const Case cases[] = {
      {"lives, enough", "gems 20\n" + lifeShop, "8", "5", "0", "[\"MenuPlay\"]"},
      {"lives, too few", "gems 11\n" + lifeShop, "11", "0", "0", "[\"MenuPlay\",\"LiveShop\",\"GemsShop\"]"},
      {"boosts, enough", "gems 40\n" + boostShop, "10", "5", "3", "[\"MenuPlay\"]"},
      {"boosts, too few", "gems 29\n" + boostShop, "29", "5", "0", "[\"MenuPlay\",\"BoostShop\",\"GemsShop\"]"},
  };
  for (const Case& c : cases) {
    Session s(d, c.script);
    ASSERT_EQ(s.status, 0) << c.name << ": " << s.lines.back();
    EXPECT_EQ(s.Last("gems"), c.gems) << c.name;
    EXPECT_EQ(s.Last("lifes"), c.lifes) << c.name;
    // Read from the saved settings rather than from the reported line.
    EXPECT_EQ(std::to_string(s.sim->engine().settings().GetInt("Stripes")), c.stripes) << c.name;
    EXPECT_EQ(s.Last("popups"), c.popups) << c.name;
  }
}

TEST(Screens, GemPackStartsAPurchaseOfItsProduct) {
  DataDir d({{1, Level3("0", "0/5", "1000/2000/3000")}});
  // A store of its own, to look at after the run; it outlives the session.
  struct OwnStore {
    SandboxStore store;
  } own;
  Session s(d, "tap LevelsMap/Canvas/Bar/BuyGems\ntap CanvasGlobal/GemsShop/Image/Pack2/Buy\n", [&own](LevelSim& sim) {
    sim.engine().log().capture(true);
    // Hands over a pointer only. The store is declared before the session and is therefore
    // destroyed after it.
    sim.engine().purchases(&own.store);
  });
  ASSERT_EQ(s.status, 0) << s.lines.back();
  // The size of the pack is remembered while the store waits for an answer. The balance must still
  // be the 10 gems from the start, as checked at the end.
  EXPECT_EQ(InitScript::waitedPurchaseGems(s.sim->engine()), 50);
  EXPECT_TRUE(s.sim->engine().log().Contains("Purchasing product asychronously: 'bloomchain.gems.50'"));
  EXPECT_EQ(s.Last("popups"), "[]");
  // The store asks about the pack; nothing is granted before the player buys.
  GameObject* dialog = s.world().Find("CanvasGlobal/StoreDialog");
  ASSERT_TRUE(dialog && dialog->activeSelf());
  EXPECT_EQ(s.world().Find("CanvasGlobal/StoreDialog/Image/Title")->GetComponent<Text>()->text, "bloomchain.gems.50");
  EXPECT_EQ(s.Last("gems"), "10");
}

TEST(Screens, PauseFreezesTheClockAndResumeRestartsIt) {
  DataDir d({{1, Level3("0", "1/40", "1000/2000/3000")}});
  // Two seconds of play, five of pause and three more of play on a level limited by time, not by
  // moves.
  Session s(d, std::string("select 1\n") + kPlay + "wait 2\ntap Level/Canvas/Panel/Panel/Pause\nwait 5\n" +
                   "tap CanvasGlobal/MenuPause/Image/Play\nwait 3\n");
  ASSERT_EQ(s.status, 0) << s.lines.back();
  const std::string paused = s.After("tap Level/Canvas/Panel/Panel/Pause"), waited = s.After("wait 5");
  EXPECT_EQ(Field(paused, "state"), "Pause");
  EXPECT_EQ(Field(paused, "popups"), "[\"MenuPause\"]");
  EXPECT_EQ(Field(waited, "limit"), Field(paused, "limit"));
  const std::string resumed = s.After("tap CanvasGlobal/MenuPause/Image/Play");
  EXPECT_EQ(Field(resumed, "state"), "Playing");
  EXPECT_EQ(Field(resumed, "popups"), "[]");
  // Only the three seconds after the resume may be missing from the clock; had the pause counted
  // as well, the difference would be 8.
  EXPECT_EQ(std::stoi(Field(paused, "limit")) - std::stoi(s.Last("limit")), 3);
}

// The back button in a level: it pauses, closes the pause popup again (resume),
// and closes the win popup as its close button does.
TEST(Screens, BackButtonPausesResumesAndClosesTheWinPopup) {
  DataDir d({{1, Level3("0", "0/5", "30/60/90")}, {2, Level3("0", "0/5", "30/60/90")}});
  // Escape is pressed three times with a different popup state each time: none open, the pause
  // popup open, and the win popup open after the chain has reached the first star.
  Session s(d, std::string("select 1\n") + kPlay + "key Escape\nwait 1\nkey Escape\nwait 1\n" + kPaint + kChain +
                   "wait 15\nkey Escape\nwait 1\n");
  ASSERT_EQ(s.status, 0) << s.lines.back();
  std::vector<std::string> escapes;
  // Field compares the whole command, so the line of wait 15 is not taken for one of these, and
  // exactly the three waits that follow an Escape remain.
  for (const std::string& l : s.lines)
    if (Field(l, "command") == "wait 1") escapes.push_back(l);
  ASSERT_EQ(escapes.size(), 3u);
  EXPECT_EQ(Field(escapes[0], "state"), "Pause");
  EXPECT_EQ(Field(escapes[0], "popups"), "[\"MenuPause\"]");
  EXPECT_EQ(Field(escapes[1], "state"), "Playing");
  EXPECT_EQ(Field(escapes[1], "popups"), "[]");
  EXPECT_EQ(Field(s.After("wait 15"), "popups"), "[\"MenuComplete\"]");
  EXPECT_EQ(Field(escapes[2], "state"), "Map");
  EXPECT_EQ(Field(escapes[2], "popups"), "[\"MenuPlay\"]");
  // On other screens the back button may ask to quit; here none of the three presses may do so.
  EXPECT_FALSE(s.sim->engine().quitRequested());
}

// Leaving through the pause popup goes straight to the map: no failed popup
// with its paid offer to go on on the way, and the clock runs again.
TEST(Screens, BackToMapLeavesForTheMapWithoutAContinueOffer) {
  DataDir d({{1, Level3("0", "0/5", "1000/2000/3000")}});
  Session s(d, std::string("select 1\n") + kPlay + "key Escape\nwait 1\ntap CanvasGlobal/MenuPause/Image/BackToMap\nwait 1\n");
  ASSERT_EQ(s.status, 0) << s.lines.back();
  // The line right after the tap, before the extra second, so a failed popup that came up and
  // closed again in between would be noticed.
  const std::string left = s.After("tap CanvasGlobal/MenuPause/Image/BackToMap");
  EXPECT_EQ(Field(left, "state"), "Map");
  EXPECT_EQ(Field(left, "popups"), "[]");
  EXPECT_EQ(s.Last("state"), "Map");
  EXPECT_EQ(s.Last("popups"), "[]");
  EXPECT_EQ(s.sim->engine().clock().timeScale(), 1);
}

TEST(Screens, FailedPopupSaysWhyAndGiveUpGoesToTheMap) {
  // An empty reason marks the case with blocks, whose text is compared apart from the others
  // below.
  struct Case {
    const char* name;
    std::string level;
    std::string play;
    const char* reason;
    bool starsDimmed;
  };
  const std::string lose = std::string(kPaint) + kChain;
  const Case cases[] = {
      {"moves used up", Level3("0", "0/1", "1000/2000/3000"), lose, "Out of moves: 30 of 1000 points", false},
      {"blocks left", Level3("3", "0/1", "30/60/90", "") , lose, "", true},
      {"time used up", Level3("0", "1/2", "1000/2000/3000"), "wait 4\n", "Out of time: 0 of 1000 points", false},
      {"colours left", Level3("2", "0/1", "30/60/90", "COLLECT COUNT 5\nCOLLECT ITEMS 0\n"), lose,
       "Out of moves: 2 pieces left to collect", false},
  };
  for (const Case& c : cases) {
    std::string level = c.level;
    if (std::string(c.name) == "blocks left") {
      // Swaps the last row of squares, nine characters with its line break, for three blocks. The
      // chain runs along the top row and does not reach them, hence the 3 blocks left.
      level.replace(level.rfind("11 11 11\n"), 9, "21 21 21\n");
    }
    DataDir d({{1, level}});
    Session s(d, std::string("select 1\n") + kPlay + c.play + "wait 1\ntap CanvasGlobal/MenuFailed/Image/GiveUp\nwait 1\n");
    ASSERT_EQ(s.status, 0) << c.name << ": " << s.lines.back();
    const std::string failed = s.After("tap CanvasGlobal/MenuFailed/Image/GiveUp");
    EXPECT_EQ(s.Last("state"), "Map") << c.name;
    EXPECT_EQ(s.Last("popups"), "[]") << c.name;
    // The popup is closed by now, so its label is fetched through the canvas, which also searches
    // inactive children. The text stays readable there.
    GameObject* label = s.world().Find("CanvasGlobal")->Find("MenuFailed/Image/Reason");
    ASSERT_NE(label, nullptr);
    const std::string reason = label->GetComponent<Text>()->text;
    if (*c.reason) EXPECT_EQ(reason, c.reason) << c.name;
    else EXPECT_EQ(reason, "Out of moves: 3 blocks left") << c.name;
    GameObject* star = s.sim->levelManager()->star1Anim.get();
    ASSERT_NE(star, nullptr);
    // The case with blocks earns 30 points and so its first star, yet misses the goal. The star
    // marker then shows but is darkened. In the other cases the colour is not looked at.
    if (c.starsDimmed) {
      EXPECT_TRUE(star->activeSelf()) << c.name;
      EXPECT_LT(star->GetComponent<Image>()->color.r, 0.6f) << c.name;
    }
  }
}

// The failed popup opened a second time (closed the first time while its
// banner waited) still ends in the loss when the player gives up.
TEST(Screens, GiveUpWorksOnTheFailedPopupsSecondOpening) {
  DataDir d({{1, Level3("0", "0/1", "1000/2000/3000")}});
  const std::string lose = std::string("select 1\n") + kPlay + kPaint + kChain + "wait 1\n";
  // The popup is closed one second after it came, and the same losing game is then played again in
  // the same session, so that GiveUp meets a popup that has been open before.
  Session s(d, lose + "tap CanvasGlobal/MenuFailed/Image/Close\nwait 1\n" + lose +
                   "tap CanvasGlobal/MenuFailed/Image/GiveUp\nwait 1\n");
  ASSERT_EQ(s.status, 0) << s.lines.back();
  EXPECT_EQ(s.Last("state"), "Map");
  EXPECT_EQ(s.Last("popups"), "[]");
}

TEST(Screens, ContinueAfterFailingKeepsPlayingAndTheNextFailureGoesToTheMap) {
  DataDir d({{1, Level3("0", "0/1", "1000/2000/3000")}});
  const std::string fail = std::string(kPaint) + kChain;
  // Going on costs 12 of the 30 gems and grants five moves. The second failure is closed without
  // paying, so 18 gems must remain to the end.
  Session s(d, "gems 30\nselect 1\n" + std::string(kPlay) + fail + "tap CanvasGlobal/MenuFailed/Image/Buy\n" + "key L\n" + fail + "tap CanvasGlobal/MenuFailed/Image/Close\n");
  ASSERT_NE(s.status, 2) << s.lines.back();
  const std::string cont = s.After("tap CanvasGlobal/MenuFailed/Image/Buy");
  EXPECT_EQ(Field(cont, "state"), "Playing");
  EXPECT_EQ(Field(cont, "limit"), "5");
  EXPECT_EQ(Field(cont, "gems"), "18");
  EXPECT_EQ(Field(cont, "popups"), "[]");
  EXPECT_EQ(s.Last("state"), "Map");
  EXPECT_EQ(s.Last("gems"), "18");
}

TEST(Screens, ClosingTheWinOfTheLastLevelShowsTheCongratulations) {
  // A single move and a first star at 30 points: the one chain uses up the limit and wins at the
  // same time.
  const std::string win = Level3("0", "0/1", "30/60/90");
  struct Case {
    int levels;
    const char* popups;
    int openLevel;
  };
  // With one level there is nothing to go on to, so the congratulations open and the level number
  // stays at 1. With two, the panel of level 2 opens instead.
  for (const Case& c : {Case{1, "[\"Congratulations\"]", 1}, Case{2, "[\"MenuPlay\"]", 2}}) {
    std::map<int, std::string> levels;
    for (int n = 1; n <= c.levels; ++n) levels[n] = win;
    DataDir d(levels);
    Session s(d, std::string("select 1\n") + kPlay + kPaint + kChain + "tap CanvasGlobal/MenuComplete/Image/Next\n");
    ASSERT_EQ(s.status, 0) << s.lines.back();
    EXPECT_EQ(Field(s.After("chain 0,0 1,0 2,0"), "state"), "Win") << c.levels;
    EXPECT_EQ(s.Last("state"), "Map") << c.levels;
    EXPECT_EQ(s.Last("popups"), c.popups) << c.levels;
    EXPECT_EQ(s.sim->engine().settings().GetInt("OpenLevel"), c.openLevel) << c.levels;
  }
}

TEST(Screens, TheHandTutorialShowsOnLevelOneOnlyUntilTheFirstTouch) {
  DataDir d({{1, Level3("0", "0/9", "1000/2000/3000")}, {2, Level3("0", "0/9", "1000/2000/3000")}});
  for (int level : {1, 2}) {
    Session s(d, "owned Stripes 0\n");
    Settings& st = s.sim->engine().settings();
    // Unlocks level 2 on the map. The session was started with almost no script so that this can
    // be set before anything is selected.
    st.SetInt(InitScript::GetLevelKey(1), 1);
    std::string error;
    s.status = s.sim->Run("select " + std::to_string(level) + "\n" + kPlay + "wait 2\n");
    ASSERT_EQ(s.status, 0) << s.lines.back();
    GameObject* overlay = s.world().Find("Level/TutorialOverlay");
    // Compares two truths: the overlay has to exist on level 1 and must not exist on level 2.
    EXPECT_EQ(overlay != nullptr, level == 1) << level;
    TutorialManager* tm = TutorialManager::THIS(s.sim->engine());
    ASSERT_TRUE(tm);
    if (level == 1) {
      ASSERT_EQ(tm->items.size(), 3u);
      GameObject* hand = overlay->Find("Hand");
      ASSERT_TRUE(hand);
      const std::vector<Vector3> at = tm->GetItemsPositions();
      // The hand stays on the chain's path: within the box of the shifted positions.
      const Vector3 h = hand->transform().position();
      // Start values far outside any board, so the first position replaces both. The finished
      // range is what the hand may move in, give or take 0.01.
      float minX = 1e9f, maxX = -1e9f;
      for (const Vector3& p : at) minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
      EXPECT_GE(h.x, minX - 0.01f);
      EXPECT_LE(h.x, maxX + 0.01f);
      s.sim->Run(std::string(kPaint) + kChain);
      EXPECT_FALSE(s.world().Find("Level/TutorialOverlay"));
      EXPECT_TRUE(tm->showed);
    } else {
      EXPECT_FALSE(tm->showed);
    }
  }
}

TEST(Screens, AHelpCardShowsOnceOnTheFirstBombsLevelAndAgainFromTheLevelPanel) {
  const std::string bombs = Level3("5", "0/9", "1000/2000/3000", "BOMBS 1/6\n");
  DataDir d({{1, Level3("0", "0/9", "1000/2000/3000")}, {2, bombs}});
  Session s(d, "owned Stripes 0\n");
  Settings& st = s.sim->engine().settings();
  st.SetInt(InitScript::GetLevelKey(1), 1);
  // Looked up afresh on each call, since a card that has been put away is not found by the world's
  // search. title must therefore be called only while a card is shown.
  auto card = [&] { return s.world().Find("Level/Canvas/HelpCard"); };
  auto title = [&] { return card()->Find("Image/Title")->GetComponent<Text>()->text; };
  const std::string help = "tap Level/Canvas/Panel/Panel/Help\n";

  ASSERT_EQ(s.sim->Run("select 1\n" + std::string(kPlay) + "wait 2\n"), 0) << s.lines.back();
  EXPECT_FALSE(card()) << "level 1 brings nothing new";
  EXPECT_FALSE(s.world().Find("Level/Canvas/Panel/Panel/Help")) << "no cards, no button";
  s.sim->Run("key Escape\nwait 1\ntap CanvasGlobal/MenuPause/Image/BackToMap\nwait 2\n");

  ASSERT_EQ(s.sim->Run("select 2\n" + std::string(kPlay) + "wait 2\n"), 0) << s.lines.back();
  ASSERT_TRUE(card());
  EXPECT_EQ(title(), "Bombs");
  // Merely showing the card does not mark it as seen. The mark is set with the first touch, as the
  // check after the chain shows.
  EXPECT_EQ(st.GetInt(HelpSeenKey(HelpTopic::Bombs), 0), 0);
  // The bombs come once play starts: no chain meets one yet, so no hand.
  GuidedMove* guide = s.world().FindObjectOfType<GuidedMove>(true);
  ASSERT_TRUE(guide && guide->hand);
  GameObject* hand = guide->hand.get();
  EXPECT_FALSE(hand->activeSelf());
  // The first touch plays as usual (the chain is a move) and puts the card away for good.
  ASSERT_EQ(s.sim->Run(std::string(kPaint) + kChain + "wait 2\n"), 0) << s.lines.back();
  // One move of the nine is gone: the touch that put the card away was not swallowed by it but
  // played as a chain.
  EXPECT_EQ(s.Last("limit"), "8");
  EXPECT_FALSE(card());
  EXPECT_FALSE(hand->activeSelf());
  EXPECT_EQ(st.GetInt(HelpSeenKey(HelpTopic::Bombs), 0), 1);
  // The level panel's button brings it back, without the hand; the next touch puts it away again.
  ASSERT_EQ(s.sim->Run(help), 0) << s.lines.back();
  ASSERT_TRUE(card());
  EXPECT_EQ(title(), "Bombs");
  EXPECT_FALSE(hand->activeSelf());
  EXPECT_EQ(card()->GetComponent<RectTransform>()->anchoredPosition.y, guide->cardMiddle);
  // The board is painted again because the first chain removed the top row and other pieces took
  // its place.
  ASSERT_EQ(s.sim->Run(std::string(kPaint) + kChain + "wait 2\n"), 0) << s.lines.back();
  EXPECT_FALSE(card());

  // Played again, the level opens without it.
  s.sim->Run("key Escape\nwait 1\ntap CanvasGlobal/MenuPause/Image/BackToMap\nwait 2\n");
  // Same level, second visit: the mark saved under the topic's key keeps the card from opening by
  // itself, while the button for it stays.
  ASSERT_EQ(s.sim->Run("select 2\n" + std::string(kPlay) + "wait 2\n"), 0) << s.lines.back();
  EXPECT_FALSE(card());
  EXPECT_TRUE(s.world().Find("Level/Canvas/Panel/Panel/Help"));
}

// The first cage level: with its card, shown the first time, a hand traces a
// chain through the cage and the card stands aside from it; the first touch
// plays as usual and takes both away; the card shown again has no hand.
TEST(Screens, TheFirstCageLevelShowsAGuidedMoveWithItsCard) {
  // Written out in full because Level3 always has plain squares. The 13 stands in the first column
  // of the second row, which is the square 0,1 looked up below.
  const std::string cages = "MODE 4\nSIZE 3/3\nLIMIT 0/9\nCOLOR LIMIT 3\nSTARS 1000/2000/3000\nGETSTARS 1\nCAGE 1\n"
                            "11 11 11\n13 11 11\n11 11 11\n";
  DataDir d({{1, Level3("0", "0/9", "1000/2000/3000")}, {2, cages}});
  Session s(d, "owned Stripes 0\n");
  s.sim->engine().settings().SetInt(InitScript::GetLevelKey(1), 1);
  // The board painted as the level opens: the chain 0,1 1,2 2,1 passes through the cage, the top row's does not.
  ASSERT_EQ(s.sim->Run("select 2\n" + std::string(kPlay) + kPaint + "wait 2\n"), 0) << s.lines.back();
  GameObject* card = s.world().Find("Level/Canvas/HelpCard");
  ASSERT_TRUE(card);
  EXPECT_EQ(card->Find("Image/Title")->GetComponent<Text>()->text, HelpCardFor(HelpTopic::Cages).title);
  GuidedMove* guide = s.world().FindObjectOfType<GuidedMove>(true);
  ASSERT_TRUE(guide && guide->hand);
  GameObject* hand = guide->hand.get();
  ASSERT_TRUE(hand->activeSelf());
  ASSERT_EQ(guide->chain().size(), 3u);
  LevelManager* lm = LevelManager::THIS(s.sim->engine());
  Square* cage = lm->GetSquare(0, 1, false);
  // The chain is made of pieces, so the test asks whether one of them sits on the cage's square.
  // The handle is checked first, as a piece may be gone.
  EXPECT_TRUE(std::any_of(guide->chain().begin(), guide->chain().end(),
                          [&](const Ref<Item>& it) { return it && it->square.get() == cage; }));
  // The hand moves along the chain.
  std::set<float> xs;
  // Twenty samples over one second. More than five different x values show that the hand travels
  // instead of standing still or jumping between two places.
  for (int f = 0; f < 20; ++f) {
    ASSERT_EQ(s.sim->Run("wait 0.05\n"), 0);
    xs.insert(hand->transform().position().x);
  }
  EXPECT_GT(xs.size(), 5u);
  // Any other height than the middle will do here; the next test checks on which side of the board
  // the card ends up.
  EXPECT_NE(card->GetComponent<RectTransform>()->anchoredPosition.y, guide->cardMiddle);
  ASSERT_EQ(s.sim->Run(std::string(kPaint) + kChain + "wait 2\n"), 0) << s.lines.back();
  EXPECT_FALSE(s.world().Find("Level/Canvas/HelpCard"));
  EXPECT_FALSE(hand->activeSelf());
  ASSERT_EQ(s.sim->Run("tap Level/Canvas/Panel/Panel/Help\n"), 0) << s.lines.back();
  ASSERT_TRUE(s.world().Find("Level/Canvas/HelpCard"));
  EXPECT_FALSE(hand->activeSelf());
  EXPECT_EQ(card->GetComponent<RectTransform>()->anchoredPosition.y, guide->cardMiddle);
}

// On a tall board the card moved aside for the guided move keeps clear of
// the board's cells: above its top row when the chain is low, below its
// bottom row when the chain is high, inside the screen either way.
TEST(Screens, TheGuidedMovesCardKeepsClearOfATallBoard) {
  struct Case {
    const char* name;
    int cageRow;      // the one cage's row: the guided chain passes through it
    bool cardAbove;   // where the card should go
  };
  for (const Case& c : {Case{"cage in the bottom row", 8, true}, Case{"cage in the top row", 0, false}}) {
    SCOPED_TRACE(c.name);
    std::string level = "MODE 4\nSIZE 9/9\nLIMIT 0/9\nCOLOR LIMIT 3\nSTARS 1000/2000/3000\nGETSTARS 1\nCAGE 1\n";
    for (int r = 0; r < 9; ++r) {
      // The cage is in the second column, so a chain over the first three squares of that row has
      // it in its middle.
      for (int col = 0; col < 9; ++col) level += std::string(col ? " " : "") + (r == c.cageRow && col == 1 ? "13" : "11");
      level += "\n";
    }
    DataDir d({{1, Level3("0", "0/9", "1000/2000/3000")}, {2, level}});
    Session s(d, "owned Stripes 0\n");
    s.sim->engine().settings().SetInt(InitScript::GetLevelKey(1), 1);
    // A row of one colour through the cage, the rest in stripes of the other two, so the chain is the cage's row.
    std::string paint;
    // Colour 0 appears only in the first three squares of the cage's row; everything else
    // alternates between 1 and 2, so column 4 in row 8 gets 1 when that is not the cage's row. A
    // chain through the cage thus has a single possible course.
    for (int r = 0; r < 9; ++r)
      for (int col = 0; col < 9; ++col)
        paint += "paint " + std::to_string(col) + "," + std::to_string(r) + " " +
                 std::to_string(r == c.cageRow && col < 3 ? 0 : 1 + (col + r) % 2) + "\n";
    ASSERT_EQ(s.sim->Run("select 2\n" + std::string(kPlay) + paint + "wait 2\n"), 0) << s.lines.back();
    GuidedMove* guide = s.world().FindObjectOfType<GuidedMove>(true);
    ASSERT_TRUE(guide && guide->hand && guide->card);
    ASSERT_TRUE(guide->hand->activeSelf());
    ASSERT_EQ(guide->chain().size(), 3u);
    Engine& e = s.sim->engine();
    LevelManager* lm = LevelManager::THIS(e);
    const Camera* cam = Camera::main(e.world());
    ASSERT_TRUE(lm && cam);
    // The board's cells on screen (y up): row 0 at the top, a row's step between.
    auto screenY = [&](int col, int r) { return cam->WorldToScreenPoint(lm->GetSquare(col, r, false)->transform().position()).y; };
    // Row 0 is drawn at the top and screen y grows upwards, so the difference is positive. A
    // negative step would turn the edges below around.
    const float step = screenY(0, 0) - screenY(0, 1);
    ASSERT_GT(step, 0);
    // Square positions are centres, so half a step is added above row 0 and taken off below row 8
    // to get the outer edges of the board.
    const float boardTop = screenY(0, 0) + step / 2, boardBottom = screenY(0, 8) - step / 2;
    const Rect card = e.ui().ScreenRect(*guide->card->GetComponent<RectTransform>());
    if (c.cardAbove) EXPECT_GE(card.y, boardTop) << "the card covers the board's top row";
    else EXPECT_LE(card.y + card.height, boardBottom) << "the card covers the board's bottom row";
    EXPECT_GE(card.y, 0);
    EXPECT_LE(card.y + card.height, static_cast<float>(e.input().screenHeight()));
  }
}

// Notes, every frame, the floating numbers under its object: their texts, colours and heights.
struct ScoreWatch : Component {
  struct Seen {
    std::string text;
    Color color;
    float rise = 0;
  };
  // The addresses serve as keys only and are not followed, so an entry can still be read after its
  // floating number has been destroyed.
  std::map<const GameObject*, Seen> seen;
  size_t most = 0;
  // Asks for the late phase, which follows Update, so each frame is read after the objects have
  // moved.
  unsigned Phases() const override { return kLateUpdate; }
  void LateUpdate() override {
    most = std::max(most, gameObject().children().size());
    for (GameObject* o : gameObject().children())
      if (Text* t = o->GetComponentInChildren<Text>()) {
        Seen& s = seen[o];
        s.text = t->text;
        s.color = t->color;
        // Keeps the greatest height reached, so the result does not depend on the frame in which a
        // number disappears.
        s.rise = std::max(s.rise, t->transform().localPosition().y);
      }
  }
};

TEST(Screens, FloatingScoresRiseAtEachClearedPieceInItsColour) {
  DataDir d({{1, Level3("0", "0/9", "1000/2000/3000")}});
  Session s(d, "owned Stripes 0\n");
  ASSERT_EQ(s.sim->Run("select 1\n" + std::string(kPlay) + "wait 2\n"), 0) << s.lines.back();
  GameObject* scores = s.world().Find("Level/CanvasScore");
  ASSERT_TRUE(scores);
  // Sits on the very object that holds the numbers, because it looks at the children of its own
  // object, and is added before the chain so that it misses no frame.
  auto* watch = scores->AddComponent<ScoreWatch>();
  ASSERT_EQ(s.sim->Run(std::string(kPaint) + kChain), 0) << s.lines.back();
  const Color red = LevelManager::THIS(s.sim->engine())->scoresColors[0];
  EXPECT_EQ(watch->seen.size(), 3u) << "one number per cleared piece of the chain";
  for (const auto& [o, seen] : watch->seen) {
    EXPECT_EQ(seen.text, "10");
    // Red, green and blue are compared one by one and the transparency is left out.
    EXPECT_EQ(seen.color.r, red.r);
    EXPECT_EQ(seen.color.g, red.g);
    EXPECT_EQ(seen.color.b, red.b);
    EXPECT_GT(seen.rise, 0.5f) << "they rise from where the points were earned";
  }
  // They are gone 1.4 s after they came.
  s.sim->Run("wait 1.5\n");
  EXPECT_TRUE(scores->children().empty());
}

// Notes, every frame the win popup is open, when each star shows and how large it is, and the petals.
struct WinWatch : Component {
  // -1 stands for a star not seen yet, which is why the test first asks for a time of at least 0
  // before it compares the gaps.
  std::array<double, 3> shownAt{-1, -1, -1};
  std::array<float, 3> firstRise{}, lastRise{};
  std::array<bool, 3> sparked{};
  size_t petalsFalling = 0;
  double opened = -1;
  unsigned Phases() const override { return kLateUpdate; }
  void LateUpdate() override {
    const double now = engine().clock().time();
    if (!gameObject().activeInHierarchy()) return;
    if (opened < 0) opened = now;
    for (int k = 0; k < 3; ++k) {
      GameObject* star = gameObject().Find("Image/Star" + std::to_string(k + 1) + "/Star");
      if (!star || !star->activeSelf()) continue;
      const float rise = star->GetComponent<RectTransform>()->anchoredPosition.y;
      // Written on the first frame a star is shown and kept from then on, while lastRise follows
      // it every frame. Together they give where the star came in and where it settled.
      if (shownAt[k] < 0) shownAt[k] = now, firstRise[k] = rise;
      lastRise[k] = rise;
      // Once true it stays true, so sparks that have gone out again by the end of the run still
      // count.
      for (GameObject* c : star->children()) sparked[k] = sparked[k] || c->activeSelf();
    }
    size_t falling = 0;
    if (GameObject* petals = world().Find("Petals"))
      for (GameObject* c : petals->children()) falling += c->activeSelf();
    // The largest number seen at once, since petals may already be hidden again when the test
    // looks.
    petalsFalling = std::max(petalsFalling, falling);
  }
};

TEST(Screens, TheWinsStarsLandOneByOneWithSparksAndSoundsUnderFallingPetals) {
  // The thresholds lie so low that the 30 points of one chain bring all three stars.
  DataDir d({{1, Level3("0", "0/9", "10/20/30")}, {2, Level3("0", "0/9", "10/20/30")}});
  Session s(d, "owned Stripes 0\n");
  ASSERT_EQ(s.sim->Run("select 1\n" + std::string(kPlay) + "wait 2\n"), 0) << s.lines.back();
  GameObject* popup = s.world().Find("CanvasGlobal")->Find("MenuComplete");
  ASSERT_TRUE(popup);
  // Added while the popup is still closed, so the watch is in place from the first frame the popup
  // is shown.
  auto* watch = popup->AddComponent<WinWatch>();
  ASSERT_EQ(s.sim->Run(std::string(kPaint) + kChain + "wait 3\n"), 0) << s.lines.back();
  ASSERT_EQ(s.Last("state"), "Win");
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k + 1);
    ASSERT_GE(watch->shownAt[k], 0);
    if (k > 0) {
      // Half a second between two stars. The tolerance covers the watch reading the clock just
      // once a frame.
      EXPECT_NEAR(watch->shownAt[k] - watch->shownAt[k - 1], 0.5, 0.05) << "one by one";
    }
    EXPECT_GT(watch->firstRise[k], 100) << "it comes in from above its slot";
    EXPECT_FLOAT_EQ(watch->lastRise[k], 0) << "and lands in its place";
    EXPECT_TRUE(watch->sparked[k]);
  }
  EXPECT_GT(watch->petalsFalling, 10u);
  int starSounds = 0, fanfares = 0;
  for (const auto& played : s.sim->engine().audio().played()) {
    // A prefix test, as the stars' clips differ in what follows star_. Each match adds one.
    starSounds += played.clip.rfind("star_", 0) == 0;
    fanfares += played.clip == "fanfare";
  }
  EXPECT_EQ(starSounds, 3);
  EXPECT_EQ(fanfares, 1) << "the popup opens with its fanfare";
  // Closing the popup takes the petals away with it.
  popup->SetActive(false);
  s.sim->Run("wait 0.1\n");
  EXPECT_FALSE(s.world().Find("Petals"));
}

// Notes whether its object was shown on any frame.
struct ShownWatch : Component {
  // A handle rather than a pointer, so an object destroyed meanwhile reads as not shown.
  Ref<GameObject> watched;
  int framesShown = 0;
  unsigned Phases() const override { return kLateUpdate; }
  void LateUpdate() override { framesShown += watched && watched->activeInHierarchy(); }
};

TEST(Screens, ALongChainShowsTheFlowerItWillMakeWhileItIsDrawn) {
  DataDir d({{1, Level3("0", "0/9", "1000/2000/3000")}});
  Session s(d, "owned Stripes 0\n");
  ASSERT_EQ(s.sim->Run("select 1\n" + std::string(kPlay) + "wait 2\n"), 0) << s.lines.back();
  GameObject* badge = s.world().Find("Level/ChainFlower")->Find("Badge");
  ASSERT_TRUE(badge);
  // On an object of its own: the badge is hidden most of the time, and a component on an inactive
  // object gets no updates.
  auto* watch = s.world().CreateObject("Watch")->AddComponent<ShownWatch>();
  watch->watched = badge;
  // The two upper rows get the same colour, six pieces in all, so the same board allows a chain of
  // five and one of six that adds only the square 0,1.
  const std::string paint = "paint 0,0 0\npaint 1,0 0\npaint 2,0 0\npaint 0,1 0\npaint 1,1 0\npaint 2,1 0\n"
                            "paint 0,2 1\npaint 1,2 2\npaint 2,2 1\n";
  // Five pieces launch nothing: no flower is announced.
  ASSERT_EQ(s.sim->Run(paint + "chain 0,0 1,0 2,0 2,1 1,1\n"), 0) << s.lines.back();
  EXPECT_EQ(watch->framesShown, 0);
  // The sixth lights a piece to launch a flower, and the flower shows until the chain goes.
  ASSERT_EQ(s.sim->Run(paint + "chain 0,0 1,0 2,0 2,1 1,1 0,1\n"), 0) << s.lines.back();
  EXPECT_GE(watch->framesShown, 1);
  EXPECT_FALSE(badge->activeInHierarchy()) << "gone once the chain is released";
}

TEST(Screens, LowMovesAlertReArmsAndTheTimeCounterTurnsRedOnce) {
  DataDir d({{1, Level3("0", "0/7", "1000/2000/3000")}, {2, Level3("0", "1/95", "1000/2000/3000")}});
  Session s(d, std::string("select 1\n") + kPlay);
  LevelManager* lm = s.sim->levelManager();
  Engine& e = s.sim->engine();
  GameObject* label = s.world().Find("Level/Canvas/Panel/Panel/Limit");
  ASSERT_TRUE(label);
  Text* text = label->GetComponent<Text>();
  // Counts over the whole session, so the alerts given in the steps below are running totals and
  // not the sounds of one step.
  auto plays = [&](const char* clip) {
    int n = 0;
    for (const auto& p : e.audio().played()) n += p.clip == clip;
    return n;
  };
  struct Step {
    int limit;
    const char* shown;
    bool red;
    int alerts;
  };
  // The alert sounds on reaching 5 and is silent at 4. The rise to 10 arms it again, so the next 5
  // brings the total to 2. Below zero the label stays red without another sound.
  for (const Step& st : {Step{7, "7", false, 0}, Step{6, "6", false, 0}, Step{5, "5", true, 1}, Step{4, "4", true, 1},
                         Step{10, "10", false, 1}, Step{5, "5", true, 2}, Step{-1, "-1", true, 2},
                         Step{123456, "123456", false, 2}}) {
    // Set directly instead of by playing moves; one frame is then enough for the label to follow.
    lm->Limit = st.limit;
    e.Frame();
    EXPECT_EQ(text->text, st.shown);
    EXPECT_EQ(text->color.g == 0 && text->color.b == 0, st.red) << st.limit;
    EXPECT_EQ(plays("alert"), st.alerts) << st.limit;
  }
  const Color c = Counter_::LimitColor();
  EXPECT_NEAR(c.r, 0.8392157f, 1e-6);
  EXPECT_NEAR(c.b, 0.7686275f, 1e-6);

  // The same counter now shows time: 95 becomes 01:35. The limit for turning red is 30 instead of
  // 5, and another clip is counted, so its total starts at 0.
  lm->limitType = LIMIT::TIME;
  for (const Step& st : {Step{95, "01:35", false, 0}, Step{31, "00:31", false, 0}, Step{30, "00:30", true, 1},
                         Step{29, "00:29", true, 1}}) {
    lm->Limit = st.limit;
    e.Frame();
    EXPECT_EQ(text->text, st.shown);
    EXPECT_EQ(text->color.g == 0 && text->color.b == 0, st.red) << st.limit;
    EXPECT_EQ(plays("timeOut"), st.alerts) << st.limit;
  }
  EXPECT_FLOAT_EQ(label->transform().localScale().x, 0.35f);
  EXPECT_FLOAT_EQ(label->GetComponent<RectTransform>()->anchoredPosition.x, -445);
}

TEST(Screens, GoalIconsAreSpacedAndCentredForOneToThreeTargets) {
  struct Case {
    std::string collect;
    std::vector<float> dialogX, panelX;
  };
  // Each icon lies at its index less half of the count minus one, times the spacing. With three
  // targets the dialog's 200 gives -200, 0 and 200, and the panel's 100 gives half of that.
  const Case cases[] = {
      {"COLLECT COUNT 3\nCOLLECT ITEMS 0\n", {0}, {0}},
      {"COLLECT COUNT 3/3\nCOLLECT ITEMS 0/1\n", {-100, 100}, {-50, 50}},
      {"COLLECT COUNT 3/3/3\nCOLLECT ITEMS 0/1/2\n", {-200, 0, 200}, {-100, 0, 100}},
  };
  for (const Case& c : cases) {
    DataDir d({{1, Level3("2", "0/9", "30/60/90", c.collect)}});
    Session s(d, "select 1\n");
    auto xs = [&](GameObject* area, float spacing) {
      std::vector<float> out;
      // A missing area gives an empty list, so the comparison fails with a message instead of the
      // test crashing.
      if (!area) return out;
      const float width = area->GetComponent<RectTransform>()->sizeDelta.x;
      // The area spans the gaps plus one icon's width of 100: three icons in the dialog need 500,
      // a single one 100.
      EXPECT_FLOAT_EQ(width, spacing * static_cast<float>(c.dialogX.size() - 1) + 100);
      for (size_t j = 0; j < area->children().size(); ++j) {
        GameObject* icon = area->children()[j];
        EXPECT_EQ(icon->name(), "Ingr" + std::to_string(j));
        out.push_back(icon->GetComponent<RectTransform>()->anchoredPosition.x);
      }
      return out;
    };
    EXPECT_EQ(xs(s.world().Find("CanvasGlobal/MenuPlay/Image/TargetIngr/TargetIngr"), 200), c.dialogX);
    // The dialog's icons show their menu count only; the panel's count label stays hidden there.
    for (GameObject* icon : s.world().Find("CanvasGlobal/MenuPlay/Image/TargetIngr/TargetIngr")->children()) {
      EXPECT_TRUE(icon->Find("CountIngrForMenu")->activeInHierarchy());
      EXPECT_FALSE(icon->Find("CountIngr")->activeInHierarchy());
    }
    // Goes on in the same session from the open dialog into the level, where the panel lays the
    // same targets out again.
    s.sim->Run(kPlay);
    EXPECT_EQ(xs(s.world().Find("Level/Canvas/Panel/Panel/Ingredients"), 100), c.panelX);
    GameObject* counter = s.world().Find("Level/Canvas/Panel/Panel/Ingredients/Ingr0/CountIngr");
    ASSERT_TRUE(counter);
    EXPECT_EQ(counter->GetComponent<Text>()->text, "0/3");
  }
}

TEST(Screens, MapLocksLevelsAfterOneWithoutStarsAndPlacesTheAvatar) {
  const std::string level = Level3("0", "0/5", "1000/2000/3000");
  DataDir d({{1, level}, {2, level}, {3, level}});
  Session s(d, "");
  Settings& st = s.sim->engine().settings();
  // Two stars for level 1 and none for level 2: level 2 is open because its predecessor has stars,
  // and level 3 is locked because level 2 has none.
  st.SetInt(InitScript::GetLevelKey(1), 2);
  LevelsMap* map = s.world().FindObjectOfType<LevelsMap>();
  ASSERT_TRUE(map);
  EXPECT_EQ(map->count(), 3);
  // The stars were saved after the map had been built, so it is switched off and on to take them
  // up.
  map->gameObject().SetActive(false);
  map->gameObject().SetActive(true);
  EXPECT_FALSE(map->IsLocked(2));
  EXPECT_TRUE(map->IsLocked(3));
  EXPECT_TRUE(map->Marker(1)->Find("Star2")->activeSelf());
  EXPECT_FALSE(map->Marker(1)->Find("Star3")->activeSelf());
  EXPECT_TRUE(map->Marker(3)->Find("Lock")->activeSelf());
  // The avatar stands at level 2, the last one that is not locked.
  const Vector3 avatar = s.world().Find("LevelsMap/Character")->transform().position();
  EXPECT_NEAR(avatar.x, map->MarkerPosition(2).x, 1e-4);
  s.sim->Run("select 3\n");
  EXPECT_EQ(Field(s.lines.back(), "popups"), "[]");
  s.sim->Run("select 2\n");
  EXPECT_EQ(Field(s.lines.back(), "popups"), "[\"MenuPlay\"]");
  EXPECT_EQ(st.GetInt("OpenLevel"), 2);
}

TEST(Screens, BadSettingsFileIsRefusedWithItsLine) {
  const std::string good = DefaultSettings();
  struct Case {
    std::string text;
    int line;
    const char* fragment;
  };
  // The line numbers follow from the good text, taken to have n line breaks. A key added directly
  // after it is on line n + 1; with an empty line in between it is on n + 2. A key that is missing
  // altogether belongs to no line and is reported as 0.
  const Case cases[] = {
      {"FailedCost = 12\nnonsense\n" + good, 2, "expected key = value"},
      {"FailedCost = twelve\n", 1, "bad value for \"FailedCost\""},
      {good + "\nFailedCost = 3\n", static_cast<int>(std::count(good.begin(), good.end(), '\n')) + 2, "repeats"},
      {good + "gemPack9 = 1, 1\n", static_cast<int>(std::count(good.begin(), good.end(), '\n')) + 1, "unknown key"},
      {"FailedCost = 12\n", 0, "missing key"},
  };
  for (const Case& c : cases) {
    // Fresh objects for each case, so no values or error are left over from the one before.
    GameSettings gs;
    SettingsError err;
    EXPECT_FALSE(ParseGameSettings(c.text, gs, err));
    EXPECT_EQ(err.line, c.line) << err.Text();
    EXPECT_NE(err.message.find(c.fragment), std::string::npos) << err.Text();
  }
  DataDir d({{1, Level3("0", "0/5", "1000/2000/3000")}}, "FailedCost = 12\ngemPack1 = 1, 0.99\n");
  Session s(d, "select 1\n");
  EXPECT_EQ(s.status, 2);
  EXPECT_EQ(Field(s.lines.back(), "event"), "error");
  EXPECT_EQ(Field(s.lines.back(), "line"), "2");
  GameSettings gs;
  SettingsError err;
  EXPECT_TRUE(ParseGameSettings(good, gs, err)) << err.Text();
  // The second pack holds 50 gems, the number the purchase test expects to be waiting after a tap
  // on Pack2.
  EXPECT_EQ(gs.gemsProducts[1].count, 50);
}

TEST(Screens, StartScreenPlayOpensTheGameScene) {
  Engine e(test::QuietConfig());
  RegisterGameScenes(e, nullptr);
  ASSERT_TRUE(e.LoadSceneNow("main"));
  // The click shows the loading sign at once, but the start scene is still there until the frame
  // ends, which is why the sign can be looked up before Frame.
  EXPECT_TRUE(e.ui().ClickPath("Canvas/Play"));
  EXPECT_TRUE(e.world().Find("Canvas/Play/Loading"));
  e.Frame();
  EXPECT_EQ(e.activeScene(), "game");
  for (const char* path : {"CanvasGlobal", "Level/Canvas", "Level/GameField", "LevelsMap/Levels/Level1"})
    EXPECT_TRUE(e.world().Find(path)) << path;
}

TEST(Screens, HelpPicturesStopAtTheEnds) {
  Engine e(test::QuietConfig());
  GameObject* o = e.world().CreateObject("Picture");
  auto* t = o->AddComponent<Tutorial>();
  t->image = o->AddComponent<Image>();
  // Three separate sprites, so that comparing pointers tells which picture is shown.
  for (int i = 0; i < 3; ++i) t->sprites.push_back(std::make_shared<Sprite>());
  // Each pair holds whether to go forward and the index expected afterwards. The first step goes
  // back from 0 and the fourth forward from 2; both must stay where they are instead of wrapping
  // round.
  const std::vector<std::pair<bool, int>> steps = {{false, 0}, {true, 1}, {true, 2}, {true, 2}, {false, 1}, {false, 0}};
  for (auto [next, index] : steps) {
    next ? t->Next() : t->Back();
    EXPECT_EQ(t->i, index);
    EXPECT_EQ(t->image->sprite, t->sprites[static_cast<size_t>(index)]);
  }
}

}  // namespace
}  // namespace bc
