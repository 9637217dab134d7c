// A hold in one printable line: how jarvok-check lists a message the stop list would hold and how
// a run records in the system log a message it held, so that the two read alike.
//
// The line is the message number followed by fields of the form NAME=VALUE, separated by one
// blank, always all of them and in this order:
//
//   1260 FROM="N9SPM" TO="ALL" ENTRY=3 STRING="VIAGRA" PLACE=Text POS=57 TITLE="Cheap meds"
//
// ENTRY is the 1-based number of the entry that hit; STRING is its search text (the finding's);
// PLACE is ToAddress, Subject or Text; POS is the 1-based position of the hit in the stripped text
// for place Text and "-" otherwise. Texts are written in double quotes, escaped: a double quote
// as \" and a backslash as \\ (a backslash before each), every byte below 32 or above 126 as
// \xHH (two upper case hex digits). So a line is always printable ASCII and holds no line end.
#pragma once

#include <string>
#include <string_view>

#include "msgbase/index_record.hpp"
#include "screening/finding.hpp"

namespace jarvok {

// The bytes escaped as described above, without quotes around them.
std::string escapedText(std::string_view bytes);
// The same between double quotes, quotes included.
std::string quotedText(std::string_view bytes);
// "ToAddress", "Subject" or "Text".
std::string_view placeName(Place place);
// One hold, without a line end.
std::string holdLine(const IndexRecord& record, const Finding& finding);

}  // namespace jarvok
