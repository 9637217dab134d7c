// The jarvok-check binary on a copy of the bundled example host: it changes nothing, and it lists
// exactly what a run of jarvok then holds, with the same entry, place and position.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "check/check_listing.hpp"
#include "config/host_parameters.hpp"
#include "config/stop_list.hpp"
#include "msgbase/index_record.hpp"
#include "platform/dos_path.hpp"
#include "platform/file_system.hpp"
#include "runtime/file_table.hpp"
#include "support/test_support.hpp"

namespace jarvok {
namespace {

using testing::ProcessResult;
using testing::TempDir;

// The tests copy from this folder and work on the copies, because a run of jarvok changes the
// files of its host.
std::filesystem::path exampleHost() {
  return std::filesystem::path(JARVOK_SOURCE_DIR) / "examples" / "host";
}

// Copies the contents of the example folder straight into dir, with no extra level between. The
// recursive option is needed: without it the files in subfolders such as MAIL would be left out.
void copyExampleHost(const TempDir& dir) {
  std::filesystem::copy(exampleHost(), dir.path(), std::filesystem::copy_options::recursive);
}

ProcessResult runCheck(const TempDir& dir, const std::vector<std::string>& arguments = {}) {
  return testing::runProgram(JARVOK_CHECK_BINARY, arguments, dir.path());
}

// Takes a snapshot that maps names relative to root to file contents, so that two snapshots can be
// compared with ==. Directories get a fixed text instead of contents, so an added or removed empty
// folder shows up as well. Times and permissions are not part of it.
std::map<std::string, std::string> tree(const std::filesystem::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const auto name = std::filesystem::relative(entry.path(), root).string();
    files[name] = entry.is_regular_file() ? testing::readFile(entry.path()) : "(directory)";
  }
  return files;
}

// Splits without adding an empty line after a final end mark: "a\nb\n" gives "a" and "b", and so
// does "a\nb". Empty lines in between are kept, and an empty text gives no lines.
std::vector<std::string> splitLines(const std::string& text, std::string_view end) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (auto at = text.find(end); at != std::string::npos; at = text.find(end, start)) {
    lines.push_back(text.substr(start, at - start));
    start = at + end.size();
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// What one hold is known by: the message, the search text (quoted as the checker writes it),
// the place and the position ("-" outside the text).
struct Hold {
  std::string number;
  std::string quotedString;
  std::string place;
  // Kept as text, so that a letter number and "-" compare in the same way.
  std::string position;
  // One-based place of the search text in the stop list. The report names no entry, so
  // holdsReported leaves this at 0.
  int entry = 0;
  // Leaves entry out: a listed hold has one and a reported hold does not, so comparing it would
  // make equal holds differ. The listing test checks entry on its own.
  bool operator==(const Hold& o) const {
    return number == o.number && quotedString == o.quotedString && place == o.place &&
           position == o.position;
  }
};

// Lets GoogleTest print a hold in words when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Hold& h) {
  return os << h.number << ' ' << h.quotedString << ' ' << h.place << ' ' << h.position;
}

// The value of NAME= in a checker line: a bare word, or a quoted text with its quotes.
std::string field(const std::string& line, const std::string& name) {
  // The leading space makes the name match from its start, so that a longer name ending in the
  // same letters is not taken for it.
  const auto at = line.find(" " + name + "=");
  if (at == std::string::npos) return "(missing " + name + ")";
  // Skips the space, the name and the equals sign: for " ENTRY=3" found at 0, the value starts at
  // 0 + 5 + 2 = 7.
  std::size_t i = at + name.size() + 2;
  const std::size_t start = i;
  if (line[i] == '"') {
    for (++i; i < line.size() && line[i] != '"'; ++i) {
      // Steps over the escaped character, so that a quote behind a backslash does not end the
      // value.
      if (line[i] == '\\') ++i;
    }
    return line.substr(start, i + 1 - start);
  }
  // For the last field of a line find gives npos. The count is then larger than what is left, and
  // substr stops at the end of the line.
  return line.substr(start, line.find(' ', start) - start);
}

// Turns the checker's output into holds, in output order. The message number is the first word of
// a line, and the other values are looked up by name, so their order in the line does not matter.
std::vector<Hold> holdsListed(const std::string& output) {
  std::vector<Hold> holds;
  for (const auto& line : splitLines(output, "\n")) {
    // Lines starting with "#" carry no hold and have no fields to read.
    if (line.starts_with("#")) continue;
    holds.push_back({line.substr(0, line.find(' ')), field(line, "STRING"), field(line, "PLACE"),
                     field(line, "POS"), std::stoi(field(line, "ENTRY"))});
  }
  return holds;
}

// The holds a run wrote into its report, in report order.
std::vector<Hold> holdsReported(const std::string& report) {
  // These phrases must match the report letter for letter, including the blanks at their ends,
  // since the values are cut out by the lengths of the phrases.
  const std::string kReceived = "Received from ";
  const std::string kMsg = " as Msg.# ";
  const std::string kFound = "Found the string ( ";
  const std::string kSubject = " ) in the Subject line ";
  const std::string kTo = " ) in the ToAddress ";
  const std::string kText = " ) starting at letter # ";
  std::vector<Hold> holds;
  for (const auto& line : splitLines(report, "\r\n")) {
    // A hold is spread over two kinds of line: this one opens it with the message number, and a
    // later "Found the string" line fills in the rest of the newest hold.
    if (line.starts_with(kReceived)) {
      const auto from = line.find(kMsg) + kMsg.size();
      holds.push_back({line.substr(from, line.find(' ', from) - from), {}, {}, {}, 0});
    } else if (line.starts_with(kFound) && !holds.empty()) {
      Hold& hold = holds.back();
      const std::string rest = line.substr(kFound.size());
      if (rest.ends_with(kSubject) || rest.ends_with(kTo)) {
        const bool subject = rest.ends_with(kSubject);
        hold.place = subject ? "Subject" : "ToAddress";
        hold.position = "-";
        // The report has the search text bare, so it is quoted here to compare equal with the
        // checker's form.
        hold.quotedString =
            quotedText(rest.substr(0, rest.size() - (subject ? kSubject : kTo).size()));
      } else {
        // Searches from the end, because the search text comes first and could contain the same
        // phrase itself.
        const auto at = rest.rfind(kText);
        hold.place = "Text";
        hold.quotedString = quotedText(rest.substr(0, at));
        const std::string number = rest.substr(at + kText.size());
        // Skips the character in front of the number and stops at the next blank: " 12 x" has that
        // blank at 3, so 3 - 1 = 2 characters are taken, "12".
        hold.position = number.substr(1, number.find(' ', 1) - 1);
      }
    }
  }
  return holds;
}

// The message numbers of the records a run held, newest record first, checking that each
// changed in its two hold bytes only.
std::vector<std::string> heldRecords(const std::string& before, const std::string& after) {
  std::vector<std::string> numbers;
  EXPECT_EQ(before.size(), after.size());
  // EXPECT_EQ does not end the function, so this return keeps the loop from reading records that
  // one of the two texts lacks.
  if (before.size() != after.size()) return numbers;
  // Walks from the end of the file to its start, since later records are newer. Testing end before
  // subtracting keeps the unsigned start from wrapping below zero: three records of length L are
  // read at 2L, L and 0.
  for (std::size_t end = before.size(); end >= kIndexRecordLength; end -= kIndexRecordLength) {
    const std::size_t start = end - kIndexRecordLength;
    std::string expected = before.substr(start, kIndexRecordLength);
    const std::string actual = after.substr(start, kIndexRecordLength);
    if (expected == actual) continue;
    // Builds what the held record should look like from the old one: the status byte goes up by
    // one and the marker byte is set. Comparing the whole record then shows a change in any other
    // byte.
    expected[index_layout::kStatusOffset] =
        static_cast<char>(static_cast<unsigned char>(expected[index_layout::kStatusOffset]) + 1);
    expected[index_layout::kHoldMarkerOffset] = static_cast<char>(index_layout::kHoldMarker);
    EXPECT_EQ(actual, expected) << "record at byte " << start;
    IndexRecordBytes bytes{};
    std::copy(actual.begin(), actual.end(), bytes.begin());
    // The number is decoded from the record as it is after the run, in the digits the record
    // holds.
    numbers.push_back(decodeIndexRecord(bytes).numberDigits);
  }
  return numbers;
}

// The search texts of the host's stop list, as a run screens them.
std::vector<std::string> stopListSearchTexts(const TempDir& dir) {
  // The host's files are named relative to its folder, so the current directory has to be that
  // folder while they are read.
  testing::ScopedCurrentDir inside(dir.path());
  platform::PosixFileSystem fileSystem;
  platform::DriveTable drives;
  FileTable files(fileSystem, drives);
  const HostParameters parameters = readHostParameters(files);
  closeAll(files);
  return loadStopList(files, stopListPath(parameters)).searchTexts;
}

std::string indexBytes(const TempDir& dir) {
  return dir.read("MAIL/MESSAGES.IDX");
}

// The three runs share one copy, and the snapshot is compared once at the end, so a change made by
// any of them fails the test.
TEST(JarvokCheckBinary, ChangesNoByteOfTheHostFolder) {
  TempDir dir;
  copyExampleHost(dir);
  const auto before = tree(dir.path());
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"--all"}, {"--all", "--string", "% the %"}}) {
    const ProcessResult result = runCheck(dir, arguments);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(result.output.ends_with("\n")) << result.output;
    EXPECT_EQ(result.errors, "");
  }
  EXPECT_EQ(tree(dir.path()), before);
}

