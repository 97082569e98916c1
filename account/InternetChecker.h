// Tells whether the device reaches the game's time server, and optionally
// opens the no-connection popup when it does not.
#pragma once

#include <functional>
#include <string>

#include "platform/scene.h"

namespace bc {

class InternetChecker : public Component {
 public:
  // The engine's one checker (in its game context), missing once it is destroyed.
  static Ref<InternetChecker>& THIS(Engine& e);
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
