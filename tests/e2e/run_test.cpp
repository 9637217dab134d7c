// End-to-end runs of the jarvok binary on host folders built in a temporary directory: the
// console bytes (standard output is a pipe), the report, the rewritten stop list and the index
// are compared byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/e2e_host.hpp"
#include "support/test_support.hpp"

namespace jarvok::testing {
namespace {

constexpr char kBell = '\x07';

// Console output of a run that showed `numbers` (each an item of the stream) and held `held`.
std::string consoleOf(const std::string& numbers, int held) {
  return startLine() + "\r\n" + (numbers.empty() ? "" : numbers + "\r\n") + endLine(held);
}

TEST(Run, HoldsEveryHitNewestFirstAndReportsWhereItHit) {
  HostFolder host;
  host.standardParameters();
  host.stopList("100", {"CASH", "FREE", "% HAM %", "winner"});
  const std::vector<Message> list = {
      {.number = 100, .text = "cash, free, winner\r\n"},                     // record 2: old
      {.number = 101, .to = "WINNER"},                                       // record 3
      {.number = 102, .title = "Free stuff", .text = "Send CASH now.\r\n"},  // record 4
      {.number = 103, .title = "A free offer"},                              // record 5
      {.number = 104, .to = "FREE", .title = "free", .text = "free\r\n"},    // record 6
      {.number = 105, .text = "My ham radio.\r\n"},                          // record 7
      {.number = 106, .text = "Hambone and peanuts.\r\n"},                   // record 8: no hit
  };
  const std::string index = host.messages(list);

  const ProcessResult result = runIn(host);

  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output, consoleOf("106105104103102101", 5));
  EXPECT_EQ(maskedReport(host), reportHeader("N0CALL") + reportEntry(list[5], textHit(" HAM ", 5)) +
                                    reportEntry(list[4], toAddressHit("FREE")) +
                                    reportEntry(list[3], subjectHit("FREE")) +
                                    reportEntry(list[2], textHit("CASH", 8)) +
                                    reportEntry(list[1], toAddressHit("winner")));
  EXPECT_EQ(host.stopListFile(), crlf({" 106", "CASH", "FREE", "% HAM %", "winner"}));
  EXPECT_EQ(host.index(), withHolds(index, {7, 6, 5, 4, 3}));
}

// One small index per case: the records given (record 2 first), every message holding the stop
// string SPAM in its title, and the stop list's high-water mark 234.
TEST(Run, WalkEndsAndHighWaterMarkFollowTheRecordTests) {
  struct Case {
    const char* name;
    std::vector<Message> list;
    std::string shown;
    std::vector<std::int64_t> heldRecords;
    std::string highWater;
  };
  const auto spam = [](int number, int status = 0, std::string from = "K1ABC") {
    return Message{.number = number, .status = status, .from = std::move(from), .title = "spam"};
  };
  const Case cases[] = {
      {"ends at the first message not above the high-water mark",
       {spam(233), spam(234), spam(235), spam(236)},
       "236235",
       {5, 4},
       " 236"},
      {"a status above 33 neither sets the mark nor ends the walk",
       {spam(233), spam(235), spam(230, 40), spam(236, 34)},
       "235",
       {3},
       " 235"},
      {"a held message sets the mark and is not held again",
       {spam(235), spam(236, 1)},
       "235",
       {2},
       " 236"},
      {"status 32 is screened, status 33 is held already",
       {spam(235, 33), spam(236, 32)},
       "236",
       {3},
       " 236"},
      {"the sysop's message sets the mark; a lower-case form of the call is screened",
       {spam(235, 0, "n0call"), spam(236, 0, "N0CALL")},
       "235",
       {2},
       " 236"},
      {"an old newest message ends the walk at once and gives the mark",
       {spam(235), spam(200)},
       "",
       {},
       " 200"},
      {"no message reaches the mark: it stays", {spam(235, 34), spam(236, 99)}, "", {}, " 234"},
  };
  for (const auto& c : cases) {
    HostFolder host;
    host.standardParameters();
    host.stopList("234", {"SPAM"});
    const std::string index = host.messages(c.list);
    const ProcessResult result = runIn(host);
    const int held = static_cast<int>(c.heldRecords.size());
    EXPECT_EQ(result.output, consoleOf(c.shown, held)) << "case: " << c.name;
    EXPECT_EQ(host.index(), withHolds(index, c.heldRecords)) << "case: " << c.name;
    EXPECT_EQ(host.stopListFile(), crlf({c.highWater, "SPAM"})) << "case: " << c.name;
    EXPECT_EQ(host.hasReport(), held > 0) << "case: " << c.name;
  }
}

TEST(Run, EntryOrderDecidesBeforePlaceOrder) {
  HostFolder host;
  host.standardParameters();
  host.stopList("0", {"MONEY", "OFFER", "OFFER"});
  const std::vector<Message> list = {
      {.number = 7, .to = "OFFER", .title = "An offer", .text = "Easy money.\r\n"},
  };
  const std::string index = host.messages(list);
  runIn(host);
  EXPECT_EQ(maskedReport(host), reportHeader("N0CALL") + reportEntry(list[0], textHit("MONEY", 8)));
  EXPECT_EQ(host.index(), withHolds(index, {2}));
}

TEST(Run, MessagesThatCannotBeScreenedAreLeftAlone) {
  HostFolder host;
  host.standardParameters();
  host.stopList("10", {"SPAM"});
  const std::vector<Message> list = {
      {.number = 11, .title = "spam", .withBody = false},  // no body file: passed over
      {.number = 12},                                      // its "R:" line is stripped (below)
      {.number = 13, .title = "spam"},                     // the only one held
  };
  const std::string index = host.messages(list);
  host.dir().write("MAIL/KV12.MSG", "R:spam\r\n\r\nclean\r\n");
  const ProcessResult result = runIn(host);
  EXPECT_EQ(result.output, consoleOf("131211", 1));
  EXPECT_EQ(host.index(), withHolds(index, {4}));
  EXPECT_FALSE(host.dir().exists("MAIL/KV11.MSG")) << "a missing body is not created";
}

TEST(Run, AnEmptyOrShortIndexScreensNothing) {
  struct Case {
    const char* name;
    std::string index;  // with "none", no index file at all
  };
  const Message spamMessage{.number = 500, .title = "spam"};
  const Case cases[] = {
      {"empty", ""},
      {"one partial record", indexRecordOf(spamMessage).substr(0, 271)},
      {"the dummy record only", std::string(272, '\0')},
      {"the dummy record and a partial one",
       std::string(272, '\0') + indexRecordOf(spamMessage).substr(0, 271)},
      {"none", "none"},
  };
  for (const auto& c : cases) {
    HostFolder host;
    host.standardParameters();
    host.stopList("234", {"SPAM"});
    host.dir().write("MAIL/KV500.MSG", bodyOf(spamMessage));
    if (c.index != "none") host.rawIndex(c.index);
    const ProcessResult result = runIn(host);
    EXPECT_EQ(result.exitStatus, 0) << "case: " << c.name;
    EXPECT_EQ(result.output, consoleOf("", 0)) << "case: " << c.name;
    EXPECT_EQ(host.stopListFile(), crlf({" 234", "SPAM"})) << "case: " << c.name;
    EXPECT_FALSE(host.hasReport()) << "case: " << c.name;
    if (c.index == "none") {
      EXPECT_FALSE(host.dir().exists("MAIL/MESSAGES.IDX")) << "case: " << c.name;
    } else {
      EXPECT_EQ(host.index(), c.index) << "case: " << c.name;
    }
  }
}

// The walk visits every whole record once, from the last whole one down to record 2; a partial
// record at the end of the file is not read.
TEST(Run, EveryWholeRecordIsVisitedOnce) {
  struct Case {
    const char* name;
    int wholeMessages;  // records 2 .. wholeMessages + 1
    std::size_t partialBytes;
    std::string shown;
  };
  const Case cases[] = {
      {"5 records and 200 bytes", 4, 200, "105104103102"},
      {"10 records and 136 bytes", 9, 136, "110109108107106105104103102"},
      {"10 records exactly", 9, 0, "110109108107106105104103102"},
  };
  for (const auto& c : cases) {
    HostFolder host;
    host.standardParameters();
    host.stopList("0", {"SPAM"});
    std::vector<Message> list;
    std::vector<std::int64_t> records;
    for (int i = 0; i < c.wholeMessages; ++i) {
      list.push_back({.number = 102 + i, .title = "spam"});
      records.push_back(i + 2);
    }
    const Message partial{.number = 999, .title = "spam"};
    host.messages(list);
    host.dir().write("MAIL/KV999.MSG", bodyOf(partial));
    const std::string index =
        host.dir().read("MAIL/MESSAGES.IDX") + indexRecordOf(partial).substr(0, c.partialBytes);
    host.rawIndex(index);

    const ProcessResult result = runIn(host);

    EXPECT_EQ(result.output, consoleOf(c.shown, c.wholeMessages)) << "case: " << c.name;
    EXPECT_EQ(host.index(), withHolds(index, records)) << "case: " << c.name;
    EXPECT_EQ(host.stopListFile(), crlf({" " + std::to_string(101 + c.wholeMessages), "SPAM"}))
        << "case: " << c.name;
  }
}

TEST(Run, TheReportIsRemovedExactlyWhenNothingWasHeld) {
  struct Case {
    const char* name;
    std::string sysopCall;
    std::string title;
    bool kept;
  };
  const Case cases[] = {
      {"nothing held", "N0CALL", "clean", false},
      {"nothing held, a call sign long enough for a 60-byte header", "VERYLONGCALLSIGN", "clean",
       false},
      {"one held", "N0CALL", "spam", true},
  };
  for (const auto& c : cases) {
    HostFolder host;
    host.standardParameters(c.sysopCall);
    host.stopList("0", {"SPAM"});
    host.dir().write("STOP.OUT", "an earlier report\r\n");
    const std::vector<Message> list = {{.number = 5, .title = c.title}};
    host.messages(list);
    runIn(host);
    ASSERT_EQ(host.hasReport(), c.kept) << "case: " << c.name;
    if (c.kept) {
      EXPECT_EQ(maskedReport(host),
                reportHeader(c.sysopCall) + reportEntry(list[0], subjectHit("SPAM")))
          << "case: " << c.name;
    }
  }
}

// The title's byte 26 reaches the report as a blank, and the entry after it is there too.
TEST(Run, AByte26InATitleLosesNoEntry) {
  HostFolder host;
  host.standardParameters();
  host.stopList("0", {"SPAM"});
  const std::vector<Message> list = {
      {.number = 5, .to = "SPAM", .title = "older"},
      {.number = 6, .to = "SPAM", .title = "newer\x1a"},
  };
  host.messages(list);
  runIn(host);
  Message shown = list[1];
  shown.title = "newer ";
  EXPECT_EQ(maskedReport(host), reportHeader("N0CALL") + reportEntry(shown, toAddressHit("SPAM")) +
                                    reportEntry(list[0], toAddressHit("SPAM")));
}

TEST(Run, AMissingMessageDirectoryAbortsThePassAtTheFirstMessage) {
  HostFolder host;
  host.parameters({";JARVOK_DIR = JARVOK\\", "KV_SIGN = N0CALL", "MSG_FILE = MAIL\\MESSAGES.IDX",
                   "MSG_DIR = NOWHERE\\"});
  host.stopList("1000", {"SPAM"});
  const std::string index = host.messages({{.number = 1234, .title = "spam"}});

  const ProcessResult result = runIn(host);

  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output, startLine() + "\r\n1234" + kBell +
                               "Error # 76 Msg.# 1234 Aborted \r\n\r\n" + endLine(0));
  EXPECT_EQ(host.index(), index);
  EXPECT_EQ(host.stopListFile(), crlf({" 1000", "SPAM"}));
  EXPECT_FALSE(host.hasReport());
  EXPECT_FALSE(host.dir().exists("NOWHERE"));
}

