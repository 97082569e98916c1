// Generated stand-in sounds: a short tone per clip name, shaped by the kind of
// sound the name suggests (pops, drops, swishes, explosions, fanfares), so
// every effect is audible and distinct before recorded sounds exist.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/art_source.h"

namespace bc {

constexpr int kToneRate = 22050;

// Mono 16-bit samples at kToneRate. Music names give a loopable piece of about
// a minute: drums, bass, chords and a melody.
std::vector<int16_t> MakeTone(std::string_view name, bool music = false);

// A music piece made a bar at a time (the same samples as MakeTone's); null for other tones.
std::unique_ptr<ToneJob> StartTone(std::string_view name, bool music);

}  // namespace bc
