// The headless back end: no window and no sound; input comes from a script of
// frame-stamped pointer and key events, and the loop runs as fast as it can.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine.h"
#include "platform/result.h"

namespace bc {

class HeadlessBackend : public Backend {
 public:
  void Add(InputEvent e) { events_.push_back(e); sorted_ = false; }
  // Script lines: "<frame> down|move|up <x> <y>", "<frame> keydown|keyup|key <name>"
  // ("key" presses in that frame and releases in the next); "#" starts a comment.
  Result<int> AddScript(std::string_view text);
  size_t pending() const { return events_.size() - next_; }

  void PollInput(Engine& engine) override;
  bool draws() const override { return false; }

 private:
  std::vector<InputEvent> events_;
  size_t next_ = 0;
  bool sorted_ = true;
};

// A 64-bit digest of the scene tree (names, activity, positions to 1/1000 unit),
// equal for equal runs; used to check that a seed gives the same game.
uint64_t SceneDigest(const World& world);

}  // namespace bc
