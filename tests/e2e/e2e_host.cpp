#include "e2e/e2e_host.hpp"

#include <cctype>

#include "msgbase/index_record.hpp"
#include "support/index_builder.hpp"

namespace jarvok::testing {

namespace {

constexpr std::string_view kStartPrefix = "SRV>:Jarvok V2.13Ca processing  started";
constexpr std::size_t kNoticeLength = 33;

// Replaces every match of `pattern` in `s` by `replacement` (of the same length); a '#' in the
// pattern stands for any digit, every other byte for itself.
std::string maskPattern(std::string s, std::string_view pattern, std::string_view replacement) {
  const auto matchesAt = [&](std::size_t at) {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      const auto c = static_cast<unsigned char>(s[at + i]);
      if (pattern[i] == '#' ? std::isdigit(c) == 0 : s[at + i] != pattern[i]) return false;
    }
    return true;
  };
  for (std::size_t at = 0; at + pattern.size() <= s.size(); ++at) {
    if (matchesAt(at)) s.replace(at, pattern.size(), replacement);
  }
  return s;
}

}  // namespace

std::string startLine() {
  return std::string(kStartPrefix) + std::string(kNoticeLength, '~') + std::string(8, ' ');
}

std::string endLine(int held) {
  const std::string line = "SRV>:Jarvok ran at (hh:mm:ss)  " + std::to_string(held) +
                           " Files processed " + std::string(30, ' ');
  return line.substr(0, 80);
}

std::string maskConsole(std::string output) {
  for (std::size_t at = output.find(kStartPrefix); at != std::string::npos;
       at = output.find(kStartPrefix, at + 1)) {
    const std::size_t notice = at + kStartPrefix.size();
    if (notice + kNoticeLength <= output.size()) {
      output.replace(notice, kNoticeLength, std::string(kNoticeLength, '~'));
    }
  }
  return maskPattern(std::move(output), "(##:##:##)", "(hh:mm:ss)");
}

std::string maskReport(std::string report) {
  return maskPattern(std::move(report), " on ##-##-#### at ##:##:##", " on MM-DD-YYYY at hh:mm:ss");
}

std::string indexRecordOf(const Message& m) {
  return recordBytes(
      makeIndexRecord({.number = m.number,
                       .status = m.status,
                       .toAddress = m.to,
                       .fromCall = m.from,
                       .title = m.title,
                       .holdMarker = m.status % 2 != 0 ? index_layout::kHoldMarker
                                                       : static_cast<unsigned char>(0)}));
}

std::string bodyOf(const Message& m) {
  return crlf({"R:240307/1412Z @:N0CALL.#NCA.CA.USA.NOAM #:4711 [Riverside]",
               "R:240307/1350Z @:K1BBS.#WMA.MA.USA.NOAM #:0815 [Hilltop]", ""}) +
         m.text;
}

std::string withHolds(std::string index, const std::vector<std::int64_t>& records) {
  for (const auto n : records) {
    const auto base = static_cast<std::size_t>(n - 1) * kIndexRecordLength;
    auto& status = index.at(base + index_layout::kStatusOffset);
    status = static_cast<char>(static_cast<unsigned char>(status) + 1);
    index.at(base + index_layout::kHoldMarkerOffset) = static_cast<char>(index_layout::kHoldMarker);
  }
  return index;
}

E2eHost::E2eHost() = default;

void E2eHost::parameters(std::initializer_list<std::string_view> lines) {
  dir_.write("PARMS.KV", crlf(lines));
}

void E2eHost::standardParameters(std::string_view sysopCall) {
  const std::string sign = "KV_SIGN = " + std::string(sysopCall);
  parameters({";JARVOK_DIR = JARVOK\\", sign, "MSG_FILE = MAIL\\MESSAGES.IDX", "MSG_DIR = MAIL\\"});
}

void E2eHost::stopList(std::string_view header, const std::vector<std::string>& entries) {
  std::string bytes = std::string(header) + "\r\n";
  for (const auto& e : entries) bytes += e + "\r\n";
  dir_.write("JARVOK/STOPLIST.CFG", bytes);
}

std::string E2eHost::messages(const std::vector<Message>& list) {
  std::string index(kIndexRecordLength, '\0');
  for (const auto& m : list) {
    index += indexRecordOf(m);
    if (m.withBody) dir_.write("MAIL/KV" + std::to_string(m.number) + ".MSG", bodyOf(m));
  }
  rawIndex(index);
  return index;
}

void E2eHost::rawIndex(std::string_view bytes) {
  dir_.write("MAIL/MESSAGES.IDX", bytes);
}

ProcessResult E2eHost::run() const {
  ProcessResult result = runJarvokBinary(dir_.path());
  result.output = maskConsole(result.output);
  // While the console works, every line goes to it and none to standard error.
  EXPECT_EQ(result.errors, "") << "jarvok wrote to standard error";
  return result;
}

std::string reportHeader(std::string_view sysopCall) {
  const std::string call(sysopCall);
  return crlf({"SP " + call + " < " + call, "Jarvok Files found report >", ""});
}

std::string subjectHit(std::string_view searchText) {
  return crlf({"Found the string ( " + std::string(searchText) + " ) in the Subject line "});
}

std::string toAddressHit(std::string_view searchText) {
  return crlf({"Found the string ( " + std::string(searchText) + " ) in the ToAddress "});
}

std::string textHit(std::string_view searchText, int position) {
  return crlf({"Found the string ( " + std::string(searchText) + " ) starting at letter #  " +
                   std::to_string(position) + "  of the message text",
               ""});
}

std::string reportEntry(const Message& m, std::string_view hitLines) {
  return crlf({"", "Title: " + m.title,
               "Received from " + m.from + " as Msg.# " + std::to_string(m.number) +
                   " Held by Jarvok on MM-DD-YYYY at hh:mm:ss"}) +
         std::string(hitLines);
}

}  // namespace jarvok::testing
