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

// A clock that always reads the same time; for tests.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(LocalTime t) : time_(t) {}
  LocalTime now() override { return time_; }
  void set(LocalTime t) { time_ = t; }

 private:
  LocalTime time_;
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

// A monotonic clock moved by hand; for tests.
class ManualMonotonicClock final : public MonotonicClock {
 public:
  std::int64_t milliseconds() override { return now_; }
  void advance(std::int64_t milliseconds) { now_ += milliseconds; }

 private:
  std::int64_t now_ = 0;
};

}  // namespace jarvok::platform
