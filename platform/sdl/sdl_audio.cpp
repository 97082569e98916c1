/*
 * Plays music and effects through SDL_mixer, from files in the data folder where they exist and
 * otherwise from tones made by the art source. Effects use any free channel; music either streams
 * from a file or plays as a chunk on the reserved channel. A generated piece is made on another
 * thread and starts when a later Update finds it finished, so Update must be called regularly.
 * Nothing plays until Open has succeeded, and Close waits for unfinished pieces before it frees
 * the loaded sounds.
 */
#include "platform/sdl/sdl_audio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "platform/sdl/limiter.h"

namespace bc {

namespace {
// The samples wrapped as a RIFF WAVE file in memory.
std::vector<uint8_t> WavFile(const std::vector<int16_t>& samples, int rate) {
  std::vector<uint8_t> f;
  f.reserve(44 + samples.size() * 2);
  // Writes the low byte first, as WAVE requires, whatever the byte order of the machine.
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(v >> (8 * i))); };
  auto u16 = [&](uint16_t v) { f.push_back(static_cast<uint8_t>(v)); f.push_back(static_cast<uint8_t>(v >> 8)); };
  auto tag = [&](const char* s) { for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(s[i])); };
  const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
  // The RIFF size leaves out its own first 8 bytes, so it is the 44-byte header less 8, plus the
  // data: 100 samples give 236 in a file of 244 bytes.
  tag("RIFF"); u32(36 + bytes); tag("WAVE");
  tag("fmt "); u32(16); u16(1); u16(1); u32(static_cast<uint32_t>(rate)); u32(static_cast<uint32_t>(rate) * 2); u16(2); u16(16);
  tag("data"); u32(bytes);
  for (int16_t s : samples) u16(static_cast<uint16_t>(s));
  return f;
}
}  // namespace
namespace {
constexpr int kMusicChannel = 0;  // reserved, so effects never take it
// Channels play with headroom; the limiter on the mix makes up for it (platform/sdl/limiter.h).
int MixVolume(float v) {
  // Rounds to the nearest step: full volume gives 0.35 * 128 + 0.5, cut to 45.
  return static_cast<int>(std::clamp(v, 0.0f, 1.0f) * Limiter::kHeadroom * MIX_MAX_VOLUME + 0.5f);
}
void LimitMix(void* limiter, Uint8* stream, int bytes) {
  // A frame is 4 bytes, two channels of 16 bits, matching the format that Open asks for.
  static_cast<Limiter*>(limiter)->Process(reinterpret_cast<int16_t*>(stream), bytes / 4, 2);
}
}  // namespace

SdlAudio::~SdlAudio() { Close(); }

bool SdlAudio::Open(const std::string& dataFolder, const ArtSource& art) {
  folder_ = dataFolder;
  // Keeps a pointer, not a copy: art must outlive this object's use of it, including tones still
  // being made on other threads.
  art_ = &art;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error_ = SDL_GetError();
    return false;
  }
  Mix_Init(MIX_INIT_OGG);
  if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
    error_ = Mix_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  Mix_AllocateChannels(24);
  // Keeps channel 0 out of the search for a free channel, which leaves 23 for effects.
  Mix_ReserveChannels(1);
  limiter_ = std::make_unique<Limiter>(44100);
  // The mixer holds a plain pointer to the limiter, so the hook has to be removed before limiter_
  // goes away.
  Mix_SetPostMix(LimitMix, limiter_.get());
  open_ = true;
  return true;
}

void SdlAudio::Close() {
  DropPending();
  // Waits for each piece and moves it into chunks_, so the loop below frees it. This must come
  // before Mix_CloseAudio, since the threads are still loading through the mixer.
  for (auto& m : dropped_) Keep(*m);
  dropped_.clear();
  if (!open_) return;
  Mix_SetPostMix(nullptr, nullptr);
  Mix_HaltChannel(-1);
  Mix_HaltMusic();
  for (auto& [name, chunk] : chunks_) Mix_FreeChunk(chunk);
  for (auto& [name, music] : music_) Mix_FreeMusic(music);
  chunks_.clear();
  music_.clear();
  Mix_CloseAudio();
  Mix_Quit();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  open_ = false;
}

std::string SdlAudio::FindFile(const std::string& name) const {
  if (folder_.empty() || name.find("..") != std::string::npos) return {};
  // An .ogg is preferred to a .wav of the same name.
  for (const char* ext : {".ogg", ".wav"}) {
    const std::filesystem::path p = std::filesystem::path(folder_) / "audio" / (name + ext);
    // With an error code, a path that cannot be read counts as missing instead of throwing.
    std::error_code ec;
    if (std::filesystem::is_regular_file(p, ec)) return p.string();
  }
  return {};
}

Mix_Chunk* SdlAudio::Chunk(const std::string& name, bool music) {
  // The prefix keeps music and effects of the same name apart, because Tone makes a different
  // sound for each.
  const std::string key = (music ? "music:" : "fx:") + name;
  if (auto it = chunks_.find(key); it != chunks_.end()) return it->second;
  Mix_Chunk* chunk = nullptr;
  if (const std::string file = FindFile(name); !file.empty()) chunk = Mix_LoadWAV(file.c_str());
  // Reached when there is no file and also when the file would not load.
  if (!chunk) {
    const std::vector<uint8_t> wav = WavFile(art_->Tone(name, music), art_->toneRate());
    chunk = Mix_LoadWAV_RW(SDL_RWFromConstMem(wav.data(), static_cast<int>(wav.size())), 1);
  }
  chunks_[key] = chunk;  // a failed load is remembered too, so it is not retried every play
  return chunk;
}

