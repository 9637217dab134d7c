/*
 * Runs the jarvok-check command against a small host folder on disk and compares its exit status,
 * standard output and standard error with the expected text. SetUp writes the parameter file, stop
 * list, bodies and index. addMessage writes a body at once but only collects the index record, so
 * a test that changes records_ must call host_.index before its next check. check() parses the
 * arguments and runs the command in the host's folder on a file system that notes how files are
 * opened. Separately, treeState snapshots taken before and after a run show whether anything on
 * disk changed.
 */
#include "check/dry_run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "check/check_options.hpp"
#include "platform/dos_path.hpp"
#include "platform/file_system.hpp"
#include "support/faulty_file_system.hpp"
#include "support/host_folder.hpp"
#include "support/index_builder.hpp"
#include "support/test_support.hpp"

namespace jarvok {
namespace {

using testing::crlf;
using testing::RecordFields;

// Every file below a directory with its bytes, permissions and modification time.
struct FileState {
  // Stays empty for a directory, whose permissions and modification time are still compared.
  std::string bytes;
  std::filesystem::perms perms;
  std::filesystem::file_time_type modified;
  // Compares all three members; the map comparison between two snapshots relies on it.
  bool operator==(const FileState&) const = default;
};
using TreeState = std::map<std::string, FileState>;

// Keys are paths relative to the root, and the map sorts them, so the order in which the directory
// is iterated cannot make two snapshots differ. Directories get an entry too, so a new empty
// folder would show as well.
TreeState treeState(const std::filesystem::path& root) {
  TreeState state;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const auto relative = std::filesystem::relative(entry.path(), root).string();
    FileState file{{}, entry.status().permissions(), entry.last_write_time()};
    // Only regular files have bytes to read; the iteration also yields directories.
    if (entry.is_regular_file()) file.bytes = testing::readFile(entry.path());
    state.emplace(relative, std::move(file));
  }
  return state;
}

// A small host: the stop list's high-water mark is 1003, and the records after it try each
// record test, each place, entry order against place order, and a missing body.
class DryRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetUp is also called by hand, once for each case of
    // UnreadableHostFilesGiveStatusOneAndNameTheFile. Without the clear, each call would append
    // the same messages to the index again.
    records_.clear();
    // The parameter file names the folders in lower case; on disk they are upper case.
    host_.parameters(
        {";JARVOK_DIR=stop\\", "KV_SIGN=n0sys", "MSG_FILE=INDEX.DAT", "MSG_DIR=mail\\"});
    // Entries are numbered from 1 in this order, the ENTRY= of the listing. The percent signs keep
    // the blanks around HAM, so entry 2 is searched as " HAM ", five characters long.
    host_.stopList("1003", {"VIAGRA", "% HAM %", "win"});
    // The text position counts from 1 after the R: line and includes the blank line's CR and LF:
    // CR 1, LF 2, "buy " 3 to 6, so Viagra starts at 7.
    const std::string hit = crlf({"R:251220/1000Z @:N0HUB", "", "buy Viagra now"});
    // Below the mark, so it is screened only with --all.
    addMessage({.number = 1001, .fromCall = "K1OLD", .title = "old"}, hit);
    // Exactly at the mark: the walk wants numbers above it, so this one already counts as done.
    addMessage({.number = 1003, .fromCall = "K1OLD", .title = "at the mark"}, hit);
    // Past the mark but from the sysop, so it is passed over even with --all.
    addMessage({.number = 1004, .fromCall = "N0SYS", .title = "from the sysop"}, hit);
    // An odd status means held already. There is no hold marker here, so it is not listed as the
    // hold of an unfinished run either.
    addMessage({.number = 1005, .status = 1, .fromCall = "K2HLD", .title = "held"}, hit);
    // Passed over because 40 is above 33, the highest status a run screens.
    addMessage({.number = 1006, .status = 40, .fromCall = "K3STS", .title = "status"}, hit);
    addMessage({.number = 1007, .toAddress = "ALL", .fromCall = "K4TXT", .title = "hello"}, hit);
    // The body matches nothing, so the hit must come from the title; it also shows that "win"
    // matches regardless of case.
    addMessage({.number = 1008, .toAddress = "ALL", .fromCall = "K5SUB", .title = "You WIN!"},
               crlf({"", "nothing here"}));
    // Two entries match: "win" in the To address and VIAGRA in the text. Entry 1 is the one
    // reported, so list order decides, not the place of the match.
    addMessage({.number = 1009, .toAddress = "WINNER", .fromCall = "K6ORD", .title = "order"},
               crlf({"", "cheap viagra"}));
    addMessage({.number = 1010, .toAddress = "ALL", .fromCall = "K7BIG", .title = "deal"},
               crlf({"", "a big ham deal"}));
    // The title would match entry 3, but with no body file the message is not screened and so not
    // held.
    addMessage({.number = 1011, .toAddress = "ALL", .fromCall = "K8NOB", .title = "win"}, {});
    // The lower-case sender does not count as the sysop, though KV_SIGN is written the same way;
    // only 1004's upper-case N0SYS does. The message is therefore screened and hits by its title.
    addMessage({.number = 1012, .toAddress = "ALL", .fromCall = "n0sys", .title = "Viagra"},
               crlf({"", "x"}));
    host_.index(records_);
  }

  // The order of the calls is the order of the index; the walk goes through it from the end, so
  // the message added last is listed first.
  void addMessage(const RecordFields& fields, const std::string& body) {
    // The index starts with a record that is not screened as a message. It takes slot 0, so the
    // first message added lands in records_[1] and is shown as record 2.
    if (records_.empty()) records_.push_back(testing::makeIndexRecord({.number = 1}));
    // An empty body means no file at all, not a file of zero bytes.
    if (!body.empty()) host_.body(fields.number, body);
    records_.push_back(testing::makeIndexRecord(fields));
  }

  struct Outcome {
    // The command gives 0, 1 or 2, so -1 cannot pass for a real status.
    int status = -1;
    std::string out;
    std::string err;
  };

  // The arguments are views: the strings behind them must live until this call returns. The
  // outcome holds its own copies of the output.
  Outcome check(const std::vector<std::string_view>& arguments) {
    // The check reads the host in the current directory, so this must be in place before the
    // command runs.
    testing::ScopedCurrentDir inside(host_.path());
    testing::FaultyFileSystem fileSystem;
    platform::DriveTable drives;
    std::ostringstream out;
    std::ostringstream err;
    Outcome outcome;
    // The platform's last two members keep their defaults: no run user, and output that is not a
    // terminal, so the entry statistics are printed without bars.
    outcome.status =
        runCheckCommand(parseCheckCommandLine(arguments), {fileSystem, drives, out, err});
    // Whatever the check ends with, it leaves no descriptor open and opens nothing for writing.
    EXPECT_EQ(fileSystem.liveDescriptors(), 0);
    EXPECT_FALSE(fileSystem.anyWritingOpen());
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
  }

  testing::HostFolder host_{
      {.stopList = "STOP/STOPLIST.CFG", .index = "INDEX.DAT", .bodies = "MAIL"}};
  // Tests replace records by position: records_[1] is 1001, records_[4] is 1005 and back() is
  // 1012. The record number that --explain shows is the position plus one.
  std::vector<IndexRecordBytes> records_;
};

