// Real processes acting on one host folder at once: two runs started together, a sysop saving the
// stop list while a run is going, runs killed at random moments. Each scenario runs a bounded
// number of rounds over a generated host of 30,000 messages; the moments vary from round to round
// (a pause before a step), and every round is judged by invariants that hold whatever the moment.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "concurrency/generated_host.hpp"
#include "concurrency/processes.hpp"
#include "support/test_support.hpp"

namespace jarvok::testing {
namespace {

const int kTwoRunRounds = roundsFor(18, 9);
const int kEditRounds = roundsFor(18, 9);
const int kKillRounds = roundsFor(30, 15);
constexpr int kSavesPerRound = 6;

std::string newStopList(const std::vector<std::string>& entries) {
  std::string bytes = GeneratedHost::shared().markLine() + "\r\n";
  for (const auto& entry : entries) bytes += entry + "\r\n";
  return bytes;
}

void expectCleanOutput(const std::string& output) {
  EXPECT_EQ(output.find("Error #"), std::string::npos) << visible(output);
  EXPECT_EQ(output.find("Couldn't find"), std::string::npos) << visible(output);
  EXPECT_EQ(output.find("stopped"), std::string::npos) << visible(output);
}

// The report holds every hit exactly once, under one header.
void expectEveryHitReportedOnce(const HostRound& round, const GeneratedHost& host) {
  ASSERT_TRUE(round.hasReport());
  const std::string report = round.report();
  EXPECT_EQ(reportHeaders(report), 1);
  std::vector<int> numbers = reportedNumbers(report);
  std::sort(numbers.begin(), numbers.end());
  EXPECT_TRUE(std::equal(numbers.begin(), numbers.end(), host.hits().begin(), host.hits().end()))
      << numbers.size() << " entries for " << host.hits().size() << " hits";
}

// A run wall time of a clean run over the generated host, for the range of the random moments.
int runMicroseconds(const GeneratedHost& host) {
  static const int measured = [&host] {
    HostRound round(host);
    const auto start = std::chrono::steady_clock::now();
    runJarvokBinary(round.path(), host.environment());
    const auto took = std::chrono::steady_clock::now() - start;
    return static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(took).count());
  }();
  return measured;
}

class SharedFolder : public ::testing::Test {
 protected:
  const GeneratedHost& host_ = GeneratedHost::shared();
  TempDir outputs_;
  std::mt19937 random_{20261224};

