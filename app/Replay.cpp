/*
 * Turns a recorded run into lines of text and back, and plays it again with its input and actions
 * on the same frames. ReplayRecorder gathers input stamped with the engine's frame count, and
 * FormatReplay writes the start, then the events in frame order, then the end. ParseReplay reads
 * this back strictly. PlayReplay passes the result to LevelSim, where BeginReplay makes the start
 * and StepReplay runs frames and the steps due after them; ReplayFeeder serves a caller that runs
 * the frames itself. Writer and reader share field order and escapes, so they must change
 * together.
 */
#include "app/Replay.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/CommandLine.h"
#include "app/LevelSim.h"
#include "platform/engine.h"
#include "platform/files.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "play/LevelManager.h"

namespace bc {
namespace {

constexpr std::string_view kMagic = "bloomchain-replay";

std::string Number(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));  // enough digits to read back the same float
  return buf;
}

// These words are the ones ParseReplay matches on an event line, so renaming one here makes files
// unreadable there. The return after the switch serves a value outside the enum.
const char* KindName(InputEvent::Kind k) {
  switch (k) {
    case InputEvent::Kind::PointerDown: return "down";
    case InputEvent::Kind::PointerMove: return "move";
    case InputEvent::Kind::PointerUp: return "up";
    case InputEvent::Kind::KeyDown: return "keydown";
    case InputEvent::Kind::KeyUp: return "keyup";
    case InputEvent::Kind::Text: return "text";
    case InputEvent::Kind::Scroll: return "scroll";
  }
  return "move";
}

// Typed text on one line: backslash, and bytes below 0x20 or 0x7f (and a
// last space, which editors strip) as \xHH.
std::string EscapeText(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    // The unsigned copy matters where char is signed: a UTF-8 byte such as 0xC3 would be negative
    // there, pass for a control byte below 0x20 and be escaped.
    const auto u = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (u < 0x20 || u == 0x7f || (c == ' ' && i + 1 == s.size())) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}

// The reverse of EscapeText. It refuses a lone backslash, a \x without two hex digits, and an
// empty text, so a caller for whom empty is valid has to test for that first. After a refusal
// `out` may hold the part read so far.
bool UnescapeText(std::string_view s, std::string& out) {
  out.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
    } else if (i + 1 < s.size() && s[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else if (i + 3 < s.size() && s[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(s[i + 2])) &&
               std::isxdigit(static_cast<unsigned char>(s[i + 3]))) {
      // Both digits were checked above, so stoi cannot throw. The step of 3 and the loop's own ++i
      // together pass the four characters of \xHH.
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 2, 2)), nullptr, 16));
      i += 3;
    } else {
      return false;
    }
  }
  return !out.empty();
}

// A word of a line: escaped as text, spaces too.
std::string EscapeWord(std::string_view s) {
  std::string out;
  // Word splits lines at spaces, so a space inside a word must not stand as it is: "Ann Lee"
  // becomes "Ann\x20Lee". Backslashes were already doubled by EscapeText, so UnescapeText reads
  // the result in one pass.
  for (char c : EscapeText(s)) out += c == ' ' ? std::string("\\x20") : std::string(1, c);
  return out;
}

// The text of a JSON string that makes up the whole of s (quotes included);
// its bytes are taken as they stand, as the command was written.
bool ParseJsonString(std::string_view s, std::string& out) {
  std::optional<std::string> text = json::ParseString(s, {.checkUtf8 = false});
  if (!text) return false;
  out = std::move(*text);
  return true;
}

constexpr std::string_view kCommandField = ",\"command\":";

// Text as counted lines: "<name> N" and the N lines; the text always ends in a newline.
void AppendBlock(std::string& out, std::string_view name, std::string_view text) {
  // An empty text gets no block at all, in keeping with ParseReplay, which refuses a count below
  // 1.
  if (text.empty()) return;
  std::string body(text);
  // The last line needs its newline before counting, or the count would be one short: "a\nb"
  // becomes "a\nb\n" and is announced as 2 lines.
  if (body.back() != '\n') body += '\n';
  size_t lines = 0;
  for (char c : body) lines += c == '\n';
  out += std::string(name) + " " + std::to_string(lines) + "\n" + body;
}

