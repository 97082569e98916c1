/*
 * Adapts the free functions that make pictures and tones in code to the ArtSource interface. The
 * overrides pass their arguments straight on, apart from StartTone, which has a fallback.
 */
#include "content/content.h"

#include "content/art.h"
#include "content/tones.h"

namespace bc {
namespace {

class CodeArt final : public ArtSource {
 public:
  ArtImage Sprite(std::string_view name, int width, int height) const override { return MakeSpriteArt(name, width, height); }
  ArtImage SpriteRows(std::string_view name, int width, int height, int rowBegin, int rowEnd) const override {
    return MakeSpriteArtRows(name, width, height, rowBegin, rowEnd);
  }
  std::string_view Alike(std::string_view name) const override { return AlikeArtName(name); }
  ArtImage Particle(int size) const override { return MakeParticleArt(size); }
  std::vector<int16_t> Tone(std::string_view name, bool music) const override { return MakeTone(name, music); }
  int toneRate() const override { return kToneRate; }
  std::unique_ptr<ToneJob> StartTone(std::string_view name, bool music) const override {
    // The free function gives null unless music is asked for, so other tones take the base class's
    // path. The bc:: is needed because the member's own name hides it.
    if (auto job = bc::StartTone(name, music)) return job;
    return ArtSource::StartTone(name, music);
  }
};

}  // namespace

const ArtSource& GameArt() {
  static const CodeArt art;
  return art;
}

}  // namespace bc
