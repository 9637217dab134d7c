// The health check of jarvok-check: the slips in a host's set-up that make a run fail, or screen
// less than the sysop thinks, each found without writing anything and told as one warning.
//
// A warning names the file it concerns by its path on this system, with the system's own text
// for the error where there is one; texts taken from the host's files are escaped as in the
// listing, so a warning is one printable line, which ends with its fix ("; fix: " and what to
// write, set or run). Every warning makes jarvok-check exit with 1. The
// warnings, with the code scripts see:
//
//   cannot-read             a file the run reads cannot be read: the run would fail there
//   root-run-refused        a run as root would refuse to start: the folder is root's and
//                           another user may write it, and JARVOK_USER names no user to run as
//                           (or one the user database does not know)
//   lf-line-ends            PARMS.KV has lines ended by LF alone: the host's reader ends a line
//                           only at CR, so those lines run together
//   ignored-key             a key after the third counted key of PARMS.KV: never read
//   no-trailing-separator   ;JARVOK_DIR or MSG_DIR does not end in \ or /: names are joined to it
//                           as they are
//   index-missing           the message index does not exist: a run screens nothing
//   stop-list-not-writable  the stop list, or its folder, may not be written by this user (a stop
//                           list without write bits not even by root, by the run's rule): a run
//                           cannot store the new high-water mark
//   stop-list-links         the stop list has more than one hard link: the rewrite parts them
//   entry-never-matches     an entry is empty after percent padding, or longer than the longest
//                           body
//   entry-repeated          an entry is an earlier one again (letter case aside): it never hits
//   entry-holds-nearly-all  an entry searches for blanks alone or one byte: it holds (nearly) all
//   entry-contains          an entry contains an earlier one's search text, or lies within it
//   entry-holds-too-much    an entry holds more than the set share of the screened messages
//   entry-shadowed          an entry matches but never holds: an earlier one matches wherever it
//                           does (these two from entry_census.hpp, over 20 screened or more)
//   entries-past-99         entries past the 99th: kept, but not screened
//   bodies-missing          new messages without a body file: passed over unscreened
//   index-renumbered        the newest message is numbered below the high-water mark by less than
//                           32,768: its messages count as not new until their numbers pass it
//   message-not-found       --explain was given a number no record of the index has
//   internal-fault          the check itself failed (a fault of the program, not of the host)
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.hpp"
#include "base/file_in_use.hpp"
#include "config/host_parameters.hpp"
#include "config/stop_list.hpp"
#include "platform/dos_path.hpp"
#include "platform/file_system.hpp"
#include "platform/run_user.hpp"
#include "runtime/file_table.hpp"

namespace jarvok {

// Bytes of a path or name as a warning shows them: printable ASCII as it is, every other byte as
// \xHH, so a DOS path keeps its single backslashes.
std::string printablePath(std::string_view bytes);

struct HealthWarning {
  std::string_view code;  // one of the codes above
  std::string message;    // for a person, one line without a line end
  std::string path;       // the path on this system of the file concerned, or empty
  std::string error;      // the system's text for the error, or empty
};

// Where the checks look: the file system (read only), the drives, and the current directory
// relative paths are shown from.
struct HealthContext {
  platform::FileSystem& fileSystem;
  const platform::DriveTable& drives;
  std::string currentDirectory;

  // The path on this system of a DOS path (platform/file_message.hpp).
  std::string shownPath(std::string_view dosPath) const;
  // "STOP\STOPLIST.CFG (/srv/kv/STOP/STOPLIST.CFG)", escaped as in the listing; the part in
  // parentheses left out when there is no such path.
  std::string name(std::string_view dosPath) const;
  // The role, a blank and the name: "the stop list STOP\STOPLIST.CFG (/srv/...)".
  std::string describe(std::string_view role, std::string_view dosPath) const;
};

// A failure that ended the listing, as the cannot-read warning: the file it concerns, the
// system's text for the error (when the failure came from one) and the failure's number and
// description.
HealthWarning cannotRead(const FileInUse& file, const Failure& failure,
                         const HealthContext& context);

// The host folder as a run as root would find it (platform/run_user.hpp): a folder of root's that
// another user may write, with no user named, or a named user the user database does not know,
// makes the run refuse to start.
void checkRootRun(const std::optional<platform::FolderStatus>& folder, std::string_view namedUser,
                  const HealthContext& context, std::vector<HealthWarning>& warnings);

// The parameter file line by line, read as the host reads it (file 1, closed again): lines with
// an LF alone, keys after the third counted key. Raises as the reader does.
void checkParameterLines(FileTable& files, const HealthContext& context,
                         std::vector<HealthWarning>& warnings);
// The directory values of the parameters: ;JARVOK_DIR and MSG_DIR without a trailing separator.
void checkDirectoryValues(const HostParameters& parameters, const HealthContext& context,
                          std::vector<HealthWarning>& warnings);
// The stop list at `dosPath` as loaded: the file and its folder writable, its hard links, and
// the entries (never matching, repeated, past the 99th).
void checkStopList(const StopList& list, const std::string& dosPath, const HealthContext& context,
                   std::vector<HealthWarning>& warnings);
// The index of the parameters: there at all, and its newest message (the first record, from the
// end, whose status lets it count) not numbered below `highWaterMark` unwrapped. Reads the index
// through `files` (file 1, closed again); raises as the walk does.
void checkIndex(FileTable& files, const HostParameters& parameters, float highWaterMark,
                const HealthContext& context, std::vector<HealthWarning>& warnings);

// How many message numbers a warning about missing bodies lists.
inline constexpr std::size_t kNumbersShownOfMissingBodies = 5;

// The messages the listing's walk handed over to be screened, and those of them without a body.
struct BodyFacts {
  bool allMessages = false;  // --all: every message, not only the new ones
  int handedOver = 0;        // messages to be screened (in the range asked for)
  int noBody = 0;            // those whose body file is missing
  // The number digits of the first of them (at most kNumbersShownOfMissingBodies), so that the
  // check's memory does not grow with the number of missing bodies.
  std::vector<std::string> firstNoBody;

  // Counts a message without a body file.
  void addNoBody(std::string_view numberDigits);
};
void checkBodies(const BodyFacts& facts, const HostParameters& parameters,
                 const HealthContext& context, std::vector<HealthWarning>& warnings);

}  // namespace jarvok
