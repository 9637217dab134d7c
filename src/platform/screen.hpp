// Console backends: the devices the console model writes to.
//
// The console model (run/console.hpp) applies the rules of the 80x25 text screen (cursor, item
// fit, scrolling); a backend only carries out its primitive steps. A `Screen` is a positioned
// text screen (a terminal, or an in-memory one for tests); a `Stream` is standard output
// redirected to a file or pipe, which only takes bytes.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace jarvok::platform {

struct CursorPosition {
  int row = 1;     // 1..25
  int column = 1;  // 1..80
};

class Screen {
 public:
  virtual ~Screen() = default;
  virtual CursorPosition readCursor() = 0;
  virtual void moveCursor(CursorPosition at) = 0;
  // Writes bytes at the cursor; the model never writes past column 80.
  virtual void writeAtCursor(std::string_view bytes) = 0;
  // Scrolls rows 1 to 24 up by one row; row 25 stays.
  virtual void scrollWindowUp() = 0;
  virtual void ringBell() = 0;
  // Leaves the device as it was found (terminal settings, scrolling window).
  virtual void finish() = 0;
};

class Stream {
 public:
  virtual ~Stream() = default;
  virtual void write(std::string_view bytes) = 0;
};

// Standard output as a stream.
class StandardOutputStream final : public Stream {
 public:
  void write(std::string_view bytes) override;
};

// A stream that keeps its bytes; for tests.
class MemoryStream final : public Stream {
 public:
  void write(std::string_view bytes) override { bytes_.append(bytes); }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// An 80x25 screen in memory, rows 1-24 scrolling; for tests.
class MemoryScreen final : public Screen {
 public:
  MemoryScreen();
  CursorPosition readCursor() override { return cursor_; }
  void moveCursor(CursorPosition at) override { cursor_ = at; }
  void writeAtCursor(std::string_view bytes) override;
  void scrollWindowUp() override;
  void ringBell() override { ++bells_; }
  void finish() override { finished_ = true; }
  // Row r (1..25) as 80 characters.
  const std::string& row(int r) const { return rows_[static_cast<std::size_t>(r - 1)]; }
  int bells() const { return bells_; }
  bool finished() const { return finished_; }

 private:
  std::vector<std::string> rows_;
  CursorPosition cursor_;
  int bells_ = 0;
  bool finished_ = false;
};

// A VT/ANSI terminal on standard output, the cursor read from the controlling terminal with a
// device status report. Null when no terminal can be used.
std::unique_ptr<Screen> openTerminalScreen();

}  // namespace jarvok::platform