TEST(Run, AFailureBeforeAnyMessageNumberShowsNone) {
  HostFolder host;
  host.parameters({";JARVOK_DIR = JARVOK\\", "KV_SIGN = N0CALL", "MSG_DIR = MAIL\\"});
  host.stopList("1000", {"SPAM"});

  const ProcessResult result = runIn(host);

  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output,
            startLine() + kBell + "\r\nError # 52 Msg.#  Aborted \r\n\r\n" + endLine(0));
  EXPECT_EQ(host.stopListFile(), crlf({" 1000", "SPAM"}));
  EXPECT_FALSE(host.hasReport());
}

TEST(Run, AConfigurationFailureLeavesAnEarlierReportAlone) {
  HostFolder host;
  host.standardParameters();
  const std::string index = host.messages({{.number = 5, .title = "spam"}});
  host.dir().write("STOP.OUT", "the report of an earlier run\r\n");

  const ProcessResult result = runIn(host);

  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output, startLine() +
                               "\r\nSRV>:Couldn't find JARVOK\\STOPLIST.CFG\r\nSRV>:Jarvok "
                               "processing ended." +
                               std::string(40, ' ') + "\r\n");
  EXPECT_EQ(host.dir().read("STOP.OUT"), "the report of an earlier run\r\n");
  EXPECT_EQ(host.index(), index);
  EXPECT_FALSE(host.dir().exists("JARVOK/STOPLIST.CFG"));
}

