// A small scene that exercises the engine headless until the game's own scenes
// exist: blooms appear at random places, drift down on the fixed step and fade away.
#pragma once

namespace bc {
class Engine;
// Registers the scene "demo".
void RegisterDemoScene(Engine& engine);
}  // namespace bc
