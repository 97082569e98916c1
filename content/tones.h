// Generated stand-in sounds: a short tone per clip name, shaped by the kind of
// sound the name suggests (pops, drops, swishes, explosions, fanfares), so
// every effect is audible and distinct before recorded sounds exist.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace bc {

constexpr int kToneRate = 22050;

// Mono 16-bit samples at kToneRate. Music names give a loopable piece of about
// a minute: drums, bass, chords and a melody.
std::vector<int16_t> MakeTone(std::string_view name, bool music = false);

}  // namespace bc
