// The screening report "STOP.OUT".
#include "screening/report.hpp"

#include "base/numbers.hpp"
#include "base/text.hpp"
#include "runtime/replace_file.hpp"
#include "runtime/text_files.hpp"

namespace jarvok {

namespace {

std::string placeLine(const Finding& finding) {
  const std::string_view searchText = finding.searchText;
  switch (finding.place) {
    case Place::subject:
      return joinTexts({"Found the string ( ", searchText, " ) in the Subject line "});
    case Place::toAddress:
      return joinTexts({"Found the string ( ", searchText, " ) in the ToAddress "});
    case Place::text:
      break;
  }
  return joinTexts({"Found the string ( ", searchText, " ) starting at letter # ",
                    printedNumber(static_cast<float>(finding.textPosition)),
                    " of the message text"});
}

}  // namespace

std::vector<std::string> reportHeaderLines(std::string_view sysopCall) {
  return {joinTexts({"SP ", sysopCall, " < ", sysopCall}), "Jarvok Files found report >", ""};
}

std::vector<std::string> reportEntryLines(const Finding& finding, const IndexRecord& record,
                                          const LocalTime& now) {
  std::vector<std::string> lines = {
      "",
      joinTexts({"Title: ", controlsBlanked(record.title)}),
      joinTexts({"Received from ", controlsBlanked(record.fromCall), " as Msg.# ",
                 record.numberDigits, " Held by Jarvok on ", dateText(now), " at ", timeText(now)}),
      placeLine(finding),
  };
  if (finding.place == Place::text) lines.emplace_back();
  return lines;
}

void startReport(FileTable& files, std::string_view sysopCall) {
  openFile(files, kFileReport, kReportFileName, OpenMode::output,
           {.noFollow = true, .role = kReportRole});
  writeLines(files, kFileReport, reportHeaderLines(sysopCall));
  closeFile(files, kFileReport);
}

bool startOrKeepReport(FileTable& files, std::string_view sysopCall, bool keepEarlier) {
  if (keepEarlier && openFileIfExists(files, kFileReport, kReportFileName, OpenMode::input,
                                      {.readOnly = true, .noFollow = true, .role = kReportRole})) {
    closeFile(files, kFileReport);
    return true;
  }
  startReport(files, sysopCall);
  return false;
}

void appendReportEntry(FileTable& files, const Finding& finding, const IndexRecord& record,
                       const LocalTime& now) {
  const auto lines = reportEntryLines(finding, record, now);
  openFile(files, kFileReport, kReportFileName, OpenMode::append,
           {.appendAtEnd = true, .noFollow = true, .role = kReportRole});
  writeLines(files, kFileReport, lines);
  closeAll(files);
}

void dropEmptyReport(FileTable& files, int entriesWritten) {
  if (entriesWritten == 0) {
    if (openFileIfExists(files, kFileReport, kReportFileName, OpenMode::input,
                         {.readOnly = true, .noFollow = true, .role = kReportRole})) {
      closeFile(files, kFileReport);
      deleteFile(files, kReportFileName);
    }
  }
  closeAll(files);
}

}  // namespace jarvok
