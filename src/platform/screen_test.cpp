/*
 * Tests the console backends from the simplest to the real device. The in-memory screen is driven
 * directly, the standard output stream is pointed at a pipe, and the helpers for terminal text are
 * called as plain functions. The terminal screen then runs on the slave side of a pseudo-terminal,
 * while the test reads the master side and compares the exact escape sequences sent. Where the
 * cursor is queried, a second thread must already be waiting to answer, because opening the screen
 * blocks for the reply.
 */
#include "platform/screen.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/failure.hpp"
#include "support/memory_platform.hpp"
#include "support/test_support.hpp"

namespace jarvok::platform {
namespace {

// Drops the padding on the right; a row of nothing but spaces gives the empty string.
std::string trimmed(const std::string& row) {
  const auto last = row.find_last_not_of(' ');
  return last == std::string::npos ? std::string() : row.substr(0, last + 1);
}

TEST(MemoryScreenTest, ScrollsRows1To24AndKeepsRow25AndTheCursor) {
  MemoryScreen screen;
  // Each row gets its own label, so a row that moved or was lost shows at once.
  for (int r = 1; r <= 25; ++r) {
    screen.moveCursor({r, 1});
    screen.writeAtCursor("R" + std::to_string(r));
  }
  screen.moveCursor({12, 3});
  screen.scrollWindowUp();
  EXPECT_EQ(trimmed(screen.row(1)), "R2");
  EXPECT_EQ(trimmed(screen.row(23)), "R24");
  EXPECT_EQ(trimmed(screen.row(24)), "");
  EXPECT_EQ(trimmed(screen.row(25)), "R25");
  EXPECT_EQ(screen.readCursor().row, 12);
  EXPECT_EQ(screen.readCursor().column, 3);
  EXPECT_EQ(screen.scrolls(), 1);
}

TEST(MemoryScreenTest, WritesOverTheRowAndRefusesToRunPastColumn80) {
  MemoryScreen screen;
  screen.moveCursor({5, 78});
  screen.writeAtCursor("abc");
  // Columns count from 1 and the string from 0, so column 78 is index 77.
  EXPECT_EQ(screen.row(5).substr(77), "abc");
  // After a write into column 80 the cursor stands at 81, past the row, and does not wrap.
  EXPECT_EQ(screen.readCursor().column, 81);
  screen.moveCursor({6, 78});
  // Four bytes from column 78 would need column 81, so the write is refused.
  EXPECT_THROW(screen.writeAtCursor("abcd"), std::out_of_range);
  EXPECT_THROW(screen.moveCursor({26, 1}), std::out_of_range);
  EXPECT_THROW(screen.moveCursor({1, 81}), std::out_of_range);
}

// Standard output pointed at another descriptor for a scope.
class RedirectedStandardOutput {
 public:
  // The duplicate keeps the original output open while dup2 puts `fd` in its place; the destructor
  // puts it back and closes the duplicate.
  explicit RedirectedStandardOutput(int fd) : saved_(::dup(STDOUT_FILENO)) {
    ::dup2(fd, STDOUT_FILENO);
  }
  ~RedirectedStandardOutput() {
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
  // A copy would restore and close the same saved descriptor a second time.
  RedirectedStandardOutput(const RedirectedStandardOutput&) = delete;
  RedirectedStandardOutput& operator=(const RedirectedStandardOutput&) = delete;

 private:
  int saved_;
};

TEST(JournalStreamTest, OnlyTheExactDeviceAndInodeNameTheStream) {
  // Leading zeros do not change a number, so "08:01234" matches device 8 and inode 1234. A sign, a
  // blank, an empty half or anything after the inode spoils the match.
  struct Case {
    const char* value;
    bool names;
  } const cases[] = {
      {"8:1234", true},   {"8:1235", false},  {"9:1234", false},  {"8:", false},
      {":1234", false},   {"", false},        {nullptr, false},   {"8:1234x", false},
      {"8 :1234", false}, {"-8:1234", false}, {"08:01234", true}, {"8:1234:5", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(namesJournalStream(c.value, 8, 1234), c.names) << (c.value ? c.value : "(unset)");
  }
}

TEST(StandardOutputStreamTest, HandsEachWriteToTheDeviceAtOnce) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string got(16, '\0');
  {
    RedirectedStandardOutput redirected(fds[1]);
    StandardOutputStream stream;
    stream.write("SRV>:\r\n");
    // The pipe is read while the stream still exists, so the bytes must have arrived by the write
    // alone, not by a later flush.
    const ssize_t n = ::read(fds[0], got.data(), got.size());
    got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_EQ(got, "SRV>:\r\n");
}

TEST(StandardOutputStreamTest, AClosedPipeIsAFailureOfTheDevice) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  // By default SIGPIPE would end the test program; ignored, it lets the write fail with EPIPE
  // instead.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  // The number is kept and checked after the scope, since gtest reports on standard output, which
  // is the broken pipe until then.
  std::optional<int> number;
  {
    RedirectedStandardOutput redirected(fds[1]);
    StandardOutputStream stream;
    try {
      stream.write("lost");
    } catch (const Failure& raised) {
      number = raised.number();
    }
  }
  std::signal(SIGPIPE, previous);
  ::close(fds[1]);
  ASSERT_TRUE(number.has_value());
  EXPECT_EQ(*number, failure::kDeviceIoError);
}

TEST(TerminalTextTest, ParsesCursorPositionReports) {
  // The position is a row and column pair, or nullopt where the reply holds no valid report. Zero
  // is rejected in either place, as positions start at 1.
  struct Case {
    const char* name;
    std::string reply;
    std::optional<std::pair<int, int>> position;
  } const cases[] = {
      {"a plain report", "\x1b[10;5R", std::pair{10, 5}},
      {"row 1, column 1", "\x1b[1;1R", std::pair{1, 1}},
      {"row 1, column 80", "\x1b[1;80R", std::pair{1, 80}},
      {"row 25, column 1", "\x1b[25;1R", std::pair{25, 1}},
      {"column 0", "\x1b[1;0R", std::nullopt},
      {"large numbers", "\x1b[125;200R", std::pair{125, 200}},
      {"typed keys before the report", "ab\x1b[3;4R", std::pair{3, 4}},
      {"the last of two reports", "\x1b[1;1R\x1b[7;8R", std::pair{7, 8}},
      {"an incomplete report", "\x1b[10;5", std::nullopt},
      {"a missing column", "\x1b[10R", std::nullopt},
      {"a missing row", "\x1b[;5R", std::nullopt},
      {"row 0", "\x1b[0;5R", std::nullopt},
      {"another sequence", "\x1b[10;5H", std::nullopt},
      {"nothing", "", std::nullopt},
      {"a number too long to be a position", "\x1b[99999999999;1R", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = terminal::parsePositionReport(c.reply);
    // An assertion, so that the position of the case is not read when it has none.
    ASSERT_EQ(parsed.has_value(), c.position.has_value());
    if (parsed) {
      EXPECT_EQ(parsed->row, c.position->first);
      EXPECT_EQ(parsed->column, c.position->second);
    }
  }
}

TEST(TerminalTextTest, PlacesTheModelOnTheRowsEndingAtALowCursor) {
  // Up to cursor row 25 the offset is 0; below that it is the cursor row less 25. Row 40 gives 15,
  // which puts model row 25 on terminal row 40. The same holds when the height is unknown, given
  // as 0.
  struct Case {
    int terminalRows;
    int cursorRow;
    int offset;
  } const cases[] = {
      {25, 1, 0},   {25, 25, 0},  {50, 10, 0}, {50, 25, 0}, {50, 26, 1},
      {50, 40, 15}, {50, 50, 25}, {0, 40, 15}, {0, 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.terminalRows << " rows, cursor on " << c.cursorRow);
    EXPECT_EQ(terminal::windowOffset(c.terminalRows, c.cursorRow), c.offset);
  }
}

TEST(TerminalTextTest, ShowsControlBytesAsQuestionMarks) {
  // The zero byte is appended as a character, because inside a literal it would end the string.
  // The six question marks in a row stand for bell, CR, LF, tab, zero and 127; bytes from 128 up
  // pass unchanged.
  const std::string bytes = std::string("A\x1b[2J\a\r\n\t") + '\0' + "\x7f\x80\xff" + "z";
  EXPECT_EQ(terminal::displayable(bytes), std::string("A?[2J??????\x80\xff") + "z");
}

TEST(TerminalTextTest, IsNotUsedWhenTheOutputIsNoTerminal) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_EQ(openTerminalScreenOn(fds[1], -1), nullptr);
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_EQ(openTerminalScreenOn(-1, -1), nullptr);
}

// A pseudo-terminal of a given size; the test plays the terminal on its master side.
class PseudoTerminal {
 public:
  // O_NOCTTY keeps the pair from becoming the test program's control terminal. If the master
  // cannot be set up, `slave_` stays -1 and ok() is false, so tests check ok() first.
  PseudoTerminal(int rows, int columns) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ::ioctl(slave_, TIOCSWINSZ, &size);
  }
  ~PseudoTerminal() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  // The destructor closes both descriptors, so a copy would close them twice.
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ok() const { return slave_ >= 0; }
  int slave() const { return slave_; }

