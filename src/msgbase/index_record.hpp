// The host's message index: fixed records of 272 bytes.
//
// Record n (from 1) occupies bytes (n-1)*272 to n*272-1; its fields are named once, in
// msgbase/index_layout.hpp, which reader and writer share. Holding a message changes exactly two
// bytes of its record, each written alone: the hold marker (0xC6), then the status byte (+1);
// every other byte of the record and of the file stays as it was, and a hold never writes past the
// end of the file. Reading never writes or creates the index.
//
// The host writes the index while a walk reads it: it appends records, and it compacts the file
// by renaming a new one over it or by rewriting it in place. A walk therefore notes the index's
// identity and length when it starts (noteIndex) and reads and holds its records through that note,
// which every open checks on the status it takes anyway: a replaced or shortened index is a
// failure (kBadRecordNumber), never a record read as zeros or a hold written into another file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "msgbase/index_layout.hpp"
#include "runtime/file_table.hpp"

namespace jarvok {

// The values the screening uses, decoded from a record. Texts are the first min(length byte,
// field width) bytes of their field, taken as they are.
struct IndexRecord {
  int number = 0;            // 0..65535
  std::string numberDigits;  // numberText(number) without its leading blank
  int status = 0;            // 0..255
  std::string toAddress;     // at most 6 bytes
  std::string fromCall;      // at most 6 bytes
  std::string title;         // at most 128 bytes
  int holdMarker = 0;        // 0..255; 0xC6 once a run has held the message
  bool blank = false;        // every byte of the record is zero: a hole, not a message
};

IndexRecord decodeIndexRecord(const IndexRecordBytes& bytes);
// The same into an existing record, whose texts keep their room: a walk that decodes every record
// into one allocates nothing once the longest title has been seen.
void decodeIndexRecord(const IndexRecordBytes& bytes, IndexRecord& record);

// For tests and the fuzzers (a walk reads through noteIndex and readNotedIndexRecord below):
// record n of the index at `path`, opened read-only as file 1 and closed again. Bytes past the
// end read as zero; a missing index reads as all zero and is not created. n < 1 raises
// kBadRecordNumber.
IndexRecordBytes readIndexRecord(FileTable& files, const std::string& path, std::int64_t n);
// For tests and the fuzzers: the number of whole records in the index (a partial record at the
// end does not count).
std::int64_t wholeIndexRecords(FileTable& files, const std::string& path);

// The index as a walk found it when it started.
struct NotedIndex {
  bool present = false;  // false: there was no index file, so there is nothing to walk
  FileIdentity file;     // its device, inode and length then
  // The whole records it held (a partial record at the end does not count).
  std::int64_t wholeRecords() const {
    return file.length / static_cast<std::int64_t>(kIndexRecordLength);
  }
};

// Opens the index read-only as file 1 and closes it again, noting its identity and length and
// advising its pages (a hint for a cold cache: the walk reads them, newest first); a
// missing index is noted as absent and is not created.
NotedIndex noteIndex(FileTable& files, const std::string& path);
// Record n of the noted index, opened read-only as file 1 and closed again; never read as zeros.
// Raises kBadRecordNumber, judged on the status its open took, when:
//   the path no longer names the noted file (replaced or removed)
//   the file is shorter than noted, or record n does not lie wholly inside it
//   the read comes back short (the file was cut meanwhile)
//   n < 1
IndexRecordBytes readNotedIndexRecord(FileTable& files, const std::string& path,
                                      const NotedIndex& noted, std::int64_t n);
// Raises kBadRecordNumber when the index's path no longer names the noted file, or the file is
// shorter than noted (one look at the path, nothing opened).
void checkIndexStillNoted(FileTable& files, const std::string& path, const NotedIndex& noted);

// How long a hold waits for a lock that another process holds on its record.
inline constexpr int kHoldLockWaitMillis = 20000;

// Holds record n of the noted index when it still is the message screened:
//  1. the index is opened for reading and writing as file 1 (never created: a missing index
//     raises kBadRecordNumber; one that may not be written kPathFileAccessError) and checked as
//     readNotedIndexRecord checks it;
//  2. a write lock (a POSIX byte-range lock) is taken on the record's 272 bytes, waited for at most
//     kHoldLockWaitMillis (then kInUseElsewhere), so a host that locks the records it writes is
//     kept out;
//  3. under the lock the path is checked again (the noted file, not shorter, else
//     kBadRecordNumber) and the record is read again (a short read: kBadRecordNumber);
//  4. only when the record still has `screenedNumber` and an even status of at most 32 are the
//     hold marker and then the status byte written, one byte each. A host that changes other
//     bytes of the record meanwhile keeps its change, and a held (odd) status is never raised a
//     second time.
// Gives true when the message was held, false when it was passed over. The lock is released and
// the index closed in every case. `written`, when set, is called as soon as the hold bytes are
// written, before the lock is released and the index closed: a failure of either still raises,
// but the hold is there.
bool holdIndexRecord(FileTable& files, const std::string& path, const NotedIndex& noted,
                     std::int64_t n, int screenedNumber, const std::function<void()>& written = {});

// The holds of one walk, through one descriptor of the index kept from the first hold to the end
// of the walk (file kFileHeldIndex, apart from file 1 that the walk's reads open and close at each
// record). The first hold opens and checks the index as holdIndexRecord does (step 1); every hold
// then takes steps 2 to 4 on the kept descriptor, the name looked at again under the lock (a
// replaced, removed or shortened index raises kBadRecordNumber), and releases its lock
// explicitly before it returns. A record that does not lie wholly inside the noted length raises
// kBadRecordNumber (the walk holds only records it noted). A failure closes the kept descriptor
// (which releases the lock); the next hold, if any, opens the index afresh. The destructor closes
// it too, ignoring a failure of that close; close() closes it and raises.
//
// POSIX record locks belong to the process and file: closing any descriptor of the index releases
// every lock the process holds on it. So no descriptor of the index may be closed while a hold
// holds its lock; a hold does nothing but look at the name, read, store and unlock meanwhile,
// and the run is single-threaded, so no other step of it can close one in between.
class IndexHolds {
 public:
  explicit IndexHolds(FileTable& files) : files_(files) {}
  ~IndexHolds();
  IndexHolds(const IndexHolds&) = delete;
  IndexHolds& operator=(const IndexHolds&) = delete;

  // As holdIndexRecord.
  bool hold(const std::string& path, const NotedIndex& noted, std::int64_t n, int screenedNumber,
            const std::function<void()>& written = {});
  void close();

 private:
  FileTable& files_;
  bool open_ = false;
};

}  // namespace jarvok
