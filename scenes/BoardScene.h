// The level view on its own: camera, the sound and music players, level controller with its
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

// The sound and music players ("SoundBase", "Music"), unless the world holds
// them already: they are made by the first scene and kept over scene loads.
void AddPlayers(World& world);

// Registers the templates (once per engine) and builds the objects.
BoardScene BuildBoardScene(World& world);

}  // namespace bc
