// The block that keeps the player's input out while the board is busy. Each
// holder (a cascade, a boost's effect, the win sequence, a regeneration)
// takes its own hold and releases only that one; input is free when nobody
// holds it. Holds end with their owner, so a routine that is stopped or an
// effect that is destroyed cannot leave the board locked.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace bc {

class InputBlock;

class InputHold {
 public:
  InputHold() = default;
  InputHold(InputHold&& o) noexcept : holds_(std::move(o.holds_)), id_(std::exchange(o.id_, 0)) {}
  InputHold& operator=(InputHold&& o) noexcept {
    if (this != &o) {
      Release();
      holds_ = std::move(o.holds_);
      id_ = std::exchange(o.id_, 0);
    }
    return *this;
  }
  InputHold(const InputHold&) = delete;
  InputHold& operator=(const InputHold&) = delete;
  ~InputHold() { Release(); }

  explicit operator bool() const { return id_ != 0; }
  void Release();

 private:
  friend class InputBlock;
  using List = std::vector<uint32_t>;  // the ids of the holds taken
  InputHold(std::weak_ptr<List> holds, uint32_t id) : holds_(std::move(holds)), id_(id) {}
  std::weak_ptr<List> holds_;  // the block may go first (its level controller destroyed)
  uint32_t id_ = 0;
};

class InputBlock {
 public:
  [[nodiscard]] InputHold Hold() {
    const uint32_t id = ++next_;
    holds_->push_back(id);
    return InputHold(holds_, id);
  }
  bool held() const { return !holds_->empty(); }

 private:
  std::shared_ptr<InputHold::List> holds_ = std::make_shared<InputHold::List>();
  uint32_t next_ = 0;
};

inline void InputHold::Release() {
  if (id_ == 0) return;
  if (auto list = holds_.lock())
    std::erase(*list, id_);
  id_ = 0;
  holds_.reset();
}

}  // namespace bc
