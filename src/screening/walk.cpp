// The walk over the new messages.
#include "screening/walk.hpp"

namespace jarvok {

namespace {

constexpr int kHighestScreenedStatus = 33;

}  // namespace

RecordVerdict classifyRecord(const IndexRecord& record, float highWaterMark,
                             std::string_view sysopCall) {
  if (record.status > kHighestScreenedStatus) return RecordVerdict::passOverStatus;
  if (static_cast<float>(record.number) <= highWaterMark) return RecordVerdict::endOfWalk;
  if (record.fromCall == sysopCall) return RecordVerdict::passOverSysop;
  if (record.status % 2 != 0) return RecordVerdict::passOverHeld;
  return RecordVerdict::screen;
}

bool reachesHighWaterStep(RecordVerdict verdict) {
  return verdict != RecordVerdict::passOverStatus;
}

WalkRange walkRecordNumbers(FileTable& files, const std::string& indexPath) {
  return WalkRange{wholeIndexRecords(files, indexPath), 2};
}

IndexRecord readWalkRecord(FileTable& files, const std::string& indexPath, std::int64_t n) {
  return decodeIndexRecord(readIndexRecord(files, indexPath, n));
}

void readWalkRecord(FileTable& files, const std::string& indexPath, std::int64_t n,
                    IndexRecord& record) {
  decodeIndexRecord(readIndexRecord(files, indexPath, n), record);
}

void walkNewMessages(FileTable& files, const HostParameters& parameters, float highWaterMark,
                     FileInUse& current, WalkProgress& progress, const ScreenMessage& screen) {
  const std::string& indexPath = parameters.indexPath;
  IndexRecord record;
  bool firstSeen = false;
  current.name(kIndexRole, indexPath);
  const WalkRange range = walkRecordNumbers(files, indexPath);
  for (std::int64_t n = range.first; n >= range.last; --n) {
    current.name(kIndexRole, indexPath);
    readWalkRecord(files, indexPath, n, record);
    const RecordVerdict verdict = classifyRecord(record, highWaterMark, parameters.sysopCall);
    if (!reachesHighWaterStep(verdict)) continue;
    progress.currentNumberDigits = record.numberDigits;
    if (!firstSeen) {
      progress.highWaterMark = static_cast<float>(record.number);
      firstSeen = true;
    }
    if (verdict == RecordVerdict::endOfWalk) break;
    if (verdict == RecordVerdict::screen) screen(n, record);
  }
}

}  // namespace jarvok
