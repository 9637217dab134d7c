#include "msgbase/index_record.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <span>
#include <string_view>

#include "base/failure.hpp"
#include "runtime/record_files.hpp"
#include "runtime/scoped_close.hpp"

namespace jarvok {
namespace {

namespace layout = index_layout;

constexpr OpenOptions kReadOptions{.recordLength = static_cast<int>(kIndexRecordLength),
                                   .readOnly = true};
constexpr OpenOptions kWriteOptions{.recordLength = static_cast<int>(kIndexRecordLength)};

// A length-prefixed text: the first min(length byte, width) bytes of its field, as they are.
void assignFieldText(std::string& text, const IndexRecordBytes& bytes, std::size_t lengthOffset,
                     std::size_t offset, std::size_t width) {
  const std::size_t length = std::min<std::size_t>(bytes[lengthOffset], width);
  text.assign(reinterpret_cast<const char*>(bytes.data() + offset), length);
}

// numberText of a message number without its leading blank. A whole number of at most five
// digits is printed as just its digits, so they are written straight from the integer.
void assignNumberDigits(std::string& digits, int number) {
  std::array<char, 8> buffer{};
  const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number);
  digits.assign(buffer.data(), written.ptr);
}

// Opens the existing index for reading only; false (nothing opened) when it does not exist.
bool openIndexForReading(FileTable& files, const std::string& path) {
  return openFileIfExists(files, kFileIndex, path, OpenMode::random, kReadOptions);
}

std::int64_t indexLength(FileTable& files, const std::string& path) {
  if (!openIndexForReading(files, path)) return 0;
  CloseOnUnwind index(files, kFileIndex);
  const std::int64_t length = fileLength(files, kFileIndex);
  index.close();
  return length;
}

}  // namespace

IndexRecord decodeIndexRecord(const IndexRecordBytes& bytes) {
  IndexRecord record;
  decodeIndexRecord(bytes, record);
  return record;
}

void decodeIndexRecord(const IndexRecordBytes& bytes, IndexRecord& record) {
  record.number = bytes[layout::kNumberOffset] | (bytes[layout::kNumberOffset + 1] << 8);
  assignNumberDigits(record.numberDigits, record.number);
  record.status = bytes[layout::kStatusOffset];
  assignFieldText(record.toAddress, bytes, layout::kToLengthOffset, layout::kToOffset,
                  layout::kToWidth);
  assignFieldText(record.fromCall, bytes, layout::kFromLengthOffset, layout::kFromOffset,
                  layout::kFromWidth);
  assignFieldText(record.title, bytes, layout::kTitleLengthOffset, layout::kTitleOffset,
                  layout::kTitleWidth);
}

IndexRecordBytes readIndexRecord(FileTable& files, const std::string& path, std::int64_t n) {
  if (n < 1) raiseFailure(failure::kBadRecordNumber);
  IndexRecordBytes bytes{};
  if (!openIndexForReading(files, path)) return bytes;
  CloseOnUnwind index(files, kFileIndex);
  readRecord(files, kFileIndex, n, bytes);
  index.close();
  return bytes;
}

void holdIndexRecord(FileTable& files, const std::string& path, std::int64_t n,
                     const std::function<void()>& written) {
  IndexRecordBytes bytes{};
  // The existing index, read and written by record; a missing index raises 53, never created.
  if (!openFileIfExists(files, kFileIndex, path, OpenMode::random, kWriteOptions)) {
    raiseFailure(failure::kFileNotFound, ENOENT);
  }
  CloseOnUnwind index(files, kFileIndex);
  readRecord(files, kFileIndex, n, bytes);
  bytes[layout::kStatusOffset] = static_cast<unsigned char>(bytes[layout::kStatusOffset] + 1);
  bytes[layout::kHoldMarkerOffset] = layout::kHoldMarker;
  writeRecord(files, kFileIndex, n, bytes);
  if (written) written();
  index.close();
}

std::int64_t wholeIndexRecords(FileTable& files, const std::string& path) {
  return indexLength(files, path) / static_cast<std::int64_t>(kIndexRecordLength);
}

}  // namespace jarvok
