/*
 * Inspects a host's set-up and turns what it finds into warnings, each with a code scripts can
 * match and a one-line message ending in a fix. The check functions append to a vector the caller
 * owns and keep nothing between calls; cannotRead instead returns one warning for a failure
 * already raised. They work on what the caller has loaded: parameters, the stop list and its
 * high-water mark, and body counts gathered through BodyFacts::addNoBody before checkBodies runs.
 * PARMS.KV and the index are read here through the file table, so those two checks can raise.
 * Paths go through HealthContext, which pairs a DOS path with its place on this system.
 */
#include "check/health_check.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <map>

#include "base/message_number.hpp"
#include "base/numbers.hpp"
#include "base/text.hpp"
#include "check/check_listing.hpp"
#include "msgbase/message_body.hpp"
#include "platform/file_message.hpp"
#include "runtime/open_file.hpp"
#include "runtime/scoped_close.hpp"
#include "runtime/text_files.hpp"
#include "screening/walk.hpp"

namespace jarvok {

std::string printablePath(std::string_view bytes) {
  constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    // Where plain char is signed, a byte such as 0x81 is negative; without this cast it would fail
    // the range test and then index outside the digit table.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte <= 126) {
      out.push_back(c);
      continue;
    }
    out += "\\x";
    // High half first, then low half, so two digits come out even for small bytes: 0xE0 gives 14
    // and 0, written \xE0, and 0x07 gives \x07.
    out.push_back(kHexDigits[byte >> 4]);
    out.push_back(kHexDigits[byte & 0x0F]);
  }
  return out;
}

