#include "screening/report.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/failure.hpp"
#include "platform/dos_path.hpp"
#include "platform/file_system.hpp"
#include "support/faulty_file_system.hpp"
#include "support/test_support.hpp"

namespace jarvok {
namespace {

using testing::crlf;

class ReportTest : public ::testing::Test {
 protected:
  ReportTest() : cwd_(dir_.path()), files_(fs_, drives_) {}

  std::string report() const { return dir_.read("STOP.OUT"); }

  static IndexRecord record(std::string digits, std::string from, std::string title) {
    IndexRecord r;
    r.number = std::stoi(digits);
    r.numberDigits = std::move(digits);
    r.fromCall = std::move(from);
    r.title = std::move(title);
    return r;
  }

  testing::TempDir dir_;
  testing::ScopedCurrentDir cwd_;
  testing::FaultyFileSystem fs_;
  platform::DriveTable drives_;
  FileTable files_;
  const LocalTime heldAt_{2024, 3, 7, 9, 5, 2, 49};
};

TEST_F(ReportTest, HeaderIsAddressedToTheSysop) {
  startReport(files_, "N0CALL");
  const std::string expected = crlf({"SP N0CALL < N0CALL", "Jarvok Files found report >", ""});
  EXPECT_EQ(report(), expected);
  EXPECT_EQ(expected.size(), 51u);
}

TEST_F(ReportTest, StartReplacesAnEarlierReport) {
  dir_.write("STOP.OUT", std::string(500, 'x'));
  startReport(files_, "AB1CD");
  EXPECT_EQ(report(), crlf({"SP AB1CD < AB1CD", "Jarvok Files found report >", ""}));
}

TEST_F(ReportTest, ARunThatWaitedKeepsAnEarlierReportAndOthersStartAfresh) {
  dir_.write("STOP.OUT", "the earlier run's entries\r\n");
  EXPECT_TRUE(startOrKeepReport(files_, "N0CALL", true));
  EXPECT_EQ(report(), "the earlier run's entries\r\n");
  EXPECT_FALSE(startOrKeepReport(files_, "N0CALL", false));
  EXPECT_EQ(report(), crlf({"SP N0CALL < N0CALL", "Jarvok Files found report >", ""}));
  std::filesystem::remove(dir_ / "STOP.OUT");
  EXPECT_FALSE(startOrKeepReport(files_, "N0CALL", true));
  EXPECT_EQ(report(), crlf({"SP N0CALL < N0CALL", "Jarvok Files found report >", ""}));
  EXPECT_TRUE(files_.openNumbers().empty());
}

// A link at the report's place is refused before anything is written, and nothing is made or
// overwritten through it.
TEST_F(ReportTest, TheReportIsNeverWrittenThroughALink) {
  dir_.write("OUTSIDE", "keep");
  std::filesystem::create_symlink(dir_ / "OUTSIDE", dir_ / "STOP.OUT");
  EXPECT_FAILURE(startReport(files_, "N0CALL"), failure::kBadFileName);
  EXPECT_FAILURE(startOrKeepReport(files_, "N0CALL", true), failure::kBadFileName);
  EXPECT_FAILURE(appendReportEntry(files_, "N0CALL", {Place::subject, 1, 0, "A"},
                                   record("20", "K1ABC", "t"), heldAt_),
                 failure::kBadFileName);
  EXPECT_EQ(dir_.read("OUTSIDE"), "keep");
  std::filesystem::remove(dir_ / "STOP.OUT");
  std::filesystem::create_symlink(dir_ / "MADE", dir_ / "STOP.OUT");
  EXPECT_FAILURE(startReport(files_, "N0CALL"), failure::kBadFileName);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "MADE"));
}

const std::string kHeader = crlf({"SP N0CALL < N0CALL", "Jarvok Files found report >", ""});

// The host takes the report in while the run goes on: the next entry finds it gone or empty, and
// heads it again.
TEST_F(ReportTest, AnEntryForAMissingOrEmptyReportComesAfterTheHeader) {
  const struct {
    const char* name;
    void (*takeIn)(const std::filesystem::path& report);
  } cases[] = {
      {"renamed away, or copied and removed",
       [](const std::filesystem::path& report) { std::filesystem::remove(report); }},
      {"copied and cut",
       [](const std::filesystem::path& report) { std::filesystem::resize_file(report, 0); }},
  };
  const std::string entry = crlf({"", "Title: t",
                                  "Received from K1ABC as Msg.# 20 Held by Jarvok on 03-07-2024 "
                                  "at 09:05:02",
                                  "Found the string ( A ) in the Subject line "});
  for (const auto& c : cases) {
    startReport(files_, "N0CALL");
    appendReportEntry(files_, "N0CALL", {Place::subject, 1, 0, "A"}, record("20", "K1ABC", "t"),
                      heldAt_);
    c.takeIn(dir_ / "STOP.OUT");
    appendReportEntry(files_, "N0CALL", {Place::subject, 1, 0, "A"}, record("20", "K1ABC", "t"),
                      heldAt_);
    EXPECT_EQ(report(), kHeader + entry) << "case: " << c.name;
    EXPECT_TRUE(files_.openNumbers().empty());
  }
}

