// Tells whether the device reaches the game's time server, and optionally
// opens the no-connection popup when it does not.
#pragma once

#include <functional>
#include <string>

#include "platform/scene.h"

namespace bc {

class InternetChecker : public Component {
 public:
  static inline thread_local Ref<InternetChecker> THIS;
  // The time server; empty means the embedded one answers.
  std::string timeServer;

  void Awake() override;
  // Starts one check; result (may be empty) hears whether the server answered.
  void CheckInternet(bool showPopup, std::function<void(bool)> result = {});
  void _CheckInternet(bool showPopup, std::function<void(bool)> result = {}) {
    CheckInternet(showPopup, std::move(result));
  }

 private:
  Routine Check(bool showPopup, std::function<void(bool)> result);
};

}  // namespace bc
