#include "content/tones.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

namespace bc {
namespace {

constexpr float kTau = 6.2831853f;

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
  index = v;
  return name.substr(0, u);
}

bool Has(std::string_view s, std::string_view part) {
  std::string a(s), b(part);
  std::transform(a.begin(), a.end(), a.begin(), [](unsigned char c) { return std::tolower(c); });
  std::transform(b.begin(), b.end(), b.begin(), [](unsigned char c) { return std::tolower(c); });
  return a.find(b) != std::string::npos;
}

float Wave(int shape, float phase) {
  const float f = phase - std::floor(phase);
  switch (shape) {
    case 0: return std::sin(kTau * f);
    case 1: return f < 0.5f ? 0.6f : -0.6f;             // square, softer
    case 2: return 4 * std::abs(f - 0.5f) - 1;          // triangle
    default: return 0.7f * (2 * f - 1);                  // saw
  }
}

struct Voice {
  float from = 440, to = 440;  // pitch sweep, Hz
  float seconds = 0.15f;
  float attack = 0.005f;
  float noise = 0;  // 0..1 share of noise
  int shape = 0;
};

void Render(std::vector<float>& out, size_t start, const Voice& v, uint32_t& seed) {
  const size_t n = static_cast<size_t>(v.seconds * kToneRate);
  if (out.size() < start + n) out.resize(start + n, 0);
  float phase = 0, lowpass = 0;
  for (size_t i = 0; i < n; ++i) {
    const float t = static_cast<float>(i) / kToneRate, k = t / v.seconds;
    const float hz = v.from * std::pow(v.to / v.from, k);
    phase += hz / kToneRate;
    seed = seed * 1664525u + 1013904223u;
    const float white = static_cast<float>(seed >> 8) / 8388608.0f - 1;
    lowpass += (white - lowpass) * std::min(1.0f, hz / 3000);
    const float env = std::min(1.0f, t / v.attack) * std::pow(1 - k, 2.0f);
    out[start + i] += env * ((1 - v.noise) * Wave(v.shape, phase) + v.noise * lowpass * 1.6f);
  }
}

// ---- Music: a loopable piece of about a minute, made of a drum kit, a bass,
// an arpeggiated chord and a melody over a chord progression in three parts
// (A, B, A again with the melody varied). Notes that ring past the end wrap
// round to the start, so the loop has no seam.

// Sine by table on a 32-bit phase (a whole turn is 2^32): harmonics are the
// phase times a whole number, wrapping by themselves.
float Sine(uint32_t phase) {
  static const std::vector<float> table = [] {
    std::vector<float> t(4097);
    for (int i = 0; i <= 4096; ++i) t[static_cast<size_t>(i)] = std::sin(kTau * static_cast<float>(i) / 4096);
    return t;
  }();
  const uint32_t i = phase >> 20;
  const float k = static_cast<float>(phase & 0xfffff) * (1.0f / 1048576.0f);
  return table[i] + (table[i + 1] - table[i]) * k;
}

uint32_t PhaseStep(float hz) { return static_cast<uint32_t>(static_cast<double>(hz) / kToneRate * 4294967296.0); }

struct Piece {
  std::vector<float> mix;
  uint32_t seed = 1;
  float Noise() {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 8388608.0f - 1;
  }
  // Adds from a start sample on, wrapping round the end.
  void Add(size_t& at, float v) {
    mix[at] += v;
    if (++at == mix.size()) at = 0;
  }
};

float Hz(int midi) { return 440.0f * std::pow(2.0f, static_cast<float>(midi - 69) / 12.0f); }

enum class Timbre { Bell, Pluck, Bass, Pad };

void Note(Piece& pc, double start, double seconds, int midi, float gain, Timbre t) {
  size_t at = static_cast<size_t>(start * kToneRate) % pc.mix.size();
  const size_t n = static_cast<size_t>(seconds * kToneRate);
  const uint32_t step = PhaseStep(Hz(midi)), subStep = step / 2, detuned = PhaseStep(Hz(midi) * 1.005f);
  const float decay = t == Timbre::Pad ? 1.2f : t == Timbre::Bass ? 3.0f : t == Timbre::Pluck ? 7.0f : 3.5f;
  uint32_t phase = 0, sub = 0, other = 0x40000000u;
  float env = gain;
  const float fall = std::exp(-decay / kToneRate);
  const size_t attack = static_cast<size_t>(0.006 * kToneRate), release = static_cast<size_t>(0.03 * kToneRate);
  for (size_t i = 0; i < n; ++i) {
    phase += step;
    env *= fall;
    float a = env;
    if (i < attack) a *= static_cast<float>(i) / static_cast<float>(attack);
    if (i + release > n) a *= static_cast<float>(n - i) / static_cast<float>(release);
    float v = 0;
    switch (t) {
      case Timbre::Bell: v = Sine(phase) + 0.3f * Sine(phase * 2) + 0.12f * Sine(phase * 3); break;
      case Timbre::Pluck: {
        const float bright = env / gain;
        v = Sine(phase) + bright * (0.5f * Sine(phase * 2) + 0.25f * bright * Sine(phase * 4));
        break;
      }
      case Timbre::Bass:
        sub += subStep;
        v = 4 * std::abs(static_cast<float>(phase) * (1.0f / 4294967296.0f) - 0.5f) - 1 + 0.4f * Sine(sub);
        break;
      case Timbre::Pad:
        other += detuned;
        v = Sine(phase) + 0.25f * Sine(other) + 0.2f * Sine(phase * 2);
        break;
    }
    pc.Add(at, a * v);
  }
}

void Kick(Piece& pc, double start, float gain) {
  size_t at = static_cast<size_t>(start * kToneRate) % pc.mix.size();
  const size_t n = static_cast<size_t>(0.22 * kToneRate);
  uint32_t phase = 0;
  float sweep = 1, env = gain;
  const float sweepFall = std::exp(-30.0f / kToneRate), envFall = std::exp(-14.0f / kToneRate);
  for (size_t i = 0; i < n; ++i) {
    phase += PhaseStep(48 + 110 * sweep);
    sweep *= sweepFall;
    env *= envFall;
    pc.Add(at, env * Sine(phase));
  }
}

// A snare (long, with a tone) or a hat (short, bright): noise through a simple filter.
void Hit(Piece& pc, double start, float gain, bool snare) {
  size_t at = static_cast<size_t>(start * kToneRate) % pc.mix.size();
  const size_t n = static_cast<size_t>((snare ? 0.16 : 0.04) * kToneRate);
  float last = 0, env = gain, tone = 0.5f;
  uint32_t phase = 0;
  const uint32_t step = PhaseStep(190);
  const float envFall = std::exp(-(snare ? 22.0f : 90.0f) / kToneRate), toneFall = std::exp(-30.0f / kToneRate);
  for (size_t i = 0; i < n; ++i) {
    const float white = pc.Noise();
    const float high = white - last;  // brighter: the difference of neighbours
    last = white;
    phase += step;
    const float v = snare ? 0.7f * white + tone * Sine(phase) : high;
    tone *= toneFall;
    env *= envFall;
    pc.Add(at, env * v);
  }
}

// The piece is made a bar at a time (each bar's notes add into the mix,
// wrapping round its end), then limited, so it can be spread over frames.
class MusicMaker {
 public:
  explicit MusicMaker(std::string_view name) {
    level_ = Has(name, "level");
    // Chords as scale degrees of a major scale; the level's piece is quicker and in minor.
    const float bpm = level_ ? 118 : 96;
    key_ = level_ ? 57 : 60;  // A below middle C, or middle C
    static const int kMajor[] = {0, 2, 4, 5, 7, 9, 11};
    static const int kMinor[] = {0, 2, 3, 5, 7, 8, 10};
    scale_ = level_ ? kMinor : kMajor;
    const std::vector<int> partA = level_ ? std::vector<int>{0, 5, 2, 6} : std::vector<int>{0, 4, 5, 3};
    const std::vector<int> partB = level_ ? std::vector<int>{3, 4, 0, 4} : std::vector<int>{3, 0, 4, 4};
    for (const auto* part : {&partA, &partA, &partB, &partB, &partA, &partA})
      for (int c : *part) bars_.push_back(c);
    beat_ = 60.0 / bpm;
    bar_ = 4 * beat_;
    pc_.seed = Hash(name) | 1;
    pc_.mix.assign(static_cast<size_t>(bar_ * static_cast<double>(bars_.size()) * kToneRate), 0);
    // The melody's rhythm and contour come from the name, the same for every A part.
    uint32_t r = Hash(name) * 2654435761u | 1;
    auto rnd = [&](int n) {
      r = r * 1103515245u + 12345u;
      return static_cast<int>((r >> 16) % static_cast<uint32_t>(n));
    };
    for (int e = 0; e < 16; e += 1 + (rnd(3) == 0)) {
      if (e % 8 == 7 && rnd(2)) continue;  // breathe at the end of a bar
      const int strong = e % 4 == 0;
      motif_.push_back({e, strong ? 2 * rnd(3) : rnd(6)});  // (eighth at which a note starts, step from the chord's root)
    }
  }