// The host copies the report and cuts or removes it between the entry's open and its write: the
// entry is written again after the header, into the report as the host left it or a new one.
TEST_F(ReportTest, AReportTakenInBetweenTheEntrysOpenAndItsWriteIsHeadedAgain) {
  const struct {
    const char* name;
    testing::FileOp before;  // the call of the entry that the host comes before
    void (*takeIn)(const std::filesystem::path& report);
  } cases[] = {
      {"copied and cut", testing::FileOp::write,
       [](const std::filesystem::path& report) { std::filesystem::resize_file(report, 0); }},
      {"copied and removed", testing::FileOp::write,
       [](const std::filesystem::path& report) { std::filesystem::remove(report); }},
      {"copied and removed before the open file's status", testing::FileOp::fstat,
       [](const std::filesystem::path& report) { std::filesystem::remove(report); }},
  };
  for (const auto& c : cases) {
    startReport(files_, "N0CALL");
    appendReportEntry(files_, "N0CALL", {Place::subject, 1, 0, "A"}, record("20", "K1ABC", "a"),
                      heldAt_);
    bool taken = false;
    fs_.rule = [&](const testing::FileCall& call) {
      if (call.op == c.before && call.path.ends_with("STOP.OUT") && !taken) {
        c.takeIn(dir_ / "STOP.OUT");
        taken = true;
      }
      return 0;
    };
    appendReportEntry(files_, "N0CALL", {Place::subject, 1, 0, "A"}, record("19", "K1ABC", "b"),
                      heldAt_);
    fs_.rule = nullptr;
    EXPECT_TRUE(taken);
    EXPECT_EQ(report(), kHeader + crlf({"", "Title: b",
                                        "Received from K1ABC as Msg.# 19 Held by Jarvok on "
                                        "03-07-2024 at 09:05:02",
                                        "Found the string ( A ) in the Subject line "}))
        << "case: " << c.name;
  }
}

// A full disk (or an I/O error) part-way through an entry: the report is cut back to what it was
// before the entry, so it ends with a whole entry or the header, and a report the entry was to
// head is not left behind empty.
TEST_F(ReportTest, AnEntryThatFailsPartWayLeavesNoPartOfItself) {
  const struct {
    const char* name;
    bool startEmpty;  // the report emptied by the host before the failing entry
    bool kept;
  } cases[] = {
      {"after the header and an entry", false, true},
      {"the entry that was to head an emptied report", true, false},
  };
  for (const auto& c : cases) {
    startReport(files_, "N0CALL");
    appendReportEntry(files_, "N0CALL", {Place::text, 1, 57, "A"}, record("20", "K1ABC", "a"),
                      heldAt_);
    if (c.startEmpty) std::filesystem::resize_file(dir_ / "STOP.OUT", 0);
    const std::string before = report();
    fs_.shortWrites = true;  // the write moves part of the bytes, as on a disk that fills up
    EXPECT_FAILURE(appendReportEntry(files_, "N0CALL", {Place::subject, 1, 0, "A"},
                                     record("19", "K1ABC", "b"), heldAt_),
                   failure::kDiskFull);
    fs_.shortWrites = false;
    EXPECT_EQ(dir_.exists("STOP.OUT"), c.kept) << "case: " << c.name;
    if (c.kept) {
      EXPECT_EQ(report(), before) << "case: " << c.name;
    }
    closeAll(files_);  // as the run's failure handling does
  }
  // A write that moves nothing leaves the report as it was, too.
  startReport(files_, "N0CALL");
  fs_.inject({.kinds = {testing::FileOp::write}, .file = "STOP.OUT", .error = EIO});
  EXPECT_FAILURE(appendReportEntry(files_, "N0CALL", {Place::subject, 1, 0, "A"},
                                   record("19", "K1ABC", "b"), heldAt_),
                 failure::kDeviceIoError);
  EXPECT_EQ(report(), kHeader);
}

