// The walk: the record tests in their order (a table of decoded records), then whole walks over
// an index in a temporary directory.
#include "screening/walk.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/failure.hpp"
#include "platform/dos_path.hpp"
#include "platform/file_system.hpp"
#include "platform/forwarding_file_system.hpp"
#include "support/index_builder.hpp"
#include "support/test_support.hpp"

namespace jarvok {
namespace {

const char* verdictName(RecordVerdict v) {
  switch (v) {
    case RecordVerdict::passOverStatus:
      return "passOverStatus";
    case RecordVerdict::endOfWalk:
      return "endOfWalk";
    case RecordVerdict::passOverSysop:
      return "passOverSysop";
    case RecordVerdict::reportAgain:
      return "reportAgain";
    case RecordVerdict::passOverHeld:
      return "passOverHeld";
    case RecordVerdict::screen:
      return "screen";
  }
  return "?";
}

IndexRecord recordWith(int number, int status, std::string from, int holdMarker = 0) {
  IndexRecord r;
  r.number = number;
  r.numberDigits = std::to_string(number);
  r.status = status;
  r.fromCall = std::move(from);
  r.holdMarker = holdMarker;
  return r;
}

constexpr int kMarker = index_layout::kHoldMarker;

IndexRecord blankRecord() {
  return decodeIndexRecord(IndexRecordBytes{});
}

TEST(ClassifyRecord, AppliesTheRecordTestsInTheirOrder) {
  struct Case {
    const char* name;
    IndexRecord record;
    float highWaterMark;
    RecordVerdict expected;
  };
  const Case cases[] = {
      {"new message", recordWith(236, 0, "K1ABC"), 234, RecordVerdict::screen},
      {"status 32 is screened", recordWith(236, 32, "K1ABC"), 234, RecordVerdict::screen},
      {"status 33 is held already", recordWith(236, 33, "K1ABC"), 234, RecordVerdict::passOverHeld},
      {"status 34 passes over", recordWith(236, 34, "K1ABC"), 234, RecordVerdict::passOverStatus},
      {"status 255 passes over", recordWith(236, 255, "K1ABC"), 234, RecordVerdict::passOverStatus},
      {"status above 33 is tested before the number", recordWith(100, 40, "N0CALL"), 234,
       RecordVerdict::passOverStatus},
      {"the number equal to highWaterMark ends the walk", recordWith(234, 0, "K1ABC"), 234,
       RecordVerdict::endOfWalk},
      {"an older number ends the walk", recordWith(12, 0, "K1ABC"), 234, RecordVerdict::endOfWalk},
      {"the number is tested before the sender", recordWith(234, 0, "N0CALL"), 234,
       RecordVerdict::endOfWalk},
      {"the number is tested before the hold", recordWith(234, 1, "K1ABC"), 234,
       RecordVerdict::endOfWalk},
      {"one above highWaterMark is new", recordWith(235, 0, "K1ABC"), 234, RecordVerdict::screen},
      {"a fractional highWaterMark", recordWith(235, 0, "K1ABC"), 234.5f, RecordVerdict::screen},
      {"message 65535", recordWith(65535, 0, "K1ABC"), 65534, RecordVerdict::screen},
      {"from the sysop", recordWith(236, 0, "N0CALL"), 234, RecordVerdict::passOverSysop},
      {"the sender is tested before the hold", recordWith(236, 1, "N0CALL"), 234,
       RecordVerdict::passOverSysop},
      {"a lower-case form of the sysop's call is screened", recordWith(236, 0, "n0call"), 234,
       RecordVerdict::screen},
      {"a longer call holding the sysop's is screened", recordWith(236, 0, "N0CALLX"), 234,
       RecordVerdict::screen},
      {"a call with a trailing blank is screened", recordWith(236, 0, "N0CAL "), 234,
       RecordVerdict::screen},
      {"already held", recordWith(236, 1, "K1ABC"), 234, RecordVerdict::passOverHeld},
      {"highWaterMark below 0 lets number 0 through", recordWith(0, 0, "K1ABC"), -1,
       RecordVerdict::screen},
      {"highWaterMark 0 ends at number 0", recordWith(0, 0, "K1ABC"), 0, RecordVerdict::endOfWalk},
      // Numbers that wrapped past 65535 are newer than a mark near the top.
      {"number 3 after the wrap, mark 65530", recordWith(3, 0, "K1ABC"), 65530,
       RecordVerdict::screen},
      {"number 32762 is exactly 32,768 below mark 65530", recordWith(32762, 0, "K1ABC"), 65530,
       RecordVerdict::endOfWalk},
      {"number 65531 above mark 65530", recordWith(65531, 0, "K1ABC"), 65530,
       RecordVerdict::screen},
      // A hold of a run that did not finish: odd status with the hold marker.
      {"held with the marker, not yet reported", recordWith(236, 1, "K1ABC", kMarker), 234,
       RecordVerdict::reportAgain},
      {"status 33 with the marker", recordWith(236, 33, "K1ABC", kMarker), 234,
       RecordVerdict::reportAgain},
      {"held with another marker byte", recordWith(236, 1, "K1ABC", 0xC5), 234,
       RecordVerdict::passOverHeld},
      {"the marker on an even status is screened", recordWith(236, 2, "K1ABC", kMarker), 234,
       RecordVerdict::screen},
      {"the sender is tested before the marker", recordWith(236, 1, "N0CALL", kMarker), 234,
       RecordVerdict::passOverSysop},
      {"the number is tested before the marker", recordWith(234, 1, "K1ABC", kMarker), 234,
       RecordVerdict::endOfWalk},
      {"status 35 with the marker passes over", recordWith(236, 35, "K1ABC", kMarker), 234,
       RecordVerdict::passOverStatus},
      // A record of zero bytes is a hole: not newer than any mark, though number 0 would count
      // as newer than a mark more than 32,768 above it.
      {"a blank record, mark 40000", blankRecord(), 40000, RecordVerdict::endOfWalk},
      {"a blank record, mark 0", blankRecord(), 0, RecordVerdict::endOfWalk},
      {"a blank record, every number let through", blankRecord(), -1, RecordVerdict::endOfWalk},
      {"number 0 with a sender, mark 40000", recordWith(0, 0, "K1ABC"), 40000,
       RecordVerdict::screen},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(verdictName(classifyRecord(c.record, c.highWaterMark, "N0CALL")),
                 verdictName(c.expected))
        << "case: " << c.name;
  }
}

TEST(ClassifyRecord, AnEmptySysopCallMatchesAnEmptySender) {
  EXPECT_EQ(classifyRecord(recordWith(5, 0, ""), 0, ""), RecordVerdict::passOverSysop);
  EXPECT_EQ(classifyRecord(recordWith(5, 0, "K1ABC"), 0, ""), RecordVerdict::screen);
}

TEST(ClassifyRecord, OnlyAStatusAbove33KeepsARecordFromTheHighWaterStep) {
  EXPECT_FALSE(reachesHighWaterStep(RecordVerdict::passOverStatus));
  for (auto v : {RecordVerdict::endOfWalk, RecordVerdict::passOverSysop, RecordVerdict::reportAgain,
                 RecordVerdict::passOverHeld, RecordVerdict::screen}) {
    EXPECT_TRUE(reachesHighWaterStep(v)) << verdictName(v);
  }
}

// Whole walks over an index "MSG.IDX" in the current directory; the sysop is N0CALL.
class WalkTest : public ::testing::Test {
 protected:
  WalkTest() : cwd_(dir_.path()), files_(fs_, drives_) {
    parameters_.sysopCall = "N0CALL";
    parameters_.indexPath = "MSG.IDX";
  }

