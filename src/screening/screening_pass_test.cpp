/*
 * Checks the pass against real files in a temporary folder, with the screen in memory and a clock
 * whose readings are predictable. A test lays out messages, runs the pass and compares the result,
 * the index bytes, the report or the screen row. The listed messages take the index records from 2
 * up, so the walk, going down, meets the last one first. Tests that expect holds start the report
 * beforehand, and two tests call screenMessage and walkRecordNumbers directly instead of running
 * the pass.
 */
#include "screening/screening_pass.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/failure.hpp"
#include "platform/clock.hpp"
#include "platform/screen.hpp"
#include "screening/report.hpp"
#include "support/host_folder.hpp"
#include "support/memory_platform.hpp"
#include "support/test_support.hpp"

namespace jarvok {
namespace {

// A clock that moves on by one second at every reading.
class TickingClock final : public platform::Clock {
 public:
  LocalTime now() override {
    LocalTime t{2024, 3, 7, 9, 0, 0, 0};
    // The first reading gives 09:00:00 and the second 09:00:01, so the time in a report entry
    // shows its place in the order of writing.
    t.second = readings_++;
    return t;
  }

 private:
  int readings_ = 0;
};

// The pass run in-process over a host folder in a temporary directory, on a screen in memory.
class PassTest : public ::testing::Test {
 protected:
  PassTest() : cwd_(host_.dir().path()), console_(screen_), files_(fs_, drives_) {
    parameters_.sysopCall = "N0CALL";
    parameters_.indexPath = "MAIL\\MESSAGES.IDX";
    parameters_.messageDirectory = "MAIL\\";
    stopList(100, {"SPAM", "CASH"});
  }

  void stopList(float highWaterMark, std::vector<std::string> searchTexts) {
    highWaterMark_ = highWaterMark;
    searchTexts_ = std::move(searchTexts);
  }

  void runPass() {
    runScreeningPass({files_, parameters_, searchTexts_, highWaterMark_, console_, clock_},
                     result_);
  }

