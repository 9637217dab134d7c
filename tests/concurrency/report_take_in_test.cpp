// The report while the host takes it in and while the disk fills: a host that renames STOP.OUT
// away, copies and cuts it, or copies and removes it while a run is frozen at a random moment; a
// host folder on a small file system that fills up at the report. Every round is judged on the
// files after every process ended: each report the host finds is addressed to the sysop and made
// of whole entries, and every hold reaches the sysop.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "concurrency/generated_host.hpp"
#include "concurrency/processes.hpp"
#include "support/index_check.hpp"
#include "support/test_support.hpp"

namespace jarvok::testing {
namespace {

namespace fs = std::filesystem;

const std::string kHeader = "SP N0CALL < N0CALL\r\nJarvok Files found report >\r\n\r\n";

// A report the host may deliver: the header, then whole entries only (each with its title,
// received and place lines, the text place followed by its empty line), no byte 0 anywhere.
void expectHeadedAndWhole(const std::string& report, const std::string& which) {
  EXPECT_TRUE(report.starts_with(kHeader)) << which << " begins " << visible(report.substr(0, 60));
  EXPECT_EQ(report.find('\0'), std::string::npos) << which;
  EXPECT_EQ(reportHeaders(report), 1) << which;
  std::vector<std::string> lines =
      crlfLines(report.substr(std::min(report.size(), kHeader.size())));
  // Entry by entry: "", "Title: ", "Received from ", "Found the string ( " [, "" for text].
  std::size_t at = 0;
  while (at < lines.size()) {
    ASSERT_LE(at + 4, lines.size()) << which << ": an entry cut short at line " << at;
    EXPECT_EQ(lines[at], "") << which << " line " << at;
    EXPECT_TRUE(lines[at + 1].starts_with("Title: ")) << which << " line " << at + 1;
    EXPECT_TRUE(lines[at + 2].starts_with("Received from ")) << which << " line " << at + 2;
    EXPECT_TRUE(lines[at + 3].starts_with("Found the string ( ")) << which << " line " << at + 3;
    const bool text = lines[at + 3].ends_with(" of the message text");
    at += 4;
    if (text) {
      ASSERT_LT(at, lines.size()) << which << ": a text entry without its empty line";
      EXPECT_EQ(lines[at], "") << which;
      ++at;
    }
  }
  EXPECT_TRUE(report.ends_with("\r\n")) << which;
}

class ReportTakeIn : public ::testing::Test {
 protected:
  const GeneratedHost& host_ = GeneratedHost::shared();
  TempDir outputs_;
  std::mt19937 random_{20261225};

  // A run wall time of a clean run, for the range of the random moments.
  int runMicroseconds() {
    HostRound round(host_);
    const std::int64_t start = nowMicros();
    runJarvokBinary(round.path(), host_.environment());
    return static_cast<int>(nowMicros() - start);
  }
};

enum class TakeIn { rename, copyAndCut, copyAndRemove };

// The host's ways of taking the report in; gives the bytes the host took.
std::string takeIn(TakeIn how, const fs::path& report, const fs::path& taken) {
  if (!fs::exists(fs::symlink_status(report))) return "";
  if (how == TakeIn::rename) {
    fs::rename(report, taken);
    return "";  // read when the run has ended: later entries may still reach it
  }
  const std::string bytes = readFile(report);
  if (how == TakeIn::copyAndCut) {
    fs::resize_file(report, 0);
  } else {
    fs::remove(report);
  }
  return bytes;
}

// The host takes the report in three times during a run, each time with the run frozen at a random
// moment: every report it took, and the one left at the end, is headed and whole, and the entries
// of all of them name every hit, each once (a copy taken just between an entry's write and its
// check may name that hit twice; none may miss it).
TEST_F(ReportTakeIn, AReportTakenInDuringARunIsAlwaysHeadedAndNoHoldIsLost) {
  const int rounds = roundsFor(24, 8);
  const int spread = runMicroseconds();
  std::map<std::string, int> seen;  // what the rounds met, for the log
  for (int r = 0; r < rounds; ++r) {
    SCOPED_TRACE("round " + std::to_string(r));
    HostRound round(host_);
    std::vector<std::string> copies;
    std::vector<fs::path> renamed;
    {
      BackgroundRun run(round.path(), host_.environment(), outputs_ / ("out-" + std::to_string(r)));
      for (int k = 0; k < 3; ++k) {
        pauseUpTo(random_, spread / 3);
        const bool frozen = run.freeze();
        const auto how = static_cast<TakeIn>((r + k) % 3);
        const fs::path taken = outputs_ / ("taken-" + std::to_string(r) + "-" + std::to_string(k));
        if (how == TakeIn::rename && fs::exists(round.reportPath())) renamed.push_back(taken);
        const std::string copy = takeIn(how, round.reportPath(), taken);
        if (!copy.empty()) copies.push_back(copy);
        seen[frozen ? "taken in during the run" : "taken in after it"] += 1;
        if (frozen) run.resume();
      }
      EXPECT_EQ(run.wait(), 0);
      EXPECT_EQ(run.output().find("Error #"), std::string::npos)
          << visible(consoleTail(run.output()));
    }
    for (const fs::path& taken : renamed) copies.push_back(readFile(taken));
    if (round.hasReport()) copies.push_back(round.report());
    std::multiset<int> named;
    for (std::size_t i = 0; i < copies.size(); ++i) {
      if (copies[i].empty()) continue;  // taken in twice with no entry between: nothing to send
      expectHeadedAndWhole(copies[i], "report " + std::to_string(i));
      for (const int number : reportedNumbers(copies[i])) named.insert(number);
    }
    for (const int hit : host_.hits()) {
      EXPECT_GE(named.count(hit), 1u) << "hit " << hit << " reported nowhere";
    }
    const std::set<int> distinct(named.begin(), named.end());
    EXPECT_EQ(distinct.size(), host_.hits().size());
    seen["entries named twice"] += static_cast<int>(named.size() - distinct.size());
    EXPECT_TRUE(round.index() == host_.heldIndex());
  }
  for (const auto& [what, count] : seen) std::printf("%s: %d\n", what.c_str(), count);
}

// A tmpfs mounted for the test (where mounting is allowed) and removed again.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(std::size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!mounted_) error_ = std::strerror(errno);
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  const fs::path& path() const { return dir_.path(); }
  std::uint64_t freeBytes() const {
    struct statvfs info {};
    return ::statvfs(dir_.path().c_str(), &info) == 0
               ? static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize
               : 0;
  }

