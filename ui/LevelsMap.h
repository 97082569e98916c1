// The level-select map: markers 1 to N along a winding path, each with its
// stored stars and a lock, the avatar at the last unlocked level, a camera the
// player drags up and down within the path's bounds, and the level-selected
// event raised by tapping an unlocked marker.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/math.h"
#include "platform/render.h"
#include "platform/scene.h"

namespace bc {

class Resources;

class LevelsMap : public Component {
 public:
  float markerSpacing = 2.2f;  // world units between markers along the path
  float tapRadius = 0.9f;
  float glideFriction = 3;  // a flicked map's speed falls by e each third of a second
  float wheelSpeed = 9;     // speed a wheel notch gives (units a second): 3 units of glide
  float dragThreshold = 12;  // pixels before a press counts as a drag
  bool scrolling = true;
  // Screen pixels the bars cover at the top of the view: the camera keeps the
  // first and last markers out from under them.
  float topInset = 0;
  float edgeMargin = 2.0f;  // world units at least between the view's edges and the end markers

  // Markers "Levels/Level1" ... under this object, for count levels.
  void Build(int count);
  int count() const { return count_; }

  int Subscribe(std::function<void(int level)> fn);
  void Unsubscribe(int id);

  bool IsLocked(int level) const;
  int LastUnlocked() const;
  Vector3 MarkerPosition(int level) const;
  GameObject* Marker(int level) const;
  // Stars, locks and the avatar from the stored settings.
  void Refresh();
  // Puts the map camera over a level's marker, within the bounds.
  void CenterOn(int level);
  // A tap on a marker: raises the event for an unlocked level; false when locked or missing.
  bool SelectLevel(int level);

  void OnEnable() override;
  void Update() override;

 private:
  Camera* MapCamera() const;
  float ClampY(float y) const;
  // The point of the path at t levels past the first marker.
  Vector3 PathPoint(float t) const;
  // The land under the markers and the stepping stones between them.
  void BuildScenery();
  float TopInsetUnits() const;
  // Moves the camera on at the kept speed and slows it down.
  void Glide(Camera& cam, float dt);
  float BetweenMarkers(float y, bool down) const;
  int count_ = 0;
  std::vector<std::pair<int, std::function<void(int)>>> handlers_;
  int nextHandler_ = 1;
  bool pressed_ = false, dragging_ = false;
  Vector2 pressAt_;
  float pressCameraY_ = 0;
  // The camera's speed (units a second): followed while dragged, kept after a
  // flick and slowed down, and given by the mouse wheel.
  float velocity_ = 0;
  float lastCameraY_ = 0;
};

// How many level files "Levels/1", "Levels/2", ... exist, counting up from 1.
int CountLevelFiles(const Resources& resources);
// The number of levels on the map of the scene (the files when there is no map).
int MapLevelCount(World& world);

}  // namespace bc
