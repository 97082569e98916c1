/*
 * Plays a recorded attempt in a headless game and turns the outcome into a reason for refusal,
 * where an empty reason means the win stands. Check runs the slices to their end in one call,
 * while other callers can pace the same Step calls themselves. Vet turns the text into a Replay, a
 * LevelSim is built and started from it, and Verdict searches the simulator's state text for the
 * win and its stars. The order is fixed, because each step uses what an earlier one stored.
 */
#include "app/WinCheck.h"

#include <string_view>

#include "app/LevelSim.h"
#include "app/Replay.h"
#include "platform/files.h"

namespace bc {
namespace {

// Level texts compare without their line ends' differences and trailing blank lines.
std::string Normalised(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The number after "key": in the simulator's state, none when missing.
std::optional<long long> StateNumber(const std::string& state, const std::string& key) {
  const std::string at = "\"" + key + "\":";
  const size_t k = state.find(at);
  if (k == std::string::npos) return std::nullopt;
  try {
    return std::stoll(state.substr(k + at.size()));
  } catch (...) {
    // stoll throws both when no number follows the key and when it does not fit; either way the
    // number counts as missing.
    return std::nullopt;
  }
}

}  // namespace

server::WinVerdict ReplayWinChecker::Check(const std::string& recording, int level, int stars) {
  ReplayWinSlices check(dataDir_, recording, level, stars, Replay::kMaxFrames);
  for (;;)
    if (std::optional<std::string> why = check.Step()) return server::WinVerdict{why->empty(), std::move(*why)};
}

// A slice size of 0 becomes 1, so a playing Step always asks for at least one frame.
ReplayWinSlices::ReplayWinSlices(std::string dataDir, std::string recording, int level, int stars, uint64_t frames)
    : dataDir_(std::move(dataDir)), recording_(std::move(recording)), level_(level), stars_(stars),
      frames_(frames < 1 ? 1 : frames) {}

// Defined here because the header only declares LevelSim and Replay, and unique_ptr needs the
// complete types to delete them.
ReplayWinSlices::~ReplayWinSlices() = default;

// Why the recording cannot stand for a player's win of the level, before it plays.
std::optional<std::string> ReplayWinSlices::Vet() {
  Result<Replay> parsed = ParseReplay(recording_);
  if (!parsed) return "the recording is not a valid replay: " + parsed.error();
  replay_ = std::make_unique<Replay>(std::move(parsed.value()));
  recording_.clear();
  const Replay& r = *replay_;
  if (r.level != level_) return "the recording is of level " + std::to_string(r.level);
  if (r.fromMap) return std::string("the recording must start in its level");
  // A player only gives input; the simulator's direct commands (painting pieces,
  // adding gems) and wallet setup are not something a player can do.
  for (const ReplayStep& s : r.steps)
    if (s.kind == ReplayStep::Kind::Action) return "the recording changes the game directly (\"" + s.text + "\")";
  // Boost names and wallet commands share this list: "Bomb" passes, "gems 40" is refused.
  for (const std::string& p : r.preboosts)
    if (IsSetupCommand(p)) return "the recording changes the wallet before the level (\"" + p + "\")";
  if (!ReadWholeFile(dataDir_ + "/Levels/" + std::to_string(level_) + ".txt", ours_))
    return "the server has no level " + std::to_string(level_);
  if (Normalised(r.levelText) != Normalised(ours_)) return std::string("the recording was made with another level text");
  return std::nullopt;
}

std::optional<std::string> ReplayWinSlices::Step() {
  // The stage moves on before its work runs, so setup stages happen once and every call from the
  // fourth on plays frames. Callers must stop at the first answer: after a failed Vet there may be
  // no replay to build from.
  switch (stage_++) {
    case 0:
      return Vet();
    case 1: {
      SimOptions options;
      ReplayStartOptions(*replay_, options);
      options.dataDir = dataDir_;
      options.levelText = ours_;  // the server's copy, whatever the recording says
      sim_ = std::make_unique<LevelSim>(options, [this](const std::string& line) {
        if (error_.empty() && line.find("\"event\":\"error\"") != std::string::npos) error_ = line;
      });
      return std::nullopt;
    }
    case 2:
      if (sim_->BeginReplay(*replay_) != 0) return "the recording does not play: " + error_;
      return std::nullopt;
    default:
      if (!sim_->StepReplay(frames_)) return std::nullopt;
      return Verdict();
  }
}

std::string ReplayWinSlices::Verdict() {
  if (!error_.empty()) return "the recording does not play: " + error_;
  const std::string state = sim_->State();
  if (state.find("\"state\":\"Win\"") == std::string::npos) return "the recording does not end in a win";
  const std::optional<long long> won = StateNumber(state, "stars");
  // A missing star count never matches and is reported as 0.
  if (!won || *won != stars_)
    return "the recording wins " + std::to_string(won.value_or(0)) + " stars, not " + std::to_string(stars_);
  return {};
}

}  // namespace bc