// The order of steps matters. The stop list, the listing and the index bytes are taken before
// jarvok runs, because the run marks records as held and a later check no longer lists them.
TEST(JarvokCheckBinary, ListsWhatTheRunThenHolds) {
  TempDir dir;
  copyExampleHost(dir);
  const std::vector<std::string> searchTexts = stopListSearchTexts(dir);
  const ProcessResult check = runCheck(dir);
  ASSERT_EQ(check.exitStatus, 0);
  const std::vector<Hold> listed = holdsListed(check.output);
  // Without a hold the comparisons below would pass on empty lists and prove nothing.
  ASSERT_FALSE(listed.empty()) << "the example host should hold something";

  const std::string indexBefore = indexBytes(dir);
  const ProcessResult run = testing::runJarvokBinary(dir.path());
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  const std::vector<Hold> reported = holdsReported(dir.read("STOP.OUT"));
  const std::vector<std::string> held = heldRecords(indexBefore, indexBytes(dir));

  // Compares order as well as content, so the checker has to list holds in the order of the
  // report.
  EXPECT_EQ(listed, reported);
  std::vector<std::string> listedNumbers;
  for (const Hold& hold : listed) {
    listedNumbers.push_back(hold.number);
    // These two assertions stop the test before entry is used as an index below.
    ASSERT_GE(hold.entry, 1) << hold;
    ASSERT_LE(hold.entry, static_cast<int>(searchTexts.size())) << hold;
    // Entry counts from 1 and the vector from 0, so entry 1 is searchTexts[0].
    EXPECT_EQ(quotedText(searchTexts[static_cast<std::size_t>(hold.entry - 1)]), hold.quotedString)
        << hold;
  }
  // Ties the listing to the index itself, not just to the report: the same messages, newest first.
  EXPECT_EQ(listedNumbers, held);

  // After the run everything is screened: nothing new is left to hold.
  const ProcessResult after = runCheck(dir);
  EXPECT_EQ(after.exitStatus, 0);
  EXPECT_TRUE(holdsListed(after.output).empty()) << after.output;
}

