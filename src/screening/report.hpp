// The screening report "STOP.OUT": a message to the sysop listing what was held.
//
// Started afresh before the pass (a three-line header), one entry appended per held message, and
// removed at the end of the run when no entry was written to it in that run. Entries are always
// appended at the true end of the file. Lines end in CR LF.
#pragma once

#include <string>

#include "base/date_time.hpp"
#include "base/files.hpp"
#include "msgbase/index_record.hpp"
#include "screening/finding.hpp"

namespace jarvok {

inline constexpr std::string_view kReportFileName = "STOP.OUT";

// Creates "STOP.OUT" (file 5) with the header, replacing any earlier contents, and closes it.
void startReport(FileTable& files, std::string_view sysopCall);
// Appends the entry of one held message (file 5) and closes all files. `now` is read by the
// caller when the entry is written; `searchText` is the entry's search text.
void appendReportEntry(FileTable& files, const Finding& finding, std::string_view searchText,
                       const IndexRecord& record, const LocalTime& now);
// Removes the report when `entriesWritten` is 0, then closes all files.
void dropEmptyReport(FileTable& files, int entriesWritten);

}  // namespace jarvok
