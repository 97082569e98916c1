/*
 * Turns played levels into replay recordings and installs the checks that play them again. The
 * recorder is driven by the level's events: a start fills a new Replay, with CaptureCloud adding
 * the player and the database nodes, and the input listener then appends to it until the level
 * ends or is left for the map. An end formats the replay as text, hands a won one on for its
 * reward and reports the attempt to the callback. The two verifier set-ups give the payments a way
 * to judge such a text, either in one call or in slices.
 */
#include "app/Attempts.h"

#include <algorithm>
#include <charconv>

#include "account/CloudReward.h"
#include "app/Replay.h"
#include "app/WinCheck.h"
#include "platform/engine.h"
#include "platform/payments.h"
#include "platform/remote_database.h"
#include "platform/resources.h"
#include "platform/ruled_database.h"
#include "play/LevelManager.h"

namespace bc {

void CaptureCloud(Engine& engine, Replay& r) {
  r.hasStart = true;
  r.player = engine.auth().currentUser().value_or(AuthUser{});
  r.cloud.clear();
  Database& db = engine.database();
  // Numbers come back as numbers when their text is a number's own.
  auto add = [&](const std::string& path, const std::string& text) {
    int64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The number must print back to the very same text: "12" becomes a number, while "007" would
    // print as "7" and "12a" is not read to its end, so both stay text.
    const bool number = ec == std::errc() && end == text.data() + text.size() && std::to_string(n) == text;
    r.cloud.emplace_back(path, number ? DbValue{n} : DbValue{text});
  };
  // How the tree is walked depends on the database's class; one that matches none of the three
  // branches adds no nodes.
  auto take = [&](const std::string& root) {
    if (auto* memory = dynamic_cast<MemoryDatabase*>(&db)) {
      for (auto& node : memory->Subtree(root)) r.cloud.push_back(std::move(node));
    } else if (auto* stored = dynamic_cast<RuledDatabase*>(&db)) {
      std::function<void(const std::string&)> walk = [&](const std::string& path) {
        const DbSnapshot node = stored->Get(path);
        if (!node.exists) return;
        // A node that merely holds children is not written itself, as its children's paths imply
        // it; one with neither value nor children is kept with an empty text.
        if (!node.value.empty() || node.childrenCount == 0) add(path, node.value);
        for (const DbChild& child : node.children) walk(path + "/" + child.key);
      };
      walk(root);
    } else if (auto* remote = dynamic_cast<RemoteDatabase*>(&db)) {
      // The values last seen of the server's tree.
      std::function<void(const std::string&, const Json&)> walk = [&](const std::string& path, const Json& j) {
        if (j.kind == Json::Kind::Number) r.cloud.emplace_back(path, DbValue{j.number});
        else if (j.kind == Json::Kind::Text) r.cloud.emplace_back(path, DbValue{j.text});
        else if (j.kind == Json::Kind::Object)
          for (const auto& [key, child] : j.object) walk(path + "/" + key, child);
      };
      walk(root, remote->SeenJson(root));
    }
  };
  if (!r.player.userId.empty()) take("p/" + r.player.userId);
  take("o");
}

void CheckWinsInProcess(Engine& engine, const std::string& dataDir) {
#ifdef __EMSCRIPTEN__
  // The page has no thread to check on: the check plays a slice a frame.
  CheckWinsInSlices(engine, dataDir);
#else
  const std::string dir = dataDir.empty() ? Resources::DefaultFolder() : dataDir;
  engine.payments().verifier([dir](const std::string& recording, int level, int stars) {
    ReplayWinChecker checker(dir);
    const server::WinVerdict v = checker.Check(recording, level, stars);
    // An empty answer accepts the win; otherwise it carries the checker's reason.
    return v.won ? std::string() : v.why;
  });
#endif
}

void CheckWinsInSlices(Engine& engine, const std::string& dataDir, uint64_t frames) {
  const std::string dir = dataDir.empty() ? Resources::DefaultFolder() : dataDir;
  engine.payments().steppedVerifier([dir, frames](const std::string& recording, int level, int stars) {
    return std::make_unique<ReplayWinSlices>(dir, recording, level, stars, frames);
  });
}

AttemptRecorder::AttemptRecorder(Engine& engine, std::function<void(const Attempt&)> ended)
    : engine_(engine), ended_(std::move(ended)) {
  GameStateEvents& start = LevelManager::OnLevelStart(engine);
  subscriptions_.emplace_back(&start, start.Subscribe([this] { Starts(); }));
  // A level left for the map ends nothing: its recording is dropped.
  GameStateEvents& map = LevelManager::OnMapState(engine);
  subscriptions_.emplace_back(&map, map.Subscribe([this] { attempt_.reset(); }));
  GameStateEvents& end = LevelManager::OnLevelEnd(engine);
  subscriptions_.emplace_back(&end, end.Subscribe([this] {
    LevelManager* lm = LevelManager::THIS(engine_);
    Ends(lm && lm->gameStatus() == GameState::Win);
  }));
  engine.input().listener([this](const InputEvent& in) {
    // Input of the starting frame itself is left out: with a start in frame 500 the first event
    // kept is one of frame 501.
    if (!attempt_ || engine_.clock().frameCount() <= from_) return;
    InputEvent stamped = in;
    stamped.frame = engine_.clock().frameCount();
    attempt_->input.push_back(stamped);
  });
}

AttemptRecorder::~AttemptRecorder() {
  // The handlers capture this, so they must be gone from the events and the input before the
  // recorder is.
  for (auto [events, id] : subscriptions_) events->Unsubscribe(id);
  engine_.input().listener(nullptr);
}

// A start while an attempt is still open replaces it. The settings and the cloud are captured
// here, before play changes them, and the random source is reseeded last.
void AttemptRecorder::Starts() {
  Engine& e = engine_;
  attempt_ = std::make_unique<Replay>();
  Replay& r = *attempt_;
  int level = e.settings().GetInt("OpenLevel", 0);  // the level PrepareGame loads
  if (level <= 0) level = 1;
  r.level = level;
  r.seed = e.random().seed();
  r.fromMap = false;
  r.screenWidth = e.input().screenWidth();
  r.screenHeight = e.input().screenHeight();
  r.wallClockMillis = std::max<int64_t>(1, e.wallClock().NowMillis());
  if (LevelManager* lm = LevelManager::THIS(e)) {
    if (lm->BoostColorfullBomb > 0) r.preboosts.emplace_back(Name(BoostType::Colorful_bomb));
    if (lm->BoostStriped > 0) r.preboosts.emplace_back(Name(BoostType::Stripes));
  }
  r.settings = e.settings().Serialize();
  if (auto text = e.resources().LoadText("Levels/" + std::to_string(level))) r.levelText = text.value();
  CaptureCloud(e, r);
  r.startFrame = 0;
  Replay::LevelStart start;
  start.seed = e.random().Next();
  start.clock = e.frameStartClock();
  r.levelStart = start;
  e.random().Seed(start.seed);
  from_ = e.clock().frameCount();
}

void AttemptRecorder::Ends(bool won) {
  if (!attempt_) return;
  // Moving the replay out closes the attempt first: underWay() is already false when the callback
  // runs, and a second end event finds nothing to report.
  std::unique_ptr<Replay> r = std::move(attempt_);
  // The replay must run at least as far as its last input event.
  r->lastFrame = std::max(engine_.clock().frameCount(), r->input.empty() ? 0 : r->input.back().frame);
  Attempt a;
  a.level = r->level;
  a.won = won;
  LevelManager* lm = LevelManager::THIS(engine_);
  a.stars = won && lm ? lm->stars : 0;
  a.recording = FormatReplay(*r);
  // What pays claims a won level with its recording.
  if (won) {
    engine_.payments().Recorded(a.level, a.recording);
    KeepRecordingForReward(engine_, a.level, a.recording);
  }
  // Stored before the callback, so a listener that asks last() gets this attempt.
  last_ = a;
  if (ended_) ended_(a);
}

}  // namespace bc
