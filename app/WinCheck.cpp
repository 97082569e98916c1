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
    return std::nullopt;
  }
}

server::WinVerdict Refused(std::string why) { return server::WinVerdict{false, std::move(why)}; }

}  // namespace

server::WinVerdict ReplayWinChecker::Check(const std::string& recording, int level, int stars) {
  Result<Replay> parsed = ParseReplay(recording);
  if (!parsed) return Refused("the recording is not a valid replay: " + parsed.error());
  const Replay& r = parsed.value();
  if (r.level != level) return Refused("the recording is of level " + std::to_string(r.level));
  if (r.fromMap) return Refused("the recording must start in its level");
  // A player only gives input; the simulator's direct commands (painting pieces,
  // adding gems) and wallet setup are not something a player can do.
  for (const ReplayStep& s : r.steps)
    if (s.kind == ReplayStep::Kind::Action) return Refused("the recording changes the game directly (\"" + s.text + "\")");
  for (const std::string& p : r.preboosts)
    if (IsSetupCommand(p)) return Refused("the recording changes the wallet before the level (\"" + p + "\")");
  std::string ours;
  if (!ReadWholeFile(dataDir_ + "/Levels/" + std::to_string(level) + ".txt", ours))
    return Refused("the server has no level " + std::to_string(level));
  if (Normalised(r.levelText) != Normalised(ours)) return Refused("the recording was made with another level text");

  SimOptions options;
  ReplayStartOptions(r, options);
  options.dataDir = dataDir_;
  options.levelText = ours;  // the server's copy, whatever the recording says
  std::string error;
  LevelSim sim(options, [&error](const std::string& line) {
    if (error.empty() && line.find("\"event\":\"error\"") != std::string::npos) error = line;
  });
  if (sim.RunReplay(r) != 0 || !error.empty()) return Refused("the recording does not play: " + error);
  const std::string state = sim.State();
  if (state.find("\"state\":\"Win\"") == std::string::npos) return Refused("the recording does not end in a win");
  const std::optional<long long> won = StateNumber(state, "stars");
  if (!won || *won != stars)
    return Refused("the recording wins " + std::to_string(won.value_or(0)) + " stars, not " + std::to_string(stars));
  return server::WinVerdict{true, {}};
}

}  // namespace bc
