// The layout of a record of the host's message index: the one place that names its fields.
//
// The index is a file of fixed records of 272 bytes; record n (from 1) occupies bytes (n-1)*272 to
// n*272-1, and a partial record may end the file. A text field is a length byte followed by the
// field's bytes: its text is the first min(length byte, width) of them, so a length byte may claim
// more than its field holds. Multi-byte numbers are little-endian. Every byte that no field here
// names belongs to the host and is never changed by a hold. Offsets only: the file operations on
// records are in msgbase/index_record.hpp.
#pragma once

#include <array>
#include <cstddef>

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

static_assert(kToOffset + kToWidth <= kFromLengthOffset);
static_assert(kFromOffset + kFromWidth <= kHoldMarkerOffset);
static_assert(kTitleOffset + kTitleWidth == kIndexRecordLength);
}  // namespace index_layout

using IndexRecordBytes = std::array<unsigned char, kIndexRecordLength>;

}  // namespace jarvok
