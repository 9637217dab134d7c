// The message index over arbitrary bytes: any number of records and a partial last one, reads
// and holds of any record number (below 1, inside, on the partial record, past the end) and a
// missing index. Each result is held to a direct reading of the record layout: decoded fields,
// record bytes, the record counts, and a hold through the noted index that changes exactly the
// hold marker and the status byte of its record, and only when the record still has the number
// screened and an even status of at most 32; a record not wholly inside the noted index, or a
// missing index, fails with 63 without touching or creating the file. No file is left open.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "base/failure.hpp"
#include "base/numbers.hpp"
#include "fuzz_support.hpp"
#include "msgbase/index_record.hpp"

using namespace jarvok;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::enterScratchDirectory();
  return 0;
}

namespace {

namespace layout = index_layout;

const std::string kIndex = "INDEX";

// Record n (1-based) of `file`, bytes past its end as zero.
IndexRecordBytes recordOf(std::string_view file, std::size_t n) {
  IndexRecordBytes bytes{};
  const std::size_t at = (n - 1) * kIndexRecordLength;
  if (at < file.size()) {
    const std::size_t length = std::min(kIndexRecordLength, file.size() - at);
    std::memcpy(bytes.data(), file.data() + at, length);
  }
  return bytes;
}

std::string fieldOf(const IndexRecordBytes& bytes, std::size_t lengthAt, std::size_t at,
                    std::size_t width) {
  return std::string(reinterpret_cast<const char*>(bytes.data()) + at,
                     std::min<std::size_t>(bytes[lengthAt], width));
}

void checkDecoding(const IndexRecordBytes& bytes) {
  const IndexRecord record = decodeIndexRecord(bytes);
  const int number = bytes[0] + 256 * bytes[1];
  fuzz::require(record.number == number);
  fuzz::require(record.numberDigits == std::to_string(number));
  fuzz::require(record.numberDigits == numberText(static_cast<float>(number)).substr(1));
  fuzz::require(record.status == bytes[layout::kStatusOffset]);
  fuzz::require(record.toAddress ==
                fieldOf(bytes, layout::kToLengthOffset, layout::kToOffset, layout::kToWidth));
  fuzz::require(record.fromCall ==
                fieldOf(bytes, layout::kFromLengthOffset, layout::kFromOffset, layout::kFromWidth));
  fuzz::require(record.title == fieldOf(bytes, layout::kTitleLengthOffset, layout::kTitleOffset,
                                        layout::kTitleWidth));
  fuzz::require(record.holdMarker == bytes[layout::kHoldMarkerOffset]);
  // Decoding into a record that held a longer one gives the same values.
  IndexRecord reused;
  reused.title.assign(200, 'x');
  reused.toAddress.assign(9, 'y');
  decodeIndexRecord(bytes, reused);
  fuzz::require(reused.title == record.title && reused.toAddress == record.toAddress &&
                reused.fromCall == record.fromCall && reused.numberDigits == record.numberDigits);
}

// What the index should hold after holding record n (wholly inside `file`) screened as message
// `screened`: unchanged unless the record still has that number and an even status up to 32.
std::string heldFile(std::string file, std::size_t n, int screened) {
  const std::size_t at = (n - 1) * kIndexRecordLength;
  const auto byteAt = [&](std::size_t offset) {
    return static_cast<unsigned char>(file[at + offset]);
  };
  const int number = byteAt(layout::kNumberOffset) + 256 * byteAt(layout::kNumberOffset + 1);
  const int status = byteAt(layout::kStatusOffset);
  if (number != screened || status % 2 != 0 || status > 32) return file;
  file[at + layout::kStatusOffset] = static_cast<char>(status + 1);
  file[at + layout::kHoldMarkerOffset] = static_cast<char>(layout::kHoldMarker);
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const bool missing = (data[0] & 1) != 0;
  const std::string file(fuzz::asBytes(data + 3, size - 3));
  const std::size_t records = (file.size() + kIndexRecordLength - 1) / kIndexRecordLength;
  // From -1 to 38 records past the last (partial) one.
  const std::int64_t n = static_cast<std::int64_t>((data[1] + 256u * data[2]) % (records + 40)) - 1;

  std::filesystem::remove(kIndex);
  if (!missing) fuzz::writeBytes(kIndex, file);
  const std::string_view present = missing ? std::string_view() : std::string_view(file);

  for (std::size_t r = 1; r <= records; ++r) checkDecoding(recordOf(file, r));

  fuzz::Files files;
  const auto whole = static_cast<std::int64_t>(present.size() / kIndexRecordLength);
  fuzz::require(wholeIndexRecords(files.table, kIndex) == whole);
  IndexRecordBytes read{};
  const int readFailure = fuzz::failureOf([&] { read = readIndexRecord(files.table, kIndex, n); });
  if (n < 1) {
    fuzz::require(readFailure == failure::kBadRecordNumber);
  } else {
    fuzz::require(readFailure == 0);
    fuzz::require(read == recordOf(present, static_cast<std::size_t>(n)));
  }
  fuzz::require(files.table.openNumbers().empty());

  const NotedIndex noted = noteIndex(files.table, kIndex);
  fuzz::require(noted.present == !missing);
  fuzz::require(noted.wholeRecords() == whole);
  // Records wholly inside the noted index are read as they are; any other raises 63.
  const bool inside = n >= 1 && n <= whole;
  const int notedFailure =
      fuzz::failureOf([&] { read = readNotedIndexRecord(files.table, kIndex, noted, n); });
  fuzz::require(notedFailure == (inside ? 0 : failure::kBadRecordNumber));
  if (inside) fuzz::require(read == recordOf(file, static_cast<std::size_t>(n)));

  // The number screened: the record's own, or (flag bit 1) one it does not have.
  int screened = inside ? decodeIndexRecord(read).number : 0;
  if ((data[0] & 2) != 0) screened = (screened + 1 + data[1]) % 65536;
  bool held = false;
  const int holdFailure =
      fuzz::failureOf([&] { held = holdIndexRecord(files.table, kIndex, noted, n, screened); });
  fuzz::require(files.table.openNumbers().empty());
  if (!inside) {
    fuzz::require(holdFailure == failure::kBadRecordNumber && !held);
    fuzz::require(missing ? !std::filesystem::exists(kIndex) : fuzz::readBytes(kIndex) == file);
    return 0;
  }
  fuzz::require(holdFailure == 0);
  const std::string expected = heldFile(file, static_cast<std::size_t>(n), screened);
  fuzz::require(held == (expected != file));
  fuzz::require(fuzz::readBytes(kIndex) == expected);
  return 0;
}
