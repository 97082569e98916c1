/*
 * Builds sound effects and looping music from nothing but a name, as 16-bit mono samples. MakeTone
 * splits off a trailing number, picks a recipe by searching the rest for known words, and has
 * Render add one or more voices into a shared float buffer, which is then scaled, clamped and
 * rounded. Pitches and noise derive from the name's hash, so a name gives the same sound each
 * time. WavFile separately wraps samples in a WAV header.
 */
#include "platform/sdl/tones.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace bc {
namespace {

constexpr float kTau = 6.2831853f;

// FNV-1a over the bytes; the unsigned cast keeps characters above 127 from sign-extending into the
// upper bits.
uint32_t Hash(std::string_view s) {
  uint32_t h = 2166136261u;
  for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

// The name without a trailing "_N", and N (0 without one).
std::string_view Family(std::string_view name, int& index) {
  index = 0;
  const size_t u = name.rfind('_');
  if (u == std::string_view::npos || u + 1 >= name.size()) return name;
  int v = 0;
  for (char c : name.substr(u + 1)) {
    if (c < '0' || c > '9') return name;
    v = v * 10 + (c - '0');
  }
  // Set only once every character proved a digit: "pop_3" gives "pop" and 3, while "pop_3a" and
  // "pop_" come back whole with 0.
  index = v;
  return name.substr(0, u);
}

bool Has(std::string_view s, std::string_view part) {
  std::string a(s), b(part);
  // tolower is undefined for negative values, hence the unsigned char parameter.
  std::transform(a.begin(), a.end(), a.begin(), [](unsigned char c) { return std::tolower(c); });
  std::transform(b.begin(), b.end(), b.begin(), [](unsigned char c) { return std::tolower(c); });
  return a.find(b) != std::string::npos;
}

float Wave(int shape, float phase) {
  // Phase counts whole turns, so only its fraction picks the point on the wave.
  const float f = phase - std::floor(phase);
  switch (shape) {
    case 0: return std::sin(kTau * f);
    case 1: return f < 0.5f ? 0.6f : -0.6f;             // square, softer
    case 2: return 4 * std::abs(f - 0.5f) - 1;          // triangle
    default: return 0.7f * (2 * f - 1);                  // saw
  }
}

// MakeTone fills this by position, so reordering the fields would silently change its sounds.
struct Voice {
  float from = 440, to = 440;  // pitch sweep, Hz
  float seconds = 0.15f;
  float attack = 0.005f;
  float noise = 0;  // 0..1 share of noise
  int shape = 0;
};

// Adds to what the buffer already holds, growing it with silence when needed, so voices may
// overlap; the seed runs on from voice to voice.
void Render(std::vector<float>& out, size_t start, const Voice& v, uint32_t& seed) {
  const size_t n = static_cast<size_t>(v.seconds * kToneRate);
  if (out.size() < start + n) out.resize(start + n, 0);
  float phase = 0, lowpass = 0;
  for (size_t i = 0; i < n; ++i) {
    const float t = static_cast<float>(i) / kToneRate, k = t / v.seconds;
    // The sweep is even in musical steps, not in Hz: 400 to 100 passes 200 halfway. Both ends must
    // be above zero.
    const float hz = v.from * std::pow(v.to / v.from, k);
    // Summing the phase sample by sample keeps the wave unbroken while the pitch moves.
    phase += hz / kToneRate;
    seed = seed * 1664525u + 1013904223u;
    const float white = static_cast<float>(seed >> 8) / 8388608.0f - 1;
    // A one-pole low-pass that follows the pitch: at 300 Hz it moves a tenth of the way per
    // sample, from 3000 Hz up the noise passes unfiltered.
    lowpass += (white - lowpass) * std::min(1.0f, hz / 3000);
    // A straight rise over the attack times a squared fall, down to a quarter at half time.
    const float env = std::min(1.0f, t / v.attack) * std::pow(1 - k, 2.0f);
    out[start + i] += env * ((1 - v.noise) * Wave(v.shape, phase) + v.noise * lowpass * 1.6f);
  }
}

}  // namespace

std::vector<int16_t> MakeTone(std::string_view name, bool music) {
  int index = 0;
  const std::string_view family = Family(name, index);
  const uint32_t h = Hash(name);
  uint32_t seed = h | 1;
  // Pitches from a pentatonic scale so that different names stay pleasant together.
  static const int kSteps[] = {0, 2, 4, 7, 9, 12, 14, 16, 19, 21};
  auto note = [](int semis) { return 220.0f * std::pow(2.0f, semis / 12.0f); };
  // Hashes the family, not the full name, so numbered variants share a base pitch, between 440 and
  // about 1480 Hz.
  const float base = note(12 + kSteps[Hash(family) % 10]);
  std::vector<float> mix;

  if (music) {
    // A calm looping arpeggio, two seconds a bar, chosen by the name.
    const int roots[] = {0, 5, 7, 3};
    for (int bar = 0; bar < 4; ++bar)
      for (int step = 0; step < 8; ++step) {
        // The hash rotates the order of the roots. Steps of three through five notes reach them
        // all: bar 0 plays 0, 7, 2, 9, 4 before repeating.
        const int semis = roots[(bar + static_cast<int>(h % 4)) % 4] + kSteps[(step * 3 + bar) % 5];
        Voice v{note(semis), note(semis), 0.5f, 0.02f, 0, 2};
        Render(mix, static_cast<size_t>((bar * 8 + step) * 0.25f * kToneRate), v, seed);
      }
    for (float& s : mix) s *= 0.35f;
  } else if (Has(family, "selecting")) {
    // The first matching branch wins, so the order of these tests matters. Here the number climbs
    // the scale, wrapping after ten.
    Render(mix, 0, {note(12 + kSteps[index % 10]), note(12 + kSteps[index % 10]) * 1.02f, 0.09f, 0.003f, 0, 0}, seed);
  } else if (Has(family, "pop")) {
    Render(mix, 0, {base * 2, base * 0.8f, 0.08f + 0.01f * index, 0.002f, 0.15f, 0}, seed);
  } else if (Has(family, "drop")) {
    Render(mix, 0, {180.0f + 30 * index, 70, 0.14f, 0.002f, 0.1f, 0}, seed);
  } else if (Has(family, "swish")) {
    // The rising pitch also opens the noise filter, from 0.2 to 0.8 for number 0.
    Render(mix, 0, {600.0f + 200 * index, 2400, 0.22f, 0.08f, 0.9f, 0}, seed);
  } else if (Has(family, "expl") || Has(family, "bomb") || Has(family, "boom")) {
    Render(mix, 0, {90.0f + (h % 40), 40, 0.45f, 0.003f, 0.75f, 0}, seed);
  } else if (Has(family, "complete") || Has(family, "star") || Has(family, "cash") || Has(family, "getStar")) {
    // Three overlapping notes, two scale places apart: number 0 plays 0, 4 and 9 semitones above
    // 440 Hz.
    for (int i = 0; i < 3; ++i)
      Render(mix, static_cast<size_t>(i * 0.09f * kToneRate),
             {note(12 + kSteps[(index + i * 2) % 10]), note(12 + kSteps[(index + i * 2) % 10]), 0.2f, 0.005f, 0, 2}, seed);
  } else if (Has(family, "gameOver") || Has(family, "timeOut") || Has(family, "noMatch")) {
    for (int i = 0; i < 3; ++i)
      Render(mix, static_cast<size_t>(i * 0.14f * kToneRate), {base / (1 + i * 0.25f), base / (1.1f + i * 0.25f), 0.22f, 0.01f, 0, 1}, seed);
  } else if (Has(family, "ice") || Has(family, "block") || Has(family, "crack")) {
    Render(mix, 0, {base * 3, base * 2.5f, 0.12f, 0.001f, 0.5f, 3}, seed);
  } else {
    // Uses the full name's hash, so variants of an unknown family can differ in sweep, length and
    // wave.
    Render(mix, 0, {base, base * (1 + 0.1f * static_cast<float>(h % 5)), 0.1f + 0.02f * static_cast<float>(h % 4), 0.004f,
                    0, static_cast<int>(h % 4)}, seed);
  }
  std::vector<int16_t> out(mix.size());
  // Halving before the clamp leaves room for overlapping voices that add up to 2.
  for (size_t i = 0; i < mix.size(); ++i)
    out[i] = static_cast<int16_t>(std::lround(std::clamp(mix[i] * 0.5f, -1.0f, 1.0f) * 32000));
  return out;
}

std::vector<uint8_t> WavFile(const std::vector<int16_t>& samples, int rate) {
  std::vector<uint8_t> f;
  f.reserve(44 + samples.size() * 2);
  // Bytes are pushed lowest first, as WAV requires, whatever the machine's own order.
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(v >> (8 * i))); };
  auto u16 = [&](uint16_t v) { f.push_back(static_cast<uint8_t>(v)); f.push_back(static_cast<uint8_t>(v >> 8)); };
  auto tag = [&](const char* s) { for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(s[i])); };
  const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
  // The RIFF size leaves out its own first eight bytes: 44 of header less 8 is 36.
  tag("RIFF"); u32(36 + bytes); tag("WAVE");
  tag("fmt "); u32(16); u16(1); u16(1); u32(static_cast<uint32_t>(rate)); u32(static_cast<uint32_t>(rate) * 2); u16(2); u16(16);
  tag("data"); u32(bytes);
  for (int16_t s : samples) u16(static_cast<uint16_t>(s));
  return f;
}

}  // namespace bc
