// The game's art made in code: every pixel depends only on where it is, so a
// picture painted in bands of rows (a band a frame, or one a thread) is the
// same as one painted whole; and the painters' table picks by whole name
// before a name's beginning.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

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

}  // namespace
}  // namespace bc
