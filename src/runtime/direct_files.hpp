// Direct access to the numbered-file table: random mode by record, binary mode by bytes.
//
// Both read and write straight through, without a buffer of the program: a record is one system
// read or write at its offset. Any call raises:
//   kDiskFull          a write that moves fewer bytes than asked
//   kBadFileMode       a file open in another mode
//   kBadFileNumber     a number that is not open
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "runtime/file_table.hpp"

namespace jarvok {

// Random mode. Record n (1-based, at offset (n-1) x record length) into `record`, which must be
// the record length (else kIllegalFunctionCall); bytes past the end of the file read as zero.
// Gives the bytes read from the file (fewer than the record when the file ends inside it or
// before it). Raises kBadRecordNumber for n < 1 or n beyond the signed 32-bit range.
std::size_t readRecord(FileTable& table, int number, std::int64_t n,
                       std::span<unsigned char> record);
// Random mode, a file open for writing. Writes `bytes` at `offset` within record n and nothing
// else of it, in one system write; bytes that would not lie inside the record raise
// kIllegalFunctionCall, a short write kDiskFull. Record number as for readRecord.
void writeRecordBytes(FileTable& table, int number, std::int64_t n, std::size_t offset,
                      std::span<const unsigned char> bytes);
// One byte of a record, at its offset within the record (storeRecordBytes).
struct RecordByte {
  std::size_t offset = 0;
  unsigned char value = 0;
};
// Random mode, a file open for writing. Stores bytes of record n in place, one at a time in the
// order given, through a shared mapping of the file (platform::FileSystem::storeInPlace), so
// that no store can make the file longer, whatever another process does to it meanwhile. At most
// eight bytes; more, or bytes that would not lie inside the record, raise kIllegalFunctionCall; a
// store that meets the file cut below its page raises kBadRecordNumber, with the bytes before it
// stored; a mapping that fails raises its failure. Record number as for readRecord.
void storeRecordBytes(FileTable& table, int number, std::int64_t n,
                      std::span<const RecordByte> bytes);
// The stores of a pass: storeRecordBytes may keep what it set up for one store (a mapping of the
// file's pages, the fault handler) for the next; they are released when this ends, however it
// ends (platform::FileSystem::finishStores).
class StoresOfAPass {
 public:
  explicit StoresOfAPass(FileTable& table) : table_(table) {}
  StoresOfAPass(const StoresOfAPass&) = delete;
  StoresOfAPass& operator=(const StoresOfAPass&) = delete;
  ~StoresOfAPass() { table_.fileSystem().finishStores(); }

 private:
  FileTable& table_;
};
// Random mode, a file open for writing. Takes a write lock (a POSIX byte-range lock) on record n's
// bytes, waiting at most `waitMillis` for a lock another process holds in the way (then
// kInUseElsewhere); or releases it. Closing the file releases it too. Record number as for
// readRecord.
void lockRecord(FileTable& table, int number, std::int64_t n, int waitMillis);
void unlockRecord(FileTable& table, int number, std::int64_t n);
// Binary mode. Reads the file from its start into `room` with one system read (pread, so that
// nothing is taken from a FIFO) and gives the bytes read: the whole file when it is shorter than
// `room`, room.size() when it is at least that long. For a file opened with `kindFromRead`, a
// status call tells its kind when the read is refused, gives nothing or fills `room`: a file
// that is no regular file then raises kPathFileAccessError, and none of its bytes count.
//
// When the table was asked to (FileTable::tryNextReadWithoutWaiting), the read is first tried
// without waiting for the disk; when the bytes are not all in memory yet, the table notes that a
// read waited (FileTable::takeReadWaited) and the read waits as before. The bytes read are the
// same either way.
std::size_t readWholeFile(FileTable& table, int number, std::span<char> room);
// Any mode. A hint that the whole file will be read soon; changes nothing that is read and
// never raises.
void adviseWholeFile(FileTable& table, int number) noexcept;

// For tests: the program itself writes only the bytes of a hold and reads binary files whole.

// Random mode. Writes the whole record at its place, extending the file; a short write raises
// kDiskFull.
// Record number and size as for readRecord.
void writeRecord(FileTable& table, int number, std::int64_t n,
                 std::span<const unsigned char> record);
// Binary mode. Reads up to buffer.size() bytes from the current position (the start after the
// open); fewer near the end, without a failure. Reads straight into the buffer, so a whole file
// that fits takes one system read.
std::size_t readBytes(FileTable& table, int number, std::span<char> buffer);

}  // namespace jarvok
