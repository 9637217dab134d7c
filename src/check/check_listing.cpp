#include "check/check_listing.hpp"

#include "base/numbers.hpp"
#include "base/text.hpp"

namespace jarvok {

namespace {

// A number as digits alone: the number text form without its leading blank.
std::string digitsOf(float value) {
  return trimLeading(numberText(value));
}

}  // namespace

std::string checkSummaryLine(const CheckSummary& summary) {
  return "# screened=" + std::to_string(summary.screened) +
         " held=" + std::to_string(summary.held) +
         " high-water=" + digitsOf(summary.highWaterMark) +
         " new-high-water=" + digitsOf(summary.newHighWaterMark);
}

}  // namespace jarvok
