// The dry run: what the stop list would hold, found without writing anything.
//
// It reads the host's files as a run does (the parameter file, the stop list, the index and the
// bodies) and screens with the very functions of the screening pass (screening_pass.hpp): the
// same walk, record tests, body loading and matching. It never holds, reports or rewrites; it is
// meant to be run on a `ReadOnlyFileSystem`, so that a write could not even be attempted.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

#include "check/check_listing.hpp"
#include "check/check_options.hpp"
#include "msgbase/index_record.hpp"
#include "platform/dos_path.hpp"
#include "platform/file_system.hpp"
#include "runtime/file_table.hpp"
#include "screening/finding.hpp"

namespace jarvok {

// One message that would be held.
struct WouldHold {
  std::int64_t recordNumber = 0;  // its record in the index
  IndexRecord record;
  Finding finding;
  std::string searchText;  // of the entry that hit
};

// The file being read at a moment: what it is to the host and its DOS path.
struct CheckedFile {
  std::string_view role;  // "the parameter file", "the stop list", ...
  std::string path;
  // "the stop list STOP\STOPLIST.CFG", or the role and "(no name given)" for an empty path.
  std::string describe() const;
};

// Screens the host in the current directory. Calls `onHold` for each message with a hit, newest
// first, and gives the counts. `current` names the file being read at every moment, so that a
// caller can name it when a failure is raised (failures are raised, not handled).
CheckSummary checkHost(FileTable& files, const CheckOptions& options, CheckedFile& current,
                       const std::function<void(const WouldHold&)>& onHold);

// A short description of a failure number ("file not found" for 53), for messages to a person.
std::string_view failureDescription(int number);

// What jarvok-check reaches outside itself.
struct CheckPlatform {
  platform::FileSystem& fileSystem;  // wrapped read-only by runCheckCommand
  const platform::DriveTable& drives;
  std::ostream& out;
  std::ostream& err;
};

// Carries out a parsed command line and gives the exit status: help and version print and give
// 0; a usage error is told on `err` and gives 2; a check prints its lines on `out` and gives 0,
// or 1 with a message on `err` naming the file that could not be read.
int runCheckCommand(const ParsedCommandLine& command, CheckPlatform platform);

}  // namespace jarvok
