/*
 * Keeps a cursor of its own and turns items, line ends, bells and cursor moves into steps on a
 * screen or bytes on a stream; the constructor used decides which of the two pointers is set.
 * Calls that write go through beforeOutput(), which has begin() read the device's cursor once and
 * then does a scroll still owed. With a clock, progress waits in gathered_ or in the screen itself
 * until handOver(), and other output sends it ahead or takes it along, so the order of the bytes
 * holds.
 */
#include "runtime/console.hpp"

#include <algorithm>
#include <string>

#include "base/failure.hpp"

namespace jarvok {

namespace {

using platform::kScreenColumns;
using platform::kScreenRows;
using platform::kWindowRows;

constexpr int kPastTheEnd = kScreenColumns + 1;

int length(std::string_view item) {
  return static_cast<int>(item.size());
}

}  // namespace

Console::Console(platform::Screen& screen) : screen_(&screen) {}
Console::Console(platform::Stream& stream) : stream_(&stream) {}
Console::Console(platform::Screen& screen, platform::MonotonicClock& clock)
    : screen_(&screen), clock_(&clock) {}
Console::Console(platform::Stream& stream, platform::MonotonicClock& clock)
    : stream_(&stream), clock_(&clock) {
  gathered_.reserve(kProgressBytes);
}

void Console::handOver() {
  if (screen_ != nullptr) {
    gatheredOnScreen_ = false;
    screen_->handOver();
    return;
  }
  if (gathered_.empty()) return;
  // Emptied whether the write succeeds or not: bytes the device refused are not offered again.
  struct Emptied {
    // A destructor does the emptying because write() may leave by an exception.
    std::string& bytes;
    ~Emptied() { bytes.clear(); }
  } emptied{gathered_};
  stream_->write(gathered_);
}

void Console::gatherOnScreen() {
  // When steps are already being gathered, the start time must stay that of the oldest one.
  if (clock_ == nullptr || gatheredOnScreen_) return;
  gatheredOnScreen_ = true;
  gatheredSince_ = clock_->milliseconds();
  screen_->keep();
}

void Console::gatheredOnScreen() {
  if (clock_ != nullptr && clock_->milliseconds() - gatheredSince_ >= kProgressDelayMs) {
    handOver();
  }
}

void Console::shown() {
  if (gatheredOnScreen_) handOver();
}

// The bytes of any output but progress: what was gathered goes first.
void Console::writeOnStream(std::string_view bytes) {
  handOver();
  stream_->write(bytes);
}

void Console::begin() {
  if (begun_) return;
  begun_ = true;
  if (screen_ == nullptr) return;
  const auto at = screen_->readCursor();
  row_ = std::clamp(at.row, 1, kScreenRows);
  column_ = std::clamp(at.column, 1, kPastTheEnd);
  // The scroll is only noted here, since reading or setting the cursor must not move the window;
  // beforeOutput() carries it out.
  if (row_ == kScreenRows) {
    row_ = kWindowRows;
    scrollBeforeOutput_ = true;
  }
}

void Console::beforeOutput() {
  begin();
  if (!scrollBeforeOutput_) return;
  scrollBeforeOutput_ = false;
  screen_->scrollWindowUp();
  // column_ may be 81, which is no column of the device. It keeps that value, so the next
  // character still wraps.
  screen_->moveCursor({row_, std::min(column_, kScreenColumns)});
}

platform::CursorPosition Console::readCursor() {
  begin();
  return {row_, std::min(column_, kScreenColumns)};
}

void Console::setCursor(int row, int column) {
  if (row < 1 || row > kScreenRows || column < 1 || column > kScreenColumns) {
    raiseFailure(failure::kIllegalFunctionCall);
  }
  begin();
  if (screen_ == nullptr) return;
  row_ = row;
  column_ = column;
  gatherOnScreen();
  screen_->moveCursor({row_, column_});
  gatheredOnScreen();
}

void Console::nextRow() {
  if (row_ >= kWindowRows) {
    screen_->scrollWindowUp();
    row_ = kWindowRows;
  } else {
    ++row_;
  }
  column_ = 1;
  screen_->moveCursor({row_, column_});
}

void Console::writeItem(std::string_view item) {
  beforeOutput();
  if (screen_ != nullptr) {
    writeOnScreen(item);
    shown();
    return;
  }
  std::string bytes;
  const int column = appendForStream(item, bytes);
  if (!bytes.empty()) writeOnStream(bytes);
  // Set only after the write, so a failure raised there leaves the column as it was.
  column_ = column;
}

void Console::writeProgress(std::string_view item) {
  if (clock_ == nullptr) {
    writeItem(item);
    return;
  }
  beforeOutput();
  if (screen_ != nullptr) {
    gatherOnScreen();
    writeOnScreen(item);
    gatheredOnScreen();
    return;
  }
  const std::int64_t now = clock_->milliseconds();
  if (gathered_.empty()) gatheredSince_ = now;
  // The column counts bytes that still wait, so the next item is fitted as if they had been sent.
  column_ = appendForStream(item, gathered_);
  if (gathered_.size() >= kProgressBytes || now - gatheredSince_ >= kProgressDelayMs) handOver();
}

void Console::writeOnScreen(std::string_view item) {
  // At column 75 six columns are left: six characters stay, seven move to the next row. Past the
  // end none are left, yet an empty item moves nothing.
  if (length(item) > kPastTheEnd - column_ && column_ != 1) nextRow();
  while (!item.empty()) {
    // Wrapping waits until more characters come, so an item ending in column 80 does not scroll by
    // itself.
    if (column_ == kPastTheEnd) nextRow();
    const auto piece = item.substr(0, static_cast<std::size_t>(kPastTheEnd - column_));
    screen_->writeAtCursor(piece);
    column_ += length(piece);
    item.remove_prefix(piece.size());
  }
}

int Console::appendForStream(std::string_view item, std::string& bytes) const {
  int column = column_;
  if (length(item) > std::max(0, kPastTheEnd - column) && column != 1) {
    bytes.append(streamLineEnd());
    column = 1;
  }
  bytes.append(item);
  // An item is not split on a stream: 100 characters from column 1 would give column 101, which is
  // held at 81.
  return std::min(column + length(item), kPastTheEnd);
}

void Console::lineEnd() {
  beforeOutput();
  if (screen_ != nullptr) {
    nextRow();
    shown();
  } else {
    if (plainLines_ && column_ == 1) return;  // no empty line in the journal
    writeOnStream(streamLineEnd());
    column_ = 1;
  }
}

void Console::freshLine() {
  begin();
  if (column_ != 1) lineEnd();
}

void Console::bell() {
  beforeOutput();
  if (screen_ != nullptr) {
    screen_->ringBell();
    shown();
  } else if (plainLines_) {
    freshLine();
  } else {
    writeOnStream("\a");
  }
}

void Console::finish() {
  if (screen_ != nullptr) {
    gatheredOnScreen_ = false;
    screen_->finish();
  } else {
    handOver();
  }
}

}  // namespace jarvok
