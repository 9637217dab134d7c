// The screening report "STOP.OUT": a message to the sysop listing what was held.
//
// Started afresh before the pass (a three-line header), one entry appended per held message, and
// removed at the end of the run when no entry was written to it in that run. Entries are always
// appended at the true end of the file, so no byte of an earlier entry (a byte 26 in a stop
// string, say) can make a later entry overwrite it. Lines end in CR LF. The fields copied from the
// index record (the title and the From call) are written with each control byte (below 32, and
// 127) as a blank, so that no byte a sender chose can end a line of the report and start one of
// its own (the host takes the report in as a message, line by line); the stop list's texts are
// written byte for byte.
//
// The report is opened only as the file at its own name: a symbolic link there is refused, and
// nothing is ever written or created through one; a link, directory or other non-regular file
// at its place is a failure (kBadFileName or kPathFileAccessError) before anything is written. It
// is written only when the open file is a regular file with one link, owned by the run's user (else
// kPathFileAccessError): a hard link to a file elsewhere is never emptied or written. An earlier
// report is emptied only after that check.
//
// The host takes the report in while a run goes on (renames it away, copies it and cuts it, or
// copies and removes it), so an entry finds the report as it is then: a report that is missing
// or empty gets the header first, so the report is never without its header. An entry is
// written whole or not at all: a write that fails part-way (a full disk) cuts the report back to
// its length before the entry, so it ends with a whole entry or the header (a report that the
// failed write was to head is removed).
//
// Header:            "SP " call " < " call / "Jarvok Files found report >" / empty line
// Entry:             empty line
//                    "Title: " title
//                    "Received from " from " as Msg.# " digits " Held by Jarvok on " date " at "
//                    time the place line (below) an empty line, for a hit in the text only
// Place lines:       "Found the string ( " s " ) in the Subject line "
//                    "Found the string ( " s " ) in the ToAddress "
//                    "Found the string ( " s " ) starting at letter # " printed position
//                      " of the message text"
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/date_time.hpp"
#include "msgbase/index_record.hpp"
#include "runtime/file_table.hpp"
#include "screening/finding.hpp"

namespace jarvok {

inline constexpr std::string_view kReportFileName = "STOP.OUT";

// The header lines for the sysop's call sign (without line ends).
std::vector<std::string> reportHeaderLines(std::string_view sysopCall);
// The lines of one entry (without line ends), naming the finding's search text; `now` is the
// clock reading shown as the time of the hold.
std::vector<std::string> reportEntryLines(const Finding& finding, const IndexRecord& record,
                                          const LocalTime& now);

// Creates "STOP.OUT" (file 5) with the header, replacing any earlier contents, and closes it.
void startReport(FileTable& files, std::string_view sysopCall);
// As startReport, but a run that comes right after another (it waited for that run's lock)
// keeps the report that run left, which the host has not taken in yet: when `keepEarlier` and
// a report is there, it is left as it is, for this run's entries to follow its own. Gives true
// when an earlier report was kept.
bool startOrKeepReport(FileTable& files, std::string_view sysopCall, bool keepEarlier);
// Appends the entry of one held message (file 5) at the end of the file, whole or not at all, and
// closes all files; a report that is missing or empty first gets the header for `sysopCall`. The
// report is opened by its name with no status call first (its kind, links and owner are told
// by the open file). `now` is read by the caller when the entry is written.
void appendReportEntry(FileTable& files, std::string_view sysopCall, const Finding& finding,
                       const IndexRecord& record, const LocalTime& now);
// Removes the report when `entriesWritten` is 0 (a report that is already gone is no failure),
// then closes all files. A report with entries is left as it is; so is a kept one, whose entries
// the caller counts in.
void dropEmptyReport(FileTable& files, int entriesWritten);

}  // namespace jarvok
