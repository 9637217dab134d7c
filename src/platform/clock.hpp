// The local clock, and a monotonic clock for measuring time spans.
#pragma once

#include <cstdint>

#include "base/date_time.hpp"

namespace jarvok::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime now() = 0;
};

// Local date and time of the system, with hundredths.
class SystemClock final : public Clock {
 public:
  LocalTime now() override;
};

// Milliseconds since some fixed instant; never goes back, whatever is done to the local clock.
class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  virtual std::int64_t milliseconds() = 0;
};

// The system's monotonic clock (CLOCK_MONOTONIC).
class SystemMonotonicClock final : public MonotonicClock {
 public:
  std::int64_t milliseconds() override;
};

}  // namespace jarvok::platform