namespace {

std::string printable(std::string_view bytes) {
  return printablePath(bytes);
}

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

// A number as digits alone.
std::string digitsOf(float value) {
  return trimLeading(numberText(value));
}

// The code is stored as a view, not copied, so it must outlive the warning; the callers here pass
// string literals. Path and error may be left out when no single file or system error belongs to
// the warning.
HealthWarning warning(std::string_view code, std::string message, std::string path = {},
                      std::string error = {}) {
  return HealthWarning{code, std::move(message), std::move(path), std::move(error)};
}

// A warning's message ends with what to do about it.
std::string withFix(std::string message, std::string_view fix) {
  message += "; fix: ";
  message += fix;
  return message;
}

// A path for a command line, in single quotes.
std::string shellQuoted(std::string_view path) {
  std::string out = "'";
  for (const char c : printable(path)) {
    if (c == '\'') {
      // A single quote cannot be escaped inside single quotes, so the string is closed, an escaped
      // quote added and the string opened again: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

// What to do about a file that could not be read, by what went wrong.
std::string readFix(const FileInUse& file, const Failure& failure, const std::string& path) {
  // The cases are tried in order and the first match wins, so an unavailable drive is answered
  // with the drive mapping before its system error is looked at.
  if (failure.number() == failure::kDeviceUnavailable) {
    const bool lettered = file.path.size() >= 2 && file.path[1] == ':';
    // The variable name takes an upper-case letter: d:\MAIL\X asks for JARVOK_DRIVE_D. A path
    // without a drive letter falls to C. toupper needs an unsigned char value, hence the inner
    // cast.
    const char letter =
        lettered ? static_cast<char>(std::toupper(static_cast<unsigned char>(file.path[0]))) : 'C';
    return std::string("map the drive: set JARVOK_DRIVE_") + letter +
           "=<its folder> in the environment (for the unit, in /etc/jarvok/<instance>.env, the "
           "instance named as systemd-escape --path writes the host folder)";
  }
  if (failure.systemError() == ENOENT) {
    // The parameter file is told apart because its own name is not set in PARMS.KV; the advice
    // below would make no sense for it.
    if (file.role == kParameterFileRole) {
      return "run the check in the host's folder, or name it with --dir";
    }
    return "make PARMS.KV name the file and its folder as they are on disk, or put the file "
           "there";
  }
  if (failure.number() == failure::kInUseElsewhere) {
    return "check again once the other process (a run, or an editor saving the file) has let "
           "it go";
  }
  if (failure.number() == failure::kInputPastEnd && file.role == kStopListRole) {
    return "write the high-water mark as its first line (0 screens every message), then the stop "
           "strings one a line";
  }
  // Without a path on this system there is nothing to give chmod, so such a failure falls through
  // to the general advice.
  if (failure.systemError() == EACCES && !path.empty()) {
    return "let this user read it: chmod u+r " + shellQuoted(path) + " (as its owner)";
  }
  return "correct " + std::string(file.role) + " (or its name in PARMS.KV), then check again";
}

// The folder part of a path on this system ("/srv/kv/STOP" of "/srv/kv/STOP/STOPLIST.CFG").
std::string folderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // The root is kept as "/", since cutting at position 0 would leave an empty string:
  // /STOPLIST.CFG gives /, while a bare STOPLIST.CFG gives "." above.
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The line numbers of PARMS.KV are counted as the host's reader counts lines: by CR.
struct ParameterLine {
  int number;
  std::string text;
};

std::vector<ParameterLine> parameterLines(FileTable& files) {
  std::vector<ParameterLine> lines;
  openFile(files, kFileConfig, kParameterFileName, OpenMode::input, {.role = kParameterFileRole});
  // Covers a readLine or atEnd that raises in the loop, so the file number is not left open for
  // later readers; the normal path closes explicitly below, before the lines are judged.
  CloseOnUnwind closer(files, kFileConfig);
  // The number rises with every line read, blank or unknown ones included, so it matches the
  // position in the file and not the count of keys.
  for (int number = 1; !atEnd(files, kFileConfig); ++number) {
    lines.push_back({number, readLine(files, kFileConfig)});
  }
  closer.close();
  return lines;
}

// Judged by the run's own rule: a file without any write bit is read-only whoever runs (root
// too, as a run keeps the file's mode bits as the rule), then this user's permission.
void checkWritable(const std::string& path, int mode, std::string_view what,
                   const HealthContext& context, std::vector<HealthWarning>& warnings) {
  struct stat info {};
  // The callers ask for W_OK on a file and W_OK | X_OK on a folder, so the execute bit tells the
  // two apart. Asking X_OK for a file would skip the read-only rule and give the folder's fix.
  const bool isFile = (mode & X_OK) == 0;
  std::string error;
  // The mode bits come first because access lets root through on a file with no write bit. If stat
  // fails, this test is false and the access call below decides and supplies the error.
  if (isFile && context.fileSystem.stat(path, info) == 0 && file_layer::isDosReadOnly(info)) {
    error = "read-only (no write bit set), which a run keeps to even as root";
  } else if (const int result = context.fileSystem.access(path, mode); result != 0) {
    // The file system returns errors as negative errno values, so the sign is turned before asking
    // for the text.
    error = platform::systemErrorText(-result);
  } else {
    return;
  }
  const std::string fix =
      isFile ? "chmod u+w " + shellQuoted(path) + ", as its owner or root"
             : "chmod u+wx " + shellQuoted(path) + ", or run as the user that owns it";
  warnings.push_back(warning("stop-list-not-writable",
                             withFix(std::string(what) + " (" + printable(path) +
                                         ") may not be written by this user: " + error +
                                         "; a run cannot store the new high-water mark",
                                     fix),
                             path, error));
}

void checkEntries(const StopList& list, std::vector<HealthWarning>& warnings) {
  std::map<std::string, int> firstWithText;  // upper-cased search text -> entry number
  for (int i = 0; i < list.entryCount; ++i) {
    // Entries are numbered from 1 for people, while the vectors are indexed from 0; the map below
    // holds these shown numbers as well.
    const int entry = i + 1;
    const std::string& raw = list.rawTexts[static_cast<std::size_t>(i)];
    const std::string& search = list.searchTexts[static_cast<std::size_t>(i)];
    const std::string named = "entry " + std::to_string(entry) + " " + quotedText(raw);
    if (search.empty()) {
      warnings.push_back(warning(
          "entry-never-matches",
          withFix(
              "stop list " + named + " is empty after percent padding: it never matches",
              "remove entry " + std::to_string(entry) + " or write what it should search for")));
      // An entry that can never match leaves the loop before the map, so it is reported once and
      // no later entry is called a repeat of it.
      continue;
    }
    // A text of exactly kMaxBodyLength bytes still fits a body; with the limit at 32766, one of
    // 32767 is reported. The message gives the length instead of quoting so long a text.
    if (search.size() > kMaxBodyLength) {
      warnings.push_back(warning(
          "entry-never-matches",
          "stop list entry " + std::to_string(entry) + " is " + std::to_string(search.size()) +
              " bytes long, longer than the longest body (" + std::to_string(kMaxBodyLength) +
              " bytes): it never matches; fix: shorten or remove entry " + std::to_string(entry)));
      continue;
    }
    // emplace leaves an existing key alone, so the map keeps the first entry with a text. If
    // entries 1, 4 and 6 are SPAM, Spam and spam, both 4 and 6 are reported as repeating entry 1.
    const auto [earlier, isFirst] = firstWithText.emplace(upperCase(search), entry);
    if (isFirst) continue;
    warnings.push_back(
        warning("entry-repeated", "stop list " + named + " searches for what entry " +
                                      std::to_string(earlier->second) +
                                      " searches for (letter case aside): it never hits; fix: "
                                      "remove entry " +
                                      std::to_string(entry)));
  }
  // The extra items hold what lies past the screened entries, so the total is the limit plus their
  // number: 3 extra items are reported as 102 entries. They were not part of the loop above, so an
  // empty or repeated text among them gets no warning of its own.
  if (list.extraItems.empty()) return;
  warnings.push_back(warning("entries-past-99",
                             "the stop list has " +
                                 std::to_string(kMaxScreenedEntries + list.extraItems.size()) +
                                 " entries: the " + std::to_string(list.extraItems.size()) +
                                 " past the 99th are kept but not screened (the first of them: " +
                                 quotedText(list.extraItems.front()) +
                                 "); fix: remove or merge entries until at most 99 are left"));
}

// What a failure means to a person. The check takes no lock, so a kInUseElsewhere that comes from
// no call of the system is the stop list that kept changing while it was read.
std::string_view failureDescription(const Failure& failure) {
  if (failure.number() == failure::kInUseElsewhere && failure.systemError() == 0) {
    return "kept changing while it was read";
  }
  return failureKind(failure.number()).description;
}

}  // namespace

std::string HealthContext::shownPath(std::string_view dosPath) const {
  return platform::shownHostPath(fileSystem, drives, dosPath, currentDirectory);
}

std::string HealthContext::name(std::string_view dosPath) const {
  // An empty name is answered before any lookup, so a parameter left blank still reads as
  // something in a warning.
  if (dosPath.empty()) return "(no name given)";
  std::string text = printable(dosPath);
  const std::string shown = shownPath(dosPath);
  if (!shown.empty()) text += " (" + printable(shown) + ")";
  return text;
}

std::string HealthContext::describe(std::string_view role, std::string_view dosPath) const {
  return std::string(role) + " " + name(dosPath);
}

HealthWarning cannotRead(const FileInUse& file, const Failure& failure,
                         const HealthContext& context) {
  // The system's text is added only when there is one, so a failure raised without a system error
  // ends after its description: "failure 70 (kept changing while it was read)". The same text goes
  // into the warning's error field.
  const std::string error = platform::systemErrorText(failure.systemError());
  std::string message = "cannot read " + context.describe(file.role, file.path) + ": failure " +
                        std::to_string(failure.number()) + " (" +
                        std::string(failureDescription(failure)) + ")";
  if (!error.empty()) message += ": " + error;
  const std::string path = context.shownPath(file.path);
  return warning("cannot-read", withFix(std::move(message), readFix(file, failure, path)), path,
                 error);
}

void checkParameterLines(FileTable& files, const HealthContext& context,
                         std::vector<HealthWarning>& warnings) {
  const std::vector<ParameterLine> lines = parameterLines(files);
  const std::string path = context.shownPath(kParameterFileName);
  const std::string file = context.describe(kParameterFileRole, kParameterFileName);
  const auto joined = std::count_if(lines.begin(), lines.end(), [](const ParameterLine& line) {
    // The reader ends a line at CR, so an LF still inside the text means two or more lines of the
    // file arrived as one. They are counted, but one warning covers them all.
    return line.text.find('\n') != std::string::npos;
  });
  if (joined > 0) {
    warnings.push_back(warning(
        "lf-line-ends",
        withFix(file + " has lines ended by LF alone: the host ends a line only at CR, so they "
                       "run together and keys on them are not found",
                "end every line with CR LF: sed -i 's/\\r*$/\\r/' " + shellQuoted(path)),
        path));
  }
  int counted = 0;
  for (const ParameterLine& line : lines) {
    const auto key = parameterKeyOf(line.text);
    if (!key) continue;
    if (counted == kCountedParameterKeys) {
      warnings.push_back(warning("ignored-key",
                                 std::string(key->name) + " on line " +
                                     std::to_string(line.number) + " of " + file +
                                     " comes after the third of KV_SIGN, MSG_FILE and " +
                                     "MSG_DIR and is never read; fix: move line " +
                                     std::to_string(line.number) + " above the third of them",
                                 path));
      continue;
    }
    if (key->counted) ++counted;
  }
}

void checkRootRun(const std::optional<platform::FolderStatus>& folder, std::string_view namedUser,
                  const HealthContext& context, std::vector<HealthWarning>& warnings) {
  // Without a folder status there is nothing to judge, so no warning is given.
  if (!folder) return;
  const std::string fix = std::string("; fix: name the user to run as in ") +
                          platform::kRunUserVariable +
                          " (a user name or a numeric uid), for the unit in its environment file "
                          "/etc/jarvok/<instance>.env";
  const std::string where = "a run as root in the host folder (" +
                            printable(context.currentDirectory) + ") would refuse to start: ";
  // A named user settles the matter alone: a known one ends the check whatever the folder's mode,
  // an unknown one is reported even if the folder is otherwise in order.
  if (!namedUser.empty()) {
    if (platform::accountNamed(namedUser, folder->group)) return;
    warnings.push_back(warning("root-run-refused",
                               where + platform::kRunUserVariable + " " + quotedText(namedUser) +
                                   " names no user of the user database" + fix,
                               context.currentDirectory));
    return;
  }
  // The uid is given as 0 so the answer is the one a run as root would get, whoever runs the
  // check.
  if (platform::chooseRunUser(0, *folder, namedUser) != platform::RunUserChoice::refused) return;
  warnings.push_back(
      warning("root-run-refused",
              where + "it belongs to root but " + platform::othersMayWrite(*folder) + fix,
              context.currentDirectory));
}

void checkDirectoryValues(const HostParameters& parameters, const HealthContext& context,
                          std::vector<HealthWarning>& warnings) {
  struct Value {
    std::string_view key;
    // Refers into the caller's parameters instead of copying, so a Value must not outlive them;
    // the table stays inside this function.
    const std::string& directory;
    std::string example;  // a name joined to it as a run joins it
    std::string_view what;
  };
  const Value values[] = {
      {";JARVOK_DIR", parameters.stopDirectory, stopListPath(parameters), "the stop list"},
      {"MSG_DIR", parameters.messageDirectory, bodyFilePath(parameters.messageDirectory, "1"),
       "the body of message 1"},
  };
  for (const Value& value : values) {
    // The empty test must come first, as back() on an empty string is undefined. A bare drive such
    // as C: passes because a name can follow the colon directly. MSG_DIR = MAIL does not: message
    // 1 would be looked for as MAILKV1.MSG.
    if (value.directory.empty() || isSeparator(value.directory.back()) ||
        value.directory.back() == ':') {
      continue;
    }
    warnings.push_back(
        warning("no-trailing-separator",
                std::string(value.key) + " is " + quotedText(value.directory) +
                    ", without a trailing \\: names are joined to it as they are, so " +
                    std::string(value.what) + " is looked for as " + context.name(value.example) +
                    "; fix: write " + std::string(value.key) + " = " + printable(value.directory) +
                    "\\ in PARMS.KV",
                context.shownPath(value.example)));
  }
}

void checkStopList(const StopList& list, const std::string& dosPath, const HealthContext& context,
                   std::vector<HealthWarning>& warnings) {
  const std::string path = context.shownPath(dosPath);
  // With no path on this system the tests of the file are skipped, but the entries are still
  // checked below, as they come from the list already loaded.
  if (!path.empty()) {
    checkWritable(path, W_OK, "the stop list", context, warnings);
    // The folder counts as well as the file because a run puts a new file in the list's place, and
    // that needs write and search permission on the folder.
    checkWritable(folderOf(path), W_OK | X_OK, "the folder of the stop list", context, warnings);
    struct stat info {};
    if (context.fileSystem.stat(path, info) == 0 && info.st_nlink > 1) {
      warnings.push_back(warning(
          "stop-list-links",
          context.describe(kStopListRole, dosPath) + " has " + std::to_string(info.st_nlink) +
              " hard links: a run replaces it with a new file, so its other "
              "names keep the old list; fix: remove the other names (find / -xdev -samefile " +
              shellQuoted(path) + ")",
          path));
    }
  }
  checkEntries(list, warnings);
}

void checkIndex(FileTable& files, const HostParameters& parameters, float highWaterMark,
                const HealthContext& context, std::vector<HealthWarning>& warnings) {
  const std::string& indexPath = parameters.indexPath;
  // A missing index ends the check here, before noteIndex would try to read it.
  if (!platform::locateDosPath(context.fileSystem, context.drives, indexPath).exists) {
    warnings.push_back(
        warning("index-missing",
                context.describe(kIndexRole, indexPath) +
                    " does not exist: a run screens nothing; fix: write MSG_FILE = <the index's "
                    "DOS path> in PARMS.KV",
                context.shownPath(indexPath)));
    return;
  }
  const NotedIndex noted = noteIndex(files, indexPath);
  const WalkRange range = walkRecordNumbers(noted);
  // Goes from the highest record number down, so the newest message is met first. The loop ends at
  // the first record whose status counts; if none does, no warning is given.
  for (std::int64_t n = range.first; n >= range.last; --n) {
    const IndexRecord record = decodeIndexRecord(readNotedIndexRecord(files, indexPath, noted, n));
    // The newest record the walk counts: one whose status lets it reach the high-water step.
    if (!reachesHighWaterStep(classifyRecord(record, highWaterMark, parameters.sysopCall))) {
      continue;
    }
    // One comparison decides, and older records are not looked at. With a mark of 500 and a newest
    // number of 120 the gap is 380, so the index is reported; a gap of 32,768 or more is not, as
    // numbers that wrapped round look like that.
    if (!isBelowMarkUnwrapped(record.number, highWaterMark)) return;
    warnings.push_back(warning(
        "index-renumbered",
        "the newest message in " + context.describe(kIndexRole, indexPath) + ", " +
            record.numberDigits + ", is numbered below the high-water mark " +
            digitsOf(highWaterMark) +
            " by less than 32,768: the index looks renumbered, and its messages count as not "
            "new until their numbers pass the mark; fix: write 0 as the first line of " +
            context.describe(kStopListRole, stopListPath(parameters)) +
            " to screen the index from its start, or " + record.numberDigits +
            " to screen only the messages after its newest",
        context.shownPath(indexPath)));
    return;
  }
}

void BodyFacts::addNoBody(std::string_view numberDigits) {
  ++noBody;
  // The count above keeps rising after the list is full, so the two differ once more than five
  // bodies are missing.
  if (firstNoBody.size() < kNumbersShownOfMissingBodies) firstNoBody.emplace_back(numberDigits);
}

void checkBodies(const BodyFacts& facts, const HostParameters& parameters,
                 const HealthContext& context, std::vector<HealthWarning>& warnings) {
  // Also guards front() below: addNoBody raises the count and stores the first number together, so
  // a count above zero means the list is not empty.
  if (facts.noBody == 0) return;
  std::string numbers;
  for (std::size_t i = 0; i < facts.firstNoBody.size(); ++i) {
    numbers += (i == 0 ? "" : ", ") + facts.firstNoBody[i];
  }
  // The dots show that numbers were left out: with six missing and five kept, the text reads "108,
  // 107, 106, 105, 103, ...". With five or fewer missing the list is complete and ends without
  // them.
  if (static_cast<std::size_t>(facts.noBody) > facts.firstNoBody.size()) numbers += ", ...";
  const std::string firstBody =
      bodyFilePath(parameters.messageDirectory, facts.firstNoBody.front());
  warnings.push_back(
      warning("bodies-missing",
              std::to_string(facts.noBody) + " of " + std::to_string(facts.handedOver) +
                  (facts.allMessages ? " messages" : " new messages") +
                  " have no body file and will be passed over unscreened: " + numbers +
                  " (the first looked for as " + context.name(firstBody) +
                  "); fix: make MSG_DIR in PARMS.KV name the folder of the body files, with its "
                  "trailing \\",
              context.shownPath(firstBody)));
}

}  // namespace jarvok
