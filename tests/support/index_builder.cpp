/*
 * Lays out index records byte by byte from named field values and joins them into index files. A
 * value that does not fit is reported as a test failure, but the record is still finished, with
 * the value cut to its field. `makeIndexRecord` sets the filler first and then the fields, and the
 * other two functions only copy finished records.
 */
#include "support/index_builder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace jarvok::testing {
namespace {

namespace layout = index_layout;

unsigned char byteValue(int value, int highest, std::string_view what) {
  if (value < 0 || value > highest) {
    // The failure does not stop the test, so the cast below still keeps the low eight bits: 300 is
    // reported and stored as 44.
    ADD_FAILURE() << what << " " << value << " is out of range 0.." << highest;
  }
  return static_cast<unsigned char>(value);
}

void putText(IndexRecordBytes& record, std::size_t lengthOffset, std::size_t offset,
             std::size_t width, const std::string& text, std::optional<int> length,
             std::string_view what) {
  if (text.size() > width) {
    ADD_FAILURE() << what << " of " << text.size() << " bytes does not fit its " << width
                  << "-byte field";
  }
  // Cut to the width so that a text too long cannot run into the next field.
  const std::size_t stored = std::min(text.size(), width);
  std::copy_n(text.begin(), stored, record.begin() + static_cast<std::ptrdiff_t>(offset));
  // A given length replaces the stored one without touching the text: "ALL" normally gets 3, but a
  // test may claim 200.
  record[lengthOffset] = byteValue(length.value_or(static_cast<int>(stored)), 255, what);
}

}  // namespace

IndexRecordBytes makeIndexRecord(const RecordFields& fields) {
  IndexRecordBytes record;
  // This comes first because it covers the whole record and would wipe out fields set before it.
  record.fill(fields.filler);
  const int number = fields.number;
  if (number < 0 || number > 65535) ADD_FAILURE() << "message number " << number << " out of range";
  // Low byte first: 4711 is 0x1267 and is stored as 0x67, 0x12.
  record[layout::kNumberOffset] = static_cast<unsigned char>(number & 0xFF);
  record[layout::kNumberOffset + 1] = static_cast<unsigned char>((number >> 8) & 0xFF);
  record[layout::kStatusOffset] = byteValue(fields.status, 255, "status");
  record[layout::kHoldMarkerOffset] = fields.holdMarker;
  putText(record, layout::kToLengthOffset, layout::kToOffset, layout::kToWidth, fields.toAddress,
          fields.toLength, "To address");
  putText(record, layout::kFromLengthOffset, layout::kFromOffset, layout::kFromWidth,
          fields.fromCall, fields.fromLength, "From call sign");
  putText(record, layout::kTitleLengthOffset, layout::kTitleOffset, layout::kTitleWidth,
          fields.title, fields.titleLength, "title");
  return record;
}

std::string recordBytes(const IndexRecordBytes& record) {
  return std::string(record.begin(), record.end());
}

std::string indexFileBytes(const std::vector<IndexRecordBytes>& records) {
  std::string bytes;
  bytes.reserve(records.size() * kIndexRecordLength);
  for (const auto& record : records) bytes.append(record.begin(), record.end());
  return bytes;
}

}  // namespace jarvok::testing
