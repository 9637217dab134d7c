// The host changes the index at any file operation of a run, and nothing is lost.
//
// A clean run over a small host is counted first. Then, for every operation N of that run and
// every change a host makes to its index (a compacted copy renamed over it, an identical copy
// renamed over it, a compaction in place that leaves it shorter, new messages appended), a fresh
// copy of the host is run with the change made just before operation N, followed by a clean run.
// The host acts as the host process of the real-process tests does: it copies the records as it
// finds them (holds included), and it keeps out of a record that the run holds a byte-range lock on
// (a change due while the lock is held is made once it is released). After each pair: the index
// is the host's final file with every message with a hit held exactly once, every message held is
// named in one of the two reports, the stop list is whole and the clean run stored the newest
// mark. The sweep runs over two such hosts, one whose numbers wrap past 65535, and in both record
// 2 (the last one a walk reads) holds a hit, so the change may come after the last record read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "msgbase/index_record.hpp"
#include "platform/clock.hpp"
#include "platform/screen.hpp"
#include "platform/speaker.hpp"
#include "platform/system_log.hpp"
#include "run/run_driver.hpp"
#include "runtime/console.hpp"
#include "support/faulty_file_system.hpp"
#include "support/index_builder.hpp"
#include "support/index_check.hpp"
#include "support/memory_platform.hpp"
#include "support/test_support.hpp"

namespace jarvok::testing {
namespace {

namespace fs = std::filesystem;
constexpr std::size_t kRecord = kIndexRecordLength;

struct Message {
  int number;
  std::string from;
  std::string title;
  bool hits;
};

// The host's messages, record 2 first: the first two are dropped by a compaction, the last two
// appended by a grow. Numbered from 3 with the mark 2, or (`wrapped`) from 65532 with the mark
// 65531, so that they pass 65535 and start again at 1.
struct SweepHost {
  bool wrapped = false;

  int numberAt(std::size_t i) const {
    const int first = wrapped ? 65532 : 3;
    return (first - 1 + static_cast<int>(i)) % 65535 + 1;
  }
  std::vector<Message> messages() const {
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"K1AAA", "SPAM old but new"},    {"K1BBB", "Nothing"},   {"K1CCC", "More SPAM"},
        {"SYSOP", "SPAM from the sysop"}, {"K1DDD", "Quiet"},     {"K1EEE", "SPAM again"},
        {"K1FFF", "Quiet too"},           {"K1GGG", "Last SPAM"}, {"K1HHH", "Appended SPAM"},
        {"K1III", "Appended quiet"}};
    std::vector<Message> list;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const bool hits =
          fields[i].second.find("SPAM") != std::string::npos && fields[i].first != "SYSOP";
      list.push_back({numberAt(i), fields[i].first, fields[i].second, hits});
    }
    return list;
  }
  std::string stopList() const {
    return " " + std::to_string(numberAt(0) - 1) + "\r\n" + kStopEntries;
  }
  const char* name() const { return wrapped ? "numbers wrapping past 65535" : "numbers from 3"; }

  static constexpr const char* kStopEntries = "SPAM\r\n";
};
constexpr std::size_t kIndexed = 8;
constexpr int kDropped = 2;
const std::string kStopEntries = SweepHost::kStopEntries;

std::string recordOf(const Message& m) {
  return recordBytes(makeIndexRecord({.number = m.number, .fromCall = m.from, .title = m.title}));
}

std::string indexOf(const SweepHost& host, std::size_t from, std::size_t to) {
  const std::vector<Message> list = host.messages();
  std::string bytes(kRecord, '\0');
  for (std::size_t i = from; i < to; ++i) bytes += recordOf(list[i]);
  return bytes;
}

enum class Change { replaceCompacted, replaceSame, compactInPlace, grow };

struct ChangeKind {
  const char* name;
  Change change;
  std::size_t first;  // the messages of the host's final file
  std::size_t last;
};

const ChangeKind kChanges[] = {
    {"compacted copy renamed over the index", Change::replaceCompacted, kDropped, kIndexed},
    {"identical copy renamed over the index", Change::replaceSame, 0, kIndexed},
    {"compaction in place", Change::compactInPlace, kDropped, kIndexed},
    {"messages appended", Change::grow, 0, kIndexed + 2},
};

void buildHost(const TempDir& dir, const SweepHost& host) {
  dir.write("PARMS.KV",
            crlf({";JARVOK_DIR=STOP\\", "KV_SIGN=SYSOP", "MSG_FILE=MSGS.DAT", "MSG_DIR=MAIL\\"}));
  dir.write("STOP/STOPLIST.CFG", host.stopList());
  dir.write("MSGS.DAT", indexOf(host, 0, kIndexed));
  for (const auto& m : host.messages()) {
    dir.write("MAIL/KV" + std::to_string(m.number) + ".MSG", "R: x\r\n\r\ntext\r\n");
  }
}

// The host's change, made on the files as they are now.
void makeChange(const TempDir& dir, const SweepHost& host, Change change) {
  const std::string now = dir.read("MSGS.DAT");
  const std::string compacted = now.substr(0, kRecord) + now.substr(kRecord * (1 + kDropped));
  switch (change) {
    case Change::replaceCompacted:
    case Change::replaceSame:
      dir.write("MSGS.NEW", change == Change::replaceSame ? now : compacted);
      fs::rename(dir / "MSGS.NEW", dir / "MSGS.DAT");
      break;
    case Change::compactInPlace: {
      const int fd = ::open((dir / "MSGS.DAT").c_str(), O_WRONLY | O_TRUNC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, compacted.data(), compacted.size()),
                static_cast<ssize_t>(compacted.size()));
      ::close(fd);
      break;
    }
    case Change::grow: {
      const int fd = ::open((dir / "MSGS.DAT").c_str(), O_WRONLY | O_APPEND);
      ASSERT_GE(fd, 0);
      const std::string more =
          recordOf(host.messages()[kIndexed]) + recordOf(host.messages()[kIndexed + 1]);
      ASSERT_EQ(::write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
      ::close(fd);
      break;
    }
  }
}

