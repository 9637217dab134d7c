// The host's message index: fixed records of 272 bytes.
//
// Record n (from 1) occupies bytes (n-1)*272 to n*272-1. The layout below is the one place that
// names the fields; reader and writer share it. Multi-byte numbers are little-endian. Holding a
// message changes exactly two bytes of its record: the status byte (+1) and the hold marker
// (0xC6); every other byte of the record and of the file stays as it was (a hold on a partial last
// record writes it whole, completed with zero bytes). Reading never writes or creates the index.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/files.hpp"

namespace jarvok {

inline constexpr std::size_t kIndexRecordLength = 272;

namespace index_layout {
inline constexpr std::size_t kNumberOffset = 0;  // 2 bytes, unsigned
inline constexpr std::size_t kStatusOffset = 3;
inline constexpr std::size_t kToLengthOffset = 9;
inline constexpr std::size_t kToOffset = 10;
inline constexpr std::size_t kToWidth = 6;
inline constexpr std::size_t kFromLengthOffset = 60;
inline constexpr std::size_t kFromOffset = 61;
inline constexpr std::size_t kFromWidth = 6;
inline constexpr std::size_t kHoldMarkerOffset = 142;
inline constexpr std::size_t kTitleLengthOffset = 143;
inline constexpr std::size_t kTitleOffset = 144;
inline constexpr std::size_t kTitleWidth = 128;
inline constexpr unsigned char kHoldMarker = 0xC6;
}  // namespace index_layout

using IndexRecordBytes = std::array<unsigned char, kIndexRecordLength>;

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
// that may not be written raises 75.
void holdIndexRecord(FileTable& files, const std::string& path, std::int64_t n);
// The number of whole records in the index (a partial record at the end does not count).
std::int64_t wholeIndexRecords(FileTable& files, const std::string& path);

}  // namespace jarvok
