// Draws the chain as straight segments, one sprite per pair of neighbouring pieces.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/render.h"
#include "platform/scene.h"

namespace bc {

class Line : public Component {
 public:
  std::vector<Ref<SpriteRenderer>> lines;  // filled by Start and SetVertexCount only
  std::array<Vector3, 200> points{};
  // The segments' tint: the chain's colour (the art's dark edge keeps it readable on pale cells).
  Color color;

  void Start() override;
  // Shows segments 0 to n - 1, making at most one more from the first child per call.
  void SetVertexCount(int n);
  // Point i; for i > 0 segment i runs from point i - 1 to point i.
  void AddPoint(Vector3 p, int i);

 private:
  void Place(int segment);
  // Segment i's glow child, found once and kept while it lives under that segment.
  SpriteRenderer* GlowOf(size_t i, SpriteRenderer& segment);
  struct Glow {
    const SpriteRenderer* segment = nullptr;
    Ref<SpriteRenderer> renderer;
  };
  std::vector<Glow> glows_;
  // What the segments were last set to: called again with the same, nothing changes.
  struct Applied {
    bool valid = false;
    int count = 0;
    Color color;
    size_t segments = 0;
    std::string layer;
  } applied_;
  int shown_ = 0;
};

}  // namespace bc