  // The bytes the program sent to the terminal, until none comes within `waitMs`.
  std::string drain(int waitMs = 100) const {
    std::string got;
    // Ends at the first wait without a byte. What is returned is consumed, so the next drain shows
    // just what was sent since.
    for (std::string more = readSome(waitMs); !more.empty(); more = readSome(waitMs)) {
      got += more;
    }
    return got;
  }

  // Answers the first device status report with `answer`; `seen` gets what was read before.
  std::thread answerStatusReport(const std::string& answer, std::string& seen) const {
    // The thread holds `this` and `seen` by reference, so the caller must join it before reading
    // `seen` or letting either go; `answer` is copied.
    return std::thread([this, answer, &seen] {
      // The query may arrive in pieces, so the search runs over all that has been collected. After
      // 3 seconds of silence the thread gives up and sends no answer.
      while (seen.find("\x1b[6n") == std::string::npos) {
        const std::string more = readSome(3000);
        if (more.empty()) return;
        seen += more;
      }
      (void)!::write(master_, answer.data(), answer.size());
    });
  }

 private:
  // What one read gives once a byte is there, or nothing after `waitMs`.
  std::string readSome(int waitMs) const {
    pollfd ready{master_, POLLIN, 0};
    // A timeout and a poll error both give the empty string, which the callers take as the end.
    if (::poll(&ready, 1, waitMs) <= 0) return {};
    char buffer[256];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }

  int master_ = -1;
  int slave_ = -1;
};

// Compares field by field, since padding bytes of the structure could differ between equal
// settings.
bool sameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

TEST(TerminalScreenTest, ReadsTheCursorAndLeavesTheTerminalSettingsAsFound) {
  PseudoTerminal tty(25, 80);
  ASSERT_TRUE(tty.ok());
  termios before{};
  ASSERT_EQ(::tcgetattr(tty.slave(), &before), 0);
  std::string seen;
  // Started before the screen is opened, because the open waits for this answer.
  auto answering = tty.answerStatusReport("\x1b[10;5R", seen);
  auto screen = openTerminalScreenOn(tty.slave(), tty.slave());
  answering.join();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->readCursor().row, 10);
  EXPECT_EQ(screen->readCursor().column, 5);
  termios after{};
  ASSERT_EQ(::tcgetattr(tty.slave(), &after), 0);
  // Reading the reply may need other terminal settings for a moment; none of them may remain.
  EXPECT_TRUE(sameSettings(before, after));
  EXPECT_EQ(seen, "\x1b[6n");
  // The scrolling window is rows 1 to 24, and the cursor is put back after setting it.
  EXPECT_EQ(tty.drain(), "\x1b[1;24r\x1b[10;5H");
}

TEST(TerminalScreenTest, TakesACursorOnTheFirstRowOrColumnWhereItStands) {
  struct Case {
    const char* answer;
    int row;
    int column;
    const char* sent;  // the scrolling window, then the cursor put back
  } const cases[] = {
      {"\x1b[1;1R", 1, 1, "\x1b[1;24r\x1b[1;1H"},
      {"\x1b[1;80R", 1, 80, "\x1b[1;24r\x1b[1;80H"},
      {"\x1b[25;1R", 25, 1, "\x1b[1;24r\x1b[25;1H"},
  };
  for (const auto& c : cases) {
    // Skips the escape byte, so that a failure message sends no command to the terminal it is
    // shown on.
    SCOPED_TRACE(c.answer + 1);
    PseudoTerminal tty(25, 80);
    ASSERT_TRUE(tty.ok());
    std::string seen;
    auto answering = tty.answerStatusReport(c.answer, seen);
    auto screen = openTerminalScreenOn(tty.slave(), tty.slave());
    answering.join();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->readCursor().row, c.row);
    EXPECT_EQ(screen->readCursor().column, c.column);
    EXPECT_EQ(tty.drain(), c.sent);
    screen->moveCursor({1, 1});
    EXPECT_EQ(tty.drain(), "\x1b[1;1H");
  }
}