  // Writes the index: record 1 (never read), then these records in order.
  void index(const std::vector<testing::RecordFields>& records) {
    std::vector<IndexRecordBytes> bytes = {testing::makeIndexRecord({.number = 1})};
    for (const auto& fields : records) bytes.push_back(testing::makeIndexRecord(fields));
    dir_.write("MSG.IDX", testing::indexFileBytes(bytes));
  }

  // Walks from `highWaterMark` with the progress starting at `startMark`; gives the record
  // numbers handed over to be screened (negative: handed over to be reported again), and fails
  // the walk at record `failAt` when given.
  std::vector<std::int64_t> walk(float highWaterMark, float startMark = -7,
                                 std::int64_t failAt = 0) {
    progress_ = WalkProgress{};
    progress_.highWaterMark = startMark;
    std::vector<std::int64_t> screened;
    walkNewMessages(files_, parameters_, highWaterMark, progress_, [&](const WalkMessage& message) {
      const std::int64_t n = message.recordNumber;
      EXPECT_EQ(files_.fileInUse().describe(), "the message index MSG.IDX");
      EXPECT_EQ(classifyRecord(message.record, highWaterMark, "N0CALL"),
                message.heldNotReported ? RecordVerdict::reportAgain : RecordVerdict::screen);
      screened.push_back(message.heldNotReported ? -n : n);
      if (n == failAt) raiseFailure(failure::kDeviceIoError);
    });
    return screened;
  }

