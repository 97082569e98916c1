// The golden games: recorded replays of several levels, goals, bots, a boost and
// a continue, wins and losses. Each must print the same step lines and end in the
// same state line as when it was recorded (tools/golden.py records them again
// when the rules change on purpose).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/Replay.h"
#include "platform/files.h"

namespace bc {
namespace {

struct Golden {
  std::string name, steps, final, state;
};

std::vector<Golden> Manifest() {
  std::ifstream in(std::string(BC_GOLDEN_DIR) + "/manifest.txt");
  std::vector<Golden> out;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Golden g;
    fields >> g.name >> g.steps >> g.final >> g.state;
    out.push_back(g);
  }
  return out;
}

std::string Hex(uint64_t h) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

TEST(GoldenReplays, EachPlaysTheSameStepsToTheSameEnd) {
  const std::vector<Golden> games = Manifest();
  ASSERT_GE(games.size(), 8u) << "the manifest lists the golden games";
  for (const Golden& g : games) {
    std::ifstream file(std::string(BC_GOLDEN_DIR) + "/" + g.name + ".replay");
    std::stringstream text;
    text << file.rdbuf();
    std::vector<std::string> lines;
    std::string error;
    int status = -1;
    status = PlayReplay(
        text.str(), {}, [&lines](const std::string& l) { lines.push_back(l); },
        [&error](const std::string& e) { error += e; });
    ASSERT_EQ(status, 0) << g.name << ": " << error;
    ASSERT_FALSE(lines.empty()) << g.name;
    std::string steps;
    for (const std::string& l : lines)
      if (l.starts_with("{\"event\":\"step\"")) steps += (steps.empty() ? "" : "\n") + l;
    EXPECT_EQ(Hex(Fnv1a(steps)), g.steps) << g.name << ": the step lines changed";
    EXPECT_EQ(Hex(Fnv1a(lines.back())), g.final) << g.name << ": the final state changed";
    EXPECT_NE(lines.back().find("\"state\":\"" + g.state + "\""), std::string::npos) << g.name;
  }
}

}  // namespace
}  // namespace bc
