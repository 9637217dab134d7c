// The local clock.
#pragma once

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

}  // namespace jarvok::platform