// STRING gives the entry as the stop list spells it, not as the message does. A match outside the
// text has no position, hence POS=-.
constexpr const char* k1012 =
    R"(1012 FROM="n0sys" TO="ALL" ENTRY=1 STRING="VIAGRA" PLACE=Subject POS=- TITLE="Viagra")";
// After CR and LF, "a" is 3 and the blank before "big" is 4, so the blank that begins " ham " is
// at 8.
constexpr const char* k1010 =
    R"(1010 FROM="K7BIG" TO="ALL" ENTRY=2 STRING=" HAM " PLACE=Text POS=8 TITLE="deal")";
// With no R: line, "cheap " takes 3 to 8 after the CR and LF, so viagra starts at 9.
constexpr const char* k1009 =
    R"(1009 FROM="K6ORD" TO="WINNER" ENTRY=1 STRING="VIAGRA" PLACE=Text POS=9 TITLE="order")";
constexpr const char* k1008 =
    R"(1008 FROM="K5SUB" TO="ALL" ENTRY=3 STRING="win" PLACE=Subject POS=- TITLE="You WIN!")";
constexpr const char* k1007 =
    R"(1007 FROM="K4TXT" TO="ALL" ENTRY=1 STRING="VIAGRA" PLACE=Text POS=7 TITLE="hello")";