  std::filesystem::path outputFile(int round, char which) const {
    return outputs_ / ("out-" + std::to_string(round) + which);
  }
};

// Two (in some rounds three) runs started together or a little apart: every hit held exactly
// once and in the one report, the stop list whole with the mark, no failure line from either run.
TEST_F(SharedFolder, RunsStartedTogetherHoldEveryHitOnceInOneReport) {
  for (int r = 0; r < kTwoRunRounds; ++r) {
    SCOPED_TRACE("round " + std::to_string(r));
    HostRound round(host_);
    const int runs = r % 3 == 2 ? 3 : 2;
    std::vector<std::unique_ptr<BackgroundRun>> started;
    for (int i = 0; i < runs; ++i) {
      if (i > 0 && r % 2 == 1) pauseUpTo(random_, 150'000);
      started.push_back(std::make_unique<BackgroundRun>(round.path(), host_.environment(),
                                                        outputFile(r, static_cast<char>('a' + i))));
    }
    int held = 0;
    for (auto& run : started) {
      EXPECT_EQ(run->wait(), 0);
      const std::string output = run->output();
      expectCleanOutput(output);
      held += heldOnEndLine(output);
    }
    EXPECT_EQ(held, static_cast<int>(host_.hits().size()));
    EXPECT_TRUE(round.index() == host_.heldIndex());
    EXPECT_TRUE(recordsChangedOtherwise(host_.index(), round.index(), host_.hits()).empty());
    expectEveryHitReportedOnce(round, host_);
    EXPECT_EQ(visible(round.stopList()), visible(newStopList(GeneratedHost::stopEntries())));
    EXPECT_EQ(round.stopFolderNames(), std::vector<std::string>{"STOPLIST.CFG"});
  }
}

// The sysop's editor, saving the stop list as editors do: it reads the file, changes the entries
// and writes it back, keeping the first line it read.
class SysopEditor {
 public:
  enum class Save { appendLine, inPlace, inPlaceInChunks, byRename };

  explicit SysopEditor(std::filesystem::path file) : file_(std::move(file)) {}

  // One save: adds the entry `added`, and in every way of saving but the append also removes one
  // entry (a filler or an earlier addition). Gives the entries the saved file holds.
  const std::vector<std::string>& save(Save how, const std::string& added, std::mt19937& random) {
    const std::vector<std::string> lines = crlfLines(readFile(file_));
    const std::string header = lines.empty() ? "" : lines.front();
    entries_.assign(lines.begin() + (lines.empty() ? 0 : 1), lines.end());
    entries_.push_back(added);
    if (how == Save::appendLine) {
      appendBytes(added + "\r\n");
      return entries_;
    }
    removeOne(random);
    std::string bytes = header + "\r\n";
    for (const auto& entry : entries_) bytes += entry + "\r\n";
    if (how == Save::byRename) {
      const auto temp = file_.parent_path() / "STOPLIST.BAK";
      writeFile(temp, bytes);
      std::filesystem::rename(temp, file_);
    } else {
      writeInPlace(bytes, how == Save::inPlaceInChunks ? 3 : 1);
    }
    return entries_;
  }

 private:
  void removeOne(std::mt19937& random) {
    std::vector<std::size_t> removable;
    for (std::size_t i = 0; i < entries_.size() - 1; ++i) {
      if (entries_[i].starts_with("FILLER") || entries_[i].starts_with("SYSOP")) {
        removable.push_back(i);
      }
    }
    if (removable.empty()) return;
    std::uniform_int_distribution<std::size_t> pick(0, removable.size() - 1);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(removable[pick(random)]));
  }
  void appendBytes(const std::string& bytes) const {
    const int fd = ::open(file_.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }
  void writeInPlace(const std::string& bytes, std::size_t chunks) const {
    const int fd = ::open(file_.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    const std::size_t step = bytes.size() / chunks + 1;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
      const std::size_t n = std::min(step, bytes.size() - at);
      EXPECT_EQ(::write(fd, bytes.data() + at, n), static_cast<ssize_t>(n));
    }
    ::close(fd);
  }

  std::filesystem::path file_;
  std::vector<std::string> entries_;
};

// The sysop saves the stop list several times while a run goes on (the run frozen for the moment
// of each save, at a random point of the run, or already ended): afterwards the file holds exactly
// the entries of the last save, under the run's mark, and the run screened as usual.
TEST_F(SharedFolder, SysopSavesDuringARunAreKept) {
  const int spread = runMicroseconds(host_) / kSavesPerRound * 3 / 2;
  int duringRun = 0;
  int afterRun = 0;
  for (int r = 0; r < kEditRounds; ++r) {
    SCOPED_TRACE("round " + std::to_string(r));
    HostRound round(host_);
    SysopEditor editor(round.stopListPath());
    std::vector<std::string> saved = GeneratedHost::stopEntries();
    BackgroundRun run(round.path(), host_.environment(), outputFile(r, 'a'));
    for (int k = 0; k < kSavesPerRound; ++k) {
      pauseUpTo(random_, k == 0 && r % 3 == 0 ? 2'000 : spread);
      const bool frozen = run.freeze();
      (frozen ? duringRun : afterRun) += 1;
      const auto how = static_cast<SysopEditor::Save>((r + k) % 4);
      saved = editor.save(how, "SYSOP" + std::to_string(k), random_);
      if (frozen) run.resume();
    }
    EXPECT_EQ(run.wait(), 0);
    const std::string output = run.output();
    expectCleanOutput(output);
    EXPECT_EQ(heldOnEndLine(output), static_cast<int>(host_.hits().size()));
    EXPECT_EQ(visible(round.stopList()), visible(newStopList(saved)));
    EXPECT_TRUE(round.index() == host_.heldIndex());
    EXPECT_EQ(round.stopFolderNames(), std::vector<std::string>{"STOPLIST.CFG"});
  }
  std::printf("sysop saves: %d during a run, %d after it, in %d rounds\n", duringRun, afterRun,
              kEditRounds);
}

// A run killed with SIGKILL at a random moment: the stop list is the old file or the new one,
// whole; the index differs only in hold bytes of hits; the next run completes and leaves every
// hit held exactly once, the mark stored and no temporary behind.
TEST_F(SharedFolder, RunKilledAtAnyMomentLosesNothing) {
  const int spread = runMicroseconds(host_) * 6 / 5;
  const std::string oldList = host_.stopList();
  const std::string newList = newStopList(GeneratedHost::stopEntries());
  int keptOld = 0;
  int killedWithHolds = 0;
  int killedBeforeAHold = 0;
  for (int r = 0; r < kKillRounds; ++r) {
    SCOPED_TRACE("round " + std::to_string(r));
    HostRound round(host_);
    {
      BackgroundRun run(round.path(), host_.environment(), outputFile(r, 'a'));
      // Every fifth round the kill comes within the first milliseconds: the configuration phase.
      pauseUpTo(random_, r % 5 == 0 ? 3'000 : spread);
      run.kill();
      run.wait();
    }
    const std::string list = round.stopList();
    EXPECT_TRUE(list == oldList || list == newList) << visible(list);
    keptOld += list == oldList ? 1 : 0;
    const std::string index = round.index();
    EXPECT_TRUE(recordsChangedOtherwise(host_.index(), index, host_.hits()).empty());
    killedWithHolds += index != host_.index() && list == oldList ? 1 : 0;
    killedBeforeAHold += index == host_.index() ? 1 : 0;

    const ProcessResult next = runJarvokBinary(round.path(), host_.environment());
    EXPECT_EQ(next.exitStatus, 0);
    expectCleanOutput(next.output);
    EXPECT_GE(heldOnEndLine(next.output), 0) << visible(next.output);
    EXPECT_TRUE(round.index() == host_.heldIndex());
    EXPECT_EQ(visible(round.stopList()), visible(newList));
    EXPECT_EQ(round.stopFolderNames(), std::vector<std::string>{"STOPLIST.CFG"});
  }
  std::printf("kills: %d rounds: %d before any hold, %d after some holds, %d after the rewrite\n",
              kKillRounds, killedBeforeAHold, killedWithHolds, kKillRounds - keptOld);
}

}  // namespace
}  // namespace jarvok::testing
