// The lines jarvok-check prints: one per message the stop list would hold, in the form of a hold
// line (screening/hold_line.hpp), and a summary.
//
// A message held by a run that did not finish (its report entry not yet written; the next run
// writes it when the message still hits) has a line of its own, which begins with "#" as it is no
// message the stop list would hold:
//
//   # held, not yet reported: 1258 FROM="N9SPM" TO="ALL" TITLE="Cheap meds"
//
// The summary is the last line and begins with "#":
//
//   # screened=27 held=3 high-water=1234 new-high-water=1260
//
// followed by " held-not-reported=N" when there are such messages.
#pragma once

#include <string>

#include "screening/hold_line.hpp"

namespace jarvok {

// The line of a message held, not yet reported, without a line end.
std::string heldNotReportedLine(const IndexRecord& record);

struct CheckSummary {
  int screened = 0;            // messages whose text was searched
  int held = 0;                // messages with a hit
  float highWaterMark = 0;     // the stop list's, as loaded
  float newHighWaterMark = 0;  // what a run would store
  int heldNotReported = 0;     // messages held by a run that did not finish
};
// The summary line, without a line end.
std::string checkSummaryLine(const CheckSummary& summary);

}  // namespace jarvok
