// The bundled example host: its committed files are what the generator writes, and two runs of
// jarvok on a copy of it hold what the stop list says, then nothing more.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "e2e/e2e_host.hpp"
#include "example_host.hpp"
#include "support/test_support.hpp"

namespace jarvok::testing {
namespace {

// This is the folder in the source tree itself, so tests that run the program work on a copy of
// it.
const std::filesystem::path kExampleHost =
    std::filesystem::path(JARVOK_SOURCE_DIR) / "examples/host";

TEST(ExampleHost, CommittedFilesAreWhatTheGeneratorWrites) {
  std::set<std::string> generated;
  for (const auto& file : example::exampleHostFiles()) {
    generated.insert(file.name);
    // This direction finds a committed file that differs from the generated one; the comparison of
    // the two sets below finds a committed file that the generator does not write.
    EXPECT_EQ(readFile(kExampleHost / file.name), file.bytes) << file.name;
  }
  std::set<std::string> committed;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kExampleHost)) {
    if (entry.is_regular_file()) {
      // The generic form uses forward slashes, as in MAIL/MESSAGES.IDX, to compare equal to the
      // generator's names. Directories are skipped, so an empty one goes unnoticed.
      committed.insert(entry.path().lexically_relative(kExampleHost).generic_string());
    }
  }
  EXPECT_EQ(committed, generated);
}

std::string line(std::string_view text) {
  return std::string(text) + "\r\n";
}

// `found` carries the search text together with the rest of its line, from the closing parenthesis
// on. Only a hit in the message text is followed by an empty line, which `inText` adds.
std::string entry(std::string_view title, std::string_view from, std::string_view number,
                  std::string_view found, bool inText) {
  return line("") + line("Title: " + std::string(title)) +
         line("Received from " + std::string(from) + " as Msg.# " + std::string(number) +
              " Held by Jarvok on MM-DD-YYYY at hh:mm:ss") +
         line("Found the string ( " + std::string(found)) + (inText ? line("") : "");
}

TEST(ExampleHost, TheFirstRunHoldsTheSpamAndTheSecondHoldsNothingNew) {
  TempDir dir;
  std::filesystem::copy(kExampleHost, dir.path(), std::filesystem::copy_options::recursive);
  // Read before the first run, because the expected index is this one with the holds set.
  const std::string index = dir.read("MAIL/MESSAGES.IDX");

  ProcessResult first = runJarvokBinary(dir.path());

  EXPECT_EQ(first.exitStatus, 0);
  // The numbers of the 14 new messages come newest first with nothing between them: 1029, 1028,
  // 1026 and so on down to 1013. Eight of them are held.
  EXPECT_EQ(maskConsole(first.output),
            startLine() + "\r\n10291028102610251024102310211020101910181017101510141013\r\n" +
                endLine(8));
  EXPECT_EQ(maskReport(dir.read("STOP.OUT")),
            line("SP N0CALL < N0CALL") + line("Jarvok Files found report >") + line("") +
                entry("Cheap Viagra", "KD9ABC", "1028", "VIAGRA ) in the Subject line ", false) +
                entry("Lottery results inside", "KX9ZZ", "1026",
                      "VIAGRA ) starting at letter #  22  of the message text", true) +
                entry("Claim your prize", "KA1WXY", "1025", "WINNER ) in the ToAddress ", false) +
                entry("Good news for you", "KX9ZZ", "1024",
                      "LOTTERY ) starting at letter #  43  of the message text", true) +
                entry("Work from home, earn big", "KC7RST", "1021",
                      "WORK FROM HOME ) in the Subject line ", false) +
                entry("Re: your offer", "K5LMN", "1019", "N9SPAM ) in the ToAddress ", false) +
                entry("Your account", "KX9ZZ", "1018",
                      "CLICK HERE ) starting at letter #  41  of the message text", true) +
                entry("Swap meet on Sunday", "KB2XYZ", "1014",
                      " CASH  ) starting at letter #  30  of the message text", true));
  const std::string stopList = readFile(kExampleHost / "JARVOK/STOPLIST.CFG");
  // Only the first line changes, to the highest message number after a blank; everything from the
  // first line end on must stay byte for byte.
  const std::string rewritten = " 1029" + stopList.substr(stopList.find("\r\n"));
  EXPECT_EQ(dir.read("JARVOK/STOPLIST.CFG"), rewritten);
  // Each number here is the message number less 999, so 1028 gives 29 and 1014 gives 15.
  const std::string heldIndex = withHolds(index, {29, 27, 26, 25, 22, 20, 19, 15});
  EXPECT_EQ(dir.read("MAIL/MESSAGES.IDX"), heldIndex);

  // The mark now stands at 1029, so no message is new: no number is printed and none is held.
  ProcessResult second = runJarvokBinary(dir.path());

  EXPECT_EQ(second.exitStatus, 0);
  EXPECT_EQ(maskConsole(second.output), startLine() + "\r\n" + endLine(0));
  // The report of the first run must be gone too, not merely left without new entries.
  EXPECT_FALSE(dir.exists("STOP.OUT"));
  EXPECT_EQ(dir.read("JARVOK/STOPLIST.CFG"), rewritten);
  EXPECT_EQ(dir.read("MAIL/MESSAGES.IDX"), heldIndex);
}

}  // namespace
}  // namespace jarvok::testing
