/*
 * Checks record access, sequential reads and whole-file reads against real files in the fixture's
 * directory. Most tests use the fixture's table, whose file system counts the calls made and can
 * be told to fail one, so they check how many system calls an operation costs as well as its
 * bytes. The test of reads without waiting builds its own table over a file system that pretends
 * to hold more or less of a file in memory. Table-driven tests close all files after each case, so
 * that no entry carries over what an earlier case learned.
 */
#include "runtime/direct_files.hpp"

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

#include "platform/forwarding_file_system.hpp"
#include "support/file_table_fixture.hpp"

namespace jarvok {
namespace {

// The file layer's test support: the fixture's table, the faulty file system, modes and lines.
using namespace jarvok::testing;

class RecordFilesTest : public testing::FileTableFixture {};

// ---- Records and binary reads ------------------------------------------------------------

std::string countingBytes(std::size_t size) {
  std::string bytes(size, '\0');
  // Values run from 1 to 251 and start again, so no byte is zero and zero filling stands out. As
  // 251 does not divide 272, neighbouring records differ: record 1 starts with 1, record 2 with
  // 272 % 251 + 1 = 22.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251 + 1);
  return bytes;
}

std::string asText(std::span<const unsigned char> bytes) {
  // Built from pointer and length, so zero bytes are kept and compared too.
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

TEST_F(RecordFilesTest, ReadRecordFillsZerosPastTheEnd) {
  const std::string bytes = countingBytes(600);
  dir_.write("INDEX.DAT", bytes);
  open(1, "INDEX.DAT", OpenMode::random, {.recordLength = 272});
  std::array<unsigned char, 272> record{};
  readRecord(table_, 1, 1, record);
  EXPECT_EQ(asText(record), bytes.substr(0, 272));
  // Record 3 starts at 544, which leaves 56 bytes of the 600 and 216 to be zeroed.
  readRecord(table_, 1, 3, record);
  EXPECT_EQ(asText(record), bytes.substr(544, 56) + std::string(216, '\0'));
  // Filled with another value first, so the zeros expected below must come from the call. Record 4
  // starts at 816, wholly past the end.
  record.fill(0xFF);
  readRecord(table_, 1, 4, record);
  EXPECT_EQ(asText(record), std::string(272, '\0'));
  EXPECT_EQ(fileLength(table_, 1), 600);
}

TEST_F(RecordFilesTest, WriteRecordChangesOnlyItsRecord) {
  // Five whole records take 1360 bytes and the last 200 belong to record 6. Writing that record
  // whole must lengthen the file to 6 x 272 = 1632.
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
  // Record 1 and records 3 to 5 (816 bytes from 544) must be as they were; the old partial record
  // 6 is replaced.
  EXPECT_EQ(dir_.read("INDEX.DAT"), bytes.substr(0, 272) + c6 + bytes.substr(544, 816) + c6);
}

TEST_F(RecordFilesTest, RecordNumberAndSizeAreChecked) {
  dir_.write("INDEX.DAT", "");
  open(1, "INDEX.DAT", OpenMode::random, {.recordLength = 272});
  std::array<unsigned char, 272> record{};
  EXPECT_FAILURE(readRecord(table_, 1, 0, record), failure::kBadRecordNumber);
  EXPECT_FAILURE(readRecord(table_, 1, -1, record), failure::kBadRecordNumber);
  EXPECT_FAILURE(writeRecord(table_, 1, 0, record), failure::kBadRecordNumber);
  // Far beyond 32 bits, so the number must be checked at its full width before it is used for an
  // offset.
  EXPECT_FAILURE(writeRecord(table_, 1, std::int64_t{1} << 40, record), failure::kBadRecordNumber);
  // The record number is valid here, so the call gets as far as the size check.
  std::array<unsigned char, 10> tooShort{};
  EXPECT_FAILURE(readRecord(table_, 1, 1, tooShort), failure::kIllegalFunctionCall);
  // The refused writes must not have lengthened the empty file.
  EXPECT_EQ(fileLength(table_, 1), 0);
}

TEST_F(RecordFilesTest, RecordLengthDefaultsTo128) {
  open(1, "DATA", OpenMode::random);
  std::array<unsigned char, 128> record{};
  record.fill('r');
  writeRecord(table_, 1, 2, record);
  // Record 2 ends at 2 x 128, which shows the length used when the options give none.
  EXPECT_EQ(fileLength(table_, 1), 256);
  EXPECT_FAILURE(open(2, "OTHER", OpenMode::random, {.recordLength = -1}),
                 failure::kIllegalFunctionCall);
  // The bad length must be refused before the open creates anything.
  EXPECT_FALSE(dir_.exists("OTHER"));
}

TEST_F(RecordFilesTest, ReadBytesReadsAWholeSmallFileAtOnce) {
  // The count of 13 is needed because the literal holds a zero byte, which would otherwise end it
  // before "tail". The control bytes check that binary mode neither translates line ends nor stops
  // early.
  const std::string bytes = std::string("R:abc\r\n\x1a\0tail", 13) + std::string(3000, 't');
  dir_.write("KV1.MSG", bytes);
  open(2, "KV1.MSG", OpenMode::binary);
  const auto length = fileLength(table_, 2);
  ASSERT_EQ(length, static_cast<std::int64_t>(bytes.size()));
  std::string body(static_cast<std::size_t>(length), '\0');
  const auto readsBefore = fs_.count(FileOp::read);
  EXPECT_EQ(readBytes(table_, 2, body), bytes.size());
  // The buffer is exactly the file's length, so it is full after one read and no second one is
  // made to find the end.
  EXPECT_EQ(fs_.count(FileOp::read) - readsBefore, 1);
  EXPECT_EQ(body, bytes);
}

TEST_F(RecordFilesTest, ReadBytesGivesFewerNearTheEnd) {
  dir_.write("KV1.MSG", "0123456789");
  open(2, "KV1.MSG", OpenMode::binary);
  std::array<char, 4> buffer{};
  EXPECT_EQ(readBytes(table_, 2, buffer), 4u);
  EXPECT_EQ(readBytes(table_, 2, buffer), 4u);
  // Ten bytes come as 4, 4 and 2, then 0. The buffer's last two bytes still hold what the second
  // call left there, so just the first two are compared.
  EXPECT_EQ(readBytes(table_, 2, buffer), 2u);
  EXPECT_EQ(std::string(buffer.data(), 2), "89");
  EXPECT_EQ(readBytes(table_, 2, buffer), 0u);
}

// ---- Whole reads ------------------------------------------------------------------------

constexpr OpenOptions kWholeRead{.readOnly = true, .kindFromRead = true};

// The room is one byte longer than the longest file wanted, so a read that fills it tells a file
// too long; only then, or when the read gives nothing, is the file's kind asked for.
TEST_F(RecordFilesTest, AWholeReadTellsTheLengthFromItsOneRead) {
  struct Case {
    std::size_t length;
    std::size_t got;
    std::int64_t statusCalls;
  };
  // A length of 1000 leaves one byte of the room free and needs no status call. 1001 fills it, and
  // 5000 is cut to 1001, so both need one, as does the empty file.
  const Case cases[] = {{600, 600, 0},   {1, 1, 0},       {1000, 1000, 0},
                        {1001, 1001, 1}, {5000, 1001, 1}, {0, 0, 1}};
  std::vector<char> room(1001);
  dir_.write("Mail/KV12.MSG", "x");
  ASSERT_TRUE(openFileIfExists(table_, 2, dos("Mail\\KV12.MSG"), OpenMode::binary, kWholeRead));
  closeAll(table_);  // the folder is held and listed from here on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string bytes = countingBytes(c.length);
    dir_.write("Mail/KV12.MSG", bytes);
    // Counted before the open, so a status call made by the open would show as well.
    const auto before = std::make_pair(fs_.count(FileOp::fstat), fs_.count(FileOp::pread));
    ASSERT_TRUE(openFileIfExists(table_, 2, dos("Mail\\KV12.MSG"), OpenMode::binary, kWholeRead));
    ASSERT_EQ(readWholeFile(table_, 2, room), c.got);
    EXPECT_EQ(std::string(room.data(), c.got), bytes.substr(0, c.got));
    EXPECT_EQ(fs_.count(FileOp::fstat) - before.first, c.statusCalls);
    EXPECT_EQ(fs_.count(FileOp::pread) - before.second, 1);
    if (c.statusCalls > 0) {
      // Asked after the counts are compared, so calls it may make cannot disturb them.
      EXPECT_EQ(fileLength(table_, 2), static_cast<std::int64_t>(c.length));
    }
    closeAll(table_);
  }
}

// A file system whose read without waiting answers as told: the bytes are in memory, none are,
// only the first page is, or it cannot tell.
class Memory final : public platform::ForwardingFileSystem {
 public:
  enum class Holds { all, none, firstPage, cannotTell };
  using ForwardingFileSystem::ForwardingFileSystem;
  Holds holds = Holds::all;
  int tries = 0;  // reads without waiting
  ssize_t preadNoWait(int fd, void* buffer, std::size_t count, off_t offset) override {
    ++tries;
    switch (holds) {
      case Holds::all:
        return inner().pread(fd, buffer, count, offset);
      case Holds::none:
        return -EAGAIN;
      case Holds::firstPage:
        // Cuts a request at the first page: one for 10000 bytes from the start gives at most 4096,
        // and one from 4096 on finds nothing in memory.
        return offset >= 4096
                   ? -EAGAIN
                   : inner().pread(fd, buffer, std::min<std::size_t>(count, 4096), offset);
      case Holds::cannotTell:
        // An answer that sends the whole read back to a plain pread, which is not noted as a wait.
        return -EOPNOTSUPP;
    }
    return -EINVAL;
  }
};

// A whole read the table was asked to try without waiting is tried so first: the bytes are the
// same whatever is in memory, and a read that had to wait for any of them is noted. One not asked
// simply waits: never tried without waiting, nothing noted.
TEST_F(RecordFilesTest, AWholeReadGivesTheSameBytesAndNotesAWaitWhenAskedToTry) {
  using Holds = Memory::Holds;
  struct Case {
    Holds holds;
    std::size_t length;
    bool asked;
    bool waited;
  };
  // The lengths 4096 and 4097 lie on either side of the page's end. Both first tries give 4096
  // bytes, but just the longer file has a byte left to wait for. The last two cases would note a
  // wait if they were tried.
  const Case cases[] = {
      {Holds::all, 600, true, false},        {Holds::all, 9000, true, false},
      {Holds::none, 600, true, true},        {Holds::none, 9000, true, true},
      {Holds::firstPage, 600, true, false},  {Holds::firstPage, 4096, true, false},
      {Holds::firstPage, 9000, true, true},  {Holds::firstPage, 4097, true, true},
      {Holds::cannotTell, 600, true, false}, {Holds::cannotTell, 9000, true, false},
      {Holds::none, 600, false, false},      {Holds::firstPage, 9000, false, false},
  };
  // Declared in this order because each refers to the one before it and must be destroyed first.
  platform::PosixFileSystem posix;
  Memory memory(posix);
  FileTable table(memory, drives_);
  // Longer than the longest case, so no read is cut short by the room.
  std::vector<char> room(10000);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.holds)) + " " + std::to_string(c.length) +
                 (c.asked ? " asked" : ""));
    memory.holds = c.holds;
    memory.tries = 0;
    const std::string bytes = countingBytes(c.length);
    dir_.write("Mail/KV12.MSG", bytes);
    ASSERT_TRUE(openFileIfExists(table, 2, dos("Mail\\KV12.MSG"), OpenMode::binary, kWholeRead));
    if (c.asked) table.tryNextReadWithoutWaiting();
    ASSERT_EQ(readWholeFile(table, 2, room), c.length);
    EXPECT_EQ(std::string(room.data(), c.length), bytes);
    EXPECT_EQ(memory.tries, c.asked ? 1 : 0);
    // This check takes the request itself, so it also leaves none behind for the next case.
    EXPECT_FALSE(table.takeTryWithoutWaiting()) << "the request taken by the read";
    EXPECT_EQ(table.takeReadWaited(), c.waited);
    EXPECT_FALSE(table.takeReadWaited()) << "taken once";
    closeAll(table);
  }
}