  static constexpr size_t kSlices = 8;  // the limiting goes over the mix in this many steps
  bool done() const { return next_ >= bars_.size() + kSlices; }

  // The next bar, or once all are in, a slice of the limiting; true when the piece is whole.
  bool Step() {
    if (done()) return true;
    if (next_ < bars_.size()) {
      Bar(next_);
    } else {
      const size_t k = next_ - bars_.size(), n = pc_.mix.size();
      for (size_t i = n * k / kSlices; i < n * (k + 1) / kSlices; ++i) {
        float& v = pc_.mix[i];
        v = v / (1 + std::abs(v) * 0.6f);  // gentle limiting
      }
    }
    ++next_;
    return done();
  }

  std::vector<float>& mix() { return pc_.mix; }

 private:
  int Degree(int d) const {  // a scale degree (any integer) as a note number
    const int octave = static_cast<int>(std::floor(d / 7.0));
    return key_ + 12 * octave + scale_[((d % 7) + 7) % 7];
  }

  void Bar(size_t b) {
    const double beat = beat_, bar = bar_;
    const double t0 = static_cast<double>(b) * bar;
    const int chord = bars_[b];
    const bool partBBar = b >= 8 && b < 16;
    const bool last = b + 1 == bars_.size();
    Piece& pc = pc_;
    // Drums: kick on one and three, snare on two and four, hats on the eighths.
    for (int q = 0; q < 4; ++q) {
      if (q % 2 == 0 || (level_ && q == 3)) Kick(pc, t0 + q * beat, 0.55f);
      if (q % 2 == 1) Hit(pc, t0 + q * beat, 0.22f, true);
    }
    for (int e = 0; e < 8; ++e) Hit(pc, t0 + e * beat / 2, e % 2 ? 0.05f : 0.08f, false);
    // Bass: the root on the beats, the fifth to lead on.
    for (int q = 0; q < 4; ++q) {
      const int note = Degree(chord + (q == 3 ? 4 : 0)) - 24;
      Note(pc, t0 + q * beat, beat * 0.9, note, 0.32f, Timbre::Bass);
    }
    // Chord: a pad under an arpeggio of its three notes.
    for (int k = 0; k < 3; ++k) Note(pc, t0, bar, Degree(chord + 2 * k) - 12, 0.05f, Timbre::Pad);
    static const int kArp[] = {0, 2, 4, 2, 7, 4, 2, 4};
    for (int e = 0; e < 8; ++e) Note(pc, t0 + e * beat / 2, beat / 2, Degree(chord + kArp[e]), 0.07f, Timbre::Pluck);
    // Melody: the motif over two bars; the B part sings higher, the last A varies its ends.
    const int half = static_cast<int>(b % 2);
    for (size_t m = 0; m < motif_.size(); ++m) {
      const auto [e, stepFromRoot] = motif_[m];
      if (e / 8 != half) continue;
      const double len = (m + 1 < motif_.size() ? motif_[m + 1].first - e : 16 - e) * beat / 2;
      int d = chord + stepFromRoot + (partBBar ? 2 : 0) + 7;
      if (b >= 16 && m + 1 == motif_.size()) d += 2;
      Note(pc, t0 + (e % 8) * beat / 2, std::min(len, beat * 1.5), Degree(d), 0.16f, Timbre::Bell);
    }
    if (last) Note(pc, t0 + 3.5 * beat, beat, Degree(7), 0.1f, Timbre::Bell);  // leads back to the start
  }

