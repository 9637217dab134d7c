// The terminal backend: the 80x25 screen on a VT/ANSI terminal.
//
// The cursor is read once, when the screen is opened, with a device status report on the control
// terminal; the terminal is put in non-canonical, non-echoing mode only for that read, with
// job-control and termination signals held back, and its settings are then put back exactly as
// they were. From then on the backend keeps the cursor itself and positions it with CUP before
// every change of row, so it never relies on the terminal's own line wrap. Rows 1 to 24 of the
// model are the terminal's scrolling region (DECSTBM) until finish(), which resets the region
// to the whole terminal and leaves the cursor where the model last put it. The bytes of the
// steps the console model asks it to keep are written together when it hands them over.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>

#include "base/failure.hpp"
#include "platform/screen.hpp"
#include "platform/write_all.hpp"

namespace jarvok::platform {

namespace {

constexpr CursorPosition kNoAnswer{kWindowRows, 1};
constexpr auto kAnswerTimeout = std::chrono::milliseconds(200);

// Holds back the signals a user may send from the keyboard or the system may send on the way
// out, so the process cannot end while the terminal is out of its usual mode.
class HeldSignals {
 public:
  HeldSignals() {
    sigset_t held;
    sigemptyset(&held);
    for (const int s : {SIGINT, SIGQUIT, SIGTSTP, SIGTERM, SIGHUP, SIGTTIN, SIGTTOU}) {
      sigaddset(&held, s);
    }
    active_ = ::sigprocmask(SIG_BLOCK, &held, &previous_) == 0;
  }
  ~HeldSignals() {
    if (active_) ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
  }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t previous_{};
  bool active_ = false;
};

// Reads the answer to a device status report from `fd` until its final "R" or the timeout.
std::string readAnswer(int fd) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + kAnswerTimeout;
  std::string answer;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd waitFor{fd, POLLIN, 0};
    const int ready = ::poll(&waitFor, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char byte = 0;
    const ssize_t n = ::read(fd, &byte, 1);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    answer.push_back(byte);
    if (byte == 'R' && terminal::parsePositionReport(answer)) break;
    if (answer.size() > 256) break;  // not a terminal that answers
  }
  return answer;
}

// Asks the terminal on `fd` where its cursor stands (1-based terminal coordinates).
std::optional<CursorPosition> queryCursor(int fd) {
  if (fd < 0) return std::nullopt;
  termios saved{};
  if (::tcgetattr(fd, &saved) != 0) return std::nullopt;
  HeldSignals held;
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  quiet.c_cc[VMIN] = 0;
  quiet.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &quiet) != 0) {
    ::tcsetattr(fd, TCSANOW, &saved);
    return std::nullopt;
  }
  std::string answer;
  try {
    writeAll(fd, "\x1b[6n");
    answer = readAnswer(fd);
  } catch (const Failure&) {
    answer.clear();
  }
  ::tcsetattr(fd, TCSANOW, &saved);
  return terminal::parsePositionReport(answer);
}

