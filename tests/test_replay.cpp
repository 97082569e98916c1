// Recorded runs: the file format read back as written, bad files refused with
// their reason, and simulator runs replayed to the same lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>

#include "app/LevelSim.h"
#include "app/Replay.h"
#include "platform/engine.h"
#include "platform/headless/headless.h"
#include "platform/log.h"
#include "platform/settings.h"

namespace bc {
namespace {

// Exercises recorded runs at two levels: the text format, where FormatReplay and ParseReplay must
// agree and malformed text must be refused, and whole games. For a game, Record runs a LevelSim
// with a ReplayRecorder attached and turns the recording into text, Replayed feeds that text to
// PlayReplay, and ExpectSameLines compares the lines both runs printed. The playback statuses
// expected here are 0 for a run that ends as recorded, 1 for one that ends in another state and 2
// for text that does not parse.
struct Played {
  int status = 0;
  std::vector<std::string> lines;
  std::string error;
};

Played Replayed(const std::string& text) {
  Played p;
  // Lines are appended but the error is assigned, so if several errors were reported only the last
  // would be kept.
  p.status = PlayReplay(
      text, "", [&](const std::string& l) { p.lines.push_back(l); }, [&](const std::string& e) { p.error = e; });
  return p;
}

// A run of the simulator, recorded; returns the replay's text.
std::string Record(SimOptions o, const std::string& script, std::vector<std::string>& lines) {
  // Declared outside the block below so that it outlives the simulator that is handed its address.
  // The options are taken by value, so the caller's copy never holds a pointer to this local.
  ReplayRecorder recorder;
  o.recorder = &recorder;
  int status = -1;
  {
    LevelSim sim(o, [&](const std::string& l) { lines.push_back(l); });
    status = sim.Run(script);
    // Finish takes the simulator itself, so it has to come after Run and before the block destroys
    // the simulator.
    recorder.Finish(sim);
    // The device's clock stood at the recorded start and moved one frame time a frame, as in playback.
    WallClock expected;
    expected.Freeze(WallClock::TimePoint(std::chrono::milliseconds(recorder.replay().wallClockMillis)));
    // Advancing once per frame, instead of by the whole span in one step, lets any rounding in a
    // step add up as it would over the run's frames.
    for (uint64_t f = 0; f < sim.engine().clock().frameCount(); ++f) expected.Advance(sim.engine().config().frameTime);
    EXPECT_EQ(sim.engine().wallClock().NowMillis(), expected.NowMillis());
  }
  // EXPECT and not ASSERT: a fatal gtest assertion returns without a value, which a function
  // returning a string cannot do.
  EXPECT_EQ(status, 0);
  return FormatReplay(recorder.replay());
}

// Compares a replay's lines with the recording's, naming the first difference.
void ExpectSameLines(const char* name, const std::vector<std::string>& replayed, const std::vector<std::string>& original) {
  // A size mismatch does not stop the check, so the loop can still point at the first differing
  // line in the part both runs share.
  EXPECT_EQ(replayed.size(), original.size()) << name;
  for (size_t i = 0; i < replayed.size() && i < original.size(); ++i)
    if (replayed[i] != original[i]) {
      // The strings are known to differ here. If one is a prefix of the other, indexing it at its
      // size yields a null character and the scan stops there: "ab" against "abc" stops at 2.
      size_t at = 0;
      while (replayed[i][at] == original[i][at]) ++at;
      // Shows 120 characters starting at most 60 before the difference, since the lines can be
      // long. A difference at 200 prints from 140, and one at 10 prints from 0. Line numbers are
      // reported from 1.
      ADD_FAILURE() << name << ": line " << i + 1 << " differs at " << original[i].substr(at > 60 ? at - 60 : 0, 120)
                    << "\n replayed: " << replayed[i].substr(at > 60 ? at - 60 : 0, 120);
      break;
    }
}

// The board is five by five, so script coordinates used with it run from 0,0 to 4,4.
const char* kLevel =
    "MODE 0\nSIZE 5/5\nLIMIT 0/8\nCOLOR LIMIT 3\nSTARS 300/600/900\nGETSTARS 1\n"
    "11 11 11 11 11\n11 11 11 11 11\n11 11 11 11 11\n11 11 11 11 11\n11 11 11 11 11\n";

TEST(Replay, FormatReadsBackAsWritten) {
  Replay r;
  // The largest 64-bit unsigned value, which would not survive being read as a signed number or a
  // double.
  r.seed = 18446744073709551615ull;
  r.level = 12;
  r.fromMap = true;
  r.wallClockMillis = 1766500000123;
  r.account = "ann@example.com";
  r.preboosts = {"Bomb", "Stripes"};
  r.levelText = "MODE 0\nSIZE 3/3";  // no final newline: one is added
  // 1279.99988f is the float just below 1280, so printing it with six digits would round it to
  // 1280. The typed text holds a literal backslash followed by x41, which must not come back as
  // the letter A, and it ends in a space that trimming would lose.
  r.input = {{3, InputEvent::Kind::PointerDown, {0.1f, 1279.99988f}},
             {3, InputEvent::Kind::PointerMove, {-12.5f, 98765.4321f}},
             {4, InputEvent::Kind::PointerUp, {360, 640}},
             {9, InputEvent::Kind::KeyDown, {}, Key::Escape},
             {10, InputEvent::Kind::KeyUp, {}, Key::F12},
             {11, InputEvent::Kind::Text, {}, Key::None, "Zoë \\x41\\\n\t "}};
  r.steps = {{3, ReplayStep::Kind::Action, {}, "paint 0,0 2"},
             {3, ReplayStep::Kind::Note, "step", "paint 0,0 2 # \"not\" a \\ comment\x01"},
             {12, ReplayStep::Kind::Action, {}, "tap CanvasGlobal/MenuPlay/Image/Play"}};
  // Must not be lower than the frame of the last event or step, 12 here, or the parser refuses the
  // text.
  r.lastFrame = 40;
  r.finalState = "\"state\":\"Win\"";
  r.hasStart = true;
  // Spaces separate the fields of the player line, yet the e-mail contains one and the name ends
  // in one; both have to come back whole.
  r.player = {"uidPlayer0123456789012345678", "ann b@example.com", "Ann \\ B "};
  // The cloud values cover an empty string, a negative integer and a string with a newline, each
  // easy to lose in a block read line by line.
  r.startFrame = 12;
  r.cloud = {{"o/m", DbValue{std::string()}}, {"p/uidPlayer0123456789012345678/g", DbValue{int64_t{-10}}},
             {"p/uidPlayer0123456789012345678/n", DbValue{std::string("Ann B\n")}}};
  // The stored settings are checked as they are read, so they need their real checksum.
  Log log;
  Settings s(log);
  s.SetInt("Gems", 10);
  r.settings = s.Serialize();

  const std::string text = FormatReplay(r);
  Result<Replay> back = ParseReplay(text);
  ASSERT_TRUE(back) << back.error();
  // Writing the parsed replay again and comparing the text covers each field the writer puts out,
  // including those not checked one by one below.
  EXPECT_EQ(FormatReplay(back.value()), text);
  EXPECT_EQ(back->levelText, "MODE 0\nSIZE 3/3\n");
  ASSERT_EQ(back->input.size(), 6u);
  EXPECT_EQ(back->input[5].text, "Zoë \\x41\\\n\t ");
  EXPECT_EQ(back->input[0].position.y, 1279.99988f);  // floats come back to the bit
  EXPECT_EQ(back->input[1].position.y, 98765.4321f);
  EXPECT_EQ(back->input[4].key, Key::F12);
  EXPECT_EQ(back->steps[1].text, r.steps[1].text);
  EXPECT_NE(text.find("3 note step ,\"command\":\"paint 0,0 2 # \\\"not\\\" a \\\\ comment\\u0001\""), std::string::npos);
  EXPECT_EQ(back->player.email, "ann b@example.com");
  EXPECT_EQ(back->player.displayName, "Ann \\ B ");
  EXPECT_EQ(back->cloud, r.cloud);
  // A frame's input is written before what was done after it.
  EXPECT_LT(text.find("3 down"), text.find("3 action paint"));
  EXPECT_LT(text.find("3 action paint"), text.find("3 note step"));
}

TEST(Replay, RecorderHearsWhatTheBackEndFeedsWithItsFrame) {
  EngineConfig config;
  config.openSettings = false;
  config.quietLog = true;
  Engine engine(config);
  HeadlessBackend backend;
  engine.backend(&backend);
  const std::vector<InputEvent> fed = {{1, InputEvent::Kind::PointerDown, {10, 20}},
                                       {2, InputEvent::Kind::PointerMove, {11, 21}},
                                       {2, InputEvent::Kind::Text, {}, Key::None, "a\\b"},
                                       {3, InputEvent::Kind::PointerUp, {12, 22}},
                                       {3, InputEvent::Kind::KeyDown, {}, Key::Return}};
  for (const InputEvent& e : fed) backend.Add(e);
  ReplayRecorder recorder;
  // Attached before the first frame runs, so the event fed in frame 1 is heard too.
  recorder.Attach(engine);
  engine.RunFrames(2);
  // Checked between the two runs because the text is fed in frame 2, the last frame run so far.
  EXPECT_EQ(engine.input().inputString(), "a\\b");
  engine.RunFrames(2);
  recorder.Detach();
  const std::vector<InputEvent>& heard = recorder.replay().input;
  ASSERT_EQ(heard.size(), fed.size());
  for (size_t i = 0; i < fed.size(); ++i) {
    EXPECT_EQ(heard[i].frame, fed[i].frame) << i;
    EXPECT_EQ(heard[i].kind, fed[i].kind) << i;
    EXPECT_EQ(heard[i].position.x, fed[i].position.x) << i;
    EXPECT_EQ(heard[i].key, fed[i].key) << i;
    EXPECT_EQ(heard[i].text, fed[i].text) << i;
  }
}

TEST(Replay, BadFilesAreRefusedWithTheirReason) {
  const std::string head = "bloomchain-replay 1\nseed 3\nlevel 1\n";
  struct Case {
    std::string text, reason;
  };
  // Each reason is only a part of the expected message. The binary case splits its literal after
  // \x7f because the E that follows is a hex digit and would join the escape. The twenty-digit
  // frame number exceeds 64 bits and must be refused, not wrapped.
  const std::vector<Case> cases = {
      {"", "not a replay file"},
      {"\x7f" "ELF\x02\x01\x01", "not a replay file"},
      {"bloomchain-replay 2\nseed 1\nlevel 1\nend 5\n", "version 2 is not supported"},
      {"bloomchain-replay one\n", "expected \"bloomchain-replay 1\""},
      {"bloomchain-replay 1\nlevel 1\nend 5\n", "no seed line"},
      {"bloomchain-replay 1\nseed 1\nend 5\n", "no level line"},
      {head + "12 down 1 2\n", "no end line"},
      {head + "seed -4\nend 5\n", "line 4: expected \"seed N\""},
      {head + "level 0\nend 5\n", "line 4: expected \"level N\""},
      {head + "start somewhere\nend 5\n", "\"start playing\" or \"start map\""},
      {head + "%$#garbage\nend 5\n", "line 4: unknown line \"%$#garbage\""},
      {head + "5 jump 1 2\nend 5\n", "line 4: unknown event \"jump\""},
      {head + "5 down 1\nend 5\n", "expected \"down x y\""},
      {head + "5 move 1 nan\nend 5\n", "expected \"move x y\""},
      {head + "5 down 1 2 3\nend 5\n", "expected \"down x y\""},
      {head + "5 keydown Hyper\nend 5\n", "unknown key \"Hyper\""},
      {head + "5 action chain 0,0 1,1 2,2\nend 5\n", "is not a replayable action"},
      {head + "5 note\nend 5\n", "a note needs an event name"},
      {head + "5 note step ,\"command\":\"x\"},{\"state\":\"Win\"\nend 5\n", "line 4: expected a note's command"},
      {head + "5 note step \"},\"state\":\"Win\nend 5\n", "line 4: expected a note's command"},
      {head + "5 note step ,\"command\":\"bad \\q escape\"\nend 5\n", "expected a note's command"},
      {head + "5 note st\"ep\nend 5\n", "a note's event name is a lower-case word"},
      {head + "player onlyanid\nend 5\n", "expected \"player UID EMAIL [NAME]\""},
      {head + "cloud 1\np/x q 1\nend 5\n", "line 5: expected a cloud node"},
      {head + "cloud 2\np/x i 1\n", "the cloud block is cut short"},
      {head + "5 text\nend 5\n", "expected \"text TYPED\""},
      {head + "5 text a\\qb\nend 5\n", "expected \"text TYPED\""},
      {head + "5 text a\\x4\nend 5\n", "expected \"text TYPED\""},
      {head + "9 up 1 2\n5 up 1 2\nend 9\n", "line 5: frame 5 comes after frame 9"},
      {head + "99999999999999999999 up 1 2\nend 9\n", "bad frame number"},
      {head + "9 up 1 2\nend 8\n", "the last frame comes before the last event"},
      {head + "end 999999999\n", "expected \"end N\""},
      {head + "end 9\n10 up 1 2\n", "nothing but the final state"},
      {head + "5 up 1 2\nseed 4\nend 9\n", "\"seed\" must come before the events"},
      {head + "settings 3\nbloomchain-settings 1\n", "the settings block is cut short"},
      {head + "settings 2\nbloomchain-settings 1\nend\t0\t0000000000000000\nend 9\n", "do not read back (checksum"},
      {head + "leveltext 0\nend 9\n", "expected \"leveltext N\""},
  };
  for (const Case& c : cases) {
    const Result<Replay> r = ParseReplay(c.text);
    ASSERT_FALSE(r) << c.reason;
    EXPECT_NE(r.error().find(c.reason), std::string::npos) << "got: " << r.error();
    // Playback must fail with the parser's own message and before it prints a line, so a bad file
    // never starts a game.
    const Played p = Replayed(c.text);
    EXPECT_EQ(p.status, 2) << c.reason;
    EXPECT_EQ(p.error, r.error());
    EXPECT_TRUE(p.lines.empty()) << c.reason;
  }
}

TEST(Replay, SimulatorRunsReplayToTheSameLines) {
  struct Case {
    const char* name;
    int level;  // 0: kLevel's text
    std::string bot, script;
    bool fromMap = false;
  };
  const std::vector<Case> cases = {
      {"script with direct changes, a boost, a pause and a wait", 0, "",
       "preboost Stripes\ngems 40\nowned Shovel 2\npaint 0,0 0\npaint 1,0 0\npaint 2,0 0\nchain 0,0 1,0 2,0\n"
       "boost Shovel 2,2\nwait 1.5\nkey Escape\nwait 1\nkey Escape\nchain 0,0 1,1 2,2\nchain 4,4 4,3 4,2\n"},
      {"greedy bot on a shipped level", 1, "greedy", ""},
      {"random bot, whose choices do not take the game's numbers", 0, "random", ""},
      {"from the map through the level's buttons", 1, "",
       "select 1\ntap CanvasGlobal/MenuPlay/Image/Play\nchain 0,0 1,0 2,0\nkey Escape\nwait 1\n"
       "tap CanvasGlobal/MenuPause/Image/BackToMap\n",
       true},
  };
  for (const Case& c : cases) {
    SimOptions o;
    o.seed = 21;
    // Level 0 in a case only selects kLevel; the options get 1 instead, since a replay with "level
    // 0" is refused when read.
    o.level = c.level ? c.level : 1;
    if (!c.level) o.levelText = kLevel;
    o.bot = c.bot;
    o.fromMap = c.fromMap;
    std::vector<std::string> original;
    const std::string text = Record(o, c.script, original);
    const Played p = Replayed(text);
    EXPECT_EQ(p.status, 0) << c.name << ": " << p.error;
    ExpectSameLines(c.name, p.lines, original);
    // Two empty runs would also compare equal, so this makes sure that the recording printed
    // something.
    ASSERT_GE(original.size(), 3u) << c.name;
  }
}

// A run recorded on a settings folder that already holds the player (its
// settings, cloud profile and saved sign-in) replays, in memory, to the same lines.
TEST(Replay, RecordingWithASettingsFolderAndAPlayerReplaysToTheSameLines) {
  struct Case {
    const char* name;
    std::string account;  // "": the saved sign-in alone
  };
  const Case cases[] = {{"the account signs in again", "ann@example.com"}, {"a saved sign-in", ""}};
  for (const Case& c : cases) {
    // The process id keeps test processes running at the same time out of each other's folder.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("bc_replay_folder_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    SimOptions o;
    o.seed = 3;
    o.levelText = kLevel;
    o.bot = "greedy";
    o.settingsDir = dir.string();
    o.account = "ann@example.com";
    // A first run leaves the player, the profile with its reward and the session in the folder.
    int first = -1;
    {
      LevelSim sim(o, [](const std::string&) {});
      first = sim.Run("");
    }
    ASSERT_EQ(first, 0) << c.name;
    // The first run signs in with the account in both cases; emptying it here leaves the second
    // run only the session saved in the folder.
    o.account = c.account;
    o.seed = 5;
    std::vector<std::string> original;
    const std::string text = Record(o, "", original);
    EXPECT_NE(text.find("\nplayer "), std::string::npos) << c.name;
    EXPECT_NE(text.find("/qor i "), std::string::npos) << c.name;
    ASSERT_FALSE(original.empty());
    // The end comes after the cloud reward whoever signed the player in.
    EXPECT_NE(original.back().find("QOR\",\"canWithdraw\""), std::string::npos) << c.name << ": " << original.back();
    // Playback gets the text alone, without the folder, so the settings, player and cloud data
    // must all come from the recording.
    const Played p = Replayed(text);
    EXPECT_EQ(p.status, 0) << c.name << ": " << p.error;
    ExpectSameLines(c.name, p.lines, original);
    std::filesystem::remove_all(dir);
  }
}

TEST(Replay, ADifferentEndFromTheRecordingIsReported) {
  SimOptions o;
  o.levelText = kLevel;
  o.seed = 4;
  std::vector<std::string> original;
  const std::string text = Record(o, "paint 0,0 0\npaint 1,0 0\npaint 2,0 0\nchain 0,0 1,0 2,0\nwait 1\n", original);
  // The same file without its input plays a game in which nothing was touched.
  std::string untouched;
  // Drops the pointer events but keeps the actions and the recorded final state, so the cells are
  // still painted and the chain is never drawn. The spaces around each word matter: " down "
  // matches "3 down 1 2" but not a keydown line.
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find(" down ") == std::string::npos && line.find(" move ") == std::string::npos &&
        line.find(" up ") == std::string::npos)
      untouched += line + "\n";
  const Played p = Replayed(untouched);
  EXPECT_EQ(p.status, 1);
  EXPECT_NE(p.error.find("another state than the recording"), std::string::npos);
  ASSERT_FALSE(p.lines.empty());
  EXPECT_NE(p.lines.back(), original.back());
}

}  // namespace
}  // namespace bc
