// Popups and dialogs of "CanvasGlobal" stack in the order they open: each one
// moves above the others as it opens, so the newest is drawn on top and takes
// the pointer. The device's back button (Escape, the browser's back gesture)
// works on that stack in the game scene.
#pragma once

#include "platform/scene.h"

namespace bc {

class LevelManager;

// On a popup or dialog: when it opens it becomes the last (topmost) child of its parent.
class OnTopWhenOpened : public Component {
 public:
  unsigned Phases() const override { return 0; }
  void OnEnable() override;
};

// The topmost open popup or dialog under "CanvasGlobal", or null.
GameObject* TopDialog(World& world);

// The button that closes a popup or dialog as the back button would ("Close",
// "No", "Cancel", "OK", the pause popup's resume), or null when it has none
// (notices that must stay, such as maintenance).
class Button* BackButtonOf(GameObject& dialog);

// The back button in the game scene: it closes the topmost popup or dialog with
// that button; with none open it pauses a level in play, and on the map it asks
// before the game quits ("QuitDialog").
void GameSceneBack(World& world, LevelManager& lm);

}  // namespace bc
