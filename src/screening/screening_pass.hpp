// The screening pass: the walk over new messages, newest first.
#pragma once

#include <string>

#include "run/run_context.hpp"

namespace jarvok {

// Walks the index from its last whole record down to record 2, ending at the first message not
// newer than the stop list's `lastScreened`; holds and reports every message with a hit. Sets
// `stopList.newHighWater`, `walk.heldCount`, `walk.reportEntries` and
// `walk.currentNumberDigits` in the context. Failures end the pass (raised to the run driver).
void runScreeningPass(RunContext& context);

}  // namespace jarvok
