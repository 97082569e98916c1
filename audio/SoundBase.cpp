#include "audio/SoundBase.h"

#include <algorithm>

#include "platform/engine.h"
#include "platform/render.h"

namespace bc {
namespace {
// A player lives for the whole run: its object is kept at the root over scene
// loads (the camera it might follow goes with each scene, and the engine's
// sound has no position). Only the first player of a kind plays: a later copy
// removes itself, so a scene that builds its own never doubles the sound.
template <class T>
bool Settle(T& player) {
  World& w = player.world();
  if (T* live = T::Instance(w.engine()); live && live != &player && live->alive() && &live->world() == &w) {
    w.Destroy(&player.gameObject());
    return false;
  }
  w.DontDestroyOnLoad(&player.gameObject());
  T::Instance(w.engine()) = &player;
  return true;
}
}  // namespace

SoundBase*& SoundBase::Instance(Engine& e) { return e.context<AudioPlayers>().sound; }
MusicBase*& MusicBase::Instance(Engine& e) { return e.context<AudioPlayers>().music; }

void SoundBase::Awake() {
  if (!Settle(*this)) return;
  audioSource = GetComponent<AudioSource>();
  if (!audioSource) audioSource = gameObject().AddComponent<AudioSource>();
}

void SoundBase::OnDestroy() {
  if (Instance(engine()) == this) Instance(engine()) = nullptr;
}

void SoundBase::PlaySound(const AudioClipRef& clip) {
  if (clip && audioSource) audioSource->PlayOneShot(clip, 1.0f);
}

void SoundBase::PlaySoundsRandom(const std::vector<AudioClipRef>& clips) {
  if (clips.empty()) return;
  PlaySound(clips[static_cast<size_t>(engine().random().Int(0, static_cast<int>(clips.size()) - 1))]);
}

void SoundBase::PlayFromList(const std::vector<AudioClipRef>& clips, int index) {
  if (clips.empty()) return;
  PlaySound(clips[static_cast<size_t>(std::clamp(index, 0, static_cast<int>(clips.size()) - 1))]);
}

void SoundBase::PlayLimitSound(const AudioClipRef& clip) {
  if (!clip || std::find(clipsPlaying.begin(), clipsPlaying.end(), clip) != clipsPlaying.end()) return;
  clipsPlaying.push_back(clip);
  PlaySound(clip);
  StartCoroutine(ForgetLater());
}

Routine SoundBase::ForgetLater() {
  co_await WaitForSeconds(0.2);
  if (!clipsPlaying.empty()) clipsPlaying.pop_front();
}

void MusicBase::Awake() {
  if (!Settle(*this)) return;
  if (!GetComponent<AudioSource>()) gameObject().AddComponent<AudioSource>();
  if (AudioSource* s = source()) s->music = true;
}

void MusicBase::OnDestroy() {
  if (Instance(engine()) == this) Instance(engine()) = nullptr;
}

AudioSource* MusicBase::source() const { return GetComponent<AudioSource>(); }

void MusicBase::PlayMusic(int index) {
  AudioSource* s = source();
  if (!s) return;
  s->Stop();
  s->loop = true;
  s->clip = index >= 0 && static_cast<size_t>(index) < music.size() ? music[static_cast<size_t>(index)] : nullptr;
  s->Play();
}

void MusicBase::StopMusic() {
  if (AudioSource* s = source()) s->Stop();
}

}  // namespace bc
