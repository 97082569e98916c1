/*
 * Checks how points turn into stars, star markers, sounds and the progress bar. ScoreScene puts a
 * bar and three hidden markers on a small board and clears the score; each test then feeds points
 * through PopupScore and reads the result.
 */
#include <gtest/gtest.h>

#include "platform/audio.h"
#include "play/LevelManager.h"
#include "play/ProgressBarScript.h"
#include "tests/board_fixture.h"

namespace bc {
namespace {

struct ScoreScene {
  test::Board b{"MODE 0\nSIZE 3/3\nLIMIT 0/10\nCOLOR LIMIT 3\nSTARS 100/200/300\nGETSTARS 2\n"};
  ProgressBarScript* bar = nullptr;
  std::array<GameObject*, 3> markers{};
  ScoreScene() {
    World& w = b.e.world();
    GameObject* barObj = w.CreateObject("ProgressBar");
    barObj->AddComponent<Image>();
    bar = barObj->AddComponent<ProgressBarScript>();
    for (int i = 0; i < 3; ++i) {
      markers[static_cast<size_t>(i)] = w.CreateObject("star" + std::to_string(i + 1));
      // Hidden at first, so that a marker found active later shows that its star was won.
      markers[static_cast<size_t>(i)]->SetActive(false);
    }
    b.lm->star1Anim = markers[0];
    b.lm->star2Anim = markers[1];
    b.lm->star3Anim = markers[2];
    LevelManager::Score(b.e) = 0;
    b.lm->stars = 0;
  }
  int StarSounds() {
    int n = 0;
    for (const auto& p : b.e.audio().played()) n += p.clip == "getStarIngr";
    return n;
  }
};

TEST(Score, StarsMarkersAndBar) {
  ScoreScene s;
  // The fill is the share still missing to the third star: 90 of 300 points leave 0.7, and 0 means
  // a full bar.
  s.b.lm->PopupScore(90, {}, 0);
  EXPECT_EQ(s.b.lm->stars, 0);
  EXPECT_NEAR(s.bar->slider->fillAmount(), 0.7f, 1e-5);
  s.b.lm->PopupScore(220, {}, 1);  // 90 -> 310 in one event: all three at once
  EXPECT_EQ(s.b.lm->stars, 3);
  for (GameObject* m : s.markers) EXPECT_TRUE(m->activeSelf());
  EXPECT_EQ(s.StarSounds(), 3);
  s.b.lm->PopupScore(10, {}, 0);
  EXPECT_EQ(s.StarSounds(), 3);  // each marker sounds once
  EXPECT_FLOAT_EQ(s.bar->slider->fillAmount(), 0);  // full beyond the third star
  EXPECT_EQ(LevelManager::Score(s.b.e), 320);
}

TEST(Score, GoalStarOutsideItsRangeAndMissingThresholds) {
  ScoreScene s;
  EXPECT_EQ(s.b.lm->GetScoresOfTargetStars(), 200);
  // A goal star outside the range falls back to the first threshold, 100, and leaves a message in
  // the log.
  s.b.lm->starsTargetCount = static_cast<CollectStars>(7);
  EXPECT_EQ(s.b.lm->GetScoresOfTargetStars(), 100);
  EXPECT_TRUE(s.b.e.log().Contains("GETSTARS 7 is outside 1 to 3"));
  s.b.lm->star1 = 0;
  s.b.lm->star3 = 0;
  s.b.lm->PopupScore(10, {}, 0);  // no division by zero: the bar shows full
  EXPECT_FLOAT_EQ(s.bar->slider->fillAmount(), 0);
}

}  // namespace
}  // namespace bc
