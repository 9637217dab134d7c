// Hostile and odd host folders: each run ends with its prescribed console line or a clean end,
// exits 0, never hangs, and loses nothing (the index changes only in hold bytes, the stop list
// keeps every string).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "e2e/e2e_host.hpp"
#include "msgbase/index_record.hpp"
#include "support/index_builder.hpp"
#include "support/test_support.hpp"

namespace jarvok::testing {
namespace {

namespace fs = std::filesystem;
// Builds odd or damaged host folders, runs the program on each and compares what is left with what
// is expected. A test writes parameters, stop list, index and bodies first, since the run works on
// whatever is there when it starts. It keeps the index bytes from before the run, and afterwards
// checks the console text, the index, the stop list and sometimes the report. Index checks either
// allow changes in the hold bytes alone or name the exact records held.
constexpr char kBell = '\x07';

// The index may differ from `before` only in the status byte and hold marker of its records.
::testing::AssertionResult onlyHoldBytesChanged(const std::string& before,
                                                const std::string& after) {
  // Lengths are compared first because the loop below uses positions of the old index to read the
  // new one.
  if (before.size() != after.size()) return ::testing::AssertionFailure() << "length changed";
  for (std::size_t i = 0; i < before.size(); ++i) {
    // The position inside its own record: with records of 272 bytes, byte 300 is offset 28 of the
    // second record.
    const std::size_t k = i % kIndexRecordLength;
    if (before[i] != after[i] && k != index_layout::kStatusOffset &&
        k != index_layout::kHoldMarkerOffset) {
      return ::testing::AssertionFailure() << "byte " << i << " changed";
    }
  }
  return ::testing::AssertionSuccess();
}

// The end line counts messages held, yet after an aborted pass it says 0, even when a message
// before the failure was held.
std::string failureLine(int number, const std::string& digits) {
  return kBell + std::string("Error # ") + std::to_string(number) + " Msg.# " + digits +
         " Aborted \r\n\r\n" + endLine(0);
}

TEST(HostileInputs, GarbageIndexBytesEndCleanlyAndChangeOnlyHoldBytes) {
  // The fixed seed gives the same bytes on every run, so a failing round can be repeated.
  std::mt19937 random(20261222);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    HostFolder host;
    host.standardParameters();
    host.stopList("0", {"A", "E", "%  %"});
    // Twelve whole records and 0 to 271 bytes more, so that most rounds end in a partial record.
    std::string index(kIndexRecordLength * 12 + static_cast<std::size_t>(random() % 272), '\0');
    for (auto& b : index) b = static_cast<char>(random());
    host.rawIndex(index);
    // Bodies for whatever numbers the garbage names, some of them hitting.
    for (std::size_t at = kIndexRecordLength; at + kIndexRecordLength <= index.size();
         at += kIndexRecordLength) {
      // The number is stored low byte first: bytes 0x2C 0x01 give 44 + 256 = 300, so the body is
      // MAIL/KV300.MSG.
      const int number =
          static_cast<unsigned char>(index[at]) | static_cast<unsigned char>(index[at + 1]) << 8;
      host.dir().write("MAIL/KV" + std::to_string(number) + ".MSG", "R: x\r\n\r\nA text\r\n");
    }
    const ProcessResult result = runIn(host);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_NE(result.output.find(" Files processed "), std::string::npos) << result.output;
    EXPECT_TRUE(onlyHoldBytesChanged(index, host.index()));
    const std::string stopList = host.stopListFile();
    // The first line holds the mark, which depends on the garbage, so only the entries after its
    // CRLF are compared.
    EXPECT_EQ(stopList.substr(stopList.find("\r\n") + 2), crlf({"A", "E", "%  %"}));
  }
}

TEST(HostileInputs, IndexesShorterThanTwoRecordsScreenNothing) {
  for (const std::size_t length :
       {std::size_t{0}, std::size_t{1}, std::size_t{271}, std::size_t{272}, std::size_t{543}}) {
    SCOPED_TRACE(length);
    HostFolder host;
    host.standardParameters();
    host.stopList("17", {"SPAM"});
    // Read as a message number, two bytes of 0x01 give 257, which is above the mark of 17. A
    // record screened by mistake would therefore show up on the console.
    host.rawIndex(std::string(length, '\x01'));
    const ProcessResult result = runIn(host);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output, startLine() + "\r\n" + endLine(0));
    EXPECT_EQ(host.index(), std::string(length, '\x01'));
    EXPECT_EQ(host.stopListFile(), crlf({" 17", "SPAM"}));
    EXPECT_FALSE(host.hasReport());
  }
}

