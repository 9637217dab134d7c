// In-memory stand-ins for the platform's clocks, streams, screen and system log, for tests and
// the fuzzers: each keeps what it is given, or reads what the test sets, and touches nothing of
// the system. They implement the interfaces of platform/, in its namespace.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/date_time.hpp"
#include "platform/clock.hpp"
#include "platform/screen.hpp"
#include "platform/system_log.hpp"

namespace jarvok::platform {

// A clock that always reads the same time.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(LocalTime t) : time_(t) {}
  LocalTime now() override { return time_; }
  void set(LocalTime t) { time_ = t; }

 private:
  LocalTime time_;
};

// A monotonic clock moved by hand.
class ManualMonotonicClock final : public MonotonicClock {
 public:
  std::int64_t milliseconds() override { return now_; }
  void advance(std::int64_t milliseconds) { now_ += milliseconds; }

 private:
  std::int64_t now_ = 0;
};

// A stream that keeps its bytes.
class MemoryStream final : public Stream {
 public:
  void write(std::string_view bytes) override { bytes_.append(bytes); }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// An 80x25 screen in memory, rows 1-24 scrolling. A write that would run past column
// 80 throws std::out_of_range, so a fault of the console model shows in its tests.
class MemoryScreen final : public Screen {
 public:
  MemoryScreen();
  CursorPosition readCursor() override { return cursor_; }
  void moveCursor(CursorPosition at) override;
  void writeAtCursor(std::string_view bytes) override;
  void scrollWindowUp() override;
  void ringBell() override { ++bells_; }
  void finish() override { finished_ = true; }
  // Row r (1..25) as 80 characters.
  const std::string& row(int r) const { return rows_[static_cast<std::size_t>(r - 1)]; }
  int bells() const { return bells_; }
  int scrolls() const { return scrolls_; }
  bool finished() const { return finished_; }

 private:
  std::vector<std::string> rows_;
  CursorPosition cursor_;
  int bells_ = 0;
  int scrolls_ = 0;
  bool finished_ = false;
};

// Keeps every line in memory.
class MemorySystemLog final : public SystemLog {
 public:
  struct Line {
    LogPriority priority;
    std::string text;
    bool operator==(const Line&) const = default;
  };

  void write(LogPriority priority, std::string_view line) noexcept override;
  const std::vector<Line>& lines() const { return lines_; }

 private:
  std::vector<Line> lines_;
};

}  // namespace jarvok::platform
