// The stop list file "STOPLIST.CFG": the high-water mark and the stop strings.
//
// Loaded in the configuration phase and rewritten at the end of every run that got past it. The
// first item is the high-water mark; each further item is one entry (items of the list-item
// reader, lines ended by CR LF or by a lone LF). At most 99 entries are screened; every item is
// kept for the rewrite, which replaces the file whole or not at all.
#pragma once

#include <string>
#include <vector>

#include "config/host_parameters.hpp"
#include "runtime/file_table.hpp"

namespace jarvok {

inline constexpr std::string_view kStopListFileName = "STOPLIST.CFG";
inline constexpr int kMaxScreenedEntries = 99;

struct StopList {
  float highWaterMark = 0;              // as loaded: messages numbered at or below it were screened
  int entryCount = 0;                   // entries screened (at most 99)
  std::vector<std::string> rawText;     // [0, entryCount): the items as read
  std::vector<std::string> searchText;  // [0, entryCount): what is searched for
  std::vector<std::string> extraItems;  // items past the 99th, kept for the rewrite
};

// `stopDirectory` followed directly by "STOPLIST.CFG".
std::string stopListPath(const HostParameters& parameters);
// The search text of an entry, by the percent padding rule: trailing then leading blanks
// removed, then one "%" at the end, then one "%" at the start (a sysop pads an entry with "%" to
// keep blanks at its ends: "% HAM %" searches for " HAM ").
std::string removePercentPadding(std::string_view rawText);
// Loads the stop list from `path` (file 1) and closes it. The header item's number is the
// high-water mark; a non-empty header without any digit is a stop string and also becomes the
// first entry. Blanks after the last item end the list. Raises on any failure, 62 for an empty or
// all-blank file.
StopList loadStopList(FileTable& files, const std::string& path);
// The lines the rewrite writes: the number text of `highWaterMark`, then every entry and extra
// item, one a line, written so that the next load gives exactly the same texts: in double quotes
// when the text holds a comma, CR or LF or ends in a blank; behind a tab when it begins with a
// double quote; an empty text as an empty line.
std::vector<std::string> stopListLines(const StopList& list, float highWaterMark);
// Replaces the stop list file at `path` with stopListLines(list, highWaterMark): the list as
// loaded under the mark the run gives it.
void rewriteStopList(FileTable& files, const std::string& path, const StopList& list,
                     float highWaterMark);

}  // namespace jarvok
