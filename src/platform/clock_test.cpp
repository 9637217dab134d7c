#include "platform/clock.hpp"

#include <gtest/gtest.h>

#include <time.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/test_support.hpp"

namespace jarvok::platform {
namespace {

using jarvok::testing::clockSecondsNow;
using jarvok::testing::kOffsetZones;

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
  const time_t before = clockSecondsNow();
  const LocalTime reading = clock.now();
  const time_t after = clockSecondsNow();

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

// The time zone for a scope: TZ set (a rule, so no zone database is needed) and put back.
class ScopedZone {
 public:
  explicit ScopedZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    ::setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedZone() {
    if (previous_) {
      ::setenv("TZ", previous_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    tzset();
  }
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

 private:
  std::optional<std::string> previous_;
};

// The reading is the local time of the zone, not UTC: in a zone east or west of UTC, it is UTC
// moved by the zone's offset.
TEST(SystemClock, ReadsTheLocalTimeOfTheZoneNotUtc) {
  for (const auto& c : kOffsetZones) {
    SCOPED_TRACE(c.tz);
    const ScopedZone zone(c.tz);
    SystemClock clock;
    const time_t before = clockSecondsNow();
    const LocalTime reading = clock.now();
    const time_t after = clockSecondsNow();
    bool matches = false;
    for (time_t t = before; t <= after && !matches; ++t) {
      const time_t shifted = t + c.eastSeconds;
      tm utc{};
      gmtime_r(&shifted, &utc);
      matches = reading.year == utc.tm_year + 1900 && reading.month == utc.tm_mon + 1 &&
                reading.day == utc.tm_mday && reading.hour == utc.tm_hour &&
                reading.minute == utc.tm_min && reading.second == utc.tm_sec;
    }
    EXPECT_TRUE(matches) << reading.hour << ":" << reading.minute << ":" << reading.second;
  }
}

}  // namespace
}  // namespace jarvok::platform
