// Whether the cloud reward of a won level is still being worked out: from the
// win until its last read has answered or the chain has ended early.
#pragma once

namespace bc {

bool CloudRewardRunning();

}  // namespace bc
