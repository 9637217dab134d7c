// The lines jarvok-check prints: one per message the stop list would hold, in the form of a hold
// line (screening/hold_line.hpp), and a summary.
//
// The summary is the last line and begins with "#":
//
//   # screened=27 held=3 high-water=1234 new-high-water=1260
#pragma once

#include <string>

#include "screening/hold_line.hpp"

namespace jarvok {

struct CheckSummary {
  int screened = 0;            // messages whose text was searched
  int held = 0;                // messages with a hit
  float highWaterMark = 0;     // the stop list's, as loaded
  float newHighWaterMark = 0;  // what a run would store
};
// The summary line, without a line end.
std::string checkSummaryLine(const CheckSummary& summary);

}  // namespace jarvok
