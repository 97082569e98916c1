// The level view on its own: camera, sound player, level controller with its
// board root and chain line, hint controller and ingredient catalogue. The
// game scene builds on it; tests and the simulator use it directly.
#pragma once

namespace bc {

class Engine;
class World;
class LevelManager;
class GameObject;

struct BoardScene {
  LevelManager* levelManager = nullptr;
  GameObject* gameField = nullptr;
  GameObject* level = nullptr;
};

// Registers the templates (once per engine) and builds the objects.
BoardScene BuildBoardScene(World& world);

}  // namespace bc