constexpr const char* k1003 =
    R"(1003 FROM="K1OLD" TO="" ENTRY=1 STRING="VIAGRA" PLACE=Text POS=7 TITLE="at the mark")";
constexpr const char* k1001 =
    R"(1001 FROM="K1OLD" TO="" ENTRY=1 STRING="VIAGRA" PLACE=Text POS=7 TITLE="old")";

// Ends each line, the last one too, with a newline, as the command does, so the result can be
// compared with the whole output.
std::string lines(std::initializer_list<std::string_view> all) {
  std::string out;
  for (auto line : all) out.append(line).append("\n");
  return out;
}

// The warning about message 1011, which has no body file, among `handedOver` messages.
std::string noBodyWarning(const testing::TempDir& host, int handedOver, bool all = false) {
  // handedOver includes 1011 itself, so it is one more than the screened= count of the same run: 6
  // handed over, 5 screened. With `all` the word "new" goes, because messages at or below the mark
  // are counted too.
  return "jarvok-check: warning: 1 of " + std::to_string(handedOver) +
         (all ? " messages" : " new messages") +
         " have no body file and will be passed over unscreened: 1011 (the first looked for as "
         "MAIL\\KV1011.MSG (" +
         (host / "MAIL/KV1011.MSG").string() +
         ")); fix: make MSG_DIR in PARMS.KV name the folder of the body files, with its trailing "
         "\\\n";
}

TEST_F(DryRunTest, ListsNewMessagesTheStopListWouldHold) {
  // Above the mark lie 1004 to 1012. Three fail a record test (1004, 1005, 1006) and 1011 has no
  // body, which leaves five, each with a hit. The status is 1 because of the warning about 1011,
  // not because of the hits.
  const Outcome outcome = check({});
  EXPECT_EQ(outcome.status, 1) << outcome.err;
  EXPECT_EQ(outcome.err, noBodyWarning(host_.dir(), 6));
  EXPECT_EQ(outcome.out, lines({k1012, k1010, k1009, k1008, k1007,
                                "# screened=5 held=5 high-water=1003 new-high-water=1012"}));
}

TEST_F(DryRunTest, AllGoesPastTheHighWaterMarkButKeepsTheOtherRecordTests) {
  const Outcome outcome = check({"--all"});
  EXPECT_EQ(outcome.status, 1) << outcome.err;
  // 1001 and 1003 join the six new messages, which makes 8; 1004, 1005 and 1006 still fail their
  // tests.
  EXPECT_EQ(outcome.err, noBodyWarning(host_.dir(), 8, true));
  EXPECT_EQ(outcome.out, lines({k1012, k1010, k1009, k1008, k1007, k1003, k1001,
                                "# screened=7 held=7 high-water=1003 new-high-water=1012"}));
}

