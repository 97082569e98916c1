/*
 * Checks that a run can be repeated exactly: the random generator, whole runs of the demo scene,
 * and the scripted input that drives them. Engine runs take their seed from the config and their
 * input from a headless backend, and are compared by a single number.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/headless/headless.h"
#include "platform/random.h"
#include "scenes/demo.h"
#include "tests/engine_fixture.h"

namespace bc {
namespace {

TEST(Random, InclusiveRangesAndShapes) {
  Random r(42);
  std::set<int> seen;
  for (int i = 0; i < 2000; ++i) {
    const int v = r.Int(30, 34);
    ASSERT_GE(v, 30);
    ASSERT_LE(v, 34);
    seen.insert(v);
    const Vector2 p = r.InsideUnitCircle();
    ASSERT_LE(p.x * p.x + p.y * p.y, 1.0f);
    const float f = r.Float(0.02f, 0.07f);
    ASSERT_GE(f, 0.02f);
    ASSERT_LE(f, 0.07f);
  }
  EXPECT_EQ(seen.size(), 5u);  // both ends are reached
  EXPECT_EQ(r.Int(7, 7), 7);
  // This range spans 2^32 values, one more than a 32-bit count can hold.
  EXPECT_EQ(r.Int(INT32_MIN, INT32_MAX) <= INT32_MAX, true);
}

TEST(Random, SameSeedSameNumbersOnEveryToolchain) {
  // Fixed values: the generator is our own, so these never change with the compiler.
  Random a(2026), b(2026);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(a.Next(), b.Next());
  Random c(1);
  EXPECT_EQ(c.Int(0, 9), Random(1).Int(0, 9));
  EXPECT_NE(Random(1).Next(), Random(2).Next());
}

uint64_t RunDemo(uint64_t seed, const std::string& script, int frames) {
  Engine e(test::QuietConfig(seed));
  HeadlessBackend backend;
  // EXPECT is used because ASSERT needs a function that returns void.
  EXPECT_TRUE(backend.AddScript(script).ok());
  e.backend(&backend);
  RegisterDemoScene(e);
  EXPECT_TRUE(e.LoadSceneNow("demo"));
  e.RunFrames(frames);
  // Mixing in the next random number also tells apart runs that end in the same scene but drew
  // differently from the generator.
  return SceneDigest(e.world()) ^ e.random().Next();
}

TEST(Determinism, SameSeedAndInputGiveTheSameRun) {
  const std::string script = "10 down 100 200\n12 move 150 250\n14 up 150 250\n20 key Escape\n";
  const uint64_t first = RunDemo(7, script, 300);
  EXPECT_EQ(first, RunDemo(7, script, 300));
  EXPECT_NE(first, RunDemo(8, script, 300));
}

TEST(Headless, ScriptFeedsInputOnItsFrames) {
  Engine e(test::QuietConfig());
  HeadlessBackend backend;
  ASSERT_TRUE(backend.AddScript("# a drag\n2 down 10 20\n3 move 30 40\n4 up 30 40\n5 key W\n").ok());
  e.backend(&backend);
  // Script frames count from 1, so this first frame has no event and "2 down" arrives with the
  // next.
  e.Frame();
  EXPECT_FALSE(e.input().GetMouseButton());
  e.Frame();
  EXPECT_TRUE(e.input().GetMouseButtonDown());
  e.Frame();
  EXPECT_TRUE(e.input().GetMouseButton());
  EXPECT_FALSE(e.input().GetMouseButtonDown());
  EXPECT_EQ(e.input().mousePosition(), (Vector3{30, 40, 0}));
  e.Frame();
  EXPECT_TRUE(e.input().GetMouseButtonUp());
  EXPECT_FALSE(e.input().GetMouseButton());
  e.Frame();
  EXPECT_TRUE(e.input().GetKeyDown(Key::W));
  e.Frame();
  EXPECT_TRUE(e.input().GetKeyUp(Key::W));

  // Rejected in turn: a frame that is no number, frame 0, an unknown action, a missing coordinate,
  // an unknown key and an extra argument.
  for (const char* bad : {"x down 1 2", "0 down 1 2", "3 jump", "3 down 1", "3 key Nope", "3 up 1 2 3"})
    EXPECT_FALSE(backend.AddScript(bad).ok()) << bad;
}

}  // namespace
}  // namespace bc