// Reads s as one integer with nothing around it: "12x", " 12", "+12" and a number too large for T
// are refused, as is a minus sign when T is unsigned. On failure v keeps its value.
template <class T>
bool Whole(std::string_view s, T& v) {
  if (s.empty()) return false;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && p == s.data() + s.size();
}

bool Coordinate(std::string_view s, float& v) {
  if (s.empty() || s.size() > 40) return false;
  // strtod needs a terminated string, which a string_view does not promise, hence the copy.
  const std::string text(s);
  char* end = nullptr;
  const double d = std::strtod(text.c_str(), &end);
  // The end pointer catches trailing characters such as "12px"; the finite test is needed because
  // strtod also accepts "inf" and "nan". v is set only after these checks, so a refused word
  // leaves it alone.
  if (end != text.c_str() + text.size() || !std::isfinite(d) || std::fabs(d) > 1e7) return false;
  v = static_cast<float>(d);
  return true;
}

// A double written so that it reads back bit for bit.
std::string HexDouble(double d) {
  char buf[40];
  // Hexadecimal floating point states the binary fraction exactly, so no decimal rounding comes
  // in; 0.5 can read as 0x1p-1. The clock's times are written this way because a replay continues
  // from them.
  std::snprintf(buf, sizeof buf, "%a", d);
  return buf;
}

bool ExactDouble(std::string_view s, double& v) {
  if (s.empty() || s.size() > 36) return false;
  const std::string text(s);
  char* end = nullptr;
  // Unlike Coordinate, this writes v even when it returns false, so the caller must drop the value
  // then.
  v = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && std::isfinite(v);
}

// Splits off the first word of rest; the rest keeps what follows its single space.
std::string_view Word(std::string_view& rest) {
  // Without a space find gives npos, and substr then takes the whole text as the word. Two spaces
  // in a row yield an empty word, which the number readers refuse.
  const size_t sp = rest.find(' ');
  const std::string_view w = rest.substr(0, sp);
  rest = sp == std::string_view::npos ? std::string_view() : rest.substr(sp + 1);
  return w;
}


}  // namespace

// Compares the whole first word, so "tap x" passes and "tapped x" does not. ParseReplay accepts no
// other commands on an action line, so a command that ApplyAction is to replay must be listed here
// too.
bool IsReplayAction(std::string_view line) {
  const std::string_view cmd = line.substr(0, line.find(' '));
  for (std::string_view a : {"paint", "kind", "boost", "gems", "lifes", "owned", "tap", "select"})
    if (cmd == a) return true;
  return false;
}

// A wallet command run before the level started (a name alone is a pre-level boost).
bool IsSetupCommand(std::string_view line) {
  const std::string_view cmd = line.substr(0, line.find(' '));
  return cmd == "gems" || cmd == "lifes" || cmd == "owned";
}

// Gives the start entries as script lines in their recorded order: a wallet command as it stands,
// a boost's name behind "preboost".
std::string StartScript(const Replay& r) {
  std::string out;
  for (const std::string& p : r.preboosts) out += (IsSetupCommand(p) ? p : "preboost " + p) + "\n";
  return out;
}