TEST(HostileInputs, ASparseMultiGigabyteIndexIsWalkedFromItsEnd) {
  HostFolder host;
  host.standardParameters();
  host.stopList("0", {"SPAM"});
  // Creates the empty file, which the open below needs because it does not pass O_CREAT.
  host.rawIndex("");
  const auto path = host.dir() / "MAIL/MESSAGES.IDX";
  // Three GiB rounded down to whole records, nearly twelve million of them. The sum is done in
  // off_t because 3 << 30 does not fit a 32-bit int.
  const off_t records = (off_t{3} << 30) / static_cast<off_t>(kIndexRecordLength);
  {
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const auto last = makeIndexRecord({.number = 65001, .title = "spam"});
    const auto before = makeIndexRecord({.number = 65000, .title = "ham"});
    // Writing far past the end leaves a hole that reads as zeros and takes up almost no disk
    // space.
    ASSERT_EQ(::pwrite(fd, before.data(), before.size(),
                       (records - 2) * static_cast<off_t>(kIndexRecordLength)),
              static_cast<ssize_t>(kIndexRecordLength));
    ASSERT_EQ(::pwrite(fd, last.data(), last.size(),
                       (records - 1) * static_cast<off_t>(kIndexRecordLength)),
              static_cast<ssize_t>(kIndexRecordLength));
    ::close(fd);
  }
  host.dir().write("MAIL/KV65001.MSG", "R: x\r\n\r\nhello\r\n");
  host.dir().write("MAIL/KV65000.MSG", "R: x\r\n\r\nhello\r\n");
  const ProcessResult result = runIn(host);
  EXPECT_EQ(result.exitStatus, 0);
  // The record before them is all zero: message 0 is not new, so the walk ends there.
  EXPECT_EQ(result.output, startLine() + "\r\n6500165000\r\n" + endLine(1));
  EXPECT_EQ(host.stopListFile(), crlf({" 65001", "SPAM"}));
  // Asks for the size alone, as reading the whole index back would mean loading three gigabytes.
  EXPECT_EQ(fs::file_size(path), static_cast<std::uintmax_t>(records) * kIndexRecordLength);
}

TEST(HostileInputs, OutsizedFieldsAndNumbersAreTakenAsTheyStand) {
  HostFolder host;
  host.standardParameters();
  host.stopList("0", {"ZZTOP"});
  // 123 letters and "ZZTO" make 127 characters, so the P set below at offset 127 completes ZZTOP
  // in the field's last byte.
  const std::string title(123, 't');
  std::vector<IndexRecordBytes> records = {
      makeIndexRecord({}),
      makeIndexRecord(
          {.number = 65535, .fromCall = "K1ABC", .title = title + "ZZTO", .titleLength = 255}),
      makeIndexRecord({.number = 65534, .toAddress = "ZZTOP", .toLength = 200}),
  };
  // The title field holds the whole stop string only when its length byte is over its width.
  records[1][index_layout::kTitleOffset + 127] = 'P';
  const std::string index = indexFileBytes(records);
  host.rawIndex(index);
  host.dir().write("MAIL/KV65535.MSG", "R: x\r\n\r\nhi\r\n");
  host.dir().write("MAIL/KV65534.MSG", "R: x\r\n\r\nhi\r\n");
  const ProcessResult result = runIn(host);
  EXPECT_EQ(result.exitStatus, 0);
  // These are the highest numbers two bytes can hold. Taken as signed they would be -1 and -2,
  // below the mark of 0, and neither would be screened.
  EXPECT_EQ(result.output, startLine() + "\r\n6553465535\r\n" + endLine(2));
  const std::string report = maskedReport(host);
  EXPECT_NE(report.find("Title: " + title + "ZZTOP\r\n"), std::string::npos) << report;
  EXPECT_NE(report.find(" as Msg.# 65535 "), std::string::npos);
  EXPECT_NE(report.find("( ZZTOP ) in the ToAddress"), std::string::npos);
}

