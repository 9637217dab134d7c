// Forwarding-header stripping over arbitrary message text, held to a direct reading of its rule
// written with whole-string copies: from place p, find the first "R:" at or after p; stop when
// there is none, when the text starts with CR, or when no LF follows it; else remove from the
// start of the text as many bytes as run from that "R:" through the LF, and search again from
// the place it was found. The first input byte can make the text mostly "R:", LF and CR, so the
// header shapes are common.
#include <string>

#include "fuzz_support.hpp"
#include "msgbase/message_body.hpp"

using namespace jarvok;

namespace {

std::string strippedByRule(std::string text) {
  std::size_t p = 0;
  while (!text.empty() && text.front() != '\r') {
    const std::size_t found = text.find("R:", p);
    if (found == std::string::npos) break;
    const std::size_t lineFeed = text.find('\n', found);
    if (lineFeed == std::string::npos) break;
    text.erase(0, lineFeed + 1 - found);
    p = found;
  }
  return text;
}

// Maps bytes onto a few that make header lines: R, :, LF, CR, a letter, a blank.
std::string headerShaped(std::string_view bytes) {
  static constexpr char kAlphabet[] = {'R', ':', '\n', '\r', 'x', ' ', 'R', ':'};
  std::string out(bytes);
  for (char& c : out) c = kAlphabet[static_cast<unsigned char>(c) % sizeof kAlphabet];
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest = fuzz::asBytes(data + 1, size - 1);
  const std::string text = (data[0] & 1) != 0 ? headerShaped(rest) : std::string(rest);
  const std::size_t stripped = forwardingHeaderLength(text);
  fuzz::require(stripped <= text.size());
  fuzz::require(text.substr(stripped) == strippedByRule(text));
  return 0;
}
