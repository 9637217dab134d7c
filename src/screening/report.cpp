// The screening report "STOP.OUT".
#include "screening/report.hpp"

#include <cerrno>
#include <cstdint>

#include "base/failure.hpp"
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

// Only the file at the report's own name, never through a link, and only a regular file with one
// link that is this user's own: never a hard link to a file elsewhere.
constexpr OpenOptions kStartOptions{.noFollow = true, .ownFileOnly = true, .role = kReportRole};
constexpr OpenOptions kEntryOptions{.appendAtEnd = true,
                                    .noFollow = true,
                                    .existingOnly = true,
                                    .ownFileOnly = true,
                                    .role = kReportRole};
// An entry meets a report that the host took in meanwhile at most this often.
constexpr int kEntryAttempts = 5;

// Appends the header and the entry to the open, empty report, whole or not at all; when the
// write fails, the report (empty again) is removed, as a report is never left without its
// header. Tells where the header went.
AppendedLines appendHeadedEntry(FileTable& files, std::string_view sysopCall,
                                const std::vector<std::string>& entry) {
  std::vector<std::string> lines = reportHeaderLines(sysopCall);
  lines.insert(lines.end(), entry.begin(), entry.end());
  try {
    return appendLinesWhole(files, kFileReport, lines);
  } catch (const Failure&) {
    try {
      closeAll(files);
      deleteFile(files, kReportFileName);
    } catch (const Failure&) {
      // The failure of the write is the one raised.
    }
    throw;
  }
}

}  // namespace

std::vector<std::string> reportHeaderLines(std::string_view sysopCall) {
  return {joinTexts({"SP ", sysopCall, " < ", sysopCall}), "Jarvok Files found report >", ""};
}

std::vector<std::string> reportEntryLines(const Finding& finding, const IndexRecord& record,
                                          const LocalTime& now) {
  // Built in place: the lines of an initializer list would each be copied once more.
  std::vector<std::string> lines;
  lines.reserve(5);
  lines.emplace_back();
  lines.push_back(joinTexts({"Title: ", controlsBlanked(record.title)}));
  lines.push_back(joinTexts({"Received from ", controlsBlanked(record.fromCall), " as Msg.# ",
                             record.numberDigits, " Held by Jarvok on ", dateText(now), " at ",
                             timeText(now)}));
  lines.push_back(placeLine(finding));
  if (finding.place == Place::text) lines.emplace_back();
  return lines;
}

void startReport(FileTable& files, std::string_view sysopCall) {
  openFile(files, kFileReport, kReportFileName, OpenMode::output, kStartOptions);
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

void appendReportEntry(FileTable& files, std::string_view sysopCall, const Finding& finding,
                       const IndexRecord& record, const LocalTime& now) {
  const std::vector<std::string> entry = reportEntryLines(finding, record, now);
  for (int attempt = 1;; ++attempt) {
    const bool last = attempt == kEntryAttempts;
    if (!openFileIfExists(files, kFileReport, kReportFileName, OpenMode::append, kEntryOptions)) {
      // Taken in (or removed) since the run started it: a new report, empty, to be headed.
      if (last) raiseFailure(failure::kFileNotFound, ENOENT);
      openFile(files, kFileReport, kReportFileName, OpenMode::output, kStartOptions);
      closeFile(files, kFileReport);
      continue;
    }
    const bool headed = identityAtOpen(files, kFileReport).length == 0;
    const AppendedLines appended = headed ? appendHeadedEntry(files, sysopCall, entry)
                                          : appendLinesWhole(files, kFileReport, entry);
    const bool alone = appended.named && !headed && appended.start == 0;
    if (last || (appended.named && !alone)) {
      closeAll(files);
      return;
    }
    // The host took the report in between the open and the write. Copied and cut: the entry
    // stands alone at the start, so it is taken back and written again, headed. Copied and
    // removed: the entry went with the file, so it is written again into a new report.
    if (alone) emptyFile(files, kFileReport);
    closeFile(files, kFileReport);
  }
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
