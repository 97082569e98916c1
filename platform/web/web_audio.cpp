/*
 * Plays the game's music and effects through the browser's Web Audio. The C++ half turns tones
 * into samples and numbers the page's buffers; the JavaScript half keeps those buffers, the wanted
 * music and the audio context on Module.bcAudio, which the constructor sets up before any other
 * call. The context exists only once Module.bcAudioGesture has run, so a music request is stored
 * first and started from there. An effect is made whole on its first play, while new music is made
 * and sent in slices by repeated Update calls.
 */
#include "platform/web/web_audio.h"

#include <emscripten.h>

#include <algorithm>


// clang-format off
EM_JS(void, bc_js_audio_open, (), {
  const audio = Module.bcAudio = {ctx: null, buffers: [], node: null, gain: null, want: null, paused: false, bus: null};
  // Music and effects meet on one bus that ends in a limiter, so many effects at once never clip.
  audio.makeBus = (ctx) => {
    const limiter = ctx.createDynamicsCompressor();
    limiter.threshold.value = -6;
    limiter.knee.value = 0;
    limiter.ratio.value = 20;
    limiter.attack.value = 0.001;
    limiter.release.value = 0.1;
    const bus = ctx.createGain();
    bus.gain.value = 0.8;
    bus.connect(limiter);
    limiter.connect(ctx.destination);
    return bus;
  };
  const startMusic = () => {
    if (audio.node) { try { audio.node.stop(); } catch (e) {} audio.node = null; }
    const w = audio.want;
    if (!w || audio.paused || !audio.ctx || !audio.buffers[w.id]) return;
    audio.gain = audio.ctx.createGain();
    audio.gain.gain.value = w.volume;
    audio.gain.connect(audio.bus);
    audio.node = audio.ctx.createBufferSource();
    audio.node.buffer = audio.buffers[w.id];
    audio.node.loop = w.loop;
    audio.node.connect(audio.gain);
    audio.node.start();
  };
  audio.startMusic = startMusic;
  Module.bcAudioGesture = () => {
    if (audio.ctx) { if (audio.ctx.state === "suspended") audio.ctx.resume(); return; }
    try { audio.ctx = new AudioContext(); } catch (e) { Module.bcAudioGesture = null; return; }
    audio.bus = audio.makeBus(audio.ctx);
    audio.ctx.resume();
    startMusic();
  };
  document.addEventListener("visibilitychange", () => {
    if (!audio.ctx) return;
    if (document.hidden) audio.ctx.suspend(); else audio.ctx.resume();
  });
});

// HEAP16 counts in two-byte steps, hence the address shifted by one. Samples scale to floats from
// -1 up to just under 1: 16384 becomes 0.5. They are copied, so the caller may free its own. An
// AudioBuffer needs at least one frame, and no context, so this works before the first gesture.
EM_JS(void, bc_js_audio_buffer, (int id, const int16_t* samples, int count, int rate), {
  const data = new Float32Array(count);
  const s = HEAP16.subarray(samples >> 1, (samples >> 1) + count);
  for (let i = 0; i < count; ++i) data[i] = s[i] / 32768;
  const b = new AudioBuffer({length: Math.max(count, 1), sampleRate: rate, numberOfChannels: 1});
  b.copyToChannel(data, 0);
  Module.bcAudio.buffers[id] = b;
});

// A long buffer handed over in parts: made empty, then filled from offset on.
EM_JS(void, bc_js_audio_buffer_begin, (int id, int count, int rate), {
  Module.bcAudio.buffers[id] = new AudioBuffer({length: Math.max(count, 1), sampleRate: rate, numberOfChannels: 1});
});
EM_JS(void, bc_js_audio_buffer_part, (int id, const int16_t* samples, int count, int offset), {
  const data = new Float32Array(count);
  const s = HEAP16.subarray(samples >> 1, (samples >> 1) + count);
  for (let i = 0; i < count; ++i) data[i] = s[i] / 32768;
  Module.bcAudio.buffers[id].copyToChannel(data, 0, offset);
});

// Each call gets its own source and gain, so effects overlap, even of the same clip. One asked for
// while the context is not running is dropped, not queued.
EM_JS(void, bc_js_audio_effect, (int id, float volume), {
  const audio = Module.bcAudio;
  if (!audio.ctx || audio.ctx.state !== "running" || !audio.buffers[id] || volume <= 0) return;
  const g = audio.ctx.createGain();
  g.gain.value = volume;
  g.connect(audio.bus);
  const n = audio.ctx.createBufferSource();
  n.buffer = audio.buffers[id];
  n.connect(g);
  n.start();
});