std::string cup(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

class TerminalScreen final : public Screen {
 public:
  TerminalScreen(int output, int offset, CursorPosition cursor)
      : output_(output), offset_(offset), cursor_(cursor) {
    // Setting the region homes the cursor on most terminals; put it back.
    emit("\x1b[" + std::to_string(offset_ + 1) + ";" + std::to_string(offset_ + kWindowRows) + "r" +
         place(cursor_));
  }
  ~TerminalScreen() override {
    try {
      finish();
    } catch (const Failure&) {
      // The terminal is gone; nothing is left to put back.
    }
  }
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  CursorPosition readCursor() override { return cursor_; }

  void moveCursor(CursorPosition at) override {
    cursor_ = at;
    emit(place(cursor_));
  }

  void writeAtCursor(std::string_view bytes) override {
    emit(terminal::displayable(bytes));
    cursor_.column += static_cast<int>(bytes.size());
  }

  void scrollWindowUp() override {
    // An index (ESC D) on the bottom row of the region scrolls the region.
    emit(place({kWindowRows, 1}) + "\x1b" + "D" + place(cursor_));
  }

  void ringBell() override { emit("\a"); }

  void keep() override {
    keeping_ = true;
    held_.reserve(kTerminalHeldBytes + 64);
  }

  void handOver() override {
    keeping_ = false;
    if (held_.empty()) return;
    // Emptied whether the write succeeds or not: bytes the terminal refused are not offered again.
    struct Emptied {
      std::string& bytes;
      ~Emptied() { bytes.clear(); }
    } emptied{held_};
    writeAll(output_, held_);
  }

  void finish() override {
    if (finished_) return;
    finished_ = true;
    emit("\x1b[r" + place(cursor_));
    handOver();
  }

 private:
  std::string place(CursorPosition at) const {
    return cup(offset_ + std::clamp(at.row, 1, kScreenRows),
               std::clamp(at.column, 1, kScreenColumns));
  }
  void emit(std::string_view bytes) {
    if (!keeping_) {
      writeAll(output_, bytes);
      return;
    }
    held_.append(bytes);
    if (held_.size() >= kTerminalHeldBytes) {
      handOver();
      keeping_ = true;
    }
  }

  int output_;
  bool keeping_ = false;
  std::string held_;  // the bytes of the steps kept, not yet written
  int offset_;
  CursorPosition cursor_;
  bool finished_ = false;
};

// The control terminal for the cursor query, open while openTerminalScreen runs.
class ControlTerminal {
 public:
  ControlTerminal() : fd_(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
  ~ControlTerminal() {
    if (fd_ >= 0) ::close(fd_);
  }
  ControlTerminal(const ControlTerminal&) = delete;
  ControlTerminal& operator=(const ControlTerminal&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

namespace terminal {

std::optional<CursorPosition> parsePositionReport(std::string_view reply) {
  std::optional<CursorPosition> found;
  for (std::size_t at = reply.find("\x1b["); at != std::string_view::npos;
       at = reply.find("\x1b[", at + 1)) {
    int values[2] = {0, 0};
    int which = 0;
    bool digits = false;
    std::size_t i = at + 2;
    for (; i < reply.size(); ++i) {
      const char c = reply[i];
      if (c >= '0' && c <= '9') {
        if (values[which] > 9999) break;
        values[which] = values[which] * 10 + (c - '0');
        digits = true;
      } else if (c == ';' && which == 0 && digits) {
        which = 1;
        digits = false;
      } else {
        break;
      }
    }
    if (i < reply.size() && reply[i] == 'R' && which == 1 && digits && values[0] >= 1 &&
        values[1] >= 1) {
      found = CursorPosition{values[0], values[1]};
    }
  }
  return found;
}

int windowOffset(int terminalRows, int cursorRow) {
  if (cursorRow <= kScreenRows) return 0;
  const int offset = cursorRow - kScreenRows;
  return terminalRows >= kScreenRows ? std::min(offset, terminalRows - kScreenRows) : offset;
}

std::string displayable(std::string_view bytes) {
  std::string shown(bytes);
  for (char& c : shown) {
    const auto value = static_cast<unsigned char>(c);
    if (value < 32 || value == 127) c = '?';
  }
  return shown;
}

}  // namespace terminal

std::unique_ptr<Screen> openTerminalScreenOn(int output, int control) {
  if (output < 0 || ::isatty(output) != 1) return nullptr;
  winsize size{};
  const bool sized = ::ioctl(output, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0;
  if (sized && (size.ws_row < kScreenRows || size.ws_col < kScreenColumns)) return nullptr;
  const int terminalRows = sized ? size.ws_row : 0;

  const auto at = queryCursor(control);
  const CursorPosition found = at.value_or(kNoAnswer);
  const int offset = at ? terminal::windowOffset(terminalRows, found.row) : 0;
  const CursorPosition cursor{std::clamp(found.row - offset, 1, kScreenRows),
                              std::clamp(found.column, 1, kScreenColumns)};
  return std::make_unique<TerminalScreen>(output, offset, cursor);
}

std::unique_ptr<Screen> openTerminalScreen() {
  if (::isatty(STDOUT_FILENO) != 1) return nullptr;
  const ControlTerminal control;
  return openTerminalScreenOn(STDOUT_FILENO, control.fd());
}

}  // namespace jarvok::platform