// A directory, a FIFO (with bytes waiting in it) and devices are told by their folder's listing
// and refused with 75 unopened; the FIFO keeps its bytes.
TEST_F(RecordFilesTest, AWholeReadOfAFileThatIsNoRegularFileRaises75AndTakesNothing) {
  std::filesystem::create_directory(dir_ / "SUBDIR");
  ASSERT_EQ(::mkfifo((dir_ / "PIPE").c_str(), 0666), 0);
  // Opened for both directions, so the open does not wait for a partner and the FIFO keeps its
  // bytes while this descriptor lives. Without blocking, the read at the end fails instead of
  // hanging if the bytes are gone.
  const int pipe = ::open((dir_ / "PIPE").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(pipe, 0);
  ASSERT_EQ(::write(pipe, "waiting", 7), 7);
  drives_.map('D', "/dev");
  std::vector<char> room(1001);
  for (const char* path : {"C:\\SUBDIR", "C:\\PIPE", "D:\\null", "D:\\zero"}) {
    SCOPED_TRACE(path);
    EXPECT_FAILURE(openFileIfExists(table_, 2, path, OpenMode::binary, kWholeRead),
                   failure::kPathFileAccessError);
    EXPECT_TRUE(table_.openNumbers().empty());
  }
  // Neither count can be negative, so a sum of zero shows that nothing was opened or read.
  EXPECT_EQ(fs_.count(FileOp::openAt) + fs_.count(FileOp::pread), 0);
  // One byte longer than the text and zeroed, so the seven bytes read end in a zero.
  char waiting[8] = {};
  EXPECT_EQ(::read(pipe, waiting, sizeof waiting), 7);
  EXPECT_EQ(std::string(waiting), "waiting");
  ::close(pipe);
}

// EPERM is -1 as the calls give it: it must be taken as the failure it is, not as a count of bytes
// or a success.
TEST_F(RecordFilesTest, AWholeReadRaisesTheFailureOfItsReadOrOfTheStatusCall) {
  dir_.write("KV12.MSG", "body");
  std::vector<char> room(1001);
  struct Case {
    FileOp call;  // the status call fails after the read did
    int error;
    int failure;
  };
  const Case cases[] = {
      {FileOp::pread, EIO, failure::kDeviceIoError},
      {FileOp::fstat, EIO, failure::kDeviceIoError},
      {FileOp::pread, EPERM, failure::kPathFileAccessError},
      {FileOp::fstat, EPERM, failure::kPathFileAccessError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(platform::fileCallName(c.call)) + " " + std::to_string(c.error));
    ASSERT_TRUE(openFileIfExists(table_, 2, dos("KV12.MSG"), OpenMode::binary, kWholeRead));
    // The read has to fail in the status cases too, since a short read that succeeds makes no
    // status call. With EPERM from the status call and EIO from the read, the expected failure
    // shows that the status call's is the one raised.
    fs_.failCall(FileOp::pread, c.call == FileOp::pread ? c.error : EIO);
    if (c.call == FileOp::fstat) fs_.failCall(FileOp::fstat, c.error);
    EXPECT_FAILURE(readWholeFile(table_, 2, room), c.failure);
    fs_.clearFaults();
    closeAll(table_);
  }
  // A descriptor left open by any failed read would raise this count.
  EXPECT_EQ(fs_.liveDescriptors(), 1) << "the directory held";
}

TEST_F(RecordFilesTest, RecordReadsWritesAndLocksRaiseTheFailureOfTheirCall) {
  dir_.write("INDEX.DAT", countingBytes(544));
  dir_.write("BODY.BIN", countingBytes(10));
  std::array<unsigned char, 272> record{};
  std::array<char, 4> bytes{};
  struct Case {
    FileOp call;
    int error;
    int failure;
  };
  // EAGAIN from the lock means another process holds the range and has its own failure, apart from
  // the refusal that EPERM stands for.
  const Case cases[] = {
      {FileOp::pread, EPERM, failure::kPathFileAccessError},
      {FileOp::read, EPERM, failure::kPathFileAccessError},
      {FileOp::pwrite, EPERM, failure::kPathFileAccessError},
      {FileOp::lockRange, EPERM, failure::kPathFileAccessError},
      {FileOp::lockRange, EAGAIN, failure::kInUseElsewhere},
      {FileOp::pread, EIO, failure::kDeviceIoError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(platform::fileCallName(c.call)) + " " + std::to_string(c.error));
    open(1, "INDEX.DAT", OpenMode::random, {.recordLength = 272});
    open(2, "BODY.BIN", OpenMode::binary, {.readOnly = true});
    fs_.failCall(c.call, c.error);
    // Sends each failing call to the operation that uses it; pread falls to the default, a record
    // read.
    switch (c.call) {
      case FileOp::read:
        EXPECT_FAILURE(readBytes(table_, 2, bytes), c.failure);
        break;
      case FileOp::pwrite:
        EXPECT_FAILURE(writeRecord(table_, 1, 2, record), c.failure);
        break;
      case FileOp::lockRange:
        EXPECT_FAILURE(lockRecord(table_, 1, 2, 0), c.failure);
        break;
      default:
        EXPECT_FAILURE(readRecord(table_, 1, 2, record), c.failure);
        break;
    }
    fs_.clearFaults();
    closeAll(table_);
  }
  // The record offered for writing was all zeros, so a write that got through despite its failure
  // would show here.
  EXPECT_EQ(dir_.read("INDEX.DAT"), countingBytes(544));
}

}  // namespace
}  // namespace jarvok
