// The token reward of a won level: QOR for every star that is new for the
// level in this journey, 10 a star, 30 for premium players.
#include "account/CloudReward.h"

#include <memory>
#include <string>

#include "account/InitScript.h"
#include "platform/engine.h"
#include "play/LevelManager.h"

namespace bc {
namespace {
thread_local int rewardsRunning = 0;

// Held by the reward's callbacks: the step ends when the last of them is gone,
// whether it ran to the end or stopped early (or the database dropped it).
struct RewardStep {
  RewardStep() { ++rewardsRunning; }
  ~RewardStep() { --rewardsRunning; }
  RewardStep(const RewardStep&) = delete;
  RewardStep& operator=(const RewardStep&) = delete;
};
}  // namespace

bool CloudRewardRunning() { return rewardsRunning > 0; }

void LevelManager::StartCloudReward() {
  InitScript* is = InitScript::Instance;
  const auto& user = engine().auth().currentUser();
  if (!is || !user) {
    // Nobody to credit: the popup says how to earn instead of waiting for a reward.
    if (QorScore) QorScore->text = "Sign in to earn QOR";
    return;
  }
  const std::string p = "p/" + user->userId;
  const int level = currentLevel;
  const int won = stars;
  Ref<LevelManager> self(this);
  Database& db = engine().database();
  auto step = std::make_shared<RewardStep>();
  db.Read(p + "/qor", [self, p, level, won, step](const DbSnapshot& q) {
    if (!self || !CloudInt(q)) return;  // no balance: no reward, "Loading..." stays
    self->engine().database().Read(p + "/l/" + std::to_string(level), [self, p, level, won, step](const DbSnapshot& l) {
      if (!self || l.faulted || !l.completed) return;
      InitScript* is = InitScript::Instance;
      const int rate = is && is->isVip == "t" ? 30 : 10;
      const std::optional<int> prev = l.exists ? CloudInt(l) : std::nullopt;
      if (l.exists && !prev) return;
      const int fresh = prev ? won - *prev : won;
      if (fresh <= 0) {
        if (self->QorScore) self->QorScore->text = "0 QOR";
        return;
      }
      Database& d = self->engine().database();
      d.Set(p + "/l/" + std::to_string(level), int64_t{won});
      const int reward = fresh * rate;
      if (self->QorScore) self->QorScore->text = std::to_string(reward) + " QOR";
      self->addStars(fresh);
      // The balance is raised where it stands, so a purchase meanwhile is not undone.
      d.Transact(p + "/qor", [reward](const DbSnapshot& now) {
        return DbValue{int64_t{CloudInt(now).value_or(0)} + reward};
      });
      Settings& s = self->engine().settings();
      s.SetInt("digitNum", s.GetInt("digitNum", 0) + fresh);
      s.Save();
    });
  });
}

void LevelManager::addStars(int added) {
  const auto& user = engine().auth().currentUser();
  if (!user) return;
  engine().database().Transact("p/" + user->userId + "/ts", [added](const DbSnapshot& ts) {
    return DbValue{int64_t{(ts.exists ? CloudInt(ts).value_or(0) : 0)} + added};
  });
}

}  // namespace bc