// A body path that names no readable file of the usual kind fails the pass with its number at
// that message and never hangs; the next run stops at the same place, holding nothing twice.
TEST(HostileInputs, ABodyThatIsNoPlainFileFailsThePassWithoutHanging) {
  struct Case {
    const char* name;
    void (*make)(const fs::path& body);
    // The number expected after "Error #": 75 where something exists but is not a plain file, 64
    // where the path cannot be resolved. Opening a fifo would wait for a writer and /dev/zero
    // never ends, so these two could hang a careless read.
    int failure;
  };
  const Case cases[] = {
      {"directory", [](const fs::path& p) { fs::create_directory(p); }, 75},
      {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, 75},
      {"device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, 75},
      {"symlink loop", [](const fs::path& p) { fs::create_symlink(p.filename(), p); }, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostFolder host;
    host.standardParameters();
    host.stopList("10", {"SPAM"});
    const std::string index = host.messages(
        {{.number = 11}, {.number = 12, .title = "spam"}, {.number = 13, .title = "spam"}});
    // The ordinary body has to go first, because a directory, fifo or link cannot be made under a
    // name in use.
    fs::remove(host.dir() / "MAIL/KV12.MSG");
    c.make(host.dir() / "MAIL/KV12.MSG");
    for (int run = 0; run < 2; ++run) {
      const ProcessResult result = runIn(host);
      EXPECT_EQ(result.exitStatus, 0);
      // The first run holds 13 and fails at 12. The mark stays at 10, so the second run meets 13
      // again, passes over it as already held without printing it, and stops at 12. Message 11 is
      // never reached.
      EXPECT_EQ(result.output,
                startLine() + "\r\n" + (run == 0 ? "1312" : "12") + failureLine(c.failure, "12"));
      // Records count from 1 and the first is no message, so record 4 is message 13. The same
      // result after both runs shows that it was not held twice.
      EXPECT_EQ(host.index(), withHolds(index, {4}));
      EXPECT_EQ(host.stopListFile(), crlf({" 10", "SPAM"}));
    }
  }
}

TEST(HostileInputs, AParameterFileWithALongLineAndNulBytesStillConfigures) {
  HostFolder host;
  using namespace std::string_literals;
  host.dir().write("PARMS.KV", "; "s + std::string(100000, 'x') + "\r\n" +
                                   ";JARVOK_DIR = JAR\0VOK\\\r\n"s + "KV_SIGN = N0\0CALL\r\n"s +
                                   "MSG_FILE = MAIL\\MESSAGES.IDX\r\nMSG_DIR = MAIL\\\r\n");
  host.stopList("0", {"SPAM"});
  const std::string index = host.messages(
      {{.number = 1, .title = "spam"}, {.number = 2, .from = "N0CALL", .title = "spam"}});
  const ProcessResult result = runIn(host);
  EXPECT_EQ(result.exitStatus, 0);
  // With a one-digit count the end line is 79 characters, so it still fits after "1".
  EXPECT_EQ(result.output, startLine() + "\r\n1" + endLine(1));
  // Both titles hit, but message 2 comes from N0CALL, the configured sign, and is left alone.
  // Record 2 is message 1.
  EXPECT_EQ(host.index(), withHolds(index, {2}));
}

TEST(HostileInputs, Byte26EndsTextFilesButNotBodiesTitlesOrTheReport) {
  HostFolder host;
  host.parameters({";JARVOK_DIR = JARVOK\\", "KV_SIGN = N0CALL", "MSG_FILE = MAIL\\MESSAGES.IDX",
                   "MSG_DIR = MAIL\\\x1a", "MSG_DIR = ELSEWHERE\\"});
  host.dir().write("JARVOK/STOPLIST.CFG", " 0\r\nSPAM\r\nEGGS\x1a\r\nNEVER\r\n");
  const std::string index =
      host.messages({{.number = 1, .title = "spam\x1a one"},
                     {.number = 2, .title = "two", .text = "eggs \x1a spam\r\n"}});
  const ProcessResult result = runIn(host);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output, startLine() + "\r\n21\r\n" + endLine(2));
  EXPECT_EQ(host.index(), withHolds(index, {3, 2}));
  const std::string report = maskedReport(host);
  EXPECT_NE(report.find("Title: two\r\n"), std::string::npos);
  // The s of spam is the 8th character of this text and is reported as 10, two further on. It lies
  // behind the byte 26, so the body was read past it.
  EXPECT_NE(report.find("( SPAM ) starting at letter #  10  of"), std::string::npos) << report;
  // The title is read whole; in the report its control byte is a blank.
  EXPECT_NE(report.find("Title: spam  one\r\n"), std::string::npos) << report;
  // EGGS, cut off by the byte 26, is kept as an entry, while NEVER behind it is not carried into
  // the rewritten file.
  EXPECT_EQ(host.stopListFile(), crlf({" 2", "SPAM", "EGGS"}));
}

TEST(HostileInputs, AStopListOfTenThousandEntriesScreensNinetyNineAndKeepsAll) {
  HostFolder host;
  host.standardParameters();
  std::vector<std::string> entries;
  // The closing X keeps entries from matching inside longer ones: without it WORD1 and WORD10
  // would both hit "word100", and the second message would be held after all.
  for (int i = 1; i <= 10000; ++i) entries.push_back("WORD" + std::to_string(i) + "X");
  host.stopList("0", entries);
  const std::string index = host.messages(
      {{.number = 1, .title = "word99x here"}, {.number = 2, .title = "word100x here"}});
  const ProcessResult result = runIn(host);
  EXPECT_EQ(result.exitStatus, 0);
  // Both messages are walked but one is held: WORD99X is the last entry screened and WORD100X, the
  // hundredth, is not used. Two digits and the 79-character end line make 81, one more than fits,
  // hence the line break.
  EXPECT_EQ(result.output, startLine() + "\r\n21\r\n" + endLine(1));
  EXPECT_EQ(host.index(), withHolds(index, {2}));
  // These views point into entries, which must stay unchanged until the expected text has been
  // built.
  std::vector<std::string_view> lines = {" 2"};
  for (const auto& e : entries) lines.push_back(e);
  std::string expected;
  for (auto line : lines) expected += std::string(line) + "\r\n";
  EXPECT_EQ(host.stopListFile(), expected);
}

TEST(HostileInputs, AThirtyTwoThousandByteStopStringIsFoundAndReported) {
  HostFolder host;
  host.standardParameters();
  std::string big(32000, 'q');
  // The only B in the text, so the match can start at one place: the third character, after "xx",
  // which is reported as 5.
  big[0] = 'B';
  host.stopList("0", {big});
  const std::string index = host.messages({{.number = 1, .text = "xx" + big + "\r\n"}});
  const ProcessResult result = runIn(host);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output, startLine() + "\r\n1" + endLine(1));
  EXPECT_EQ(host.index(), withHolds(index, {2}));
  EXPECT_NE(maskedReport(host).find("( " + big + " ) starting at letter #  5  of"),
            std::string::npos);
  EXPECT_EQ(host.stopListFile(), crlf({" 1", big}));
}

