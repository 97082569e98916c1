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

}  // namespace bc::test