  // Members are built in this order: cwd_ needs the folder of host_, console_ needs screen_, and
  // files_ needs fs_ and drives_.
  testing::HostFolder host_;
  testing::ScopedCurrentDir cwd_;
  platform::PosixFileSystem fs_;
  platform::DriveTable drives_;
  platform::MemoryScreen screen_;
  Console console_;
  TickingClock clock_;
  FileTable files_;
  HostParameters parameters_;
  std::vector<std::string> searchTexts_;
  float highWaterMark_ = 0;
  ScreeningResult result_;
};

TEST_F(PassTest, ShowsEachScreenedNumberAtRow24Column74OverWhatStoodThere) {
  host_.messages({
      {.number = 97, .status = 1},       // record 2: held already, not shown
      {.number = 98, .from = "N0CALL"},  // record 3: the sysop's, not shown
      {.number = 99},                    // record 4
      {.number = 100},                   // record 5, the first shown
  });
  // A mark of 0 makes 99 and 100 both new, so that a two-digit number is shown after a three-digit
  // one.
  stopList(0, {"SPAM"});
  runPass();
  // Index 73 is column 74. Record 5 writes 100, then record 4 writes 99 over its first two digits,
  // which leaves 990 and four blanks up to column 80.
  EXPECT_EQ(screen_.row(24).substr(73), "990    ");
  EXPECT_EQ(screen_.row(24).substr(0, 73), std::string(73, ' '));
  // The walk notes the number of a record it does not screen too, so that of record 2 stands at
  // the end.
  EXPECT_EQ(result_.currentNumberDigits, "97");
}

TEST_F(PassTest, CountsHoldsAndReadsTheClockForEachEntry) {
  startReport(files_, "N0CALL");
  const std::vector<testing::Message> list = {
      {.number = 101, .title = "spam"},
      {.number = 102, .text = "send cash now\r\n"},
      {.number = 103},
  };
  const std::string index = host_.messages(list);
  runPass();
  EXPECT_EQ(result_.heldCount, 2.0f);
  EXPECT_EQ(result_.reportEntries, 2);
  EXPECT_EQ(result_.highWaterMark, 103.0f);
  EXPECT_EQ(result_.currentNumberDigits, "101");
  EXPECT_TRUE(files_.openNumbers().empty());
  // Records 3 and 2 are messages 102 and 101; message 103 in record 4 has no stop string and stays
  // as it was.
  EXPECT_EQ(host_.index(), testing::withHolds(index, {3, 2}));
  const std::string report = host_.dir().read("STOP.OUT");
  EXPECT_NE(report.find("Msg.# 102 Held by Jarvok on 03-07-2024 at 09:00:00\r\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("Msg.# 101 Held by Jarvok on 03-07-2024 at 09:00:01\r\n"),
            std::string::npos)
      << report;
}

TEST_F(PassTest, AFailureEndsThePassWithItsResultAsItStood) {
  startReport(files_, "N0CALL");
  const std::string index = host_.messages({
      {.number = 101, .title = "spam"},                     // record 2: never reached
      {.number = 102, .title = "spam", .withBody = false},  // record 3: its body is unreadable
      {.number = 103, .title = "spam"},                     // record 4: held
  });
  // A folder at the body's path makes the load raise; with nothing there, the message would only
  // be passed over as missing.
  std::filesystem::create_directories(host_.dir() / "MAIL/KV102.MSG/inside");
  EXPECT_THROW(runPass(), Failure);
  EXPECT_EQ(result_.currentNumberDigits, "102");
  EXPECT_EQ(result_.heldCount, 1.0f);
  EXPECT_EQ(result_.reportEntries, 1);
  EXPECT_EQ(result_.highWaterMark, 103.0f);
  EXPECT_EQ(host_.index(), testing::withHolds(index, {4}));
}

TEST_F(PassTest, AMessageWithoutABodyIsNotMatched) {
  host_.messages({{.number = 101, .to = "SPAM", .title = "spam", .withBody = false},
                  {.number = 102, .to = "SPAM"}});
  const StopMatcher matcher(searchTexts_);
  BodyBuffer buffer;
  const auto record = [&](std::int64_t n) {
    return decodeIndexRecord(readIndexRecord(files_, parameters_.indexPath, n));
  };

  // The To address and the title both contain a stop string, so it is the missing body alone that
  // prevents a hit.
  const MessageScreening missing =
      screenMessage(files_, parameters_.messageDirectory, record(2), matcher, buffer);
  EXPECT_FALSE(missing.bodyLoaded);
  EXPECT_FALSE(missing.finding.has_value());

  const MessageScreening found =
      screenMessage(files_, parameters_.messageDirectory, record(3), matcher, buffer);
  EXPECT_EQ(files_.fileInUse().describe(), "the message body MAIL\\KV102.MSG");
  EXPECT_TRUE(found.bodyLoaded);
  ASSERT_TRUE(found.finding.has_value());
  EXPECT_EQ(*found.finding, (Finding{Place::toAddress, 1, 0, "SPAM"}));
  EXPECT_TRUE(files_.openNumbers().empty());
  // Looking for the missing body must not create it.
  EXPECT_FALSE(host_.dir().exists("MAIL/KV101.MSG"));
}

TEST_F(PassTest, TheWalkRangeCoversTheWholeRecordsDownToRecord2) {
  struct Case {
    std::size_t length;
    std::int64_t first;
    bool empty;
  };
  const Case cases[] = {
      {0, 0, true},
      {271, 0, true},
      {272, 1, true},
      {543, 1, true},
      {544, 2, false},
      {5 * 272 + 200, 5, false},
      {10 * 272 + 136, 10, false},
  };
  for (const auto& c : cases) {
    host_.rawIndex(std::string(c.length, '\0'));
    // The first record is the length divided by 272 with the remainder dropped: 543 gives 1, 544
    // gives 2, and 5 * 272 + 200 gives 5. The walk goes down to record 2, so a first record below
    // 2 means an empty range.
    const WalkRange range = walkRecordNumbers(noteIndex(files_, parameters_.indexPath));
    EXPECT_EQ(range.first, c.first) << "length " << c.length;
    EXPECT_EQ(range.last, 2) << "length " << c.length;
    EXPECT_EQ(range.empty(), c.empty) << "length " << c.length;
  }
}

}  // namespace
}  // namespace jarvok