// Number 0 means silence, as real buffers count from 1. Each call restarts the music, even with
// the same id, and clears the pause.
EM_JS(void, bc_js_audio_music, (int id, int loop, float volume), {
  const audio = Module.bcAudio;
  audio.want = id > 0 ? {id, loop: !!loop, volume} : null;
  audio.paused = false;
  audio.startMusic();
});

// An unchanged state returns early because startMusic would restart the piece.
EM_JS(void, bc_js_audio_pause, (int paused), {
  const audio = Module.bcAudio;
  if (!!paused === audio.paused) return;
  audio.paused = !!paused;
  audio.startMusic();  // a paused phrase starts again from its beginning
});

// Stored in want as well, since startMusic builds a new gain from it.
EM_JS(void, bc_js_audio_volume, (float volume), {
  const audio = Module.bcAudio;
  if (audio.want) audio.want.volume = volume;
  if (audio.gain) audio.gain.gain.value = volume;
});
// clang-format on

namespace bc {

WebAudio::WebAudio(const ArtSource& art) : art_(art) { bc_js_audio_open(); }

int WebAudio::Buffer(const std::string& name, bool music) {
  // A new entry starts at 0, meaning not made; id refers into the map, so assigning it below
  // records the number.
  int& id = buffers_[(music ? "music:" : "fx:") + name];
  if (id == 0) {
    id = next_++;
    const std::vector<int16_t> samples = art_.Tone(name, music);
    bc_js_audio_buffer(id, samples.data(), static_cast<int>(samples.size()), art_.toneRate());
  }
  return id;
}

void WebAudio::PlayMusic(const AudioClipRef& clip, bool loop, float volume) {
  if (!clip) return StopMusic();
  if (job_ && jobName_ == clip->name) {  // already being made: it starts when whole
    jobLoop_ = loop;
    jobVolume_ = volume;
    jobPaused_ = false;
    return;
  }
  // Another piece's unfinished work is dropped; asked for again, it starts over.
  job_.reset();
  jobId_ = 0;
  const auto made = buffers_.find("music:" + clip->name);
  if (made != buffers_.end()) return bc_js_audio_music(made->second, loop ? 1 : 0, volume);
  // Not made yet: silence until Continue has made it.
  bc_js_audio_music(0, 0, 0);
  job_ = art_.StartTone(clip->name, true);
  jobName_ = clip->name;
  jobLoop_ = loop;
  jobVolume_ = volume;
  jobPaused_ = false;
}

void WebAudio::Update() {
  constexpr double kBudget = 0.004;  // seconds a frame
  auto now = [] { return emscripten_get_now() / 1000; };
  if (!job_) return;
  // While jobId_ is 0 the piece is still being made; afterwards each call sends one part.
  if (jobId_ == 0) {
    if (!job_->Continue(now() + kBudget, now)) return;
    jobId_ = next_++;
    jobSent_ = 0;
    bc_js_audio_buffer_begin(jobId_, static_cast<int>(job_->samples().size()), art_.toneRate());
    return;
  }
  // The samples go to the page an eighth a frame (converting them all at once takes longer than a frame).
  const std::vector<int16_t>& samples = job_->samples();
  // For 80000 samples this sends 10001 a call, and 9993 in the eighth. The extra one keeps pieces
  // under 8 samples moving.
  const size_t part = std::min(samples.size() - jobSent_, samples.size() / 8 + 1);
  bc_js_audio_buffer_part(jobId_, samples.data() + jobSent_, static_cast<int>(part), static_cast<int>(jobSent_));
  jobSent_ += part;
  if (jobSent_ < samples.size()) return;
  // Recorded only after the last part, so PlayMusic never finds a half-filled buffer.
  buffers_["music:" + jobName_] = jobId_;
  bc_js_audio_music(jobId_, jobLoop_ ? 1 : 0, jobVolume_);
  // Must follow the music call, which clears the page's pause.
  if (jobPaused_) bc_js_audio_pause(1);
  job_.reset();
  jobId_ = 0;
}

void WebAudio::StopMusic() {
  // Without this, Update would start the piece later despite the stop.
  job_.reset();
  jobId_ = 0;
  bc_js_audio_music(0, 0, 0);
}
void WebAudio::PauseMusic(bool paused) {
  jobPaused_ = paused;
  bc_js_audio_pause(paused ? 1 : 0);
}
void WebAudio::SetMusicVolume(float volume) {
  jobVolume_ = volume;
  bc_js_audio_volume(volume);
}

void WebAudio::PlayEffect(const AudioClipRef& clip, float volume) {
  // The buffer is made even if the page then drops the effect.
  if (clip) bc_js_audio_effect(Buffer(clip->name, false), volume);
}

}  // namespace bc
