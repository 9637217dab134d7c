// The walk over the new messages.
#include "screening/walk.hpp"

#include "base/message_number.hpp"

namespace jarvok {

namespace {

constexpr int kHighestScreenedStatus = 33;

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
                     FileInUse& current, WalkProgress& progress, const ScreenMessage& screen) {
  const std::string& indexPath = parameters.indexPath;
  IndexRecord record;
  bool firstSeen = false;
  current.name(kIndexRole, indexPath);
  progress.index = noteIndex(files, indexPath);
  const WalkRange range = walkRecordNumbers(progress.index);
  for (std::int64_t n = range.first; n >= range.last; --n) {
    current.name(kIndexRole, indexPath);
    decodeIndexRecord(readNotedIndexRecord(files, indexPath, progress.index, n), record);
    const RecordVerdict verdict = classifyRecord(record, highWaterMark, parameters.sysopCall);
    if (!reachesHighWaterStep(verdict)) continue;
    progress.currentNumberDigits = record.numberDigits;
    if (!firstSeen) {
      progress.highWaterMark = static_cast<float>(record.number);
      firstSeen = true;
    }
    if (verdict == RecordVerdict::endOfWalk) break;
    if (verdict == RecordVerdict::screen || verdict == RecordVerdict::reportAgain) {
      screen(WalkMessage{n, record, verdict == RecordVerdict::reportAgain});
    }
  }
  // A replacement that came after the last read (during the last hold, say) is found here.
  current.name(kIndexRole, indexPath);
  if (!range.empty()) checkIndexStillNoted(files, indexPath, progress.index);
}

}  // namespace jarvok