// Runs the checker on a plain copy, on a copy reached through a mapped drive, and on that copy
// without the mapping. The first two must give the same output to the byte, so the drive path may
// not show in it.
TEST(JarvokCheckBinary, FindsTheHostThroughDriveLetters) {
  TempDir plain;
  copyExampleHost(plain);
  const ProcessResult expected = runCheck(plain);
  ASSERT_EQ(expected.exitStatus, 0);

  // The same host on drive C:, its files named by absolute DOS paths in another letter case.
  TempDir drive;
  std::filesystem::create_directories(drive / "KV");
  std::filesystem::copy(exampleHost(), drive / "KV", std::filesystem::copy_options::recursive);
  // Replaces the copied parameter file. The paths mix both kinds of slash and both cases of the
  // drive letter, so these forms have to lead to the same files too.
  drive.write("KV/PARMS.KV",
              testing::crlf({";JARVOK_DIR = C:\\kv\\jarvok\\", "KV_SIGN = N0CALL",
                             "MSG_FILE = C:/KV/MAIL/MESSAGES.IDX", "MSG_DIR = c:\\kv\\mail\\"}));
  // Drive C: is mapped to the folder above KV, so C:\kv\mail leads to KV/MAIL in the temporary
  // folder.
  const ProcessResult mapped = testing::runProgram(JARVOK_CHECK_BINARY, {}, drive / "KV",
                                                   {"JARVOK_DRIVE_C=" + drive.path().string()});
  EXPECT_EQ(mapped.exitStatus, 0);
  EXPECT_EQ(mapped.output, expected.output);

  const ProcessResult unmapped = testing::runProgram(JARVOK_CHECK_BINARY, {}, drive / "KV");
  EXPECT_EQ(unmapped.exitStatus, 1);
  // The warning says what to set, and where the unit reads it.
  EXPECT_NE(unmapped.errors.find("; fix: map the drive: set JARVOK_DRIVE_C=<its folder> in the "
                                 "environment (for the unit, in /etc/jarvok/<instance>.env"),
            std::string::npos)
      << unmapped.errors;
}

