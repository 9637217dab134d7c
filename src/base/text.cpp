/*
 * Handles texts as plain bytes and turns a 1-based position into a 0-based offset only once its
 * range has been tested. A number out of range or a joined text over the limit raises a failure;
 * nothing is clamped silently except a part that runs past the end. Showing and blanking control
 * bytes share one test, so what one writes as \xHH the other makes a blank.
 */
#include "base/text.hpp"

#include <algorithm>
#include <cstddef>

#include "base/failure.hpp"

namespace jarvok {

namespace {

constexpr std::size_t kMaxLength = static_cast<std::size_t>(kMaxTextLength);

// A plain range test, so the result does not depend on the locale as std::toupper's does.
char upperByte(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

void requireNonNegative(int n) {
  if (n < 0) raiseFailure(failure::kIllegalFunctionCall);
}

}  // namespace

std::string upperCase(std::string_view s) {
  std::string result(s);
  upperCaseInPlace(result);
  return result;
}

void upperCaseInPlace(std::string& s) {
  std::transform(s.begin(), s.end(), s.begin(), upperByte);
}

std::string trimLeading(std::string_view s) {
  const std::size_t first = s.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string() : std::string(s.substr(first));
}

std::string trimTrailing(std::string_view s) {
  const std::size_t last = s.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string() : std::string(s.substr(0, last + 1));
}

std::string midPart(std::string_view s, int p, int n) {
  if (p < 1) raiseFailure(failure::kIllegalFunctionCall);
  requireNonNegative(n);
  const std::size_t offset = static_cast<std::size_t>(p) - 1;
  // Needed before substr, which throws for an offset above the size. In "ABCDE", p = 6 gives
  // offset 5 and so the empty text.
  if (offset >= s.size()) return {};
  return std::string(s.substr(offset, static_cast<std::size_t>(n)));
}

int findText(std::string_view s, std::string_view t, int start) {
  if (s.empty()) return 0;
  if (start <= 0) raiseFailure(failure::kIllegalFunctionCall);
  const std::size_t offset = static_cast<std::size_t>(start) - 1;
  if (offset >= s.size()) return 0;
  if (t.empty()) return start;
  const std::size_t found = s.find(t, offset);
  return found == std::string_view::npos ? 0 : static_cast<int>(found + 1);
}

std::string joinTexts(std::initializer_list<std::string_view> pieces) {
  std::size_t total = 0;
  for (std::string_view piece : pieces) {
    total += piece.size();
    // Tested after each piece and before anything is allocated; exactly 32,767 bytes still passes.
    if (total > kMaxLength) raiseFailure(failure::kIllegalFunctionCall);
  }
  std::string result;
  result.reserve(total);
  for (std::string_view piece : pieces) result.append(piece);
  return result;
}

void appendHexEscape(std::string& out, unsigned char byte) {
  constexpr char kHexDigits[] = "0123456789ABCDEF";
  out.append("\\x");
  // The high four bits come first: 0x1B gives digits 1 and 11, written \x1B.
  out.push_back(kHexDigits[byte >> 4]);
  out.push_back(kHexDigits[byte & 0x0F]);
}

std::string controlsEscaped(std::string_view s) {
  std::string out;
  // A lower bound only, since each control byte grows to four characters.
  out.reserve(s.size());
  for (const char c : s) {
    const auto byte = static_cast<unsigned char>(c);
    if (isControlByte(byte)) {
      appendHexEscape(out, byte);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string controlsBlanked(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (isControlByte(static_cast<unsigned char>(c))) c = ' ';
  }
  return out;
}

}  // namespace jarvok