// A name the host's account placed at the report: a hard link to a file elsewhere, or a file of
// another user. Neither is emptied nor written, at the start or by an entry.
TEST_F(ReportTest, AReportThatIsNotTheRunsOwnFileIsNeverEmptiedOrWritten) {
  dir_.write("OUTSIDE", "keep");
  std::filesystem::create_hard_link(dir_ / "OUTSIDE", dir_ / "STOP.OUT");
  EXPECT_FAILURE(startReport(files_, "N0CALL"), failure::kPathFileAccessError);
  EXPECT_FAILURE(appendReportEntry(files_, "N0CALL", {Place::subject, 1, 0, "A"},
                                   record("20", "K1ABC", "t"), heldAt_),
                 failure::kPathFileAccessError);
  EXPECT_EQ(dir_.read("OUTSIDE"), "keep");
  EXPECT_TRUE(files_.openNumbers().empty());
  if (::geteuid() != 0) GTEST_SKIP() << "a file of another user needs root to make";
  std::filesystem::remove(dir_ / "STOP.OUT");
  dir_.write("STOP.OUT", "another user's");
  ASSERT_EQ(::chown((dir_ / "STOP.OUT").c_str(), 64124, 64124), 0);
  EXPECT_FAILURE(startReport(files_, "N0CALL"), failure::kPathFileAccessError);
  EXPECT_FAILURE(appendReportEntry(files_, "N0CALL", {Place::subject, 1, 0, "A"},
                                   record("20", "K1ABC", "t"), heldAt_),
                 failure::kPathFileAccessError);
  EXPECT_EQ(report(), "another user's");
}

TEST_F(ReportTest, EntryLinesForEachPlace) {
  struct Case {
    const char* name;
    Finding finding;
    std::string placeLines;
  };
  const Case cases[] = {
      {"subject",
       {Place::subject, 2, 0, "Free"},
       crlf({"Found the string ( Free ) in the Subject line "})},
      {"to address",
       {Place::toAddress, 2, 0, "Free"},
       crlf({"Found the string ( Free ) in the ToAddress "})},
      {"text, with the position printed and an empty line after",
       {Place::text, 2, 57, "Free"},
       crlf({"Found the string ( Free ) starting at letter #  57  of the message text", ""})},
  };
  for (const auto& c : cases) {
    startReport(files_, "N0CALL");
    appendReportEntry(files_, "N0CALL", c.finding, record("1234", "w1aw", "Win a prize"), heldAt_);
    EXPECT_EQ(report(), crlf({"SP N0CALL < N0CALL", "Jarvok Files found report >", "", "",
                              "Title: Win a prize",
                              std::string("Received from w1aw as Msg.# 1234 Held by Jarvok on ") +
                                  "03-07-2024 at 09:05:02"}) +
                            c.placeLines)
        << "case: " << c.name;
  }
}

// Bytes above 127 and blanks are the record's own; only control bytes are changed (below).
TEST_F(ReportTest, TextsAreWrittenByteForByte) {
  startReport(files_, "N0CALL");
  const std::string title("\xe9t\xe9  \xff", 6);
  appendReportEntry(files_, "N0CALL", {Place::subject, 1, 0, " ham "}, record("65535", "", title),
                    heldAt_);
  EXPECT_EQ(report(),
            crlf({"SP N0CALL < N0CALL", "Jarvok Files found report >", "", "", "Title: " + title,
                  std::string("Received from  as Msg.# 65535 Held by Jarvok on ") +
                      "03-07-2024 at 09:05:02",
                  "Found the string (  ham  ) in the Subject line "}));
}

TEST_F(ReportTest, EntriesFollowInTheOrderWritten) {
  startReport(files_, "N0CALL");
  appendReportEntry(files_, "N0CALL", {Place::subject, 1, 0, "A"}, record("20", "K1ABC", "newer"),
                    heldAt_);
  const LocalTime later{2024, 3, 7, 9, 5, 3, 50};
  appendReportEntry(files_, "N0CALL", {Place::text, 1, 3, "A"}, record("19", "K2DEF", "older"),
                    later);
  EXPECT_EQ(report(),
            crlf({"SP N0CALL < N0CALL", "Jarvok Files found report >", "", "", "Title: newer",
                  "Received from K1ABC as Msg.# 20 Held by Jarvok on 03-07-2024 at 09:05:02",
                  "Found the string ( A ) in the Subject line ", "", "Title: older",
                  "Received from K2DEF as Msg.# 19 Held by Jarvok on 03-07-2024 at 09:05:04",
                  "Found the string ( A ) starting at letter #  3  of the message text", ""}));
}