// Status 2 stands for a wrong command line, 1 for a host that cannot be read and 0 for success.
// The folder is empty, so --help and --version must work without a host.
TEST(JarvokCheckBinary, ExitStatusAndStandardErrorTellUsageAndUnreadableHosts) {
  TempDir empty;
  const std::string tryHelp = "Try 'jarvok-check --help' for more information.\n";
  struct Case {
    std::vector<std::string> arguments;
    int exitStatus;
    std::string errors;
  } const cases[] = {
      {{"--bogus"}, 2, "jarvok-check: unknown option '--bogus'\n" + tryHelp},
      {{"--from"}, 2, "jarvok-check: --from needs a value\n" + tryHelp},
      {{},
       1,
       "jarvok-check: cannot read the parameter file PARMS.KV (" + (empty / "PARMS.KV").string() +
           "): failure 53 (file not found): No such file or directory; fix: run the check in the "
           "host's folder, or name it with --dir\n"},
      {{"--help"}, 0, ""},
      {{"--version"}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "(no arguments)" : c.arguments.front());
    const ProcessResult result = runCheck(empty, c.arguments);
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    EXPECT_EQ(result.errors, c.errors);
    // A failing call must leave standard output empty, so that a script reading it does not take
    // an error for a listing.
    if (c.exitStatus != 0) {
      EXPECT_EQ(result.output, "");
    }
  }
  // Not even a failed start may leave a file behind.
  EXPECT_TRUE(std::filesystem::is_empty(empty.path()));
  const ProcessResult help = runCheck(empty, {"--help"});
  EXPECT_TRUE(help.output.starts_with("Usage: jarvok-check")) << help.output;
}

}  // namespace
}  // namespace jarvok
