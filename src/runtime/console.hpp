// The console model: an 80-column, 25-row text screen, or standard output as a stream.
//
// On a screen, rows 1 to 24 are the scrolling window and row 25 lies outside it. Text is written
// at the cursor; after the 80th column the cursor stands past the end of the row, and the next
// character or line end first moves to column 1 of the next row. A text item that does not fit
// in the columns left starts with a line end, unless the cursor is in column 1; an item longer
// than a row then runs on over as many rows as it needs. A line end moves to column 1 of the next
// row; on row 24 the window scrolls instead, and on row 25 the cursor moves to row 24 and the
// window scrolls.
//
// As a stream: positioning is ignored, every line end is CR LF, an item that does not fit in the
// 80 columns left on the current line is preceded by CR LF (unless at column 1) and is then
// written whole, and the bell is byte 7 (no column). The stream is taken to start at column 1.
// A stream that is told it writes plain lines (one the system journal reads, which keeps a line
// with a control byte as binary data) writes the same text with LF alone for every CR LF, starts
// a line of its own in place of the bell, and writes no empty line: each line is one readable
// entry. The host's stream is never told so.
//
// Progress items (the number of each message screened) are written as text items. On a screen
// or a stream made without a clock, every call hands its bytes to the device before it returns.
// On one made with a monotonic clock, the bytes of progress items (on a screen, with the cursor
// moves before them) are gathered and handed over in one write: before any other output (status
// lines, line ends, the bell: each of those then reaches the device before its call returns, as
// before), at finish(), when the oldest byte gathered has waited kProgressDelayMs, or when
// kProgressBytes are gathered (on a screen, the terminal's own bound). The bytes and their order
// are the same either way; a host reading the stream, or a sysop watching the screen, sees
// progress at least every kProgressDelayMs while progress items come.
//
// The device's cursor is read once, at the first call. A device that fails raises its `Failure`,
// from the call that hands it the bytes (for gathered bytes, a later call).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.hpp"
#include "platform/screen.hpp"

namespace jarvok {

inline constexpr std::int64_t kProgressDelayMs = 100;
inline constexpr std::size_t kProgressBytes = 4096;

class Console {
 public:
  explicit Console(platform::Screen& screen);
  explicit Console(platform::Stream& stream);
  // A screen or stream whose progress items are gathered (see above), timed by `clock`.
  Console(platform::Screen& screen, platform::MonotonicClock& clock);
  Console(platform::Stream& stream, platform::MonotonicClock& clock);

  // The cursor position (a cursor on row 25 reads as row 24, and the window then scrolls up one
  // row before the first output). A stream reads as row 24, column 1. A cursor past the end of a
  // row reads as column 80.
  platform::CursorPosition readCursor();
  // Positions the cursor: row 1..25, column 1..80, else kIllegalFunctionCall (on a stream too,
  // where a position in range is ignored).
  void setCursor(int row, int column);
  // Writes one text item at the cursor, with the fit rule above.
  void writeItem(std::string_view item);
  // As writeItem, for an item that only shows progress: gathered on a stream with a clock.
  void writeProgress(std::string_view item);
  void lineEnd();
  // A line end, unless the cursor is in column 1: what follows starts a line of its own.
  void freshLine();
  // The console bell.
  void bell();
  // Hands over the bytes gathered, and the device back as it was found.
  void finish();
  // A stream from now on writes plain lines (see above); no effect on a screen.
  void writePlainLines() { plainLines_ = true; }

 private:
  // The line end on the stream.
  std::string_view streamLineEnd() const { return plainLines_ ? "\n" : "\r\n"; }
  void begin();
  void beforeOutput();
  void nextRow();
  void writeOnScreen(std::string_view item);
  // Appends the bytes of an item on the stream, with the fit rule; gives the column after it.
  int appendForStream(std::string_view item, std::string& bytes) const;
  void writeOnStream(std::string_view bytes);
  void handOver();
  // Before and after the steps on the screen of a call that only shows progress (a cursor move
  // or a progress item): the screen keeps them, until they have waited kProgressDelayMs.
  void gatherOnScreen();
  void gatheredOnScreen();
  // After the steps on the screen of any other call: hands them over with those kept before.
  void shown();

  platform::Screen* screen_ = nullptr;
  platform::Stream* stream_ = nullptr;
  int row_ = platform::kWindowRows;
  int column_ = 1;  // platform::kScreenColumns + 1 when past the end of the row
  bool begun_ = false;
  bool scrollBeforeOutput_ = false;
  bool plainLines_ = false;
  platform::MonotonicClock* clock_ = nullptr;  // set when progress is gathered
  std::string gathered_;                       // progress bytes not yet handed over (stream)
  bool gatheredOnScreen_ = false;              // progress steps the screen keeps
  std::int64_t gatheredSince_ = 0;             // when the oldest of them was gathered
};

}  // namespace jarvok
