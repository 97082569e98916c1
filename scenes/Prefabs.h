// The object templates of the game scene ("Prefabs/..."), their sprites and
// animations, registered in one place.
#pragma once

#include <string>

#include "platform/render.h"

namespace bc {

class Engine;

// Registers every template under its resource path and the sprites they use.
void RegisterPrefabs(Engine& engine);

// The sprite of that name, made (as a plain placeholder of the given size) when missing.
SpriteRef GameSprite(Engine& engine, const std::string& name, Vector2 size = {1, 1});

}  // namespace bc
