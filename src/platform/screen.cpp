// Standard output and error as streams, and the in-memory screen used by the tests.
#include "platform/screen.hpp"

#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "base/failure.hpp"
#include "platform/file_system.hpp"

namespace jarvok::platform {

namespace {

constexpr int kRows = 25;
constexpr int kColumns = 80;
constexpr int kWindowRows = 24;

// Writes every byte to `fd`, retrying after signals and short writes; raises on an error.
void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      raiseFailure(failureForError(errno));
    }
    if (n == 0) raiseFailure(failure::kDeviceIoError);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void StandardOutputStream::write(std::string_view bytes) {
  writeAll(STDOUT_FILENO, bytes);
}

void StandardErrorStream::write(std::string_view bytes) {
  writeAll(STDERR_FILENO, bytes);
}

MemoryScreen::MemoryScreen()
    : rows_(static_cast<std::size_t>(kRows), std::string(static_cast<std::size_t>(kColumns), ' ')) {
}

void MemoryScreen::moveCursor(CursorPosition at) {
  if (at.row < 1 || at.row > kRows || at.column < 1 || at.column > kColumns) {
    throw std::out_of_range("cursor moved off the screen");
  }
  cursor_ = at;
}

void MemoryScreen::writeAtCursor(std::string_view bytes) {
  if (cursor_.column - 1 + static_cast<int>(bytes.size()) > kColumns) {
    throw std::out_of_range("text written past column 80");
  }
  auto& line = rows_[static_cast<std::size_t>(cursor_.row - 1)];
  line.replace(static_cast<std::size_t>(cursor_.column - 1), bytes.size(), bytes);
  cursor_.column += static_cast<int>(bytes.size());
}

void MemoryScreen::scrollWindowUp() {
  for (std::size_t r = 1; r < static_cast<std::size_t>(kWindowRows); ++r) {
    rows_[r - 1] = rows_[r];
  }
  rows_[static_cast<std::size_t>(kWindowRows - 1)].assign(static_cast<std::size_t>(kColumns), ' ');
  ++scrolls_;
}

}  // namespace jarvok::platform
