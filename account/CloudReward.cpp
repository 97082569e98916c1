// The token reward of a won level: QOR for every star that is new for the
// level in this journey, 10 a star, 30 for premium players.
#include "account/CloudReward.h"

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "account/InitScript.h"
#include "platform/engine.h"
#include "platform/files.h"
#include "platform/payments.h"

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

// The recording of the win whose reward is due, beside the stored settings
// ("" when the settings live nowhere on disk).
std::string DueRecordingPath(Engine& e) {
  const std::string& folder = e.settings().folder();
  return folder.empty() ? std::string() : folder + "/reward-due.replay";
}

void ForgetDueRecording(Engine& e) {
  if (const std::string path = DueRecordingPath(e); !path.empty()) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
}

}  // namespace

bool CloudRewardRunning(Engine& e) { return *e.context<RewardsRunning>().count > 0; }

bool ClearJourney(Engine& e) {
  Settings& s = e.settings();
  for (int level = 1; level <= 100; ++level) s.SetInt(InitScript::GetLevelKey(level), 0);
  s.SetInt("digitNum", 0);
  s.DeleteKey(kDueKey);
  ForgetDueRecording(e);
  return s.Save();
}

void NoteRewardDue(Engine& e, Settings& s, int level, int stars) {
  const auto& user = e.auth().currentUser();
  if (!user) return;
  ForgetDueRecording(e);  // an earlier win's, whose note this one replaces
  s.SetString(kDueKey, user->userId + " " + std::to_string(level) + " " + std::to_string(stars));
}

void KeepRecordingForReward(Engine& e, int level, const std::string& recording) {
  const auto& user = e.auth().currentUser();
  const std::string path = DueRecordingPath(e);
  if (!user || path.empty() || recording.empty()) return;
  std::istringstream in(e.settings().GetString(kDueKey));
  std::string uid;
  int due = 0;
  if (!(in >> uid >> due) || uid != user->userId || due != level) return;
  std::string error;
  if (!WriteFileAtomically(path, recording, &error))
    e.log().Warning("the won level's recording is not kept for its reward (" + error + "): after a kill it pays nothing");
}

void PayRewardDue(Engine& e) {
  const auto& user = e.auth().currentUser();
  if (!user || CloudRewardRunning(e)) return;
  std::istringstream in(e.settings().GetString(kDueKey));
  std::string uid;
  int level = 0, stars = 0;
  if (!(in >> uid >> level >> stars) || uid != user->userId) return;
  e.log().Info("paying the reward of level " + std::to_string(level) + " that was not stored before");
  // Claimed with the recording kept with the note: what pays plays it again
  // first. (A game server's claim keeps its recording in the queue itself.)
  std::string recording;
  if (const std::string path = DueRecordingPath(e);
      !e.payments().serverDecides() && !path.empty() && ReadWholeFile(path, recording))
    e.payments().Recorded(level, std::move(recording));
  StartCloudReward(e, level, stars, {});
}

void StartCloudReward(Engine& e, int level, int won, Ref<Text> shown) {
  const auto& user = e.auth().currentUser();
  if (!user) return;
  const std::string uid = user->userId;
  auto step = std::make_shared<RewardStep>(e.context<RewardsRunning>().count);
  Payments& pay = e.payments();
  if (pay.waiting() && shown) shown->text = "QOR when back online";
  // What pays decides (the game server, or the same rules on this device); the popup shows its answer.
  pay.Win(level, won, [&e, uid, level, won, shown, step](const WinAnswer& a) {
    Settings& s = e.settings();
    if (a.retry) {
      e.log().Error("the level's reward is not stored in the cloud; it is tried again at the next start");
      return;
    }
    // Claimed once: a refused claim is not made again (the reason is logged).
    if (s.GetString(kDueKey).starts_with(uid + " ")) {
      s.DeleteKey(kDueKey);
      ForgetDueRecording(e);
    }
    if (!a.paid) {
      e.log().Warning("the level's reward was not paid: " + a.refused);
      if (shown) shown->text = "No QOR for this win";
      s.Save();
      return;
    }
    if (shown) shown->text = std::to_string(a.reward) + " QOR";
    // The win's stars stay on the device even when an import ran before the reward was stored.
    const std::string levelKey = InitScript::GetLevelKey(level);
    if (s.GetInt(levelKey, 0) < won) s.SetInt(levelKey, won);
    if (a.journeyStars >= 0) {
      s.SetInt("digitNum", a.journeyStars);
      s.Save();
      return;
    }
    s.Save();
    e.database().Read("p/" + uid + "/l", [&e, step](const DbSnapshot& l) {
      if (l.faulted || !l.completed) return;
      e.settings().SetInt("digitNum", JourneyStars(l));
      e.settings().Save();
    });
  });
}

void InitScript::StartLevelReward(int level, int stars, Ref<Text> shown) { bc::StartCloudReward(engine(), level, stars, shown); }

void InitScript::NoteLevelRewardDue(Settings& s, int level, int stars) { NoteRewardDue(engine(), s, level, stars); }

}  // namespace bc
