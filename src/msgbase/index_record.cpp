#include "msgbase/index_record.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <optional>
#include <span>
#include <string_view>

#include "base/failure.hpp"
#include "runtime/direct_files.hpp"
#include "runtime/scoped_close.hpp"

namespace jarvok {
namespace {

namespace layout = index_layout;

constexpr OpenOptions kReadOptions{
    .recordLength = static_cast<int>(kIndexRecordLength), .readOnly = true, .role = kIndexRole};
// A hold opens the index the walk read, by its name in the folder the walk holds, and never
// creates it; the holds of a walk keep it open from the first to the end of the walk.
constexpr OpenOptions kHoldOptions{.recordLength = static_cast<int>(kIndexRecordLength),
                                   .existingOnly = true,
                                   .role = kIndexRole,
                                   .keptApart = true};
// The highest status a hold raises: an even status up to it becomes odd, at most 33.
constexpr int kHighestHeldStatus = 32;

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

// The open index (file 1) is the noted file, not shorter than noted, and holds record n wholly;
// else kBadRecordNumber.
void checkAgainstNoted(const FileIdentity& now, const NotedIndex& noted, std::int64_t n) {
  const std::int64_t end = n * static_cast<std::int64_t>(kIndexRecordLength);
  if (!noted.present || !now.sameFile(noted.file) || now.length < noted.file.length ||
      end > now.length) {
    raiseFailure(failure::kBadRecordNumber);
  }
}

// Record n of the open index, whole; a short read raises kBadRecordNumber.
void readWholeRecord(FileTable& files, int number, std::int64_t n, IndexRecordBytes& bytes) {
  if (readRecord(files, number, n, bytes) != bytes.size()) {
    raiseFailure(failure::kBadRecordNumber);
  }
}

// The message number: two bytes, the low one first.
int numberOf(const IndexRecordBytes& bytes) {
  return bytes[layout::kNumberOffset] | (bytes[layout::kNumberOffset + 1] << 8);
}

// A record a hold may change: the message screened, with an even status of at most 32.
bool stillToHold(const IndexRecordBytes& bytes, int screenedNumber) {
  const int status = bytes[layout::kStatusOffset];
  return numberOf(bytes) == screenedNumber && status % 2 == 0 && status <= kHighestHeldStatus;
}

void storeHoldBytes(FileTable& files, int number, std::int64_t n, const IndexRecordBytes& bytes) {
  // The marker first: a run cut short between the two leaves an even status, so the message is
  // screened and held again, never held without its marker.
  const std::array<RecordByte, 2> hold{{
      {layout::kHoldMarkerOffset, layout::kHoldMarker},
      {layout::kStatusOffset, static_cast<unsigned char>(bytes[layout::kStatusOffset] + 1)},
  }};
  storeRecordBytes(files, number, n, hold);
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
  record.number = numberOf(bytes);
  assignNumberDigits(record.numberDigits, record.number);
  record.status = bytes[layout::kStatusOffset];
  record.holdMarker = bytes[layout::kHoldMarkerOffset];
  assignFieldText(record.toAddress, bytes, layout::kToLengthOffset, layout::kToOffset,
                  layout::kToWidth);
  assignFieldText(record.fromCall, bytes, layout::kFromLengthOffset, layout::kFromOffset,
                  layout::kFromWidth);
  assignFieldText(record.title, bytes, layout::kTitleLengthOffset, layout::kTitleOffset,
                  layout::kTitleWidth);
  record.blank = record.number == 0 && record.status == 0 &&
                 std::all_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b == 0; });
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

std::int64_t wholeIndexRecords(FileTable& files, const std::string& path) {
  return indexLength(files, path) / static_cast<std::int64_t>(kIndexRecordLength);
}

NotedIndex noteIndex(FileTable& files, const std::string& path) {
  NotedIndex noted;
  if (!openIndexForReading(files, path)) return noted;
  CloseOnUnwind index(files, kFileIndex);
  noted.present = true;
  noted.file = identityAtOpen(files, kFileIndex);
  // On a cold cache the walk's reads, newest record first, would each wait for the disk.
  adviseWholeFile(files, kFileIndex);
  index.close();
  return noted;
}

IndexRecordBytes readNotedIndexRecord(FileTable& files, const std::string& path,
                                      const NotedIndex& noted, std::int64_t n) {
  if (n < 1) raiseFailure(failure::kBadRecordNumber);
  if (!openIndexForReading(files, path)) raiseFailure(failure::kBadRecordNumber);
  CloseOnUnwind index(files, kFileIndex);
  checkAgainstNoted(identityAtOpen(files, kFileIndex), noted, n);
  IndexRecordBytes bytes{};
  readWholeRecord(files, kFileIndex, n, bytes);
  index.close();
  return bytes;
}

void checkIndexStillNoted(FileTable& files, const std::string& path, const NotedIndex& noted) {
  const std::optional<FileIdentity> now = identityAtPath(files, path);
  if (!now || !now->sameFile(noted.file) || now->length < noted.file.length) {
    raiseFailure(failure::kBadRecordNumber);
  }
}

bool holdIndexRecord(FileTable& files, const std::string& path, const NotedIndex& noted,
                     std::int64_t n, int screenedNumber, const std::function<void()>& written) {
  IndexHolds holds(files);
  const bool held = holds.hold(path, noted, n, screenedNumber, written);
  holds.close();
  return held;
}

IndexHolds::~IndexHolds() {
  if (!open_) return;
  const int inUse = files_.fileInUseNumber();
  try {
    closeFile(files_, kFileHeldIndex);
  } catch (...) {  // a failure is already on its way out, or the walk is over
  }
  files_.restoreFileInUse(inUse);
}

void IndexHolds::close() {
  if (!open_) return;
  open_ = false;
  closeFile(files_, kFileHeldIndex);
}

bool IndexHolds::hold(const std::string& path, const NotedIndex& noted, std::int64_t n,
                      int screenedNumber, const std::function<void()>& written) {
  if (n < 1) raiseFailure(failure::kBadRecordNumber);
  if (!open_) {
    if (!openFileIfExists(files_, kFileHeldIndex, path, OpenMode::random, kHoldOptions)) {
      raiseFailure(failure::kBadRecordNumber);
    }
    open_ = true;
  }
  // A failure closes the kept descriptor, which releases the lock too.
  CloseOnUnwind index(files_, kFileHeldIndex);
  try {
    checkAgainstNoted(identityAtOpen(files_, kFileHeldIndex), noted, n);
    if (n * static_cast<std::int64_t>(kIndexRecordLength) > noted.file.length) {
      raiseFailure(failure::kBadRecordNumber);
    }
    lockRecord(files_, kFileHeldIndex, n, kHoldLockWaitMillis);
    // Under the lock: a host that locks kept out, the name still the noted file, the record as it
    // is now.
    const std::optional<FileIdentity> atPath = identityAtPath(files_, path);
    checkAgainstNoted(atPath.value_or(FileIdentity{}), noted, n);
    IndexRecordBytes bytes{};
    readWholeRecord(files_, kFileHeldIndex, n, bytes);
    const bool hold = stillToHold(bytes, screenedNumber);
    if (hold) {
      storeHoldBytes(files_, kFileHeldIndex, n, bytes);
      if (written) written();
    }
    unlockRecord(files_, kFileHeldIndex, n);
    index.keep();
    return hold;
  } catch (...) {
    open_ = false;
    throw;
  }
}

}  // namespace jarvok