  testing::TempDir dir_;
  testing::ScopedCurrentDir cwd_;
  platform::PosixFileSystem fs_;
  platform::DriveTable drives_;
  FileTable files_;
  HostParameters parameters_;
  WalkProgress progress_;
};

TEST_F(WalkTest, HandsOverTheNewMessagesNewestFirstAndEndsAtTheMark) {
  index({
      {.number = 50},                         // record 2: below the end, never read
      {.number = 100},                        // record 3: at the mark, the walk ends here
      {.number = 101},                        // record 4
      {.number = 102, .fromCall = "N0CALL"},  // record 5: the sysop's
      {.number = 103, .status = 1},           // record 6: held already
      {.number = 104, .status = 34},          // record 7: status above 33, not for the mark
      {.number = 105},                        // record 8
      {.number = 106, .status = 40},          // record 9: the newest record, passed over
  });
  EXPECT_EQ(walk(100), (std::vector<std::int64_t>{8, 4}));
  EXPECT_EQ(progress_.highWaterMark, 105.0F) << "from the first record at the high-water step";
  EXPECT_EQ(progress_.currentNumberDigits, "100") << "the record that ended the walk";
  EXPECT_TRUE(files_.openNumbers().empty());

  // Below every number the walk runs down to record 2.
  EXPECT_EQ(walk(-1), (std::vector<std::int64_t>{8, 4, 3, 2}));
  EXPECT_EQ(progress_.currentNumberDigits, "50");
}

TEST_F(WalkTest, WithNoRecordAtTheHighWaterStepTheMarkStaysAsItWasSet) {
  index({{.number = 104, .status = 34}, {.number = 105, .status = 200}});
  EXPECT_TRUE(walk(100, 100).empty());
  EXPECT_EQ(progress_.highWaterMark, 100.0F);
  EXPECT_EQ(progress_.currentNumberDigits, "");

  dir_.write("MSG.IDX", "");  // no whole record: nothing is read
  EXPECT_TRUE(walk(100, 100).empty());
  EXPECT_EQ(progress_.highWaterMark, 100.0F);
}

TEST_F(WalkTest, AFailureEndsTheWalkWithTheProgressAsItStood) {
  index({{.number = 101}, {.number = 102}, {.number = 103}});
  EXPECT_FAILURE(walk(100, 100, 3), failure::kDeviceIoError);
  EXPECT_EQ(progress_.highWaterMark, 103.0F);
  EXPECT_EQ(progress_.currentNumberDigits, "102");
}

TEST_F(WalkTest, AFailureOfAnIndexReadNamesTheIndex) {
  // At its first read: not a regular file there (75).
  index({{.number = 101}});
  std::filesystem::remove(dir_ / "MSG.IDX");
  std::filesystem::create_directory(dir_ / "MSG.IDX");
  EXPECT_FAILURE(walk(100), failure::kPathFileAccessError);
  EXPECT_EQ(files_.fileInUse().describe(), "the message index MSG.IDX");

  // At a read after another file was worked on: the body of the newest message opened, then
  // the index shortened under the walk (63 at the next record).
  std::filesystem::remove(dir_ / "MSG.IDX");
  index({{.number = 101}, {.number = 102}});
  progress_ = WalkProgress{};
  EXPECT_FAILURE(
      walkNewMessages(files_, parameters_, 100, progress_,
                      [&](const WalkMessage&) {
                        EXPECT_FALSE(openFileIfExists(files_, kFileBody, "KV102.MSG",
                                                      OpenMode::binary,
                                                      {.readOnly = true, .role = kBodyRole}));
                        EXPECT_EQ(files_.fileInUse().describe(), "the message body KV102.MSG");
                        std::filesystem::resize_file(dir_ / "MSG.IDX", 2 * kIndexRecordLength);
                      }),
      failure::kBadRecordNumber);
  EXPECT_EQ(files_.fileInUse().describe(), "the message index MSG.IDX");
}

TEST_F(WalkTest, HandsOverTheHoldsOfARunThatDidNotFinishToBeReportedAgain) {
  index({
      {.number = 101, .status = 1, .holdMarker = index_layout::kHoldMarker},  // record 2
      {.number = 102, .status = 1},                                           // held otherwise
      {.number = 103, .status = 3, .holdMarker = index_layout::kHoldMarker},  // record 4
      {.number = 104},                                                        // record 5
  });
  EXPECT_EQ(walk(100), (std::vector<std::int64_t>{5, -4, -2}));
  EXPECT_EQ(progress_.highWaterMark, 104.0F);
}

// A sparse index: holes of zero bytes above the last message, with a mark above 32,768. The walk
// ends at the newest hole, as at a number not newer than the mark, having read one record.
TEST_F(WalkTest, ARecordOfZeroBytesEndsTheWalk) {
  std::vector<IndexRecordBytes> records = {testing::makeIndexRecord({.number = 1}),
                                           testing::makeIndexRecord({.number = 40001})};
  records.resize(2 + 5000);  // zero records
  dir_.write("MSG.IDX", testing::indexFileBytes(records));
  EXPECT_TRUE(walk(40000, 40000).empty());
  EXPECT_EQ(progress_.highWaterMark, 0.0F) << "as a number that is not newer sets it";
  EXPECT_EQ(progress_.currentNumberDigits, "0");

  // Below the holes a message is walked as ever.
  index({{.number = 40001}, {.number = 40002}});
  EXPECT_EQ(walk(40000, 40000), (std::vector<std::int64_t>{3, 2}));
}

TEST_F(WalkTest, WalksAcrossNumbersThatWrappedPastTheTop) {
  index({{.number = 65533}, {.number = 65534}, {.number = 65535}, {.number = 1}, {.number = 2}});
  EXPECT_EQ(walk(65534), (std::vector<std::int64_t>{6, 5, 4}));
  EXPECT_EQ(progress_.highWaterMark, 2.0F);
  EXPECT_EQ(progress_.currentNumberDigits, "65534");
}

// The host changes the index while the walk is at a record: a change made from the callback of
// the record `at`, then the walk goes on.
class ChangingIndexTest : public WalkTest {
 protected:
  // Gives the records handed over; screened_ keeps them when a failure ends the walk.
  std::vector<std::int64_t> walkChanging(std::int64_t at, const std::function<void()>& change) {
    screened_.clear();
    progress_ = WalkProgress{};
    walkNewMessages(files_, parameters_, 100, progress_, [&](const WalkMessage& message) {
      screened_.push_back(message.recordNumber);
      if (message.recordNumber == at) change();
    });
    return screened_;
  }

