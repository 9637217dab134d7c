// The walk: the record tests in their order (a table of decoded records), then whole walks over
// an index in a temporary directory.
#include "screening/walk.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/failure.hpp"
#include "platform/dos_path.hpp"
#include "platform/file_system.hpp"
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
    case RecordVerdict::passOverHeld:
      return "passOverHeld";
    case RecordVerdict::screen:
      return "screen";
  }
  return "?";
}

IndexRecord recordWith(int number, int status, std::string from) {
  IndexRecord r;
  r.number = number;
  r.numberDigits = std::to_string(number);
  r.status = status;
  r.fromCall = std::move(from);
  return r;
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
  for (auto v : {RecordVerdict::endOfWalk, RecordVerdict::passOverSysop,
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
  // numbers handed over to be screened, and fails the walk at record `failAt` when given.
  std::vector<std::int64_t> walk(float highWaterMark, float startMark = -7,
                                 std::int64_t failAt = 0) {
    progress_ = WalkProgress{};
    progress_.highWaterMark = startMark;
    std::vector<std::int64_t> screened;
    walkNewMessages(files_, parameters_, highWaterMark, current_, progress_,
                    [&](std::int64_t n, const IndexRecord& record) {
                      EXPECT_EQ(current_.describe(), "the message index MSG.IDX");
                      EXPECT_EQ(classifyRecord(record, highWaterMark, "N0CALL"),
                                RecordVerdict::screen);
                      screened.push_back(n);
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
  FileInUse current_;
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

TEST_F(WalkTest, NamesTheIndexBeforeEveryRead) {
  index({{.number = 101}});
  std::filesystem::remove(dir_ / "MSG.IDX");
  std::filesystem::create_directory(dir_ / "MSG.IDX");  // not a regular file: 75
  current_.name(kBodyRole, "elsewhere");
  EXPECT_FAILURE(walk(100), failure::kPathFileAccessError);
  EXPECT_EQ(current_.describe(), "the message index MSG.IDX");
}

}  // namespace
}  // namespace jarvok
