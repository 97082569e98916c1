#include "board/BoardContext.h"

#include "platform/engine.h"

namespace bc {
namespace {
// The board context's share of its engine's game context.
struct BoardContextSlot {
  BoardContext* current = nullptr;
};
}  // namespace

BoardContext*& BoardContext::Of(Engine& e) { return e.context<BoardContextSlot>().current; }

}  // namespace bc
