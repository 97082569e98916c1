// Chain drawing: the chain of same-coloured pieces the pointer grows and
// shrinks, its colour, the kinds of special pieces it gathered, the line that
// follows it and the pieces lit because they will launch a flower; on release
// a chain of three or more goes to the cascade as a move. Owned by the level
// controller, which keeps its names (destroyAnyway, selectedColor, ...).
#pragma once

#include <vector>

#include "core/GameTypes.h"
#include "platform/object.h"

namespace bc {

class Engine;
class Item;
class Line;
class MatchContext;
class World;

class ChainInput {
 public:
  explicit ChainInput(MatchContext& level) : level_(level) {}
  ChainInput(const ChainInput&) = delete;
  ChainInput& operator=(const ChainInput&) = delete;

  int selectedColor = -1;  // the chain's colour, -1 before the first piece
  std::vector<Ref<Item>> destroyAnyway;  // the chain, first piece first
  std::vector<ItemsTypes> gatheredTypes;  // the special kinds in the chain
  float offset = 0;  // grid distance of the pointer's piece from the chain's end
  Ref<Line> line;
  int extraCageAddItem = 0;  // a cage's extra pieces, reset by each cascade

  // The line through the chain's pieces, in the chain's colour.
  void UpdateChainLine();
  // Lights exactly the chain pieces that will launch a flower when the chain goes.
  void RefreshChainLights();
  // One frame of input while playing: held grows or shrinks the chain, a release ends it.
  void ChainInputStep();

 private:
  void HeldStep();
  void ReleaseStep();

  // The controller's engine and scene.
  Engine& engine() const;
  World& world() const;

  MatchContext& level_;
};

}  // namespace bc
