// The token reward of a won level: QOR for every star that is new for the
// level in this journey, 10 a star, 30 for premium players.
#include "account/CloudReward.h"

#include <memory>
#include <sstream>
#include <string>

#include "account/InitScript.h"
#include "platform/engine.h"
#include "platform/payments.h"
#include "play/LevelManager.h"

namespace bc {
namespace {
constexpr const char* kDueKey = "CloudRewardDue";  // "<uid> <level> <stars>" of a reward not yet stored

// The rewards of one engine's game that are under way (in its game context).
// The count is shared with the steps, which a plugged-in database may hold
// beyond the engine.
struct RewardsRunning {
  std::shared_ptr<int> count = std::make_shared<int>(0);
};

// Held by the reward's callback: the step ends when it has answered, or the
// database dropped it.
struct RewardStep {
  explicit RewardStep(std::shared_ptr<int> running) : running_(std::move(running)) { ++*running_; }
  ~RewardStep() { --*running_; }
  RewardStep(const RewardStep&) = delete;
  RewardStep& operator=(const RewardStep&) = delete;

 private:
  std::shared_ptr<int> running_;
};

int LevelStars(const std::string& text) {
  const auto v = CloudInt(text);
  return v && *v >= 0 && *v <= 3 ? *v : 0;
}
}  // namespace

bool CloudRewardRunning(Engine& e) { return *e.context<RewardsRunning>().count > 0; }

int JourneyStars(const DbSnapshot& l) {
  int total = 0;
  for (const DbChild& c : l.children)
    if (const auto level = CloudInt(c.key); level && *level >= 1 && *level <= 100 && c.hasValue)
      total += LevelStars(c.value);
  return total;
}

bool ClearJourney(Engine& e) {
  Settings& s = e.settings();
  for (int level = 1; level <= 100; ++level) s.SetInt(InitScript::GetLevelKey(level), 0);
  s.SetInt("digitNum", 0);
  s.DeleteKey(kDueKey);
  return s.Save();
}

void NoteRewardDue(Engine& e, Settings& s, int level, int stars) {
  const auto& user = e.auth().currentUser();
  if (!user) return;
  s.SetString(kDueKey, user->userId + " " + std::to_string(level) + " " + std::to_string(stars));
}

void PayRewardDue(Engine& e) {
  const auto& user = e.auth().currentUser();
  if (!user || CloudRewardRunning(e)) return;
  std::istringstream in(e.settings().GetString(kDueKey));
  std::string uid;
  int level = 0, stars = 0;
  if (!(in >> uid >> level >> stars) || uid != user->userId) return;
  e.log().Info("paying the reward of level " + std::to_string(level) + " that was not stored before");
  StartCloudReward(e, level, stars, {});
}

// The reward as the game server decides it: the win is claimed with its
// attempt's recording, and the popup and the journey's stars show the answer.
static void StartServerReward(Engine& e, Payments& pay, const std::string& uid, int level, int won, Ref<Text> shown) {
  auto step = std::make_shared<RewardStep>(e.context<RewardsRunning>().count);
  if (pay.waiting() && shown) shown->text = "QOR when back online";
  pay.Win(level, won, [&e, uid, level, won, shown, step](const WinAnswer& a) {
    Settings& s = e.settings();
    // Claimed once: a refused claim is not tried again (the server said why).
    if (s.GetString(kDueKey).starts_with(uid + " ")) s.DeleteKey(kDueKey);
    if (!a.paid) {
      e.log().Warning("the level's reward was not paid: " + a.refused);
      if (shown) shown->text = "No QOR for this win";
      s.Save();
      return;
    }
    if (shown) shown->text = std::to_string(a.reward) + " QOR";
    const std::string levelKey = InitScript::GetLevelKey(level);
    if (s.GetInt(levelKey, 0) < won) s.SetInt(levelKey, won);
    s.Save();
    e.database().Read("p/" + uid + "/l", [&e, step](const DbSnapshot& l) {
      if (l.faulted || !l.completed) return;
      e.settings().SetInt("digitNum", JourneyStars(l));
      e.settings().Save();
    });
  });
}

void StartCloudReward(Engine& e, int level, int won, Ref<Text> shown) {
  const auto& user = e.auth().currentUser();
  if (!user) return;
  if (Payments* pay = e.payments()) return StartServerReward(e, *pay, user->userId, level, won, shown);
  const std::string p = "p/" + user->userId;
  const std::string uid = user->userId;
  struct Outcome {
    int reward = 0;
    int journeyStars = 0;
  };
  auto out = std::make_shared<Outcome>();
  auto step = std::make_shared<RewardStep>(e.context<RewardsRunning>().count);
  e.database().RunTransaction(
      [p, level, won, out](const Database::DbReader& read) -> std::optional<Database::DbWrites> {
        const auto balance = CloudInt(read(p + "/qor"));
        if (!balance) return std::nullopt;  // no balance: no reward, "Loading..." stays
        const DbSnapshot l = read(p + "/l"), ts = read(p + "/ts"), v = read(p + "/v");
        if (l.faulted || ts.faulted || v.faulted) return std::nullopt;
        const std::string key = std::to_string(level);
        const DbChild* before = l.Child(key);
        const std::optional<int> prev = before ? (before->hasValue ? CloudInt(before->value) : std::nullopt) : 0;
        if (!prev) return std::nullopt;  // an entry that is not a number of stars pays nothing
        const int fresh = won - *prev;
        out->journeyStars = JourneyStars(l);
        if (fresh <= 0) return Database::DbWrites{};
        out->reward = fresh * (v.value == "t" ? 30 : 10);
        out->journeyStars += fresh;
        return Database::DbWrites{{p + "/l/" + key, int64_t{won}},
                                  {p + "/qor", int64_t{*balance} + out->reward},
                                  {p + "/ts", int64_t{ts.exists ? CloudInt(ts).value_or(0) : 0} + fresh}};
      },
      [&e, uid, level, won, shown, out, step](bool stored) {
        if (!stored) {
          e.log().Error("the level's reward is not stored in the cloud; it is tried again at the next start");
          return;
        }
        if (shown) shown->text = std::to_string(out->reward) + " QOR";
        Settings& s = e.settings();
        s.SetInt("digitNum", out->journeyStars);
        // The win's stars stay on the device even when an import ran before the reward was stored.
        const std::string levelKey = InitScript::GetLevelKey(level);
        if (s.GetInt(levelKey, 0) < won) s.SetInt(levelKey, won);
        if (s.GetString(kDueKey).starts_with(uid + " ")) s.DeleteKey(kDueKey);
        s.Save();
      });
}

void LevelManager::StartCloudReward() {
  if (!InitScript::Instance(engine()) || !engine().auth().currentUser()) {
    // Nobody to credit: the popup says how to earn instead of waiting for a reward.
    if (QorScore) QorScore->text = "Sign in to earn QOR";
    return;
  }
  bc::StartCloudReward(engine(), currentLevel, stars, QorScore);
}

void LevelManager::addStars(int added) {
  const auto& user = engine().auth().currentUser();
  if (!user) return;
  engine().database().Transact("p/" + user->userId + "/ts", [added](const DbSnapshot& ts) {
    return DbValue{int64_t{(ts.exists ? CloudInt(ts).value_or(0) : 0)} + added};
  });
}

}  // namespace bc
