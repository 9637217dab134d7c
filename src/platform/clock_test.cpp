#include "platform/clock.hpp"

#include <gtest/gtest.h>

#include <time.h>

namespace jarvok::platform {
namespace {

// Seconds since the epoch of a local reading, through the C library's own conversion.
time_t secondsOf(const LocalTime& t) {
  tm parts{};
  parts.tm_year = t.year - 1900;
  parts.tm_mon = t.month - 1;
  parts.tm_mday = t.day;
  parts.tm_hour = t.hour;
  parts.tm_min = t.minute;
  parts.tm_sec = t.second;
  parts.tm_isdst = -1;
  return mktime(&parts);
}

TEST(SystemClock, ReadsTheLocalTimeOfTheSystem) {
  SystemClock clock;
  const time_t before = time(nullptr);
  const LocalTime reading = clock.now();
  const time_t after = time(nullptr);

  EXPECT_GE(reading.month, 1);
  EXPECT_LE(reading.month, 12);
  EXPECT_GE(reading.day, 1);
  EXPECT_LE(reading.day, 31);
  EXPECT_GE(reading.hundredths, 0);
  EXPECT_LE(reading.hundredths, 99);
  // A local reading taken between the two must convert back to a time between them; a wrong
  // month, year base or zone would put it far outside.
  const time_t seconds = secondsOf(reading);
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);
}

}  // namespace
}  // namespace jarvok::platform
