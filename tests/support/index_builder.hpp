// Builds message index records and index files for tests.
//
// A record is laid out with the index layout of the program itself, so tests state the values of
// the fields and not their offsets. Every byte that no field sets is `filler`, which lets a test
// show that a decoder ignores those bytes, or that a write leaves them as they were.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "msgbase/index_layout.hpp"

namespace jarvok::testing {

struct RecordFields {
  int number = 0;           // 0..65535, written as two bytes, little-endian
  int status = 0;           // 0..255
  std::string toAddress{};  // at most 6 bytes
  std::string fromCall{};   // at most 6 bytes
  std::string title{};      // at most 128 bytes
  unsigned char holdMarker = 0;
  // The length bytes; each is the length of its text unless given (0..255, may exceed the field).
  std::optional<int> toLength = std::nullopt;
  std::optional<int> fromLength = std::nullopt;
  std::optional<int> titleLength = std::nullopt;
  unsigned char filler = 0;  // every other byte of the record
};

// One 272-byte record. A text longer than its field, or a value out of its range, fails the test.
IndexRecordBytes makeIndexRecord(const RecordFields& fields);
// The bytes of one record as a byte string.
std::string recordBytes(const IndexRecordBytes& record);
// The bytes of an index file holding these records in order (record 1 first).
std::string indexFileBytes(const std::vector<IndexRecordBytes>& records);

}  // namespace jarvok::testing
