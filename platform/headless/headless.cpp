/*
 * Feeds scripted input to the engine and records what would be drawn, so a run needs no window.
 * AddScript turns text lines into events in events_; PollInput sorts the ones still waiting and
 * hands those due to the engine's Input, moving next_ past them. Draw, when recording is on,
 * flattens the draw list into plain copies that DrawnTexts reads afterwards. SceneDigest stands
 * apart: it folds the scene tree into one number for comparing runs.
 */
#include "platform/headless/headless.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace bc {

// Events are queued as the lines are read, so when a line fails, what was added up to then stays
// queued. The result counts events, not lines: a "key" line counts as two.
Result<int> HeadlessBackend::AddScript(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::string line;
  int lineNo = 0, added = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream ls(line);
    long long frame;
    std::string cmd;
    if (!(ls >> frame)) {
      // A blank line, or one left blank once its comment is cut off, is skipped; \r is in the set
      // so that scripts with Windows line ends pass.
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      return Result<int>::Fail("script line " + std::to_string(lineNo) + ": expected a frame number");
    }
    if (frame < 1 || !(ls >> cmd))
      return Result<int>::Fail("script line " + std::to_string(lineNo) + ": expected a frame of 1 or more and a command");
    InputEvent e;
    e.frame = static_cast<uint64_t>(frame);
    if (cmd == "down" || cmd == "move" || cmd == "up") {
      float x, y;
      if (!(ls >> x >> y)) return Result<int>::Fail("script line " + std::to_string(lineNo) + ": expected x and y");
      e.kind = cmd == "down" ? InputEvent::Kind::PointerDown
               : cmd == "up" ? InputEvent::Kind::PointerUp
                             : InputEvent::Kind::PointerMove;
      e.position = {x, y};
      Add(e);
      ++added;
    } else if (cmd == "keydown" || cmd == "keyup" || cmd == "key") {
      std::string name;
      ls >> name;
      e.key = KeyFromName(name);
      if (e.key == Key::None) return Result<int>::Fail("script line " + std::to_string(lineNo) + ": unknown key \"" + name + "\"");
      e.kind = cmd == "keyup" ? InputEvent::Kind::KeyUp : InputEvent::Kind::KeyDown;
      Add(e);
      ++added;
      // The same event is reused for the release: "5 key W" queues KeyDown at frame 5 and KeyUp at
      // frame 6.
      if (cmd == "key") {
        e.kind = InputEvent::Kind::KeyUp;
        e.frame += 1;
        Add(e);
        ++added;
      }
    } else {
      return Result<int>::Fail("script line " + std::to_string(lineNo) + ": unknown command \"" + cmd + "\"");
    }
    std::string extra;
    if (ls >> extra) return Result<int>::Fail("script line " + std::to_string(lineNo) + ": unexpected \"" + extra + "\"");
  }
  return Result<int>::Ok(added);
}

void HeadlessBackend::PollInput(Engine& engine) {
  if (!sorted_) {
    // Only the undelivered tail is sorted, since next_ counts the events in front of it that were
    // already handed out. The stable sort keeps events of one frame in the order they were added,
    // so a down added before its up stays before it.
    std::stable_sort(events_.begin() + static_cast<long>(next_), events_.end(),
                     [](const InputEvent& a, const InputEvent& b) { return a.frame < b.frame; });
    sorted_ = true;
  }
  const uint64_t frame = engine.clock().frameCount();
  Input& input = engine.input();
  // The <= also delivers an event whose frame has already passed, at the next poll, so it cannot
  // block the queue behind it.
  while (next_ < events_.size() && events_[next_].frame <= frame) {
    const InputEvent& e = events_[next_++];
    switch (e.kind) {
      case InputEvent::Kind::PointerDown: input.PointerDown(e.position); break;
      case InputEvent::Kind::PointerMove: input.PointerMove(e.position); break;
      case InputEvent::Kind::PointerUp: input.PointerUp(e.position); break;
      case InputEvent::Kind::KeyDown: input.KeyDown(e.key); break;
      case InputEvent::Kind::KeyUp: input.KeyUp(e.key); break;
      case InputEvent::Kind::Text: input.TextInput(e.text); break;
      case InputEvent::Kind::Scroll: input.Scroll(e.position.y); break;
    }
  }
}

