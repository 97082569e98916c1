// The two scenes of the game: the start screen "main" with its Play button,
// and the game scene "game" with the global popup canvas "CanvasGlobal", the
// level view `Level` (its canvas with the level panel, and the board root
// `GameField`) and the level-select map `LevelsMap`. The game scene first reads
// the designer settings (data "settings"); a file that does not parse builds
// nothing and is reported.
#pragma once

#include <functional>
#include <string>

#include "scenes/BoardScene.h"
#include "core/GameSettings.h"

namespace bc {

class Engine;
class World;
class GameObject;
class LevelsMap;

struct GameScene {
  BoardScene board;
  GameObject* canvasGlobal = nullptr;
  LevelsMap* map = nullptr;
};

// Builds the game scene; on a bad settings text nothing is built and error tells why.
bool BuildGameScene(World& world, GameScene& out, SettingsError& error);
void BuildMainScene(World& world);

// Registers "main" and "game"; onGame receives every build of "game" (the scene, or the error).
void RegisterGameScenes(Engine& engine, std::function<void(bool ok, const GameScene&, const SettingsError&)> onGame);

}  // namespace bc