TEST(TerminalScreenTest, WithoutAnAnswerTheCursorIsTakenToStandOnRow24) {
  PseudoTerminal tty(25, 80);
  ASSERT_TRUE(tty.ok());
  termios before{};
  ASSERT_EQ(::tcgetattr(tty.slave(), &before), 0);
  // The control descriptor is there but nobody answers, so the open has to stop waiting by itself
  // and restore the settings on this path too.
  auto screen = openTerminalScreenOn(tty.slave(), tty.slave());
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->readCursor().row, 24);
  EXPECT_EQ(screen->readCursor().column, 1);
  termios after{};
  ASSERT_EQ(::tcgetattr(tty.slave(), &after), 0);
  EXPECT_TRUE(sameSettings(before, after));
}

TEST(TerminalScreenTest, OnATallerTerminalTheModelEndsAtTheCursorRow) {
  PseudoTerminal tty(50, 100);
  ASSERT_TRUE(tty.ok());
  std::string seen;
  auto answering = tty.answerStatusReport("\x1b[40;7R", seen);
  auto screen = openTerminalScreenOn(tty.slave(), tty.slave());
  answering.join();
  ASSERT_NE(screen, nullptr);
  // Terminal row 40 less the offset 15 is model row 25. Model rows 1 to 24 are then terminal rows
  // 16 to 39, the scrolling region expected below.
  EXPECT_EQ(screen->readCursor().row, 25);
  EXPECT_EQ(screen->readCursor().column, 7);
  EXPECT_EQ(tty.drain(), "\x1b[16;39r\x1b[40;7H");
  screen->moveCursor({24, 1});
  // Model row 24 plus the offset 15 is terminal row 39.
  EXPECT_EQ(tty.drain(), "\x1b[39;1H");
}

TEST(TerminalScreenTest, IsNotUsedOnATerminalSmallerThan80By25) {
  // One size lacks a single row, the other a single column: each limit is tested on its own.
  for (const auto& [rows, columns] : {std::pair{24, 80}, std::pair{25, 79}}) {
    SCOPED_TRACE(::testing::Message() << columns << "x" << rows);
    PseudoTerminal tty(rows, columns);
    ASSERT_TRUE(tty.ok());
    EXPECT_EQ(openTerminalScreenOn(tty.slave(), tty.slave()), nullptr);
  }
}

TEST(TerminalScreenTest, WritesScrollsAndHandsTheTerminalBack) {
  PseudoTerminal tty(25, 80);
  ASSERT_TRUE(tty.ok());
  // Without a control descriptor no query is sent, and the cursor is taken to stand on row 24,
  // column 1.
  auto screen = openTerminalScreenOn(tty.slave(), -1);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(tty.drain(), "\x1b[1;24r\x1b[24;1H");

  screen->moveCursor({24, 74});
  // Seven bytes from column 74 fill the row to column 80; the escape and bell bytes go out as "?"
  // and still take one column each.
  screen->writeAtCursor("12\x1b[2J\a");
  EXPECT_EQ(tty.drain(), "\x1b[24;74H12?[2J?");
  EXPECT_EQ(screen->readCursor().column, 81);

  screen->scrollWindowUp();
  // ESC D scrolls only from the bottom line of the region, hence the move to row 24 first. The
  // cursor stood at 81, which no terminal column matches, so it is put back to 80. The literal is
  // split because D is a hex digit and would be read as part of the \x escape.
  EXPECT_EQ(tty.drain(),
            "\x1b[24;1H\x1b"
            "D\x1b[24;80H");

  screen->ringBell();
  EXPECT_EQ(tty.drain(), "\a");

  screen->moveCursor({10, 5});
  screen->finish();
  // Resetting the scrolling region moves the terminal's cursor to the top left, so its position is
  // sent once more.
  EXPECT_EQ(tty.drain(), "\x1b[10;5H\x1b[r\x1b[10;5H");
  screen.reset();
  // After finish() the destructor has nothing left to restore and must send nothing.
  EXPECT_EQ(tty.drain(), "");
}

TEST(TerminalScreenTest, PutsTheTerminalBackWhenDroppedWithoutFinish) {
  PseudoTerminal tty(25, 80);
  ASSERT_TRUE(tty.ok());
  auto screen = openTerminalScreenOn(tty.slave(), -1);
  ASSERT_NE(screen, nullptr);
  tty.drain();
  // The destructor does the work of finish() here, so a run that ends early does not leave the
  // terminal with a reduced scrolling region.
  screen.reset();
  EXPECT_EQ(tty.drain(), "\x1b[r\x1b[24;1H");
}

}  // namespace
}  // namespace jarvok::platform
