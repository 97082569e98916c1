// Steady play takes no memory from the heap: a counting operator new
// (bench/alloc_count.cpp, linked into this test alone) over headless frames
// on the map and in levels at rest, with the hint coming and going.
#include <gtest/gtest.h>

#include <string>

#include "app/LevelSim.h"
#include "bench/alloc_count.h"

namespace bc {
namespace {

TEST(SteadyPlay, FramesAtRestAllocateNothing) {
  struct Case {
    const char* name;
    bool fromMap;
    int level;
  };
  for (const Case& c : {Case{"the map", true, 1}, Case{"level 1", false, 1}, Case{"level 43", false, 43},
                        Case{"level 86", false, 86}}) {
    SimOptions o;
    o.level = c.level;
    o.fromMap = c.fromMap;
    o.seed = 1;
    LevelSim sim(o, [](const std::string&) {});
    ASSERT_EQ(sim.Run(""), 0) << c.name;
    // Warm-up: every routine, list and cache the screen keeps reaches its size,
    // and the hint has shown (it comes again every few seconds).
    sim.engine().RunFrames(900);
    const uint64_t before = bench::Allocations();
    sim.engine().RunFrames(1800);
    EXPECT_EQ(bench::Allocations() - before, 0u) << c.name << ": allocations in 30 s at rest";
  }
}

}  // namespace
}  // namespace bc
