/*
 * Builds the console lines and report text that tests expect, and masks what varies in the real
 * output so that both can be compared byte by byte. Each mask is as long as what it replaces, so
 * line widths and column positions still count. startLine and endLine come already masked and
 * match only output that went through maskConsole, as runIn does; reportEntry pairs with
 * maskReport in the same way.
 */
#include "e2e/e2e_host.hpp"

#include <cctype>

namespace jarvok::testing {

namespace {

constexpr std::string_view kStartPrefix = "SRV>:Jarvok V2.13Ca processing  started";
constexpr std::size_t kNoticeLength = 33;

// Replaces every match of `pattern` in `s` by `replacement` (of the same length); a '#' in the
// pattern stands for any digit, every other byte for itself.
std::string maskPattern(std::string s, std::string_view pattern, std::string_view replacement) {
  const auto matchesAt = [&](std::size_t at) {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      // The cast matters because std::isdigit is undefined for negative values, which a plain char
      // above 127 can become.
      const auto c = static_cast<unsigned char>(s[at + i]);
      if (pattern[i] == '#' ? std::isdigit(c) == 0 : s[at + i] != pattern[i]) return false;
    }
    return true;
  };
  // Adding to `at` rather than subtracting from s.size() keeps a string shorter than the pattern
  // from wrapping the unsigned bound.
  for (std::size_t at = 0; at + pattern.size() <= s.size(); ++at) {
    if (matchesAt(at)) s.replace(at, pattern.size(), replacement);
  }
  return s;
}

}  // namespace

std::string startLine() {
  // The prefix has 39 characters, so with the 33 of the notice and 8 blanks the line is 80 wide.
  return std::string(kStartPrefix) + std::string(kNoticeLength, '~') + std::string(8, ' ');
}

std::string endLine(int held) {
  const std::string line = "SRV>:Jarvok ran at (hh:mm:ss)  " + std::to_string(held) +
                           " Files processed " + std::string(30, ' ');
  // A one-digit count gives 79 characters and stays whole, two digits give 80, and from three
  // digits on the padding is cut back to 80.
  return line.substr(0, 80);
}

std::string maskConsole(std::string output) {
  for (std::size_t at = output.find(kStartPrefix); at != std::string::npos;
       at = output.find(kStartPrefix, at + 1)) {
    const std::size_t notice = at + kStartPrefix.size();
    // A notice cut short by the end of the output stays unmasked, so a comparison with startLine
    // fails.
    if (notice + kNoticeLength <= output.size()) {
      output.replace(notice, kNoticeLength, std::string(kNoticeLength, '~'));
    }
  }
  return maskPattern(std::move(output), "(##:##:##)", "(hh:mm:ss)");
}

std::string maskReport(std::string report) {
  return maskPattern(std::move(report), " on ##-##-#### at ##:##:##", " on MM-DD-YYYY at hh:mm:ss");
}

ProcessResult runIn(const HostFolder& host) {
  ProcessResult result = runJarvokBinary(host.path());
  result.output = maskConsole(result.output);
  // While the console works, every line goes to it and none to standard error.
  EXPECT_EQ(result.errors, "") << "jarvok wrote to standard error";
  return result;
}

std::string maskedReport(const HostFolder& host) {
  return maskReport(host.reportFile());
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
