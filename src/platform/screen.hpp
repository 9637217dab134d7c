// Console backends: the devices the console model writes to.
//
// The console model (run/console.hpp) applies the rules of the 80x25 text screen (cursor, item
// fit, scrolling); a backend only carries out its primitive steps. A `Screen` is a positioned
// text screen (a terminal, or an in-memory one for tests); a `Stream` is standard output
// redirected to a file or pipe, which only takes bytes.
//
// Every write reaches the device before the call returns (no buffering in the program), so the
// host sees each line even if the process dies; only after keep() may a screen keep the bytes of
// its calls, until handOver() or finish() (the terminal does, so that many small steps go out in
// one write); the console model says when. A device that cannot be written raises a `Failure`
// (kDeviceIoError for an input/output error), from the call that hands it the bytes.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jarvok::platform {

// The host's text screen: 25 rows of 80 columns. Rows 1 to 24 are the scrolling window and row 25
// lies outside it; the run's start and end lines stand on row 24, the window's last row.
inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;
inline constexpr int kWindowRows = 24;
inline constexpr int kStatusRow = kWindowRows;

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
  // Scrolls rows 1 to 24 up by one row; row 25 stays, and so does the cursor.
  virtual void scrollWindowUp() = 0;
  virtual void ringBell() = 0;
  // From now on the screen may keep the bytes of its calls, until handOver() or finish().
  virtual void keep() {}
  // Hands the bytes kept to the device, in their order; the calls after it write at once again.
  virtual void handOver() {}
  // Hands over what is kept and leaves the device as it was found (terminal settings, scrolling
  // window).
  virtual void finish() = 0;
};

class Stream {
 public:
  virtual ~Stream() = default;
  virtual void write(std::string_view bytes) = 0;
};

// Standard output as a stream. Each call writes all its bytes or raises.
class StandardOutputStream final : public Stream {
 public:
  void write(std::string_view bytes) override;
};

// True when `journalStream`, a value as the service manager sets JOURNAL_STREAM ("device:inode",
// both decimal), names the file of `device` and `inode`: the stream is then the system journal's.
bool namesJournalStream(const char* journalStream, dev_t device, ino_t inode);
// True when standard output is the stream the service manager connected to the journal (the
// variable JOURNAL_STREAM names it); false for anything else, the host's stream included.
bool standardOutputIsJournal();

// Standard error as a stream, for the last word of a run whose console failed.
class StandardErrorStream final : public Stream {
 public:
  void write(std::string_view bytes) override;
};

// A VT/ANSI terminal on standard output, the cursor read from the controlling terminal
// ("/dev/tty") with a device status report. Null when standard output is not a terminal, or is
// one smaller than 80 columns by 25 rows (the stream form is used then).
//
// The 25 rows of the model are 25 rows of the terminal: the top 25, or, when the cursor stands
// lower on a taller terminal, the 25 rows ending at the cursor's row. Rows 1 to 24 of the model
// are made the terminal's scrolling region while the run lasts. Control bytes in the text are
// shown as "?", so no text of the host's files can send commands to the terminal. After keep(),
// the bytes of the calls are kept until handOver() or finish(), or until kTerminalHeldBytes are
// kept; they are the same bytes in the same order as if each call wrote its own.
inline constexpr std::size_t kTerminalHeldBytes = 4096;
std::unique_ptr<Screen> openTerminalScreen();

// As openTerminalScreen, on the given descriptors: `output` for the text, `control` for the
// cursor query (-1: none, the cursor is then taken to stand on row 24, column 1). The descriptors
// stay open and owned by the caller.
std::unique_ptr<Screen> openTerminalScreenOn(int output, int control);

namespace terminal {

// The position in a cursor position report (ESC [ row ; column R); the last complete report in
// `reply` counts. Nothing when there is none.
std::optional<CursorPosition> parsePositionReport(std::string_view reply);

// The number of terminal rows above model row 1, for a terminal of `terminalRows` rows (0 when
// unknown) with the cursor on terminal row `cursorRow`.
int windowOffset(int terminalRows, int cursorRow);

// The bytes as the terminal is given them: bytes 0 to 31 and 127 become "?".
std::string displayable(std::string_view bytes);

}  // namespace terminal

}  // namespace jarvok::platform
