// The command line of jarvok-check, the dry-run checker.
//
// Parsing never touches a file: it only turns the arguments into `CheckOptions`, or tells that
// help or the version was asked for, or gives the message of a usage error (exit status 2).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jarvok {

struct CheckOptions {
  bool allMessages = false;              // --all: walk past the high-water mark
  std::vector<std::string> extraItems;   // --string: tried after the stop list's entries
  std::optional<int> fromNumber;         // --from: lowest message number screened
  std::optional<int> toNumber;           // --to: highest message number screened
  bool json = false;                     // --json: everything as JSON Lines on standard output
  bool entries = false;                  // --entries: what each entry matches and holds
  int maxSharePercent = 20;              // --max-share: an entry holding more is warned of
  std::optional<int> explainNumber;      // --explain: why message N is held or passed over
  std::optional<std::string> directory;  // --dir: the host's directory, else the current one
};

enum class CheckCommand { run, help, version, usageError };

struct ParsedCommandLine {
  CheckCommand command = CheckCommand::run;
  CheckOptions options;
  std::string error;  // usageError: what was wrong, one line without a line end
};

// Parses the arguments after the program name. Options may be given as "--from N" or
// "--from=N"; message numbers are decimal 0 to 65535, leading zeros allowed ("000001" is 1).
// --help (-h) or --version (-V) anywhere wins over the rest, unless an argument before it was
// already wrong. --explain lists no range, so it goes with neither --entries, --all, --from nor
// --to.
ParsedCommandLine parseCheckCommandLine(const std::vector<std::string_view>& arguments);

// The text of --help, ending in a line end.
std::string checkUsageText();
// The text of --version, ending in a line end.
std::string checkVersionText();

}  // namespace jarvok
