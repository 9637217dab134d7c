/*
 * Drives the numbered-file operations (open, read, write, replace, delete, close) against real
 * files in a temporary directory mapped as drive C. A test typically puts bytes on disk, opens
 * them through the file table, then checks what the call returned and what is left on disk. System
 * calls pass through a file system double that counts them, tracks live descriptors and can be
 * told to fail or write short, so failure mapping and cleanup are checked as well as results.
 * Output is read back after the number is closed, and loops close their numbers before the next
 * case reuses them.
 */
#include "runtime/files.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/faulty_file_system.hpp"
#include "support/test_support.hpp"

namespace jarvok {
namespace {

using jarvok::testing::crlf;
using jarvok::testing::FaultyFileSystem;
using jarvok::testing::FileOp;
using jarvok::testing::TempDir;

// Names a mode for the messages of looped tests, since a failure inside a loop would otherwise not
// tell which mode was running. The final return is reached only by a value that is none of the
// enumerators.
const char* modeName(OpenMode mode) {
  switch (mode) {
    case OpenMode::input:
      return "input";
    case OpenMode::output:
      return "output";
    case OpenMode::append:
      return "append";
    case OpenMode::random:
      return "random";
    case OpenMode::binary:
      return "binary";
  }
  return "?";
}

// Loops over this array make a rule hold for each mode at once. The array's size follows from its
// initializers, so a mode added to the enumeration has to be added here and to modeName by hand.
constexpr std::array kAllModes = {OpenMode::input, OpenMode::output, OpenMode::append,
                                  OpenMode::random, OpenMode::binary};

// Drive C is the temporary directory.
class FilesTest : public ::testing::Test {
 protected:
  // The drive is mapped after table_ has been constructed; opens still resolve it, because the
  // table consults the drive table at the time of the open. Tests that map D later depend on the
  // same thing.
  FilesTest() { drives_.map('C', dir_.path().string()); }

  // Takes a path relative to the drive root with backslashes between directories, so
  // "Mail\\KV12.MSG" in source becomes C:\Mail\KV12.MSG.
  static std::string dos(std::string_view name) { return "C:\\" + std::string(name); }
  // Inside the fixture this member hides the POSIX open, so an unqualified open in a test goes
  // through the table.
  void open(int number, std::string_view name, OpenMode mode, OpenOptions options = {}) {
    openFile(table_, number, dos(name), mode, options);
  }
  // The mask drops the file type bits of st_mode and keeps the permission, set-id and sticky bits.
  // When stat fails the expectation records it and the zeroed status makes the result 0.
  mode_t modeBits(std::string_view name) const {
    struct stat status {};
    EXPECT_EQ(::stat((dir_ / name).c_str(), &status), 0);
    return status.st_mode & 07777;
  }
  // Directory iteration has no defined order, hence the sort. Comparing the full list, rather than
  // asking for one name, is what reveals a stray temporary or a file created by mistake.
  // Subdirectories are listed but not entered.
  std::vector<std::string> namesInDirectory() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Every line of `bytes` by readLine, until atEnd; then checks that one more raises 62.
  std::vector<std::string> linesOf(std::string_view bytes) {
    // Rewrites the same file for each call. Number 1 must be free on entry and is freed again
    // below, which lets a table of cases call this in a loop.
    dir_.write("IN.TXT", bytes);
    open(1, "IN.TXT", OpenMode::input);
    std::vector<std::string> lines;
    while (!atEnd(table_, 1)) lines.push_back(readLine(table_, 1));
    // This follows a loop that stopped because atEnd was true, so it also ties the two functions
    // together: where atEnd says true, readLine must refuse.
    EXPECT_FAILURE(readLine(table_, 1), failure::kInputPastEnd);
    closeFile(table_, 1);
    return lines;
  }
  // Every item of `bytes` by readItem, until atEnd.
  std::vector<std::string> itemsOf(std::string_view bytes, LineEnds ends) {
    dir_.write("IN.TXT", bytes);
    open(1, "IN.TXT", OpenMode::input);
    // The loop trusts atEnd alone, so input ending in blanks after its last item would make
    // readItem raise here; that situation has its own test below.
    std::vector<std::string> items;
    while (!atEnd(table_, 1)) items.push_back(readItem(table_, 1, ends));
    closeFile(table_, 1);
    return items;
  }

