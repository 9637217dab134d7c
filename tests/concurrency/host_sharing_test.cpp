// Real processes on a generated host: a host process that compacts and appends to the index while
// jarvok runs, and runs killed at random moments. Each round is followed by a clean run and judged
// by invariants that hold whatever moment the host action or the kill met (see host_writer.hpp).
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "concurrency/generated_host.hpp"
#include "concurrency/host_writer.hpp"
#include "concurrency/processes.hpp"

namespace jarvok::testing {
namespace {

constexpr int kIndexed = 30000;      // messages in the index at the start of a round
constexpr int kReserve = 3000;       // messages the host may append over a round
constexpr int kFirstNumber = 50001;  // the numbers pass 65535 and start again at 1
constexpr std::string_view kEndLineStart = "SRV>:Jarvok ran at (";

// What a clean run of a fresh round gives: its time and the length of its report.
struct Baseline {
  std::int64_t micros = 0;
  std::int64_t reportBytes = 0;
};

bool endedWithError(const std::string& console) {
  return console.find("Error #") != std::string::npos;
}

// The stop list's entries, one a line.
std::string stopEntryLines() {
  std::string lines;
  for (const auto& entry : GeneratedHost::stopEntries()) lines += entry + "\r\n";
  return lines;
}

// The number of the "Error #" line, or 0 when there is none.
int errorNumber(const std::string& console) {
  const auto at = console.find("Error #");
  return at == std::string::npos ? 0 : std::atoi(console.c_str() + at + 7);
}

// The generated host of these tests: its numbers pass 65535, and a reserve for the host to append.
const GeneratedHost& sharedIndexHost() {
  static const GeneratedHost host(
      {.messages = kIndexed, .reserve = kReserve, .firstNumber = kFirstNumber});
  return host;
}

class HostSharing : public ::testing::Test {
 protected:
  // A clean run of a fresh round: every hit held and reported, the mark stored.
  Baseline cleanRound() {
    const HostRound round(host_);
    const HostWriter model(host_);
    const std::int64_t start = nowMicros();
    const ProcessResult run = runJarvokBinary(round.path(), host_.environment());
    Baseline baseline{nowMicros() - start, static_cast<std::int64_t>(round.reportIfAny().size())};
    EXPECT_FALSE(endedWithError(run.output));
    expectFinalState(round, model, {round.reportIfAny()}, "clean round");
    return baseline;
  }

  // The index is the host's final file with exactly the hits held; every message held is in one
  // of the reports; the stop list holds its entries and the newest mark.
  void expectFinalState(const HostRound& round, const HostWriter& model,
                        const std::vector<std::string>& reports, const std::string& where) {
    const IndexCheck check =
        checkAgainstModel(round.index(), model.modelIndex(), model.modelHits());
    EXPECT_TRUE(check.problems.empty())
        << where << ": " << check.problems.size() << " problems, first " << check.problems.front();
    std::set<int> reported;
    for (const auto& report : reports) {
      for (const int number : reportedNumbers(report)) reported.insert(number);
    }
    int unreported = 0;
    for (const int number : check.held) unreported += reported.count(number) == 0 ? 1 : 0;
    EXPECT_EQ(unreported, 0) << where << ": held and never reported";
    EXPECT_EQ(round.stopList(),
              " " + std::to_string(model.expectedMark()) + "\r\n" + stopEntryLines())
        << where;
    lostHits_ += static_cast<int>(model.modelHits().size() - check.held.size());
    heldTotal_ += static_cast<int>(check.held.size());
  }

  // A run with the host process acting, then a clean run; gives the first run's console.
  std::string hostRound(const HostTrigger& trigger, const std::vector<HostStep>& steps,
                        const std::string& where) {
    const HostRound round(host_);
    HostWriter model(host_);
    const pid_t hostProcess = model.start(round, trigger, steps);
    const ProcessResult first = runJarvokBinary(round.path(), host_.environment());
    waitHostProcess(hostProcess);
    const std::string firstReport = round.reportIfAny();
    EXPECT_EQ(first.exitStatus, 0) << where;
    EXPECT_NE(first.output.find(kEndLineStart), std::string::npos) << where;
    const ProcessResult clean = runJarvokBinary(round.path(), host_.environment());
    EXPECT_EQ(clean.exitStatus, 0) << where;
    EXPECT_FALSE(endedWithError(clean.output)) << where << ": the clean run failed";
    expectFinalState(round, model, {firstReport, round.reportIfAny()}, where);
    return first.output;
  }