void HeadlessBackend::Draw(Engine& engine) {
  if (!record_) return;
  const Input& in = engine.input();
  const Letterbox box = Letterbox::Fit(in.screenWidth(), in.screenHeight(), in.screenWidth(), in.screenHeight());
  list_.Build(engine.world(), box);
  drawn_.clear();
  // All four corners are mapped because under a rotation any of them can be an extreme; the result
  // is the upright box around them. Corners landing at (5,0), (10,5), (0,5) and (5,10) give {0, 0,
  // 10, 10}.
  auto bounds = [](const LocalToWindow& map, Rect r) {
    const Vector2 c[4] = {map(r.x, r.y), map(r.x + r.width, r.y), map(r.x, r.y + r.height), map(r.x + r.width, r.y + r.height)};
    float x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
    for (const Vector2& v : c) x0 = std::min(x0, v.x), x1 = std::max(x1, v.x), y0 = std::min(y0, v.y), y1 = std::max(y1, v.y);
    return Rect{x0, y0, x1 - x0, y1 - y0};
  };
  for (const DrawItem& item : list_.items()) {
    Drawn d;
    d.kind = item.kind;
    d.color = item.color;
    if (item.art) d.art = *item.art;
    switch (item.kind) {
      case DrawItem::Kind::Sprite:
      case DrawItem::Kind::Image: d.window = bounds(item.map, item.rect); break;
      case DrawItem::Kind::Text:
        d.text = item.text->text;
        d.color = item.text->color;
        d.window = bounds(item.map, item.rect);
        break;
      case DrawItem::Kind::Particle:
        // A centre of (10, 20) with half 3 gives {7, 17, 6, 6}.
        d.window = {item.centre.x - item.half, item.centre.y - item.half, 2 * item.half, 2 * item.half};
        break;
      case DrawItem::Kind::ClipOn: d.window = {item.clip.x0, item.clip.y0, item.clip.x1 - item.clip.x0, item.clip.y1 - item.clip.y0}; break;
      case DrawItem::Kind::ClipOff: break;
    }
    drawn_.push_back(std::move(d));
  }
}

// Reads the copies the last recorded Draw left. The alpha bound still lets through the faintest
// 8-bit step, 1/255 or about 0.0039.
std::vector<std::string> HeadlessBackend::DrawnTexts() const {
  std::vector<std::string> out;
  for (const Drawn& d : drawn_)
    if (d.kind == DrawItem::Kind::Text && !d.text.empty() && d.color.a > 0.002f) out.push_back(d.text);
  return out;
}

namespace {
void Mix(uint64_t& h, uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
}
void DigestTree(const GameObject& o, uint64_t& h) {
  for (char c : o.name()) Mix(h, static_cast<unsigned char>(c));
  Mix(h, o.activeSelf() ? 1 : 2);
  const Vector3 p = o.transform().localPosition();
  const Vector3 s = o.transform().localScale();
  // Values go in as rounded thousandths, so 1.2344 is mixed as 1234.
  for (float f : {p.x, p.y, p.z, s.x, s.y, o.transform().localEulerAngles().z})
    Mix(h, static_cast<uint64_t>(static_cast<int64_t>(std::lround(f * 1000))));
  for (const GameObject* c : o.children()) DigestTree(*c, h);
  // Closes the object's list of children, so that a last child and a next sibling with the same
  // values do not mix alike.
  Mix(h, 0xffu);
}
}  // namespace

uint64_t SceneDigest(const World& world) {
  uint64_t h = 1469598103934665603ull;
  for (const GameObject* root : world.roots()) DigestTree(*root, h);
  return h;
}

}  // namespace bc