TEST_F(DryRunTest, RangeLimitsTheScreenedMessages) {
  // Both ends of the range are included. The new high-water mark stays 1012: the range narrows
  // what is screened, not the mark a run would set.
  EXPECT_EQ(check({"--from", "1008", "--to=1009"}).out,
            lines({k1009, k1008, "# screened=2 held=2 high-water=1003 new-high-water=1012"}));
  // Without --all the walk still ends at the high-water mark.
  EXPECT_EQ(check({"--to", "1003"}).out,
            lines({"# screened=0 held=0 high-water=1003 new-high-water=1012"}));
  EXPECT_EQ(check({"--all", "--to", "1003"}).out,
            lines({k1003, k1001, "# screened=2 held=2 high-water=1003 new-high-water=1012"}));
}

// A record numbered 0 lies at or below every high-water mark: it ends the walk, but --all screens
// it like any other and goes on past it.
TEST_F(DryRunTest, AllScreensARecordNumberedZero) {
  // Starts an index of its own; addMessage then puts the leading record in again.
  records_.clear();
  const std::string hit = crlf({"R:251220/1000Z @:N0HUB", "", "buy Viagra now"});
  addMessage({.number = 5, .fromCall = "K1FIV", .title = "five"}, hit);
  addMessage({.number = 0, .fromCall = "K1NUL", .title = "zero"}, hit);
  addMessage({.number = 7, .fromCall = "K1SEV", .title = "seven"}, hit);
  host_.index(records_);
  // With the mark at 0, message 5 is newer than the mark, yet a plain check never reaches it: the
  // walk goes 7, then 0, and ends there.
  host_.stopList("0", {"VIAGRA"});
  const auto line = [](std::string_view number, std::string_view from, std::string_view title) {
    return std::string(number) + " FROM=\"" + std::string(from) +
           "\" TO=\"\" ENTRY=1 STRING=\"VIAGRA\" PLACE=Text POS=7 TITLE=\"" + std::string(title) +
           "\"";
  };
  const std::string k7 = line("7", "K1SEV", "seven");
  const std::string k0 = line("0", "K1NUL", "zero");
  const std::string k5 = line("5", "K1FIV", "five");
  EXPECT_EQ(check({"--all"}).out,
            lines({k7, k0, k5, "# screened=3 held=3 high-water=0 new-high-water=7"}));
  // The new mark is still 7, though only message 0 is in range.
  EXPECT_EQ(check({"--all", "--to=0"}).out,
            lines({k0, "# screened=1 held=1 high-water=0 new-high-water=7"}));
  EXPECT_EQ(check({}).out, lines({k7, "# screened=1 held=1 high-water=0 new-high-water=7"}));
}

TEST_F(DryRunTest, ExtraStringsFollowTheStopListEntries) {
  // ZZZ matches nothing but takes number 1, so the three --string values become entries 2, 3 and 4
  // in the order given.
  host_.stopList("1003", {"ZZZ"});
  const Outcome outcome = check({"--string", "% big %", "--string", "cheap", "--string", "WIN"});
  EXPECT_EQ(outcome.err, noBodyWarning(host_.dir(), 6));
  // 1009 matches both "cheap" and, in its address WINNER, "WIN"; the earlier entry 3 is reported.
  // 1007 and 1012 are screened but hit nothing, which gives 5 screened and 3 held.
  EXPECT_EQ(
      outcome.out,
      lines(
          {R"(1010 FROM="K7BIG" TO="ALL" ENTRY=2 STRING=" big " PLACE=Text POS=4 TITLE="deal")",
           R"(1009 FROM="K6ORD" TO="WINNER" ENTRY=3 STRING="cheap" PLACE=Text POS=3 TITLE="order")",
           R"(1008 FROM="K5SUB" TO="ALL" ENTRY=4 STRING="WIN" PLACE=Subject POS=- TITLE="You WIN!")",
           "# screened=5 held=3 high-water=1003 new-high-water=1012"}));
}

