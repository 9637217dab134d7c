/*
 * Checks the date and time text forms against tables of readings and exact expected strings. Each
 * loop names its row with SCOPED_TRACE, so a failed comparison tells which case it came from, and
 * the EXPECT checks let the remaining rows run.
 */
#include "base/date_time.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace jarvok {
namespace {

// Leaves the date at the defaults of LocalTime, which is enough for the time cases because
// timeText reads no date field.
LocalTime at(int hour, int minute, int second, int hundredths) {
  LocalTime t;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  t.hundredths = hundredths;
  return t;
}

TEST(DateText, IsMonthDayYearZeroPadded) {
  struct Case {
    const char* name;
    int year, month, day;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"single-digit month and day", 2024, 3, 7, "03-07-2024"},
      {"two-digit month and day", 1999, 12, 31, "12-31-1999"},
      {"first day of the clock", 1980, 1, 1, "01-01-1980"},
      {"short year", 800, 6, 15, "06-15-0800"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LocalTime t;
    t.year = c.year;
    t.month = c.month;
    t.day = c.day;
    t.hour = 23;
    t.minute = 59;
    t.second = 59;
    t.hundredths = 99;  // the time does not move the date
    EXPECT_EQ(dateText(t), c.expected);
  }
}

TEST(TimeText, RoundsToTheNearestSecondWithCarries) {
  struct Case {
    const char* name;
    LocalTime time;
    const char* expected;
  };
  // The rows sit on both sides of the rounding limit, 49 and 50 hundredths, and then follow the
  // carry upwards. In the last row 86399 seconds become 86400, and 86400 / 3600 gives hour 24.
  const std::vector<Case> cases = {
      {"midnight", at(0, 0, 0, 0), "00:00:00"},
      {"zero-padded", at(9, 5, 3, 0), "09:05:03"},
      {"49 hundredths round down", at(10, 20, 30, 49), "10:20:30"},
      {"50 hundredths round up", at(10, 20, 30, 50), "10:20:31"},
      {"99 hundredths round up", at(10, 20, 30, 99), "10:20:31"},
      {"carry into the minutes", at(10, 20, 59, 50), "10:21:00"},
      {"carry into the hours", at(10, 59, 59, 75), "11:00:00"},
      {"carry into hour ten", at(9, 59, 59, 50), "10:00:00"},
      {"last second before midnight", at(23, 59, 59, 49), "23:59:59"},
      {"hour 24 instead of a wrap", at(23, 59, 59, 50), "24:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(timeText(c.time), c.expected);
  }
}

}  // namespace
}  // namespace jarvok
