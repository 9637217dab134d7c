/*
 * Runs the whole program in temporary host folders and compares what it leaves behind: the
 * console's bytes, the log lines, the stop list, the report, the index and the exit status. A test
 * writes the host's files, lets the faulty file system or a failing stream break one chosen call,
 * and then calls runJarvok, mostly through the fixture, which also checks that no descriptor stays
 * open. Two spellings of the mark carry much of the proof: the hosts write "100", while a finished
 * rewrite leaves " 100" with a leading blank, so the text alone tells whether the finish reached
 * the stop list. Tests that loop over cases give each one its own folder and console, and clear
 * the injected faults between cases.
 */
#include "run/run_driver.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/failure.hpp"
#include "platform/clock.hpp"
#include "platform/dos_path.hpp"
#include "platform/file_message.hpp"
#include "platform/screen.hpp"
#include "platform/speaker.hpp"
#include "platform/system_log.hpp"
#include "runtime/console.hpp"
#include "support/faulty_file_system.hpp"
#include "support/host_folder.hpp"
#include "support/index_builder.hpp"
#include "support/memory_platform.hpp"
#include "support/test_support.hpp"

namespace jarvok::platform {
// A log line in a failed expectation: its syslog severity and its text.
std::ostream& operator<<(std::ostream& out, const MemorySystemLog::Line& line) {
  // The cast prints the priority as a number.
  return out << static_cast<int>(line.priority) << ' ' << line.text;
}
}  // namespace jarvok::platform

namespace jarvok {
namespace {

using testing::crlf;
using testing::Fault;
using testing::FileOp;
using testing::TempDir;

// The cast turns a negative n into a huge size, so n must be 0 or more.
std::string blanksOf(int n) {
  return std::string(static_cast<std::size_t>(n), ' ');
}

// The last field is 49, the highest value that still shows second 30: with 50 the end line gives
// 10:20:31.
const LocalTime kTenTwenty{2024, 3, 5, 10, 20, 30, 49};

// The text is 12 + 7 + 12 + 8 + 33 = 72 characters. startLine() adds 10 blanks and cuts the 82 to
// 80, so 8 blanks remain. The two blanks before "started" come from two pieces, one ending and the
// next beginning with a blank.
const std::string kStartLine =
    "SRV>:Jarvok V2.13Ca processing  started - by the Jarvok developers group" + blanksOf(8);

// `count` brings its own leading blank, as in " 0". With a count of two characters the line has 30
// + 2 + 17 + 30 = 79 characters, so it is not cut and stays one short of a full row.
std::string endLineAt1020(std::string_view count) {
  return "SRV>:Jarvok ran at (10:20:30) " + std::string(count) + " Files processed " + blanksOf(30);
}

// The size of 33 is checked apart from the line, since a longer notice would only eat into the
// trailing blanks and the line would still be 80 characters long.
TEST(RunLinesTest, StartLineHoldsVersionAndA33CharacterNoticeCutTo80) {
  EXPECT_EQ(kAuthorshipNotice.size(), 33u);
  EXPECT_EQ(startLine(), kStartLine);
  EXPECT_EQ(startLine().size(), 80u);
}

// The cases cover both edges of the cut: a count of 12 fills exactly 80 characters, and 1234 would
// give 82, so it loses two trailing blanks. The third case also has 50 in the last field of the
// time, which moves the second shown from 30 to 31.
TEST(RunLinesTest, EndLineShowsTimeAndCountCutTo80) {
  struct Case {
    LocalTime now;
    float held;
    std::string line;
  } const cases[] = {
      {kTenTwenty, 0, endLineAt1020(" 0")},
      {kTenTwenty, 3, "SRV>:Jarvok ran at (10:20:30)  3 Files processed " + blanksOf(30)},
      {{2024, 3, 5, 10, 20, 30, 50},
       12,
       "SRV>:Jarvok ran at (10:20:31)  12 Files processed " + blanksOf(30)},
      {kTenTwenty, 1234,
       ("SRV>:Jarvok ran at (10:20:30)  1234 Files processed " + blanksOf(30)).substr(0, 80)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "held " << c.held);
    EXPECT_EQ(endLine(c.now, c.held), c.line);
    EXPECT_LE(endLine(c.now, c.held).size(), 80u);
  }
}

// A speaker that notes what it was asked to do.
class RecordingSpeaker final : public platform::Speaker {
 public:
  void startTone(int hertz, int clockTicks) override { tones.push_back({hertz, clockTicks}); }
  // runJarvok silences the speaker after each kind of ending, also when no tone was started, so
  // the tests ask for at least one call even where `tones` is empty.
  void silence() override { ++silenced; }
  std::vector<std::pair<int, int>> tones;
  int silenced = 0;
};

// A stream that fails (failure 57) on the first write holding `trigger`, and, when it stays
// broken, on every write after it.
class FailingStream final : public platform::Stream {
 public:
  // The trigger is looked for within a single write, so it has to lie inside one item of the
  // console; text split over two writes would not set it off.
  FailingStream(std::string trigger, bool staysBroken)
      : trigger_(std::move(trigger)), staysBroken_(staysBroken) {}
  void write(std::string_view bytes) override {
    // The check comes before the append, so a failing write leaves nothing in bytes(): what the
    // tests read there is just what got through.
    if (broken_ || bytes.find(trigger_) != std::string_view::npos) {
      // Set before the raise, which leaves the method. With staysBroken false the flag stays
      // false, and the next write without the trigger succeeds.
      broken_ = staysBroken_;
      raiseFailure(failure::kDeviceIoError);
    }
    bytes_.append(bytes);
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string trigger_;
  bool staysBroken_;
  bool broken_ = false;
  std::string bytes_;
};

// One new message of the test host; an empty body is allowed and still gives the message a body
// file.
struct Message {
  int number;
  std::string body;
};

// The host of these tests: the stop list beside the parameter file, the index MSGINFO.KV and the
// bodies in MSG\.
const testing::HostLayout kLayout{
    .stopList = "STOPLIST.CFG", .index = "MSGINFO.KV", .bodies = "MSG"};

// A small host in the current directory: the parameter file, a stop list holding 100 and FOO,
// and an index with the given messages after the first record (oldest first) and their bodies.
void writeHost(const testing::HostFolder& host, const std::vector<Message>& messages = {}) {
  // Tests that need another index or message folder write the parameter file again after this
  // call.
  host.parameters({"KV_SIGN=SYSOP", "MSG_FILE=MSGINFO.KV", "MSG_DIR=MSG\\"});
  host.stopList("100", {"FOO"});
  // Number 1 lies below the mark of 100, so this record is not a new message and its number never
  // shows up in the expected console bytes.
  std::vector<IndexRecordBytes> records = {
      testing::makeIndexRecord({.number = 1, .fromCall = "N0CALL", .title = "first"})};
  for (const auto& m : messages) {
    // The records keep the order of `messages`, so the newest must come last: the pass starts from
    // the end of the index, and 101, 102, 103 show up as 103102101.
    records.push_back(testing::makeIndexRecord(
        {.number = m.number, .toAddress = "ALL", .fromCall = "N0CALL", .title = "hello"}));
    host.body(m.number, m.body);
  }
  host.index(records);
  // With no messages no body is written, so the folder is made here; create_directories does no
  // harm when it is already there.
  std::filesystem::create_directories(host.path() / kLayout.bodies);
}

// FOO begins at the seventh byte, counting the leading CR and LF: two for the line end, four for
// "Buy " and then F. The log tests expect this as POS=7.
const std::string kHit = "\r\nBuy FOO now\r\n";
const std::string kNoHit = "\r\nGood morning\r\n";

// The shared setting of a run: a host folder that is also the current directory, a clock that
// stands still, and recorders for the console, the diagnostics, the speaker and the log. The
// recorders gather over the whole test, so a test with several runs that compares exact bytes or
// log lines uses its own stream or log.
class RunDriverTest : public ::testing::Test {
 protected:
  // Runs the program; every run leaves no descriptor open, whatever its ending.
  int run(Console& console) {
    // The members left out keep their defaults: the usual lock wait, no named user and failure
    // status 0. That is why run() gives 0 even after a run that showed a failure line.
    const int status = runJarvok({fileSystem, drives, console, clock, speaker, log}, diagnostics);
    EXPECT_EQ(fileSystem.liveDescriptors(), 0) << "descriptors left open by the run";
    return status;
  }
  // Each call makes a new Console but writes to the same `stream`, so the bytes of a second run
  // would follow those of the first.
  int run() {
    Console console(stream);
    return run(console);
  }

