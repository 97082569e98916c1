// The interface at run time: lays out the rectangles under each canvas, tells
// whether the pointer is over the interface, and turns a press and release on
// the same button into a click. The engine calls ProcessPointer once a frame,
// right after input is read.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/math.h"
#include "platform/object.h"
#include "platform/render.h"

namespace bc {

class Engine;

class Ui {
 public:
  explicit Ui(Engine& engine) : engine_(&engine) {}

  // Lays out, then presses or releases on the button under the pointer.
  void ProcessPointer();

  // Sizes every RectTransform under a canvas and writes its centre into the
  // object's localPosition (relative to the parent rectangle's centre). A screen
  // overlay canvas is placed so that world positions of its elements are screen
  // pixels; a screen camera canvas so that it covers the camera's view. Objects
  // without a RectTransform keep their transform and pass their parent's rectangle on.
  // When nothing the layout reads or writes changed since the last one (the
  // tree, its components, the canvases and cameras, the screen, each element's
  // rectangle fields and transform), it would write what is there: it is skipped.
  void Layout();

  // One laid-out object as the last layout left it (kept to tell whether the next would change anything).
  struct Mark {
    GameObject* object = nullptr;
    RectTransform* rect = nullptr;
    Canvas* canvas = nullptr;  // set on root canvases
    Vector2 anchorMin, anchorMax, pivot, anchoredPosition, sizeDelta, size;
    Vector3 localPosition;
    // Root canvases: what places them and where they were put.
    RenderMode mode = RenderMode::ScreenSpaceOverlay;
    Vector2 referenceResolution;
    float match = 0, planeDistance = 0;
    Camera* camera = nullptr;
    Vector3 cameraPosition;
    float cameraRotation = 0, cameraSize = 0;
    Vector3 position, scale;
    float rotation = 0;
  };

  // Called by canvases as they wake and go.
  void Register(Canvas* canvas);
  void Unregister(Canvas* canvas);
  void RegisterCamera(Camera* camera);
  void UnregisterCamera(Camera* camera);
  // Enabled cameras in the order they were enabled.
  const std::vector<Camera*>& cameras() const { return cameras_; }

  // The element's rectangle on screen, in pixels (origin lower left); the
  // bounding box when the element is turned. Lays out first.
  Rect ScreenRect(const RectTransform& rect);

  // Whether the point lies over an active, enabled pointer target (a Graphic
  // with raycastTarget, or a Button with no Graphic of its own) under an active canvas.
  bool IsPointerOverUI();
  bool IsPointerOverUI(Vector2 screen);
  // The topmost pointer target at the point: higher canvas sortingOrder first,
  // then later in hierarchy order.
  GameObject* ElementAt(Vector2 screen);
  // The enabled button on or above the topmost target; covered buttons are not found.
  Button* ButtonAt(Vector2 screen);

  // Clicks the Button of the active object at a world path ("Canvas/Menu/Play")
  // for scripts and tests; false when there is none or it did not take the click.
  bool ClickPath(std::string_view path);

  // The button pressed and not yet released, if it still exists.
  Button* pressedButton() const { return pressed_.get(); }

 private:
  std::vector<Canvas*> canvases_;
  std::vector<Camera*> cameras_;
  std::vector<Canvas*> walkRoots_;  // kept, so laying out each frame allocates nothing
  bool walking_ = false;
  // The last full layout: each object it placed, and the versions it saw.
  bool LaidOut() const;
  std::vector<Mark> marks_;
  bool marked_ = false;
  uint64_t markedInterface_ = 0, markedUi_ = 0, uiVersion_ = 0;
  int markedWidth_ = 0, markedHeight_ = 0;
  void Press(Vector2 screen);
  void Release(Vector2 screen);

  Engine* engine_;
  Ref<Button> pressed_;
};

}  // namespace bc
