// The output stage of the game's sound mix. Every channel plays at kHeadroom
// of its volume, so several loud effects at once (a long chain's pops) add up
// below full scale; the limiter then brings the mix back up by kMakeUp and
// turns its gain down at once wherever a sample would pass the ceiling,
// letting it recover over about a tenth of a second, so nothing clips.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace bc {

class Limiter {
 public:
  static constexpr float kHeadroom = 0.35f;
  static constexpr float kMakeUp = 2.2f;
  static constexpr float kCeiling = 0.92f;  // of full scale

  explicit Limiter(int rate) : release_(std::exp(-1.0f / (0.1f * static_cast<float>(rate)))) {}

  // Interleaved 16-bit samples, channels a frame; in place.
  void Process(int16_t* samples, int frames, int channels) {
    for (int f = 0; f < frames; ++f) {
      int16_t* s = samples + static_cast<ptrdiff_t>(f) * channels;
      float peak = 0;
      for (int c = 0; c < channels; ++c) peak = std::max(peak, std::abs(static_cast<float>(s[c])) / 32768.0f);
      const float wanted = peak * kMakeUp > kCeiling ? kCeiling / peak : kMakeUp;
      gain_ = wanted < gain_ ? wanted : wanted + (gain_ - wanted) * release_;
      for (int c = 0; c < channels; ++c)
        s[c] = static_cast<int16_t>(std::clamp(std::lround(s[c] * gain_), -32767L, 32767L));
    }
  }

 private:
  float release_;
  float gain_ = kMakeUp;
};

}  // namespace bc
