// The host's message index: fixed records of 272 bytes.
//
// Record n (from 1) occupies bytes (n-1)*272 to n*272-1; its fields are named once, in
// msgbase/index_layout.hpp, which reader and writer share. Holding a message changes exactly two
// bytes of its record: the status byte (+1) and the hold marker (0xC6); every other byte of the
// record and of the file stays as it was (a hold on a partial last record writes it whole,
// completed with zero bytes). Reading never writes or creates the index.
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
};

IndexRecord decodeIndexRecord(const IndexRecordBytes& bytes);
// The same into an existing record, whose texts keep their room: a walk that decodes every record
// into one allocates nothing once the longest title has been seen.
void decodeIndexRecord(const IndexRecordBytes& bytes, IndexRecord& record);

// Record n of the index at `path`, opened read-only as file 1 and closed again. Bytes past the
// end read as zero; a missing index reads as all zero and is not created. n < 1 raises 63.
IndexRecordBytes readIndexRecord(FileTable& files, const std::string& path, std::int64_t n);
// Holds record n: status + 1, hold marker 0xC6, the whole record written back in place (a
// partial last record is completed with its zero bytes). The existing index is opened for reading
// and writing as file 1 and closed again; it is never created: a missing index raises 53, one
// that may not be written raises 75. `written`, when set, is called as soon as the record is
// written, before the index is closed: a failing close still raises, but the hold is there.
void holdIndexRecord(FileTable& files, const std::string& path, std::int64_t n,
                     const std::function<void()>& written = {});
// The number of whole records in the index (a partial record at the end does not count).
std::int64_t wholeIndexRecords(FileTable& files, const std::string& path);

}  // namespace jarvok