// Held with the hold marker and newer than the mark: held by a run that did not finish, listed
// in walk order whether it still hits or not, and counted apart.
TEST_F(DryRunTest, ListsTheHoldsOfARunThatDidNotFinish) {
  // The title still hits VIAGRA, but a held message is not screened, so it appears only on the
  // line for unreported holds.
  records_.back() = testing::makeIndexRecord({.number = 1012,
                                              .status = 1,
                                              .toAddress = "ALL",
                                              .fromCall = "K9CUT",
                                              .title = "Viagra",
                                              .holdMarker = index_layout::kHoldMarker});
  // Status 3 is odd like 1, and so also counts as held. The marker is what sets this record apart
  // from the 1005 of SetUp.
  records_[4] = testing::makeIndexRecord({.number = 1005,
                                          .status = 3,
                                          .fromCall = "K2HLD",
                                          .title = "held",
                                          .holdMarker = index_layout::kHoldMarker});
  host_.index(records_);
  const Outcome outcome = check({});
  EXPECT_EQ(outcome.status, 1) << outcome.err;
  // 1012 is no longer handed over, which leaves 1007 to 1011.
  EXPECT_EQ(outcome.err, noBodyWarning(host_.dir(), 5));
  // held-not-reported= is printed only when there are such messages; the summaries of the other
  // tests lack it. The new mark still counts the held 1012.
  EXPECT_EQ(
      outcome.out,
      lines({R"(# held, not yet reported: 1012 FROM="K9CUT" TO="ALL" TITLE="Viagra")", k1010, k1009,
             k1008, k1007, R"(# held, not yet reported: 1005 FROM="K2HLD" TO="" TITLE="held")",
             "# screened=4 held=4 high-water=1003 new-high-water=1012 held-not-reported=2"}));

  // Past the mark (with --all), a held message was reported by the run that held it.
  records_[1] = testing::makeIndexRecord({.number = 1001,
                                          .status = 1,
                                          .fromCall = "K1OLD",
                                          .title = "old",
                                          .holdMarker = index_layout::kHoldMarker});
  host_.index(records_);
  const Outcome all = check({"--all"});
  // Neither listed as a hit, since it is held, nor as unreported, since it lies below the mark;
  // the count stays at 2.
  EXPECT_EQ(all.out.find("1001"), std::string::npos) << all.out;
  EXPECT_NE(all.out.find("held-not-reported=2"), std::string::npos) << all.out;
}

TEST_F(DryRunTest, WritesNothingAndCreatesNoFile) {
  // Taken after SetUp has written the host, so any difference later comes from the checks.
  const TreeState before = treeState(host_.path());
  for (const auto& arguments :
       std::vector<std::vector<std::string_view>>{{}, {"--all"}, {"--all", "--string", "x"}}) {
    EXPECT_EQ(check(arguments).status, 1) << "message 1011 has no body";
  }
  EXPECT_EQ(treeState(host_.path()), before);
  // Looking for the missing body must not create it.
  EXPECT_FALSE(host_.dir().exists("MAIL/KV1011.MSG"));
  EXPECT_FALSE(host_.dir().exists("STOP.OUT"));
}

TEST_F(DryRunTest, MissingIndexScreensNothingAndIsNotCreated) {
  std::filesystem::remove(host_.dir() / "INDEX.DAT");
  const Outcome outcome = check({});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "jarvok-check: warning: the message index INDEX.DAT (" +
                             (host_.dir() / "INDEX.DAT").string() +
                             ") does not exist: a run screens nothing; fix: write MSG_FILE = <the "
                             "index's DOS path> in PARMS.KV\n");
  // Without records there is no newer number, so the new mark equals the old one.
  EXPECT_EQ(outcome.out, lines({"# screened=0 held=0 high-water=1003 new-high-water=1003"}));
  EXPECT_FALSE(host_.dir().exists("INDEX.DAT"));
}