  // Rounds of compaction of one kind at a random moment of a run, with appends before or after.
  void compactionRounds(HostAction compaction, const char* name) {
    const Baseline baseline = cleanRound();
    const int rounds = roundsFor(12, 4);
    std::mt19937 random(static_cast<unsigned>(compaction == HostAction::compactByRename ? 7 : 11));
    std::map<int, int> endings;  // error number (0: a normal end) -> rounds
    for (int round = 0; round < rounds; ++round) {
      const HostTrigger trigger{
          std::uniform_int_distribution<std::int64_t>(0, baseline.reportBytes)(random),
          2 * baseline.micros};
      const int dropped = round % 3 == 0 ? kIndexed / 3 : 1 + static_cast<int>(random() % 2000);
      const int appended = static_cast<int>(random() % static_cast<unsigned>(kReserve / rounds));
      std::vector<HostStep> steps{{compaction, dropped}};
      steps.insert(round % 2 == 0 ? steps.end() : steps.begin(), {HostAction::append, appended});
      const std::string where = std::string(name) + " round " + std::to_string(round);
      endings[errorNumber(hostRound(trigger, steps, where))]++;
    }
    report(name, rounds, endings);
  }

  void report(const char* name, int rounds, const std::map<int, int>& endings) {
    std::cout << name << ": " << rounds << " rounds over " << kIndexed << " messages;";
    for (const auto& [number, count] : endings) {
      std::cout << (number == 0 ? " ended normally: " : " Error # " + std::to_string(number) + ": ")
                << count << ";";
    }
    std::cout << " " << heldTotal_ << " holds, hits lost after the clean run: " << lostHits_
              << "\n";
    RecordProperty("rounds", rounds);
    EXPECT_EQ(lostHits_, 0);
  }

  const GeneratedHost& host_ = sharedIndexHost();
  TempDir outputs_;
  int lostHits_ = 0;
  int heldTotal_ = 0;  // messages found held after the rounds, all checked as reported
};

TEST_F(HostSharing, CompactionByRenameDuringRunsLosesNothing) {
  compactionRounds(HostAction::compactByRename, "compaction by rename");
}

TEST_F(HostSharing, CompactionInPlaceDuringRunsLosesNothing) {
  compactionRounds(HostAction::compactInPlace, "compaction in place");
}

// Appends alone: the run ends normally, and what was appended is screened by the next run.
TEST_F(HostSharing, AppendsDuringRunsAreScreenedByTheNextRun) {
  const Baseline baseline = cleanRound();
  const int rounds = roundsFor(6, 2);
  std::mt19937 random(5);
  std::map<int, int> endings;
  for (int round = 0; round < rounds; ++round) {
    const HostTrigger trigger{
        std::uniform_int_distribution<std::int64_t>(0, baseline.reportBytes)(random),
        2 * baseline.micros};
    const std::string where = "appends round " + std::to_string(round);
    const std::string console = hostRound(trigger, {{HostAction::append, kReserve / 2}}, where);
    EXPECT_FALSE(endedWithError(console)) << where;
    endings[errorNumber(console)]++;
  }
  report("appends", rounds, endings);
}

// A run killed at a random moment, then a clean run: every message held is reported, by the
// killed run when it got as far as storing its mark, else by the clean run.
TEST_F(HostSharing, KilledRunsLeaveNoHoldUnreported) {
  const Baseline baseline = cleanRound();
  const int rounds = roundsFor(30, 8);
  std::mt19937 random(3);
  int killed = 0;
  int killedAfterHolds = 0;
  for (int round = 0; round < rounds; ++round) {
    const HostRound host(host_);
    const HostWriter model(host_);
    const std::string where = "kill round " + std::to_string(round);
    bool wasKilled = false;
    {
      BackgroundRun run(host.path(), host_.environment(),
                        outputs_ / ("kill-" + std::to_string(round)));
      // A moment picked by how far the report has grown: most rounds meet the middle of the pass.
      waitForSize(host.reportPath(),
                  std::uniform_int_distribution<std::int64_t>(0, baseline.reportBytes)(random),
                  2 * baseline.micros);
      run.kill();
      wasKilled = run.wait() == kKilledStatus;
    }
    killed += wasKilled ? 1 : 0;
    const std::string killedReport = host.reportIfAny();
    const bool markStored =
        host.stopList().rfind(" " + std::to_string(model.expectedMark()) + "\r\n", 0) == 0;
    const ProcessResult clean = runJarvokBinary(host.path(), host_.environment());
    EXPECT_EQ(clean.exitStatus, 0) << where;
    EXPECT_FALSE(endedWithError(clean.output)) << where;
    killedAfterHolds += wasKilled && !reportedNumbers(killedReport).empty() ? 1 : 0;
    // The report that must name every hold: the killed run's when it stored its mark (its report
    // was whole by then), the clean run's otherwise.
    expectFinalState(host, model, {markStored ? killedReport : host.reportIfAny()}, where);
  }
  std::cout << "kill -9: " << rounds << " rounds over " << kIndexed << " messages; killed "
            << killed << " (" << killedAfterHolds << " after holding messages); " << heldTotal_
            << " holds, every one reported; hits lost after the clean run: " << lostHits_ << "\n";
  RecordProperty("rounds", rounds);
  EXPECT_EQ(lostHits_, 0);
}

}  // namespace
}  // namespace jarvok::testing
