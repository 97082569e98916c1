/*
 * Checks how sounds start, run, pause, stop and get recorded, by looking at two outputs: the calls
 * that reach a FakeDevice as text, and the engine's own record in e.audio().played(). Most tests
 * build a source with MakeSource, start it by hand and move time on by running frames. Where a
 * FakeDevice is used it is declared before the engine, so it is destroyed after it. Take empties
 * the call list, so each check on it covers just the calls since the previous Take.
 */
#include "platform/audio.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/engine.h"

namespace {

using bc::Audio;
using bc::AudioClipRef;
using bc::AudioSource;
using Strings = std::vector<std::string>;

bc::EngineConfig Quiet() {
  bc::EngineConfig c;
  c.openSettings = false;
  c.quietLog = true;
  return c;
}

// Writes each call down as text, volumes to two places.
class FakeDevice : public bc::AudioDevice {
 public:
  Strings calls;

  void PlayMusic(const AudioClipRef& clip, bool loop, float volume) override {
    calls.push_back("music " + clip->name + (loop ? " loop " : " once ") + Level(volume));
  }
  void StopMusic() override { calls.push_back("stop"); }
  void PauseMusic(bool paused) override { calls.push_back(paused ? "pause" : "resume"); }
  void SetMusicVolume(float volume) override { calls.push_back("volume " + Level(volume)); }
  void PlayEffect(const AudioClipRef& clip, float volume) override {
    calls.push_back("effect " + clip->name + " " + Level(volume));
  }

  // Swapping with an empty list hands over the calls so far and leaves the log empty. Checks that
  // read calls directly leave the log as it was.
  Strings Take() {
    Strings out;
    out.swap(calls);
    return out;
  }