  std::string bytesOf(const std::vector<int>& numbers) const {
    std::vector<IndexRecordBytes> records = {testing::makeIndexRecord({.number = 1})};
    for (const int n : numbers) records.push_back(testing::makeIndexRecord({.number = n}));
    return testing::indexFileBytes(records);
  }

  std::vector<std::int64_t> screened_;
};

TEST_F(ChangingIndexTest, AnIndexReplacedOrShortenedEndsTheWalkWith63) {
  struct Case {
    const char* name;
    std::int64_t at;  // the record the change comes after
    std::function<void()> change;
    std::vector<std::int64_t> screened;
  };
  const Case cases[] = {
      {"an identical copy renamed over it",
       5,
       [this] {
         dir_.write("NEW.IDX", dir_.read("MSG.IDX"));
         std::filesystem::rename(dir_ / "NEW.IDX", dir_ / "MSG.IDX");
       },
       {5}},
      {"a compacted copy renamed over it",
       4,
       [this] {
         dir_.write("NEW.IDX", bytesOf({103, 104}));
         std::filesystem::rename(dir_ / "NEW.IDX", dir_ / "MSG.IDX");
       },
       {5, 4}},
      {"compacted in place",
       5,
       [this] {
         dir_.write("MSG.IDX", bytesOf({103, 104}));
       },
       {5}},
      {"cut by one byte",
       5,
       [this] { std::filesystem::resize_file(dir_ / "MSG.IDX", 5 * kIndexRecordLength - 1); },
       {5}},
      {"removed", 5, [this] { std::filesystem::remove(dir_ / "MSG.IDX"); }, {5}},
      {"replaced after the last record read",
       2,
       [this] {
         dir_.write("NEW.IDX", dir_.read("MSG.IDX"));
         std::filesystem::rename(dir_ / "NEW.IDX", dir_ / "MSG.IDX");
       },
       {5, 4, 3, 2}},
  };
  for (const auto& c : cases) {
    dir_.write("MSG.IDX", bytesOf({101, 102, 103, 104}));
    try {
      walkChanging(c.at, c.change);
      ADD_FAILURE() << c.name << ": the walk ended without a failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number(), failure::kBadRecordNumber) << c.name;
    }
    EXPECT_EQ(screened_, c.screened) << c.name;
    EXPECT_EQ(progress_.highWaterMark, 104.0F) << c.name;
    EXPECT_TRUE(files_.openNumbers().empty()) << c.name;
  }
}

TEST_F(ChangingIndexTest, RecordsAppendedDuringTheWalkAreLeftToTheNextWalk) {
  dir_.write("MSG.IDX", bytesOf({101, 102, 103}));
  const auto screened = walkChanging(4, [&] {
    const std::string more = bytesOf({101, 102, 103, 104, 105}).substr(4 * kIndexRecordLength);
    dir_.write("MSG.IDX", dir_.read("MSG.IDX") + more);
  });
  EXPECT_EQ(screened, (std::vector<std::int64_t>{4, 3, 2}));
  EXPECT_EQ(progress_.highWaterMark, 103.0F);
  EXPECT_EQ(walk(103), (std::vector<std::int64_t>{6, 5}));
}

// Keeps the names opened for a hint (read-only, not waiting) and counts the advice given.
class HintLog final : public platform::ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  std::vector<std::string> hinted;
  int advised = 0;

