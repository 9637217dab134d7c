// Index record decoding and holding over arbitrary record bytes: decoded texts stay within their
// fields, and a hold changes exactly the status byte and the hold marker of its record, and only
// when its status was even and at most 32 (else nothing changes).
#include <algorithm>

#include "base/numbers.hpp"
#include "fuzz_support.hpp"
#include "msgbase/index_record.hpp"

using namespace jarvok;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::enterScratchDirectory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  IndexRecordBytes bytes{};
  std::copy_n(data, std::min(size, bytes.size()), bytes.begin());
  const IndexRecord record = decodeIndexRecord(bytes);
  fuzz::require(record.number >= 0 && record.number <= 65535);
  fuzz::require(record.numberDigits == numberText(static_cast<float>(record.number)).substr(1));
  fuzz::require(record.status == bytes[index_layout::kStatusOffset]);
  fuzz::require(record.toAddress.size() <= index_layout::kToWidth);
  fuzz::require(record.fromCall.size() <= index_layout::kFromWidth);
  fuzz::require(record.title.size() <= index_layout::kTitleWidth);

  // Record 2 of a three-record file, with the rest of the input as the neighbours' bytes.
  std::string file(3 * kIndexRecordLength, '\x5A');
  std::copy(bytes.begin(), bytes.end(), file.begin() + kIndexRecordLength);
  fuzz::writeBytes("INDEX", file);
  fuzz::Files files;
  const NotedIndex noted = noteIndex(files.table, "INDEX");
  const bool held = holdIndexRecord(files.table, "INDEX", noted, 2, record.number);
  fuzz::require(held == (record.status % 2 == 0 && record.status <= 32));
  const std::string after = fuzz::readBytes("INDEX");
  fuzz::require(after.size() == file.size());
  if (!held) {
    fuzz::require(after == file);
    return 0;
  }
  for (std::size_t i = 0; i < file.size(); ++i) {
    const std::size_t status = kIndexRecordLength + index_layout::kStatusOffset;
    const std::size_t marker = kIndexRecordLength + index_layout::kHoldMarkerOffset;
    if (i == status) {
      fuzz::require(static_cast<unsigned char>(after[i]) ==
                    static_cast<unsigned char>(static_cast<unsigned char>(file[i]) + 1));
    } else if (i == marker) {
      fuzz::require(static_cast<unsigned char>(after[i]) == index_layout::kHoldMarker);
    } else {
      fuzz::require(after[i] == file[i]);
    }
  }
  return 0;
}
