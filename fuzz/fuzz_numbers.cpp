// The number parser and the number text form.
//
// Over arbitrary text the parser raises only its own failures and gives a finite value. Where the
// text is a plain decimal or &H / &O number (no blanks inside, at most one type suffix), its
// value is held to a direct reading: the C library's decimal conversion taken to a single, and
// the digits of the base read as a signed 16- or 32-bit value. For arbitrary finite singles the
// text form is short, signed as the value, reads back within seven digits, and is the text form
// of the value read back as well (the round trip is stable).
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "base/failure.hpp"
#include "base/numbers.hpp"
#include "fuzz_support.hpp"

using namespace jarvok;

namespace {

// What the parser gives: a value, or a failure number.
struct Outcome {
  float value = 0;
  int failure = 0;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

Outcome parsed(std::string_view text) {
  try {
    const NumberScan scan = scanNumber(text);
    return {scan.value, 0};
  } catch (const Failure& f) {
    return {0, f.number()};
  }
}

bool isOneOf(char c, std::string_view choices) {
  return choices.find(c) != std::string_view::npos;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

int digitIn(char c, int base) {
  int value = 99;
  if (isDigit(c)) value = c - '0';
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  return value < base ? value : -1;
}

// Whether a value of the system rounds (ties to even) into [low, high].
bool roundsInto(double value, double low, double high) {
  const double whole = std::nearbyint(value);
  return whole >= low && whole <= high;
}

// The outcome a trailing type suffix gives a value.
Outcome withSuffix(double value, std::string_view suffix) {
  if (suffix == "%" && !roundsInto(value, -32768, 32767)) return {0, failure::kTypeMismatch};
  if (suffix == "&" && !roundsInto(value, -2147483648.0, 2147483647.0)) {
    return {0, failure::kTypeMismatch};
  }
  return {};
}

Outcome storedAsSingle(double value) {
  if (std::isinf(value) || std::fabs(value) >= 0x1p128) return {0, failure::kOverflow};
  float single = static_cast<float>(value);
  if (std::isinf(single)) single = std::copysign(std::numeric_limits<float>::max(), single);
  return {single, 0};
}

// &H digits / &O digits, then at most a suffix; nothing where the text is not of that form.
std::optional<Outcome> radixReading(std::string_view s) {
  if (s.size() < 2 || s[0] != '&') return std::nullopt;
  int base = 8;
  std::size_t at = 1;
  if (s[1] == 'H' || s[1] == 'h') {
    base = 16;
    at = 2;
  } else if (s[1] == 'O' || s[1] == 'o') {
    at = 2;
  }
  std::uint64_t magnitude = 0;
  for (; at < s.size() && digitIn(s[at], base) >= 0; ++at) {
    magnitude = magnitude * static_cast<std::uint64_t>(base) +
                static_cast<std::uint64_t>(digitIn(s[at], base));
    if (magnitude > 0xFFFFFFFFu) return Outcome{0, failure::kOverflow};
  }
  const std::string_view suffix = s.substr(at);
  if (suffix.size() > 1 || (suffix.size() == 1 && !isOneOf(suffix[0], "#!%&"))) {
    return std::nullopt;
  }
  double value = 0;
  if (magnitude <= 0xFFFF) {
    value = static_cast<double>(static_cast<std::int16_t>(magnitude));
  } else {
    value = static_cast<double>(static_cast<std::int32_t>(magnitude));
  }
  if (const Outcome failed = withSuffix(value, suffix); failed.failure != 0) return failed;
  return Outcome{static_cast<float>(value), 0};
}

// [sign] digits [. digits] [E|D [sign] digits], at least one digit, then at most a suffix.
std::optional<Outcome> decimalReading(std::string_view s) {
  std::size_t at = 0;
  std::string c;  // the text as the C library reads it
  if (at < s.size() && (s[at] == '+' || s[at] == '-')) c += s[at++];
  std::size_t digits = 0;
  for (; at < s.size() && isDigit(s[at]); ++at, ++digits) c += s[at];
  if (at < s.size() && s[at] == '.') {
    c += s[at++];
    for (; at < s.size() && isDigit(s[at]); ++at, ++digits) c += s[at];
  }
  if (digits == 0) return std::nullopt;
  if (at < s.size() && isOneOf(s[at], "EeDd")) {
    c += 'e';
    ++at;
    if (at < s.size() && (s[at] == '+' || s[at] == '-')) c += s[at++];
    std::size_t exponentDigits = 0;
    for (; at < s.size() && isDigit(s[at]); ++at, ++exponentDigits) c += s[at];
    if (exponentDigits == 0 || exponentDigits > 6) return std::nullopt;
  }
  const std::string_view suffix = s.substr(at);
  if (suffix.size() > 1 || (suffix.size() == 1 && !isOneOf(suffix[0], "#!%&"))) {
    return std::nullopt;
  }
  const double value = std::strtod(c.c_str(), nullptr);
  if (std::isinf(value)) return Outcome{0, failure::kOverflow};
  if (const Outcome failed = withSuffix(value, suffix); failed.failure != 0) return failed;
  return storedAsSingle(value);
}

void checkParser(std::string_view text) {
  const Outcome outcome = parsed(text);
  fuzz::require(outcome.failure == 0 || outcome.failure == failure::kOverflow ||
                outcome.failure == failure::kTypeMismatch);
  fuzz::require(std::isfinite(outcome.value));
  // The direct readings look at plain forms within the parser's window only.
  std::string_view s = text;
  while (!s.empty() && (s[0] == ' ' || s[0] == '\t' || s[0] == '\n')) s.remove_prefix(1);
  if (s.size() > 100) return;
  std::optional<Outcome> expected = radixReading(s);
  if (!expected && !s.empty() && s[0] != '&') expected = decimalReading(s);
  if (expected) fuzz::require(outcome == *expected);
}

void checkTextForm(float x) {
  const std::string text = numberText(x);
  fuzz::require(text.size() <= 14);
  fuzz::require(text[0] == (x < 0 ? '-' : ' '));
  fuzz::require(printedNumber(x) == text + " ");
  const NumberScan back = scanNumber(text);
  fuzz::require(back.hasDigits);
  const double tolerance = std::max(std::fabs(static_cast<double>(x)) * 1e-6, 1e-44);
  fuzz::require(std::fabs(static_cast<double>(back.value) - static_cast<double>(x)) <= tolerance);
  fuzz::require(numberText(back.value) == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  checkParser(fuzz::asBytes(data, size));
  if (size >= sizeof(float)) {
    float x = 0;
    std::memcpy(&x, data, sizeof x);
    if (std::isfinite(x)) checkTextForm(x);
  }
  return 0;
}