void SdlAudio::PlayMusic(const AudioClipRef& clip, bool loop, float volume) {
  if (!open_ || !clip) return;
  if (pending_ && pending_->name == clip->name) {  // already being made: it starts when whole
    pending_->loop = loop;
    musicVolume_ = volume;
    pendingPaused_ = false;
    return;
  }
  StopMusic();
  musicVolume_ = volume;
  // Long pieces stream from a file when there is one; otherwise a generated loop plays on the kept channel.
  if (const std::string file = FindFile(clip->name); !file.empty()) {
    Mix_Music*& m = music_[clip->name];
    if (!m) m = Mix_LoadMUS(file.c_str());
    if (m) {
      Mix_VolumeMusic(MixVolume(volume));
      // Here 1 means play once, while Mix_PlayChannel below counts repeats and takes 0 for the
      // same.
      Mix_PlayMusic(m, loop ? -1 : 1);
      musicFromFile_ = true;
      return;
    }
  }
  if (chunks_.find("music:" + clip->name) == chunks_.end()) {
    // Made on another thread; Update starts it.
    auto m = std::make_unique<Making>();
    m->name = clip->name;
    m->loop = loop;
    const ArtSource* art = art_;
    // Captures copies of the pointer and the name, so the thread touches no member and does not
    // depend on clip staying alive.
    m->chunk = std::async(std::launch::async, [art, name = clip->name]() -> Mix_Chunk* {
      const std::vector<uint8_t> wav = WavFile(art->Tone(name, true), art->toneRate());
      return Mix_LoadWAV_RW(SDL_RWFromConstMem(wav.data(), static_cast<int>(wav.size())), 1);
    });
    pending_ = std::move(m);
    pendingPaused_ = false;
    return;
  }
  if (Mix_Chunk* c = Chunk(clip->name, true)) {
    Mix_Volume(kMusicChannel, MixVolume(volume));
    Mix_PlayChannel(kMusicChannel, c, loop ? -1 : 0);
    musicFromFile_ = false;
  }
}

void SdlAudio::DropPending() {
  // The work cannot be cancelled, and destroying a future from std::async blocks until it ends.
  // Parking it in dropped_ avoids that stall; Update collects it later.
  if (pending_) dropped_.push_back(std::move(pending_));
}

void SdlAudio::Keep(Making& m) {
  Mix_Chunk* chunk = m.chunk.get();
  auto [it, added] = chunks_.try_emplace("music:" + m.name, chunk);
  // Playing, stopping and replaying a piece before it is finished makes it twice. The first result
  // is kept and the duplicate freed.
  if (!added && chunk && it->second != chunk) Mix_FreeChunk(chunk);
}

void SdlAudio::Update() {
  auto ready = [](Making& m) { return m.chunk.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
  std::erase_if(dropped_, [&](const std::unique_ptr<Making>& m) {
    if (!ready(*m)) return false;
    Keep(*m);
    return true;
  });
  if (!pending_ || !ready(*pending_)) return;
  // Empties pending_ at once, so the next call does not start the piece again.
  const std::unique_ptr<Making> m = std::move(pending_);
  Keep(*m);
  // Read back from the map, because Keep may have freed this piece's own chunk as a duplicate.
  Mix_Chunk* chunk = chunks_["music:" + m->name];
  if (!open_ || !chunk) return;
  Mix_Volume(kMusicChannel, MixVolume(musicVolume_));
  Mix_PlayChannel(kMusicChannel, chunk, m->loop ? -1 : 0);
  musicFromFile_ = false;
  // A pause requested while the piece was being made takes effect here.
  if (pendingPaused_) Mix_Pause(kMusicChannel);
}

void SdlAudio::StopMusic() {
  DropPending();
  if (!open_) return;
  // Both are halted, as the music may be a stream or a chunk.
  Mix_HaltMusic();
  Mix_HaltChannel(kMusicChannel);
}

void SdlAudio::PauseMusic(bool paused) {
  pendingPaused_ = paused;
  if (!open_) return;
  if (paused) {
    Mix_PauseMusic();
    Mix_Pause(kMusicChannel);
  } else {
    Mix_ResumeMusic();
    Mix_Resume(kMusicChannel);
  }
}

void SdlAudio::SetMusicVolume(float volume) {
  // Stored even when nothing sounds yet; Update applies it to a piece that is still being made.
  musicVolume_ = volume;
  if (!open_) return;
  if (musicFromFile_) Mix_VolumeMusic(MixVolume(volume));
  else Mix_Volume(kMusicChannel, MixVolume(volume));
}

void SdlAudio::PlayEffect(const AudioClipRef& clip, float volume) {
  if (!open_ || !clip || volume <= 0) return;
  Mix_Chunk* c = Chunk(clip->name, false);
  if (!c) return;
  const int channel = Mix_PlayChannel(-1, c, 0);
  // The channel is known only after play begins. With no free channel the result is -1 and the
  // effect is dropped.
  if (channel >= 0) Mix_Volume(channel, MixVolume(volume));
}

}  // namespace bc
