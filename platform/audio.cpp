/*
 * Tracks what each source is playing on the unscaled clock and passes it on to the device if one
 * is attached. Play copies the clip and flags of the moment, then goes either to StartMusic, which
 * takes the one music channel, or to Effect, which filters repeats within a frame; both record the
 * play before they look at the device. Once a frame Update compares elapsed time with clip length
 * to end or repeat the sources. OnEnable registers a source and OnDisable removes it, which keeps
 * the raw pointers in sources_ and music_ from outliving it.
 */
#include "platform/audio.h"

#include <algorithm>
#include <cmath>

#include "platform/engine.h"

namespace bc {

// ---- Audio

Audio::Audio(Engine& engine) : engine_(&engine) {}
Audio::~Audio() = default;

void Audio::device(AudioDevice* d) {
  if (d == device_) return;
  device_ = d;
  // A device attached mid-song picks the song up from its start.
  if (device_ && music_) {
    device_->PlayMusic(music_->playing_, music_->playingLoop_, MusicLevel(*music_));
    // PlayMusic ends a pause, so a paused song must be paused again after it.
    if (music_->isPaused()) device_->PauseMusic(true);
  }
}

void Audio::musicVolume(float v) {
  musicVolume_ = mathf::Clamp01(v);
  if (music_) RefreshMusicVolume(music_);
}

void Audio::effectsVolume(float v) { effectsVolume_ = mathf::Clamp01(v); }

void Audio::playedLimit(size_t n) {
  playedLimit_ = n;
  played_.Limit(n);
}

// Rotates the slots so that index order is age order again: [d, b, c] with first_ 1 becomes [b, c,
// d].
void Audio::PlayedList::Unwind() {
  if (first_ == 0) return;
  std::rotate(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(first_), slots_.end());
  first_ = 0;
}

void Audio::PlayedList::Limit(size_t limit) {
  Unwind();
  if (size_ > limit) {
    slots_.erase(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(size_ - limit));
    size_ = limit;
  }
  // Spare slots go too: Push fills those without checking the limit.
  if (slots_.size() > limit) slots_.resize(limit);
}

void Audio::PlayedList::Push(size_t limit, const std::string& clip, Kind kind, float volume, double time) {
  Played* slot;
  // Slots are left over after Clear; they are refilled before the list grows.
  if (size_ < slots_.size()) {
    slot = &slots_[(first_ + size_) % slots_.size()];
    ++size_;
  } else if (slots_.size() < limit) {
    Unwind();
    slot = &slots_.emplace_back();
    ++size_;
  } else {
    // Full: the oldest slot takes the newest play, keeping its name's storage.
    slot = &slots_[first_];
    first_ = (first_ + 1) % slots_.size();
  }
  slot->clip.assign(clip);
  slot->kind = kind;
  slot->volume = volume;
  slot->time = time;
}

void Audio::Update() {
  for (AudioSource* s : sources_) {
    // Paused sources are skipped, since their elapsed time stands still.
    if (s->state_ != AudioSource::State::Playing) continue;
    const double length = s->playing_->length;
    const double elapsed = s->Elapsed();
    if (elapsed < length) continue;
    if (!s->playingLoop_) {
      s->state_ = AudioSource::State::Stopped;
      EndMusic(s, false);  // the device has reached the end by itself
    } else if (!s->playingMusic_ && length > 0) {
      // The device only fires effects; a looping one is sent again each round, once per frame at most.
      s->startedAt_ += std::floor(elapsed / length) * length;
      // The start has moved on by whole rounds: a 2 s clip at 5 s elapsed gains 4 s, so the beat
      // is kept and missed rounds are not made up.
      Effect(s->playing_, s->EffectLevel(1));
    }
  }
  if (device_) device_->Update();
}

void Audio::Add(AudioSource* s) {
  if (std::find(sources_.begin(), sources_.end(), s) == sources_.end()) sources_.push_back(s);
}

void Audio::Remove(AudioSource* s) {
  std::erase(sources_, s);
  EndMusic(s, true);
}

// The caller sets playing_ and playingLoop_ first, as both are read here. The previous holder is
// only marked stopped, because PlayMusic replaces its song on the device.
void Audio::StartMusic(AudioSource* s) {
  if (music_ && music_ != s) music_->state_ = AudioSource::State::Stopped;  // it lost the channel
  music_ = s;
  const float level = MusicLevel(*s);
  Record(*s->playing_, Kind::Music, level);
  if (device_) device_->PlayMusic(s->playing_, s->playingLoop_, level);
}

// Does nothing unless s holds the channel, so stopping a source that lost it cannot silence the
// newer song.
void Audio::EndMusic(AudioSource* s, bool tellDevice) {
  if (music_ != s) return;
  music_ = nullptr;
  if (tellDevice && device_) device_->StopMusic();
}

void Audio::PauseMusic(AudioSource* s, bool paused) {
  if (music_ == s && device_) device_->PauseMusic(paused);
}

void Audio::RefreshMusicVolume(AudioSource* s) {
  if (music_ == s && device_) device_->SetMusicVolume(MusicLevel(*s));
}

void Audio::Effect(const AudioClipRef& clip, float volume) {
  Record(*clip, Kind::Effect, volume);
  if (!device_ || volume <= 0) return;
  // The same clip started again in the same frame (a striped line popping a
  // whole row) would only stack up to a clipping peak: it plays once.
  const uint64_t frame = engine_->clock().frameCount();
  if (frame != effectsFrame_) {
    effectsFrame_ = frame;
    effectsThisFrame_.clear();
  }
  // A louder repeat still goes out: after 0.5, a 0.8 is sent and listed, and a later 0.6 is
  // dropped.
  for (const auto& [name, loudest] : effectsThisFrame_)
    if (name == clip->name && loudest >= volume) return;
  effectsThisFrame_.emplace_back(clip->name, volume);
  device_->PlayEffect(clip, volume);
}

float Audio::MusicLevel(const AudioSource& s) const { return s.mute_ ? 0 : s.volume_ * musicVolume_; }

void Audio::Record(const AudioClip& clip, Kind kind, float volume) {
  // Push needs a limit of at least one, or it would index an empty list.
  if (playedLimit_ == 0) return;
  played_.Push(playedLimit_, clip.name, kind, volume, engine_->clock().time());
}

// ---- AudioSource

void AudioSource::volume(float v) {
  // Only music is adjusted while it sounds; a looping effect takes the new level at its next
  // round.
  volume_ = mathf::Clamp01(v);
  if (state_ != State::Stopped && playingMusic_) engine().audio().RefreshMusicVolume(this);
}

void AudioSource::mute(bool m) {
  mute_ = m;
  if (state_ != State::Stopped && playingMusic_) engine().audio().RefreshMusicVolume(this);
}

void AudioSource::Play() {
  if (!isActiveAndEnabled()) {
    engine().log().Warning("audio source \"" + name() + "\" is inactive: not played");
    return;
  }
  if (!clip) return;
  Audio& audio = engine().audio();
  // Switching from music to effects gives the channel up; a new song simply replaces the old.
  if (!music) audio.EndMusic(this, true);
  playing_ = clip;
  playingLoop_ = loop;
  playingMusic_ = music;
  state_ = State::Playing;
  startedAt_ = engine().clock().unscaledTime();
  if (music)
    audio.StartMusic(this);
  else
    audio.Effect(playing_, EffectLevel(1));
}

void AudioSource::Stop() {
  if (state_ == State::Stopped) return;
  state_ = State::Stopped;
  if (playingMusic_) engine().audio().EndMusic(this, true);
}

// An effect source just stops repeating here; the device is told only about music.
void AudioSource::Pause() {
  if (!isPlaying()) return;
  state_ = State::Paused;
  pausedAt_ = engine().clock().unscaledTime();
  if (playingMusic_) engine().audio().PauseMusic(this, true);
}

void AudioSource::UnPause() {
  if (state_ != State::Paused) return;
  // Shifts the start by the length of the pause: started at 10, paused at 12 and resumed at 20
  // gives 18, so 2 s have elapsed as before.
  startedAt_ += engine().clock().unscaledTime() - pausedAt_;
  state_ = State::Playing;
  if (playingMusic_) engine().audio().PauseMusic(this, false);
}

void AudioSource::PlayOneShot(const AudioClipRef& oneShot, float volumeScale) {
  if (!isActiveAndEnabled()) {
    engine().log().Warning("audio source \"" + name() + "\" is inactive: one-shot not played");
    return;
  }
  if (oneShot) engine().audio().Effect(oneShot, EffectLevel(volumeScale));
}

// Turns false as soon as the length has passed, even before Update marks the source stopped.
bool AudioSource::isPlaying() const {
  return state_ == State::Playing && (playingLoop_ || Elapsed() < playing_->length);
}

double AudioSource::Elapsed() const {
  const double now = state_ == State::Paused ? pausedAt_ : engine().clock().unscaledTime();
  return now - startedAt_;
}

float AudioSource::EffectLevel(float scale) const {
  // Clamped before the master volume applies: volume 0.8 at scale 2 counts as 1, and a master of
  // 0.5 then gives 0.5.
  return mute_ ? 0 : mathf::Clamp01(volume_ * scale) * engine().audio().effectsVolume();
}

void AudioSource::OnEnable() {
  engine().audio().Add(this);
  if (playOnAwake && clip) Play();
}

void AudioSource::OnDisable() {
  Stop();
  engine().audio().Remove(this);
}

// Copies the settings only; the copy starts out stopped and unregistered until its own OnEnable.
std::unique_ptr<Component> AudioSource::Clone() const {
  auto s = std::make_unique<AudioSource>();
  s->clip = clip;
  s->loop = loop;
  s->music = music;
  s->playOnAwake = playOnAwake;
  s->volume_ = volume_;
  s->mute_ = mute_;
  return s;
}

}  // namespace bc
