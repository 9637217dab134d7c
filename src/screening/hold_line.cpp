/*
 * Builds the one-line record of a hold by appending its fields in order to a single string. The
 * sender, addressee, stop string and title all pass byte by byte through one escaping routine,
 * which the two public text functions share, so a text reads the same wherever it is written.
 */
#include "screening/hold_line.hpp"

#include "base/text.hpp"

namespace jarvok {

namespace {

void appendEscaped(std::string& out, unsigned char byte) {
  // Tested first because both bytes are printable and would otherwise go out bare, where a quote
  // would seem to end its field early.
  if (byte == '"' || byte == '\\') {
    out.push_back('\\');
    // Byte 126 (~) is the last written as it is; 127 and 233 take the hex form.
    out.push_back(static_cast<char>(byte));
  } else if (byte < 32 || byte > 126) {
    appendHexEscape(out, byte);
  } else {
    out.push_back(static_cast<char>(byte));
  }
}

void appendQuoted(std::string& out, std::string_view bytes) {
  out.push_back('"');
  for (const char c : bytes) appendEscaped(out, static_cast<unsigned char>(c));
  out.push_back('"');
}

// Room for the line's own bytes (names, blanks, quotes and numbers) and a short prefix a caller
// puts before it (the system log's "held "), besides its texts' bytes before any is escaped.
constexpr std::size_t kHoldLineFixedBytes = 96;

}  // namespace

std::string escapedText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) appendEscaped(out, static_cast<unsigned char>(c));
  return out;
}

std::string quotedText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 2);
  appendQuoted(out, bytes);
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
  // Reached only by a value outside the enumerators.
  return "Text";
}

std::string holdLine(const IndexRecord& record, const Finding& finding) {
  std::string line;
  line.reserve(kHoldLineFixedBytes + record.fromCall.size() + record.toAddress.size() +
               finding.searchText.size() + record.title.size());
  // Appended without escaping, so it must already be plain digits.
  line += record.numberDigits;
  line += " FROM=";
  appendQuoted(line, record.fromCall);
  line += " TO=";
  appendQuoted(line, record.toAddress);
  line += " ENTRY=";
  line += std::to_string(finding.entry);
  line += " STRING=";
  appendQuoted(line, finding.searchText);
  line += " PLACE=";
  line += placeName(finding.place);
  line += " POS=";
  line += finding.place == Place::text ? std::to_string(finding.textPosition) : "-";
  line += " TITLE=";
  appendQuoted(line, record.title);
  return line;
}

}  // namespace jarvok
