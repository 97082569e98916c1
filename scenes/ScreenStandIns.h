// Plain stand-ins for the screens the play state machine opens, so a level can
// run from the map to its end without the drawn popups: "CanvasGlobal" with its
// popups, the level panel "PrePlay" that closes itself after its opening, the
// goal panels and the boost buttons.
#pragma once

namespace bc {

class World;
struct BoardScene;

void BuildScreenStandIns(World& world, const BoardScene& board);

}  // namespace bc