 protected:
  int admit(const platform::FileCallInfo& call) override {
    // The walk's own opens of the index are no hints.
    if (call.kind == platform::FileCallKind::openAt && (call.flags & O_NONBLOCK) != 0 &&
        call.path != nullptr && *call.path != "MSG.IDX") {
      hinted.push_back(*call.path);
    }
    if (call.kind == platform::FileCallKind::adviseWillNeed) ++advised;
    return 0;
  }
};

// Walks over an index of 40 new messages (records 2 to 41, numbers 101 to 140) with a body for
// each in MSG\; the callback says that the read of chosen bodies waited.
class ColdWalkTest : public ::testing::Test {
 protected:
  ColdWalkTest() : cwd_(dir_.path()), log_(fs_), files_(log_, drives_) {
    parameters_.sysopCall = "N0CALL";
    parameters_.indexPath = "MSG.IDX";
    parameters_.messageDirectory = "MSG\\";
    std::vector<IndexRecordBytes> records = {testing::makeIndexRecord({.number = 1})};
    for (int number = 101; number <= 140; ++number) {
      testing::RecordFields fields{.number = number};
      if (number % 5 == 0) fields.fromCall = "N0CALL";  // the sysop's: not screened
      if (number % 7 == 0) fields.status = 1;           // held already
      if (number == 120) fields.status = 40;            // passed over
      records.push_back(testing::makeIndexRecord(fields));
      dir_.write("MSG/KV" + std::to_string(number) + ".MSG", "text");
    }
    dir_.write("MSG.IDX", testing::indexFileBytes(records));
  }

  // The records handed over; the reads of the bodies of `waited` (record numbers) waited.
  std::vector<std::int64_t> walk(const std::vector<std::int64_t>& waited, float mark = 100) {
    std::vector<std::int64_t> handed;
    walkNewMessages(files_, parameters_, mark, progress_, [&](const WalkMessage& m) {
      handed.push_back(m.recordNumber);
      if (std::find(waited.begin(), waited.end(), m.recordNumber) != waited.end()) {
        files_.noteReadWaited();
      }
    });
    return handed;
  }

  // The records whose body read the walk asked to try without waiting, the callback reading as a
  // body read does: it takes the request, and tells of a wait only when it tried (the reads of
  // `waited` wait); the bodies of `unread` are not read at all.
  std::vector<std::int64_t> tries(const std::vector<std::int64_t>& waited,
                                  const std::vector<std::int64_t>& unread = {}) {
    const auto among = [](const std::vector<std::int64_t>& records, std::int64_t n) {
      return std::find(records.begin(), records.end(), n) != records.end();
    };
    std::vector<std::int64_t> tried;
    walkNewMessages(files_, parameters_, 100, progress_, [&](const WalkMessage& m) {
      if (among(unread, m.recordNumber) || !files_.takeTryWithoutWaiting()) return;
      tried.push_back(m.recordNumber);
      if (among(waited, m.recordNumber)) files_.noteReadWaited();
    });
    return tried;
  }