  // Declaration order matters from here on: members are destroyed in reverse, so table_ goes first
  // and can still close its files through fs_, and the directory is removed last.
  TempDir dir_;
  FaultyFileSystem fs_;
  platform::DriveTable drives_;
  // Built on the fixture's own fs_, so faults set and calls counted there apply to whatever this
  // table does, even when they are set after construction.
  FileTable table_{fs_, drives_};
};

using Lines = std::vector<std::string>;

// ---- Reading lines and items -------------------------------------------------------------

TEST_F(FilesTest, ReadLineSplitsAtCarriageReturns) {
  struct Case {
    const char* name;
    std::string bytes;
    Lines lines;
  };
  // The rule under test: CR ends a line and takes a directly following LF with it, while a lone LF
  // is data and shields a CR right after it. So in "a\n\rb\r\nc" the first CR stays and the second
  // one ends the line. Strings containing NUL need an explicit length, since a plain literal would
  // stop at the NUL. The literal after \x1a is split because a, b and c are hex digits and would
  // join the escape.
  const Case cases[] = {
      {"CR LF lines", "k=v\r\nx\r\n", {"k=v", "x"}},
      {"CR CR gives an empty line", "a\r\rb", {"a", "", "b"}},
      {"lone LF stays in the line", "a\nb\r\n", {"a\nb"}},
      {"CR right after a lone LF stays", "a\n\rb\r\nc", {"a\n\rb", "c"}},
      {"LF CR pairs repeat", "a\n\r\n\rb\r", {"a\n\r\n\rb"}},
      {"file of LF lines is one line", "a\nb\nc\n", {"a\nb\nc\n"}},
      {"NUL dropped", std::string("a\0b\r\n\0\r\n", 8), {"ab", ""}},
      {"blanks and tabs kept", "  a\t \r\n", {"  a\t "}},
      {"last line without line end", "abc", {"abc"}},
      {"CR without LF at the end", "a\r", {"a"}},
      {"empty line", "\r\n", {""}},
      {"byte 26 ends the file", "a\r\nb\x1a\r\nc\r\n", {"a", "b"}},
      {"byte 26 first",
       "\x1a"
       "abc",
       {}},
      {"empty file", "", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(linesOf(c.bytes), c.lines) << c.name;
  }
}

// Reading up to byte 26 must not move past it. If one of the refused reads consumed it, the "y"
// behind it would become readable and the last atEnd would turn false.
TEST_F(FilesTest, ByteTwentySixIsNeverConsumed) {
  dir_.write("IN.TXT", "x\x1ay");
  open(1, "IN.TXT", OpenMode::input);
  EXPECT_EQ(readLine(table_, 1), "x");
  EXPECT_TRUE(atEnd(table_, 1));
  EXPECT_TRUE(atEnd(table_, 1));
  EXPECT_FAILURE(readLine(table_, 1), failure::kInputPastEnd);
  EXPECT_FAILURE(readItem(table_, 1), failure::kInputPastEnd);
  EXPECT_TRUE(atEnd(table_, 1));
}

// Items end at a comma or a line end, and LineEnds decides what a lone LF is: dropped from an
// unquoted item under crOnly, a line end under crOrLf. The same "ab LF cd" thus gives "abcd" in
// one mode and "ab", "cd" in the other.
TEST_F(FilesTest, ReadItemCutsItems) {
  struct Case {
    const char* name;
    std::string bytes;
    LineEnds ends;
    Lines items;
  };
  constexpr auto cr = LineEnds::crOnly;
  constexpr auto lf = LineEnds::crOrLf;
  // After a closing quote, blanks are skipped and then one comma or line end is taken if present.
  // In "\"a,b\" ,c" that consumes the blank and the comma, so the next item is "c" and no empty
  // item appears between them. If something else follows, as in "\"a\"b", it is left and starts
  // the next item. Leading blanks, tabs and LFs are removed even inside quotes, trailing blanks
  // only outside them.
  const Case cases[] = {
      {"one item per line", "abc\r\ndef\r\n", cr, {"abc", "def"}},
      {"blanks around trimmed", "  a b  \r\n", cr, {"a b"}},
      {"comma", "a,b\r\n", cr, {"a", "b"}},
      {"trailing comma gives an empty item", "a,\r\n", cr, {"a", ""}},
      {"quoted comma, blank, then comma", "\"a,b\" ,c\r\n", cr, {"a,b", "c"}},
      {"empty line gives the empty item", "\r\nx\r\n", cr, {"", "x"}},
      {"LF lines run to the first comma", "ab\ncd\nef,gh\n", cr, {"abcdef", "gh"}},
      {"LF lines run to the first CR", "ab\ncd\r\nef", cr, {"abcd", "ef"}},
      {"CR right after an LF dropped too", "a\n\rb\r\n", cr, {"ab"}},
      {"CR without LF ends an item", "a\rb", cr, {"a", "b"}},
      {"NUL dropped", std::string("a\0b,\0c\r\n", 8), cr, {"ab", "c"}},
      {"trailing tab kept", "a\t\r\n", cr, {"a\t"}},
      {"leading tab removed", "\ta\r\n", cr, {"a"}},
      {"double quote inside an item is a byte", "a\"b\r\n", cr, {"a\"b"}},
      {"quoted keeps CR, LF and comma", "\"a\r\nb,c\"\r\nd\r\n", cr, {"a\r\nb,c", "d"}},
      {"quoted keeps trailing blanks only", "\"  a  \"\r\n", cr, {"a  "}},
      {"quoted loses leading tab and LF", "\"\t\nx\"\r\n", cr, {"x"}},
      {"byte after the quote starts the next item", "\"a\"b\r\n", cr, {"a", "b"}},
      {"blanks after the quote, then CR LF", "\"a\"   \r\nb\r\n", cr, {"a", "b"}},
      {"LF after the quote is left", "\"a\"\nb\r\n", cr, {"a", "b"}},
      {"unterminated quote runs to the end", "\"abc", cr, {"abc"}},
      {"byte 26 ends an item",
       "ab\x1a"
       "cd",
       cr,
       {"ab"}},
      {"byte 26 ends a quoted item", "\"ab\x1a\"", cr, {"ab"}},
      {"LF ends an item", "abc\ndef\n", lf, {"abc", "def"}},
      {"CR LF still one line end", "abc\r\ndef\r\n", lf, {"abc", "def"}},
      {"LF after a closing quote ends the line", "\"a b\" \nc\n", lf, {"a b", "c"}},
      {"quoted item keeps its LF", "\"a\nb\"\n", lf, {"a\nb"}},
      {"empty LF line", "\nx\n", lf, {"", "x"}},
      {"blanks before an LF trimmed", "a  \nb", lf, {"a", "b"}},
      {"comma still splits", "a,b\nc", lf, {"a", "b", "c"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(itemsOf(c.bytes, c.ends), c.items) << c.name;
  }
}

// Blanks are bytes like others to atEnd, so it answers false with three of them left. readItem
// then skips them looking for an item and meets the end, which raises; the blanks stay consumed,
// so atEnd is true afterwards.
TEST_F(FilesTest, ReadItemAfterTrailingBlanksRaises62) {
  dir_.write("IN.TXT", "a\r\n   ");
  open(1, "IN.TXT", OpenMode::input);
  EXPECT_EQ(readItem(table_, 1), "a");
  EXPECT_FALSE(atEnd(table_, 1));
  EXPECT_FAILURE(readItem(table_, 1), failure::kInputPastEnd);
  EXPECT_TRUE(atEnd(table_, 1));
}

// The first call stops in front of the CR, leaving an empty line to be read. The second runs into
// the end of the file, which is not a failure for skipBlanks.
TEST_F(FilesTest, SkipBlanksStopsAtTheFirstOtherByte) {
  dir_.write("IN.TXT", "   \r\n  ");
  open(1, "IN.TXT", OpenMode::input);
  skipBlanks(table_, 1);
  EXPECT_FALSE(atEnd(table_, 1));
  EXPECT_EQ(readLine(table_, 1), "");
  skipBlanks(table_, 1);
  EXPECT_TRUE(atEnd(table_, 1));
}

TEST_F(FilesTest, InputReadsThroughABuffer) {
  // A CR LF split over the first read's end, and enough lines for several reads.
  std::string bytes(65535, 'a');
  bytes += "\r\n";
  for (int i = 0; i < 20000; ++i) bytes += "line " + std::to_string(i) + "\r\n";
  dir_.write("IN.TXT", bytes);
  open(1, "IN.TXT", OpenMode::input);
  EXPECT_EQ(readLine(table_, 1), std::string(65535, 'a'));
  for (int i = 0; i < 20000; ++i) {
    // ASSERT stops at the first wrong line; with EXPECT one slip in the buffering could report
    // thousands of mismatches.
    ASSERT_EQ(readLine(table_, 1), "line " + std::to_string(i)) << i;
  }
  EXPECT_TRUE(atEnd(table_, 1));
  // The data is 65537 bytes for the long line and 228890 for the short ones, 294427 together.
  // Divided by 65536 that is 4, plus 1 for the partial block, so 5 reads carry data and 6 are
  // allowed. A read per line or per byte would go far past the limit.
  const auto fullReads = static_cast<int>(bytes.size() / (64 * 1024) + 1);
  EXPECT_LE(fs_.count(FileOp::read), fullReads + 1);  // the last one sees the end
}

TEST_F(FilesTest, ReadErrorsRaiseTheirFailure) {
  dir_.write("IN.TXT", "abc\r\n");
  open(1, "IN.TXT", OpenMode::input);
  // The fault is set after the open, so it strikes the first read made for readLine.
  fs_.failCall(FileOp::read, EIO);
  EXPECT_FAILURE(readLine(table_, 1), failure::kDeviceIoError);
}

// ---- Writing lines -----------------------------------------------------------------------

TEST_F(FilesTest, WriteLineWritesThePiecesThenCrLf) {
  open(5, "STOP.OUT", OpenMode::output);
  writeLine(table_, 5, {"SP ", "AB1CD", " < ", "AB1CD"});
  writeLine(table_, 5, {});
  writeLine(table_, 5, {std::string(40000, 'x'), "\x1a\r"});
  closeFile(table_, 5);
  EXPECT_EQ(dir_.read("STOP.OUT"),
            crlf({"SP AB1CD < AB1CD", "", std::string(40000, 'x') + "\x1a\r"}));
}

// Only the last 128 bytes are searched for byte 26. Writing starts on top of the first one found
// there and overwrites in place without truncating; without one, writing starts at the end. The
// second line has to continue after the first rather than search again.
TEST_F(FilesTest, AppendStartsAtTheFirstEndOfFileByteNearTheEnd) {
  struct Case {
    const char* name;
    std::string before;
    bool appendAtEnd;
    std::string after;  // after writing the lines X and Y
  };
  const std::string hundred(100, '.');
  // In "a", 26, "bcdefghij" the two lines take six bytes from offset 1 to 6, which leaves "ghij".
  // With 100 dots, byte 26 and 127 dashes the file has 228 bytes, the search starts at offset 100
  // and finds it, and five dashes are overwritten, leaving 122. One more dash moves the start to
  // 101, just past it, so the lines go to the end.
  const Case cases[] = {
      {"no byte 26: at the end", "ab\r\n", false, "ab\r\nX\r\nY\r\n"},
      {"byte 26 at the end", "ab\r\n\x1a", false, "ab\r\nX\r\nY\r\n"},
      {"the first of two",
       "ab\x1a"
       "c\x1a",
       false, "abX\r\nY\r\n"},
      {"bytes past the written ones stay",
       "a\x1a"
       "bcdefghij",
       false, "aX\r\nY\r\nghij"},
      {"byte 26 at the 128th byte from the end", hundred + "\x1a" + std::string(127, '-'), false,
       hundred + "X\r\nY\r\n" + std::string(122, '-')},
      {"byte 26 at the 129th byte from the end", hundred + "\x1a" + std::string(128, '-'), false,
       hundred + "\x1a" + std::string(128, '-') + "X\r\nY\r\n"},
      {"appendAtEnd ignores byte 26", "ab\x1a", true, "ab\x1aX\r\nY\r\n"},
      {"empty file", "", false, "X\r\nY\r\n"},
  };
  for (const auto& c : cases) {
    dir_.write("STOP.OUT", c.before);
    OpenOptions options;
    options.appendAtEnd = c.appendAtEnd;
    open(5, "STOP.OUT", OpenMode::append, options);
    writeLine(table_, 5, {"X"});
    writeLine(table_, 5, {"Y"});
    closeFile(table_, 5);
    EXPECT_EQ(dir_.read("STOP.OUT"), c.after) << c.name;
  }
}

// A write that stores fewer bytes than asked without reporting an error counts as a full disk,
// just like ENOSPC or EDQUOT. Lines and records are checked separately, each with both kinds of
// shortage. The number stays usable for another attempt after the failure.
TEST_F(FilesTest, ShortOrFailedWritesRaise61) {
  open(5, "STOP.OUT", OpenMode::output);
  fs_.shortWrites = true;
  EXPECT_FAILURE(writeLine(table_, 5, {"abcdef"}), failure::kDiskFull);
  fs_.shortWrites = false;
  fs_.failCall(FileOp::pwrite, ENOSPC);
  EXPECT_FAILURE(writeLine(table_, 5, {"abcdef"}), failure::kDiskFull);

  // The record length equals the size of the array written below; a buffer of another size would
  // raise an illegal function call before reaching the disk.
  open(1, "INDEX.DAT", OpenMode::random, {.recordLength = 4});
  const std::array<unsigned char, 4> record{1, 2, 3, 4};
  fs_.shortWrites = true;
  EXPECT_FAILURE(writeRecord(table_, 1, 1, record), failure::kDiskFull);
  fs_.shortWrites = false;
  fs_.failCall(FileOp::pwrite, EDQUOT);
  EXPECT_FAILURE(writeRecord(table_, 1, 1, record), failure::kDiskFull);
}

// A system error of a write, of a directory listing (a name found only by its letter case) or of
// the replacing rename raises the failure of its error: EPERM, like EACCES, is access denied.
TEST_F(FilesTest, SystemErrorsOfWritesAndListingsRaiseTheirFailure) {
  struct Case {
    const char* name;
    FileOp op;
    int error;
    int failure;
  } const cases[] = {
      {"write, EPERM", FileOp::pwrite, EPERM, failure::kPathFileAccessError},
      {"write, EACCES", FileOp::pwrite, EACCES, failure::kPathFileAccessError},
      {"write, EIO", FileOp::pwrite, EIO, failure::kDeviceIoError},
      {"listing, EPERM", FileOp::listDirectory, EPERM, failure::kPathFileAccessError},
      {"listing, EACCES", FileOp::listDirectory, EACCES, failure::kPathFileAccessError},
      {"listing, EIO", FileOp::listDirectory, EIO, failure::kDeviceIoError},
      {"rename, EPERM", FileOp::rename, EPERM, failure::kPathFileAccessError},
  };
  // The mixed case is essential: asking for REPORT.TXT finds no exact name, so the lookup has to
  // list the directory, and that is where the listing fault strikes.
  dir_.write("Report.Txt", "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs_.clearFaults();
    // The fault repeats rather than firing once because the listing case makes two opens and both
    // must fail. For the same reason leftovers of the previous case are cleared first.
    fs_.inject({.kinds = {c.op}, .times = testing::Fault::kAlways, .error = c.error});
    switch (c.op) {
      case FileOp::pwrite:
        // Opening for output succeeds with the fault in place, since pwrite is first needed by
        // writeLine.
        open(5, "STOP.OUT", OpenMode::output);
        EXPECT_FAILURE(writeLine(table_, 5, {"abc"}), c.failure);
        closeFile(table_, 5);
        break;
      case FileOp::listDirectory:
        EXPECT_FAILURE(open(1, "REPORT.TXT", OpenMode::input), c.failure);
        // A read-only open tries the exact path first and then falls back to the same listing, so
        // it has to report the same failure.
        EXPECT_FAILURE(open(1, "REPORT.TXT", OpenMode::input, {.readOnly = true}), c.failure);
        break;
      default:
        // The remaining case is rename. The name is given in its exact case here, and the
        // replacement gets through its earlier steps before the last one is refused.
        EXPECT_FAILURE(replaceTextFile(table_, dos("Report.Txt"), {"x"}), c.failure);
        break;
    }
    // Holds for different reasons: a failed open never takes its number, the write case closes its
    // own, and replacing a file leaves no number open.
    EXPECT_TRUE(table_.openNumbers().empty());
  }
}

// ---- Records and binary reads ------------------------------------------------------------

std::string countingBytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251 + 1);
  return bytes;
}

// Turns a record into a string so that it compares directly with a substr of the file's bytes,
// NULs included.
std::string asText(std::span<const unsigned char> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Record n starts at (n - 1) * 272. Record 3 starts at 544, where 56 of the 600 bytes remain, so
// 216 zeros follow. Record 4 would start at 816, past the end, and comes back as zeros without a
// failure.
TEST_F(FilesTest, ReadRecordFillsZerosPastTheEnd) {
  const std::string bytes = countingBytes(600);
  dir_.write("INDEX.DAT", bytes);
  open(1, "INDEX.DAT", OpenMode::random, {.recordLength = 272});
  std::array<unsigned char, 272> record{};
  readRecord(table_, 1, 1, record);
  EXPECT_EQ(asText(record), bytes.substr(0, 272));
  readRecord(table_, 1, 3, record);
  EXPECT_EQ(asText(record), bytes.substr(544, 56) + std::string(216, '\0'));
  // The previous record already ended in zeros; filling with 0xFF proves that readRecord itself
  // writes them and does not leave the buffer untouched.
  record.fill(0xFF);
  readRecord(table_, 1, 4, record);
  EXPECT_EQ(asText(record), std::string(272, '\0'));
  // Reading past the end must not lengthen the file.
  EXPECT_EQ(fileLength(table_, 1), 600);
}

// Record 2 covers bytes 272 to 543 and record 6 covers 1360 to 1631. The file had 1560 bytes, so
// the second write replaces its tail and extends it to 6 * 272 = 1632. The 816 bytes from 544 up
// to 1360 must survive unchanged.
TEST_F(FilesTest, WriteRecordChangesOnlyItsRecord) {
  const std::string bytes = countingBytes(1560);
  dir_.write("INDEX.DAT", bytes);
  open(1, "INDEX.DAT", OpenMode::random, {.recordLength = 272});
  std::array<unsigned char, 272> record{};
  record.fill(0xC6);
  writeRecord(table_, 1, 2, record);
  writeRecord(table_, 1, 6, record);
  EXPECT_EQ(fileLength(table_, 1), 1632);
  closeFile(table_, 1);
  const std::string c6(272, '\xC6');
  EXPECT_EQ(dir_.read("INDEX.DAT"), bytes.substr(0, 272) + c6 + bytes.substr(544, 816) + c6);
}

// Records count from 1, and a number that is far too large is refused in the same way as zero. The
// buffer must match the record length of the open. The final length of 0 shows that the refused
// writes stored nothing.
TEST_F(FilesTest, RecordNumberAndSizeAreChecked) {
  dir_.write("INDEX.DAT", "");
  open(1, "INDEX.DAT", OpenMode::random, {.recordLength = 272});
  std::array<unsigned char, 272> record{};
  EXPECT_FAILURE(readRecord(table_, 1, 0, record), failure::kBadRecordNumber);
  EXPECT_FAILURE(readRecord(table_, 1, -1, record), failure::kBadRecordNumber);
  EXPECT_FAILURE(writeRecord(table_, 1, 0, record), failure::kBadRecordNumber);
  EXPECT_FAILURE(writeRecord(table_, 1, std::int64_t{1} << 40, record), failure::kBadRecordNumber);
  std::array<unsigned char, 10> tooShort{};
  EXPECT_FAILURE(readRecord(table_, 1, 1, tooShort), failure::kIllegalFunctionCall);
  EXPECT_EQ(fileLength(table_, 1), 0);
}

// With no length given, record 2 occupies bytes 128 to 255, hence a length of 256. A negative
// length is refused before the file is created.
TEST_F(FilesTest, RecordLengthDefaultsTo128) {
  open(1, "DATA", OpenMode::random);
  std::array<unsigned char, 128> record{};
  record.fill('r');
  writeRecord(table_, 1, 2, record);
  EXPECT_EQ(fileLength(table_, 1), 256);
  EXPECT_FAILURE(open(2, "OTHER", OpenMode::random, {.recordLength = -1}),
                 failure::kIllegalFunctionCall);
  EXPECT_FALSE(dir_.exists("OTHER"));
}

TEST_F(FilesTest, ReadBytesReadsAWholeSmallFileAtOnce) {
  const std::string bytes = "R:abc\r\n\x1a\0tail" + std::string(3000, 't');
  dir_.write("KV1.MSG", bytes);
  open(2, "KV1.MSG", OpenMode::binary);
  // fileLength gives the size for the buffer, the usual way to take in a whole file with one call.
  const auto length = fileLength(table_, 2);
  ASSERT_EQ(length, static_cast<std::int64_t>(bytes.size()));
  std::string body(static_cast<std::size_t>(length), '\0');
  // Only the difference is checked, so reads made while opening or measuring would not count
  // against the single read allowed here.
  const auto readsBefore = fs_.count(FileOp::read);
  EXPECT_EQ(readBytes(table_, 2, body), bytes.size());
  EXPECT_EQ(fs_.count(FileOp::read) - readsBefore, 1);
  EXPECT_EQ(body, bytes);
}

// Reads continue where the last one stopped: 4, 4 and 2 bytes of the ten, then 0. Running out is
// told by the count and is not a failure, unlike with readLine. Only the bytes counted belong to
// the current read, so the comparison takes just two.
TEST_F(FilesTest, ReadBytesGivesFewerNearTheEnd) {
  dir_.write("KV1.MSG", "0123456789");
  open(2, "KV1.MSG", OpenMode::binary);
  std::array<char, 4> buffer{};
  EXPECT_EQ(readBytes(table_, 2, buffer), 4u);
  EXPECT_EQ(readBytes(table_, 2, buffer), 4u);
  EXPECT_EQ(readBytes(table_, 2, buffer), 2u);
  EXPECT_EQ(std::string(buffer.data(), 2), "89");
  EXPECT_EQ(readBytes(table_, 2, buffer), 0u);
}

// ---- Opening -----------------------------------------------------------------------------

TEST_F(FilesTest, OpenModesOnAMissingFile) {
  for (const OpenMode mode : kAllModes) {
    const bool created = mode != OpenMode::input;
    if (created) {
      open(1, "NEW.TXT", mode);
      closeFile(table_, 1);
      EXPECT_EQ(dir_.read("NEW.TXT"), "") << modeName(mode);
      // Without the removal the next mode would find an existing file and test nothing.
      std::filesystem::remove(dir_ / "NEW.TXT");
    } else {
      EXPECT_FAILURE(open(1, "NEW.TXT", mode), failure::kFileNotFound);
      EXPECT_FALSE(dir_.exists("NEW.TXT"));
    }
    // Output is left out because read-only output is refused as a bad file mode, whether or not
    // the file exists.
    if (mode != OpenMode::output) {
      SCOPED_TRACE(modeName(mode));
      EXPECT_FAILURE(open(1, "NEW.TXT", mode, {.readOnly = true}), failure::kFileNotFound);
      EXPECT_FALSE(dir_.exists("NEW.TXT"));
    }
  }
}

TEST_F(FilesTest, ACreatedFileGetsMode0666LessTheUmask) {
  // The resulting modes are 0644, 0640, 0666 and 0600. The casts give the braced list a single
  // element type.
  for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{0}, mode_t{077}}) {
    // The umask belongs to the whole process, so the old value is kept and put back at the end of
    // each round.
    const mode_t previous = ::umask(mask);
    for (const OpenMode mode : kAllModes) {
      if (mode == OpenMode::input) continue;
      open(1, "NEW.TXT", mode);
      closeFile(table_, 1);
      EXPECT_EQ(modeBits("NEW.TXT"), 0666 & ~mask)
          << modeName(mode) << ", umask 0" << std::oct << mask;
      std::filesystem::remove(dir_ / "NEW.TXT");
    }
    // A replaced file reaches its name through a temporary and a rename; when there was no old
    // file, its mode must still come out as for a plain creation.
    replaceTextFile(table_, dos("NEW.CFG"), {"a"});
    EXPECT_EQ(modeBits("NEW.CFG"), 0666 & ~mask) << "replaced, umask 0" << std::oct << mask;
    std::filesystem::remove(dir_ / "NEW.CFG");
    ::umask(previous);
  }
}

// Opening for output empties the file at once, even when nothing is written. The file is rewritten
// for each mode so that this does not affect the next round.
TEST_F(FilesTest, OpenModesOnAnExistingFile) {
  for (const OpenMode mode : kAllModes) {
    dir_.write("OLD.TXT", "kept\r\n");
    open(1, "OLD.TXT", mode);
    closeFile(table_, 1);
    EXPECT_EQ(dir_.read("OLD.TXT"), mode == OpenMode::output ? "" : "kept\r\n") << modeName(mode);
  }
}

// openFileIfExists returns false for a missing file but still raises for a missing directory, so a
// wrong path is not mistaken for an absent file. The directory must not be created either.
TEST_F(FilesTest, MissingDirectoryRaises76InEveryMode) {
  for (const OpenMode mode : kAllModes) {
    SCOPED_TRACE(modeName(mode));
    EXPECT_FAILURE(open(1, "NODIR\\FILE.TXT", mode), failure::kPathNotFound);
    EXPECT_FAILURE(openFileIfExists(table_, 1, dos("NODIR\\FILE.TXT"), mode),
                   failure::kPathNotFound);
  }
  EXPECT_EQ(namesInDirectory(), Lines{});
}

// Holds even for the modes that would normally create the file: the answer is false, and no number
// is taken. The second half shows that the existence test ignores letter case.
TEST_F(FilesTest, OpenFileIfExistsTellsAMissingFileAndCreatesNothing) {
  for (const OpenMode mode : kAllModes) {
    EXPECT_FALSE(openFileIfExists(table_, 1, dos("NEW.TXT"), mode)) << modeName(mode);
    EXPECT_EQ(table_.openNumbers(), std::vector<int>{}) << modeName(mode);
  }
  EXPECT_FALSE(dir_.exists("NEW.TXT"));
  dir_.write("Old.Txt", "x");
  EXPECT_TRUE(openFileIfExists(table_, 1, dos("OLD.TXT"), OpenMode::input));
  EXPECT_EQ(readLine(table_, 1), "x");
}

TEST_F(FilesTest, OpeningAFileThatIsOpenRaises55WhenEitherWrites) {
  struct Case {
    OpenMode first;
    OpenMode second;
    bool allowed;
  };
  // The rows show the rule: input, random and binary opens may share a file, while output or
  // append on either side excludes a second open. Random and binary count as sharing even when
  // they are not read-only.
  const Case cases[] = {
      {OpenMode::input, OpenMode::input, true},    {OpenMode::random, OpenMode::random, true},
      {OpenMode::binary, OpenMode::input, true},   {OpenMode::random, OpenMode::binary, true},
      {OpenMode::input, OpenMode::output, false},  {OpenMode::input, OpenMode::append, false},
      {OpenMode::output, OpenMode::input, false},  {OpenMode::append, OpenMode::random, false},
      {OpenMode::random, OpenMode::append, false}, {OpenMode::output, OpenMode::output, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(modeName(c.first)) + " then " + modeName(c.second));
    dir_.write("SHARED.TXT", "content");
    open(1, "SHARED.TXT", c.first);
    if (c.allowed) {
      EXPECT_NO_THROW(open(2, "SHARED.TXT", c.second));
    } else {
      EXPECT_FAILURE(open(2, "SHARED.TXT", c.second), failure::kFileAlreadyOpen);
    }
    // Frees both numbers whether or not the second open succeeded, so the next case can start
    // over.
    closeAll(table_);
    // When the first open was for output it emptied the file itself. In the other cases intact
    // content proves that a refused output open did not truncate before noticing the conflict.
    if (c.first != OpenMode::output) {
      EXPECT_EQ(dir_.read("SHARED.TXT"), "content");
    }
  }
}

// Conflicts are found by the identity of the file and not by its name, so neither another letter
// case nor a hard link gets around them. The content check shows that the refusal comes before the
// truncation.
TEST_F(FilesTest, TheSameFileUnderAnotherNameIsOpen) {
  dir_.write("Data.Txt", "content");
  std::filesystem::create_hard_link(dir_ / "Data.Txt", dir_ / "LINK.TXT");
  open(1, "DATA.TXT", OpenMode::input);
  EXPECT_FAILURE(open(2, "data.txt", OpenMode::output), failure::kFileAlreadyOpen);
  EXPECT_FAILURE(open(2, "LINK.TXT", OpenMode::append), failure::kFileAlreadyOpen);
  EXPECT_EQ(dir_.read("Data.Txt"), "content");
}

TEST_F(FilesTest, ANumberInUseRaises55) {
  dir_.write("A.TXT", "a");
  dir_.write("B.TXT", "b");
  open(1, "A.TXT", OpenMode::input);
  EXPECT_FAILURE(open(1, "B.TXT", OpenMode::input), failure::kFileAlreadyOpen);
  EXPECT_FAILURE(open(1, "C.TXT", OpenMode::output), failure::kFileAlreadyOpen);
  EXPECT_FALSE(dir_.exists("C.TXT"));
  EXPECT_EQ(readLine(table_, 1), "a");
}

// Valid numbers run from 1 to 255. Within that range, closing a number that is not open does
// nothing, while reading or measuring through it raises. Outside it, even closing raises.
TEST_F(FilesTest, BadFileNumbersRaise52) {
  dir_.write("A.TXT", "a");
  for (const int number : {0, -1, 256}) {
    SCOPED_TRACE(number);
    EXPECT_FAILURE(open(number, "A.TXT", OpenMode::input), failure::kBadFileNumber);
    EXPECT_FAILURE(closeFile(table_, number), failure::kBadFileNumber);
  }
  EXPECT_FAILURE(readLine(table_, 3), failure::kBadFileNumber);
  EXPECT_FAILURE(fileLength(table_, 3), failure::kBadFileNumber);
  EXPECT_NO_THROW(closeFile(table_, 3));
  EXPECT_NO_THROW(open(255, "A.TXT", OpenMode::input));
}

TEST_F(FilesTest, OperationsOutsideTheirModeRaise54) {
  struct Case {
    const char* name;
    OpenMode mode;
    OpenOptions options;
    // Takes the table as a parameter so that the operation runs against the fixture's table on
    // number 1, which the loop opens first.
    std::function<void(FileTable&)> operation;
  };
  // Captured by reference in the cases below, so they must outlive the loop. The record has 128
  // bytes, the default record length, which leaves the mode as the only thing wrong.
  std::array<unsigned char, 128> record{};
  std::array<char, 8> buffer{};
  const Case cases[] = {
      {"readLine on output", OpenMode::output, {}, [](FileTable& t) { readLine(t, 1); }},
      {"readItem on binary", OpenMode::binary, {}, [](FileTable& t) { readItem(t, 1); }},
      {"atEnd on random", OpenMode::random, {}, [](FileTable& t) { atEnd(t, 1); }},
      {"skipBlanks on append", OpenMode::append, {}, [](FileTable& t) { skipBlanks(t, 1); }},
      {"writeLine on input", OpenMode::input, {}, [](FileTable& t) { writeLine(t, 1, {"x"}); }},
      {"writeLine on random", OpenMode::random, {}, [](FileTable& t) { writeLine(t, 1, {"x"}); }},
      {"writeLine on read-only append",
       OpenMode::append,
       {.readOnly = true},
       [](FileTable& t) { writeLine(t, 1, {"x"}); }},
      {"readRecord on binary",
       OpenMode::binary,
       {},
       [&](FileTable& t) { readRecord(t, 1, 1, record); }},
      {"writeRecord on read-only random",
       OpenMode::random,
       {.readOnly = true},
       [&](FileTable& t) { writeRecord(t, 1, 1, record); }},
      {"readBytes on input", OpenMode::input, {}, [&](FileTable& t) { readBytes(t, 1, buffer); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written afresh for each case because the output row empties the file when it opens.
    dir_.write("FILE.TXT", "content\r\n");
    open(1, "FILE.TXT", c.mode, c.options);
    EXPECT_FAILURE(c.operation(table_), failure::kBadFileMode);
    closeFile(table_, 1);
  }
  EXPECT_EQ(dir_.read("FILE.TXT"), "content\r\n");
  // Read-only output is refused by the open itself, before anything is truncated, whereas
  // read-only append and random open normally and refuse only the write.
  EXPECT_FAILURE(open(1, "FILE.TXT", OpenMode::output, {.readOnly = true}), failure::kBadFileMode);
  EXPECT_EQ(dir_.read("FILE.TXT"), "content\r\n");
}

// Opening a FIFO can wait for a process at the other end, so without read-only the kind of file is
// looked up before any open. The count of 0 opens proves it: had a FIFO been opened first, the
// test could hang instead of failing.
TEST_F(FilesTest, NonRegularFilesRaise75WithoutBlocking) {
  std::filesystem::create_directory(dir_ / "SUBDIR");
  ASSERT_EQ(::mkfifo((dir_ / "PIPE").c_str(), 0666), 0);
  drives_.map('D', "/dev");
  for (const OpenMode mode : kAllModes) {
    SCOPED_TRACE(modeName(mode));
    EXPECT_FAILURE(open(1, "SUBDIR", mode), failure::kPathFileAccessError);
    EXPECT_FAILURE(open(1, "PIPE", mode), failure::kPathFileAccessError);
    EXPECT_FAILURE(openFile(table_, 1, "D:\\null", mode), failure::kPathFileAccessError);
  }
  // Deleting has the same restriction to regular files, although the system itself would unlink a
  // FIFO.
  EXPECT_FAILURE(deleteFile(table_, dos("PIPE")), failure::kPathFileAccessError);
  EXPECT_EQ(fs_.count(FileOp::open), 0);
  EXPECT_TRUE(dir_.exists("PIPE"));
}

// ---- Read-only opens: the exact path first --------------------------------------------

constexpr OpenOptions kReadOnlyRecords{.recordLength = 272, .readOnly = true};

TEST_F(FilesTest, ReadOnlyOpenOfAnExactNameTakesOneOpenAndOneFstat) {
  const std::string bytes(600, 'r');
  dir_.write("Mail/KV12.MSG", bytes);
  for (const OpenMode mode : {OpenMode::binary, OpenMode::random, OpenMode::input}) {
    SCOPED_TRACE(modeName(mode));
    // A new file system for each mode starts its counts at zero, so the expected numbers need no
    // subtraction.
    FaultyFileSystem counted;
    FileTable table(counted, drives_);
    ASSERT_TRUE(openFileIfExists(table, 2, dos("Mail\\KV12.MSG"), mode, kReadOnlyRecords));
    // Asked before the counts are checked, so a second fstat for the length would be noticed.
    EXPECT_EQ(fileLength(table, 2), 600);
    EXPECT_EQ(counted.count(FileOp::open), 1);
    EXPECT_EQ(counted.count(FileOp::fstat), 1);  // the kind, the identity and the length
    EXPECT_EQ(counted.count(FileOp::stat), 0);
    EXPECT_EQ(counted.count(FileOp::listDirectory), 0);
    closeAll(table);
    EXPECT_EQ(counted.liveDescriptors(), 0);
  }
  // The same file once more through the fixture's table, to show that the short path delivers the
  // content and not only the length.
  open(2, "Mail\\KV12.MSG", OpenMode::binary, {.readOnly = true});
  std::string body(600, '\0');
  EXPECT_EQ(readBytes(table_, 2, body), 600u);
  EXPECT_EQ(body, bytes);
}

// The lookup resolves letter case in directories as well as in the file name. A directory that is
// missing and a regular file standing where a directory should be both raise path not found; only
// a missing last name gives false, or file not found from a plain open.
TEST_F(FilesTest, ReadOnlyOpenFallsBackToTheLookupOnlyWhenTheExactNameIsMissing) {
  dir_.write("Mail/kv12.msg", "lower");
  dir_.write("PLAIN.TXT", "");
  struct Case {
    const char* name;
    const char* dosPath;
    bool exists;
    int failure;  // 0: none
  };
  const Case cases[] = {
      {"names in another case", "MAIL\\KV12.MSG", true, 0},
      {"missing file", "MAIL\\KV13.MSG", false, 0},
      {"missing directory", "NODIR\\KV12.MSG", false, failure::kPathNotFound},
      {"a file on the way", "PLAIN.TXT\\KV12.MSG", false, failure::kPathNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const OpenMode mode : {OpenMode::binary, OpenMode::random}) {
      if (c.failure != 0) {
        EXPECT_FAILURE(openFileIfExists(table_, 2, dos(c.dosPath), mode, kReadOnlyRecords),
                       c.failure);
        EXPECT_FAILURE(open(2, c.dosPath, mode, kReadOnlyRecords), c.failure);
      } else {
        EXPECT_EQ(openFileIfExists(table_, 2, dos(c.dosPath), mode, kReadOnlyRecords), c.exists);
        // The row that finds the file has opened number 2, which must be free for the next mode.
        // When nothing was opened this does nothing.
        closeAll(table_);
        if (!c.exists) {
          EXPECT_FAILURE(open(2, c.dosPath, mode, kReadOnlyRecords), failure::kFileNotFound);
        }
      }
      EXPECT_EQ(table_.openNumbers(), std::vector<int>{});
    }
  }
  open(2, "MAIL\\KV12.MSG", OpenMode::binary, {.readOnly = true});
  EXPECT_EQ(fileLength(table_, 2), 5);
  // One descriptor for one open file: neither the failed attempts above nor the fallback to the
  // lookup left another behind.
  EXPECT_EQ(fs_.liveDescriptors(), 1);
  EXPECT_EQ(namesInDirectory(), (Lines{"Mail", "PLAIN.TXT"}));
  EXPECT_FALSE(dir_.exists("Mail/KV13.MSG"));
}

// A path without a file name, an unmapped drive and a wildcard are all refused from the text of
// the path alone, so no open, stat or listing is made.
TEST_F(FilesTest, ReadOnlyOpenChecksTheNameBeforeAnySystemCall) {
  const std::pair<std::string, int> cases[] = {
      {"C:\\MAIL\\", failure::kBadFileNumber},
      {"Q:\\KV12.MSG", failure::kDeviceUnavailable},
      {"C:\\KV*.MSG", failure::kBadFileName},
  };
  for (const auto& [dosPath, number] : cases) {
    SCOPED_TRACE(dosPath);
    EXPECT_FAILURE(openFileIfExists(table_, 2, dosPath, OpenMode::binary, {.readOnly = true}),
                   number);
  }
  EXPECT_EQ(fs_.count(FileOp::open) + fs_.count(FileOp::stat) + fs_.count(FileOp::listDirectory),
            0);
}

// Read-only opens go straight to the exact path and learn the kind of file afterwards, so here a
// FIFO really may be opened; it must neither block nor stay open. The lower case "pipe" reaches
// the same check through the lookup.
TEST_F(FilesTest, ReadOnlyOpenOfANonRegularFileRaises75WithoutBlockingOrReading) {
  std::filesystem::create_directory(dir_ / "SUBDIR");
  ASSERT_EQ(::mkfifo((dir_ / "PIPE").c_str(), 0666), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (dir_ / "SOCKET").string();
  // The strict comparison leaves room for the terminating zero, which the zero-initialized address
  // already holds. Binding is what creates the SOCKET entry in the directory.
  ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
  std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  drives_.map('D', "/dev");
  const char* const paths[] = {"C:\\SUBDIR", "C:\\PIPE", "C:\\pipe",
                               "C:\\SOCKET", "D:\\null", "D:\\zero"};
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    for (const OpenMode mode : {OpenMode::binary, OpenMode::random, OpenMode::input}) {
      EXPECT_FAILURE(openFileIfExists(table_, 2, path, mode, kReadOnlyRecords),
                     failure::kPathFileAccessError);
      // A descriptor obtained before the kind was known has to be closed again when the file is
      // refused.
      EXPECT_EQ(fs_.liveDescriptors(), 0);
      EXPECT_EQ(table_.openNumbers(), std::vector<int>{});
    }
  }
  // Refusing the file is not enough: a read from a pipe or a device could block or take data from
  // it.
  EXPECT_EQ(fs_.count(FileOp::read) + fs_.count(FileOp::pread), 0);
  EXPECT_TRUE(dir_.exists("PIPE"));
  ::close(sock);
}

TEST_F(FilesTest, ReadOnlyOpenRaisesTheFailureOfTheOpenAndOfItsCheck) {
  struct Case {
    const char* name;
    FileOp call;
    int error;
    int failure;
  };
  // Different system errors map to different failures, so EAGAIN from a lock is not reported as
  // plain access denied. The last row lets the open succeed and breaks the check after it, so
  // there is a descriptor to give back.
  const Case cases[] = {
      {"access denied", FileOp::open, EACCES, failure::kPathFileAccessError},
      {"too many open files", FileOp::open, EMFILE, failure::kTooManyFiles},
      {"I/O error on the open", FileOp::open, EIO, failure::kDeviceIoError},
      {"locked", FileOp::open, EAGAIN, failure::kPermissionDenied},
      {"a name that loops", FileOp::open, ELOOP, failure::kBadFileName},
      {"fstat after the open", FileOp::fstat, EIO, failure::kDeviceIoError},
  };
  dir_.write("KV12.MSG", "body");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs_.failCall(c.call, c.error);
    EXPECT_FAILURE(
        openFileIfExists(table_, 2, dos("KV12.MSG"), OpenMode::binary, {.readOnly = true}),
        c.failure);
    EXPECT_EQ(fs_.liveDescriptors(), 0);
    EXPECT_EQ(table_.openNumbers(), std::vector<int>{});
  }
  EXPECT_EQ(fs_.count(FileOp::stat), 0);  // no failure of the open sent it to the lookup
  // An exact open that finds nothing hands over to the lookup, which finds the file.
  fs_.failCall(FileOp::open, ENOENT);
  EXPECT_TRUE(openFileIfExists(table_, 2, dos("KV12.MSG"), OpenMode::binary, {.readOnly = true}));
  // Exactly one stat, made by the lookup after ENOENT. Compared with the 0 above, it shows that
  // "not found" is the one error here that leads to a second attempt.
  EXPECT_EQ(fs_.count(FileOp::stat), 1);
  EXPECT_EQ(fileLength(table_, 2), 4);
}

// Append excludes other opens, and the read-only path must respect that for an exact name and for
// one found by the lookup.
TEST_F(FilesTest, ReadOnlyOpenOfAFileOpenForWritingRaises55) {
  dir_.write("Index.Dat", std::string(544, 'x'));
  open(5, "INDEX.DAT", OpenMode::append);
  EXPECT_FAILURE(open(1, "Index.Dat", OpenMode::random, kReadOnlyRecords),
                 failure::kFileAlreadyOpen);
  EXPECT_FAILURE(open(1, "INDEX.DAT", OpenMode::binary, {.readOnly = true}),
                 failure::kFileAlreadyOpen);
  // The one descriptor is the append's own, so the refused opens have closed whatever they opened
  // for the comparison.
  EXPECT_EQ(fs_.liveDescriptors(), 1);
  closeAll(table_);
  open(2, "INDEX.DAT", OpenMode::binary);
  EXPECT_NO_THROW(open(1, "Index.Dat", OpenMode::random, kReadOnlyRecords));
  // Two sharing opens still exclude an output open, even though one of them is read-only.
  EXPECT_FAILURE(open(3, "INDEX.DAT", OpenMode::output), failure::kFileAlreadyOpen);
  // The numbers are reported in ascending order, though 2 was opened first.
  EXPECT_EQ(table_.openNumbers(), (std::vector<int>{1, 2}));
}

// Random and binary need write access unless read-only is asked for, so a file without write bits
// refuses them; input does not need it. Output must be refused before it truncates.
TEST_F(FilesTest, ReadOnlyFilesAreNotOpenedForWriting) {
  dir_.write("RO.TXT", "kept");
  std::filesystem::permissions(dir_ / "RO.TXT", std::filesystem::perms(0444));
  for (const OpenMode mode : kAllModes) {
    SCOPED_TRACE(modeName(mode));
    if (mode == OpenMode::input) {
      EXPECT_NO_THROW(open(1, "RO.TXT", mode));
    } else {
      EXPECT_FAILURE(open(1, "RO.TXT", mode), failure::kPathFileAccessError);
    }
    closeAll(table_);
  }
  EXPECT_NO_THROW(open(1, "RO.TXT", OpenMode::random, {.readOnly = true}));
  closeAll(table_);
  dir_.write("RW.TXT", "kept");
  fs_.denyWriteAccess = true;  // as for a user the file's owner does not let write
  EXPECT_FAILURE(open(1, "RW.TXT", OpenMode::output), failure::kPathFileAccessError);
  EXPECT_EQ(dir_.read("RO.TXT"), "kept");
  EXPECT_EQ(dir_.read("RW.TXT"), "kept");
}

TEST_F(FilesTest, AFailedOpenLeavesNoDescriptorAndNoNumber) {
  struct Case {
    const char* name;
    FileOp call;
    int error;
    OpenMode mode;
    int failure;
  };
  // The numbers match the named failures used elsewhere: 57 is a device error, 75 a path or file
  // access error, and 67 too many files. The rows break successive stages of opening; those after
  // the open itself have a descriptor to release.
  const Case cases[] = {
      {"open refused", FileOp::open, EMFILE, OpenMode::input, 67},
      {"fstat after the open", FileOp::fstat, EIO, OpenMode::random, 57},
      {"end-of-file scan for append", FileOp::pread, EIO, OpenMode::append, 57},
      {"lookup of the path", FileOp::stat, EACCES, OpenMode::input, 75},
  };
  dir_.write("FILE.TXT", "content\x1a");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs_.failCall(c.call, c.error);
    EXPECT_FAILURE(open(1, "FILE.TXT", c.mode), c.failure);
    EXPECT_EQ(fs_.liveDescriptors(), 0);
    EXPECT_EQ(table_.openNumbers(), std::vector<int>{});
  }
  // The faults are used up and number 1 is free, so the same open now works.
  EXPECT_NO_THROW(open(1, "FILE.TXT", OpenMode::input));
}

// ---- Deleting ----------------------------------------------------------------------------

TEST_F(FilesTest, DeleteFileRemovesTheFileFoundIgnoringCase) {
  dir_.write("Stop.Out", "x");
  deleteFile(table_, dos("STOP.OUT"));
  EXPECT_FALSE(dir_.exists("Stop.Out"));
}

TEST_F(FilesTest, DeleteFileFailures) {
  dir_.write("OPEN.TXT", "x");
  dir_.write("RO.TXT", "x");
  dir_.write("LOCKED.TXT", "x");
  std::filesystem::permissions(dir_ / "RO.TXT", std::filesystem::perms(0444));
  std::filesystem::create_directory(dir_ / "SUBDIR");
  open(1, "OPEN.TXT", OpenMode::input);
  struct Case {
    const char* name;
    const char* file;
    bool denyWriteAccess;
    int failure;
  };
  // On POSIX systems, removing a name depends on the directory's permissions and not on the
  // file's, so the two write-access rows need a check made before the unlink.
  const Case cases[] = {
      {"missing file", "MISSING.TXT", false, 53},
      {"missing directory", "NODIR\\X.TXT", false, 76},
      {"open file", "OPEN.TXT", false, 55},
      {"no write bit", "RO.TXT", false, 75},
      {"no write permission", "LOCKED.TXT", true, 75},
      {"directory", "SUBDIR", false, 75},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set from each row, which also switches it off again for the directory row that follows.
    fs_.denyWriteAccess = c.denyWriteAccess;
    EXPECT_FAILURE(deleteFile(table_, dos(c.file)), c.failure);
  }
  EXPECT_EQ(namesInDirectory(), (Lines{"LOCKED.TXT", "OPEN.TXT", "RO.TXT", "SUBDIR"}));
}

// ---- Replacing ---------------------------------------------------------------------------

TEST_F(FilesTest, ReplaceTextFileWritesTheLinesAndKeepsTheModeBits) {
  dir_.write("STOPLIST.CFG", "old\r\n");
  // 0604 is not what a new file would get under a common umask such as 022, which gives 0644, so
  // finding it afterwards means the bits were carried over.
  std::filesystem::permissions(dir_ / "STOPLIST.CFG", std::filesystem::perms(0604));
  // The lower case name must replace the existing entry and keep its spelling; otherwise the
  // listing below would show two files.
  replaceTextFile(table_, dos("stoplist.cfg"), {" 1234", "FOO", "", "% BAR %"});
  EXPECT_EQ(dir_.read("STOPLIST.CFG"), crlf({" 1234", "FOO", "", "% BAR %"}));
  EXPECT_EQ(modeBits("STOPLIST.CFG"), 0604u);
  EXPECT_EQ(namesInDirectory(), Lines{"STOPLIST.CFG"});
}

// No lines means an empty file, not one empty line. Neither replacement may leave its temporary in
// the directory.
TEST_F(FilesTest, ReplaceTextFileCreatesAMissingFile) {
  replaceTextFile(table_, dos("NEW.CFG"), {"a"});
  replaceTextFile(table_, dos("EMPTY.CFG"), {});
  EXPECT_EQ(dir_.read("NEW.CFG"), "a\r\n");
  EXPECT_EQ(dir_.read("EMPTY.CFG"), "");
  EXPECT_EQ(namesInDirectory(), (Lines{"EMPTY.CFG", "NEW.CFG"}));
}

// The new content goes to a temporary that is flushed and closed before the rename, so a failure
// up to and including the rename leaves the old file whole. Every row must also remove the
// temporary, keep the old mode bits and give back its descriptors.
TEST_F(FilesTest, ReplaceTextFileKeepsTheOldFileOnAnyFailure) {
  struct Case {
    const char* name;
    FileOp call;
    int error;  // 0: writes come out short instead
    int nth;
    int failure;
  };
  // The nth call is counted from the moment the fault is set, not from the start of the test,
  // which is why the same small numbers work in each round.
  const Case cases[] = {
      {"temporary not created", FileOp::open, EACCES, 2, 75},  // the first open tests write access
      {"short write", FileOp::pwrite, 0, 1, 61},
      {"disk full", FileOp::pwrite, ENOSPC, 1, 61},
      {"mode bits not set", FileOp::fchmod, EPERM, 1, 75},
      {"flush fails", FileOp::fsync, EIO, 1, 57},
      {"close fails", FileOp::close, EIO, 2, 57},  // the first close ends the access test
      {"rename fails", FileOp::rename, EXDEV, 1, 57},
      {"rename refused", FileOp::rename, EACCES, 1, 75},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.write("STOPLIST.CFG", "old\r\n");
    std::filesystem::permissions(dir_ / "STOPLIST.CFG", std::filesystem::perms(0640));
    // Short writes are a lasting switch and not a one-time fault, so they are turned off again
    // after the call.
    if (c.error == 0) {
      fs_.shortWrites = true;
    } else {
      fs_.failCall(c.call, c.error, c.nth);
    }
    EXPECT_FAILURE(replaceTextFile(table_, dos("STOPLIST.CFG"), {"new", "lines"}), c.failure);
    fs_.shortWrites = false;
    EXPECT_EQ(dir_.read("STOPLIST.CFG"), "old\r\n");
    EXPECT_EQ(modeBits("STOPLIST.CFG"), 0640u);
    EXPECT_EQ(namesInDirectory(), Lines{"STOPLIST.CFG"});
    EXPECT_EQ(fs_.liveDescriptors(), 0);
  }
}

// A rename needs permission on the directory only and would happily replace a file without write
// bits, so the write access of the old file has to be tested first. An open file is refused even
// when it is open just for input.
TEST_F(FilesTest, ReplaceTextFileRefusesReadOnlyAndOpenFiles) {
  dir_.write("RO.CFG", "old");
  std::filesystem::permissions(dir_ / "RO.CFG", std::filesystem::perms(0444));
  EXPECT_FAILURE(replaceTextFile(table_, dos("RO.CFG"), {"new"}), failure::kPathFileAccessError);
  dir_.write("OPEN.CFG", "old");
  open(1, "OPEN.CFG", OpenMode::input);
  EXPECT_FAILURE(replaceTextFile(table_, dos("OPEN.CFG"), {"new"}), failure::kFileAlreadyOpen);
  dir_.write("LOCKED.CFG", "old");
  fs_.denyWriteAccess = true;
  EXPECT_FAILURE(replaceTextFile(table_, dos("LOCKED.CFG"), {"new"}),
                 failure::kPathFileAccessError);
  EXPECT_EQ(dir_.read("RO.CFG"), "old");
  EXPECT_EQ(dir_.read("OPEN.CFG"), "old");
  EXPECT_EQ(dir_.read("LOCKED.CFG"), "old");
  EXPECT_EQ(namesInDirectory(), (Lines{"LOCKED.CFG", "OPEN.CFG", "RO.CFG"}));
}

TEST_F(FilesTest, ReplaceTextFileTakesOverATemporaryLeftByAnEarlierRun) {
  // A run killed mid-replace leaves the temporary behind; the next replace must not leave it
  // there for good, nor write through it when it has become a link.
  dir_.write("STOPLIST.CFG", "old\r\n");
  // The temporary is the target's name with .tmp added, so a leftover sits exactly where the next
  // one has to go.
  dir_.write("STOPLIST.CFG.tmp", "half a stop li");
  replaceTextFile(table_, dos("STOPLIST.CFG"), {"new"});
  EXPECT_EQ(dir_.read("STOPLIST.CFG"), "new\r\n");
  EXPECT_EQ(namesInDirectory(), Lines{"STOPLIST.CFG"});

  dir_.write("ELSEWHERE", "keep");
  std::filesystem::create_symlink(dir_ / "ELSEWHERE", dir_ / "STOPLIST.CFG.tmp");
  replaceTextFile(table_, dos("STOPLIST.CFG"), {"newer"});
  EXPECT_EQ(dir_.read("STOPLIST.CFG"), "newer\r\n");
  // Had the link been opened and truncated, this file would now hold the new lines. The link
  // itself must be gone as well, as the listing shows.
  EXPECT_EQ(dir_.read("ELSEWHERE"), "keep");
  EXPECT_EQ(namesInDirectory(), (Lines{"ELSEWHERE", "STOPLIST.CFG"}));
}

// ---- Closing -----------------------------------------------------------------------------

TEST_F(FilesTest, AFailingCloseRaises57AndFreesTheNumber) {
  open(1, "A.TXT", OpenMode::output);
  fs_.failCall(FileOp::close, EIO);
  EXPECT_FAILURE(closeFile(table_, 1), failure::kDeviceIoError);
  EXPECT_EQ(table_.openNumbers(), std::vector<int>{});
  EXPECT_NO_THROW(open(1, "A.TXT", OpenMode::output));
}

// The first close fails, yet the other two are still made and the failure is raised after them.
// The count of 3 includes the failed one, and a further closeAll finds nothing to do.
TEST_F(FilesTest, CloseAllClosesEveryFileEvenAfterAFailure) {
  open(1, "A.TXT", OpenMode::output);
  open(2, "B.TXT", OpenMode::binary);
  open(5, "C.TXT", OpenMode::append);
  EXPECT_EQ(table_.openNumbers(), (std::vector<int>{1, 2, 5}));
  fs_.failCall(FileOp::close, EIO);
  EXPECT_FAILURE(closeAll(table_), failure::kDeviceIoError);
  EXPECT_EQ(table_.openNumbers(), std::vector<int>{});
  EXPECT_EQ(fs_.count(FileOp::close), 3);
  EXPECT_NO_THROW(closeAll(table_));
}

// A destructor has no way to report the failure, since letting an exception out of it would
// normally end the program. The close error is therefore swallowed, and the second file must still
// be closed, hence the count of 2.
TEST_F(FilesTest, TheTableClosesItsFilesWhenItGoes) {
  {
    FileTable table(fs_, drives_);
    openFile(table, 1, dos("A.TXT"), OpenMode::output);
    openFile(table, 2, dos("B.TXT"), OpenMode::random);
    fs_.failCall(FileOp::close, EIO);  // ignored here
  }
  EXPECT_EQ(fs_.count(FileOp::close), 2);
  EXPECT_EQ(fs_.count(FileOp::open), 2);
}

}  // namespace
}  // namespace jarvok
