// A reference of one whole run, for the run fuzzer: what a run without file faults does to a host
// folder, told from the rules as the manual pages, the file-format reference and the module
// headers state them.
//
// It is kept apart from the program on purpose: it reads the host's files as plain bytes, walks
// its own model of the folder, reads the parameter file, the stop list and the index records by
// its own reading of their rules, strips the forwarding headers, builds the report, the stop-list
// rewrite and the stream console's bytes itself. It borrows only the entry-by-entry matching rule
// (screening/match_rule.hpp) and the number text form (base/numbers.hpp). Each rule sits in one
// small function of run_reference.cpp, so a rule that changes is changed in one place.
//
// The reference covers the hosts the run fuzzer builds: every file of the folder a regular file, a
// folder or a link to a name in its own folder, paths within the folder (a path from the root, or
// with "." or "..", is marked out of its scope).
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/date_time.hpp"

namespace jarvok::fuzz {

// A host folder as bytes: every file and folder below it by relative POSIX path ("MAIL/KV1.MSG").
struct HostTree {
  std::map<std::string, std::string> files;
  std::set<std::string> folders;
  std::set<std::string> readOnly;  // files whose owner may not write them
  // Symbolic links by path, with their targets as written: a plain name in the link's own folder.
  std::map<std::string, std::string> links;
  friend bool operator==(const HostTree&, const HostTree&) = default;
};

enum class Ending {
  configuration,  // the "Couldn't find" lines: nothing rewritten
  screening,      // the "Error #" line during the pass, then the finish
  finish,         // the "Error #" line from the finish (a stop list that may not be replaced)
  clean,          // the end line after a whole pass and finish
};

struct ReferenceRun {
  Ending ending = Ending::clean;
  std::string console;                  // the stream console's bytes, exactly
  HostTree after;                       // the folder after the run
  std::vector<long> heldRecords;        // record numbers (from 1) held, in the order held
  std::vector<std::string> heldDigits;  // their message numbers' digits
  std::string indexFile;                // host path of the index ("" when it does not exist)
  std::string stopListFile;             // host path of the stop list ("" when it was not loaded)
  std::string stopListPath;             // the stop list's DOS path ("" without a parameter file)
  std::string oldMarkList;              // the stop list rewritten under the mark as loaded
  int failureNumber = 0;                // the failure of a screening or finish ending
  // A path of the parameter file led outside the host folder (from the root, or through "." or
  // ".."), which the reference does not follow: the run is not held to it.
  bool outOfScope = false;
};

// A name from the host's files as the console's "Couldn't find" line shows it: each control byte
// (below 32, and 127) as \xHH.
std::string shownOnConsole(std::string_view name);

// The run over `before` with the clock reading `now` throughout.
ReferenceRun referenceRun(const HostTree& before, const LocalTime& now);

}  // namespace jarvok::fuzz