  bool level_ = false;
  int key_ = 60;
  const int* scale_ = nullptr;
  std::vector<int> bars_;
  double beat_ = 0, bar_ = 0;
  Piece pc_;
  std::vector<std::pair<int, int>> motif_;
  size_t next_ = 0;
};

// Samples [from, to) of a music piece's float mix as 16-bit samples.
void MusicSamples(const std::vector<float>& mix, std::vector<int16_t>& out, size_t from, size_t to) {
  out.resize(mix.size());
  for (size_t i = from; i < to; ++i) {
    const float s = mix[i] * 1.9f;
    out[i] = static_cast<int16_t>(std::lround(std::clamp(s * 0.5f, -1.0f, 1.0f) * 32000));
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
  const float base = note(12 + kSteps[Hash(family) % 10]);
  std::vector<float> mix;

  if (music) {
    MusicMaker maker(name);
    while (!maker.Step()) {
    }
    std::vector<int16_t> out;
    MusicSamples(maker.mix(), out, 0, maker.mix().size());
    return out;
  } else if (Has(family, "fanfare")) {
    // The win: three rising calls, then the chord held; two voices a fifth apart like brass.
    // In C major (A is 0 here), the key of the win's tune that follows.
    static const int kCalls[] = {3, 7, 10};
    for (int i = 0; i < 3; ++i) {
      const size_t at = static_cast<size_t>(i * 0.13f * kToneRate);
      Render(mix, at, {note(kCalls[i] + 12), note(kCalls[i] + 12), 0.16f, 0.01f, 0, 1}, seed);
      Render(mix, at, {note(kCalls[i] + 19) * 0.5f, note(kCalls[i] + 19) * 0.5f, 0.16f, 0.01f, 0, 2}, seed);
    }
    for (int k : {15, 19, 22, 27})
      Render(mix, static_cast<size_t>(0.42f * kToneRate), {note(k + 12), note(k + 12) * 1.003f, 0.9f, 0.02f, 0, k % 2 ? 2 : 1}, seed);
    for (float& v : mix) v *= 0.42f;
  } else if (Has(family, "stripped")) {
    // A striped line: a bright zap that sweeps up.
    Render(mix, 0, {320, 2800, 0.24f, 0.002f, 0.3f, 3}, seed);
    Render(mix, static_cast<size_t>(0.02f * kToneRate), {640, 4200, 0.16f, 0.002f, 0.2f, 0}, seed);
  } else if (Has(family, "colorBomb")) {
    // A colour bomb: a shimmer of quick notes up the scale over a soft rush.
    for (int i = 0; i < 6; ++i)
      Render(mix, static_cast<size_t>(i * 0.045f * kToneRate), {note(12 + kSteps[(i * 2) % 10] + 12), note(12 + kSteps[(i * 2) % 10] + 12), 0.18f, 0.003f, 0, 0}, seed);
    Render(mix, 0, {800, 3000, 0.5f, 0.05f, 0.9f, 0}, seed);
    for (float& v : mix) v *= 0.7f;
  } else if (Has(family, "Package")) {
    // A package: a deep thump with a crackle.
    Render(mix, 0, {140, 45, 0.5f, 0.002f, 0.35f, 0}, seed);
    Render(mix, static_cast<size_t>(0.03f * kToneRate), {1400, 500, 0.2f, 0.002f, 0.95f, 0}, seed);
  } else if (Has(family, "block_destroy")) {
    // A cage or a stone breaking: two crunches, the second lower.
    Render(mix, 0, {520, 180, 0.14f, 0.001f, 0.85f, 3}, seed);
    Render(mix, static_cast<size_t>(0.06f * kToneRate), {380, 120, 0.2f, 0.001f, 0.8f, 3}, seed);
  } else if (Has(family, "iceCrack")) {
    // A cage taking a hit: a glassy ping over a click.
    Render(mix, 0, {2600, 2250, 0.16f, 0.001f, 0.1f, 0}, seed);
    Render(mix, 0, {3000, 1500, 0.03f, 0.001f, 0.9f, 0}, seed);
    for (float& v : mix) v *= 0.6f;
  } else if (Has(family, "ingredient")) {
    // An ingredient reaches its goal: a warm two-note pluck upwards.
    Render(mix, 0, {note(19), note(19), 0.12f, 0.003f, 0, 2}, seed);
    Render(mix, static_cast<size_t>(0.08f * kToneRate), {note(24), note(24), 0.2f, 0.003f, 0, 2}, seed);
  } else if (Has(family, "selecting")) {
    Render(mix, 0, {note(12 + kSteps[index % 10]), note(12 + kSteps[index % 10]) * 1.02f, 0.09f, 0.003f, 0, 0}, seed);
  } else if (Has(family, "pop")) {
    Render(mix, 0, {base * 2, base * 0.8f, 0.08f + 0.01f * index, 0.002f, 0.15f, 0}, seed);
  } else if (Has(family, "drop")) {
    Render(mix, 0, {180.0f + 30 * index, 70, 0.14f, 0.002f, 0.1f, 0}, seed);
  } else if (Has(family, "swish")) {
    Render(mix, 0, {600.0f + 200 * index, 2400, 0.22f, 0.08f, 0.9f, 0}, seed);
  } else if (Has(family, "expl") || Has(family, "bomb") || Has(family, "boom")) {
    Render(mix, 0, {90.0f + (h % 40), 40, 0.45f, 0.003f, 0.75f, 0}, seed);
  } else if (Has(family, "complete") || Has(family, "star") || Has(family, "cash") || Has(family, "getStar")) {
    for (int i = 0; i < 3; ++i)
      Render(mix, static_cast<size_t>(i * 0.09f * kToneRate),
             {note(12 + kSteps[(index + i * 2) % 10]), note(12 + kSteps[(index + i * 2) % 10]), 0.2f, 0.005f, 0, 2}, seed);
  } else if (Has(family, "gameOver") || Has(family, "timeOut") || Has(family, "noMatch")) {
    for (int i = 0; i < 3; ++i)
      Render(mix, static_cast<size_t>(i * 0.14f * kToneRate), {base / (1 + i * 0.25f), base / (1.1f + i * 0.25f), 0.22f, 0.01f, 0, 1}, seed);
  } else if (Has(family, "ice") || Has(family, "block") || Has(family, "crack")) {
    Render(mix, 0, {base * 3, base * 2.5f, 0.12f, 0.001f, 0.5f, 3}, seed);
  } else {
    Render(mix, 0, {base, base * (1 + 0.1f * static_cast<float>(h % 5)), 0.1f + 0.02f * static_cast<float>(h % 4), 0.004f,
                    0, static_cast<int>(h % 4)}, seed);
  }
  std::vector<int16_t> out(mix.size());
  for (size_t i = 0; i < mix.size(); ++i)
    out[i] = static_cast<int16_t>(std::lround(std::clamp(mix[i] * 0.5f, -1.0f, 1.0f) * 32000));
  return out;
}

namespace {
class MusicJob final : public ToneJob {
 public:
  explicit MusicJob(std::string_view name) : maker_(name) {}
  // The bars and the limiting, then the samples in slices.
  bool Continue(double until, double (*now)()) override {
    do {
      if (!maker_.done()) {
        maker_.Step();
      } else if (slice_ < kSlices) {
        const size_t n = maker_.mix().size();
        MusicSamples(maker_.mix(), samples_, n * slice_ / kSlices, n * (slice_ + 1) / kSlices);
        if (++slice_ == kSlices) std::vector<float>().swap(maker_.mix());
      }
      if (slice_ == kSlices) return true;
    } while (now() < until);
    return false;
  }
  std::vector<int16_t>& samples() override { return samples_; }

 private:
  static constexpr size_t kSlices = 8;
  MusicMaker maker_;
  size_t slice_ = 0;
  std::vector<int16_t> samples_;
};
}  // namespace

std::unique_ptr<ToneJob> StartTone(std::string_view name, bool music) {
  if (!music) return nullptr;
  return std::make_unique<MusicJob>(name);
}


}  // namespace bc