TEST_F(DryRunTest, UnreadableHostFilesGiveStatusOneAndNameTheFile) {
  struct Case {
    const char* name;
    const char* removed;     // removed from the host, or nullptr
    const char* indexValue;  // the MSG_FILE value instead of INDEX.DAT, or nullptr
    // "<dir>" stands for the host's folder, whose path is known only when the test runs; the loop
    // below fills it in.
    const char* err;
  };
  // Failure 53 is a missing file in a folder that exists, 76 a missing folder. A lone missing body
  // is only a warning, as for 1011, but a missing MAIL folder ends the check at 1012, the first
  // body the walk asks for.
  const Case cases[] = {
      {"parameter file", "PARMS.KV", nullptr,
       "jarvok-check: cannot read the parameter file PARMS.KV (<dir>/PARMS.KV): failure 53 (file "
       "not found): No such file or directory; fix: run the check in the host's folder, or name it "
       "with --dir\n"},
      {"stop list", "STOP/STOPLIST.CFG", nullptr,
       "jarvok-check: cannot read the stop list STOP\\STOPLIST.CFG (<dir>/STOP/STOPLIST.CFG): "
       "failure "
       "53 (file not found): No such file or directory; fix: make PARMS.KV name the file and its "
       "folder as they are on disk, or put the file there\n"},
      {"message directory", "MAIL", nullptr,
       "jarvok-check: cannot read the message body MAIL\\KV1012.MSG (<dir>/MAIL/KV1012.MSG): "
       "failure 76 (path not found): No such file or directory; fix: make PARMS.KV name the file "
       "and its folder as they are on disk, or put the file there\n"},
      {"index directory", nullptr, "NOWHERE\\INDEX.DAT",
       "jarvok-check: cannot read the message index NOWHERE\\INDEX.DAT (<dir>/NOWHERE/INDEX.DAT): "
       "failure 76 (path not found): No such file or directory; fix: make PARMS.KV name the file "
       "and its folder as they are on disk, or put the file there\n"},
      {"no index named", nullptr, "",
       "jarvok-check: cannot read the message index (no name given): failure 52 (bad file number "
       "or empty file name); fix: correct the message index (or its name in PARMS.KV), then check "
       "again\n"},
  };
  for (const Case& c : cases) {
    SetUp();  // a fresh host for every case
    // remove_all, because MAIL is a folder with files in it, which a plain remove would refuse.
    // The removal must follow SetUp, which writes the files anew.
    if (c.removed != nullptr) std::filesystem::remove_all(host_.dir() / c.removed);
    if (c.indexValue != nullptr) {
      const std::string indexLine = std::string("MSG_FILE=") + c.indexValue;
      host_.parameters({";JARVOK_DIR=stop\\", "KV_SIGN=n0sys", indexLine, "MSG_DIR=mail\\"});
    }
    // Taken after the removal, so that the case's own change is not mistaken for one by the check.
    const TreeState before = treeState(host_.path());
    const Outcome outcome = check({});
    EXPECT_EQ(outcome.status, 1) << c.name;
    std::string expected = c.err;
    // The case without an index name shows no path, so there may be nothing to replace.
    if (const auto at = expected.find("<dir>"); at != std::string::npos) {
      expected.replace(at, 5, host_.path().string());
    }
    EXPECT_EQ(outcome.err, expected) << c.name;
    EXPECT_EQ(outcome.out, "") << c.name;
    EXPECT_EQ(treeState(host_.path()), before) << c.name;
  }
}

TEST_F(DryRunTest, EmptyStopListIsUnreadable) {
  // The first line has to give the high-water mark, so a list without it is an error and not a
  // list with no entries.
  host_.dir().write("STOP/STOPLIST.CFG", "");
  const Outcome outcome = check({});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "jarvok-check: cannot read the stop list STOP\\STOPLIST.CFG (" +
                             (host_.dir() / "STOP/STOPLIST.CFG").string() +
                             "): failure 62 (input past end of file); fix: write the high-water "
                             "mark as its first line (0 screens every message), then the stop "
                             "strings one a line\n");
}

