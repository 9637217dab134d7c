#include "check/check_listing.hpp"

#include "base/numbers.hpp"
#include "base/text.hpp"

namespace jarvok {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void appendEscaped(std::string& out, unsigned char byte) {
  if (byte == '"' || byte == '\\') {
    out.push_back('\\');
    out.push_back(static_cast<char>(byte));
  } else if (byte < 32 || byte > 126) {
    out.append("\\x");
    out.push_back(kHexDigits[byte >> 4]);
    out.push_back(kHexDigits[byte & 0x0F]);
  } else {
    out.push_back(static_cast<char>(byte));
  }
}

// A number as digits alone: the number text form without its leading blank.
std::string digitsOf(float value) {
  return trimLeading(numberText(value));
}

}  // namespace

std::string quotedText(std::string_view bytes) {
  std::string out = "\"";
  for (const char c : bytes) appendEscaped(out, static_cast<unsigned char>(c));
  out.push_back('"');
  return out;
}

std::string_view placeName(Place place) {
  switch (place) {
    case Place::toAddress:
      return "ToAddress";
    case Place::subject:
      return "Subject";
    case Place::text:
      return "Text";
  }
  return "Text";
}

std::string checkLine(const IndexRecord& record, const Finding& finding) {
  std::string line = record.numberDigits;
  line += " FROM=" + quotedText(record.fromCall);
  line += " TO=" + quotedText(record.toAddress);
  line += " ENTRY=" + std::to_string(finding.entry);
  line += " STRING=" + quotedText(finding.searchText);
  line += " PLACE=";
  line += placeName(finding.place);
  line += " POS=";
  line += finding.place == Place::text ? std::to_string(finding.textPosition) : "-";
  line += " TITLE=" + quotedText(record.title);
  return line;
}

std::string heldNotReportedLine(const IndexRecord& record) {
  return "# held, not yet reported: " + record.numberDigits +
         " FROM=" + quotedText(record.fromCall) + " TO=" + quotedText(record.toAddress) +
         " TITLE=" + quotedText(record.title);
}

std::string checkSummaryLine(const CheckSummary& summary) {
  std::string line = "# screened=" + std::to_string(summary.screened) +
                     " held=" + std::to_string(summary.held) +
                     " high-water=" + digitsOf(summary.highWaterMark) +
                     " new-high-water=" + digitsOf(summary.newHighWaterMark);
  if (summary.heldNotReported > 0) {
    line += " held-not-reported=" + std::to_string(summary.heldNotReported);
  }
  return line;
}

}  // namespace jarvok