// Start lines go before the events because ParseReplay refuses them afterwards. Several optional
// lines are left out when there is nothing to tell, and the reader then keeps the field's default.
std::string FormatReplay(const Replay& r) {
  std::string out = std::string(kMagic) + " " + std::to_string(Replay::kVersion) + "\n";
  out += "seed " + std::to_string(r.seed) + "\n";
  out += "level " + std::to_string(r.level) + "\n";
  out += std::string("start ") + (r.fromMap ? "map" : "playing") + "\n";
  out += "screen " + std::to_string(r.screenWidth) + " " + std::to_string(r.screenHeight) + "\n";
  if (r.wallClockMillis) out += "wallclock " + std::to_string(r.wallClockMillis) + "\n";
  if (!r.account.empty()) out += "account " + r.account + "\n";
  for (const std::string& p : r.preboosts) out += (IsSetupCommand(p) ? "setup " : "preboost ") + p + "\n";
  if (r.levelStart) {
    const Clock::State& c = r.levelStart->clock;
    out += "levelstart " + std::to_string(r.levelStart->seed) + " " + std::to_string(c.frameCount);
    // The order of these six times is the order ParseReplay reads them in; nothing in the line
    // names them, so a swap would go unnoticed.
    for (double d : {c.time, c.deltaTime, c.unscaledTime, c.unscaledDeltaTime, c.fixedTime, c.fixedAccumulator})
      out += " " + HexDouble(d);
    out += " " + std::to_string(c.fixedStepsThisFrame) + " " + HexDouble(c.timeScale) + "\n";
  }
  if (r.hasStart) {
    if (!r.player.userId.empty())
      out += "player " + EscapeWord(r.player.userId) + " " + EscapeWord(r.player.email) +
             (r.player.displayName.empty() ? "" : " " + EscapeWord(r.player.displayName)) + "\n";
    // Written even for frame 0, because this line alone is enough for the reader to set hasStart
    // when there is neither a player nor a cloud block.
    out += "startframe " + std::to_string(r.startFrame) + "\n";
    if (!r.cloud.empty()) {
      out += "cloud " + std::to_string(r.cloud.size()) + "\n";
      for (const auto& [path, value] : r.cloud) {
        out += EscapeWord(path);
        // An empty text is written as a bare "s" with no space after it, since UnescapeText
        // refuses empty input; the reader tests for this case itself.
        if (const int64_t* i = std::get_if<int64_t>(&value)) out += " i " + std::to_string(*i);
        else if (const std::string* t = std::get_if<std::string>(&value)) out += " s" + (t->empty() ? "" : " " + EscapeText(*t));
        out += "\n";
      }
    }
  }
  AppendBlock(out, "settings", r.settings);
  AppendBlock(out, "leveltext", r.levelText);
  // Input and steps merged by frame; a frame's input comes before what was done after it.
  size_t i = 0, k = 0;
  while (i < r.input.size() || k < r.steps.size()) {
    // On equal frames the input goes first. Input at frames 5 and 8 with steps at 5 and 6 comes
    // out as input 5, step 5, step 6, input 8. Both lists must already be in frame order, as
    // ParseReplay refuses a frame lower than the one before. The test of k against the size comes
    // before steps[k] is read.
    if (i < r.input.size() && (k == r.steps.size() || r.input[i].frame <= r.steps[k].frame)) {
      const InputEvent& e = r.input[i++];
      out += std::to_string(e.frame) + " " + KindName(e.kind);
      if (e.kind == InputEvent::Kind::KeyDown || e.kind == InputEvent::Kind::KeyUp)
        out += " " + std::string(KeyName(e.key));
      else if (e.kind == InputEvent::Kind::Text)
        out += " " + EscapeText(e.text);
      else if (e.kind == InputEvent::Kind::Scroll)
        out += " " + Number(e.position.y);
      else
        out += " " + Number(e.position.x) + " " + Number(e.position.y);
      out += "\n";
    } else {
      const ReplayStep& step = r.steps[k++];
      if (step.kind == ReplayStep::Kind::Action)
        out += std::to_string(step.frame) + " action " + step.text + "\n";
      else
        out += std::to_string(step.frame) + " note " + step.event +
               (step.text.empty() ? "" : " " + std::string(kCommandField) + JsonString(step.text)) + "\n";
    }
  }
  out += "end " + std::to_string(r.lastFrame) + "\n";
  if (!r.finalState.empty()) out += "final " + r.finalState + "\n";
  return out;
}