  // The order of these members matters: `dir` refers into `folder`, and `inDir` is built from
  // `dir`, so each must be declared after the one it uses.
  testing::HostFolder folder{kLayout};
  const TempDir& dir = folder.dir();
  testing::ScopedCurrentDir inDir{dir.path()};
  testing::FaultyFileSystem fileSystem;
  platform::DriveTable drives;
  platform::MemoryStream stream;
  platform::MemoryStream diagnostics;
  platform::FixedClock clock{kTenTwenty};
  RecordingSpeaker speaker;
  platform::MemorySystemLog log;
};

TEST_F(RunDriverTest, ARunWithoutNewMessagesShowsTheStartAndTheEndLine) {
  writeHost(folder);
  EXPECT_EQ(run(), 0);
  // The start line fills all 80 columns, so the next item begins on a new line; the end line has
  // no line end after it.
  EXPECT_EQ(stream.bytes(), kStartLine + "\r\n" + endLineAt1020(" 0"));
  // The mark did not change, yet it has gained its leading blank: the finish rewrites the list
  // even when no message was new.
  EXPECT_EQ(dir.read("STOPLIST.CFG"), crlf({" 100", "FOO"}));
  // The configuration phase started a report; with no entry in it the finish removed it again.
  EXPECT_FALSE(dir.exists("STOP.OUT"));
  EXPECT_TRUE(speaker.tones.empty());
  EXPECT_GE(speaker.silenced, 1);
  EXPECT_EQ(diagnostics.bytes(), "");
}

TEST_F(RunDriverTest, TheEndLineCountsTheHeldMessages) {
  writeHost(folder, {{101, kHit}, {102, kHit}, {103, kHit}});
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(stream.bytes(), kStartLine + "\r\n103102101\r\n" + endLineAt1020(" 3"));
  // The new mark is the newest message screened, 103, although the pass reached that message first
  // and 101 last.
  EXPECT_EQ(dir.read("STOPLIST.CFG"), crlf({" 103", "FOO"}));
  EXPECT_TRUE(dir.exists("STOP.OUT"));
}

// Each case breaks the configuration at one file and expects that file's name on the console, the
// tone, exit status 0 and an untouched stop list.
TEST_F(RunDriverTest, ConfigurationFailuresNameTheFileAndEndTheRun) {
  // 4 + 55 + 1 = 60. With the 12 characters of STOPLIST.CFG the path has 72, and after the 19 of
  // "SRV>:Couldn't find " it would reach column 91, so the console puts it on the next line.
  const std::string longDirectory = "STOP" + std::string(55, 'D') + "\\";  // 60 characters
  struct Case {
    const char* name;
    std::function<void(const testing::HostFolder&)> host;
    std::string shownName;
    bool nameOnItsOwnLine;
  } const cases[] = {
      {"a missing parameter file", [](const testing::HostFolder&) {}, "PARMS.KV", false},
      {"a missing stop list names its full path",
       [](const testing::HostFolder& d) {
         // The line sets the stop list's folder although it begins with a semicolon, and the path
         // given in small letters is shown in capitals.
         d.parameters({";JARVOK_DIR=c:\\kv\\stop\\", "KV_SIGN=SYSOP", "MSG_FILE=MSGINFO.KV",
                       "MSG_DIR=MSG\\"});
         // The folder is made but left without a stop list, so the missing thing is the file and
         // not a part of its path.
         std::filesystem::create_directories(d.path() / "C" / "KV" / "STOP");
       },
       "C:\\KV\\STOP\\STOPLIST.CFG", false},
      {"a stop list path too long for the rest of the line goes on the next line",
       [&longDirectory](const testing::HostFolder& d) {
         const std::string directory = ";JARVOK_DIR=" + longDirectory;
         d.parameters({directory, "KV_SIGN=SYSOP", "MSG_FILE=MSGINFO.KV", "MSG_DIR=MSG\\"});
       },
       longDirectory + "STOPLIST.CFG", true},
      {"control bytes in the stop list path are shown escaped",
       [](const testing::HostFolder& d) {
         // The bytes 1B and 07 could clear a terminal or ring its bell. The expected name shows
         // each as four plain characters, \x1B and \x07, while the printable "[2J" between them
         // stays as it is.
         d.parameters({";JARVOK_DIR=\x1b[2J\x07\\", "KV_SIGN=SYSOP", "MSG_FILE=MSGINFO.KV",
                       "MSG_DIR=MSG\\"});
       },
       "\\x1B[2J\\x07\\STOPLIST.CFG", false},
      {"an empty stop list",
       [](const testing::HostFolder& d) {
         writeHost(d);
         // Written over the good list of writeHost: the file exists and can be read, but without
         // any line it does not count as a stop list.
         d.dir().write("STOPLIST.CFG", "");
       },
       "STOPLIST.CFG", false},
      {"a report that cannot be written names the report",
       [](const testing::HostFolder& d) {
         writeHost(d);
         // A folder of that name stands where the report should go, so the report cannot be opened
         // as a file. Parameters and stop list have loaded by then, which makes the report the
         // file in use.
         std::filesystem::create_directories(d.path() / "STOP.OUT");
       },
       "STOP.OUT", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::HostFolder caseHost(kLayout);
    const TempDir& host = caseHost.dir();
    testing::ScopedCurrentDir inHost(host.path());
    drives.map('C', (host / "C").string());
    c.host(caseHost);
    // The text "(none)" stands for a missing file, so the comparison after the run also notices a
    // stop list that the run created.
    const auto stopListBefore =
        host.exists("STOPLIST.CFG") ? host.read("STOPLIST.CFG") : std::string("(none)");
    platform::MemoryStream out;
    Console console(out);
    // A speaker for this case alone: the fixture's would gather the tones of all cases, and the
    // check for exactly one tone would fail from the second case on.
    RecordingSpeaker tone;
    EXPECT_EQ(runJarvok({fileSystem, drives, console, clock, tone, log}, diagnostics), 0);
    EXPECT_EQ(fileSystem.liveDescriptors(), 0);
    EXPECT_EQ(out.bytes(), kStartLine + "\r\nSRV>:Couldn't find " +
                               (c.nameOnItsOwnLine ? "\r\n" : "") + c.shownName +
                               "\r\nSRV>:Jarvok processing ended." + blanksOf(40) + "\r\n");
    EXPECT_EQ(tone.tones, (std::vector<std::pair<int, int>>{{2000, 2}}));
    EXPECT_GE(tone.silenced, 1);
    const auto stopListAfter =
        host.exists("STOPLIST.CFG") ? host.read("STOPLIST.CFG") : std::string("(none)");
    EXPECT_EQ(stopListAfter, stopListBefore);
  }
}

// There is no parameter file here, so the run fails at its first file. The report of an earlier
// run must survive, because a report is started only after the configuration has loaded.
TEST_F(RunDriverTest, AConfigurationFailureTouchesNoOtherFile) {
  dir.write("STOP.OUT", "an earlier report");
  EXPECT_EQ(run(), 0);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  // The whole listing is compared, so a file created by the run, of whatever name, fails the test
  // too.
  EXPECT_EQ(names, std::vector<std::string>{"STOP.OUT"});
  EXPECT_EQ(dir.read("STOP.OUT"), "an earlier report");
}

TEST_F(RunDriverTest, AFailureBeforeTheFirstRecordShowsNoMessageNumber) {
  writeHost(folder);
  // NODIR does not exist, which raises failure 76 when the index is first needed. The
  // configuration phase does not look at the index, so this is a simple way to make the screening
  // phase fail.
  dir.write("PARMS.KV", crlf({"KV_SIGN=SYSOP", "MSG_FILE=NODIR\\MSGINFO.KV", "MSG_DIR=MSG\\"}));
  EXPECT_EQ(run(), 0);
  // No record was read, so the digits are empty and the blank before them meets the one after
  // them: "Msg.#  Aborted". The bell comes before the line end, since the new line is begun by the
  // item that no longer fits on the full row.
  EXPECT_EQ(stream.bytes(),
            kStartLine + "\a\r\nError # 76 Msg.#  Aborted \r\n\r\n" + endLineAt1020(" 0"));
  // The leading blank shows that the finish ran after the failed pass; it stored the mark that was
  // loaded.
  EXPECT_EQ(dir.read("STOPLIST.CFG"), crlf({" 100", "FOO"}));
  EXPECT_FALSE(dir.exists("STOP.OUT"));
  // The tone belongs to configuration failures; a screening failure rings the bell instead.
  EXPECT_TRUE(speaker.tones.empty());
}

// The long row of nines is refused at its third digit, where 999 passes 254, so the sum never
// comes near an overflow. Leading zeros are allowed ("007" gives 7), while a blank or a sign on
// either side makes the whole value count as none.
TEST(FailureExitStatusTest, OnlyAWholeNumberFrom1To254IsTaken) {
  struct Case {
    const char* value;
    int status;
  } const cases[] = {
      {nullptr, 0}, {"", 0},   {"1", 1},  {"254", 254}, {"0", 0},   {"255", 0},
      {"-1", 0},    {" 1", 0}, {"1 ", 0}, {"0x10", 0},  {"007", 7}, {"99999999999999999999", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failureExitStatus(c.value), c.status) << (c.value ? c.value : "(unset)");
  }
}

// A service that asks for it sees every run that ended with a failure line by its exit status,
// whichever phase failed; a run without one, and a run of the host (which asks for nothing),
// ends with 0; a failure inside a failure handling stays 255.
TEST_F(RunDriverTest, ARunThatFailedEndsWithTheExitStatusTheServiceAskedFor) {
  struct Case {
    const char* name;
    // Gets the file system as well as the folder, because the case of the finish needs an injected
    // fault and not just a bad file.
    std::function<void(const testing::HostFolder&, testing::FaultyFileSystem&)> set;
    int status;
  } const cases[] = {
      {"no failure",
       [](const testing::HostFolder& h, auto&) {
         writeHost(h, {{101, kHit}});
       },
       0},
      {"configuration", [](const testing::HostFolder&, auto&) {}, 3},
      {"screening",
       [](const testing::HostFolder& h, auto&) {
         // Parameters and stop list are good, so the configuration succeeds and the index in the
         // missing folder NODIR fails the pass.
         h.parameters({"KV_SIGN=SYSOP", "MSG_FILE=NODIR\\MSGINFO.KV", "MSG_DIR=MSG\\"});
         h.stopList("100", {"FOO"});
       },
       3},
      {"finish",
       [](const testing::HostFolder& h, testing::FaultyFileSystem& fs) {
         writeHost(h);
         // The fault strikes once, so the repeated finish succeeds. The run still counts as
         // failed: `failed` is set with the first failure and not taken back.
         fs.inject({.kinds = {FileOp::exchangeAt}, .file = "STOPLIST.CFG", .error = EIO});
       },
       3},
  };
  for (const Case& c : cases) {
    // With 0 asked for, the same failures must end with 0, as the host expects.
    for (const int asked : {0, 3}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", asked for " << asked);
      const testing::HostFolder caseHost(kLayout);
      testing::ScopedCurrentDir inHost(caseHost.path());
      // A fault left from the case before would strike in this one as well.
      fileSystem.clearFaults();
      c.set(caseHost, fileSystem);
      platform::MemoryStream out;
      Console console(out);
      Platform platform{fileSystem, drives, console, clock, speaker, log};
      // Set by name, since failureStatus is the last member and a braced list would have to fill
      // in the lock wait and the user first.
      platform.failureStatus = asked;
      EXPECT_EQ(runJarvok(platform, diagnostics), asked == 0 ? 0 : c.status);
    }
  }
  fileSystem.clearFaults();
  writeHost(folder);
  dir.write("PARMS.KV", crlf({"KV_SIGN=SYSOP", "MSG_FILE=NODIR\\MSGINFO.KV", "MSG_DIR=MSG\\"}));
  // The screening failure rings the bell, which breaks the console for good in the middle of the
  // handling; the status is then 255, whatever the service asked for.
  FailingStream broken("\a", true);
  Console console(broken);
  Platform platform{fileSystem, drives, console, clock, speaker, log};
  platform.failureStatus = 3;
  EXPECT_EQ(runJarvok(platform, diagnostics), 255);
}

TEST_F(RunDriverTest, AScreeningFailureKeepsTheHighWaterMarkSoTheNextRunScreensTheRest) {
  writeHost(folder, {{101, kHit}, {102, kHit}});
  // Message 102 is newer and therefore screened and held first; the pass then breaks off at 101.
  // Both ways of opening are covered, and the fault stays until it is cleared.
  fileSystem.inject({.kinds = {FileOp::open, FileOp::openAt},
                     .file = "KV101.MSG",
                     .times = Fault::kAlways,
                     .error = EIO});
  EXPECT_EQ(run(), 0);
  // The count is 0 although 102 was held, because the handling of a screening failure sets
  // heldCount back.
  EXPECT_EQ(stream.bytes(),
            kStartLine + "\r\n102101\aError # 57 Msg.# 101 Aborted \r\n\r\n" + endLineAt1020(" 0"));
  // Storing 102 here would hide 101 from later runs, as it would then lie below the mark.
  EXPECT_EQ(dir.read("STOPLIST.CFG"), crlf({" 100", "FOO"}));
  ASSERT_TRUE(dir.exists("STOP.OUT"));
  EXPECT_NE(dir.read("STOP.OUT").find("Msg.# 102"), std::string::npos);
  const std::string index = dir.read("MSGINFO.KV");
  ASSERT_EQ(index.size(), 3 * 272u);
  // Records are 272 bytes long and stand in the order 1, 101, 102. Message 102 is the third, so
  // the byte checked is 544 + 3 = 547; that of message 101 is 272 + 3 = 275.
  EXPECT_EQ(index[2 * 272 + 3], 1) << "message 102 is held";
  EXPECT_EQ(index[1 * 272 + 3], 0) << "message 101 is not";

  fileSystem.clearFaults();
  platform::MemoryStream second;
  Console console(second);
  EXPECT_EQ(run(console), 0);
  // Message 102 is above the mark of 100 again, but it is already held: neither its number nor the
  // count shows it, and the run screens 101 alone.
  EXPECT_EQ(second.bytes(), kStartLine + "\r\n101\r\n" + endLineAt1020(" 1"));
  // This pass reached its end, so the mark moves past both messages, to 102.
  EXPECT_EQ(dir.read("STOPLIST.CFG"), crlf({" 102", "FOO"}));
}

// Each error line stands for one failed try. A lasting fault gives two, after which the steps
// behind the failing one still run; a single fault gives one, and the repeated finish does all its
// steps.
TEST_F(RunDriverTest, FailuresInTheFinishRepeatItOnceThenPassTheFailingStepOver) {
  // No message is new in this host, so no number stands between "Msg.# " and " Aborted". The line
  // leaves the cursor at the start of a row, which is why a second error line follows its bell
  // without a line end before it.
  const std::string errorLine = "Error # 57 Msg.#  Aborted \r\n\r\n";
  struct Case {
    const char* name;
    FileOp call;
    const char* file;
    std::int64_t times;  // how often the call fails
    std::string console;
    // "100" without the blank means that the list was never replaced; " 100" means that one of the
    // two tries succeeded.
    std::string stopList;
    // True when the removal itself keeps failing. A stop list that cannot be rewritten does not
    // keep the report, since the second finish passes over that step and goes on to the removal.
    bool reportLeft;
  } const cases[] = {
      {"a stop list that can never be rewritten", FileOp::exchangeAt, "STOPLIST.CFG",
       Fault::kAlways, kStartLine + "\a\r\n" + errorLine + "\a" + errorLine + endLineAt1020(" 0"),
       crlf({"100", "FOO"}), false},
      {"a stop list rewrite that fails once", FileOp::exchangeAt, "STOPLIST.CFG", 1,
       kStartLine + "\a\r\n" + errorLine + endLineAt1020(" 0"), crlf({" 100", "FOO"}), false},
      {"a report that can never be removed", FileOp::unlink, "STOP.OUT", Fault::kAlways,
       kStartLine + "\a\r\n" + errorLine + "\a" + errorLine + endLineAt1020(" 0"),
       crlf({" 100", "FOO"}), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::HostFolder caseHost(kLayout);
    const TempDir& host = caseHost.dir();
    testing::ScopedCurrentDir inHost(host.path());
    writeHost(caseHost);
    fileSystem.inject({.kinds = {c.call}, .file = c.file, .times = c.times, .error = EIO});
    platform::MemoryStream out;
    Console console(out);
    EXPECT_EQ(run(console), 0);
    EXPECT_EQ(out.bytes(), c.console);
    EXPECT_EQ(host.read("STOPLIST.CFG"), c.stopList);
    EXPECT_EQ(host.exists("STOP.OUT"), c.reportLeft);
    // The lasting faults would otherwise reach into the next case.
    fileSystem.clearFaults();
  }
}

// A close that fails is a failure even for a file that was only read: the parameter file and the
// stop list end the configuration, the index the screening pass (the mark is kept).
TEST_F(RunDriverTest, AFailingCloseOfAFileOnlyReadIsAFailureOfItsPhase) {
  // The leading line end belongs to the start line, which fills its row.
  const std::string couldNotFind = "\r\nSRV>:Couldn't find ";
  const std::string ended = "\r\nSRV>:Jarvok processing ended." + blanksOf(40) + "\r\n";
  const std::string errorLine = "Error # 57 Msg.#  Aborted \r\n\r\n";
  struct Case {
    const char* file;
    // Counts the closes of this one file from the start of the run, so the cases for the index
    // depend on how often the program opens and closes it before and while it screens.
    std::int64_t nth;  // the close of that file that fails
    std::string console;
    std::string stopList;
  } const cases[] = {
      {"PARMS.KV", 1, kStartLine + couldNotFind + "PARMS.KV" + ended, crlf({"100", "FOO"})},
      {"STOPLIST.CFG", 1, kStartLine + couldNotFind + "STOPLIST.CFG" + ended, crlf({"100", "FOO"})},
      // The index's length is read twice before the first record.
      {"MSGINFO.KV", 1, kStartLine + "\a\r\n" + errorLine + endLineAt1020(" 0"),
       crlf({" 100", "FOO"})},
      {"MSGINFO.KV", 2, kStartLine + "\a\r\n" + errorLine + endLineAt1020(" 0"),
       crlf({" 100", "FOO"})},
      {"MSGINFO.KV", 3,
       kStartLine + "\r\n102\aError # 57 Msg.# 102 Aborted \r\n\r\n" + endLineAt1020(" 0"),
       crlf({" 100", "FOO"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.file << ", close " << c.nth);
    const testing::HostFolder caseHost(kLayout);
    const TempDir& host = caseHost.dir();
    testing::ScopedCurrentDir inHost(host.path());
    // The newest message has no hit, so the failure while the pass is at 102 comes before any
    // hold. The report is still empty and the finish removes it, and 101, which has a hit, is not
    // reached.
    writeHost(caseHost, {{101, kHit}, {102, kNoHit}});
    fileSystem.inject({.kinds = {FileOp::close}, .file = c.file, .nth = c.nth, .error = EIO});
    platform::MemoryStream out;
    Console console(out);
    EXPECT_EQ(run(console), 0);
    EXPECT_EQ(testing::visible(out.bytes()), testing::visible(c.console));
    // The first two cases end the run before anything is rewritten ("100"); in the cases of the
    // index the finish runs and stores the loaded mark (" 100").
    EXPECT_EQ(host.read("STOPLIST.CFG"), c.stopList);
    EXPECT_FALSE(host.exists("STOP.OUT"));
    EXPECT_EQ(fileSystem.liveDescriptors(), 0);
    fileSystem.clearFaults();
  }
}

// ---- One run per stop list at a time --------------------------------------------------------

// Another run holds the lock of the stop list's folder for longer than this run waits: this one
// ends as a configuration failure of the stop list, having changed nothing at all.
TEST_F(RunDriverTest, ARunThatCannotGetTheLockEndsAsAConfigurationFailureAndChangesNothing) {
  writeHost(folder, {{101, kHit}});
  dir.write("STOP.OUT", "the other run's report\r\n");
  const std::string index = dir.read("MSGINFO.KV");
  // A flock lock belongs to the open file description, so this separate open of the folder
  // conflicts with the run's own, although both are in one process.
  const int other = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // LOCK_NB makes the test fail at once, where a blocking call could hang, if the lock is taken
  // already.
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  Console console(stream);
  // Waits 30 milliseconds in place of the default, so that the test need not sit through the full
  // wait.
  EXPECT_EQ(
      runJarvok({fileSystem, drives, console, clock, speaker, log, std::chrono::milliseconds(30)},
                diagnostics),
      0);
  ::close(other);
  EXPECT_EQ(stream.bytes(), kStartLine + "\r\nSRV>:Couldn't find STOPLIST.CFG\r\nSRV>:Jarvok " +
                                "processing ended." + blanksOf(40) + "\r\n");
  EXPECT_EQ(dir.read("STOPLIST.CFG"), crlf({"100", "FOO"}));
  EXPECT_EQ(dir.read("MSGINFO.KV"), index);
  EXPECT_EQ(dir.read("STOP.OUT"), "the other run's report\r\n");
  // Stronger than comparing the files: the run must not even have opened one for writing.
  EXPECT_FALSE(fileSystem.anyWritingOpen());
  EXPECT_EQ(fileSystem.liveDescriptors(), 0);
}

// A run that had to wait came right after another, whose report the host has not taken in yet:
// it keeps that report, adds its own entries after it and does not remove it.
TEST_F(RunDriverTest, ARunThatWaitedKeepsTheReportTheRunBeforeItLeft) {
  // An arbitrary entry of an earlier run; the test compares its bytes and does not need them to
  // match a message of this host.
  const std::string earlier =
      "SP SYSOP < SYSOP\r\nJarvok Files found report >\r\n\r\n\r\nTitle: x\r\n";
  for (const bool withNewHit : {false, true}) {
    SCOPED_TRACE(withNewHit ? "with a hit of its own" : "without a hit of its own");
    const testing::HostFolder caseHost(kLayout);
    testing::ScopedCurrentDir inHost(caseHost.path());
    writeHost(caseHost, {{101, withNewHit ? kHit : kNoHit}});
    caseHost.dir().write("STOP.OUT", earlier);
    // The first two tries for the lock find it taken and the third gets it, so the run has waited
    // without a second process being involved.
    fileSystem.inject({.kinds = {FileOp::flock}, .times = 2, .error = EWOULDBLOCK});
    platform::MemoryStream out;
    Console console(out);
    EXPECT_EQ(run(console), 0);
    fileSystem.clearFaults();
    const std::string report = caseHost.dir().read("STOP.OUT");
    // The kept report counts as one entry when the finish decides on its removal: without a hit
    // that makes 0 + 1 = 1, so the file stays.
    EXPECT_TRUE(report.starts_with(earlier)) << testing::visible(report);
    // One check for both cases: the entry for 101 must be there with a hit and must be missing
    // without one.
    EXPECT_EQ(report.find("Msg.# 101") != std::string::npos, withNewHit);
  }
  // Without a report left behind, a run that waited starts one as usual, and removes it unused.
  fileSystem.inject({.kinds = {FileOp::flock}, .times = 1, .error = EWOULDBLOCK});
  writeHost(folder);
  EXPECT_EQ(run(), 0);
  EXPECT_FALSE(dir.exists("STOP.OUT"));
}

// A host cursor on row 24 comes back on row 25 with its column kept; the other positions come back
// unchanged. A host on row 25 also has its screen scrolled up by one row.
TEST_F(RunDriverTest, TheCursorGoesBackWhereTheHostLeftIt) {
  struct Case {
    platform::CursorPosition host;
    platform::CursorPosition restored;
    int scrolls;
  } const cases[] = {
      {{10, 5}, {10, 5}, 0},
      {{1, 80}, {1, 80}, 0},
      {{24, 3}, {25, 3}, 0},
      {{25, 7}, {25, 7}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "host cursor " << c.host.row << "," << c.host.column);
    const testing::HostFolder caseHost(kLayout);
    const TempDir& host = caseHost.dir();
    testing::ScopedCurrentDir inHost(host.path());
    writeHost(caseHost);
    platform::MemoryScreen screen;
    // The two marks show whether the screen moved: after one scroll HOST, written on row 24,
    // stands on row 23 in place of ABOVE. They are written before the host's cursor is set,
    // because writing moves it.
    screen.moveCursor({23, 1});
    screen.writeAtCursor("ABOVE");
    screen.moveCursor({24, 1});
    screen.writeAtCursor("HOST");
    screen.moveCursor(c.host);
    Console console(screen);
    EXPECT_EQ(run(console), 0);
    // The end line has 79 characters, so the last column of the 80 keeps a blank.
    EXPECT_EQ(screen.row(24), endLineAt1020(" 0") + " ");
    EXPECT_EQ(screen.row(23).substr(0, 5), c.scrolls == 0 ? "ABOVE" : "HOST ");
    EXPECT_EQ(screen.scrolls(), c.scrolls);
    EXPECT_EQ(screen.readCursor().row, c.restored.row);
    EXPECT_EQ(screen.readCursor().column, c.restored.column);
    // The last step of the finish restores the cursor and then calls the console's finish(), which
    // is what the screen reports here.
    EXPECT_TRUE(screen.finished());
  }
}

// The start line is written on row 24. The wrap after its 80 characters and the ends of the two
// failure lines scroll three times, so it ends on row 24 - 3 = 21, with the failure lines on 22
// and 23 and row 24 blank.
TEST_F(RunDriverTest, OnAScreenTheFailureLinesScrollUpFromRow24) {
  platform::MemoryScreen screen;
  screen.moveCursor({10, 5});
  Console console(screen);
  EXPECT_EQ(run(console), 0);
  EXPECT_EQ(screen.row(21), kStartLine);
  EXPECT_EQ(screen.row(22).substr(0, 28), "SRV>:Couldn't find PARMS.KV ");
  // The line has 29 characters of text and 40 blanks of its own; the other 11 of the 51 blanks are
  // the rest of the row.
  EXPECT_EQ(screen.row(23), "SRV>:Jarvok processing ended." + blanksOf(51));
  EXPECT_EQ(screen.row(24), blanksOf(80));
  EXPECT_EQ(screen.scrolls(), 3);
  EXPECT_EQ(screen.readCursor().row, 10);
  EXPECT_EQ(screen.readCursor().column, 5);
  EXPECT_TRUE(screen.finished());
}

TEST_F(RunDriverTest, AFailureInsideAFailureHandlingEndsTheRunWith255) {
  // The console breaks for good: the last line goes to the diagnostics stream.
  struct Case {
    const char* name;
    // False leaves the folder empty, so the missing parameter file raises 53; true gives a host
    // whose index folder is missing, which raises 76.
    bool host;
    std::string trigger;
    std::string stopped;
    std::string stopList;
  } const cases[] = {
      {"the console fails while the configuration failure is shown", false, "Couldn't",
       "SRV>:Jarvok stopped: Error # 57 while handling Error # 53 \n", "(none)"},
      {"the console fails while the screening failure is shown", true, "\a",
       "SRV>:Jarvok stopped: Error # 57 while handling Error # 76 \n", crlf({"100", "FOO"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::HostFolder caseHost(kLayout);
    const TempDir& host = caseHost.dir();
    testing::ScopedCurrentDir inHost(host.path());
    if (c.host) {
      writeHost(caseHost);
      host.write("PARMS.KV",
                 crlf({"KV_SIGN=SYSOP", "MSG_FILE=NODIR\\MSGINFO.KV", "MSG_DIR=MSG\\"}));
    }
    // Stays broken, so the line of the stopped run cannot go to the console either and has to
    // reach `last`.
    FailingStream out(c.trigger, true);
    Console console(out);
    platform::MemoryStream last;
    RecordingSpeaker tone;
    EXPECT_EQ(runJarvok({fileSystem, drives, console, clock, tone, log}, last), 255);
    EXPECT_EQ(fileSystem.liveDescriptors(), 0);
    EXPECT_EQ(out.bytes().substr(0, 80), kStartLine);
    // After a failed handling the finish is not run, so there is no end line and, as checked
    // below, no rewritten stop list.
    EXPECT_EQ(out.bytes().find("SRV>:Jarvok ran at"), std::string::npos);
    // Ends in a bare line feed, unlike the console's CR and LF, and names the later failure first:
    // 57 is the broken console, the other number is the failure being handled.
    EXPECT_EQ(last.bytes(), c.stopped);
    EXPECT_GE(tone.silenced, 1);
    EXPECT_EQ(host.exists("STOPLIST.CFG") ? host.read("STOPLIST.CFG") : "(none)", c.stopList);
  }
}

TEST_F(RunDriverTest, AFailingHandlingIsReportedOnTheConsoleWhenItStillWorks) {
  // The stream only fails the bell: the line of the stopped run can still be shown.
  writeHost(folder);
  dir.write("PARMS.KV", crlf({"KV_SIGN=SYSOP", "MSG_FILE=NODIR\\MSGINFO.KV", "MSG_DIR=MSG\\"}));
  // With staysBroken false the bell alone is lost. The handling has failed all the same, so the
  // status is 255, but the console can still show why and the diagnostics stay empty.
  FailingStream out("\a", false);
  Console console(out);
  EXPECT_EQ(run(console), 255);
  EXPECT_EQ(out.bytes(),
            kStartLine + "\r\nSRV>:Jarvok stopped: Error # 57 while handling Error # 76 \r\n");
  EXPECT_EQ(diagnostics.bytes(), "");
}

// Two failures in a row: writing the entry for 101 fails the pass, and closing the report while
// that failure is handled fails the handling. Both are 57, so the stop line shows the same number
// twice.
TEST_F(RunDriverTest, AReportThatCannotBeClosedWhileItsFailureIsHandledEndsTheRunWith255) {
  writeHost(folder, {{101, kHit}});
  // The header goes in; then every write and close of the report fails.
  int reportOpens = 0;
  // The rule is asked at each file call and gives the error to raise, or 0 to let the call
  // through. The first open of the report is for the header; from the second on, for the entry,
  // writes and closes fail.
  fileSystem.rule = [&reportOpens](const testing::FileCall& call) {
    if (!call.path.ends_with("STOP.OUT")) return 0;
    if (call.op == FileOp::open) ++reportOpens;
    const bool writes = call.op == FileOp::write || call.op == FileOp::pwrite;
    return reportOpens >= 2 && (writes || call.op == FileOp::close) ? EIO : 0;
  };
  EXPECT_EQ(run(), 255);
  fileSystem.clearFaults();
  // The number 101 is alone on its row, so the stopped run begins a fresh line before its message.
  EXPECT_EQ(stream.bytes(),
            kStartLine +
                "\r\n101\r\nSRV>:Jarvok stopped: Error # 57 while handling Error # 57 "
                "\r\n");
  EXPECT_EQ(diagnostics.bytes(), "");
  EXPECT_EQ(dir.read("STOPLIST.CFG"), crlf({"100", "FOO"})) << "the run stopped before the rewrite";
  EXPECT_GE(speaker.silenced, 1);
}

TEST_F(RunDriverTest, AnExceptionThatIsNoFailureEndsTheRunWith255) {
  // A fault of the program itself, here a console that throws something else than a failure.
  class FaultyStream final : public platform::Stream {
   public:
    void write(std::string_view bytes) override {
      // The text "ran at" occurs in the end line alone, so the fault strikes late in the finish.
      // The driver's attempt() catches failures and lack of memory, not a logic_error, so the
      // finish is not repeated and the exception goes straight to runJarvok.
      if (bytes.find("ran at") != std::string_view::npos) throw std::logic_error("fault");
      bytes_.append(bytes);
    }
    std::string bytes_;
  } out;
  writeHost(folder);
  Console console(out);
  EXPECT_EQ(run(console), 255);
  // The stream still takes other text, so the line about the fault reaches the console itself.
  EXPECT_EQ(out.bytes_, kStartLine + "\r\nSRV>:Jarvok stopped: internal fault\r\n");
  EXPECT_GE(speaker.silenced, 1);
}

// The log lines of a run, each with its priority.
using LogLine = platform::MemorySystemLog::Line;
constexpr auto kInfo = platform::LogPriority::info;
constexpr auto kWarning = platform::LogPriority::warning;
constexpr auto kError = platform::LogPriority::error;

// The user is empty because these runs are given no RunUser.
std::string startLogOf(const std::string& folder) {
  return "start folder=\"" + folder + "\" version=V2.13Ca user=\"\"";
}

// Holds are logged in the order of the pass, newest first, so 103 comes before 101. Message 104
// has an empty body: it is not counted in screened=3, yet the new mark moves up to it.
TEST_F(RunDriverTest, TheLogRecordsTheStartEachHoldAsItIsHeldAndTheEnd) {
  writeHost(folder, {{101, kHit}, {102, kNoHit}, {103, kHit}, {104, ""}});
  // Asked of the same function the run uses, so the path has the same spelling in the expected
  // lines as in the log.
  const std::string here = platform::currentDirectory();
  EXPECT_EQ(run(), 0);
  const std::string held = R"( FROM="N0CALL" TO="ALL" ENTRY=1 STRING="FOO" PLACE=Text POS=7 )"
                           R"(TITLE="hello")";
  EXPECT_EQ(log.lines(),
            (std::vector<LogLine>{
                {kInfo, startLogOf(here)},
                {kInfo, "held 103" + held},
                {kInfo, "held 101" + held},
                {kInfo, "end folder=\"" + here +
                            R"(" screened=3 held=2 high-water=100 new-high-water=104)"}}));
}

// A root run that may not go on opens no file of the folder and ends as a configuration-phase
// failure naming the parameter file it did not read; why goes to the log and standard error.
TEST_F(RunDriverTest, ARefusedRunOpensNothingAndEndsTheConfigurationPhase) {
  writeHost(folder, {{101, kHit}});
  const std::string stopListBefore = dir.read("STOPLIST.CFG");
  const std::string here = platform::currentDirectory();
  Console console(stream);
  // The run is refused because the second text is not empty; the name root by itself refuses
  // nothing.
  const platform::RunUser refused{"root", "refusing to run as root: every user may write it"};
  // The lock wait is given its default value here just to reach the member after it, the user. The
  // platform keeps a pointer, so `refused` must live until the run has ended.
  EXPECT_EQ(runJarvok({fileSystem, drives, console, clock, speaker, log, kFolderLockWait, &refused},
                      diagnostics),
            0);
  // Only the log's lookup of the parameter file's name for its failure line reaches the folder.
  for (const auto& call : fileSystem.calls()) {
    EXPECT_NE(call.op, testing::FileOp::open) << call.path;
    EXPECT_NE(call.op, testing::FileOp::openAt) << call.path;
  }
  EXPECT_EQ(stream.bytes(), kStartLine + "\r\nSRV>:Couldn't find PARMS.KV\r\n" +
                                "SRV>:Jarvok processing ended." + blanksOf(40) + "\r\n");
  EXPECT_EQ(diagnostics.bytes(), "jarvok: refusing to run as root: every user may write it\n");
  EXPECT_EQ(speaker.tones, (std::vector<std::pair<int, int>>{{kToneHertz, kToneClockTicks}}));
  EXPECT_EQ(dir.read("STOPLIST.CFG"), stopListBefore);
  EXPECT_FALSE(dir.exists("STOP.OUT"));
  // The reason has a line of its own before the usual failure line, whose error text comes from
  // the EPERM that the refusal raises. Both marks are "-" because no stop list was loaded.
  EXPECT_EQ(log.lines(),
            (std::vector<LogLine>{
                {kInfo, "start folder=\"" + here + R"(" version=V2.13Ca user="root")"},
                {kError, "refused folder=\"" + here +
                             R"(" reason="refusing to run as root: every user may write it")"},
                {kError, R"(failure 75 PHASE=configuration KIND="path/file access error" )"
                         R"(ROLE="the parameter file" DOS="PARMS.KV" PATH=")" +
                             here + R"(/PARMS.KV" ERROR="Operation not permitted")"},
                {kInfo, "end folder=\"" + here +
                            R"(" screened=0 held=0 high-water=- )"
                            R"(new-high-water=-)"}}));
}

// An expected log line with the host folder in place of each "<dir>".
std::string inFolder(std::string text, const std::string& folder) {
  // Five is the length of "<dir>". The search starts again from the front after each replacement,
  // so `folder` must not contain "<dir>" itself or the loop would not end.
  for (std::size_t at; (at = text.find("<dir>")) != std::string::npos;) text.replace(at, 5, folder);
  return text;
}

// A run that screens less than the sysop meant says so in the log, and only there: new messages
// without their body file (a message folder named without its trailing backslash finds none), a
// mark above the newest message. The console's bytes stay the host's.
TEST_F(RunDriverTest, ARunThatScreensLessThanMeantWarnsInTheLog) {
  // In the first case the folder and the file name are simply joined, so MSG and KV106.MSG give
  // MSGKV106.MSG and no body is found. The warning counts all six messages but lists the first
  // five, and the mark still moves to 106. In the second case nothing lies above 2000, and the new
  // mark comes down to the newest message, 106.
  struct Case {
    const char* name;
    const char* messageDirectory;
    std::string mark;
    std::string console;
    std::string warning;  // <dir> stands for the host folder
    std::string end;
  };
  const std::vector<Case> cases = {
      {"the message folder without its backslash", "MSG_DIR=MSG", "100",
       kStartLine + "\r\n106105104103102101\r\n" + endLineAt1020(" 0"),
       R"(missing-bodies count=6 first="106 105 104 103 102" MSG_DIR="MSG" DOS="MSGKV106.MSG" )"
       R"(PATH="<dir>/MSGKV106.MSG")",
       R"(end folder="<dir>" screened=0 held=0 high-water=100 new-high-water=106)"},
      {"the mark above the newest message", "MSG_DIR=MSG\\", "2000",
       kStartLine + "\r\n" + endLineAt1020(" 0"), "mark-above-newest high-water=2000 newest=106",
       R"(end folder="<dir>" screened=0 held=0 high-water=2000 new-high-water=106)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::HostFolder caseHost(kLayout);
    testing::ScopedCurrentDir inHost(caseHost.path());
    writeHost(
        caseHost,
        {{101, kHit}, {102, kHit}, {103, kNoHit}, {104, kNoHit}, {105, kNoHit}, {106, kNoHit}});
    // Replaces the parameter file that writeHost made; the bodies stay in MSG, so what hides them
    // is the missing backslash.
    caseHost.parameters({"KV_SIGN=SYSOP", "MSG_FILE=MSGINFO.KV", c.messageDirectory});
    caseHost.stopList(c.mark, {"FOO"});
    const std::string here = platform::currentDirectory();
    platform::MemorySystemLog caseLog;
    platform::MemoryStream out;
    Console console(out);
    EXPECT_EQ(runJarvok({fileSystem, drives, console, clock, speaker, caseLog}, diagnostics), 0);
    EXPECT_EQ(out.bytes(), c.console);
    // Comparing the whole log shows that the warning comes between start and end and that there is
    // no second one.
    EXPECT_EQ(caseLog.lines(), (std::vector<LogLine>{{kInfo, startLogOf(here)},
                                                     {kWarning, inFolder(c.warning, here)},
                                                     {kInfo, inFolder(c.end, here)}}));
  }
}

// A fault rule that refuses every open of `name` for writing, as for a file its user may not write.
std::function<int(const testing::FileCall&)> refuseWritingOpensOf(const std::string& name) {
  // The name is captured by value, because the function returned outlives the argument.
  return [name](const testing::FileCall& call) {
    // Takes the bare name or the name after a slash, so a longer file name that merely ends in the
    // same letters is not hit.
    const bool isFile = call.path == name || call.path.ends_with("/" + name);
    // Opens for reading go through, so the pass can read the index and fails only when a hold
    // wants to change it.
    return (call.op == FileOp::open || call.op == FileOp::openAt) && isFile && call.writes()
               ? EACCES
               : 0;
  };
}

// Each failure names the file it struck, whichever file was worked on before it: the body before
// the hold and before the next index record, the stop list before the report's removal.
TEST_F(RunDriverTest, EachFailureIsLoggedWithItsPhaseFileAndSystemError) {
  // A case breaks the run by a missing stop list, a single fault or a rule, and lists the log
  // lines expected after the start line. Failures in the configuration and in the finish are
  // logged as errors, those in the screening as warnings.
  struct Case {
    const char* name;
    std::vector<Message> messages;
    bool withStopList;
    std::optional<testing::Fault> fault;
    std::vector<LogLine> afterStart;  // <dir> stands for the host folder
    // Empty unless a case gives one, so most cases run without a rule.
    std::function<int(const testing::FileCall&)> rule{};
  };
  // held=1 stays in the log although the console's count went back to 0: the log has a count of
  // its own, raised at each hold. Both marks are 100, since the failed pass does not move the
  // mark.
  const std::string endOfFailedPass = R"(end folder="<dir>" screened=1 held=1 high-water=100 )"
                                      R"(new-high-water=100)";
  const std::string heldLine = R"(held 101 FROM="N0CALL" TO="ALL" ENTRY=1 STRING="FOO" )"
                               R"(PLACE=Text POS=7 TITLE="hello")";
  // Two expectations show the order of work: a body counts as screened before its hold is tried
  // (screened=1 held=0), and the hold is logged before its report entry is written. In the last
  // case the pass had ended, so the new mark is 101 in spite of the failed finish.
  const std::vector<Case> cases = {
      {"the stop list is missing",
       {},
       false,
       std::nullopt,
       {{kError, R"(failure 53 PHASE=configuration KIND="file not found" ROLE="the stop list" )"
                 R"(DOS="STOPLIST.CFG" PATH="<dir>/STOPLIST.CFG" )"
                 R"(ERROR="No such file or directory")"},
        {kInfo, R"(end folder="<dir>" screened=0 held=0 high-water=- new-high-water=-)"}}},
      {"a body cannot be read",
       {{101, kHit}, {102, kHit}},
       true,
       testing::Fault{.kinds = {FileOp::open, FileOp::openAt},
                      .file = "KV101.MSG",
                      .times = Fault::kAlways,
                      .error = EIO},
       {{kInfo, R"(held 102 FROM="N0CALL" TO="ALL" ENTRY=1 STRING="FOO" PLACE=Text POS=7 )"
                R"(TITLE="hello")"},
        {kWarning, R"(failure 57 PHASE=screening KIND="device I/O error" )"
                   R"(ROLE="the message body" DOS="MSG\\KV101.MSG" PATH="<dir>/MSG/KV101.MSG" )"
                   R"(ERROR="Input/output error")"},
        {kInfo, endOfFailedPass}}},
      {"the stop list cannot be replaced once",
       {},
       true,
       testing::Fault{.kinds = {FileOp::exchangeAt}, .file = "STOPLIST.CFG", .error = EIO},
       {{kError, R"(failure 57 PHASE=finish KIND="device I/O error" ROLE="the stop list" )"
                 R"(DOS="STOPLIST.CFG" PATH="<dir>/STOPLIST.CFG" ERROR="Input/output error")"},
        {kInfo, R"(end folder="<dir>" screened=0 held=0 high-water=100 new-high-water=100)"}}},
      {"the hold cannot open the index for writing: the index, not the body just read",
       {{101, kHit}},
       true,
       std::nullopt,
       {{kWarning, R"(failure 75 PHASE=screening KIND="path/file access error" )"
                   R"(ROLE="the message index" DOS="MSGINFO.KV" PATH="<dir>/MSGINFO.KV" )"
                   R"(ERROR="Permission denied")"},
        {kInfo, R"(end folder="<dir>" screened=1 held=0 high-water=100 new-high-water=100)"}},
       refuseWritingOpensOf("MSGINFO.KV")},
      {"the report entry cannot be written: the report, not the index just held",
       {{101, kHit}},
       true,
       testing::Fault{.kinds = {FileOp::write}, .file = "STOP.OUT", .error = ENOSPC},
       {{kInfo, heldLine},
        {kWarning, R"(failure 61 PHASE=screening KIND="disk full" ROLE="the report" )"
                   R"(DOS="STOP.OUT" PATH="<dir>/STOP.OUT" ERROR="No space left on device")"},
        {kInfo, endOfFailedPass}}},
      {"an index record cannot be read after a body was: the index",
       {{101, kNoHit}, {102, kNoHit}},
       true,
       testing::Fault{.kinds = {FileOp::pread}, .file = "MSGINFO.KV", .nth = 2, .error = EIO},
       {{kWarning, R"(failure 57 PHASE=screening KIND="device I/O error" )"
                   R"(ROLE="the message index" DOS="MSGINFO.KV" PATH="<dir>/MSGINFO.KV" )"
                   R"(ERROR="Input/output error")"},
        {kInfo, R"(end folder="<dir>" screened=1 held=0 high-water=100 new-high-water=100)"}}},
      {"the empty report cannot be removed: the report, not the stop list just replaced",
       {{101, kNoHit}},
       true,
       testing::Fault{.kinds = {FileOp::unlink}, .file = "STOP.OUT", .error = EIO},
       {{kError, R"(failure 57 PHASE=finish KIND="device I/O error" ROLE="the report" )"
                 R"(DOS="STOP.OUT" PATH="<dir>/STOP.OUT" ERROR="Input/output error")"},
        {kInfo, R"(end folder="<dir>" screened=1 held=0 high-water=100 new-high-water=101)"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::HostFolder caseHost(kLayout);
    testing::ScopedCurrentDir inHost(caseHost.path());
    writeHost(caseHost, c.messages);
    // Removed after writeHost has made it, so the missing stop list is the one difference from a
    // good host.
    if (!c.withStopList) std::filesystem::remove(caseHost.path() / "STOPLIST.CFG");
    const std::string here = platform::currentDirectory();
    fileSystem.clearFaults();
    if (c.fault) fileSystem.inject(*c.fault);
    // Assigned in each case, also when empty, so that the rule of an earlier case does not carry
    // over.
    fileSystem.rule = c.rule;
    platform::MemorySystemLog caseLog;
    platform::MemoryStream out;
    Console console(out);
    EXPECT_EQ(runJarvok({fileSystem, drives, console, clock, speaker, caseLog}, diagnostics), 0);
    std::vector<LogLine> expected = {{kInfo, startLogOf(here)}};
    // Taken by copy, since the folder is put into the text and the table of cases is const.
    for (LogLine line : c.afterStart) {
      line.text = inFolder(line.text, here);
      expected.push_back(line);
    }
    EXPECT_EQ(caseLog.lines(), expected);
  }
}

TEST_F(RunDriverTest, ARunThatStopsLogsWhyInPlaceOfTheEnd) {
  writeHost(folder);
  dir.write("PARMS.KV", crlf({"KV_SIGN=SYSOP", "MSG_FILE=NODIR\\MSGINFO.KV", "MSG_DIR=MSG\\"}));
  FailingStream out("\a", true);
  Console console(out);
  EXPECT_EQ(run(console), 255);
  // An assertion that ends the test, because the lines below index into the list. Three lines are
  // the start, the failure and the stop: a run that stops writes no end line.
  ASSERT_EQ(log.lines().size(), 3U);
  EXPECT_EQ(log.lines()[1].priority, kWarning);
  // Only the beginning is compared; the rest of the line depends on the folder of this test.
  EXPECT_TRUE(log.lines()[1].text.starts_with("failure 76 PHASE=screening")) << log.lines()[1].text;
  EXPECT_EQ(log.lines()[2], (LogLine{kError, "stopped failure 57 while handling failure 76"}));
}

}  // namespace
}  // namespace jarvok
