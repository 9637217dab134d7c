// A fault at every file operation of a representative run loses nothing.
//
// A clean run over a small host is counted first. Then, for every operation N of that run and
// every fault kind (disk full, I/O error, permission denied, a crash), a fresh copy of the host is
// run with operation N struck, followed by a clean run. After each pair the stop list must be
// whole, the index changed only in the hold bytes of whole records, every message with a hit held
// exactly once, and no temporary file left behind.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "msgbase/index_layout.hpp"
#include "platform/clock.hpp"
#include "platform/screen.hpp"
#include "platform/speaker.hpp"
#include "platform/system_log.hpp"
#include "run/run_driver.hpp"
#include "runtime/console.hpp"
#include "support/faulty_file_system.hpp"
#include "support/host_folder.hpp"
#include "support/index_builder.hpp"
#include "support/memory_platform.hpp"
#include "support/test_support.hpp"

namespace jarvok::testing {
namespace {

namespace fs = std::filesystem;
using namespace index_layout;

struct Message {
  int number;
  int status;
  std::string to;
  std::string from;
  std::string title;
  std::string body;
  bool hits;  // a clean run must hold it
};

const std::vector<Message>& messages() {
  static const std::vector<Message> kMessages = {
      {1, 0, "ALL", "K1OLD", "Old news", "R: 1\r\n\r\nSPAM from long ago\r\n", false},
      {2, 0, "ALL", "K1AAA", "Screened before", "R: 2\r\n\r\nSPAM\r\n", false},
      {3, 0, "ALL", "K1BBB", "A BUY NOW", "R: 3\r\n\r\nquiet text\r\n", true},
      {4, 0, "W6XYZ", "K1CCC", "Meeting", "R: 4\r\n\r\nsee you\r\n", true},
      {5, 1, "ALL", "K1DDD", "Held already", "R: 5\r\n\r\nSPAM again\r\n", false},
      {6, 0, "ALL", "SYSOP", "From the sysop", "R: 6\r\n\r\nSPAM test\r\n", false},
      {7, 0, "ALL", "N0ABC", "Hello", "R: 7\r\nR: 7b\r\n\r\nBuy spam now\r\n", true},
      {8, 0, "ALL", "N0DEF", "Nothing here", "R: 8\r\n\r\nplain words\r\n", false},
  };
  return kMessages;
}

const std::vector<std::string> kStopStrings = {"SPAM", "% BUY %", "\"A,B\"", "W6XYZ"};
// The entry lines of the stop list, as every rewrite must keep them.
const std::string kStopEntries = [] {
  std::string lines;
  for (const auto& entry : kStopStrings) lines += entry + "\r\n";
  return lines;
}();
const std::string kStopList = " 2\r\n" + kStopEntries;

IndexRecordBytes record(const Message& m) {
  return makeIndexRecord({.number = m.number,
                          .status = m.status,
                          .toAddress = m.to,
                          .fromCall = m.from,
                          .title = m.title});
}

std::string indexBytes() {
  std::vector<IndexRecordBytes> records = {IndexRecordBytes{}};  // record 1, never read
  for (const auto& m : messages()) records.push_back(record(m));
  return indexFileBytes(records);
}

// The host: the stop list in STOP\, the index MSGS.DAT, the bodies in MAIL\.
const HostLayout kLayout{.stopList = "STOP/STOPLIST.CFG", .index = "MSGS.DAT", .bodies = "MAIL"};

void buildHost(const HostFolder& host) {
  host.parameters({";JARVOK_DIR=STOP\\", "KV_SIGN=SYSOP", "MSG_FILE=MSGS.DAT", "MSG_DIR=MAIL\\"});
  host.stopList(" 2", kStopStrings);
  host.rawIndex(indexBytes());
  for (const auto& m : messages()) host.body(m.number, m.body);
}

struct RunOutcome {
  std::string console;
  std::vector<std::string> log;  // the texts of the run's log lines
  int exitStatus = -1;
  std::int64_t counted = 0;
  bool struck = false;
  int liveDescriptors = 0;  // descriptors the run left open
};

// One run of the program in `dir`, with the given fault if any. A crash runs in a child process
// so that the crash ends only the child.
RunOutcome runWith(const fs::path& dir, const std::optional<Fault>& fault) {
  auto runHere = [&](RunOutcome& out) {
    ScopedCurrentDir cwd(dir);
    FaultyFileSystem fileSystem;
    if (fault) fileSystem.inject(*fault);
    platform::DriveTable drives;
    platform::FixedClock clock(LocalTime{2026, 12, 22, 10, 20, 30, 0});
    platform::SilentSpeaker speaker;
    platform::MemorySystemLog log;
    platform::MemoryStream stream;
    Console console(stream);
    out.exitStatus = runJarvok({fileSystem, drives, console, clock, speaker, log});
    out.console = stream.bytes();
    for (const auto& line : log.lines()) out.log.push_back(line.text);
    out.counted = fileSystem.totalCalls();
    out.struck = fileSystem.strikes() > 0;
    out.liveDescriptors = fileSystem.liveDescriptors();
  };
  RunOutcome out;
  if (!fault || !fault->crash) {
    runHere(out);
    return out;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    RunOutcome child;
    runHere(child);
    ::_exit(child.exitStatus);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  out.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  out.struck = out.exitStatus == fault->crashStatus;
  return out;
}

// The names of every file below `dir`, relative, sorted.
std::vector<std::string> treeOf(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) names.push_back(fs::relative(e.path(), dir).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct Check {
  std::string where;
  std::vector<std::string> problems;
  void expect(bool ok, const std::string& what) {
    if (!ok) problems.push_back(what);
  }
};

// The stop list is the old file or a rewrite of it: the same entries, whole.
void checkStopList(const TempDir& dir, Check& check) {
  const std::string now = dir.read("STOP/STOPLIST.CFG");
  const bool old = now == kStopList;
  const bool rewritten = now == " 2\r\n" + kStopEntries || now == " 8\r\n" + kStopEntries;
  check.expect(old || rewritten,
               "stop list is neither the old file nor a whole rewrite: [" + now + "]");
}

// The index differs from the original only in the status byte (+1) and hold marker of records
// of messages that hit; gives the message numbers held. A hold writes the marker first and the
// status after it, so with `cutShort` (after a run that a fault ended) a message may also have its
// marker alone: its status is still even and the next run holds it.
std::vector<int> checkIndex(const TempDir& dir, Check& check, bool cutShort = false) {
  const std::string before = indexBytes();
  const std::string now = dir.read("MSGS.DAT");
  std::vector<int> held;
  check.expect(now.size() == before.size(), "index length changed");
  if (now.size() != before.size()) return held;
  for (std::size_t i = 0; i < messages().size(); ++i) {
    const auto& m = messages()[i];
    const std::size_t base = (i + 1) * kIndexRecordLength;
    bool changed = false;
    for (std::size_t k = 0; k < kIndexRecordLength; ++k) {
      if (now[base + k] == before[base + k]) continue;
      changed = true;
      check.expect(
          k == kStatusOffset || k == kHoldMarkerOffset,
          "message " + std::to_string(m.number) + " changed at offset " + std::to_string(k));
    }
    if (!changed) continue;
    const bool markerAlone =
        static_cast<unsigned char>(now[base + kStatusOffset]) == m.status &&
        static_cast<unsigned char>(now[base + kHoldMarkerOffset]) == kHoldMarker;
    check.expect(m.hits, "message " + std::to_string(m.number) + " held without a hit");
    if (cutShort && markerAlone) continue;
    held.push_back(m.number);
    check.expect(static_cast<unsigned char>(now[base + kStatusOffset]) == m.status + 1 &&
                     static_cast<unsigned char>(now[base + kHoldMarkerOffset]) == kHoldMarker,
                 "message " + std::to_string(m.number) + " not held by exactly +1 and 0xC6");
  }
  return held;
}

bool reportNames(const TempDir& dir, int number) {
  if (!dir.exists("STOP.OUT")) return false;
  return dir.read("STOP.OUT").find(" as Msg.# " + std::to_string(number) + " ") !=
         std::string::npos;
}

const std::vector<std::string> kCleanTree = {"MAIL/KV1.MSG", "MAIL/KV2.MSG",     "MAIL/KV3.MSG",
                                             "MAIL/KV4.MSG", "MAIL/KV5.MSG",     "MAIL/KV6.MSG",
                                             "MAIL/KV7.MSG", "MAIL/KV8.MSG",     "MSGS.DAT",
                                             "PARMS.KV",     "STOP/STOPLIST.CFG"};

bool withoutReport(std::vector<std::string> tree) {
  tree.erase(std::remove(tree.begin(), tree.end(), "STOP.OUT"), tree.end());
  return tree == kCleanTree;
}

// The run's log tells what the run did: it starts with the start line, ends with the end line
// (or, after exit status 255, the line of the stopped run), names each message the run held,
// and has a failure line when the console showed a failure.
void checkLog(const RunOutcome& out, std::vector<int> held, bool failed, Check& check) {
  check.expect(!out.log.empty() && out.log.front().starts_with("start folder="),
               "the log does not begin with the start line");
  const std::string ending = out.exitStatus == 255 ? "stopped " : "end folder=";
  check.expect(!out.log.empty() && out.log.back().starts_with(ending),
               "the log does not end with [" + ending + "]");
  std::vector<int> logged;
  bool failureLogged = false;
  for (const std::string& line : out.log) {
    if (line.starts_with("held ")) logged.push_back(std::stoi(line.substr(5)));
    if (line.starts_with("failure ")) failureLogged = true;
  }
  std::sort(logged.begin(), logged.end());
  std::sort(held.begin(), held.end());
  check.expect(logged == held, "the log's held lines are not the messages held in the index");
  check.expect(!failed || failureLogged, "a failure on the console without a failure line");
}

struct FaultKind {
  const char* name;
  int error;
  bool crash;
};

const FaultKind kKinds[] = {
    {"disk full", ENOSPC, false},
    {"I/O error", EIO, false},
    {"permission denied", EACCES, false},
    {"crash", 0, true},
};

TEST(FaultSweep, CleanRunHoldsEveryHit) {
  const HostFolder host(kLayout);
  buildHost(host);
  const TempDir& dir = host.dir();
  const auto out = runWith(dir.path(), {});
  EXPECT_EQ(out.exitStatus, 0);
  Check check{"clean run", {}};
  checkStopList(dir, check);
  const auto held = checkIndex(dir, check);
  EXPECT_EQ(held, (std::vector<int>{3, 4, 7}));
  EXPECT_EQ(dir.read("STOP/STOPLIST.CFG"), " 8\r\n" + kStopEntries);
  for (int n : held) EXPECT_TRUE(reportNames(dir, n)) << n;
  EXPECT_TRUE(check.problems.empty()) << check.problems.front();
  EXPECT_GT(out.counted, 20);
  EXPECT_EQ(out.liveDescriptors, 0);
}

TEST(FaultSweep, AFaultAtAnyOperationLosesNothing) {
  std::int64_t total = 0;
  {
    const HostFolder host(kLayout);
    buildHost(host);
    const TempDir& dir = host.dir();
    total = runWith(dir.path(), {}).counted;
  }
  ASSERT_GT(total, 0);
  int swept = 0;
  std::map<std::string, int> endings;
  for (const auto& kind : kKinds) {
    for (std::int64_t n = 1; n <= total; ++n) {
      const HostFolder host(kLayout);
      buildHost(host);
      const TempDir& dir = host.dir();
      const Fault fault{.nth = n, .error = kind.error, .crash = kind.crash};
      const auto out = runWith(dir.path(), fault);
      Check check{std::string(kind.name) + " at operation " + std::to_string(n), {}};
      ++swept;

      // After the struck run.
      if (!kind.crash) {
        check.expect(out.struck, "the fault did not strike");
        check.expect(out.liveDescriptors == 0,
                     std::to_string(out.liveDescriptors) + " descriptors left open");
        check.expect(out.exitStatus == 0 || out.exitStatus == 255,
                     "exit status " + std::to_string(out.exitStatus));
        const bool configFailure = out.console.find("SRV>:Couldn't find ") != std::string::npos;
        const bool passFailure = out.console.find("Error #") != std::string::npos;
        const bool ended = out.console.find(" Files processed ") != std::string::npos;
        check.expect(configFailure || passFailure || ended || out.exitStatus == 255,
                     "no prescribed console line: [" + out.console + "]");
        endings[configFailure           ? "configuration failure"
                : passFailure           ? "screening failure"
                : out.exitStatus == 255 ? "failure in failure handling"
                                        : "clean end"]++;
        check.expect(withoutReport(treeOf(dir.path())), "a stray or missing file after the run");
        const auto held = checkIndex(dir, check, true);
        for (int m : held) {
          check.expect(reportNames(dir, m) || passFailure || out.exitStatus == 255,
                       "message " + std::to_string(m) + " held but not reported");
        }
        checkLog(out, held, configFailure || passFailure, check);
      } else {
        checkIndex(dir, check, true);
        endings["crash"]++;
      }
      const std::string struckReport = dir.exists("STOP.OUT") ? dir.read("STOP.OUT") : "";
      checkStopList(dir, check);

      // After a following clean run: nothing slipped through, nothing held twice.
      const auto clean = runWith(dir.path(), {});
      check.expect(clean.exitStatus == 0, "clean run after the fault failed");
      checkStopList(dir, check);
      check.expect(dir.read("STOP/STOPLIST.CFG") == " 8\r\n" + kStopEntries,
                   "high-water mark not stored by the clean run");
      const auto held = checkIndex(dir, check);
      check.expect(held == std::vector<int>({3, 4, 7}), "not every hit held after the clean run");
      // Every hold reaches the sysop: in the struck run's report, or the clean run's, which
      // reports again what a run cut short before storing its mark had held.
      for (int m : held) {
        const std::string named = " as Msg.# " + std::to_string(m) + " ";
        check.expect(reportNames(dir, m) || struckReport.find(named) != std::string::npos,
                     "message " + std::to_string(m) + " held and never reported");
      }
      check.expect(withoutReport(treeOf(dir.path())), "a stray or missing file after the runs");

      EXPECT_TRUE(check.problems.empty()) << check.where << ": " << check.problems.front();
    }
  }
  RecordProperty("operations", static_cast<int>(total));
  RecordProperty("runs", swept);
  std::string summary;
  for (const auto& [ending, count] : endings)
    summary += ending + ": " + std::to_string(count) + "; ";
  std::cout << "swept " << total << " operations x " << std::size(kKinds) << " fault kinds ("
            << swept << " runs); " << summary << "\n";
}

}  // namespace
}  // namespace jarvok::testing
