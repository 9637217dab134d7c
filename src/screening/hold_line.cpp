#include "screening/hold_line.hpp"

#include "base/text.hpp"

namespace jarvok {

namespace {

void appendEscaped(std::string& out, unsigned char byte) {
  if (byte == '"' || byte == '\\') {
    out.push_back('\\');
    out.push_back(static_cast<char>(byte));
  } else if (byte < 32 || byte > 126) {
    appendHexEscape(out, byte);
  } else {
    out.push_back(static_cast<char>(byte));
  }
}

}  // namespace

std::string escapedText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) appendEscaped(out, static_cast<unsigned char>(c));
  return out;
}

std::string quotedText(std::string_view bytes) {
  return "\"" + escapedText(bytes) + "\"";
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

std::string holdLine(const IndexRecord& record, const Finding& finding) {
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

}  // namespace jarvok
