// The lines jarvok-check prints: one per message the stop list would hold, and a summary.
//
// A message line is the message number followed by fields of the form NAME=VALUE, separated by
// one blank, always in this order:
//
//   1260 FROM="N9SPM" TO="ALL" ENTRY=3 STRING="VIAGRA" PLACE=Text POS=57 TITLE="Cheap meds"
//
// ENTRY is the 1-based number of the entry that hit (entries given with --string follow the stop
// list's own); STRING is its search text (the finding's); PLACE is ToAddress, Subject or Text; POS
// is the 1-based position of the hit in the stripped text for place Text and "-" otherwise. Texts
// are written in double quotes with `"` as \", `\` as \\ and every byte below 32 or above 126 as
// \xHH (two upper case hex digits), so a line is always printable ASCII and holds no line end of
// its own.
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
#include <string_view>

#include "msgbase/index_record.hpp"
#include "screening/finding.hpp"

namespace jarvok {

// The text between double quotes, escaped as described above, quotes included.
std::string quotedText(std::string_view bytes);
// "ToAddress", "Subject" or "Text".
std::string_view placeName(Place place);
// One message line, without a line end.
std::string checkLine(const IndexRecord& record, const Finding& finding);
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
