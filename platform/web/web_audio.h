// Sound in the browser through WebAudio: the art source's tones become
// audio buffers the first time a clip plays. Browsers start audio only after
// a user gesture, so effects before the first touch or key stay silent and
// the music asked for meanwhile begins with that gesture.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/art_source.h"
#include "platform/audio.h"

namespace bc {

class WebAudio : public AudioDevice {
 public:
  explicit WebAudio(const ArtSource& art);
  void PlayMusic(const AudioClipRef& clip, bool loop, float volume) override;
  void StopMusic() override;
  void PauseMusic(bool paused) override;
  void SetMusicVolume(float volume) override;
  void PlayEffect(const AudioClipRef& clip, float volume) override;
  // Makes 4 ms more of a music piece asked for and not made yet (a piece
  // takes longer to make than a frame lasts); it starts once whole.
  void Update() override;
  bool making() const { return job_ != nullptr; }

 private:
  int Buffer(const std::string& name, bool music);
  std::map<std::string, int> buffers_;  // "fx:NAME" / "music:NAME" -> the page's buffer number
  int next_ = 1;
  // The music asked for while its piece is being made.
  std::unique_ptr<ToneJob> job_;
  std::string jobName_;
  bool jobLoop_ = false, jobPaused_ = false;
  float jobVolume_ = 1;
  int jobId_ = 0;        // once made: the page's buffer its samples go to
  size_t jobSent_ = 0;   // samples sent so far
  const ArtSource& art_;
};

}  // namespace bc