// A body that cannot be read ends the pass after an earlier hold; the next run screens what was
// not reached and holds nothing twice.
TEST(Run, AfterAFailureTheNextRunScreensWhatWasNotReached) {
  HostFolder host;
  host.standardParameters();
  host.stopList("100", {"SPAM"});
  const std::vector<Message> list = {
      {.number = 101, .title = "spam"},                     // record 2
      {.number = 102, .title = "spam", .withBody = false},  // record 3: unreadable at first
      {.number = 103, .title = "spam"},                     // record 4
  };
  const std::string index = host.messages(list);
  std::filesystem::create_directories(host.dir() / "MAIL/KV102.MSG/inside");

  const ProcessResult first = runIn(host);

  const std::string errorLinePrefix = startLine() + "\r\n103102" + kBell + "Error # ";
  EXPECT_EQ(first.output.substr(0, errorLinePrefix.size()), errorLinePrefix);
  EXPECT_NE(first.output.find(" Msg.# 102 Aborted \r\n\r\n" + endLine(0)), std::string::npos)
      << first.output;
  EXPECT_EQ(host.index(), withHolds(index, {4}));
  EXPECT_EQ(host.stopListFile(), crlf({" 100", "SPAM"}));
  EXPECT_EQ(maskedReport(host), reportHeader("N0CALL") + reportEntry(list[2], subjectHit("SPAM")));

  std::filesystem::remove_all(host.dir() / "MAIL/KV102.MSG");
  host.dir().write("MAIL/KV102.MSG", bodyOf(list[1]));
  const ProcessResult second = runIn(host);

  // 103, held by the run that failed, is reported again (neither held again, shown nor counted),
  // so its hold reaches the sysop even if the first report is lost.
  EXPECT_EQ(second.output, consoleOf("102101", 2));
  EXPECT_EQ(host.index(), withHolds(index, {4, 3, 2}));
  EXPECT_EQ(host.stopListFile(), crlf({" 103", "SPAM"}));
  EXPECT_EQ(maskedReport(host), reportHeader("N0CALL") + reportEntry(list[2], subjectHit("SPAM")) +
                                    reportEntry(list[1], subjectHit("SPAM")) +
                                    reportEntry(list[0], subjectHit("SPAM")));
}

