// The game's art made in code: every pixel depends only on where it is, so a
// picture painted in bands of rows (a band a frame, or one a thread) is the
// same as one painted whole; and the painters' table picks by whole name
// before a name's beginning.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "content/art.h"
#include "content/content.h"

namespace bc {
namespace {

TEST(ContentArt, BandsOfRowsMakeTheSamePicture) {
  struct Case {
    const char* name;
    int w, h;
  };
  // Interface art large enough for the desktop's threads, pieces, a name's
  // beginning (button_, item_selected_), one painted inside a badge, and an unknown name.
  for (const Case c : {Case{"panel_Settings", 310, 410}, Case{"start_background", 180, 320}, Case{"button_Play", 240, 100},
                       Case{"item_selected_4", 77, 77}, Case{"explosion", 90, 90}, Case{"boost_Stripes", 60, 60},
                       Case{"no_such_art", 50, 30}}) {
    const ArtImage whole = MakeSpriteArt(c.name, c.w, c.h);
    ASSERT_EQ(whole.width, c.w);
    ASSERT_EQ(whole.height, c.h);
    ArtImage banded;
    for (int y = 0; y < c.h; y += 7) {
      const ArtImage band = GameArt().SpriteRows(c.name, c.w, c.h, y, std::min(c.h, y + 7));
      ASSERT_EQ(band.height, std::min(c.h, y + 7) - y);
      banded.rgba.insert(banded.rgba.end(), band.rgba.begin(), band.rgba.end());
    }
    EXPECT_TRUE(banded.rgba == whole.rgba) << c.name;
  }
}

TEST(ContentArt, PanelsOfOneLookAnswerOneNameAndTheSamePixels) {
  struct Case {
    const char* name;
    const char* alike;
  };
  for (const Case c : {Case{"panel_MenuPreGameOver", "panel_MenuFailed"}, Case{"panel_MenuGameOver", "panel_MenuFailed"},
                       Case{"panel_DialogQOR", "panel_Dialog"}, Case{"panel_DialogWithdraw", "panel_Dialog"},
                       Case{"panel_BoostInfo", "panel_Tutorial"}, Case{"panel_Rate", "panel_Tutorial"},
                       Case{"panel_MenuFailed", "panel_MenuFailed"}, Case{"panel_MenuComplete", "panel_MenuComplete"},
                       Case{"panel_Reward", "panel_Reward"}, Case{"panel_GemsShop", "panel_GemsShop"},
                       Case{"panel_LiveShop", "panel_LiveShop"}, Case{"panel_DialogConfirm", "panel_DialogConfirm"},
                       Case{"panel_DialogUpdate", "panel_MenuFailed"}, Case{"panel_NoInternet", "panel_NoInternet"},
                       Case{"item_3", "item_3"}, Case{"button_Play", "button_Play"}}) {
    EXPECT_EQ(AlikeArtName(c.name), c.alike) << c.name;
    EXPECT_EQ(GameArt().Alike(c.name), c.alike) << c.name;
    EXPECT_EQ(MakeSpriteArt(c.name, 150, 190).rgba, MakeSpriteArt(c.alike, 150, 190).rgba) << c.name;
  }
  // Looks apart stay apart.
  EXPECT_NE(MakeSpriteArt("panel_MenuFailed", 150, 190).rgba, MakeSpriteArt("panel_NoInternet", 150, 190).rgba);
  EXPECT_NE(MakeSpriteArt("panel_Settings", 150, 190).rgba, MakeSpriteArt("panel_MenuPause", 150, 190).rgba);
}

TEST(ContentArt, AWholeNameWinsOverABeginningItStartsWith) {
  // "boost_bomb" is the bomb itself, other "boost_" names the shop's round
  // badge; "outline_outer" the frame's corner, other "outline_" names its rail.
  auto same = [](const char* a, const char* b) { return MakeSpriteArt(a, 40, 40).rgba == MakeSpriteArt(b, 40, 40).rgba; };
  EXPECT_TRUE(same("boost_bomb", "goal_bomb"));
  EXPECT_FALSE(same("boost_bomb", "boost_Bomb"));
  EXPECT_FALSE(same("outline_outer", "outline_top"));
  EXPECT_TRUE(same("outline_top", "outline_left"));
  EXPECT_TRUE(same("item_2", "item_2"));
  EXPECT_FALSE(same("item_selected_2", "item_2"));
}


// A caged piece keeps its colour: most of the piece's own pixels still show
// through the cage's bars (the cage covers the whole cell, 1.2 pieces wide).
TEST(ContentArt, ACagedPieceShowsItsColourThroughTheBars) {
  const int size = 72, cell = 86, edge = (cell - size) / 2;
  const ArtImage cage = MakeSpriteArt("cage", cell, cell);
  for (int colour = 0; colour < 6; ++colour) {
    const ArtImage piece = MakeSpriteArt("item_" + std::to_string(colour), size, size);
    int pieceCovered = 0, seen = 0;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        if (piece.at(x, y)[3] < 200) continue;
        ++pieceCovered;
        if (cage.at(x + edge, y + edge)[3] < 60) ++seen;
      }
    ASSERT_GT(pieceCovered, size * size / 5) << colour;
    EXPECT_GT(seen, pieceCovered / 2) << "piece " << colour << " is hidden by its cage: " << seen << " of " << pieceCovered;
  }
}

// The six flowers keep six silhouettes: no two cover nearly the same pixels.
TEST(ContentArt, TheSixFlowersHaveSixSilhouettes) {
  const int size = 64;
  std::vector<std::vector<bool>> masks;
  for (int colour = 0; colour < 6; ++colour) {
    const ArtImage piece = MakeSpriteArt("item_" + std::to_string(colour), size, size);
    std::vector<bool> m;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) m.push_back(piece.at(x, y)[3] > 160);
    masks.push_back(std::move(m));
  }
  for (size_t a = 0; a < masks.size(); ++a)
    for (size_t b = a + 1; b < masks.size(); ++b) {
      int either = 0, differ = 0;
      for (size_t k = 0; k < masks[a].size(); ++k) {
        either += masks[a][k] || masks[b][k];
        differ += masks[a][k] != masks[b][k];
      }
      EXPECT_GT(differ * 100 / either, 20) << "flowers " << a << " and " << b;
    }
}

}  // namespace
}  // namespace bc