 private:
  TempDir dir_;
  bool mounted_ = false;
  std::string error_;
};

// The host folder on a small file system that fills up while the run writes its report (a random
// room of a few pages left): the report ends with a whole entry (or the header), the run shows
// "Error # 61" and keeps the old mark, no temporary is left, and once there is room the next run
// reports every hold again.
TEST_F(ReportTakeIn, AReportThatFillsTheDiskEndsWithAWholeEntry) {
  constexpr std::size_t kPage = 4096;
  SmallFileSystem disk(std::size_t{16} << 20);
  if (!disk.mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here: " << disk.error();
  const int rounds = roundsFor(12, 4);
  int failedRuns = 0;
  for (int r = 0; r < rounds; ++r) {
    SCOPED_TRACE("round " + std::to_string(r));
    const HostRound round(host_);
    const fs::path folder = disk.path() / ("host-" + std::to_string(r));
    fs::copy(round.path(), folder, fs::copy_options::recursive);
    // Leave room for the header and a few entries: 2 to 12 pages (a tmpfs gives out whole pages).
    std::uniform_int_distribution<std::size_t> pages(2, 12);
    const std::size_t room = pages(random_) * kPage;
    const std::uint64_t free = disk.freeBytes();
    ASSERT_GT(free, room);
    writeFile(folder / "FILLER", std::string(free - room, 'f'));

    const ProcessResult failed = runJarvokBinary(folder, host_.environment());
    const std::string report = fs::exists(folder / "STOP.OUT") ? readFile(folder / "STOP.OUT") : "";
    const bool failed61 = failureShown(failed.output, 61);
    failedRuns += failed61 ? 1 : 0;
    EXPECT_TRUE(failed61) << visible(consoleTail(failed.output));
    if (!report.empty()) expectHeadedAndWhole(report, "the report of the failed run");
    EXPECT_EQ(readFile(folder / "JARVOK/STOPLIST.CFG"), host_.stopList());
    EXPECT_FALSE(fs::exists(folder / "JARVOK/STOPLIST.CFG.tmp"));

    fs::remove(folder / "FILLER");
    const ProcessResult next = runJarvokBinary(folder, host_.environment());
    EXPECT_EQ(next.output.find("Error #"), std::string::npos) << visible(consoleTail(next.output));
    const std::string complete = readFile(folder / "STOP.OUT");
    expectHeadedAndWhole(complete, "the report of the next run");
    const std::vector<int> numbers = reportedNumbers(complete);
    const std::set<int> reported(numbers.begin(), numbers.end());
    EXPECT_TRUE(reported == host_.hits()) << reported.size() << " of " << host_.hits().size();
    EXPECT_TRUE(readFile(folder / "MAIL/MESSAGES.IDX") == host_.heldIndex());
    fs::remove_all(folder);
  }
  std::printf("full disk: %d of %d runs ended with Error # 61\n", failedRuns, rounds);
}

}  // namespace
}  // namespace jarvok::testing