TEST_F(DryRunTest, UsageErrorsGiveStatusTwoAndReadNothing) {
  // Were the host read at all, the missing parameter file would give its own message and status 1;
  // status 2 shows that the command line is judged first.
  std::filesystem::remove(host_.dir() / "PARMS.KV");
  const Outcome outcome = check({"--from", "x"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err,
            "jarvok-check: --from: 'x' is not a message number (0 to 65535)\n"
            "Try 'jarvok-check --help' for more information.\n");
}

TEST_F(DryRunTest, HelpAndVersionGoToStandardOutput) {
  EXPECT_EQ(check({"--help"}).out, checkUsageText());
  EXPECT_EQ(check({"--version"}).out, checkVersionText());
  EXPECT_EQ(check({"--help"}).status, 0);
}

// The entry statistics of the host, with one more message that no entry matches and a
// candidate string that matches it in two places, as it does message 1010.
TEST_F(DryRunTest, EntriesCountWhatEachEntryMatchesAndHoldsAndWhatACandidateWouldAdd) {
  // Matches no stop list entry, but the candidate hits both its title and its text. It still
  // counts as one match, since matches are counted by message.
  addMessage({.number = 1013, .toAddress = "ALL", .fromCall = "K9DEA", .title = "deal of the day"},
             crlf({"", "a deal, a deal"}));
  // SetUp has already written the index without 1013, so it must be written again.
  host_.index(records_);
  const Outcome outcome = check({"--entries", "--string", "DEAL"});
  EXPECT_EQ(outcome.status, 1) << "message 1011 has no body";
  EXPECT_EQ(outcome.err, noBodyWarning(host_.dir(), 7));
  // 1009 holds both VIAGRA (text) and "win" (in its To address WINNER): entry 1 holds it.
  EXPECT_EQ(
      outcome.out,
      lines({"# entry matches   holds  share newest oldest  text",
             "      1       3       3  50.0%   1012   1007  \"VIAGRA\"",
             "      2       1       1  16.7%   1010   1010  \"% HAM %\" searched as \" HAM \"",
             "      3       2       1  16.7%   1008   1008  \"win\"",
             "# candidate 4 \"DEAL\": matches 2, would add 1",
             "# screened=6 held=6 high-water=1003 new-high-water=1013"}));
}

// Each way a run passes a message over, a held message, one the run holds, and one without a
// body: the walk's test or the body's, every entry that matches and where, and the entry used.
TEST_F(DryRunTest, ExplainTellsWhatARunDoesWithAMessageAndWhy) {
  struct Case {
    int number;
    std::vector<std::string> lines;
  };
  // The R: line has 22 characters, "buy Viagra now" has 14, and three line ends of 2 bytes make
  // 42.
  const std::string searched = "body MAIL\\KV1005.MSG: 42 bytes, searched";
  const std::string viagraText =
      "entry 1 \"VIAGRA\" matches: Found the string ( VIAGRA ) starting at letter #  7  of the "
      "message text";
  // The verdict names the entry that would be used even for a message the walk passes over; only
  // the opening words change with the case.
  const auto wouldHold = [&](std::string_view verb) {
    return std::string(verb) +
           " for entry 1, the first in list order that matches: Found the string ( VIAGRA ) "
           "starting at letter #  7  of the message text";
  };
  const std::vector<Case> cases = {
      {1005,
       {R"(message 1005 (record 5) FROM="K2HLD" TO="" STATUS=1 TITLE="held")",
        "a run passes it over: it is held already (its status 1 is odd)", searched, viagraText,
        wouldHold("were it screened, the run would hold it")}},
      {1006,
       {R"(message 1006 (record 6) FROM="K3STS" TO="" STATUS=40 TITLE="status")",
        "a run passes it over: its status 40 is above 33",
        "body MAIL\\KV1006.MSG: 42 bytes, searched", viagraText,
        wouldHold("were it screened, the run would hold it")}},
      {1004,
       {R"(message 1004 (record 4) FROM="N0SYS" TO="" STATUS=0 TITLE="from the sysop")",
        "a run passes it over: it is from the sysop \"N0SYS\"",
        "body MAIL\\KV1004.MSG: 42 bytes, searched", viagraText,
        wouldHold("were it screened, the run would hold it")}},
      {1001,
       {R"(message 1001 (record 2) FROM="K1OLD" TO="" STATUS=0 TITLE="old")",
        std::string("a run passes it over: it is not newer than the high-water mark 1003, so the "
                    "walk ends before it (it was screened by an earlier run)"),
        "body MAIL\\KV1001.MSG: 42 bytes, searched", viagraText,
        wouldHold("were it screened, the run would hold it")}},
      {1009,
       {R"(message 1009 (record 9) FROM="K6ORD" TO="WINNER" STATUS=0 TITLE="order")",
        "a run screens it", "body MAIL\\KV1009.MSG: 16 bytes, searched",
        std::string("entry 1 \"VIAGRA\" matches: Found the string ( VIAGRA ) starting at letter "
                    "#  9  of the message text"),
        // The report's own line, its blank at the end included.
        "entry 3 \"win\" matches: Found the string ( win ) in the ToAddress ",
        std::string("the run holds it for entry 1, the first in list order that matches: Found "
                    "the string ( VIAGRA ) starting at letter #  9  of the message text")}},
      {1011,
       {R"(message 1011 (record 11) FROM="K8NOB" TO="ALL" STATUS=0 TITLE="win")",
        "a run screens it", "body MAIL\\KV1011.MSG: no such file: not screened (no body)",
        "no entry is tried: without a body to search the run holds nothing"}},
  };
  for (const Case& c : cases) {
    // The temporary string lasts until the end of the full expression, so the view of it is valid
    // throughout check().
    const Outcome outcome = check({"--explain", std::to_string(c.number)});
    std::string expected;
    for (const std::string& line : c.lines) expected += line + "\n";
    EXPECT_EQ(outcome.out, expected) << c.number;
    // --explain gives no health warnings, so the missing body of 1011 is not told here and the
    // status is 0.
    EXPECT_EQ(outcome.err, "") << c.number;
    EXPECT_EQ(outcome.status, 0) << c.number;
  }
  // A message a run held and then passed: below the mark, its status odd with the hold marker.
  records_[1] = testing::makeIndexRecord({.number = 1001,
                                          .status = 1,
                                          .fromCall = "K1OLD",
                                          .title = "old",
                                          .holdMarker = index_layout::kHoldMarker});
  host_.index(records_);
  const Outcome held = check({"--explain", "1001"});
  // The high-water test comes first, as in the walk; the hold is added to it as a further fact
  // rather than given as the reason.
  const std::string passedOver =
      "a run passes it over: it is not newer than the high-water mark 1003, so the walk ends "
      "before it (it was screened by an earlier run); it is held (its status 1 is odd, with the "
      "hold marker a run sets)";
  EXPECT_EQ(held.out, lines({R"(message 1001 (record 2) FROM="K1OLD" TO="" STATUS=1 TITLE="old")",
                             passedOver, "body MAIL\\KV1001.MSG: 42 bytes, searched", viagraText,
                             wouldHold("a run held it, and would hold it now,")}));
  EXPECT_EQ(held.status, 0);

  // Leading zeros are accepted and dropped: the answer speaks of message 42.
  const Outcome missing = check({"--explain", "000042"});
  EXPECT_EQ(missing.out, "no message 42 in the index\n");
  // A number that is not in the index gives status 1, unlike a message that is found but passed
  // over.
  EXPECT_EQ(missing.status, 1);
}

}  // namespace
}  // namespace jarvok
