/*
 * Finds the open popup from the child order of "CanvasGlobal" alone and lets the back button press
 * that popup's own button. There is no separate list to keep in step, so the answer is right only
 * while each popup moves itself last as it opens.
 */
#include "ui/DialogStack.h"

#include "platform/engine.h"
#include "platform/render.h"
#include "play/LevelManager.h"

namespace bc {

void OnTopWhenOpened::OnEnable() { transform().SetAsLastSibling(); }

GameObject* TopDialog(World& world) {
  GameObject* canvas = world.Find("CanvasGlobal");
  if (!canvas) return nullptr;
  const auto& kids = canvas->children();
  for (auto it = kids.rbegin(); it != kids.rend(); ++it)
    if ((*it)->activeSelf()) return *it;
  return nullptr;
}

Button* BackButtonOf(GameObject& dialog) {
  // The pause popup has no close button: back resumes, as its play button does.
  static const char* const kPause[] = {"Image/Play"};
  // The order is the preference: a dialog with both "Image/No" and "Image/OK" gets "Image/No".
  // Hidden or non-interactable buttons are passed over.
  static const char* const kAny[] = {"Image/Close", "Close", "Image/No", "Image/Cancel", "Image/OK"};
  auto first = [&](auto& paths) -> Button* {
    for (const char* path : paths)
      if (GameObject* o = dialog.Find(path); o && o->activeInHierarchy())
        if (auto* b = o->GetComponent<Button>(); b && b->interactable) return b;
    return nullptr;
  };
  return dialog.name() == "MenuPause" ? first(kPause) : first(kAny);
}

void GameSceneBack(World& world, LevelManager& lm) {
  GameObject* top = TopDialog(world);
  if (top) {
    if (Button* b = BackButtonOf(*top)) {
      b->Click();
      return;
    }
  }
  const GameState state = lm.gameStatus();
  // A popup without a usable button also gets here; testing top keeps the pause popup from opening
  // over it.
  if (state == GameState::Playing && !top) {
    if (GameObject* canvas = world.Find("CanvasGlobal"))
      if (GameObject* pause = canvas->Find("MenuPause")) pause->SetActive(true);
  } else if (state == GameState::Map) {
    if (GameObject* canvas = world.Find("CanvasGlobal"))
      if (GameObject* quit = canvas->Find("QuitDialog")) quit->SetActive(true);
  }
}

}  // namespace bc
