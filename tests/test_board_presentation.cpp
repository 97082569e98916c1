/*
 * Checks how a loaded board is shown: the border around its cells, clipping of dropping pieces,
 * the slide into view, the camera fit, and the backdrop and tray. Levels are built from text, and
 * the border tests read the "outline" children of each cell, reducing them to image, position and
 * turn so that expected pieces can be written as short tables. Camera tests set the screen size
 * first and then ask for the fit, because the fit depends on the shape of the screen. Scenery
 * tests change the board or level and run a frame before looking.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "platform/render.h"
#include "match/Item.h"
#include "tests/board_fixture.h"
#include "ui/BoardScenery.h"

namespace bc {
namespace {

// The width is taken from the first row, so the rows must hold equally many tokens and there must
// be at least one.
std::string LevelText(const std::vector<std::string>& rows, int mode = 0) {
  std::istringstream first(rows.front());
  int cols = 0;
  for (std::string t; first >> t;) ++cols;
  std::string text = "MODE " + std::to_string(mode) + "\nSIZE " + std::to_string(cols) + "/" +
                     std::to_string(rows.size()) + "\nLIMIT 0/10\nCOLOR LIMIT 3\nSTARS 10/20/30\n";
  // Collection targets that are already met, so no piece turns into an ingredient.
  if (mode == static_cast<int>(Target::COLLECT)) text += "COLLECT COUNT 0/0/0/0\nCOLLECT ITEMS 0/1/2/3\n";
  for (const std::string& r : rows) text += r + "\n";
  return text;
}

std::vector<std::string> Plain(int cols, int rows) {
  std::vector<std::string> grid(static_cast<size_t>(rows));
  for (auto& r : grid)
    for (int c = 0; c < cols; ++c) r += c ? " 11" : "11";
  return grid;
}

// One border piece as drawn: which image, where on its cell, turned how far.
struct Piece {
  char image;  // 's' straight, 'i' inner corner, 'o' outer corner
  float x, y;
  // In degrees around z. Full turns make no difference to Same, so -90 in a table matches 270 on
  // the object.
  float rot;
};

std::ostream& operator<<(std::ostream& os, const Piece& p) {
  return os << p.image << "(" << p.x << "," << p.y << ")@" << p.rot;
}

bool Same(const Piece& a, const Piece& b) {
  // The inner remainder can be negative, so 360 is added before the second one brings the
  // difference into 0 to 360.
  const float turn = std::fmod(std::fmod(a.rot - b.rot, 360.0f) + 360.0f, 360.0f);
  // A difference just below zero ends up just below 360, as -0.0001 becomes 359.9999, so both ends
  // of the range count as equal.
  return a.image == b.image && std::fabs(a.x - b.x) < 1e-4f && std::fabs(a.y - b.y) < 1e-4f &&
         (turn < 1e-3f || turn > 360 - 1e-3f);
}

// Keeps the order of the cell's children, so the expected tables must list pieces in the order in
// which they were made.
std::vector<Piece> Border(const test::Board& b, int col, int row) {
  std::vector<Piece> out;
  Square* s = b.Cell(col, row);
  for (GameObject* child : s->gameObject().children()) {
    if (child->name() != "outline") continue;
    auto* r = child->GetComponent<SpriteRenderer>();
    EXPECT_NE(r, nullptr);
    // The failed expectation above does not stop the helper, so it has to step over the piece
    // before using the renderer.
    if (!r) continue;
    EXPECT_EQ(r->sortingOrder, 1);
    EXPECT_EQ(child->transform().localScale(), Vector3(2, 2, 2));  // cells of 1.2, as the art is drawn for
    // An image that is none of the three becomes '?', which no expected piece uses, so it fails
    // the comparison.
    const char image = r->sprite == b.lm->outline1 ? 's' : r->sprite == b.lm->outline2 ? 'i'
                       : r->sprite == b.lm->outline3 ? 'o' : '?';
    const Vector3 p = child->transform().localPosition();
    out.push_back({image, p.x, p.y, child->transform().localEulerAngles().z});
  }
  return out;
}

void ExpectBorder(const test::Board& b, int col, int row, const std::vector<Piece>& expected) {
  const std::vector<Piece> got = Border(b, col, row);
  std::ostringstream msg;
  msg << "cell " << col << "," << row << " got";
  for (const Piece& p : got) msg << " " << p;
  // This ends the helper on a different number of pieces, before the loop below would index past
  // the shorter list.
  ASSERT_EQ(got.size(), expected.size()) << msg.str();
  for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(Same(got[i], expected[i])) << msg.str() << " want " << expected[i];
}

int BorderCount(const test::Board& b) {
  int n = 0;
  for (Square* s : b.lm->GetSquares()) n += static_cast<int>(Border(b, s->col, s->row).size());
  return n;
}

// ---- Border

TEST(Outline, RectangleHasOneStraightPerEdgeCellAndDoubledCorners) {
  test::Board b(LevelText(Plain(4, 3)));
  ASSERT_TRUE(b.loaded);
  const float e = 0.65f, c = 0.01f;
  // A corner cell belongs to two sides, and each side draws its own corner piece in the same
  // place.
  ExpectBorder(b, 0, 0, {{'o', -c, c, 180}, {'o', -c, c, 180}});
  ExpectBorder(b, 3, 0, {{'o', c, c, 90}, {'o', c, c, 90}});
  ExpectBorder(b, 0, 2, {{'o', -c, -c, -90}, {'o', -c, -c, -90}});
  ExpectBorder(b, 3, 2, {{'o', c, -c, 0}, {'o', c, -c, 0}});
  ExpectBorder(b, 0, 1, {{'s', -e, 0, 0}});
  ExpectBorder(b, 1, 2, {{'s', 0, -e, 90}});
  ExpectBorder(b, 2, 2, {{'s', 0, -e, 90}});
  ExpectBorder(b, 3, 1, {{'s', e, 0, 180}});
  ExpectBorder(b, 1, 0, {{'s', 0, e, 270}});
  ExpectBorder(b, 2, 0, {{'s', 0, e, 270}});
  ExpectBorder(b, 1, 1, {});
  ExpectBorder(b, 2, 1, {});
  // Four corners with two pieces each make 8, and the six other edge cells add one straight each:
  // two on top, two below, one on either side.
  EXPECT_EQ(BorderCount(b), 14);
}

struct HoleCase {
  const char* name;
  std::vector<std::string> grid;  // 3 x 3, the hole at (1, 1)
  std::vector<Piece> hole;
};

TEST(Outline, HoleDrawsItsInnerCornersOrElseItsStraightEdges) {
  // Straights drawn from a hole sit at 0.55 from its centre, those drawn from a filled edge cell
  // at 0.65.
  const float s = 0.55f;
  // Two filled sides that meet give an inner corner: left and top one at 0 degrees, left and
  // bottom one at 90. Straights appear only if no such pair exists, so left, top and bottom
  // together yield two corners and no straight.
  const std::vector<HoleCase> cases = {
      {"surrounded", {"11 11 11", "11 00 11", "11 11 11"}, {{'i', 0, 0, 0}, {'i', 0, 0, 180}, {'i', 0, 0, 270}, {'i', 0, 0, 90}}},
      {"above and below", {"11 11 11", "00 00 00", "11 11 11"}, {{'s', 0, s, 90}, {'s', 0, -s, 90}}},
      {"left and right", {"11 00 11", "11 00 11", "11 00 11"}, {{'s', -s, 0, 0}, {'s', s, 0, 0}}},
      {"left and top", {"11 11 11", "11 00 00", "11 00 11"}, {{'i', 0, 0, 0}}},
      {"left and bottom", {"11 00 11", "11 00 00", "11 11 11"}, {{'i', 0, 0, 90}}},
      {"left, top and bottom", {"11 11 11", "11 00 00", "11 11 11"}, {{'i', 0, 0, 0}, {'i', 0, 0, 90}}},
      {"top only", {"11 11 11", "00 00 00", "11 00 11"}, {{'s', 0, s, 90}}},
  };
  for (const HoleCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::Board b(LevelText(c.grid));
    ASSERT_TRUE(b.loaded);
    ExpectBorder(b, 1, 1, c.hole);
  }
}

TEST(Outline, HoleOnTheEdgeTakesTheBorderCellBeyondItAsOpen) {
  test::Board b(LevelText({"11 11 11", "00 00 00", "11 11 11"}));
  ASSERT_TRUE(b.loaded);
  // The missing cell on the left adds neither a straight nor a corner: the result equals that of
  // an inner hole with filled cells above and below.
  ExpectBorder(b, 0, 1, {{'s', 0, 0.55f, 90}, {'s', 0, -0.55f, 90}});
  ExpectBorder(b, 2, 1, {{'s', 0, 0.55f, 90}, {'s', 0, -0.55f, 90}});
}

TEST(Outline, InnerCellGetsAnOuterCornerWhereAQuarterIsOpen) {
  const float q = 0.015f;
  {
    test::Board b(LevelText({"00 00 11 11", "00 11 11 11", "11 11 11 11", "11 11 11 11"}));
    ASSERT_TRUE(b.loaded);
    // Above, left and the diagonal between them are holes, so just the upper left quarter is open
    // and gets one corner. Cell (2, 2) has filled cells on all eight sides and gets nothing.
    ExpectBorder(b, 1, 1, {{'o', -q, q, 180}});
    ExpectBorder(b, 2, 2, {});
  }
  {
    // The single filled cell is set two cells in from the edge, so it is treated as an inner cell
    // and not as part of the board's sides.
    test::Board b(LevelText({"00 00 00 00 00", "00 00 00 00 00", "00 00 11 00 00", "00 00 00 00 00", "00 00 00 00 00"}));
    ASSERT_TRUE(b.loaded);
    ExpectBorder(b, 2, 2, {{'o', -q, q, 180}, {'o', q, q, 90}, {'o', -q, -q, 270}, {'o', q, -q, 0}});
  }
}

TEST(Outline, OneColumnBoardIsWalkedOnBothSides) {
  test::Board b(LevelText({"11", "11", "11"}));
  ASSERT_TRUE(b.loaded);
  // The only column is the leftmost and the rightmost at once, so the middle cell gets a straight
  // on either side.
  ExpectBorder(b, 0, 1, {{'s', -0.65f, 0, 0}, {'s', 0.65f, 0, 180}});
  EXPECT_EQ(Border(b, 0, 0).size(), 3u);  // left, right and top walks
  EXPECT_EQ(Border(b, 0, 2).size(), 3u);  // left, bottom and right walks
  for (const Piece& p : Border(b, 0, 0)) EXPECT_EQ(p.image, 'o');
}

// The frame's pieces as world rectangles (each sprite's bounds through its transform).
std::vector<Rect> FrameRects(const test::Board& b) {
  // Holds only the "outline" children, over all cells including holes.
  std::vector<Rect> out;
  for (Square* s : b.lm->GetSquares())
    for (GameObject* child : s->gameObject().children()) {
      if (child->name() != "outline") continue;
      const auto* r = child->GetComponent<SpriteRenderer>();
      const Rect l = r->localBounds();
      const Transform::Matrix m = child->transform().localToWorld();
      float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
      // Pieces are turned, so all four corners are transformed and their extremes taken; two
      // opposite corners of the local rectangle would not do in general.
      for (Vector2 c : {Vector2{l.x, l.y}, Vector2{l.x + l.width, l.y}, Vector2{l.x, l.y + l.height},
                        Vector2{l.x + l.width, l.y + l.height}}) {
        const Vector3 w = m.Apply({c.x, c.y, 0});
        x0 = std::min(x0, w.x), y0 = std::min(y0, w.y), x1 = std::max(x1, w.x), y1 = std::max(y1, w.y);
      }
      out.push_back({x0, y0, x1 - x0, y1 - y0});
    }
  return out;
}

// The widest boards fill the width the camera fit gives them: their frame
// stays inside the view on a portrait screen and meets the cells' edges.
TEST(Outline, FrameOfTheWidestBoardsStaysInTheViewAndMeetsTheCells) {
  // Nine columns are the tightest case: the fit needs 4.8 * 1280 / 720 + 1.5 = 10.03, just under
  // the default 10.05. Half the view is then about 5.65 wide and half the cells 5.4, which leaves
  // about 0.25 for the frame.
  for (int cols : {9, 8, 7}) {
    SCOPED_TRACE(std::to_string(cols) + " columns");
    test::Board b(LevelText(Plain(cols, 9)));
    ASSERT_TRUE(b.loaded);
    // Must come before the camera calls, since the fit and the aspect depend on the screen's
    // shape.
    b.e.input().screenSize(720, 1280);
    Camera* cam = Camera::main(b.e.world());
    ASSERT_NE(cam, nullptr);
    b.lm->SetupGameCamera();
    b.lm->Scale(cam->orthographicSize);
    // Centred on the camera, as the slide leaves it.
    b.lm->GameField->transform().position({-(cols - 1) * b.lm->squareWidth * 0.5f, 4, 0});
    // The orthographic size is half the view's height, so times the aspect it is half the width.
    const float halfW = cam->orthographicSize * cam->aspect();
    const float cx = cam->transform().position().x;
    const Rect cells = b.lm->BoardArea();
    const Vector3 field = b.lm->GameField->transform().position();
    // The board area is given in the field's own space and has to be moved by the field's
    // position.
    const float left = field.x + cells.x, right = left + cells.width;
    float outer0 = 1e9f, outer1 = -1e9f;
    for (const Rect& r : FrameRects(b)) {
      outer0 = std::min(outer0, r.x);
      outer1 = std::max(outer1, r.x + r.width);
    }
    EXPECT_GE(outer0, cx - halfW) << "the frame leaves the view on the left";
    EXPECT_LE(outer1, cx + halfW) << "the frame leaves the view on the right";
    // No gap between the cells and the rail: its inner edge lies over the cells' edge.
    for (const Rect& r : FrameRects(b)) {
      if (r.height < r.width) continue;  // the side rails only
      // ... and covers at most a sliver of the cells.
      const float mid = r.x + r.width / 2;
      // The middle of the rail tells which side it belongs to. Its inner edge may overlap the
      // cells by up to 0.1 but must not stop short of them.
      if (mid < left) {
        EXPECT_GE(r.x + r.width, left) << "a gap beside the left column";
        EXPECT_LE(r.x + r.width, left + 0.1f) << "the rail covers the left column";
      } else if (mid > right) {
        EXPECT_LE(r.x, right) << "a gap beside the right column";
        EXPECT_GE(r.x, right - 0.1f) << "the rail covers the right column";
      }
    }
  }
}

// A piece made above the board to drop in is drawn only inside the board's
// cells, and once it has landed it is drawn as any other.
TEST(Outline, NewPiecesAreClippedToTheBoardUntilTheyLand) {
  test::Board b(LevelText(Plain(5, 5)));
  ASSERT_TRUE(b.loaded);
  Square* top = b.Cell(2, 0);
  ASSERT_NE(top, nullptr);
  // The starting piece is destroyed and unlinked first, so that the new one is made for an empty
  // cell.
  GameObject* old = top->item ? &top->item->gameObject() : nullptr;
  if (old) {
    b.e.world().Destroy(old);
    top->item = nullptr;
  }
  Item* piece = top->GenItem(true);
  ASSERT_NE(piece, nullptr);
  const auto* renderer = piece->gameObject().GetComponentInChildren<SpriteRenderer>();
  ASSERT_NE(renderer, nullptr);
  const ClipArea* clip = ClipOf(*renderer);
  ASSERT_NE(clip, nullptr) << "a dropping piece is drawn over the frame";
  // The clip rectangle is measured in the field's space, so it moves along with the board.
  EXPECT_EQ(clip->space.get(), b.lm->GameField.get());
  const Rect area = b.lm->BoardArea();
  EXPECT_NEAR(area.width, 5 * b.lm->squareWidth, 1e-4);
  EXPECT_NEAR(area.height, 5 * b.lm->squareHeight, 1e-4);
  EXPECT_NEAR(clip->rect.x, area.x, 1e-4);
  // The upper edge lies half a cell above the centre of the top row, so a piece waiting higher up
  // is cut off there.
  EXPECT_NEAR(clip->rect.y + clip->rect.height, top->transform().localPosition().y + b.lm->squareHeight / 2, 1e-4);
  piece->StartFalling();
  // Long enough for the piece to land; the clip has to be gone by then, not merely unused.
  b.RunSeconds(1.5);
  EXPECT_EQ(ClipOf(*renderer), nullptr);
}

// ---- Slide

TEST(BoardSlide, EndsAboveTheCentreAndHigherInCollectLevels) {
  struct Case {
    int mode, cols, rows;
    // Extra height of the final position, 0.3 in mode 1 and nothing in the other modes tested.
    float lift;
  };
  for (const Case& c : {Case{0, 3, 2, 0}, Case{1, 3, 2, 0.3f}, Case{3, 5, 4, 0}, Case{1, 1, 7, 0.3f}}) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " " + std::to_string(c.cols) + "x" + std::to_string(c.rows));
    test::Board b(LevelText(Plain(c.cols, c.rows), c.mode));
    ASSERT_TRUE(b.loaded);
    // The field's origin is the centre of cell (0, 0), so the middle of the board is half the span
    // of the cell centres to the right and down. With 7 rows in mode 1 it should sit at 7 / 1.4 -
    // 6 * 0.8 + 0.3 = 0.5.
    const Vector3 p = b.lm->GameField->transform().position();
    // The middle of the columns sits on the camera's centre line.
    EXPECT_NEAR(p.x + (c.cols - 1) * b.lm->squareWidth * 0.5f, 0, 1e-4);
    // Its middle row sits where a board of 1.6-high cells has it: rows / 1.4 - (rows - 1) x 0.8.
    EXPECT_NEAR(p.y - (c.rows - 1) * b.lm->squareHeight * 0.5f, c.rows / 1.4f - (c.rows - 1) * 0.8f + c.lift, 1e-4);
    EXPECT_NEAR(p.z, 0, 1e-6);
  }
}

TEST(BoardSlide, ComesInFromTheRightOvershootsAndSignalsAfterOneSecond) {
  test::Board b(LevelText(Plain(3, 3)));
  ASSERT_TRUE(b.loaded);
  // Parks the state, so that leaving it later can only be put down to the end of the slide.
  b.lm->gameStatus(GameState::BlockedGame);
  GameObject* field = b.lm->GameField.get();
  // The start lies 15 to the right of the goal, at 1 + 15 = 16, and the goal's z of -10 is
  // replaced by 0.
  b.lm->AnimateField({1, 2, -10});
  EXPECT_EQ(field->transform().position(), Vector3(16, 2, 0));

  // Frames add up over the calls, so the checks below fall at 42, 48, 57 and 63 frames.
  auto xAt = [&](int frames) {
    for (int i = 0; i < frames; ++i) b.e.Frame();
    return field->transform().localPosition().x;
  };
  EXPECT_NEAR(xAt(42), 0.8f, 1e-3);  // 0.7 s: 0.2 past the goal
  EXPECT_NEAR(xAt(6), 1, 1e-3);      // 0.8 s: settled
  EXPECT_NEAR(field->transform().localPosition().y, 2, 1e-4);
  xAt(9);  // 0.95 s
  // The board has been still since 0.8 s, but the signal is not given until a full second has
  // passed.
  EXPECT_EQ(b.lm->gameStatus(), GameState::BlockedGame);
  xAt(6);  // 1.05 s
  EXPECT_NE(b.lm->gameStatus(), GameState::BlockedGame);
  // The game may already have moved on from preparing boosts by the time it is looked at, so
  // either state will do.
  EXPECT_TRUE(b.lm->gameStatus() == GameState::PrepareBoosts || b.lm->gameStatus() == GameState::Playing);
  EXPECT_NEAR(field->transform().localPosition().x, 1, 1e-4);
}

// ---- Camera

TEST(BoardCamera, FitWidensForWideBoardsButNeverShrinks) {
  struct Case {
    int cols, width, height;
    // The scale passed in acts as a lower limit for the camera size.
    float defaultScale, expected;
  };
  // The needed size is half the distance between the outer cell centres, times height over width,
  // plus a margin of 1.5. For 11 columns that is 6 * 1280 / 720 + 1.5 = 12.17, above the 10.05
  // passed in. For 9 columns on the taller screen it is 12.17 too, so 13 is kept.
  const Case cases[] = {
      {7, 720, 1280, 10.05f, 10.05f},   // fits already (7.9)
      {11, 720, 1280, 10.05f, 12.1667f},
      {9, 1080, 2400, 10.05f, 12.1667f},
      {9, 1080, 2400, 13, 13},
      {1, 720, 1280, 2, 2},
      {1, 720, 1280, 1, 1.5f},         // a single column still gets the margin
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cols) + " cols on " + std::to_string(c.width) + "x" + std::to_string(c.height));
    test::Board b(LevelText(Plain(c.cols, 2)));
    ASSERT_TRUE(b.loaded);
    b.e.input().screenSize(c.width, c.height);
    Camera* cam = Camera::main(b.e.world());
    ASSERT_NE(cam, nullptr);
    b.lm->Scale(c.defaultScale);
    EXPECT_NEAR(cam->orthographicSize, c.expected, 1e-3);
  }
}

TEST(BoardCamera, GameSetupCentresHorizontallyAndKeepsHeight) {
  test::Board b(LevelText(Plain(3, 3)));
  ASSERT_TRUE(b.loaded);
  Camera* cam = Camera::main(b.e.world());
  ASSERT_NE(cam, nullptr);
  // Starts off centre with another size, so a setup that left x or the size alone would show.
  // Height and depth must survive.
  cam->transform().position({3, 4, -10});
  cam->orthographicSize = 5;
  b.lm->SetupGameCamera();
  EXPECT_FLOAT_EQ(cam->orthographicSize, 10.05f);
  EXPECT_EQ(cam->transform().position(), Vector3(0, 4, -10));
}

// The board sits in its band's scene on a tray: the backdrop covers the whole
// view, whatever its shape, and shows the scene of the level's band; the tray
// follows the board (also while it slides) and reaches beyond its cells.
TEST(BoardScenery, TheBandsSceneIsBehindAndTheTrayUnderTheBoard) {
  struct Case {
    int level, scene;
  };
  // Each band is 20 levels long and the fifth scene serves all later ones: level 20 gives 19 / 20
  // = 0, level 21 gives 1, and level 140 would give 6 but is held at 4.
  for (const Case c : {Case{1, 0}, Case{20, 0}, Case{21, 1}, Case{45, 2}, Case{61, 3}, Case{100, 4}, Case{140, 4}})
    EXPECT_EQ(BoardScenery::SceneOf(c.level), c.scene) << c.level;
  for (const auto& [cols, rows] : {std::pair{3, 3}, std::pair{8, 9}}) {
    test::Board b(LevelText(Plain(cols, rows)));
    ASSERT_TRUE(b.loaded);
    // The level number is changed after loading, and the frame that follows lets the scenery pick
    // up band 2.
    b.lm->currentLevel = 45;
    b.e.Frame();
    GameObject* backdrop = b.e.world().Find("Level/Scenery/Backdrop");
    GameObject* tray = b.e.world().Find("Level/Scenery/Tray");
    ASSERT_TRUE(backdrop && tray);
    auto* br = backdrop->GetComponent<SpriteRenderer>();
    auto* tr = tray->GetComponent<SpriteRenderer>();
    EXPECT_EQ(br->sprite->name, "scene_2");
    EXPECT_LT(br->sortingOrder, tr->sortingOrder);
    // The backdrop covers the camera's view, whatever its shape.
    Camera* cam = Camera::main(b.e.world());
    ASSERT_NE(cam, nullptr);
    const Vector3 bs = backdrop->transform().localScale(), bp = backdrop->transform().position(), cp = cam->transform().position();
    // The sprite's own size times its scale is compared with the full view, twice the orthographic
    // size in height.
    EXPECT_GE(br->sprite->size.y * bs.y, 2 * cam->orthographicSize);
    EXPECT_GE(br->sprite->size.x * bs.x, 2 * cam->orthographicSize * cam->aspect());
    EXPECT_NEAR(bp.x, cp.x, 1e-4);
    EXPECT_NEAR(bp.y, cp.y, 1e-4);
    ASSERT_TRUE(tr->enabled());
    const Rect area = b.lm->BoardArea();
    // As the area is in the field's space, the tray's expected centre is the field's position plus
    // the area's centre.
    const Vector3 field = b.lm->GameField->transform().position();
    const Vector3 at = tray->transform().position(), size = tray->transform().localScale();
    EXPECT_NEAR(at.x, field.x + area.center().x, 1e-4);
    EXPECT_NEAR(at.y, field.y + area.center().y, 1e-4);
    EXPECT_GT(size.x, area.width + 0.5f);
    EXPECT_GT(size.y, area.height + 0.5f);
    // Sliding: the tray keeps under the cells.
    b.lm->GameField->transform().position(field + Vector3{3, 0, 0});
    // The tray is moved during the frame and not together with the field, so one has to run before
    // the check.
    b.e.Frame();
    EXPECT_NEAR(tray->transform().position().x, field.x + 3 + area.center().x, 1e-4);
    // Back on the map, no tray.
    b.lm->EnableMap(true);
    b.e.Frame();
    // The tray counts as hidden if either its object is inactive or its renderer is off.
    EXPECT_FALSE(tray->activeInHierarchy() && tr->enabled());
  }
}

}  // namespace
}  // namespace bc
