// Sound through SDL2_mixer: one channel kept for music, the rest for effects.
// Clips are files under <data>/audio/ (NAME.ogg or NAME.wav) when present,
// otherwise the art source's tones. The mix goes through a limiter
// (limiter.h), so many effects at once never clip.
#pragma once

#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/art_source.h"
#include "platform/audio.h"
#include "platform/sdl/limiter.h"

struct Mix_Chunk;
typedef struct _Mix_Music Mix_Music;

namespace bc {

class SdlAudio : public AudioDevice {
 public:
  SdlAudio() = default;
  ~SdlAudio() override;
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

  // Opens the audio device; false (and the game stays silent) when there is none.
  bool Open(const std::string& dataFolder, const ArtSource& art);
  void Close();
  bool open() const { return open_; }
  const std::string& error() const { return error_; }

  void PlayMusic(const AudioClipRef& clip, bool loop, float volume) override;
  void StopMusic() override;
  void PauseMusic(bool paused) override;
  void SetMusicVolume(float volume) override;
  void PlayEffect(const AudioClipRef& clip, float volume) override;
  // A generated music piece takes longer to make (and convert to the
  // device's format) than a frame lasts: that is done on another thread, and
  // once done (seen here, once a frame) it starts.
  void Update() override;
  bool making() const { return pending_ != nullptr; }

 private:
  Mix_Chunk* Chunk(const std::string& name, bool music);
  std::string FindFile(const std::string& name) const;

  std::string folder_;
  const ArtSource* art_ = nullptr;
  std::string error_;
  bool open_ = false;
  std::map<std::string, Mix_Chunk*> chunks_;
  std::map<std::string, Mix_Music*> music_;
  bool musicFromFile_ = false;
  float musicVolume_ = 1;
  std::unique_ptr<Limiter> limiter_;  // read on the audio thread while the device is open
  // The music asked for while its samples are made, and pieces no longer wanted still being made.
  struct Making {
    std::string name;
    bool loop = false;
    std::future<Mix_Chunk*> chunk;  // made and converted to the device's format there
  };
  std::unique_ptr<Making> pending_;
  bool pendingPaused_ = false;
  std::vector<std::unique_ptr<Making>> dropped_;
  void DropPending();
  void Keep(Making& m);  // a piece made on the other thread joins the clips
};

}  // namespace bc