  // The body names of the records from `from` down to `to` that the walk hands over.
  static std::vector<std::string> bodiesOf(std::int64_t from, std::int64_t to, int lowest = 101) {
    std::vector<std::string> names;
    for (std::int64_t n = from; n >= to; --n) {
      const int number = static_cast<int>(n) + 99;
      if (number < lowest || number % 5 == 0 || number % 7 == 0 || number == 120) continue;
      names.push_back("KV" + std::to_string(number) + ".MSG");
    }
    return names;
  }

  testing::TempDir dir_;
  testing::ScopedCurrentDir cwd_;
  platform::PosixFileSystem fs_;
  HintLog log_;
  platform::DriveTable drives_;
  FileTable files_;
  HostParameters parameters_;
  WalkProgress progress_;
};

TEST_F(ColdWalkTest, AWaitedReadAdvisesTheBodiesOfTheNextRecordsHandedOverEachOnce) {
  const std::vector<std::int64_t> warm = walk({});
  EXPECT_TRUE(log_.hinted.empty()) << "no read waited, no hint";
  EXPECT_EQ(log_.advised, 1) << "the index, when noted";

  log_.advised = 0;
  // Record 41 (number 140, the sysop's) is not handed over; 39 is the first that is.
  EXPECT_EQ(walk({39, 38, 11}), warm) << "hints change nothing the walk hands over";
  // At 39: records 38 down to 39 - 32 = 7; at 38: only record 6; at 11: nothing new ahead.
  std::vector<std::string> expected = bodiesOf(38, 7);
  for (const auto& name : bodiesOf(6, 6)) expected.push_back(name);
  EXPECT_EQ(log_.hinted, expected);
  EXPECT_EQ(log_.advised, 1 + static_cast<int>(expected.size()));
  EXPECT_TRUE(files_.openNumbers().empty());
  EXPECT_FALSE(files_.takeReadWaited());
}

TEST_F(ColdWalkTest, HintsStopAtTheEndOfTheWalkAndPassOverWhatIsNoRegularFile) {
  // Numbers up to 125 are not new: the walk ends at record 26.
  std::filesystem::remove(dir_ / "MSG/KV133.MSG");
  std::filesystem::create_directory(dir_ / "MSG/KV133.MSG");
  std::filesystem::remove(dir_ / "MSG/KV134.MSG");
  std::filesystem::create_symlink("KV131.MSG", dir_ / "MSG/KV134.MSG");
  std::filesystem::remove(dir_ / "MSG/KV136.MSG");
  ASSERT_EQ(::mkfifo((dir_ / "MSG/KV136.MSG").c_str(), 0600), 0);
  walk({39}, 125);
  std::vector<std::string> expected;
  for (const auto& name : bodiesOf(38, 7, 126)) {
    if (name != "KV133.MSG" && name != "KV134.MSG" && name != "KV136.MSG") expected.push_back(name);
  }
  EXPECT_EQ(log_.hinted, expected);
}

// Only some body reads are tried without waiting (the walk hands over records 40, 39, 38, 37, 35,
// 33, 32, 30, ..., 8, 7, 5, 4, 3, 2): the first; while reads wait, each next one, as a try costs
// nothing where the read waits anyway; after a read that did not wait, every 8 records inside the
// bodies advised and the first past them, or, with none advised, 32 records on.
TEST_F(ColdWalkTest, ABodyReadIsTriedWithoutWaitingOnlyWhereItCanTellOfAColdCache) {
  std::vector<std::int64_t> handed;
  for (std::int64_t n = 40; n >= 2; --n) {
    if (!bodiesOf(n, n).empty()) handed.push_back(n);
  }
  struct Case {
    const char* name;
    std::vector<std::int64_t> waited;
    std::vector<std::int64_t> unread;
    std::vector<std::int64_t> tried;
  };
  const Case cases[] = {
      {"warm: the first, then 32 records on", {}, {}, {40, 8}},
      {"cold: every read while reads wait", handed, {}, handed},
      {"cold, then warm: every 8 inside the window, then the first past it",
       {40},
       {},
       {40, 39, 30, 22, 14, 7}},
      {"a body not read passes its try on", {}, {40}, {39, 7}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tries(c.waited, c.unread), c.tried) << c.name;
    EXPECT_FALSE(files_.takeTryWithoutWaiting()) << c.name;
  }
  // Cold, each wait advises one body more: every body the walk reads after the first, once.
  log_.hinted.clear();
  tries(handed);
  EXPECT_EQ(log_.hinted, bodiesOf(39, 2));
}
}  // namespace
}  // namespace jarvok