TEST(HostileInputs, BadPathsInTheParameterFileGiveTheirFailureLines) {
  {
    SCOPED_TRACE("stop directory without its trailing backslash");
    HostFolder host;
    host.parameters({";JARVOK_DIR = JARVOK", "KV_SIGN = N0CALL", "MSG_FILE = MAIL\\MESSAGES.IDX",
                     "MSG_DIR = MAIL\\"});
    host.stopList("0", {"SPAM"});
    const std::string index = host.messages({{.number = 1, .title = "spam"}});
    const ProcessResult result = runIn(host);
    EXPECT_EQ(result.exitStatus, 0);
    // Folder and file name are joined as they stand, so JARVOK without its backslash gives
    // JARVOKSTOPLIST.CFG. The run ends in configuration, before any message number is printed.
    EXPECT_EQ(result.output, startLine() + "\r\nSRV>:Couldn't find JARVOKSTOPLIST.CFG\r\n" +
                                 "SRV>:Jarvok processing ended." + std::string(40, ' ') + "\r\n");
    EXPECT_EQ(host.index(), index);
    EXPECT_FALSE(host.hasReport());
  }
  {
    SCOPED_TRACE("a byte DOS forbids in the message directory");
    HostFolder host;
    host.parameters({";JARVOK_DIR = JARVOK\\", "KV_SIGN = N0CALL", "MSG_FILE = MAIL\\MESSAGES.IDX",
                     "MSG_DIR = MA|L\\"});
    host.stopList("0", {"SPAM"});
    const std::string index = host.messages({{.number = 7, .title = "spam"}});
    const ProcessResult result = runIn(host);
    EXPECT_EQ(result.exitStatus, 0);
    // This path is first used when a body is opened, so the 7 is printed before the error. The
    // title would hit, but the message is not held once its body fails.
    EXPECT_EQ(result.output, startLine() + "\r\n7" + failureLine(64, "7"));
    EXPECT_EQ(host.index(), index);
    EXPECT_EQ(host.stopListFile(), crlf({" 0", "SPAM"}));
  }
}

