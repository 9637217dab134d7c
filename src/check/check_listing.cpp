/*
 * Builds the listing lines that begin with "#" as strings without a line end, leaving the printing
 * to the caller.
 */
#include "check/check_listing.hpp"

#include "base/numbers.hpp"
#include "base/text.hpp"

namespace jarvok {

namespace {

// A number as digits alone: the number text form without its leading blank.
std::string digitsOf(float value) {
  // The leading blank has to go because the number follows "=" directly: "high-water=1234".
  return trimLeading(numberText(value));
}

}  // namespace

std::string heldNotReportedLine(const IndexRecord& record) {
  // Uses the record's own digits, not its numeric field.
  return "# held, not yet reported: " + record.numberDigits +
         " FROM=" + quotedText(record.fromCall) + " TO=" + quotedText(record.toAddress) +
         " TITLE=" + quotedText(record.title);
}

std::string checkSummaryLine(const CheckSummary& summary) {
  std::string line = "# screened=" + std::to_string(summary.screened) +
                     " held=" + std::to_string(summary.held) +
                     " high-water=" + digitsOf(summary.highWaterMark) +
                     " new-high-water=" + digitsOf(summary.newHighWaterMark);
  // Left out at zero, so the usual summary keeps its four fields.
  if (summary.heldNotReported > 0) {
    line += " held-not-reported=" + std::to_string(summary.heldNotReported);
  }
  return line;
}

}  // namespace jarvok
