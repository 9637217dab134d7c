/*
 * Translates record numbers into byte offsets and moves bytes straight between the caller's memory
 * and a descriptor held in the file table. Each operation that can raise first looks up the entry
 * for the mode it needs; writes and locks also require it to be writable. One shared function then
 * checks the record number and works out the offset. Record reads and whole-file reads pass their
 * own offset and leave the descriptor's position alone, while readBytes reads on from that
 * position.
 */
#include "runtime/direct_files.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <optional>
#include <string_view>

#include "base/failure.hpp"
#include "runtime/open_file.hpp"

namespace jarvok {

using file_layer::fileInMode;
using file_layer::OpenFile;
using file_layer::raiseSystemError;
using file_layer::writeAt;

namespace {

constexpr std::int64_t kMaxRecordNumber = std::numeric_limits<std::int32_t>::max();
constexpr std::size_t kMaxStoredBytes = 8;  // a store in place of a few single bytes

// With 272-byte records, record 3 starts at (3 - 1) x 272 = 544. The number is checked before the
// size, so a call wrong in both raises kBadRecordNumber. The product is formed in off_t, not in 32
// bits.
off_t recordOffset(const OpenFile& open, std::int64_t n, std::size_t size) {
  if (n < 1 || n > kMaxRecordNumber) raiseFailure(failure::kBadRecordNumber);
  if (size != open.recordLength) raiseFailure(failure::kIllegalFunctionCall);
  return static_cast<off_t>(n - 1) * static_cast<off_t>(open.recordLength);
}

// Reads into `buffer` from `offset` (or the current position when reading sequentially) until
// it is full or the file ends; gives the bytes read.
std::size_t readFully(platform::FileSystem& fs, int fd, std::span<char> buffer,
                      std::optional<off_t> offset) {
  std::size_t got = 0;
  // A read may give fewer bytes than asked, so the loop asks for the remainder until the buffer is
  // full or a read gives 0. A full buffer ends it without a further call.
  while (got < buffer.size()) {
    char* into = buffer.data() + got;
    const std::size_t count = buffer.size() - got;
    const ssize_t n = offset ? fs.pread(fd, into, count, *offset + static_cast<off_t>(got))
                             : fs.read(fd, into, count);
    if (n < 0) raiseSystemError(n);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// A random-mode file open for writing; 54 for one opened for reading only.
OpenFile& writableRecordFile(FileTable& table, int number) {
  OpenFile& open = fileInMode(table, number, OpenMode::random);
  if (!open.writable) raiseFailure(failure::kBadFileMode);
  return open;
}

void setRangeLock(FileTable& table, int number, std::int64_t n, short type, int waitMillis) {
  OpenFile& open = writableRecordFile(table, number);
  // Passing the file's own record length makes the size check pass; what is left of it is the
  // check of the number.
  const off_t start = recordOffset(open, n, open.recordLength);
  const int r = table.fileSystem().lockRange(open.fd, type, start,
                                             static_cast<off_t>(open.recordLength), waitMillis);
  if (r < 0) raiseSystemError(r);
}

// A read that stops early without waiting ends at a page's end (a multiple of the smallest
// page); one that ends anywhere else reached the end of the file.
constexpr ssize_t kSmallestPage = 4096;

// One read of `room` from the file's start, tried first without waiting when the table was asked
// to (see readWholeFile).
ssize_t readFromStart(FileTable& table, int fd, std::span<char> room) {
  platform::FileSystem& fs = table.fileSystem();
  // Taking the request also clears it, so it covers this read and not a later one.
  if (!table.takeTryWithoutWaiting()) return fs.pread(fd, room.data(), room.size(), 0);
  const auto size = static_cast<ssize_t>(room.size());
  const ssize_t n = fs.preadNoWait(fd, room.data(), room.size(), 0);
  if (n == -EAGAIN) {
    table.noteReadWaited();
    return fs.pread(fd, room.data(), room.size(), 0);
  }
  // The call cannot tell here: read as without it.
  if (n == -EOPNOTSUPP || n == -EINVAL || n == -ENOSYS)
    return fs.pread(fd, room.data(), room.size(), 0);
  // With a room of 10000, a count of 600 is no multiple of 4096 and so ends at the file's end. A
  // count of 4096 is ambiguous and needs the second read.
  if (n <= 0 || n == size || n % kSmallestPage != 0) return n;
  // Stopped at a page's end, or the file ends there: the rest, if any, is read waiting for it.
  const ssize_t rest = fs.pread(fd, room.data() + n, room.size() - static_cast<std::size_t>(n), n);
  // For a 9000-byte file with one page in memory, 4096 bytes came first and 4904 come now, so a
  // wait is noted. For a file of exactly 4096 bytes this gives 0 and nothing is noted.
  if (rest > 0) table.noteReadWaited();
  return rest < 0 ? rest : n + rest;
}

}  // namespace

std::size_t readRecord(FileTable& table, int number, std::int64_t n,
                       std::span<unsigned char> record) {
  OpenFile& open = fileInMode(table, number, OpenMode::random);
  const off_t offset = recordOffset(open, n, record.size());
  std::span<char> bytes(reinterpret_cast<char*>(record.data()), record.size());
  const std::size_t got = readFully(table.fileSystem(), open.fd, bytes, offset);
  // Clears what the read did not reach, so bytes of an earlier record in the same buffer cannot
  // pass for this one's.
  std::fill(record.begin() + static_cast<std::ptrdiff_t>(got), record.end(), 0);
  return got;
}

void writeRecord(FileTable& table, int number, std::int64_t n,
                 std::span<const unsigned char> record) {
  OpenFile& open = fileInMode(table, number, OpenMode::random);
  if (!open.writable) raiseFailure(failure::kBadFileMode);
  const off_t offset = recordOffset(open, n, record.size());
  const std::string_view bytes(reinterpret_cast<const char*>(record.data()), record.size());
  writeAt(table.fileSystem(), open.fd, bytes, offset);
}

void writeRecordBytes(FileTable& table, int number, std::int64_t n, std::size_t offset,
                      std::span<const unsigned char> bytes) {
  OpenFile& open = writableRecordFile(table, number);
  // The first test keeps the subtraction from wrapping below zero, and subtracting avoids an
  // overflow of offset + size. In a 272-byte record, 3 bytes at offset 270 are refused because 2
  // are left.
  if (offset > open.recordLength || bytes.size() > open.recordLength - offset) {
    raiseFailure(failure::kIllegalFunctionCall);
  }
  const off_t start = recordOffset(open, n, open.recordLength) + static_cast<off_t>(offset);
  const std::string_view written(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  writeAt(table.fileSystem(), open.fd, written, start);
}

void storeRecordBytes(FileTable& table, int number, std::int64_t n,
                      std::span<const RecordByte> bytes) {
  OpenFile& open = writableRecordFile(table, number);
  const off_t recordStart = recordOffset(open, n, open.recordLength);
  std::array<platform::PlacedByte, kMaxStoredBytes> placed{};
  if (bytes.size() > placed.size()) raiseFailure(failure::kIllegalFunctionCall);
  // Every offset is checked before the first store, so a bad one leaves the file untouched.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i].offset >= open.recordLength) raiseFailure(failure::kIllegalFunctionCall);
    placed[i] = {recordStart + static_cast<off_t>(bytes[i].offset), bytes[i].value};
  }
  // Just the filled part is passed on; the unused elements are zeros and would otherwise store a
  // zero at the file's first byte.
  const int r = table.fileSystem().storeInPlace(open.fd, std::span(placed).first(bytes.size()));
  if (r == -EFAULT) raiseFailure(failure::kBadRecordNumber);
  if (r < 0) raiseSystemError(r);
}

void lockRecord(FileTable& table, int number, std::int64_t n, int waitMillis) {
  setRangeLock(table, number, n, F_WRLCK, waitMillis);
}

void unlockRecord(FileTable& table, int number, std::int64_t n) {
  setRangeLock(table, number, n, F_UNLCK, 0);
}

std::size_t readWholeFile(FileTable& table, int number, std::span<char> room) {
  OpenFile& open = fileInMode(table, number, OpenMode::binary);
  platform::FileSystem& fs = table.fileSystem();
  const ssize_t n = readFromStart(table, open.fd, room);
  // A failed read counts as 0 bytes for now. Its failure is held back until the kind is checked,
  // so that something other than a regular file raises kPathFileAccessError whatever the read
  // answered.
  const auto got = static_cast<std::size_t>(n < 0 ? 0 : n);
  if (!open.kindKnown && (n <= 0 || got == room.size())) {
    struct stat status {};
    if (const int r = fs.fstat(open.fd, status); r < 0) raiseSystemError(r);
    if (!S_ISREG(status.st_mode)) raiseFailure(failure::kPathFileAccessError);
    // Remembered in the entry, so a second whole read of the same open file makes no status call.
    open.kindKnown = true;
    open.lengthAtOpen = status.st_size;
  }
  if (n < 0) raiseSystemError(n);
  return got;
}

void adviseWholeFile(FileTable& table, int number) noexcept {
  // An unused number or an entry without a descriptor is passed over, since a hint has nothing to
  // report.
  if (FileTable::OpenFile* open = table.slot(number); open != nullptr && open->fd >= 0) {
    table.fileSystem().adviseWillNeed(open->fd);
  }
}

std::size_t readBytes(FileTable& table, int number, std::span<char> buffer) {
  OpenFile& open = fileInMode(table, number, OpenMode::binary);
  return readFully(table.fileSystem(), open.fd, buffer, std::nullopt);
}

}  // namespace jarvok
