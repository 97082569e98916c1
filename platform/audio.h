// Sound: clips, the device a back end supplies, the engine's audio service and
// the AudioSource component. Without a device (headless) everything runs the
// same and the service keeps a record of what was played.
#pragma once

#include <cstdint>
#include <cstddef>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/scene.h"

namespace bc {

class Engine;

struct AudioClip {
  std::string name;
  float length = 0;  // seconds
};
using AudioClipRef = std::shared_ptr<const AudioClip>;

inline AudioClipRef MakeAudioClip(std::string name, float length) {
  return std::make_shared<const AudioClip>(AudioClip{std::move(name), length});
}

// What a back end implements. There is one music channel, replaced by each
// PlayMusic (which also ends a pause); effects are fire and forget, and the
// same clip reaches the device at most once a frame. Volumes
// arrive already scaled by the master volumes, 0..1.
class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  virtual void PlayMusic(const AudioClipRef& clip, bool loop, float volume) = 0;
  virtual void StopMusic() = 0;
  virtual void PauseMusic(bool paused) = 0;
  virtual void SetMusicVolume(float volume) = 0;
  virtual void PlayEffect(const AudioClipRef& clip, float volume) = 0;
  // Once a frame, from the engine's audio: work the device spreads over
  // frames (a music piece being made) goes on here.
  virtual void Update() {}
};

class AudioSource;

class Audio {
 public:
  enum class Kind { Music, Effect };
  struct Played {
    std::string clip;
    Kind kind = Kind::Effect;
    float volume = 0;  // after master volume and mute; silent effects skip the device
    double time = 0;   // game time
  };

  // The most recent plays, oldest first, in slots kept from play to play (a
  // ring once the limit is reached), so recording takes no memory in steady play.
  class PlayedList {
   public:
    class const_iterator {
     public:
      using iterator_category = std::forward_iterator_tag;
      using value_type = Played;
      using difference_type = std::ptrdiff_t;
      using pointer = const Played*;
      using reference = const Played&;
      const_iterator() = default;
      const_iterator(const PlayedList* list, size_t i) : list_(list), i_(i) {}
      const Played& operator*() const { return (*list_)[i_]; }
      const Played* operator->() const { return &(*list_)[i_]; }
      const_iterator& operator++() {
        ++i_;
        return *this;
      }
      const_iterator operator++(int) {
        const_iterator was = *this;
        ++i_;
        return was;
      }
      bool operator==(const const_iterator& o) const { return i_ == o.i_; }

     private:
      const PlayedList* list_ = nullptr;
      size_t i_ = 0;
    };
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const Played& operator[](size_t i) const { return slots_[(first_ + i) % slots_.size()]; }
    const Played& front() const { return (*this)[0]; }
    const Played& back() const { return (*this)[size_ - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }

   private:
    friend class Audio;
    void Push(size_t limit, const std::string& clip, Kind kind, float volume, double time);
    void Limit(size_t limit);
    void Clear() {
      first_ = 0;
      size_ = 0;
    }
    // Puts the oldest first in the slots.
    void Unwind();
    std::vector<Played> slots_;
    size_t first_ = 0, size_ = 0;
  };

  explicit Audio(Engine& engine);
  ~Audio();
  Audio(const Audio&) = delete;
  Audio& operator=(const Audio&) = delete;

  // Not owned; none means silent. It must outlive the engine or be taken away first.
  void device(AudioDevice* d);
  AudioDevice* device() const { return device_; }

  // Master volumes, 0..1.
  float musicVolume() const { return musicVolume_; }
  void musicVolume(float v);
  float effectsVolume() const { return effectsVolume_; }
  void effectsVolume(float v);

  // The source that holds the music channel, if any.
  AudioSource* music() const { return music_; }

  // The most recent plays, oldest first; the oldest go beyond the limit.
  const PlayedList& played() const { return played_; }
  void clearPlayed() { played_.Clear(); }
  void playedLimit(size_t n);
  size_t playedLimit() const { return playedLimit_; }

  // Once per frame after LateUpdate: ends finished sources and repeats looping effects.
  void Update();

 private:
  friend class AudioSource;

  void Add(AudioSource* s);
  void Remove(AudioSource* s);
  void StartMusic(AudioSource* s);
  void EndMusic(AudioSource* s, bool tellDevice);
  void PauseMusic(AudioSource* s, bool paused);
  void RefreshMusicVolume(AudioSource* s);
  void Effect(const AudioClipRef& clip, float volume);
  float MusicLevel(const AudioSource& s) const;
  void Record(const AudioClip& clip, Kind kind, float volume);

  Engine* engine_;
  AudioDevice* device_ = nullptr;
  AudioSource* music_ = nullptr;
  // Sources unregister in OnDisable, which the world calls before any is freed.
  std::vector<AudioSource*> sources_;
  PlayedList played_;
  size_t playedLimit_ = 256;
  float musicVolume_ = 1;
  float effectsVolume_ = 1;
  // The effects sent to the device in the current frame, with their volumes.
  uint64_t effectsFrame_ = 0;
  std::vector<std::pair<std::string, float>> effectsThisFrame_;
};

// Plays a clip for its object. A music source uses the device's music channel
// (the last one played holds it); any other source plays effects. A source
// plays for the clip's length on the unscaled clock, or until stopped when
// looping; disabling or destroying it stops it. Effects already sent cannot be
// cut short, so Stop on an effect source only ends its looping and isPlaying.
class AudioSource : public Component {
 public:
  unsigned Phases() const override { return 0; }
  AudioClipRef clip;
  bool loop = false;
  bool music = false;
  bool playOnAwake = true;  // plays each time it is enabled with a clip set

  float volume() const { return volume_; }
  void volume(float v);  // clamped to 0..1
  bool mute() const { return mute_; }
  void mute(bool m);

  void Play();
  void Stop();
  void Pause();
  void UnPause();
  // An effect beside whatever this source plays; it does not count for isPlaying.
  void PlayOneShot(const AudioClipRef& oneShot, float volumeScale = 1);

  bool isPlaying() const;
  bool isPaused() const { return state_ == State::Paused; }

  void OnEnable() override;
  void OnDisable() override;
  std::unique_ptr<Component> Clone() const override;

 private:
  friend class Audio;
  enum class State { Stopped, Playing, Paused };

  double Elapsed() const;  // since Play, pauses left out
  float EffectLevel(float scale) const;

  AudioClipRef playing_;  // the clip of the current play; clip may change meanwhile
  State state_ = State::Stopped;
  bool playingLoop_ = false;
  bool playingMusic_ = false;
  double startedAt_ = 0;  // unscaled time the current play (or loop round) began
  double pausedAt_ = 0;
  float volume_ = 1;
  bool mute_ = false;
};

}  // namespace bc