 private:
  // Rounding to two places lets products such as 0.5 * 0.8 be compared as text despite float
  // error.
  static std::string Level(float v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
  }
};

// Runs frames until the unscaled clock has moved on by the given seconds.
void RunFor(bc::Engine& e, double seconds) {
  // The 1e-9 of slack keeps rounding in the summed frame times from costing an extra frame. The
  // loop ends on the first frame at or past the target, so it can overshoot by part of a frame.
  // Game time would not do here: at timeScale 0 the loop would never end.
  const double end = e.clock().unscaledTime() + seconds - 1e-9;
  while (e.clock().unscaledTime() < end) e.Frame();
}

// A null clip is allowed and names the object "Silent"; tests that use just PlayOneShot pass their
// clips there. The name is read before the clip is moved into the source.
AudioSource* MakeSource(bc::Engine& e, AudioClipRef clip, bool music = false, bc::GameObject* parent = nullptr) {
  auto* s = e.world().CreateObject(clip ? clip->name : "Silent", parent)->AddComponent<AudioSource>();
  s->playOnAwake = false;
  s->clip = std::move(clip);
  s->music = music;
  return s;
}

// The clip lasts 0.5 s and is checked at about 0.4, 0.6 and 3.6 s. Slow motion tells the clocks
// apart: at 0.25, 0.6 s unscaled is 0.15 s of game time, so a source timed by game time would
// still be playing.
TEST(AudioSource, PlaysForTheClipLengthOnTheUnscaledClock) {
  struct Case {
    const char* what;
    bool music, loop;
    float timeScale;
  };
  const std::vector<Case> cases = {
      {"effect", false, false, 1},
      {"effect, game frozen", false, false, 0},
      {"effect, slow motion", false, false, 0.25f},
      {"looping effect", false, true, 1},
      {"music", true, false, 1},
      {"looping music, game frozen", true, true, 0},
  };
  for (const Case& c : cases) {
    bc::Engine e(Quiet());
    e.clock().timeScale(c.timeScale);
    AudioSource* s = MakeSource(e, bc::MakeAudioClip("chime", 0.5f), c.music);
    s->loop = c.loop;
    s->Play();
    EXPECT_TRUE(s->isPlaying()) << c.what;
    RunFor(e, 0.4);
    EXPECT_TRUE(s->isPlaying()) << c.what << " near the end";
    RunFor(e, 0.2);
    EXPECT_EQ(s->isPlaying(), c.loop) << c.what << " past the end";
    // A finished song gives the channel up and an effect never takes it, so just the looping music
    // case still holds it.
    EXPECT_EQ(e.audio().music(), c.music && c.loop ? s : nullptr) << c.what << " holds the music";
    RunFor(e, 3);
    EXPECT_EQ(s->isPlaying(), c.loop) << c.what << " long after";
  }
}

TEST(AudioSource, MusicStopsWhenItsSourceIsSwitchedOff) {
  struct Case {
    const char* what;
    void (*act)(bc::Engine&, AudioSource*);
  };
  const std::vector<Case> cases = {
      {"Stop", [](bc::Engine&, AudioSource* s) { s->Stop(); }},
      {"source disabled", [](bc::Engine&, AudioSource* s) { s->enabled(false); }},
      {"object inactive", [](bc::Engine&, AudioSource* s) { s->gameObject().SetActive(false); }},
      {"parent inactive", [](bc::Engine&, AudioSource* s) { s->gameObject().parent()->SetActive(false); }},
      {"source destroyed", [](bc::Engine& e, AudioSource* s) { e.world().Destroy(s); }},
      {"object destroyed", [](bc::Engine& e, AudioSource* s) { e.world().Destroy(&s->gameObject()); }},
      {"scene cleared", [](bc::Engine& e, AudioSource*) { e.world().Clear(); }},
  };
  for (const Case& c : cases) {
    FakeDevice device;  // outlives the engine
    bc::Engine e(Quiet());
    e.audio().device(&device);
    // The parent object exists so that the "parent inactive" case has something above the source
    // to switch off.
    bc::GameObject* holder = e.world().CreateObject("Sound");
    AudioSource* s = MakeSource(e, bc::MakeAudioClip("theme", 60), true, holder);
    // Some cases destroy the source, after which s must not be used. The Ref then tests false and
    // the isPlaying check below is skipped.
    bc::Ref<AudioSource> ref(s);
    s->loop = true;
    s->Play();
    e.Frame();
    EXPECT_EQ(device.Take(), Strings{"music theme loop 1.00"}) << c.what;

    c.act(e, s);
    // No frame runs between the act and this check, so the stop has to be sent within the act
    // itself, and exactly once.
    EXPECT_EQ(device.Take(), Strings{"stop"}) << c.what;
    EXPECT_EQ(e.audio().music(), nullptr) << c.what;
    if (ref) {
      EXPECT_FALSE(ref->isPlaying()) << c.what;
    }
    // Further frames would show a second stop or a restarted song.
    e.RunFrames(3);
    EXPECT_TRUE(device.calls.empty()) << c.what;
  }
}

// Source volume times scale, and the master, are each held to 1 before they are multiplied. Scale
// 2 at master 0.5 gives 1 * 0.5 = 0.5; clamping just the final product would give 1. Likewise
// source volume 1.5 at master 0.6 gives 0.6, not 0.9.
TEST(AudioSource, OneShotsCarrySourceAndMasterVolume) {
  struct Case {
    const char* what;
    float sourceVolume, scale, master;
    bool mute;
    float expected;
  };
  const std::vector<Case> cases = {
      {"full", 1, 1, 1, false, 1},
      {"master turned down", 0.5f, 1, 0.8f, false, 0.4f},
      {"scaled", 0.5f, 0.5f, 1, false, 0.25f},
      {"scale cannot pass full", 1, 2, 0.5f, false, 0.5f},
      {"source volume clamped", 1.5f, 1, 0.6f, false, 0.6f},
      {"master clamped", 0.5f, 1, 3, false, 0.5f},
      {"muted", 1, 1, 1, true, 0},
      {"master off", 1, 1, 0, false, 0},
  };
  for (const Case& c : cases) {
    FakeDevice device;  // outlives the engine
    bc::Engine e(Quiet());
    e.audio().device(&device);
    e.RunFrames(30);  // so the record's game time is not zero
    e.audio().effectsVolume(c.master);
    AudioSource* s = MakeSource(e, nullptr);
    s->volume(c.sourceVolume);
    s->mute(c.mute);
    s->PlayOneShot(bc::MakeAudioClip("pop", 0.2f), c.scale);

    // A one-shot does not make its source count as playing. It is recorded even when silent, so
    // the muted cases also expect one entry.
    EXPECT_FALSE(s->isPlaying()) << c.what;
    ASSERT_EQ(e.audio().played().size(), 1u) << c.what;
    const Audio::Played& p = e.audio().played().back();
    EXPECT_EQ(p.clip, "pop") << c.what;
    EXPECT_EQ(p.kind, Audio::Kind::Effect) << c.what;
    EXPECT_NEAR(p.volume, c.expected, 1e-6f) << c.what;
    // The record holds game time; the two are equal because no frame has run since the play.
    EXPECT_DOUBLE_EQ(p.time, e.clock().time()) << c.what;
    char want[32];
    std::snprintf(want, sizeof want, "effect pop %.2f", c.expected);
    EXPECT_EQ(device.calls, c.expected > 0 ? Strings{want} : Strings{}) << c.what << ": silent ones skip the device";
  }
}

// A striped line pops a whole row in one frame: the device hears each clip
// once a frame (the loudest ask), so the copies do not stack into a clipping
// peak; the record keeps every play, and the next frame plays it again.
TEST(AudioSource, TheSameEffectReachesTheDeviceOnceAFrame) {
  FakeDevice device;
  bc::Engine e(Quiet());
  e.audio().device(&device);
  e.RunFrames(2);
  AudioSource* s = MakeSource(e, nullptr);
  const AudioClipRef pop = bc::MakeAudioClip("pop_0", 0.2f), drop = bc::MakeAudioClip("drop_0", 0.2f);
  // The first ask is at 0.50 and the other five at 1.00. The device hears the first, then the
  // louder second; the four after that are no louder and are dropped. The record still gets 6 + 1
  // = 7 entries.
  for (int k = 0; k < 6; ++k) s->PlayOneShot(pop, k == 0 ? 0.5f : 1.0f);
  s->PlayOneShot(drop);
  EXPECT_EQ(device.Take(), (Strings{"effect pop_0 0.50", "effect pop_0 1.00", "effect drop_0 1.00"}));
  EXPECT_EQ(e.audio().played().size(), 7u);
  e.Frame();
  s->PlayOneShot(pop);
  EXPECT_EQ(device.Take(), Strings{"effect pop_0 1.00"});
}

TEST(AudioSource, MusicChannelFollowsVolumesAndTheLatestSong) {
  FakeDevice device;  // outlives the engine
  bc::Engine e(Quiet());
  e.audio().musicVolume(0.5f);
  AudioSource* theme = MakeSource(e, bc::MakeAudioClip("theme", 60), true);
  theme->loop = true;
  theme->volume(0.8f);
  theme->Play();
  EXPECT_TRUE(device.calls.empty());

  e.audio().device(&device);  // picks up the song already playing
  // Source volume times music volume: 0.8 * 0.5 = 0.40.
  EXPECT_EQ(device.Take(), Strings{"music theme loop 0.40"});

  e.audio().musicVolume(1);
  theme->mute(true);
  theme->mute(false);
  theme->volume(0.25f);
  // One call for each change, in order: 0.8 * 1 after the music volume, 0 while muted, 0.8 again
  // because muting keeps the source's volume, then 0.25.
  EXPECT_EQ(device.Take(), (Strings{"volume 0.80", "volume 0.00", "volume 0.80", "volume 0.25"}));

  AudioSource* jingle = MakeSource(e, bc::MakeAudioClip("jingle", 2), true);
  jingle->Play();
  // The new song replaces the old one without a "stop" in between.
  EXPECT_EQ(device.Take(), Strings{"music jingle once 1.00"});
  EXPECT_FALSE(theme->isPlaying());
  EXPECT_EQ(e.audio().music(), jingle);

  theme->enabled(false);  // it no longer holds the channel
  theme->volume(1);
  EXPECT_TRUE(device.calls.empty());
  jingle->enabled(false);
  EXPECT_EQ(device.Take(), Strings{"stop"});

  // Attaching the device to a running song is not a new play, so two entries remain, and the
  // theme's keeps its starting volume of 0.4 despite the later changes.
  ASSERT_EQ(e.audio().played().size(), 2u);
  EXPECT_EQ(e.audio().played()[0].clip, "theme");
  EXPECT_EQ(e.audio().played()[0].kind, Audio::Kind::Music);
  EXPECT_NEAR(e.audio().played()[0].volume, 0.4f, 1e-6f);
  EXPECT_EQ(e.audio().played()[1].clip, "jingle");
}

TEST(AudioSource, LoopingEffectIsSentAgainEachRound) {
  FakeDevice device;  // outlives the engine
  bc::Engine e(Quiet());
  e.audio().device(&device);
  AudioSource* s = MakeSource(e, bc::MakeAudioClip("buzz", 0.5f));
  s->loop = true;
  s->volume(0.5f);
  s->Play();
  RunFor(e, 1.2);
  // Rounds of 0.5 s begin at about 0, 0.5 and 1.0 s, so 1.2 s holds three.
  EXPECT_EQ(device.Take(), (Strings{"effect buzz 0.50", "effect buzz 0.50", "effect buzz 0.50"}));
  ASSERT_EQ(e.audio().played().size(), 3u);
  // The tolerance leaves room for rounds that begin on a frame rather than at the exact time.
  EXPECT_NEAR(e.audio().played()[1].time, 0.5, 0.02);
  EXPECT_NEAR(e.audio().played()[2].time, 1.0, 0.02);

  s->Stop();
  RunFor(e, 2);
  EXPECT_TRUE(device.calls.empty());
  EXPECT_FALSE(s->isPlaying());
}

// Only unpaused time uses up the 1 s clip: 0.5 s before the pause and 0.4 s after make 0.9, still
// playing; another 0.2 makes 1.1, ended. The 3 s in between count for nothing.
TEST(AudioSource, PauseHoldsTheTimeline) {
  FakeDevice device;  // outlives the engine
  bc::Engine e(Quiet());
  e.audio().device(&device);
  AudioSource* s = MakeSource(e, bc::MakeAudioClip("theme", 1), true);
  s->Play();
  RunFor(e, 0.5);
  s->Pause();
  EXPECT_FALSE(s->isPlaying());
  EXPECT_TRUE(s->isPaused());
  RunFor(e, 3);
  // A paused song keeps the music channel.
  EXPECT_EQ(e.audio().music(), s);
  s->UnPause();
  EXPECT_TRUE(s->isPlaying());
  RunFor(e, 0.4);
  EXPECT_TRUE(s->isPlaying());
  RunFor(e, 0.2);
  EXPECT_FALSE(s->isPlaying());
  // A song that runs out by itself sends no "stop".
  EXPECT_EQ(device.Take(), (Strings{"music theme once 1.00", "pause", "resume"}));
}

TEST(AudioSource, PlayOnAwakeStartsOnEachEnable) {
  struct Case {
    bool playOnAwake;
    size_t afterBuild, afterReenable;
  };
  for (const Case& c : std::vector<Case>{{true, 1, 2}, {false, 0, 0}}) {
    bc::Engine e(Quiet());
    // The fields are set after AddComponent but inside the build, and playOnAwake still decides
    // whether the sound starts by the time EndBuild returns.
    e.world().BeginBuild();
    auto* s = e.world().CreateObject("Click")->AddComponent<AudioSource>();
    s->clip = bc::MakeAudioClip("click", 0.1f);
    s->playOnAwake = c.playOnAwake;
    e.world().EndBuild();
    EXPECT_EQ(e.audio().played().size(), c.afterBuild) << c.playOnAwake;
    EXPECT_EQ(s->isPlaying(), c.playOnAwake);
    s->gameObject().SetActive(false);
    s->gameObject().SetActive(true);
    EXPECT_EQ(e.audio().played().size(), c.afterReenable) << c.playOnAwake;
  }
}

// Unlike a muted one-shot, a play on an inactive object is not even recorded.
TEST(AudioSource, SwitchedOffSourcePlaysNothing) {
  bc::Engine e(Quiet());
  AudioSource* s = MakeSource(e, bc::MakeAudioClip("pop", 0.2f));
  s->gameObject().SetActive(false);
  s->Play();
  s->PlayOneShot(s->clip);
  EXPECT_FALSE(s->isPlaying());
  EXPECT_TRUE(e.audio().played().empty());
}

TEST(AudioRecord, KeepsOnlyTheLatestPlays) {
  bc::Engine e(Quiet());
  AudioSource* s = MakeSource(e, nullptr);
  for (size_t i = 0; i < e.audio().playedLimit() + 10; ++i) s->PlayOneShot(bc::MakeAudioClip("tick", 0.1f));
  EXPECT_EQ(e.audio().played().size(), e.audio().playedLimit());

  e.audio().playedLimit(2);
  for (const char* name : {"a", "b", "c"}) s->PlayOneShot(bc::MakeAudioClip(name, 0.1f));
  ASSERT_EQ(e.audio().played().size(), 2u);
  EXPECT_EQ(e.audio().played().front().clip, "b");
  EXPECT_EQ(e.audio().played().back().clip, "c");

  e.audio().clearPlayed();
  EXPECT_TRUE(e.audio().played().empty());
}

TEST(AudioRecord, OldestFirstAcrossTheReusedSlotsAndLimitChanges) {
  bc::Engine e(Quiet());
  AudioSource* s = MakeSource(e, nullptr);
  auto names = [&] {
    std::string out;
    for (const Audio::Played& p : e.audio().played()) out += p.clip + " ";
    return out;
  };
  e.audio().playedLimit(3);
  // Five plays at a limit of 3 push out "a" and "b"; index 1 is then the second oldest, "d".
  for (const char* name : {"a", "b", "c", "d", "e"}) s->PlayOneShot(bc::MakeAudioClip(name, 0.1f));
  EXPECT_EQ(names(), "c d e ");
  EXPECT_EQ(e.audio().played()[1].clip, "d");
  e.audio().playedLimit(5);
  // Raising the limit keeps "c d e". Three more make six for five places, so just "c" goes. The
  // long name checks that text too big for a string's inline buffer survives too.
  for (const char* name : {"f", "a long name that does not fit a short string", "g"})
    s->PlayOneShot(bc::MakeAudioClip(name, 0.1f));
  EXPECT_EQ(names(), "d e f a long name that does not fit a short string g ");
  // Lowering the limit drops the oldest entries at once, without waiting for another play.
  e.audio().playedLimit(2);
  EXPECT_EQ(names(), "a long name that does not fit a short string g ");
  e.audio().clearPlayed();
  e.audio().playedLimit(1);
  for (const char* name : {"h", "i"}) s->PlayOneShot(bc::MakeAudioClip(name, 0.1f));
  EXPECT_EQ(names(), "i ");
}

}  // namespace
