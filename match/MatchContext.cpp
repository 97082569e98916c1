#include "match/MatchContext.h"

#include "platform/engine.h"

namespace bc {
namespace {
// The match context's share of its engine's game context.
struct MatchContextSlot {
  MatchContext* current = nullptr;
};
}  // namespace

MatchContext*& MatchContext::Of(Engine& e) { return e.context<MatchContextSlot>().current; }

}  // namespace bc