// Reads the format line by line and stops at the first thing that does not fit. Start lines may
// come in any order among themselves, then events with frames that do not go down, then "end" and
// at most one "final".
Result<Replay> ParseReplay(std::string_view text) {
  std::vector<std::string_view> lines;
  for (size_t pos = 0; pos < text.size();) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view l = text.substr(pos, eol - pos);
    // Lets a file with CRLF line ends read the same. Empty lines stay in the list, so that line
    // numbers and the counts of blocks remain right.
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    lines.push_back(l);
    pos = eol + 1;
  }
  size_t at = 0;
  // Takes `at` by reference, so the message names the line being read at the time of the call;
  // `at` counts from 0, hence the + 1.
  auto fail = [&](const std::string& why) { return Result<Replay>::Fail("replay line " + std::to_string(at + 1) + ": " + why); };
  if (lines.empty() || lines[0].substr(0, kMagic.size()) != kMagic)
    return Result<Replay>::Fail("not a replay file (the first line is not \"bloomchain-replay 1\")");
  {
    std::string_view rest = lines[0].substr(kMagic.size());
    int version = 0;
    // The space is demanded here because the test above compares only the prefix, which a longer
    // word would also pass.
    if (rest.empty() || rest[0] != ' ' || !Whole(rest.substr(1), version))
      return Result<Replay>::Fail("replay line 1: expected \"bloomchain-replay 1\"");
    if (version != Replay::kVersion)
      return Result<Replay>::Fail("replay version " + std::to_string(version) + " is not supported (this game reads version " +
                                  std::to_string(Replay::kVersion) + ")");
  }
  Replay r;
  bool seenSeed = false, seenLevel = false, seenEnd = false, seenEvent = false;
  uint64_t lastEventFrame = 0;
  uint64_t frameBase = 0;  // the frame a recorded attempt's level started at
  for (at = 1; at < lines.size(); ++at) {
    std::string_view rest = lines[at];
    if (rest.empty()) continue;
    // After "end" one non-empty final line is allowed; its text is kept unparsed, since PlayReplay
    // compares it with the state as a string.
    if (seenEnd) {
      if (!r.finalState.empty() || !rest.starts_with("final ")) return fail("nothing but the final state may follow the end line");
      r.finalState = std::string(rest.substr(6));
      if (r.finalState.empty()) return fail("the final state is empty");
      continue;
    }
    const std::string_view head = Word(rest);
    // A leading digit alone tells an event from a start line, so no start line's name may begin
    // with one.
    if (!head.empty() && head[0] >= '0' && head[0] <= '9') {
      uint64_t frame = 0;
      // Frames are absolute engine counts. With a level start at frame 900, an event at 899 is
      // refused and one at 900 accepted, and the upper limit moves along with that base.
      if (!Whole(head, frame) || frame > frameBase + Replay::kMaxFrames || frame < frameBase)
        return fail("bad frame number \"" + std::string(head) + "\"");
      // Playback walks the lists with a cursor that stops at the first entry not yet due, so an
      // entry out of order would be held up behind a later one.
      if (frame < lastEventFrame) return fail("frame " + std::to_string(frame) + " comes after frame " + std::to_string(lastEventFrame));
      lastEventFrame = frame;
      // From here on startOnly refuses start lines, so an event can rely on frameBase being final.
      seenEvent = true;
      const std::string_view kind = Word(rest);
      if (kind == "down" || kind == "move" || kind == "up") {
        InputEvent e;
        e.frame = frame;
        e.kind = kind == "down" ? InputEvent::Kind::PointerDown : kind == "up" ? InputEvent::Kind::PointerUp : InputEvent::Kind::PointerMove;
        // The two declarators are evaluated left to right, so x takes the first word and y the
        // second; whatever is left in rest makes the line invalid.
        const std::string_view x = Word(rest), y = Word(rest);
        if (!Coordinate(x, e.position.x) || !Coordinate(y, e.position.y) || !rest.empty())
          return fail("expected \"" + std::string(kind) + " x y\" with two numbers");
        r.input.push_back(e);
      } else if (kind == "keydown" || kind == "keyup") {
        InputEvent e;
        e.frame = frame;
        e.kind = kind == "keydown" ? InputEvent::Kind::KeyDown : InputEvent::Kind::KeyUp;
        const std::string_view name = Word(rest);
        e.key = KeyFromName(name);
        if (e.key == Key::None || !rest.empty()) return fail("unknown key \"" + std::string(name) + "\"");
        r.input.push_back(e);
      } else if (kind == "text") {
        InputEvent e;
        e.frame = frame;
        e.kind = InputEvent::Kind::Text;
        // Takes all of rest instead of a word, so spaces inside the typed text survive.
        if (!UnescapeText(rest, e.text)) return fail("expected \"text TYPED\" with \\\\ and \\xHH escapes");
        r.input.push_back(e);
      } else if (kind == "scroll") {
        InputEvent e;
        e.frame = frame;
        e.kind = InputEvent::Kind::Scroll;
        // || evaluates its left side first, so rest is tested after Word has taken the number from
        // it.
        if (!Coordinate(Word(rest), e.position.y) || !rest.empty()) return fail("expected \"scroll STEPS\" with a number");
        r.input.push_back(e);
      } else if (kind == "action") {
        if (!IsReplayAction(rest)) return fail("\"" + std::string(rest.substr(0, 40)) + "\" is not a replayable action");
        r.steps.push_back({frame, ReplayStep::Kind::Action, {}, std::string(rest)});
      } else if (kind == "note") {
        const std::string_view event = Word(rest);
        if (event.empty()) return fail("a note needs an event name");
        // FormatReplay writes the name without escapes, so it has to stay a plain word.
        if (!std::all_of(event.begin(), event.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
          return fail("a note's event name is a lower-case word");
        std::string command;
        // A note without a command has nothing after its name and leaves `command` empty, which
        // ReplayStepsDue turns into no command at all.
        if (!rest.empty() && (!rest.starts_with(kCommandField) || !ParseJsonString(rest.substr(kCommandField.size()), command)))
          return fail("expected a note's command as ,\"command\":\"...\"");
        r.steps.push_back({frame, ReplayStep::Kind::Note, std::string(event), std::move(command)});
      } else {
        return fail("unknown event \"" + std::string(kind) + "\"");
      }
      continue;
    }
    // The Ok value is only a placeholder for "go on"; sharing the parser's result type lets each
    // branch return a failure directly.
    auto startOnly = [&]() { return seenEvent ? fail("\"" + std::string(head) + "\" must come before the events") : Result<Replay>::Ok({}); };
    if (head == "seed") {
      if (auto e = startOnly(); !e) return e;
      if (!Whole(rest, r.seed)) return fail("expected \"seed N\" with a whole number");
      seenSeed = true;
    } else if (head == "level") {
      if (auto e = startOnly(); !e) return e;
      if (!Whole(rest, r.level) || r.level < 1) return fail("expected \"level N\" with N of 1 or more");
      seenLevel = true;
    } else if (head == "start") {
      if (auto e = startOnly(); !e) return e;
      if (rest != "playing" && rest != "map") return fail("expected \"start playing\" or \"start map\"");
      r.fromMap = rest == "map";
    } else if (head == "screen") {
      if (auto e = startOnly(); !e) return e;
      const std::string_view w = Word(rest);
      if (!Whole(w, r.screenWidth) || !Whole(rest, r.screenHeight) || r.screenWidth < 1 || r.screenHeight < 1 ||
          r.screenWidth > 16384 || r.screenHeight > 16384)
        return fail("expected \"screen W H\" with two sizes");
    } else if (head == "wallclock") {
      if (auto e = startOnly(); !e) return e;
      if (!Whole(rest, r.wallClockMillis) || r.wallClockMillis <= 0) return fail("expected \"wallclock MS\" with a positive number");
    } else if (head == "account") {
      if (auto e = startOnly(); !e) return e;
      // The account is written unescaped, so it has to be a single word.
      if (rest.empty() || rest.find(' ') != std::string_view::npos) return fail("expected \"account EMAIL\"");
      r.account = std::string(rest);
    } else if (head == "player") {
      if (auto e = startOnly(); !e) return e;
      const std::string_view id = Word(rest), email = Word(rest);
      // The name is optional and is tested for emptiness first because UnescapeText refuses an
      // empty text; the id and the e-mail must both be there.
      if (!UnescapeText(id, r.player.userId) || !UnescapeText(email, r.player.email) ||
          (!rest.empty() && !UnescapeText(rest, r.player.displayName)))
        return fail("expected \"player UID EMAIL [NAME]\"");
      r.hasStart = true;
    } else if (head == "levelstart") {
      if (auto e = startOnly(); !e) return e;
      Replay::LevelStart ls;
      Clock::State& c = ls.clock;
      double scale = 1;
      // Each Word call moves rest forward, so the fields are read strictly left to right; once ok
      // is false the && stops further reads. The frame limit of 2^48 keeps the base far from the
      // end of 64 bits, as kMaxFrames is added to it later.
      bool ok = Whole(Word(rest), ls.seed) && Whole(Word(rest), c.frameCount) && c.frameCount <= (uint64_t{1} << 48);
      for (double* d : {&c.time, &c.deltaTime, &c.unscaledTime, &c.unscaledDeltaTime, &c.fixedTime, &c.fixedAccumulator})
        ok = ok && ExactDouble(Word(rest), *d) && std::fabs(*d) < 1e12;  // the fixed remainder may be a hair below 0
      ok = ok && Whole(Word(rest), c.fixedStepsThisFrame) && c.fixedStepsThisFrame >= 0 && ExactDouble(Word(rest), scale) &&
           scale >= 0 && scale <= 100 && rest.empty();
      if (!ok) return fail("expected \"levelstart SEED FRAME\" and the clock's times, steps and scale");
      // FormatReplay widened a float to write this, so narrowing it again loses nothing for a
      // recorded value.
      c.timeScale = static_cast<float>(scale);
      frameBase = c.frameCount;
      r.levelStart = ls;
    } else if (head == "startframe") {
      if (auto e = startOnly(); !e) return e;
      if (!Whole(rest, r.startFrame) || r.startFrame > Replay::kMaxFrames) return fail("expected \"startframe N\"");
      r.hasStart = true;
    } else if (head == "cloud") {
      if (auto e = startOnly(); !e) return e;
      size_t count = 0;
      if (!Whole(rest, count) || count < 1) return fail("expected \"cloud N\" with a node count");
      // The lines left after this one bound the count and keep lines[at + k] within the list: with
      // 10 lines and at = 4, five remain, so "cloud 6" is refused.
      if (count > lines.size() - at - 1) return fail("the cloud block is cut short");
      for (size_t k = 1; k <= count; ++k) {
        std::string_view node = lines[at + k];
        std::string path;
        const std::string_view p = Word(node), type = Word(node);
        DbValue value;
        int64_t n = 0;
        std::string t;
        if (!UnescapeText(p, path)) {
          // Moves `at` to the faulty node so that fail names its line and not the block's first
          // line.
          at += k;
          return fail("expected a cloud node as \"PATH i NUMBER\" or \"PATH s TEXT\"");
        }
        if (type == "i" && Whole(node, n)) value = n;
        else if (type == "s" && (node.empty() || UnescapeText(node, t))) value = t;
        else {
          at += k;
          return fail("expected a cloud node as \"PATH i NUMBER\" or \"PATH s TEXT\"");
        }
        r.cloud.emplace_back(std::move(path), std::move(value));
      }
      r.hasStart = true;
      // Skips the nodes just read; the loop's ++at then goes to the line after the block.
      at += count;
    } else if (head == "preboost") {
      if (auto e = startOnly(); !e) return e;
      if (rest.empty() || rest.find(' ') != std::string_view::npos) return fail("expected \"preboost NAME\"");
      r.preboosts.emplace_back(rest);
    } else if (head == "setup") {
      if (auto e = startOnly(); !e) return e;
      if (!IsSetupCommand(rest)) return fail("expected \"setup\" with gems, lifes or owned");
      // Boosts and wallet commands share one list because their order counts; IsSetupCommand tells
      // them apart again when they are written or run.
      r.preboosts.emplace_back(rest);
    } else if (head == "settings" || head == "leveltext") {
      if (auto e = startOnly(); !e) return e;
      size_t count = 0;
      if (!Whole(rest, count) || count < 1) return fail("expected \"" + std::string(head) + " N\" with a line count");
      if (count > lines.size() - at - 1) return fail("the " + std::string(head) + " block is cut short");
      std::string body;
      // The block is taken by count without looking at its lines, so an empty line or one reading
      // "end 5" is plain content here. Each line gets back the newline lost in splitting.
      for (size_t k = 1; k <= count; ++k) body += std::string(lines[at + k]) + "\n";
      if (head == "settings") {
        Log log;
        log.quiet(true);
        // A throwaway Settings parses the text only to test it, so stored settings that cannot be
        // read stop the replay here with a reason and not at its start.
        Settings check(log);
        std::string why;
        if (!check.Parse(body, &why)) return fail("the stored settings do not read back (" + why + ")");
        r.settings = std::move(body);
      } else {
        r.levelText = std::move(body);
      }
      at += count;
    } else if (head == "end") {
      if (!Whole(rest, r.lastFrame) || r.lastFrame > frameBase + Replay::kMaxFrames)
        return fail("expected \"end N\" with the last frame (at most " + std::to_string(Replay::kMaxFrames) + ")");
      // The last frame may equal that of the last event, since a step can be done after the final
      // frame.
      if (r.lastFrame < lastEventFrame) return fail("the last frame comes before the last event");
      seenEnd = true;
    } else {
      return fail("unknown line \"" + std::string(lines[at].substr(0, 40)) + "\"");
    }
  }
  at = lines.size() - 1;
  if (!seenSeed) return Result<Replay>::Fail("the replay has no seed line");
  if (!seenLevel) return Result<Replay>::Fail("the replay has no level line");
  if (!seenEnd) return Result<Replay>::Fail("the replay has no end line (the recording was cut short)");
  return Result<Replay>::Ok(std::move(r));
}

// Keeps pointers both ways: the recorder to the engine, and the listener to this recorder. Until
// Detach the engine must stay alive and the recorder must not move. The screen size is taken once,
// here.
void ReplayRecorder::Attach(Engine& engine) {
  engine_ = &engine;
  replay_.screenWidth = engine.input().screenWidth();
  replay_.screenHeight = engine.input().screenHeight();
  engine.input().listener([this](const InputEvent& e) {
    InputEvent stamped = e;
    // The event's own frame is replaced by the clock's count. Playback relies on this stamp:
    // BeforeFrame queues an event of frame N once N - 1 frames have run.
    stamped.frame = engine_->clock().frameCount();
    replay_.input.push_back(stamped);
  });
}

// Takes the listener out before forgetting the engine, as it holds `this`. A second call finds no
// engine and does nothing.
void ReplayRecorder::Detach() {
  if (engine_) engine_->input().listener(nullptr);
  engine_ = nullptr;
}

// Notes where the run stopped and in what state. It belongs before Save, which writes whatever
// replay_ holds at that time.
void ReplayRecorder::Finish(LevelSim& sim) {
  replay_.lastFrame = sim.engine().clock().frameCount();
  replay_.finalState = sim.State();
  Detach();
}

bool ReplayRecorder::Save(const std::string& path, std::string* error) const {
  return WriteFileAtomically(path, FormatReplay(replay_), error);
}

// To be called before each frame. Steps stamped with a frame that has already run are carried out
// first, then the input of the coming frame is queued: after 10 frames, an action of frame 10 runs
// now, input of frame 11 is queued and input of frame 12 waits. step_ and input_ keep their place
// between calls. Notes are passed over, and a failed action's error is not reported.
void ReplayFeeder::BeforeFrame(LevelSim& sim, const std::function<void(const InputEvent&)>& queue) {
  const Replay& r = *replay_;
  Engine& engine = sim.engine();
  const uint64_t ran = engine.clock().frameCount();
  for (; step_ < r.steps.size() && r.steps[step_].frame <= ran; ++step_) {
    std::string error;
    if (r.steps[step_].kind == ReplayStep::Kind::Action) sim.ApplyAction(r.steps[step_].text, &error);
  }
  // Comes after the steps, so actions stamped with the last frame still take effect while no
  // further input is queued.
  if (ran >= r.lastFrame) return;
  for (; input_ < r.input.size() && r.input[input_].frame <= ran + 1; ++input_) queue(r.input[input_]);
}

// True as soon as the last frame has run; steps stamped with that frame are carried out by the
// BeforeFrame call that follows it.
bool ReplayFeeder::done(LevelSim& sim) const { return sim.engine().clock().frameCount() >= replay_->lastFrame; }

// Sets what the recording decides and leaves the other options, such as dataDir, to the caller.
void ReplayStartOptions(const Replay& r, SimOptions& options) {
  options.level = r.level;
  options.levelText = r.levelText;
  options.seed = r.seed;
  options.fromMap = r.fromMap;
  options.settingsDir.clear();
  options.settingsText = r.settings;
  options.wallClockMillis = r.wallClockMillis;
  options.account = r.account;
  // Points into r without copying it, so r must outlive these options and a LevelSim made from
  // them.
  options.replayStart = r.hasStart ? &r : nullptr;
}

// Returns 0 when the run played and matched, 1 when it ended in another state, and 2 when the text
// did not parse or the run could not start.
int PlayReplay(std::string_view text, const std::string& dataDir, const std::function<void(const std::string&)>& out,
               const std::function<void(const std::string&)>& err) {
  Result<Replay> parsed = ParseReplay(text);
  if (!parsed) {
    err(parsed.error());
    return 2;
  }
  // A reference into `parsed`, which is declared before sim and so outlives it; both replayStart
  // and replaying_ point there.
  const Replay& r = parsed.value();
  SimOptions options;
  ReplayStartOptions(r, options);
  options.dataDir = dataDir;
  LevelSim sim(options, out);
  const int status = sim.RunReplay(r);
  // The states are compared as text, so any difference in the JSON counts. A recording without a
  // final state is not compared.
  if (status == 0 && !r.finalState.empty() && sim.State() != r.finalState) {
    err("the replay ended in another state than the recording");
    return 1;
  }
  return status;
}

// The start is the one Run makes; then each frame gets its actions, its input and its notes.
int LevelSim::RunReplay(const Replay& r) {
  if (const int status = BeginReplay(r); status != 0) return status;
  // The slice size only bounds one call; the loop goes on until StepReplay reports the end.
  while (!StepReplay(Replay::kMaxFrames)) {
  }
  return 0;
}

int LevelSim::BeginReplay(const Replay& r) {
  // Cleared first so that after a failed start StepReplay says it is done at once instead of
  // continuing an earlier replay.
  replaying_ = nullptr;
  if (!sceneOk_) {
    out_("{\"event\":\"error\",\"message\":" + JsonString(sceneError_.Text()) + ",\"line\":" + std::to_string(sceneError_.line) + "}");
    return 2;
  }
  if (!accountError_.empty()) {
    out_("{\"event\":\"error\",\"message\":" + JsonString(accountError_) + ",\"line\":0}");
    return 2;
  }
  engine_->input().screenSize(r.screenWidth, r.screenHeight);
  // All input is handed over before the first frame, each event with its own frame number. Steps
  // are not queued this way; ReplayStepsDue picks them from the replay.
  for (const InputEvent& e : r.input) backend_.Add(e);
  replaying_ = &r;
  replayNext_ = 0;
  if (options_.fromMap) {
    Frames(1);
    Emit("ready");
  } else {
    if (!StartLevel(r.preboosts)) {
      replaying_ = nullptr;
      return 2;
    }
    if (scene_.levelManager->gameStatus() == GameState::Playing || Ended()) Emit("ready");
  }
  // The start itself has run frames, so steps stamped up to now are due already. Left to
  // StepReplay, they would come one frame late.
  ReplayStepsDue();
  return 0;
}

// Steps follow each frame because a step's number is the count of frames that had run when it was
// done. Without a replay under way it returns true and plays nothing.
bool LevelSim::StepReplay(uint64_t frames) {
  if (!replaying_) return true;
  for (uint64_t k = 0; k < frames && engine_->clock().frameCount() < replaying_->lastFrame; ++k) {
    engine_->Frame();
    ReplayStepsDue();
  }
  if (engine_->clock().frameCount() < replaying_->lastFrame) return false;
  // Cleared before the end is reported, so a further call returns true without a second "end"
  // line.
  replaying_ = nullptr;
  Emit("end");
  return true;
}

// The recorded actions and notes due by the engine's frame.
void LevelSim::ReplayStepsDue() {
  const Replay& r = *replaying_;
  // The <= also catches steps from several frames back, as after the start. replayNext_ moves on
  // even when an action fails, so the error is reported once and the replay goes on.
  for (; replayNext_ < r.steps.size() && r.steps[replayNext_].frame <= engine_->clock().frameCount(); ++replayNext_) {
    const ReplayStep& s = r.steps[replayNext_];
    std::string error;
    if (s.kind == ReplayStep::Kind::Note)
      Emit(s.event, s.text.empty() ? std::nullopt : std::optional<std::string>(s.text));
    else if (!ApplyAction(s.text, &error))
      out_("{\"event\":\"error\",\"message\":" + JsonString("replayed action \"" + s.text + "\" failed: " + error) + "}");
  }
}

}  // namespace bc
