// One seeded source of random numbers per run. The algorithms are our own
// (xoshiro256** seeded by splitmix64) so a seed gives the same numbers with
// every compiler and standard library, headless, on the desktop or in a browser.
#pragma once

#include <cstdint>

#include "platform/math.h"

namespace bc {

class Random {
 public:
  explicit Random(uint64_t seed = 1) { Seed(seed); }
  void Seed(uint64_t seed);
  uint64_t seed() const { return seed_; }

  uint64_t Next();
  // Whole number from lo to hi, both included; hi < lo gives lo.
  int Int(int lo, int hi);
  // Uniform in [0, 1).
  float Value();
  // Uniform between lo and hi.
  float Float(float lo, float hi);
  // Uniform point inside the unit circle.
  Vector2 InsideUnitCircle();
  // Uniform point inside the unit sphere.
  Vector3 InsideUnitSphere();
  bool Chance(int oneIn) { return Int(0, oneIn - 1) == 0; }

 private:
  uint64_t seed_ = 0;
  uint64_t s_[4] = {};
};

}  // namespace bc