// A sender's title or call sign with CR LF would add lines the host reads as commands: every
// control byte of a record field is a blank, so each entry keeps its four lines.
TEST_F(ReportTest, ControlBytesOfTheRecordFieldsAreBlanks) {
  std::string controls;
  for (int byte = 0; byte < 32; ++byte) controls.push_back(static_cast<char>(byte));
  controls.push_back('\x7f');
  startReport(files_, "N0CALL");
  appendReportEntry(files_, "N0CALL", {Place::subject, 1, 0, "X"},
                    record("9", "K1\r\nSP", "hi\r\nSP ROOT < EVIL\r\n/EX" + controls + "\x80"),
                    heldAt_);
  EXPECT_EQ(report(),
            crlf({"SP N0CALL < N0CALL", "Jarvok Files found report >", "", "",
                  "Title: hi  SP ROOT < EVIL  /EX" + std::string(33, ' ') + "\x80",
                  "Received from K1  SP as Msg.# 9 Held by Jarvok on 03-07-2024 at 09:05:02",
                  "Found the string ( X ) in the Subject line "}));
}

// A byte 26 near the end of the file (a stop string's) must not become the place where the next
// entry starts.
TEST_F(ReportTest, AByte26InAStopStringDoesNotLetTheNextEntryOverwriteIt) {
  startReport(files_, "N0CALL");
  appendReportEntry(files_, "N0CALL", {Place::toAddress, 1, 0, "SPAM\x1a"},
                    record("7", "K1ABC", "bad"), heldAt_);
  appendReportEntry(files_, "N0CALL", {Place::toAddress, 1, 0, "SPAM"},
                    record("6", "K1ABC", "next"), heldAt_);
  const std::string first = crlf({"", "Title: bad",
                                  "Received from K1ABC as Msg.# 7 Held by Jarvok on 03-07-2024 at "
                                  "09:05:02",
                                  "Found the string ( SPAM\x1a ) in the ToAddress "});
  const std::string second = crlf({"", "Title: next",
                                   "Received from K1ABC as Msg.# 6 Held by Jarvok on 03-07-2024 at "
                                   "09:05:02",
                                   "Found the string ( SPAM ) in the ToAddress "});
  EXPECT_EQ(report(),
            crlf({"SP N0CALL < N0CALL", "Jarvok Files found report >", ""}) + first + second);
}

TEST_F(ReportTest, DroppedExactlyWhenNoEntryWasWritten) {
  struct Case {
    const char* name;
    std::string sysopCall;
    int entries;
    bool kept;
  };
  const Case cases[] = {
      {"no entry, short call sign", "N0CALL", 0, false},
      {"no entry, call sign long enough for a 60-byte header", "VERYLONGCALLSIGN", 0, false},
      {"one entry", "N0CALL", 1, true},
  };
  for (const auto& c : cases) {
    startReport(files_, c.sysopCall);
    for (int i = 0; i < c.entries; ++i) {
      appendReportEntry(files_, "N0CALL", {Place::subject, 1, 0, "A"}, record("5", "K1ABC", "A"),
                        heldAt_);
    }
    const std::string before = report();
    dropEmptyReport(files_, c.entries);
    EXPECT_EQ(dir_.exists("STOP.OUT"), c.kept) << "case: " << c.name;
    if (c.kept) {
      EXPECT_EQ(report(), before) << "case: " << c.name;
    }
  }
}

TEST_F(ReportTest, DroppingAReportThatIsGoneIsNoFailure) {
  EXPECT_NO_THROW(dropEmptyReport(files_, 0));
  EXPECT_FALSE(dir_.exists("STOP.OUT"));
}

TEST_F(ReportTest, EveryStepLeavesNoFileOpen) {
  startReport(files_, "N0CALL");
  EXPECT_TRUE(files_.openNumbers().empty());
  openFile(files_, kFileConfig, "OTHER.TXT", OpenMode::output);
  appendReportEntry(files_, "N0CALL", {Place::subject, 1, 0, "A"}, record("5", "K1ABC", "A"),
                    heldAt_);
  EXPECT_TRUE(files_.openNumbers().empty());
  openFile(files_, kFileConfig, "OTHER.TXT", OpenMode::output);
  dropEmptyReport(files_, 1);
  EXPECT_TRUE(files_.openNumbers().empty());
}

}  // namespace
}  // namespace jarvok
