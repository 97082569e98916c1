/*
 * Mirrors the engine's storage problem into one line of text: Update looks once a frame, shows the
 * line with the reason while there is one, and hides it when the problem is an empty string.
 */
#include "account/StorageNotice.h"

#include <cctype>

#include "platform/engine.h"

namespace bc {

void StorageNotice::Update() {
  if (!line) return;
  const std::string problem = engine().storageProblem();
  const bool show = !problem.empty();
  if (show) {
    std::string text = problem;
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    line->text = text + ". Trying again...";
  }
  // SetActive runs just on a change, so a lasting problem does not switch the object on again
  // every frame.
  if (line->gameObject().activeSelf() != show) line->gameObject().SetActive(show);
}

StorageNotice* AddStorageNotice(World& w) {
  GameObject* canvas = w.CreateObject("StorageNotice");
  canvas->AddComponent<Canvas>()->sortingOrder = 30;
  auto* rt = canvas->AddComponent<RectTransform>();
  rt->anchorMin = {0, 0};
  rt->anchorMax = {1, 1};
  GameObject* o = w.CreateObject("Line", canvas);
  auto* lrt = o->AddComponent<RectTransform>();
  lrt->anchorMin = {0, 1};
  lrt->anchorMax = {1, 1};
  lrt->sizeDelta = {-40, 80};
  lrt->anchoredPosition = {0, -60};
  auto* t = o->AddComponent<Text>();
  t->fontSize = 24;
  t->color = Color::FromRGB(0xffffff);
  t->outline = true;
  t->outlineColor = Color::FromRGB(0xb02020);
  t->wrap = true;
  o->SetActive(false);
  // The component sits on the canvas, which stays active, since the line's own object starts
  // hidden and Update has to switch it on.
  auto* notice = canvas->AddComponent<StorageNotice>();
  notice->line = t;
  return notice;
}

}  // namespace bc
