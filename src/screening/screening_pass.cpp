// The screening pass.
#include "screening/screening_pass.hpp"

#include "msgbase/message_body.hpp"
#include "screening/report.hpp"

namespace jarvok {

namespace {

constexpr int kHighestScreenedStatus = 33;
constexpr int kNumberRow = 24;
constexpr int kNumberColumn = 74;

void showMessageNumber(Console& console, std::string_view numberDigits) {
  console.setCursor(kNumberRow, kNumberColumn);
  console.writeItem(numberDigits);
}

}  // namespace

RecordVerdict classifyRecord(const IndexRecord& record, float lastScreened,
                             std::string_view sysopCall) {
  if (record.status > kHighestScreenedStatus) return RecordVerdict::passOverStatus;
  if (static_cast<float>(record.number) <= lastScreened) return RecordVerdict::endOfWalk;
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

MessageScreening screenMessage(FileTable& files, std::string_view messageDirectory,
                               const IndexRecord& record, const StopMatcher& matcher,
                               BodyBuffer& bodyBuffer) {
  MessageScreening result;
  const auto text = loadMessageBody(files, messageDirectory, record.numberDigits, bodyBuffer);
  result.bodyLoaded = text.has_value();
  if (text) result.finding = matcher.match(record.toAddress, record.title, *text);
  return result;
}

void holdAndReport(RunContext& context, std::int64_t n, const IndexRecord& record,
                   const Finding& finding) {
  context.walk.heldCount += 1;
  holdIndexRecord(context.files, context.parameters.indexPath, n);
  context.walk.reportEntries += 1;
  appendReportEntry(context.files, finding, record, context.platform.clock.now());
}

void runScreeningPass(RunContext& context) {
  const HostParameters& parameters = context.parameters;
  StopList& stopList = context.stopList;
  const StopMatcher matcher(stopList.searchText);
  BodyBuffer bodyBuffer;
  IndexRecord record;
  bool firstSeen = false;

  const WalkRange range = walkRecordNumbers(context.files, parameters.indexPath);
  for (std::int64_t n = range.first; n >= range.last; --n) {
    readWalkRecord(context.files, parameters.indexPath, n, record);
    const RecordVerdict verdict =
        classifyRecord(record, stopList.lastScreened, parameters.sysopCall);
    if (!reachesHighWaterStep(verdict)) continue;
    context.walk.currentNumberDigits = record.numberDigits;
    if (!firstSeen) {
      stopList.newHighWater = static_cast<float>(record.number);
      firstSeen = true;
    }
    if (verdict == RecordVerdict::endOfWalk) break;
    if (verdict != RecordVerdict::screen) continue;

    showMessageNumber(context.platform.console, record.numberDigits);
    const MessageScreening screening =
        screenMessage(context.files, parameters.messageDirectory, record, matcher, bodyBuffer);
    if (screening.finding) holdAndReport(context, n, record, *screening.finding);
  }
}

}  // namespace jarvok
