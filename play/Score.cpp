// Points, the score bar and the stars of the running level.
#include <cmath>

#include "audio/SoundBase.h"
#include "platform/engine.h"
#include "play/LevelManager.h"
#include "play/ProgressBarScript.h"

namespace bc {

void LevelManager::PopupScore(int value, Vector3 position, int color) {
  Score(engine()) += value;
  UpdateBar();
  CheckStars();
  // The score, bar and stars are settled above, so turning the popups off changes nothing but the
  // floating label.
  if (!showPopupScores) return;
  GameObject* copy = world().Instantiate(popupScore, position);
  if (!copy) return;
  if (Text* label = copy->GetComponentInChildren<Text>(true)) {
    label->text = std::to_string(value);
    // A negative or too large colour leaves the label as its prefab has it; the outline list is
    // checked separately because it may be shorter.
    if (color >= 0 && static_cast<size_t>(color) < scoresColors.size()) {
      label->color = scoresColors[static_cast<size_t>(color)];
      if (static_cast<size_t>(color) < scoresColorsOutline.size())
        label->outlineColor = scoresColorsOutline[static_cast<size_t>(color)];
    }
  }
  if (GameObject* canvas = world().Find("CanvasScore")) copy->transform().SetParent(&canvas->transform());
  // Written again after the parent change, so the label ends at the requested world position
  // whatever that change did to it.
  copy->transform().position(position);
  copy->transform().localScale(Vector3::one() / 1.5f);
  world().Destroy(copy, 1.4f);
}

void LevelManager::CheckStars() {
  // Stars only rise here, and one large gain can pass several steps in a single call: with
  // thresholds 100, 200 and 300, a jump from 0 to 250 sets 1 and then 2.
  if (Score(engine()) >= star1 && stars < 1) stars = 1;
  if (Score(engine()) >= star2 && stars < 2) stars = 2;
  if (Score(engine()) >= star3 && stars < 3) stars = 3;
  const int thresholds[3] = {star1, star2, star3};
  Ref<GameObject>* markers[3] = {&star1Anim, &star2Anim, &star3Anim};
  for (int k = 0; k < 3; ++k) {
    GameObject* marker = markers[k]->get();
    if (Score(engine()) < thresholds[k] || !marker) continue;
    // An inactive marker means its star is new, so the sound plays once per star; PrepareGame
    // hides the markers again for the next level.
    if (!marker->activeSelf()) PlaySoundOnce(engine(), &SoundBase::getStarIngr);
    marker->SetActive(true);
  }
}

void LevelManager::UpdateBar() {
  // The bar is full at the three-star score; a level without one shows it full at once.
  float fraction = star3 > 0 ? static_cast<float>(Score(engine())) / static_cast<float>(star3) : 1.0f;
  if (!std::isfinite(fraction)) fraction = 1;
  if (ProgressBarScript* bar = ProgressBarScript::Instance(engine())) bar->UpdateDisplay(fraction);
}

int LevelManager::GetScoresOfTargetStars() {
  switch (starsTargetCount) {
    case CollectStars::STAR_1: return star1;
    case CollectStars::STARS_2: return star2;
    case CollectStars::STARS_3: return star3;
  }
  engine().log().Warning("level " + std::to_string(currentLevel) + ": GETSTARS " +
                         std::to_string(static_cast<int>(starsTargetCount)) +
                         " is outside 1 to 3; the first star's score is the goal");
  return star1;
}

namespace {
struct ScoreBar {
  ProgressBarScript* live = nullptr;
};
}  // namespace

ProgressBarScript*& ProgressBarScript::Instance(Engine& e) { return e.context<ScoreBar>().live; }

void ProgressBarScript::OnEnable() {
  // The bar enabled last becomes the engine's bar. OnDestroy clears the pointer only if it still
  // names the bar being destroyed, so an old bar cannot unregister its successor.
  Instance(engine()) = this;
  if (!slider) slider = GetComponent<Image>();
  maxWidth = 1;
  if (slider) slider->fillAmount(1);
  LevelManager* lm = LevelManager::THIS(engine());
  if (lm && lm->star3 > 0) {
    const int p1 = lm->star1 * 100 / lm->star3;
    const int p2 = lm->star2 * 100 / lm->star3;
    const int p[2] = {p1, p2};
    for (int i = 0; i < 2; ++i)
      if (GameObject* mark = stars[static_cast<size_t>(i)].get()) {
        Vector3 pos = mark->transform().localPosition();
        // Maps a percentage of the three-star score onto a track 532 wide and centred on 0. With
        // star1 at 300 and star3 at 1000, 30 gives 159.6 - 266 = -106.4, while 50 lands on 0. The
        // third mark is not moved.
        pos.x = static_cast<float>(p[i]) * 532.0f / 100.0f - 266.0f;
        mark->transform().localPosition(pos);
      }
  }
  for (auto& mark : stars)
    if (mark && !mark->children().empty()) mark->children().front()->SetActive(false);
}

void ProgressBarScript::UpdateDisplay(float fraction) {
  // The image covers the bar, so a fraction of 0.25 leaves a fill of 0.75; scores beyond three
  // stars give fractions above 1 and are clamped to an empty cover.
  if (slider) slider->fillAmount(mathf::Clamp01(maxWidth - maxWidth * fraction));
}

}  // namespace bc
