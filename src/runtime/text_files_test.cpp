/*
 * Checks the line and item readers, the line writers, the place where append mode starts writing,
 * and what short or failed system calls raise. The table-driven tests pair a file's bytes with the
 * expected result; the others open a file on a number in table_ and call the functions in turn.
 * The read position belongs to the open file, not to a single call, so each read goes on where the
 * last one stopped. fs_ counts system calls and injects faults, and the tests set and reset its
 * switches around just the calls they are meant for.
 */
#include "runtime/text_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "runtime/direct_files.hpp"
#include "support/file_table_fixture.hpp"

namespace jarvok {
namespace {

// The file layer's test support: the fixture's table, the faulty file system, modes and lines.
using namespace jarvok::testing;

class TextFilesTest : public testing::FileTableFixture {};

// ---- Reading lines and items -------------------------------------------------------------

TEST_F(TextFilesTest, ReadLineSplitsAtCarriageReturns) {
  struct Case {
    const char* name;
    std::string bytes;
    Lines lines;
  };
  // Bytes with a NUL need the explicit length 8, since a std::string built from a plain literal
  // would stop at the first NUL. The literals after \x1a are split because a hex escape takes in
  // every hex digit that follows: "\x1aabc" would be one escape, not byte 26 and then abc.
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

// The reader stops in front of byte 26 without moving past it, so the y behind it stays out of
// reach however often the file is asked.
TEST_F(TextFilesTest, ByteTwentySixIsNeverConsumed) {
  dir_.write("IN.TXT", "x\x1ay");
  open(1, "IN.TXT", OpenMode::input);
  EXPECT_EQ(readLine(table_, 1), "x");
  EXPECT_TRUE(atEnd(table_, 1));
  EXPECT_TRUE(atEnd(table_, 1));
  // At the end a read raises instead of returning an empty string, which is how a caller tells the
  // end from an empty line.
  EXPECT_FAILURE(readLine(table_, 1), failure::kInputPastEnd);
  EXPECT_FAILURE(readItem(table_, 1), failure::kInputPastEnd);
  EXPECT_TRUE(atEnd(table_, 1));
}

TEST_F(TextFilesTest, ReadItemCutsItems) {
  struct Case {
    const char* name;
    std::string bytes;
    LineEnds ends;
    Lines items;
  };
  constexpr auto cr = LineEnds::crOnly;
  constexpr auto lf = LineEnds::crOrLf;
  // Two cases hang on what is left behind. In "a,\r\n" the comma ends the first item, so the CR LF
  // ends a second, empty one. In "\"a\"\nb\r\n" with crOnly the LF after the quote is not
  // consumed; it becomes the first byte of the next item and is dropped there, which still gives
  // b.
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

// Three blanks are left after the first item, so atEnd is false although no item follows. readItem
// skips blanks before it looks for the end, and that skip stands even though the call raises:
// afterwards atEnd is true. A loop on atEnd alone can therefore still meet kInputPastEnd, unless
// it calls skipBlanks first.
TEST_F(TextFilesTest, ReadItemAfterTrailingBlanksRaises62) {
  dir_.write("IN.TXT", "a\r\n   ");
  open(1, "IN.TXT", OpenMode::input);
  EXPECT_EQ(readItem(table_, 1), "a");
  EXPECT_FALSE(atEnd(table_, 1));
  EXPECT_FAILURE(readItem(table_, 1), failure::kInputPastEnd);
  EXPECT_TRUE(atEnd(table_, 1));
}

TEST_F(TextFilesTest, SkipBlanksStopsAtTheFirstOtherByte) {
  dir_.write("IN.TXT", "   \r\n  ");
  open(1, "IN.TXT", OpenMode::input);
  skipBlanks(table_, 1);
  EXPECT_FALSE(atEnd(table_, 1));
  EXPECT_EQ(readLine(table_, 1), "");
  skipBlanks(table_, 1);
  EXPECT_TRUE(atEnd(table_, 1));
}

TEST_F(TextFilesTest, InputReadsThroughABuffer) {
  // A CR LF split over the first read's end, and enough lines for several reads.
  std::string bytes(65535, 'a');
  bytes += "\r\n";
  for (int i = 0; i < 20000; ++i) bytes += "line " + std::to_string(i) + "\r\n";
  dir_.write("IN.TXT", bytes);
  open(1, "IN.TXT", OpenMode::input);
  EXPECT_EQ(readLine(table_, 1), std::string(65535, 'a'));
  for (int i = 0; i < 20000; ++i) {
    ASSERT_EQ(readLine(table_, 1), "line " + std::to_string(i)) << i;
  }
  EXPECT_TRUE(atEnd(table_, 1));
  // The file has 294427 bytes, so 294427 / 65536 + 1 = 5 reads bring data and a sixth returns 0.
  // The end is remembered after that, so asking again costs no further read.
  const auto fullReads = static_cast<int>(bytes.size() / (std::size_t{64} * 1024) + 1);
  EXPECT_LE(fs_.count(FileOp::read), fullReads + 1);  // the last one sees the end
}

TEST_F(TextFilesTest, ReadErrorsRaiseTheirFailure) {
  dir_.write("IN.TXT", "abc\r\n");
  open(1, "IN.TXT", OpenMode::input);
  fs_.failCall(FileOp::read, EIO);
  EXPECT_FAILURE(readLine(table_, 1), failure::kDeviceIoError);
}

// ---- Writing lines -----------------------------------------------------------------------

TEST_F(TextFilesTest, WriteLineWritesThePiecesThenCrLf) {
  open(5, "STOP.OUT", OpenMode::output);
  writeLine(table_, 5, {"SP ", "AB1CD", " < ", "AB1CD"});
  // No pieces at all still write a line end, which gives an empty line.
  writeLine(table_, 5, {});
  writeLine(table_, 5, {std::string(40000, 'x'), "\x1a\r"});
  closeFile(table_, 5);
  EXPECT_EQ(dir_.read("STOP.OUT"),
            crlf({"SP AB1CD < AB1CD", "", std::string(40000, 'x') + "\x1a\r"}));
}

TEST_F(TextFilesTest, WriteLinesWritesTheLinesEachWithCrLfInOneWrite) {
  open(5, "STOP.OUT", OpenMode::append);
  writeLine(table_, 5, {"before"});
  // Counted after the first writeLine, so that the difference covers the writeLines call alone.
  const auto writesBefore = fs_.count(FileOp::pwrite);
  writeLines(table_, 5, {"", "Title: a\x1a", std::string(40000, 'x'), ""});
  EXPECT_EQ(fs_.count(FileOp::pwrite), writesBefore + 1);
  // Lands behind the block only if writeLines moved the position on by the whole text, line ends
  // included.
  writeLine(table_, 5, {"after"});
  closeFile(table_, 5);
  EXPECT_EQ(dir_.read("STOP.OUT"),
            crlf({"before", "", "Title: a\x1a", std::string(40000, 'x'), "", "after"}));
}

TEST_F(TextFilesTest, AppendStartsAtTheFirstEndOfFileByteNearTheEnd) {
  struct Case {
    const char* name;
    std::string before;
    bool appendAtEnd;
    std::string after;  // after writing the lines X and Y
  };
  // Puts byte 26 at offset 100. With 127 bytes after it, the last 128 bytes begin exactly there: X
  // and Y with their line ends take 6 bytes, over the byte 26 and 5 dashes, and 122 dashes stay.
  // With one dash more it falls just outside the window and the lines go at the end.
  const std::string hundred(100, '.');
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
  // Each with the window read whole, and read in pieces (each read gives half what it asks, as a
  // read may): the window takes as many reads as the pieces need, and none more.
  for (const bool shortReads : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (shortReads ? ", short reads" : ""));
      dir_.write("STOP.OUT", c.before);
      OpenOptions options;
      options.appendAtEnd = c.appendAtEnd;
      fs_.shortReads = shortReads;
      const auto readsBefore = fs_.count(FileOp::pread);
      open(5, "STOP.OUT", OpenMode::append, options);
      fs_.shortReads = false;
      // The bytes the open has to look at: at most the last 128, and none with appendAtEnd, which
      // needs no search.
      std::size_t left = c.appendAtEnd ? 0 : std::min<std::size_t>(c.before.size(), 128);
      int reads = 0;
      // Works out the expected number of reads. A short read gives half, rounded up so that a
      // single byte still brings the count to 0: 4 bytes take 3 reads (2, 1, 1) and 128 take 8.
      for (; left > 0; ++reads) left -= shortReads ? (left + 1) / 2 : left;
      EXPECT_EQ(fs_.count(FileOp::pread) - readsBefore, reads);
      writeLine(table_, 5, {"X"});
      writeLine(table_, 5, {"Y"});
      closeFile(table_, 5);
      EXPECT_EQ(dir_.read("STOP.OUT"), c.after);
    }
  }
}

// The file is cut short between the open's length and the read of its last bytes: the read ends
// where the file now ends (it does not wait for bytes that are gone), and a byte 26 in what is
// left still counts.
TEST_F(TextFilesTest, AppendToAFileCutShortWhileItsEndIsReadStopsAtTheNewEnd) {
  // 200 bytes with byte 26 at offset 150; the window of 128 starts at offset 72. Cutting to 0 or
  // 60 leaves nothing in the window, while cutting to 151 leaves byte 26 as the last byte.
  const std::string before = std::string(150, '.') + "\x1a" + std::string(49, '-');
  for (const std::size_t cutTo : {std::size_t{0}, std::size_t{60}, std::size_t{151}}) {
    SCOPED_TRACE(cutTo);
    dir_.write("STOP.OUT", before);
    int reads = 0;
    // The cut happens inside the first pread, when the open has already taken the length as 200.
    // The rule holds `reads` by reference, so it must not be called after this pass of the loop.
    fs_.rule = [&](const FileCall& call) {
      if (call.op != FileOp::pread) return 0;
      if (++reads == 1) std::filesystem::resize_file(dir_ / "STOP.OUT", cutTo);
      return reads > 8 ? EIO : 0;  // a read loop that never ends fails instead
    };
    open(5, "STOP.OUT", OpenMode::append);
    writeLine(table_, 5, {"X"});
    closeFile(table_, 5);
    fs_.clearFaults();
    // Cut to 151, the first read gives 79 bytes and the second finds the end; with the shorter
    // cuts the first read already gives nothing.
    EXPECT_LE(reads, 2);
    const std::string after = dir_.read("STOP.OUT");
    if (cutTo == 151) {
      EXPECT_EQ(after, std::string(150, '.') + "X\r\n") << "the byte 26 left is found";
    } else {
      // No byte 26 left to find: the line goes at the length the open saw.
      EXPECT_EQ(after.substr(0, cutTo), before.substr(0, cutTo));
      // The line starts at offset 200, past the new end, so the file grows again over a gap whose
      // bytes are not checked here. substr throws if the file is shorter than 200 bytes.
      EXPECT_EQ(after.substr(200), "X\r\n");
    }
  }
}

// A write that moves too few bytes and one refused with ENOSPC or EDQUOT must look the same to the
// caller: kDiskFull.
TEST_F(TextFilesTest, ShortOrFailedWritesRaise61) {
  open(5, "STOP.OUT", OpenMode::output);
  fs_.shortWrites = true;
  EXPECT_FAILURE(writeLine(table_, 5, {"abcdef"}), failure::kDiskFull);
  fs_.shortWrites = false;
  fs_.failCall(FileOp::pwrite, ENOSPC);
  EXPECT_FAILURE(writeLine(table_, 5, {"abcdef"}), failure::kDiskFull);
  fs_.shortWrites = true;
  EXPECT_FAILURE(writeLines(table_, 5, {"ab", "cd"}), failure::kDiskFull);
  fs_.shortWrites = false;

  // Record writes in random mode follow the same rule; the array has exactly the record length of
  // 4.
  open(1, "INDEX.DAT", OpenMode::random, {.recordLength = 4});
  const std::array<unsigned char, 4> record{1, 2, 3, 4};
  fs_.shortWrites = true;
  EXPECT_FAILURE(writeRecord(table_, 1, 1, record), failure::kDiskFull);
  fs_.shortWrites = false;
  fs_.failCall(FileOp::pwrite, EDQUOT);
  EXPECT_FAILURE(writeRecord(table_, 1, 1, record), failure::kDiskFull);
}

}  // namespace
}  // namespace jarvok