TEST(HostileInputs, AReadOnlyMessageDirectoryIsStillScreened) {
  HostFolder host;
  host.standardParameters();
  host.stopList("0", {"SPAM"});
  const std::string index = host.messages({{.number = 1, .text = "spam\r\n"}});
  fs::permissions(host.dir() / "MAIL/KV1.MSG", fs::perms(0444));
  // The index lies in this folder too. Holding a message changes bytes inside the existing file,
  // which needs write permission on the file and not on the folder.
  fs::permissions(host.dir() / "MAIL", fs::perms(0555));
  const ProcessResult result = runIn(host);
  // Done before the checks, whatever they find, because files in a folder without write permission
  // cannot be deleted by an ordinary user.
  fs::permissions(host.dir() / "MAIL", fs::perms(0755));
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output, startLine() + "\r\n1" + endLine(1));
  EXPECT_EQ(host.index(), withHolds(index, {2}));
}

// The host folder on a read-only file system (a private mount namespace, so root is needed):
// the report cannot be started, which ends the configuration phase and touches nothing. The
// mount's root is root's own (a tmpfs open to all would make a root run refuse).
TEST(HostileInputs, AHostFolderOnAReadOnlyMountChangesNothing) {
  if (::geteuid() != 0 || !fs::exists("/usr/bin/unshare")) GTEST_SKIP() << "needs root";
  HostFolder host;
  host.standardParameters();
  host.stopList("0", {"SPAM"});
  const std::string index = host.messages({{.number = 1, .title = "spam"}});
  TempDir mount;
  // $1 is the mount point, $2 the host folder and $3 the program. The files are copied in before
  // the remount makes the mount read-only. The index is copied back out because the mount
  // disappears with its namespace when the script ends.
  const std::string script =
      "set -e; mount -t tmpfs -o size=4m,mode=0700 jarvok-test \"$1\"; cp -R \"$2\"/. \"$1\"/; "
      "mount -o remount,ro \"$1\"; cd \"$1\"; \"$3\"; status=$?; "
      "cp \"$1\"/MAIL/MESSAGES.IDX \"$2\"/MAIL/MESSAGES.IDX.after; exit $status";
  const ProcessResult result =
      runProgram("/usr/bin/unshare",
                 {"-m", "/bin/sh", "-c", script, "sh", mount.path().string(),
                  host.dir().path().string(), JARVOK_BINARY},
                 host.dir().path(), {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"});
  // With set -e a refused mount ends the script before the program prints anything. A failure that
  // comes with output is not skipped and goes on to the checks.
  if (result.exitStatus != 0 && result.output.empty()) GTEST_SKIP() << "mount not permitted";
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(maskConsole(result.output), startLine() + "\r\nSRV>:Couldn't find STOP.OUT\r\n" +
                                            "SRV>:Jarvok processing ended." + std::string(40, ' ') +
                                            "\r\n");
  EXPECT_EQ(host.dir().read("MAIL/MESSAGES.IDX.after"), index);
}

}  // namespace
}  // namespace jarvok::testing
