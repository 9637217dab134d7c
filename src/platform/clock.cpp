/*
 * Reads the system's realtime clock as local calendar fields and its monotonic clock as a single
 * millisecond count.
 */
#include "platform/clock.hpp"

#include <time.h>

namespace jarvok::platform {

LocalTime SystemClock::now() {
  timespec instant{};
  clock_gettime(CLOCK_REALTIME, &instant);
  tm parts{};
  // If the local conversion fails, the reading is in UTC; without this, zeroed parts would give
  // day 0.
  if (localtime_r(&instant.tv_sec, &parts) == nullptr) gmtime_r(&instant.tv_sec, &parts);
  LocalTime time;
  time.year = parts.tm_year + 1900;
  time.month = parts.tm_mon + 1;
  time.day = parts.tm_mday;
  time.hour = parts.tm_hour;
  time.minute = parts.tm_min;
  // A leap second reads as the last second of its minute.
  time.second = parts.tm_sec > 59 ? 59 : parts.tm_sec;
  // Truncates, so 999,999,999 ns gives 99, never 100.
  time.hundredths = static_cast<int>(instant.tv_nsec / 10000000);
  return time;
}

std::int64_t SystemMonotonicClock::milliseconds() {
  timespec instant{};
  clock_gettime(CLOCK_MONOTONIC, &instant);
  // 2 s and 345,678,901 ns give 2345.
  return static_cast<std::int64_t>(instant.tv_sec) * 1000 + instant.tv_nsec / 1000000;
}

}  // namespace jarvok::platform
