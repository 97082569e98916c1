// The sound player and the music player: they hold the game's clips in named
// fields, register in a static reference and survive scene loads, one of each
// for the whole run (the start screen and the game scene share them).
#pragma once

#include <deque>
#include <vector>

#include "platform/audio.h"
#include "platform/scene.h"

namespace bc {

class SoundBase;
class MusicBase;

// The players' share of their engine's game context: the one sound player and
// the one music player of the run.
struct AudioPlayers {
  SoundBase* sound = nullptr;
  MusicBase* music = nullptr;
};

class SoundBase : public Component {
 public:
  static SoundBase*& Instance(Engine& e);

  Ref<AudioSource> audioSource;
  std::deque<AudioClipRef> clipsPlaying;

  AudioClipRef click;
  std::vector<AudioClipRef> selecting, pops, drop, swish, complete, gameOver, star;
  AudioClipRef appearStipedColorBomb, shovel, alert, timeOut, cash, boostBomb, boostColorReplace, explosion,
      getStarIngr, strippedExplosion, block_destroy, noMatch, destroyPackage, colorBombExpl, iceCrack;
  // The win popup's short fanfare, and an ingredient reaching its goal icon.
  AudioClipRef fanfare, ingredientArrive;

  void Awake() override;
  void OnDestroy() override;

  void PlaySound(const AudioClipRef& clip);
  void PlaySoundsRandom(const std::vector<AudioClipRef>& clips);
  // Plays the clip unless it already started within the last 0.2 s.
  void PlayLimitSound(const AudioClipRef& clip);
  // Entry i of a list, clamped into it; nothing for an empty list.
  void PlayFromList(const std::vector<AudioClipRef>& clips, int index);

 private:
  Routine ForgetLater();
};

// Plays a clip field of the engine's sound player, if there is one.
inline void PlaySoundOnce(Engine& e, AudioClipRef SoundBase::*field) {
  if (SoundBase* s = SoundBase::Instance(e)) s->PlaySound(s->*field);
}

class MusicBase : public Component {
 public:
  static MusicBase*& Instance(Engine& e);
  std::vector<AudioClipRef> music;  // 0 the map music, 1 the level music

  void Awake() override;
  void OnDestroy() override;
  // Stops the music source, sets it to loop with clip i and starts it.
  void PlayMusic(int index);
  void StopMusic();
  AudioSource* source() const;
};

}  // namespace bc
