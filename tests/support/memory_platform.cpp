/*
 * Keeps the screen as full-width strings and the log as a list of lines. moveCursor checks a
 * position before storing it, so that writeAtCursor can use it as a row index without a check of
 * its own.
 */
#include "support/memory_platform.hpp"

#include <stdexcept>

namespace jarvok::platform {

MemoryScreen::MemoryScreen()
    : rows_(static_cast<std::size_t>(kScreenRows),
            std::string(static_cast<std::size_t>(kScreenColumns), ' ')) {}

void MemoryScreen::moveCursor(CursorPosition at) {
  if (at.row < 1 || at.row > kScreenRows || at.column < 1 || at.column > kScreenColumns) {
    throw std::out_of_range("cursor moved off the screen");
  }
  cursor_ = at;
}

void MemoryScreen::writeAtCursor(std::string_view bytes) {
  // Ending exactly at the last column is allowed: two bytes at column 79 give 78 + 2 = 80 and
  // leave the cursor at 81, where one more byte throws.
  if (cursor_.column - 1 + static_cast<int>(bytes.size()) > kScreenColumns) {
    throw std::out_of_range("text written past column 80");
  }
  auto& line = rows_[static_cast<std::size_t>(cursor_.row - 1)];
  line.replace(static_cast<std::size_t>(cursor_.column - 1), bytes.size(), bytes);
  cursor_.column += static_cast<int>(bytes.size());
}

void MemoryScreen::scrollWindowUp() {
  // Going from the top down reads each row before it is overwritten.
  for (std::size_t r = 1; r < static_cast<std::size_t>(kWindowRows); ++r) {
    rows_[r - 1] = rows_[r];
  }
  rows_[static_cast<std::size_t>(kWindowRows - 1)].assign(static_cast<std::size_t>(kScreenColumns),
                                                          ' ');
  ++scrolls_;
}

// The function is noexcept, so an exception leaving it would end the program.
void MemorySystemLog::write(LogPriority priority, std::string_view line) noexcept {
  try {
    lines_.push_back({priority, std::string(line)});
  } catch (...) {
    // Out of memory: the line is dropped.
  }
}

}  // namespace jarvok::platform
