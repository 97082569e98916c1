/*
 * Builds small boards from level text, turns chosen pieces into specials by hand, and checks which
 * pieces go, change kind or colour, or light up. Most tests follow one path: make a board, set
 * colours and kinds, keep weak references to the pieces, trigger the effect, run frames and
 * compare. The references matter because refills put new pieces into the same cells, so a look at
 * the board alone would not tell a survivor from a newcomer. Expected pictures are rows of
 * characters, top row first, while cells are addressed column first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "match/HighlightManager.h"
#include "platform/audio.h"
#include "tests/board_fixture.h"

namespace bc {
namespace {

std::string Level(int cols, int rows, const std::vector<std::string>& grid, int colors = 3) {
  std::string text = "MODE 0\nSIZE " + std::to_string(cols) + "/" + std::to_string(rows) +
                     "\nLIMIT 0/10\nCOLOR LIMIT " + std::to_string(colors) + "\nSTARS 10/20/30\nCAGE 5\n";
  for (const std::string& row : grid) text += row + "\n";
  return text;
}

using test::PlainRows;

// Writes the kind straight into the piece, bypassing NextType, so it holds before any frame has
// run.
void MakeKind(Item* it, ItemsTypes kind) { it->CurrentType = it->debugType = kind; }

const auto H = ItemsTypes::HORIZONTAL_STRIPPED;
const auto V = ItemsTypes::VERTICAL_STRIPPED;
using Placed = std::tuple<int, int, ItemsTypes>;
using Cells = std::vector<std::pair<int, int>>;

// Every piece of the board, by cell, so that removed ones read as gone after refills.
std::vector<std::vector<Ref<Item>>> Snapshot(const test::Board& b) {
  // Indexed by row, then column, the reverse of At: snap[2][0] is the piece of At(0, 2).
  std::vector<std::vector<Ref<Item>>> out(static_cast<size_t>(b.lm->maxRows));
  for (int r = 0; r < b.lm->maxRows; ++r)
    for (int c = 0; c < b.lm->maxCols; ++c) out[static_cast<size_t>(r)].emplace_back(b.At(c, r));
  return out;
}

// 'x' where the piece of the snapshot is gone, 'o' where it lives.
std::vector<std::string> Gone(const std::vector<std::vector<Ref<Item>>>& snap) {
  std::vector<std::string> out;
  for (const auto& row : snap) {
    std::string s;
    // A reference turns null once its piece is destroyed; a piece that only fell to another cell
    // still reads as 'o'.
    for (const Ref<Item>& it : row) s += it ? 'o' : 'x';
    out.push_back(s);
  }
  return out;
}

// Places and chain cells are column, row. The last chain cell decides where the stripes fire, and
// gone lists every piece lost, those of the chain included.
struct ChainCase {
  const char* name;
  std::vector<Placed> specials;
  Cells chain;
  std::vector<std::string> gone;
};

// The test library finds this overload through the type's namespace and prints the case's name
// instead of its raw bytes.
void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

class SpecialChain : public testing::TestWithParam<ChainCase> {};

TEST_P(SpecialChain, FiresTheGatheredStripesThroughTheLastPiece) {
  const ChainCase& c = GetParam();
  test::Board b(Level(5, 5, PlainRows(5, 5)));
  ASSERT_TRUE(b.loaded);
  // Everything starts in colour 1, then the chain's cells turn to colour 0, so the chain is the
  // only group of its colour.
  b.SetColors({"11111", "11111", "11111", "11111", "11111"});
  for (auto [col, row] : c.chain) b.At(col, row)->SetColor(0);
  for (const auto& [col, row, kind] : c.specials) MakeKind(b.At(col, row), kind);
  // Taken after the setup and before the chain, so it holds exactly the pieces the chain can
  // remove.
  const auto snap = Snapshot(b);
  b.Chain(c.chain);
  ASSERT_TRUE(b.RunUntilRest());
  EXPECT_EQ(Gone(snap), c.gone);
}

// In the second case the stripe stands at (0, 0) but the chain ends at (2, 2): row 2 goes, and row
// 0 loses only its chain piece. In the third, two horizontals ending at (2, 1) clear row 1 and
// column 2, although neither stripe is vertical.
INSTANTIATE_TEST_SUITE_P(
    SpecialChains, SpecialChain,
    testing::Values(
        ChainCase{"VerticalClearsTheLastPiecesColumn", {{0, 0, V}}, {{0, 0}, {1, 0}, {2, 0}},
                  {"xxxoo", "ooxoo", "ooxoo", "ooxoo", "ooxoo"}},
        ChainCase{"HorizontalClearsTheLastPiecesRow", {{0, 0, H}}, {{0, 0}, {1, 1}, {2, 2}},
                  {"xoooo", "oxooo", "xxxxx", "ooooo", "ooooo"}},
        ChainCase{"TwoHorizontalsClearRowAndColumn", {{0, 0, H}, {1, 0, H}}, {{0, 0}, {1, 0}, {2, 1}},
                  {"xxxoo", "xxxxx", "ooxoo", "ooxoo", "ooxoo"}}),
    [](const testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

// The highlighted cells as 'x'.
std::vector<std::string> Lit(const test::Board& b) {
  std::vector<std::string> out;
  for (int r = 0; r < b.lm->maxRows; ++r) {
    std::string s;
    for (int c = 0; c < b.lm->maxCols; ++c) s += b.Cell(c, r)->hightlighted ? 'x' : '.';
    out.push_back(s);
  }
  return out;
}

TEST(HighlightManager, PreviewsTheLinesThroughTheLastPieceAndWhatTheyCross) {
  test::Board b(Level(5, 4, PlainRows(5, 4)));
  ASSERT_TRUE(b.loaded);
  MakeKind(b.At(1, 0), H);
  MakeKind(b.At(3, 0), V);
  MakeKind(b.At(1, 2), V);
  MakeKind(b.At(1, 3), H);
  // Selection and highlight state belong to the engine and carry over from call to call, so the
  // steps start from a cleared one.
  HighlightManager::StopAndClearAll(b.e);
  struct Step {
    const char* what;
    Cells cells;  // select: the piece; deselect: the piece taken off, then the new last one
    std::vector<std::string> lit;
  };
  // Each step builds on the one before. Selecting (1, 0) lights row 0, which crosses the vertical
  // at (3, 0) and so adds column 3. Selecting (1, 2) lights row 2 and column 1; the horizontal at
  // (1, 3) adds row 3, while the one at (1, 0), already selected, does not add row 0. The deselect
  // steps must bring back the earlier pictures exactly.
  const std::vector<Step> steps{
      {"select", {{0, 0}}, {".....", ".....", ".....", "....."}},
      // A horizontal stripe previews the row of the piece under the pointer and the column it crosses.
      {"select", {{1, 0}}, {"xxxxx", "...x.", "...x.", "...x."}},
      {"select", {{2, 1}}, {".....", "xxxxx", ".....", "....."}},
      // Two stripes: the cross through the last piece, and the row of the stripe its column crosses.
      {"select", {{1, 2}}, {".x...", ".x...", "xxxxx", "xxxxx"}},
      {"deselect", {{1, 2}, {2, 1}}, {".....", "xxxxx", ".....", "....."}},
      {"deselect", {{2, 1}, {1, 0}}, {"xxxxx", "...x.", "...x.", "...x."}},
      {"deselect", {{1, 0}, {0, 0}}, {".....", ".....", ".....", "....."}},
  };
  for (const Step& s : steps) {
    if (std::string(s.what) == "select")
      HighlightManager::SelectItem(b.e, b.At(s.cells[0].first, s.cells[0].second));
    else
      HighlightManager::DeselectItem(b.e, b.At(s.cells[0].first, s.cells[0].second),
                                     b.At(s.cells[1].first, s.cells[1].second));
    EXPECT_EQ(Lit(b), s.lit) << s.what << " " << s.cells[0].first << "," << s.cells[0].second;
  }
  // Lights a row and a crossed column again, as the last deselect left nothing for the clearing to
  // put out.
  HighlightManager::SelectItem(b.e, b.At(1, 0));
  HighlightManager::StopAndClearAll(b.e);
  EXPECT_TRUE(HighlightManager::extraItems(b.e).empty());
  EXPECT_EQ(Lit(b), (std::vector<std::string>{".....", ".....", ".....", "....."}));
}

TEST(SpecialHighlight, LevelClearOnlyForBoosts) {
  test::Board b(Level(3, 2, PlainRows(3, 2)));
  ASSERT_TRUE(b.loaded);
  // The lit cell and the listed piece are deliberately in different places: clearing has to reset
  // the cells themselves as well as empty the list.
  b.Cell(1, 1)->HighLight(true, 0.5f);
  b.lm->highlightedItems.emplace_back(b.At(0, 0));
  b.lm->ClearHighlight(false);
  EXPECT_TRUE(b.Cell(1, 1)->hightlighted);
  EXPECT_EQ(b.lm->highlightedItems.size(), 1u);
  b.lm->ClearHighlight(true);
  EXPECT_FALSE(b.Cell(1, 1)->hightlighted);
  EXPECT_TRUE(b.lm->highlightedItems.empty());
}

// Counts the end-of-cascade broadcast that every object under the board receives.
class CascadeProbe : public Component {
 public:
  int ends = 0;
  CascadeProbe() {
    Bind("BombTick", [this](const MessageArg&) { ++ends; });
  }
};

// From column 3, columns 3 and 2 go first, then 4 and 1, then 5 and 0, then 6 alone. From column 0
// there is no left side, and the sweep takes seven steps.
TEST(SpecialDoubleBomb, SweepsOutwardAColumnPerStepAndCascadesOnce) {
  for (int from : {0, 3}) {
    test::Board b(Level(7, 3, PlainRows(7, 3)));
    ASSERT_TRUE(b.loaded);
    // The probe hangs under the game field because the broadcast reaches the objects below it.
    auto* probe = b.e.world().CreateObject("Probe", b.lm->GameField.get())->AddComponent<CascadeProbe>();
    const auto snap = Snapshot(b);
    std::map<int, uint64_t> hit;  // column -> frame in which its pieces went
    const uint64_t start = b.e.clock().frameCount();
    b.lm->DestroyDoubleBomb(from);
    for (int f = 0; f < 300; ++f) {
      for (int col = 0; col < 7; ++col) {
        const bool all = std::all_of(snap.begin(), snap.end(), [col](const auto& row) {
          const Ref<Item>& it = row[static_cast<size_t>(col)];
          // A piece counts as hit as soon as it is marked for destruction, since its object may
          // live on for some frames.
          return !it || it->destroying;
        });
        // Keeps the first frame only; later frames would find the column's old pieces still gone
        // and overwrite it.
        if (all && !hit.count(col)) hit[col] = b.e.clock().frameCount() - start;
      }
      b.e.Frame();
    }
    ASSERT_EQ(hit.size(), 7u) << from;
    // Distance in steps: the right side starts at from, the left at from - 1. With from = 3,
    // column 3 gives 0 and column 2 gives 3 - 1 - 2 = 0.
    auto stepOf = [from](int col) { return col >= from ? col - from : from - 1 - col; };
    for (int a = 0; a < 7; ++a)
      for (int c = 0; c < 7; ++c) {
        if (stepOf(a) < stepOf(c)) {
          EXPECT_LT(hit[a], hit[c]) << from << ": " << a << " before " << c;
        } else if (stepOf(a) == stepOf(c)) {
          EXPECT_EQ(hit[a], hit[c]) << from << ": " << a << " with " << c;
        }
      }
    // The first column is hit within the call itself, before any frame runs.
    EXPECT_EQ(hit[from], 0u);
    EXPECT_TRUE(b.RunUntilRest());
    // One broadcast for the whole sweep, not one per column.
    EXPECT_EQ(probe->ends, 1) << from;
    for (int col = 0; col < 7; ++col) EXPECT_NE(b.At(col, 2), nullptr);
  }
}

TEST(SpecialRecolour, RecoloursAThirdOfThePiecesOneAtATime) {
  test::Board b(Level(7, 7, PlainRows(7, 7)));
  ASSERT_TRUE(b.loaded);
  const std::vector<GameObject*> pieces = b.e.world().FindGameObjectsWithTag("Item");
  ASSERT_EQ(pieces.size(), 49u);
  // Colour 5 is outside the level's three, yet still forms chains, so the board is never regenerated.
  for (GameObject* o : pieces) o->GetComponent<Item>()->COLOR = 5;
  // Besides counting, checks on each call that all recoloured pieces share one colour and that
  // each shows that colour's sprite.
  auto recoloured = [&] {
    std::set<int> colours;
    int n = 0;
    for (GameObject* o : pieces)
      if (Item* it = o->GetComponent<Item>(); it->COLOR != 5) {
        ++n;
        colours.insert(it->COLOR);
        EXPECT_EQ(it->sprRenderer->sprite, it->items[static_cast<size_t>(it->COLOR)]);
      }
    EXPECT_LE(colours.size(), 1u);
    return n;
  };
  b.lm->SetColorToRandomItems();
  // The call only starts the work; the colours change in the frames that follow.
  EXPECT_EQ(recoloured(), 0);
  int last = 0;
  for (int f = 0; f < 60; ++f) {
    b.e.Frame();
    const int now = recoloured();
    // At most one more piece per frame. A jump of two would mean that several were recoloured
    // together.
    EXPECT_LE(now - last, 1);
    last = now;
  }
  // A third of 49, rounded down: 49 / 3 = 16.
  EXPECT_EQ(last, 16);
}

// Of nine pieces six are ruled out: a stripe, one about to change kind, one being destroyed, a
// caged one, an ingredient and a bomb. The bottom row remains, so asking for five returns three,
// without repeats.
TEST(SpecialRandomItems, DrawsOnlyEligiblePiecesOnce) {
  test::Board b(Level(3, 3, {"11 11 11", "13 11 11", "11 11 11"}));
  ASSERT_TRUE(b.loaded);
  MakeKind(b.At(0, 0), H);
  b.At(1, 0)->NextType = ItemsTypes::PACKAGE;  // a flower's target
  b.At(2, 0)->destroying = true;
  MakeKind(b.At(1, 1), ItemsTypes::INGREDIENT);
  MakeKind(b.At(2, 1), ItemsTypes::BOMB);
  const std::set<Item*> eligible{b.At(0, 2), b.At(1, 2), b.At(2, 2)};  // (0, 1) is caged
  EXPECT_TRUE(b.lm->GetRandomItems(0).empty());
  // The draw is random, so it is repeated to give a wrong pick more chances to show.
  for (int i = 0; i < 10; ++i) {
    const std::vector<Item*> five = b.lm->GetRandomItems(5);
    EXPECT_EQ(five.size(), 3u);
    EXPECT_EQ(std::set<Item*>(five.begin(), five.end()), eligible);
    const std::vector<Item*> two = b.lm->GetRandomItems(2);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_NE(two[0], two[1]);
    EXPECT_TRUE(eligible.count(two[0]) && eligible.count(two[1]));
  }
  // With the mark removed, (2, 0) is a plain piece again and must stay out of the list. So must
  // (1, 0), whose special kind is still only its next one.
  b.At(2, 0)->destroying = false;
  const std::vector<Item*> extra = b.lm->GetAllExtraItems();
  EXPECT_EQ(std::set<Item*>(extra.begin(), extra.end()), (std::set<Item*>{b.At(0, 0), b.At(1, 1), b.At(2, 1)}));
}

struct PartnerCase {
  const char* name;
  ItemsTypes partner;
  // What the pieces of the partner's colour end as: gone, or their kinds.
  bool destroyed;
  // The kinds a piece may end as, any one of them per piece. Left empty where the test does not
  // read it: for destroyed pieces and for the timed bomb.
  std::set<ItemsTypes> kinds;
};

void PrintTo(const PartnerCase& c, std::ostream* os) { *os << c.name; }

class SpecialColourBomb : public testing::TestWithParam<PartnerCase> {};

TEST_P(SpecialColourBomb, ActsOnEveryPieceOfThePartnersColour) {
  const PartnerCase& c = GetParam();
  test::Board b(Level(4, 3, PlainRows(4, 3)));
  ASSERT_TRUE(b.loaded);
  // Colour 1 stands at (1, 0), (0, 1), (3, 1) and (2, 2), so four pieces, the partner among them,
  // are affected and seven others must stay plain.
  b.SetColors({"0120", "1201", "2012"});
  Item* bomb = b.At(0, 0);
  MakeKind(bomb, ItemsTypes::CHOCOBOMB);
  bomb->COLOR = kChocoBombColor;
  Item* partner = b.At(1, 0);
  MakeKind(partner, c.partner);
  std::vector<Ref<Item>> same, others;
  // Sorted before the bomb acts, because refills would add pieces that were never part of the
  // swap.
  for (Item* it : b.lm->GetItems())
    if (it != bomb) (it->COLOR == 1 ? same : others).emplace_back(it);
  const Ref<Item> bombRef = bomb;
  bomb->CheckChocoBomb(bomb, partner);
  b.RunSeconds(1.5);
  EXPECT_FALSE(bombRef);
  for (const Ref<Item>& it : others) EXPECT_TRUE(it && it->CurrentType == ItemsTypes::NONE);
  for (const Ref<Item>& it : same) {
    if (c.destroyed) {
      EXPECT_FALSE(it);
    } else if (c.partner == ItemsTypes::BOMB) {
      ASSERT_TRUE(it);
      // A timed bomb as partner is the exception: it stays what it was and its colour is left
      // alone, so only the colour bomb is used up.
      EXPECT_EQ(it->CurrentType, it == partner ? ItemsTypes::BOMB : ItemsTypes::NONE);
    } else {
      ASSERT_TRUE(it);
      EXPECT_TRUE(c.kinds.count(it->CurrentType)) << Name(it->CurrentType);
    }
  }
}

// A striped partner may turn its colour into either direction, so both kinds are accepted whatever
// the partner's own was.
INSTANTIATE_TEST_SUITE_P(
    SpecialColourBombs, SpecialColourBomb,
    testing::Values(PartnerCase{"Plain", ItemsTypes::NONE, true, {}},
                    PartnerCase{"Striped", V, false, {V, H}},
                    PartnerCase{"Package", ItemsTypes::PACKAGE, false, {ItemsTypes::PACKAGE}},
                    PartnerCase{"TimedBomb", ItemsTypes::BOMB, false, {}}),
    [](const testing::TestParamInfo<PartnerCase>& info) { return std::string(info.param.name); });

// One effect object serves both directions: unturned for a row, turned by 90 degrees for a column.
// It has to be gone after 1.1 seconds.
TEST(SpecialStripes, LineEffectTurnsForAColumnAndGoesAfterASecond) {
  for (auto [horizontal, angle] : {std::pair{true, 0.0f}, std::pair{false, 90.0f}}) {
    test::Board b(Level(3, 1, PlainRows(3, 1)));
    ASSERT_TRUE(b.loaded);
    b.lm->StrippedShow(&b.At(1, 0)->gameObject(), horizontal);
    GameObject* fx = b.e.world().Find("StripesEffect");
    ASSERT_NE(fx, nullptr);
    EXPECT_FLOAT_EQ(fx->transform().rotationZ(), angle);
    EXPECT_FLOAT_EQ(fx->transform().position().x, b.At(1, 0)->transform().position().x);
    b.RunSeconds(1.1);
    EXPECT_EQ(b.e.world().Find("StripesEffect"), nullptr);
  }
}

TEST(SpecialColourMix, ItsAnimationEventsRecolourAndResumePlay) {
  test::Board b(Level(3, 3, PlainRows(3, 3)));
  ASSERT_TRUE(b.loaded);
  for (GameObject* o : b.e.world().FindGameObjectsWithTag("Item")) o->GetComponent<Item>()->COLOR = 5;
  // Play is blocked by hand, so the return to Playing below can be credited to the effect's own
  // events.
  b.lm->gameStatus(GameState::BlockedGame);
  // Drops sounds from loading the board, which could otherwise pass for the effect's.
  b.e.audio().clearPlayed();
  Ref<GameObject> mix = b.e.world().Instantiate("Prefabs/Effects/colorful_mix", Vector3::zero());
  ASSERT_TRUE(mix);
  b.RunSeconds(2.5);
  EXPECT_FALSE(mix);
  EXPECT_EQ(b.lm->gameStatus(), GameState::Playing);
  int recoloured = 0;
  for (GameObject* o : b.e.world().FindGameObjectsWithTag("Item")) recoloured += o->GetComponent<Item>()->COLOR != 5;
  // The same third as above: 9 / 3 = 3.
  EXPECT_EQ(recoloured, 3);
  std::vector<std::string> played;
  for (const Audio::Played& p : b.e.audio().played()) played.push_back(p.clip);
  for (const char* clip : {"boostBomb", "boostColorReplace", "explosion"})
    EXPECT_NE(std::find(played.begin(), played.end(), clip), played.end()) << clip;
}

}  // namespace
}  // namespace bc