// A run cut short before it stored its mark (killed, say) leaves holds the sysop never heard of:
// odd status, hold marker 0xC6, newer than the mark. The next run writes their report entries in
// walk order, without holding them again, showing their numbers or counting them.
TEST(Run, HoldsOfARunThatDidNotFinishAreReportedAgain) {
  HostFolder host;
  host.standardParameters();
  host.stopList("100", {"SPAM"});
  std::vector<Message> list = {
      {.number = 101, .status = 1, .title = "spam"},                    // record 2: cut-short hold
      {.number = 102, .status = 1, .title = "quiet"},                   // no hit any more
      {.number = 103, .status = 1, .from = "N0CALL", .title = "spam"},  // the sysop's
      {.number = 104, .title = "spam"},                                 // new: held now
      {.number = 105, .status = 3, .title = "spam"},  // record 6: held by the host
  };
  std::string index = host.messages(list);
  index[5 * 272 + 142] = 0;  // a hold the sysop made at the host sets no marker
  host.rawIndex(index);

  const ProcessResult result = runIn(host);

  EXPECT_EQ(result.output, consoleOf("104", 1));
  EXPECT_EQ(host.index(), withHolds(index, {5}));
  EXPECT_EQ(host.stopListFile(), crlf({" 105", "SPAM"}));
  EXPECT_EQ(maskedReport(host), reportHeader("N0CALL") + reportEntry(list[3], subjectHit("SPAM")) +
                                    reportEntry(list[0], subjectHit("SPAM")));
  // The mark now stands past them: the next run reports nothing again.
  runIn(host);
  EXPECT_FALSE(host.hasReport());
}

// A stop list that may not be written fails its rewrite in the finish every time: the failure
// is reported, the finish runs once more, and the run ends with the stop list as it was and the
// holds and the report of the pass kept.
TEST(Run, AFinishFailureThatRecursEndsTheRun) {
  HostFolder host;
  host.standardParameters();
  host.stopList("0", {"SPAM"});
  const std::vector<Message> list = {{.number = 6, .title = "spam"}};
  const std::string index = host.messages(list);
  const auto stopListPath = host.dir() / "JARVOK/STOPLIST.CFG";
  std::filesystem::permissions(stopListPath, std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::group_read |
                                                 std::filesystem::perms::others_read);

  const ProcessResult result = runIn(host);

  const std::string errorLines = kBell + std::string("Error # 75 Msg.# 6 Aborted \r\n\r\n");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output, startLine() + "\r\n6" + errorLines + errorLines + endLine(0));
  EXPECT_EQ(host.stopListFile(), crlf({"0", "SPAM"}));
  EXPECT_EQ(host.index(), withHolds(index, {2}));
  EXPECT_EQ(maskedReport(host), reportHeader("N0CALL") + reportEntry(list[0], subjectHit("SPAM")));
}

}  // namespace
}  // namespace jarvok::testing
