/*
 * Spreads a seed over four words of state and makes each draw from Next, which steps that state. A
 * seed therefore repeats its results only while the calls keep their order. Whole numbers and
 * points may take extra steps, since values that don't fit are drawn again.
 */
#include "platform/random.h"

namespace bc {
namespace {
uint64_t SplitMix(uint64_t& x) {
  uint64_t z = (x += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}
uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
}  // namespace

void Random::Seed(uint64_t seed) {
  seed_ = seed;
  uint64_t x = seed;
  for (auto& s : s_) s = SplitMix(x);
}

uint64_t Random::Next() {
  const uint64_t result = Rotl(s_[1] * 5, 7) * 9;
  const uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = Rotl(s_[3], 45);
  return result;
}

int Random::Int(int lo, int hi) {
  if (hi <= lo) return lo;
  // Widened first, since hi - lo can overflow an int: -2^31 to 2^31 - 1 gives 2^32.
  const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(hi) - lo) + 1;
  // Rejection keeps every value equally likely.
  const uint64_t limit = UINT64_MAX - UINT64_MAX % span;
  uint64_t v;
  do v = Next();
  while (v >= limit);
  return static_cast<int>(lo + static_cast<int64_t>(v % span));
}

// 24 bits fit a float exactly, so nothing rounds up to 1.
float Random::Value() { return static_cast<float>(Next() >> 40) / static_cast<float>(1ull << 24); }

float Random::Float(float lo, float hi) { return lo + (hi - lo) * Value(); }

Vector2 Random::InsideUnitCircle() {
  for (;;) {
    Vector2 p{Float(-1, 1), Float(-1, 1)};
    if (p.x * p.x + p.y * p.y <= 1) return p;
  }
}

Vector3 Random::InsideUnitSphere() {
  for (;;) {
    Vector3 p{Float(-1, 1), Float(-1, 1), Float(-1, 1)};
    if (p.x * p.x + p.y * p.y + p.z * p.z <= 1) return p;
  }
}

}  // namespace bc
