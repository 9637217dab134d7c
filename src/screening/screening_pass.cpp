// The screening pass.
#include "screening/screening_pass.hpp"

#include "runtime/direct_files.hpp"
#include "screening/report.hpp"

namespace jarvok {

namespace {

constexpr int kNumberRow = platform::kStatusRow;  // the run's status row
constexpr int kNumberColumn = 74;

// The message number at row 24, column 74, over what stood there.
void showMessageNumber(Console& console, std::string_view numberDigits) {
  // Nothing is cleared first, so a shorter number leaves the tail of a longer one: 99 written
  // after 100 reads 990.
  console.setCursor(kNumberRow, kNumberColumn);
  console.writeProgress(numberDigits);
}

// A new message passed over for want of its body file, for the run's warning.
void noteMissingBody(std::string_view messageDirectory, const IndexRecord& record,
                     ScreeningResult& result) {
  // The count is tested as it was before the increment, so the path is set for the first missing
  // body alone.
  if (result.missingBodies++ == 0) {
    result.firstMissingPath = bodyFilePath(messageDirectory, record.numberDigits);
  }
  // The digits stop at the cap while the count goes on: seven missing bodies give a count of 7 and
  // five numbers.
  if (result.firstMissingNumbers.size() < kNotedMissingBodies) {
    result.firstMissingNumbers.push_back(record.numberDigits);
  }
}

}  // namespace

// Ends in one of three ways: body loaded and matched, body missing, or neither flag set for a body
// that is empty or too long. The text is a view, so it must be used before the caller loads
// another message into the same buffer.
MessageScreening screenMessage(FileTable& files, std::string_view messageDirectory,
                               const IndexRecord& record, const StopMatcher& matcher,
                               BodyBuffer& bodyBuffer) {
  MessageScreening result;
  const auto text = loadMessageBody(files, messageDirectory, record.numberDigits, bodyBuffer,
                                    &result.bodyMissing);
  result.bodyLoaded = text.has_value();
  // Without a body the To address and title are not matched either, even when they contain a stop
  // string.
  if (!text) return result;
  result.text = *text;
  result.finding = matcher.match(record.toAddress, record.title, *text);
  return result;
}

void holdAndReport(FileTable& files, const HostParameters& parameters, std::int64_t n,
                   const IndexRecord& record, const Finding& finding, platform::Clock& clock,
                   ScreeningResult& result, const HeldMessage& onHeld) {
  const bool held =
      holdIndexRecord(files, parameters.indexPath, result.index, n, record.number, [&] {
        if (onHeld) onHeld(record, finding);
      });
  if (!held) return;
  // The hold is already in the index here, so it is counted before the append, which can raise.
  result.heldCount += 1;
  result.reportEntries += 1;
  appendReportEntry(files, parameters.sysopCall, finding, record, clock.now());
}

void reportAgain(FileTable& files, std::string_view sysopCall, const IndexRecord& record,
                 const Finding& finding, platform::Clock& clock, ScreeningResult& result) {
  result.reportEntries += 1;
  appendReportEntry(files, sysopCall, finding, record, clock.now());
}

void runScreeningPass(const PassInput& input, ScreeningResult& result) {
  // A result the caller uses again must not carry over counts from an earlier pass.
  result = ScreeningResult{};
  result.highWaterMark = input.highWaterMark;
  const std::string& messageDirectory = input.parameters.messageDirectory;
  const StopMatcher matcher(input.searchTexts);
  BodyBuffer bodyBuffer;
  const StoresOfAPass stores(input.files);
  // ScreeningResult derives from WalkProgress, so the walk keeps its progress in the same object
  // to which the callback adds its counts. That is why a failure in either leaves one consistent
  // record of how far the pass came.
  walkNewMessages(input.files, input.parameters, input.highWaterMark, result,
                  [&](const WalkMessage& message) {
                    const IndexRecord& record = message.record;
                    if (!message.heldNotReported) {
                      showMessageNumber(input.console, record.numberDigits);
                    }
                    const MessageScreening screening =
                        screenMessage(input.files, messageDirectory, record, matcher, bodyBuffer);
                    if (screening.bodyLoaded && !message.heldNotReported) {
                      ++result.screenedCount;
                    }
                    if (screening.bodyMissing && !message.heldNotReported) {
                      noteMissingBody(messageDirectory, record, result);
                    }
                    if (!screening.finding) return;
                    // This message is held already, so the branch must return before
                    // holdAndReport, which would try to hold it again.
                    if (message.heldNotReported) {
                      reportAgain(input.files, input.parameters.sysopCall, record,
                                  *screening.finding, input.clock, result);
                      return;
                    }
                    holdAndReport(input.files, input.parameters, message.recordNumber, record,
                                  *screening.finding, input.clock, result, input.onHeld);
                  });
}

}  // namespace jarvok
