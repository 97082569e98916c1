// Simulator runs that several tests start from.
#pragma once

#include <memory>
#include <string>

#include "app/LevelSim.h"
#include "platform/engine.h"

namespace bc::test {

// Level 1 won by the greedy bot (seed 3), nobody signed in, its win popup open.
inline std::unique_ptr<LevelSim> WonLevelOne() {
  SimOptions o;
  o.level = 1;
  o.seed = 3;
  o.bot = "greedy";
  auto sim = std::make_unique<LevelSim>(o, [](const std::string&) {});
  if (sim->Run("") != 0) return nullptr;
  sim->engine().RunFrames(120);
  return sim;
}

// A 3 x 3 board whose top row alone makes a chain; that one chain wins with three stars.
inline const char* const kLevel = "MODE 0\nSIZE 3/3\nLIMIT 0/5\nCOLOR LIMIT 3\nSTARS 10/20/30\n11 11 11\n11 11 11\n11 11 11\n";
inline const char* const kWin = "paint 0,0 0\npaint 1,0 0\npaint 2,0 0\npaint 0,1 1\npaint 1,1 2\npaint 2,1 1\n"
                                "paint 0,2 2\npaint 1,2 1\npaint 2,2 2\nchain 0,0 1,0 2,0\n";

// A member of a simulator's JSON line as text ("(none)" when it has none).
inline std::string Field(const std::string& line, const std::string& key) {
  const std::string k = "\"" + key + "\":";
  size_t p = line.find(k);
  if (p == std::string::npos) return "(none)";
  p += k.size();
  if (line[p] == '"') return line.substr(p + 1, line.find('"', p + 1) - p - 1);
  return line.substr(p, line.find_first_of(",}", p) - p);
}

}  // namespace bc::test
