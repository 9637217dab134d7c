// The dry run: what the stop list would hold, found without writing anything.
//
// It reads the host's files as a run does (the parameter file, the stop list, the index and the
// bodies) and screens with the very functions of a run: the same configuration phase
// (configuration.hpp), the same walk with its record tests and high-water step (walk.hpp), the
// same body loading and matching (screening_pass.hpp). It never holds, reports or rewrites; it is
// meant to be run on a `ReadOnlyFileSystem`, so that a write could not even be attempted.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

#include "check/check_listing.hpp"
#include "check/check_options.hpp"
#include "check/entry_census.hpp"
#include "check/entry_table.hpp"
#include "check/health_check.hpp"
#include "config/configuration.hpp"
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
  Finding finding;  // its search text valid while the check runs
};

// What the check found on its way, for the health check (health_check.hpp).
struct HostFacts {
  Configuration configuration;  // as loaded
  BodyFacts bodies;             // the messages handed over and those without a body file
  // What each entry matched and held over the screened messages, and the entries' texts.
  EntryCensus census{0, 0};
  EntryTexts entryTexts;
};

// Screens the host in the current directory. Calls `onHold` for each message with a hit, newest
// first, and `onHeldNotReported` (when given) for each message held by a run that did not finish
// (odd status, hold marker 0xC6, newer than the mark), in the same walk order, and gives the
// counts; fills `facts` as it goes when given. Failures are raised, not handled; the table's file
// in use then names the file a failure concerns.
CheckSummary checkHost(FileTable& files, const CheckOptions& options,
                       const std::function<void(const WouldHold&)>& onHold,
                       const std::function<void(const IndexRecord&)>& onHeldNotReported = {},
                       HostFacts* facts = nullptr);

// What jarvok-check reaches outside itself.
struct CheckPlatform {
  platform::FileSystem& fileSystem;  // wrapped read-only by runCheckCommand
  const platform::DriveTable& drives;
  std::ostream& out;
  std::ostream& err;
  std::string_view runUser =
      {};                      // JARVOK_USER: the user a run as root would run as; empty for none
  bool outIsTerminal = false;  // the entry statistics then show a bar of each share
};

// Carries out a parsed command line and gives the exit status: help and version print and give
// 0; a usage error is told on `err` and gives 2. A check prints its listing and summary on `out`,
// then the warnings of the health check, one line each, on `err` (with --json, everything on
// `out` as JSON Lines); it gives 0 without a warning and 1 with any, also when a file could not
// be read (which ends the listing, the summary left out). With --entries the entry statistics
// (entry_table.hpp) take the listing's place; --explain tells about one message instead
// (explain.hpp). --dir changes into the host's directory first; one that cannot be entered is
// a warning.
int runCheckCommand(const ParsedCommandLine& command, CheckPlatform platform);

}  // namespace jarvok