struct RunOutcome {
  std::string console;
  std::string report;
  std::int64_t calls = 0;
  bool changed = false;
};

// One run in `dir`; with a change, it is made just before operation `at` (1-based), or later when
// the run holds a byte-range lock on the index then.
RunOutcome runWith(const TempDir& dir, const SweepHost& host, const ChangeKind* change,
                   std::int64_t at) {
  ScopedCurrentDir cwd(dir.path());
  FaultyFileSystem fileSystem;
  RunOutcome out;
  bool locked = false;
  bool due = false;
  fileSystem.rule = [&](const FileCall& call) {
    const bool onIndex = fs::path(call.path).filename() == "MSGS.DAT";
    if (onIndex && call.op == FileOp::lockRange) locked = call.flags != F_UNLCK;
    if (onIndex && call.op == FileOp::close) locked = false;
    if (change != nullptr && fileSystem.totalCalls() == at) due = true;
    if (due && !locked && !out.changed) {
      makeChange(dir, host, change->change);
      out.changed = true;
    }
    return 0;
  };
  platform::DriveTable drives;
  platform::FixedClock clock(LocalTime{2026, 12, 22, 10, 20, 30, 0});
  platform::SilentSpeaker speaker;
  platform::MemorySystemLog log;
  platform::MemoryStream stream;
  Console console(stream);
  EXPECT_EQ(runJarvok({fileSystem, drives, console, clock, speaker, log}), 0);
  out.console = stream.bytes();
  out.calls = fileSystem.totalCalls();
  out.report = dir.exists("STOP.OUT") ? dir.read("STOP.OUT") : std::string();
  return out;
}

std::set<int> hitsOf(const SweepHost& host, std::size_t first, std::size_t last) {
  const std::vector<Message> list = host.messages();
  std::set<int> hits;
  for (std::size_t i = first; i < last; ++i) {
    if (list[i].hits) hits.insert(list[i].number);
  }
  return hits;
}

TEST(IndexChangeSweep, ACleanRunHoldsEveryHit) {
  for (const bool wrapped : {false, true}) {
    const SweepHost host{wrapped};
    TempDir dir;
    buildHost(dir, host);
    const RunOutcome out = runWith(dir, host, nullptr, 0);
    const IndexCheck check = checkAgainstModel(dir.read("MSGS.DAT"), indexOf(host, 0, kIndexed),
                                               hitsOf(host, 0, kIndexed));
    EXPECT_TRUE(check.problems.empty()) << host.name() << ": " << check.problems.front();
    EXPECT_EQ(check.held, (std::set<int>{host.numberAt(0), host.numberAt(2), host.numberAt(5),
                                         host.numberAt(7)}))
        << host.name();
    const std::vector<int> reported = reportedNumbers(out.report);
    EXPECT_EQ(std::set<int>(reported.begin(), reported.end()), check.held) << host.name();
    EXPECT_EQ(dir.read("STOP/STOPLIST.CFG"),
              " " + std::to_string(host.numberAt(kIndexed - 1)) + "\r\n" + kStopEntries)
        << host.name();
  }
}

TEST(IndexChangeSweep, AChangeAtAnyOperationLosesNothing) {
  int runs = 0;
  std::map<std::string, int> endings;
  for (const bool wrapped : {false, true}) {
    const SweepHost host{wrapped};
    std::int64_t total = 0;
    {
      TempDir dir;
      buildHost(dir, host);
      total = runWith(dir, host, nullptr, 0).calls;
    }
    ASSERT_GT(total, 20);
    std::cout << host.name() << ": " << total << " operations in a run\n";
    for (const auto& kind : kChanges) {
      for (std::int64_t n = 1; n <= total; ++n) {
        TempDir dir;
        buildHost(dir, host);
        const std::string where =
            std::string(host.name()) + ", " + kind.name + " at operation " + std::to_string(n);
        const RunOutcome first = runWith(dir, host, &kind, n);
        ++runs;
        ASSERT_TRUE(first.changed) << where;
        const bool failed = first.console.find("Error #") != std::string::npos;
        endings[std::string(kind.name) +
                (failed ? ", the pass ended by a failure" : ", the pass ended normally")]++;
        const RunOutcome clean = runWith(dir, host, nullptr, 0);
        EXPECT_EQ(clean.console.find("Error #"), std::string::npos) << where;

        const IndexCheck check =
            checkAgainstModel(dir.read("MSGS.DAT"), indexOf(host, kind.first, kind.last),
                              hitsOf(host, kind.first, kind.last));
        EXPECT_TRUE(check.problems.empty()) << where << ": " << check.problems.front();
        std::set<int> reported;
        for (const auto* report : {&first.report, &clean.report}) {
          for (const int number : reportedNumbers(*report)) reported.insert(number);
        }
        for (const int held : check.held) {
          EXPECT_EQ(reported.count(held), 1U) << where << ": message " << held << " not reported";
        }
        EXPECT_EQ(dir.read("STOP/STOPLIST.CFG"),
                  " " + std::to_string(host.numberAt(kind.last - 1)) + "\r\n" + kStopEntries)
            << where;
        EXPECT_FALSE(dir.exists("MSGS.NEW")) << where;
      }
    }
  }
  std::cout << runs << " runs, each followed by a clean run:\n";
  for (const auto& [ending, count] : endings) std::cout << "  " << ending << ": " << count << "\n";
  RecordProperty("runs", runs);
}

}  // namespace
}  // namespace jarvok::testing
