// The stop list file "STOPLIST.CFG": the high-water mark and the stop strings.
//
// Loaded in the configuration phase and rewritten at the end of every run that got past it. The
// first item is the high-water mark; each further item is one entry (items of the list-item
// reader, lines ended by CR LF or by a lone LF). At most 99 entries are screened; every item is
// kept for the rewrite, which replaces the file whole or not at all.
//
// The sysop edits the file whenever they like, also while a run is going. So the load reads it
// again when it changed while being read, and the rewrite does not write back what the load
// read: it reads the file again and writes the entries it holds then, under the run's mark, and
// replaces it only in place of the version it read. A second run is kept out for the whole run
// by the lock of the stop list's folder, which the run driver takes before the load.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "config/host_parameters.hpp"
#include "runtime/file_table.hpp"
#include "runtime/folder_lock.hpp"

namespace jarvok {

inline constexpr std::string_view kStopListFileName = "STOPLIST.CFG";
inline constexpr int kMaxScreenedEntries = 99;

struct StopList {
  float highWaterMark = 0;            // as loaded: messages numbered at or below it were screened
  int entryCount = 0;                 // entries screened (at most 99)
  std::vector<std::string> rawTexts;  // [0, entryCount): the items as read
  std::vector<std::string> searchTexts;  // [0, entryCount): what is searched for
  std::vector<std::string> extraItems;   // items past the 99th, kept for the rewrite
  std::string headerItem;                // the first item as read
};

// `stopDirectory` followed directly by "STOPLIST.CFG".
std::string stopListPath(const HostParameters& parameters);
// The search text of an entry, by the percent padding rule: trailing then leading blanks
// removed, then one "%" at the end, then one "%" at the start (a sysop pads an entry with "%" to
// keep blanks at its ends: "% HAM %" searches for " HAM ").
std::string removePercentPadding(std::string_view rawText);
// Loads the stop list from `path` (file 1) and closes it. The header item's number is the
// high-water mark; a non-empty header without any digit is a stop string and also becomes the
// first entry. Blanks after the last item end the list. A file whose identity (file_table.hpp)
// at the end of the read, or at a failure of the read, differs from the one at its open was
// written meanwhile and is read again. Raises:
//   kInUseElsewhere    the file changed during each of five reads
//   kInputPastEnd      an empty or all-blank file
//   the failure        of any other step
StopList loadStopList(FileTable& files, const std::string& path);
// The lines the rewrite writes: the number text of `highWaterMark`, then every entry and extra
// item, one a line, written so that the next load gives exactly the same texts: in double quotes
// when the text holds a comma, CR or LF or ends in a blank; behind a tab when it begins with a
// double quote; an empty text as an empty line.
std::vector<std::string> stopListLines(const StopList& list, float highWaterMark);
// Stores the run's mark in the stop list at `path`, which the run loaded as `loaded`, keeping
// every edit the sysop made since. The file is loaded again and replaced, in place only of the
// version just read (replaceTextFileIfUnchanged), by:
//   its first item unchanged, or reading as `highWaterMark`   stopListLines(what it holds now,
//                                                             highWaterMark)
//   its first item changed by the sysop                       the sysop's first item as its first
//                                                             line, then every item after it
// When the file changed meanwhile, or is missing or empty for the moment, it is read again, up to
// eight times with a short pause between; after that it is left as it is (the mark not advanced
// loses no message). Raises as the load does and as the replacement does (kPathFileAccessError
// for a read-only file).
void rewriteStopList(FileTable& files, const std::string& path, const StopList& loaded,
                     float highWaterMark);
// Takes the lock of the folder that holds the stop list at `path` (folder_lock.hpp), waiting at
// most `wait`: one run per stop list at a time. Raises as the DOS lookup of `path` does, and as
// lockFolder does (kInUseElsewhere while another run keeps it).
FolderLock lockStopListFolder(FileTable& files, const std::string& path,
                              std::chrono::milliseconds wait);

}  // namespace jarvok
