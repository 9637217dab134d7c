// The walk over the new messages.
#include "screening/walk.hpp"

#include <algorithm>

#include "base/message_number.hpp"
#include "msgbase/index_layout.hpp"
#include "msgbase/message_body.hpp"
#include "runtime/direct_files.hpp"
#include "runtime/scoped_close.hpp"

namespace jarvok {

namespace {

constexpr int kHighestScreenedStatus = 33;
constexpr OpenOptions kHintReadOptions{.recordLength = static_cast<int>(kIndexRecordLength),
                                       .readOnly = true};

// The hints of a cold page cache (walk.hpp): the records from `from` down to `to` are read in
// one open of the index, and the bodies of those the walk will hand over are advised. Stops at
// the end of the walk, a short read or any failure.
void adviseBodies(FileTable& files, const HostParameters& parameters, float highWaterMark,
                  std::int64_t from, std::int64_t to) noexcept {
  try {
    if (!openFileIfExists(files, kFileIndex, parameters.indexPath, OpenMode::random,
                          kHintReadOptions)) {
      return;
    }
    CloseOnUnwind index(files, kFileIndex);
    IndexRecordBytes bytes{};
    IndexRecord record;
    std::string bodyPath;
    for (std::int64_t n = from; n >= to; --n) {
      if (readRecord(files, kFileIndex, n, bytes) != bytes.size()) break;
      decodeIndexRecord(bytes, record);
      const RecordVerdict verdict = classifyRecord(record, highWaterMark, parameters.sysopCall);
      if (verdict == RecordVerdict::endOfWalk) break;
      if (verdict != RecordVerdict::screen && verdict != RecordVerdict::reportAgain) continue;
      bodyFilePath(parameters.messageDirectory, record.numberDigits, bodyPath);
      adviseFileAhead(files, bodyPath);
    }
    index.close();
  } catch (...) {
    // A hint that cannot be given is left out; CloseOnUnwind closed the index.
  }
}

// The next record at or below which a body read is tried without waiting, after the read of
// record n's body was. A try costs nothing where the read waits anyway, so while reads wait the
// next body is tried too, each wait advising one body more; a read that did not wait is followed
// by a try every kBodiesAhead / 4 records inside the bodies advised and at the first body past
// them, or, where none are advised (a warm cache), kBodiesAhead records on.
std::int64_t nextTryWithoutWaiting(std::int64_t n, bool waited, std::int64_t advisedDownTo) {
  if (waited) return n - 1;
  if (advisedDownTo < n) return std::max(advisedDownTo - 1, n - kBodiesAhead / 4);
  return n - kBodiesAhead;
}

}  // namespace

RecordVerdict classifyRecord(const IndexRecord& record, float highWaterMark,
                             std::string_view sysopCall) {
  if (record.status > kHighestScreenedStatus) return RecordVerdict::passOverStatus;
  // A record of zero bytes (a hole in a sparse file) is no message: it is taken as a number that
  // is not newer, whatever the mark (number 0 would count as newer than a mark above 32,768).
  if (record.blank || !isNewerThanMark(record.number, highWaterMark)) {
    return RecordVerdict::endOfWalk;
  }
  if (record.fromCall == sysopCall) return RecordVerdict::passOverSysop;
  if (record.status % 2 != 0) {
    return record.holdMarker == index_layout::kHoldMarker ? RecordVerdict::reportAgain
                                                          : RecordVerdict::passOverHeld;
  }
  return RecordVerdict::screen;
}

bool reachesHighWaterStep(RecordVerdict verdict) {
  return verdict != RecordVerdict::passOverStatus;
}

WalkRange walkRecordNumbers(const NotedIndex& index) {
  return WalkRange{index.wholeRecords(), 2};
}

void walkNewMessages(FileTable& files, const HostParameters& parameters, float highWaterMark,
                     WalkProgress& progress, const ScreenMessage& screen) {
  const std::string& indexPath = parameters.indexPath;
  IndexRecord record;
  bool firstSeen = false;
  progress.index = noteIndex(files, indexPath);
  const WalkRange range = walkRecordNumbers(progress.index);
  std::int64_t advisedDownTo = range.first;  // the records below have not been looked at
  std::int64_t tryAt = range.first;          // the first body read is tried without waiting
  for (std::int64_t n = range.first; n >= range.last; --n) {
    decodeIndexRecord(readNotedIndexRecord(files, indexPath, progress.index, n), record);
    const RecordVerdict verdict = classifyRecord(record, highWaterMark, parameters.sysopCall);
    if (!reachesHighWaterStep(verdict)) continue;
    progress.currentNumberDigits = record.numberDigits;
    if (!firstSeen) {
      progress.highWaterMark = static_cast<float>(record.number);
      progress.markAboveNewest =
          verdict == RecordVerdict::endOfWalk && static_cast<float>(record.number) != highWaterMark;
      firstSeen = true;
    }
    if (verdict == RecordVerdict::endOfWalk) break;
    if (verdict == RecordVerdict::screen || verdict == RecordVerdict::reportAgain) {
      const bool toTry = n <= tryAt;
      if (toTry) files.tryNextReadWithoutWaiting();
      screen(WalkMessage{n, record, verdict == RecordVerdict::reportAgain});
      // Still asked: no body was read (a missing one, say), so the next read is tried instead.
      const bool tried = toTry && !files.takeTryWithoutWaiting();
      const bool waited = files.takeReadWaited();
      if (waited) {
        const std::int64_t from = std::min(n, advisedDownTo) - 1;
        const std::int64_t to = std::max(range.last, n - kBodiesAhead);
        if (from >= to) {
          adviseBodies(files, parameters, highWaterMark, from, to);
          advisedDownTo = to;
        }
      }
      if (tried) tryAt = nextTryWithoutWaiting(n, waited, advisedDownTo);
    }
  }
  // A replacement that came after the last read (during the last hold, say) is found here.
  if (!range.empty()) checkIndexStillNoted(files, indexPath, progress.index);
}

}  // namespace jarvok
