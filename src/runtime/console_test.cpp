/*
 * Tests the console against devices in memory, against two recording devices that keep every write
 * apart, and against a real pseudo-terminal. Tables of Op lists drive most layout cases: apply()
 * plays a list on a console, and the test then compares rows, cursor, scrolls or bytes. The
 * gathering tests move a manual clock by hand, so what is handed over, and when, does not depend
 * on the speed of the machine. A rule that holds with and without gathering is checked by running
 * the same calls both ways and comparing the bytes.
 */
#include "runtime/console.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/failure.hpp"
#include "support/memory_platform.hpp"
#include "support/test_support.hpp"

namespace jarvok {
namespace {

using platform::CursorPosition;
using platform::MemoryScreen;
using platform::MemoryStream;

// One call on the console.
struct Op {
  // The enumerators live inside Op, so the helper functions below can bear the same names without
  // a clash.
  enum Kind { item, progress, end, fresh, bell, at, read } kind;
  std::string text;
  // Row and column matter to `at` alone; the other kinds leave them 0.
  int row = 0;
  int column = 0;
};

Op item(std::string text) {
  return {Op::item, std::move(text)};
}
Op progress(std::string text) {
  return {Op::progress, std::move(text)};
}
Op end() {
  return {Op::end, {}};
}
Op fresh() {
  return {Op::fresh, {}};
}
Op bell() {
  return {Op::bell, {}};
}
Op at(int row, int column) {
  return {Op::at, {}, row, column};
}
Op read() {
  return {Op::read, {}};
}

std::string repeat(char c, int n) {
  return std::string(static_cast<std::size_t>(n), c);
}

// The cursor positions read by the `read` operations.
std::vector<CursorPosition> apply(Console& console, const std::vector<Op>& ops) {
  // Only `read` adds to the result, so a list without it gives an empty vector, which the layout
  // tests ignore.
  std::vector<CursorPosition> reads;
  for (const auto& op : ops) {
    switch (op.kind) {
      case Op::item:
        console.writeItem(op.text);
        break;
      case Op::progress:
        console.writeProgress(op.text);
        break;
      case Op::end:
        console.lineEnd();
        break;
      case Op::fresh:
        console.freshLine();
        break;
      case Op::bell:
        console.bell();
        break;
      case Op::at:
        console.setCursor(op.row, op.column);
        break;
      case Op::read:
        reads.push_back(console.readCursor());
        break;
    }
  }
  return reads;
}

// Lets a table give a row without its padding. A row of nothing but blanks gives an empty string,
// which is how the tables state that a row must be empty.
std::string trimmed(const std::string& row) {
  const auto last = row.find_last_not_of(' ');
  return last == std::string::npos ? std::string() : row.substr(0, last + 1);
}

// One layout case: the rows and the host's cursor before the console exists, the calls made, and
// what the screen must show after them.
struct ScreenCase {
  const char* name;
  std::map<int, std::string> before;  // rows filled before the run
  CursorPosition hostCursor;
  std::vector<Op> ops;
  // Only the rows listed are compared, so a case must name a row that has to stay empty, such as
  // the one an item was moved away from.
  std::map<int, std::string> rows;  // rows checked afterwards (trailing blanks ignored)
  CursorPosition cursor;            // the screen's cursor afterwards
  int scrolls;
};

// An item of 80 fills a row exactly and leaves the console's column at 81. The 100 characters
// change letter after the 80th, so a break at the wrong place shows in the rows. Both stand above
// the tables that copy them, since objects in one source file are initialised in the order they
// are defined.
const std::string k80 = repeat('x', 80);
const std::string k100 = repeat('y', 80) + repeat('z', 20);

// The cases go in pairs around each limit. From column 75 six columns are left, so ABCDEF stays on
// row 10 while ABCDEFG goes to row 11 and ends at column 8. With the host's cursor at row 25,
// column 7, the owed scroll takes HOST to row 23 and Q lands on row 24 behind six blanks; the line
// end scrolls again, which makes two scrolls and leaves HOST on row 22.
const ScreenCase kScreenCases[] = {
    {"an item is written at the cursor", {}, {10, 5}, {item("ABC")}, {{10, "    ABC"}}, {10, 8}, 0},
    {"an item that fills the row leaves the cursor past the end; a line end then moves once",
     {},
     {10, 1},
     {item(k80), end()},
     {{10, k80}, {11, ""}},
     {11, 1},
     0},
    {"past the end, the next item starts on the next row",
     {},
     {10, 1},
     {item(k80), item("Y")},
     {{10, k80}, {11, "Y"}},
     {11, 2},
     0},
    {"an item that does not fit in the columns left starts on the next row",
     {},
     {10, 75},
     {item("ABCDEFG")},
     {{10, ""}, {11, "ABCDEFG"}},
     {11, 8},
     0},
    {"an item that just fits stays on its row",
     {},
     {10, 75},
     {item("ABCDEF"), end()},
     {{10, repeat(' ', 74) + "ABCDEF"}, {11, ""}},
     {11, 1},
     0},
    {"an item longer than a row, at column 1, runs on to the next row",
     {},
     {10, 1},
     {item(k100)},
     {{10, repeat('y', 80)}, {11, repeat('z', 20)}},
     {11, 21},
     0},
    {"an item longer than a row, not at column 1, starts with a line end",
     {},
     {10, 5},
     {item(k100)},
     {{10, ""}, {11, repeat('y', 80)}, {12, repeat('z', 20)}},
     {12, 21},
     0},
    {"an empty item writes nothing, even past the end",
     {},
     {10, 1},
     {item(k80), item(""), end()},
     {{10, k80}, {11, ""}},
     {11, 1},
     0},
    {"a line end on row 24 scrolls the window and stays on row 24",
     {{1, "TOP"}, {23, "A"}, {25, "STATUS"}},
     {24, 1},
     {item("B"), end()},
     {{1, ""}, {22, "A"}, {23, "B"}, {24, ""}, {25, "STATUS"}},
     {24, 1},
     1},
    {"a line end on row 25 moves to row 24 and scrolls the window",
     {{24, "B"}},
     {1, 1},
     {at(25, 1), item("S"), end()},
     {{23, "B"}, {24, ""}, {25, "S"}},
     {24, 1},
     1},
    {"past the end of row 24 the next item scrolls the window",
     {},
     {1, 1},
     {at(24, 1), item(k80), item("Z")},
     {{23, k80}, {24, "Z"}},
     {24, 2},
     1},
    {"past the end of row 25 the next item goes to row 24 and row 25 stays",
     {{24, "B"}},
     {1, 1},
     {at(25, 1), item(k80), item("Z")},
     {{23, "B"}, {24, "Z"}, {25, k80}},
     {24, 2},
     1},
    {"a host cursor on row 25 reads as row 24 and the window scrolls once before the output",
     {{24, "HOST"}, {25, "LAST"}},
     {25, 7},
     {read(), item("Q"), end(), item("R")},
     {{22, "HOST"}, {23, "      Q"}, {24, "R"}, {25, "LAST"}},
     {24, 2},
     2},
    {"with a host cursor on row 25, positioning alone does not scroll; the first write does",
     {{24, "HOST"}},
     {25, 1},
     {at(24, 1), item("START")},
     {{23, "HOST"}, {24, "START"}},
     {24, 6},
     1},
    {"a fresh line ends a started line, and only that",
     {},
     {10, 1},
     {fresh(), item("A"), fresh(), fresh(), item(k80), fresh(), item("B")},
     {{10, "A"}, {11, k80}, {12, "B"}, {13, ""}},
     {12, 2},
     0},
    {"the bell moves nothing", {}, {10, 5}, {bell(), item("A")}, {{10, "    A"}}, {10, 6}, 0},
    {"positioning then writing over a row",
     {{24, "0123456789"}},
     {1, 1},
     {at(24, 3), item("ab")},
     {{24, "01ab456789"}},
     {24, 5},
     0},
};

TEST(ConsoleScreenTest, FollowsTheScreenRules) {
  for (const auto& c : kScreenCases) {
    SCOPED_TRACE(c.name);
    MemoryScreen screen;
    // The rows are filled on the screen directly, not through a console, whose own wrapping and
    // scrolling would disturb the start of the case.
    for (const auto& [row, text] : c.before) {
      screen.moveCursor({row, 1});
      screen.writeAtCursor(text);
    }
    // Placed after the filling, which moves the cursor, and before the console's first call, which
    // reads it.
    screen.moveCursor(c.hostCursor);
    Console console(screen);
    apply(console, c.ops);
    for (const auto& [row, text] : c.rows) {
      EXPECT_EQ(trimmed(screen.row(row)), text) << "row " << row;
    }
    EXPECT_EQ(screen.readCursor().row, c.cursor.row);
    EXPECT_EQ(screen.readCursor().column, c.cursor.column);
    // The count catches a scroll too many that the compared rows alone might not show, as when the
    // rows that moved were blank.
    EXPECT_EQ(screen.scrolls(), c.scrolls);
  }
}

// Reads go through the console, not the screen, because the two may differ: a cursor past the end
// is column 81 inside the console and reads as 80. The double read on row 25 shows that reading
// does not use up the scroll still owed.
TEST(ConsoleScreenTest, ReadsTheCursor) {
  struct Case {
    const char* name;
    CursorPosition hostCursor;
    std::vector<Op> ops;
    std::vector<std::pair<int, int>> reads;
  } const cases[] = {
      {"a cursor inside the window reads as it stands", {10, 5}, {read()}, {{10, 5}}},
      {"a cursor on row 24 reads as row 24", {24, 80}, {read()}, {{24, 80}}},
      {"a cursor on row 25 reads as row 24", {25, 3}, {read(), read()}, {{24, 3}, {24, 3}}},
      {"the cursor follows the output", {10, 5}, {item("ABC"), read()}, {{10, 8}}},
      {"a cursor past the end of a row reads as column 80",
       {10, 1},
       {item(k80), read()},
       {{10, 80}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryScreen screen;
    screen.moveCursor(c.hostCursor);
    Console console(screen);
    const auto reads = apply(console, c.ops);
    // Stops here when the counts differ, since the loop below indexes both lists by the same
    // number.
    ASSERT_EQ(reads.size(), c.reads.size());
    for (std::size_t i = 0; i < reads.size(); ++i) {
      EXPECT_EQ(reads[i].row, c.reads[i].first);
      EXPECT_EQ(reads[i].column, c.reads[i].second);
    }
  }
}

TEST(ConsoleScreenTest, RingsTheBellAndHandsTheScreenBack) {
  MemoryScreen screen;
  Console console(screen);
  console.bell();
  console.bell();
  EXPECT_EQ(screen.bells(), 2);
  EXPECT_FALSE(screen.finished());
  console.finish();
  EXPECT_TRUE(screen.finished());
}

TEST(ConsoleTest, PositionsOutOfRangeRaiseFailure5OnScreenAndStream) {
  // Each pair breaks one bound while the other value is in range, so dropping any single
  // comparison lets one of them through.
  const std::pair<int, int> bad[] = {{0, 1}, {26, 1}, {1, 0}, {1, 81}, {-1, 40}, {24, 100}};
  for (const auto& [row, column] : bad) {
    SCOPED_TRACE(::testing::Message() << "row " << row << ", column " << column);
    MemoryScreen screen;
    screen.moveCursor({10, 5});
    Console onScreen(screen);
    EXPECT_FAILURE(onScreen.setCursor(row, column), failure::kIllegalFunctionCall);
    // The range is checked before the device is touched, so a refused position leaves the cursor
    // where the host had it.
    EXPECT_EQ(screen.readCursor().row, 10);
    EXPECT_EQ(screen.readCursor().column, 5);
    MemoryStream stream;
    Console onStream(stream);
    EXPECT_FAILURE(onStream.setCursor(row, column), failure::kIllegalFunctionCall);
  }
  // The far corners, row 25 with column 80 and row 1 with column 1, are still in range.
  MemoryScreen screen;
  Console console(screen);
  console.setCursor(25, 80);
  EXPECT_EQ(screen.readCursor().row, 25);
  EXPECT_EQ(screen.readCursor().column, 80);
  console.setCursor(1, 1);
  EXPECT_EQ(screen.readCursor().row, 1);
  EXPECT_EQ(screen.readCursor().column, 1);
}

struct StreamCase {
  const char* name;
  std::vector<Op> ops;
  std::string bytes;
};

// The column runs on through progress as through items. After 72 characters it is 73; 1234 brings
// it to 77 and 1233 to 81, so the 9 is preceded by CR LF. Cursor moves leave no bytes and do not
// change the column, which is why 1234 and 1233 stand side by side in the status line case.
const StreamCase kStreamCases[] = {
    {"after an 80-character line the next item is preceded by CR LF",
     {item(k80), item("Y")},
     k80 + "\r\nY"},
    {"after an 80-character line a line end is a single CR LF",
     {item(k80), end(), item("Y")},
     k80 + "\r\nY"},
    {"an item that does not fit in the columns left is preceded by CR LF",
     {item(repeat('x', 75)), item("ABCDEF")},
     repeat('x', 75) + "\r\nABCDEF"},
    {"an item that just fits follows on the line",
     {item(repeat('x', 75)), item("ABCDE")},
     repeat('x', 75) + "ABCDE"},
    {"an item longer than a line at column 1 is written whole",
     {item(k100), item("Z")},
     k100 + "\r\nZ"},
    {"an item longer than a line not at column 1 is preceded by CR LF and written whole",
     {item("A"), item(k100)},
     "A\r\n" + k100},
    {"positioning is ignored", {item("AB"), at(24, 1), item("CD"), at(3, 70)}, "ABCD"},
    {"the bell is byte 7 and takes no column",
     {item(repeat('x', 79)), bell(), item("Y")},
     repeat('x', 79) + "\aY"},
    {"line ends are CR LF, an empty line too", {item("A"), end(), end(), item("B")}, "A\r\n\r\nB"},
    {"an empty item writes nothing", {item(k80), item(""), item("Y")}, k80 + "\r\nY"},
    {"a fresh line ends a started line, and only that",
     {fresh(), item("A"), fresh(), fresh(), item(k80), fresh(), item("B")},
     "A\r\n" + k80 + "\r\nB"},
    {"status lines as a run writes them",
     {at(24, 1), item(k80), at(24, 74), progress("1234"), at(24, 74), progress("1233"), bell(),
      item("Error #"), item(" 76 "), item("Msg.# "), item("1233"), item(" Aborted "), end(), end()},
     k80 + "\r\n12341233\aError # 76 Msg.# 1233 Aborted \r\n\r\n"},
    {"progress items follow the fit rule as items do",
     {item(repeat('x', 72)), progress("1234"), progress("1233"), progress("9"), item("ABC")},
     repeat('x', 72) + "12341233\r\n9ABC"},
    {"an item after progress fits by the column the progress left",
     {progress(repeat('1', 78)), item("AB"), progress("3"), item("C")},
     repeat('1', 78) + "AB\r\n3C"},
};

// The same bytes whether progress is gathered or not.
TEST(ConsoleStreamTest, WritesTheStreamForm) {
  for (const auto& c : kStreamCases) {
    SCOPED_TRACE(c.name);
    MemoryStream stream;
    Console console(stream);
    apply(console, c.ops);
    EXPECT_EQ(stream.bytes(), c.bytes);

    MemoryStream gatheredStream;
    // This clock is never moved, so no write comes from waiting; what is gathered leaves with
    // other output or at finish().
    platform::ManualMonotonicClock clock;
    Console gathering(gatheredStream, clock);
    apply(gathering, c.ops);
    gathering.finish();
    EXPECT_EQ(gatheredStream.bytes(), c.bytes);
  }
}

// Plain lines, for a stream the journal reads: the same text, each line ended by LF alone, a line
// of its own where the bell was, and no empty line, so that no line holds a control byte.
TEST(ConsoleStreamTest, WritesPlainLinesWhenTold) {
  struct Case {
    const char* name;
    std::vector<Op> ops;
    std::string bytes;
  } const cases[] = {
      {"a run's failure ending",
       {at(24, 1), item(k80), at(24, 74), progress("1234"), at(24, 74), progress("1233"), bell(),
        item("Error #"), item(" 76 "), item("Msg.# "), item("1233"), item(" Aborted "), end(),
        end(), item("SRV>:end")},
       k80 + "\n12341233\nError # 76 Msg.# 1233 Aborted \nSRV>:end"},
      {"the fit rule", {item(repeat('x', 75)), item("ABCDEF")}, repeat('x', 75) + "\nABCDEF"},
      {"a bell at the start of a line", {bell(), item("A"), end(), bell(), item("B")}, "A\nB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryStream stream;
    Console console(stream);
    console.writePlainLines();
    apply(console, c.ops);
    EXPECT_EQ(stream.bytes(), c.bytes);
  }
  // Every case of the host's stream: no control byte but LF, no empty line, the same text.
  const auto text = [](std::string bytes) {
    std::erase_if(bytes, [](char b) { return b == '\r' || b == '\n' || b == '\a'; });
    return bytes;
  };
  for (const auto& c : kStreamCases) {
    SCOPED_TRACE(c.name);
    MemoryStream stream;
    // The clock brings progress through the gathering path as well, which the cases above, made
    // without one, do not reach.
    platform::ManualMonotonicClock clock;
    Console console(stream, clock);
    console.writePlainLines();
    apply(console, c.ops);
    console.finish();
    EXPECT_EQ(stream.bytes().find_first_of("\r\a"), std::string::npos) << stream.bytes();
    EXPECT_EQ(stream.bytes().find("\n\n"), std::string::npos) << stream.bytes();
    EXPECT_EQ(text(stream.bytes()), text(c.bytes));
  }
}

// Keeps every write apart, as the device sees them.
class WriteLog final : public platform::Stream {
 public:
  void write(std::string_view bytes) override {
    // Refuses one write and then works again, as the test of refused bytes needs; the refused
    // bytes are not recorded.
    if (failNext) {
      failNext = false;
      raiseFailure(failure::kDeviceIoError);
    }
    writes.emplace_back(bytes);
  }
  std::vector<std::string> writes;
  bool failNext = false;
};

using Writes = std::vector<std::string>;

TEST(ConsoleStreamTest, GathersProgressUntilOtherOutput) {
  WriteLog log;
  platform::ManualMonotonicClock clock;
  Console console(log, clock);
  console.writeItem("SRV>:start");
  EXPECT_EQ(log.writes, Writes({"SRV>:start"})) << "a status line goes at once";
  console.writeProgress("20");
  console.writeProgress("19");
  EXPECT_EQ(log.writes, Writes({"SRV>:start"})) << "progress is gathered";
  console.writeItem("SRV>:end");
  // The gathered numbers and the status line are two writes on a stream: handOver() sends the
  // first before the item is written by itself.
  EXPECT_EQ(log.writes, Writes({"SRV>:start", "2019", "SRV>:end"}));

  console.writeProgress("18");
  console.bell();
  EXPECT_EQ(log.writes, Writes({"SRV>:start", "2019", "SRV>:end", "18", "\a"})) << "before a bell";
  console.writeProgress("17");
  console.lineEnd();
  // Seven writes by now: the three above, then 18, the bell, 17 and the line end. The 17 therefore
  // stands at index 5, just before the line end.
  EXPECT_EQ(log.writes.size(), 7u);
  EXPECT_EQ(log.writes[5], "17") << "before a line end";
  console.writeProgress("16");
  console.setCursor(24, 1);
  EXPECT_EQ(log.writes.size(), 7u) << "positioning writes nothing";
  console.finish();
  EXPECT_EQ(log.writes.back(), "16") << "at the finish";
  // The first finish() emptied the buffer, and handing over an empty one writes nothing.
  console.finish();
  EXPECT_EQ(log.writes.size(), 8u) << "nothing is written twice";
}

TEST(ConsoleStreamTest, HandsProgressOverWhenItHasWaitedOrFillsTheBuffer) {
  WriteLog log;
  platform::ManualMonotonicClock clock;
  Console console(log, clock);
  console.writeProgress("9");
  // One millisecond short of the limit, so the 8 joins the 9. One more makes the wait exactly
  // kProgressDelayMs, which is enough, and the 7 goes out with the two before it.
  clock.advance(kProgressDelayMs - 1);
  console.writeProgress("8");
  EXPECT_TRUE(log.writes.empty());
  // Moving the clock hands nothing over by itself: the console looks at the time only when it is
  // called, so the write comes with the next progress item.
  clock.advance(1);
  console.writeProgress("7");
  EXPECT_EQ(log.writes, Writes({"987"})) << "the oldest byte waited kProgressDelayMs";
  clock.advance(kProgressDelayMs - 1);
  // The buffer was empty, so this item sets a new start time and has itself waited 0 ms, although
  // 99 ms have passed since the last write.
  console.writeProgress("6");
  EXPECT_EQ(log.writes.size(), 1u) << "the wait counts from the first byte gathered after";

  // Sends the 6 left over and clears the record, so that the loop starts with an empty buffer and
  // ends at the first full one.
  console.finish();
  log.writes.clear();
  std::size_t bytes = 0;
  while (log.writes.empty()) {
    console.writeProgress("12345");
    bytes += 5;
    // Ends the test instead of looping for ever if the size limit does not work. The clock stands
    // still here, so only the size can cause a write.
    ASSERT_LE(bytes, 2 * kProgressBytes);
  }
  // The size is checked after an item is added, so a write may be a few bytes over the limit: at
  // most one item and its CR LF, far below the 80 allowed here.
  EXPECT_GE(log.writes[0].size(), kProgressBytes);
  EXPECT_LT(log.writes[0].size(), kProgressBytes + 80);
}

TEST(ConsoleStreamTest, ProgressBytesTheDeviceRefusedAreNotOfferedAgain) {
  WriteLog log;
  platform::ManualMonotonicClock clock;
  Console console(log, clock);
  console.writeProgress("42");
  log.failNext = true;
  // The failure comes from handing over the 42, before the item's own bytes are offered, so
  // neither of them reaches the record.
  EXPECT_FAILURE(console.writeItem("SRV>:line"), failure::kDeviceIoError);
  console.writeItem("Error #");
  EXPECT_EQ(log.writes, Writes({"Error #"}));
}

TEST(ConsoleScreenTest, ShowsProgressAtOnce) {
  MemoryScreen screen;
  Console console(screen);
  console.setCursor(24, 74);
  console.writeProgress("4711");
  // Column 74 is index 73 of the row. Without a clock the digits are on the screen as soon as the
  // call returns.
  EXPECT_EQ(screen.row(24).substr(73, 4), "4711");
}

// A screen that, after keep(), keeps its steps as the terminal keeps its bytes, until they are
// handed over: `handedOver` has one entry per write to the device, with the steps it carried.
class KeepingScreen final : public platform::Screen {
 public:
  CursorPosition readCursor() override { return {24, 1}; }
  void moveCursor(CursorPosition at) override {
    step("at " + std::to_string(at.row) + "," + std::to_string(at.column));
  }
  void writeAtCursor(std::string_view bytes) override { step(std::string(bytes)); }
  void scrollWindowUp() override { step("scroll"); }
  void ringBell() override { step("bell"); }
  // From here step() only collects, until handOver() ends the keeping; a new keep() is needed to
  // start it again.
  void keep() override { keeping_ = true; }
  void handOver() override {
    keeping_ = false;
    // Without keep() a step has already gone out by itself, and finish() then hands over once
    // more; nothing left must not count as a write.
    if (kept_.empty()) return;
    handedOver.push_back(kept_);
    kept_.clear();
  }
  void finish() override {
    step("finish");
    handOver();
  }
  std::vector<std::string> handedOver;

 private:
  // Every step ends in a semicolon, so one string shows which steps shared a write and in what
  // order.
  void step(const std::string& what) {
    kept_ += what + ";";
    if (!keeping_) handOver();
  }
  bool keeping_ = false;
  std::string kept_;
};

TEST(ConsoleScreenTest, GathersProgressStepsUntilOtherOutput) {
  KeepingScreen screen;
  platform::ManualMonotonicClock clock;
  Console console(screen, clock);
  console.writeItem("SRV>:start");
  EXPECT_EQ(screen.handedOver, Writes({"SRV>:start;"})) << "a status line goes at once";
  console.setCursor(24, 74);
  console.writeProgress("20");
  console.setCursor(24, 74);
  console.writeProgress("19");
  EXPECT_EQ(screen.handedOver.size(), 1u) << "cursor moves and progress are gathered";
  console.setCursor(24, 1);
  console.writeItem("SRV>:end");
  // Unlike the stream, the screen takes the status line along in the same write as the steps kept
  // before it, since shown() runs after the item has been written.
  EXPECT_EQ(screen.handedOver,
            Writes({"SRV>:start;", "at 24,74;20;at 24,74;19;at 24,1;SRV>:end;"}));

  // Each of the other calls must end the gathering. The finish comes last, as it hands the screen
  // back.
  for (const auto& [other, shows] : std::vector<std::pair<std::function<void()>, std::string>>{
           {[&] { console.bell(); }, "bell;"},
           {[&] { console.lineEnd(); }, "scroll;at 24,1;"},
           {[&] { console.finish(); }, "finish;"}}) {
    screen.handedOver.clear();
    console.setCursor(24, 74);
    console.writeProgress("18");
    EXPECT_TRUE(screen.handedOver.empty());
    other();
    EXPECT_EQ(screen.handedOver, Writes({"at 24,74;18;" + shows})) << shows;
  }
}

TEST(ConsoleScreenTest, HandsProgressOverWhenItHasWaited) {
  KeepingScreen screen;
  platform::ManualMonotonicClock clock;
  Console console(screen, clock);
  console.setCursor(24, 74);
  console.writeProgress("9");
  clock.advance(kProgressDelayMs - 1);
  console.setCursor(24, 74);
  console.writeProgress("8");
  EXPECT_TRUE(screen.handedOver.empty());
  clock.advance(1);
  // A cursor move counts as a gathered step and looks at the time too, so it can cause the write
  // without a progress item, and it is part of that write.
  console.setCursor(24, 74);
  EXPECT_EQ(screen.handedOver, Writes({"at 24,74;9;at 24,74;8;at 24,74;"}))
      << "the oldest step waited kProgressDelayMs";
  clock.advance(kProgressDelayMs);
  // The last write ended the gathering, so the wait starts with this 7 and not with the clock's
  // advance before it. The 6 comes after 99 ms and is kept; the 5 comes after 100 and sends all
  // three.
  console.writeProgress("7");
  clock.advance(kProgressDelayMs - 1);
  console.writeProgress("6");
  EXPECT_EQ(screen.handedOver.size(), 1u) << "the wait counts from the first step gathered after";
  clock.advance(1);
  console.writeProgress("5");
  EXPECT_EQ(screen.handedOver.back(), "7;6;5;");
}

TEST(ConsoleScreenTest, WithoutAClockEveryCallIsHandedOver) {
  KeepingScreen screen;
  Console console(screen);
  console.setCursor(24, 74);
  console.writeProgress("42");
  console.writeItem("x");
  // Three calls, three writes: without a clock keep() is not called, so every step leaves the
  // screen at once.
  EXPECT_EQ(screen.handedOver, Writes({"at 24,74;", "42;", "x;"}));
}

// A pseudo-terminal of 80x25 whose far side a thread of the test reads while it is open.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    controller_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // On a failure the constructor returns early and terminal_ stays -1, which the test checks
    // before it uses the terminal.
    if (controller_ < 0 || ::grantpt(controller_) != 0 || ::unlockpt(controller_) != 0) return;
    const char* name = ::ptsname(controller_);
    if (name == nullptr) return;
    // The size is set before the terminal side is opened, so whoever asks the terminal for its
    // size finds the 80 by 25 the console works with.
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (::ioctl(controller_, TIOCSWINSZ, &size) != 0) return;
    terminal_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal_ < 0) return;
    // The far side must be read while the test writes: a pseudo-terminal holds a limited number of
    // bytes, and a writer waits once it is full.
    reader_ = std::thread([this] {
      char buffer[4096];
      // Ends when read() gives 0 or an error, which is what the controlling side gets once the
      // terminal side is closed and its bytes are taken.
      for (ssize_t got; (got = ::read(controller_, buffer, sizeof buffer)) > 0;) {
        taken_.append(buffer, static_cast<std::size_t>(got));
      }
    });
  }
  ~PseudoTerminal() {
    // Joins the reader before the controlling side is closed and before the members go; destroying
    // a thread still joinable would end the program.
    close();
    if (controller_ >= 0) ::close(controller_);
  }
  // The reader holds this object's address, and a copy would close the same descriptors a second
  // time.
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  int terminal() const { return terminal_; }
  // Closes the terminal side and gives everything it was given.
  const std::string& close() {
    // Closed before the join, since the reader ends only when the terminal side is gone; the other
    // order would wait for ever.
    if (terminal_ >= 0) ::close(terminal_);
    // Makes a second call harmless: the test calls close() for the bytes and the destructor calls
    // it again.
    terminal_ = -1;
    if (reader_.joinable()) reader_.join();
    // After the join no other thread touches the string, so it needs no lock.
    return taken_;
  }

 private:
  int controller_ = -1;
  int terminal_ = -1;
  std::string taken_;
  std::thread reader_;
};

TEST(ConsoleTerminalTest, GatheredProgressGivesTheTerminalTheSameBytes) {
  // Status lines, scrolling, a bell, progress in and past the wait, and progress enough to fill
  // the terminal's bound: the bytes as each call wrote them, and as they are gathered.
  const auto run = [](Console& console, platform::ManualMonotonicClock* clock) {
    console.writeItem("SRV>:Jarvok screening");
    console.lineEnd();
    for (int n = 3000; n > 0; --n) {
      console.setCursor(24, 74);
      console.writeProgress(std::to_string(n));
      // Every seventh number adds 40 ms. Gathered steps thus see waits of 40 and 80 ms that keep
      // them and one of 120 ms that sends them, at the next cursor move.
      if (clock != nullptr) clock->advance(n % 7 == 0 ? 40 : 0);
      // True for 2991, 1994 and 997, so a status line, a bell and a scroll break into the gathered
      // progress three times.
      if (n % 997 == 0) {
        console.setCursor(24, 1);
        console.writeItem("Held " + std::to_string(n));
        console.bell();
        console.lineEnd();
      }
    }
    console.setCursor(24, 1);
    console.writeItem("SRV>:Jarvok processing ended.");
    console.finish();
  };
  std::string each;
  std::string gathered;
  for (const bool gather : {false, true}) {
    // A new terminal for each pass, so both start from the same state and their bytes can be
    // compared.
    PseudoTerminal pty;
    ASSERT_GE(pty.terminal(), 0) << "no pseudo-terminal";
    auto screen = platform::openTerminalScreenOn(pty.terminal(), -1);
    ASSERT_TRUE(screen);
    platform::ManualMonotonicClock clock;
    {
      Console console = gather ? Console(*screen, clock) : Console(*screen);
      run(console, gather ? &clock : nullptr);
    }
    // The screen goes while the terminal is still open, so whatever it does to the terminal on its
    // way out comes before the close.
    screen.reset();
    (gather ? gathered : each) = pty.close();
  }
  // Keeps two empty captures from passing as equal: 3000 cursor moves and numbers must come to
  // more than 27000 bytes.
  EXPECT_GT(each.size(), 3000u * 9);
  EXPECT_EQ(gathered, each);
}

TEST(ConsoleStreamTest, ReadsAsRow24Column1AndHandsEveryItemOverAtOnce) {
  MemoryStream stream;
  Console console(stream);
  const auto at = console.readCursor();
  EXPECT_EQ(at.row, 24);
  EXPECT_EQ(at.column, 1);
  console.writeItem("SRV>:");
  EXPECT_EQ(stream.bytes(), "SRV>:");
  console.lineEnd();
  EXPECT_EQ(stream.bytes(), "SRV>:\r\n");
  console.bell();
  EXPECT_EQ(stream.bytes(), "SRV>:\r\n\a");
  // With nothing gathered, finish() adds no byte to a stream.
  console.finish();
  EXPECT_EQ(stream.bytes(), "SRV>:\r\n\a");
}

}  // namespace
}  // namespace jarvok
