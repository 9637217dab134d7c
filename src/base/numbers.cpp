#include "base/numbers.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "base/failure.hpp"

namespace jarvok {

namespace {

// ---- Rounding to whole numbers -------------------------------------------------------------

// Nearest whole number, ties to even, whatever the floating-point rounding mode is.
double nearestEven(double x) {
  const double below = std::floor(x);
  const double fraction = x - below;  // exact for every double
  if (fraction > 0.5) return below + 1;
  if (fraction < 0.5) return below;
  return std::fmod(below, 2.0) == 0 ? below : below + 1;
}

bool fitsWhole(double x, double lowest, double highest) {
  if (!std::isfinite(x)) return false;
  const double whole = nearestEven(x);
  return whole >= lowest && whole <= highest;
}

bool fitsInt16(double x) {
  return fitsWhole(x, -32768.0, 32767.0);
}
bool fitsInt32(double x) {
  return fitsWhole(x, -2147483648.0, 2147483647.0);
}

// ---- Exact decimal digits of a single ------------------------------------------------------

// A value D x 10^e with D written in decimal digits (no leading zeros; "0" for zero).
struct DecimalForm {
  std::string digits;
  int exponent = 0;
};

// A non-negative whole number in base 10^9 limbs, least significant first.
class BigWhole {
 public:
  explicit BigWhole(std::uint32_t value) : limbs_{value % kBase, value / kBase} { trim(); }

  void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : limbs_) {
      const std::uint64_t product = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(product % kBase);
      carry = product / kBase;
    }
    while (carry != 0) {
      limbs_.push_back(static_cast<std::uint32_t>(carry % kBase));
      carry /= kBase;
    }
  }

  // Multiplies by base^count, in steps of base^chunk (chosen so one step fits 32 bits).
  void multiplyPower(std::uint32_t base, int chunk, int count) {
    std::uint32_t step = 1;
    for (int i = 0; i < chunk; ++i) step *= base;
    for (; count >= chunk; count -= chunk) multiply(step);
    std::uint32_t rest = 1;
    for (int i = 0; i < count; ++i) rest *= base;
    multiply(rest);
  }

  std::string digits() const {
    std::string text = std::to_string(limbs_.back());
    for (auto limb = limbs_.rbegin() + 1; limb != limbs_.rend(); ++limb) {
      const std::string part = std::to_string(*limb);
      text.append(9 - part.size(), '0');
      text.append(part);
    }
    return text;
  }

 private:
  static constexpr std::uint32_t kBase = 1000000000;

  void trim() {
    while (limbs_.size() > 1 && limbs_.back() == 0) limbs_.pop_back();
  }

  std::vector<std::uint32_t> limbs_;
};

// The exact value of |x| (finite) as D x 10^e. A single is m x 2^q with m below 2^24; for q < 0
// that is (m x 5^-q) x 10^q.
DecimalForm exactDecimal(float x) {
  const auto bits = std::bit_cast<std::uint32_t>(x);
  const std::uint32_t fraction = bits & 0x7FFFFFu;
  const auto biased = static_cast<int>((bits >> 23) & 0xFFu);
  const std::uint32_t mantissa = biased == 0 ? fraction : (fraction | 0x800000u);
  const int power = (biased == 0 ? 1 : biased) - 150;
  BigWhole whole(mantissa);
  DecimalForm form;
  if (power >= 0) {
    whole.multiplyPower(2, 31, power);
  } else {
    whole.multiplyPower(5, 13, -power);
    form.exponent = power;
  }
  form.digits = whole.digits();
  return form;
}

void dropTrailingZeros(DecimalForm& form) {
  while (form.digits.size() > 1 && form.digits.back() == '0') {
    form.digits.pop_back();
    ++form.exponent;
  }
  if (form.digits == "0") form.exponent = 0;
}

// Keeps at most `count` significant digits, rounding half up on the next digit; a carry out of
// the first digit gives one more digit, which is a trailing zero then.
void roundToDigits(DecimalForm& form, std::size_t count) {
  std::string& digits = form.digits;
  if (digits.size() <= count) return;
  const bool up = digits[count] >= '5';
  form.exponent += static_cast<int>(digits.size() - count);
  digits.resize(count);
  if (!up) return;
  std::size_t i = digits.size();
  while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
  if (i == 0) {
    digits.insert(digits.begin(), '1');
  } else {
    ++digits[i - 1];
  }
}

std::string fixedForm(const DecimalForm& form) {
  const std::string& digits = form.digits;
  const int count = static_cast<int>(digits.size());
  const int k = form.exponent + count;  // digits before the point
  if (k <= 0) return "." + std::string(static_cast<std::size_t>(-k), '0') + digits;
  if (k >= count) return digits + std::string(static_cast<std::size_t>(k - count), '0');
  const auto split = static_cast<std::size_t>(k);
  return digits.substr(0, split) + "." + digits.substr(split);
}

std::string exponentForm(const DecimalForm& form) {
  const std::string& digits = form.digits;
  std::string text(1, digits.front());
  if (digits.size() > 1) text += "." + digits.substr(1);
  const int power = form.exponent + static_cast<int>(digits.size()) - 1;
  text += power < 0 ? "E-" : "E+";
  const std::string magnitude = std::to_string(power < 0 ? -power : power);
  if (magnitude.size() < 2) text += '0';
  return text + magnitude;
}

// ---- The number parser ---------------------------------------------------------------------

constexpr std::size_t kScanWindow = 128;
constexpr long kExponentCap = 1000000;  // far beyond the double range either way

bool isLeadingSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}
bool isInsideSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool isDecimalDigit(char c) {
  return c >= '0' && c <= '9';
}

// Value of c as a digit of base 8 or 16, or -1.
int digitValue(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') {
    value = c - '0';
  } else if (c >= 'A' && c <= 'F') {
    value = c - 'A' + 10;
  } else if (c >= 'a' && c <= 'f') {
    value = c - 'a' + 10;
  }
  return value < base ? value : -1;
}

// A cursor over the characters the parser looks at.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}
  bool atEnd() const { return position_ >= text_.size(); }
  char peek() const { return atEnd() ? '\0' : text_[position_]; }
  void advance() { ++position_; }
  void skipInsideSpace() {
    while (!atEnd() && isInsideSpace(text_[position_])) ++position_;
  }
  // Takes the next character when it is one of `choices`.
  bool take(std::string_view choices) {
    if (atEnd() || choices.find(text_[position_]) == std::string_view::npos) return false;
    ++position_;
    return true;
  }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
};

// Checks a type suffix at the cursor against the value.
void checkSuffix(const Cursor& cursor, double value) {
  switch (cursor.peek()) {
    case '%':
      if (!fitsInt16(value)) raiseFailure(failure::kTypeMismatch);
      break;
    case '&':
      if (!fitsInt32(value)) raiseFailure(failure::kTypeMismatch);
      break;
    default:  // "#", "!" and anything else change nothing
      break;
  }
}

// Stores a double as a single, ties to even. 2^128 and above has no single; a value just below
// it, which would round up to 2^128, is kept as the largest single.
float storeAsSingle(double value) {
  if (std::fabs(value) >= 0x1p128) raiseFailure(failure::kOverflow);
  const auto single = static_cast<float>(value);
  if (std::isinf(single)) return std::copysign(std::numeric_limits<float>::max(), single);
  return single;
}

// The &H / &O forms; `cursor` stands after the ampersand.
NumberScan scanRadixNumber(Cursor cursor) {
  int base = 8;
  if (cursor.take("Hh")) {
    base = 16;
  } else {
    cursor.take("Oo");
  }
  std::uint64_t magnitude = 0;
  bool hasDigits = false;
  for (int digit = digitValue(cursor.peek(), base); digit >= 0;
       digit = digitValue(cursor.peek(), base)) {
    magnitude = magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    if (magnitude > 0xFFFFFFFFu) raiseFailure(failure::kOverflow);
    hasDigits = true;
    cursor.advance();
  }
  std::int64_t value = static_cast<std::int64_t>(magnitude);
  if (magnitude <= 0xFFFFu) {
    if (magnitude >= 0x8000u) value -= 0x10000;
  } else if (magnitude >= 0x80000000u) {
    value -= std::int64_t{1} << 32;
  }
  const auto exact = static_cast<double>(value);
  checkSuffix(cursor, exact);
  return {storeAsSingle(exact), hasDigits};
}

// The decimal form, computed in double precision from its digits.
NumberScan scanDecimalNumber(Cursor cursor) {
  cursor.skipInsideSpace();
  const bool negative = cursor.peek() == '-';
  cursor.take("+-");
  std::string digits;
  int fractionDigits = 0;
  bool pointSeen = false;
  for (cursor.skipInsideSpace(); !cursor.atEnd(); cursor.skipInsideSpace()) {
    const char c = cursor.peek();
    if (isDecimalDigit(c)) {
      digits += c;
      if (pointSeen) ++fractionDigits;
    } else if (c == '.' && !pointSeen) {
      pointSeen = true;
    } else {
      break;
    }
    cursor.advance();
  }
  long exponent = 0;
  if (cursor.take("EeDd")) {
    cursor.skipInsideSpace();
    const bool exponentNegative = cursor.peek() == '-';
    cursor.take("+-");
    for (cursor.skipInsideSpace(); isDecimalDigit(cursor.peek()); cursor.skipInsideSpace()) {
      exponent = std::min(exponent * 10 + (cursor.peek() - '0'), kExponentCap);
      cursor.advance();
    }
    if (exponentNegative) exponent = -exponent;
  }

  double value = 0;
  if (!digits.empty()) {
    // Digits and a power of ten with no point, so the conversion needs no locale.
    const std::string exact = digits + "e" + std::to_string(exponent - fractionDigits);
    value = std::strtod(exact.c_str(), nullptr);
    if (std::isinf(value)) raiseFailure(failure::kOverflow);
    if (negative) value = -value;
  }
  checkSuffix(cursor, value);
  return {storeAsSingle(value), !digits.empty()};
}

}  // namespace

std::string numberText(float x) {
  if (!std::isfinite(x)) raiseFailure(failure::kOverflow);
  const char sign = x < 0 ? '-' : ' ';
  DecimalForm form{"0", 0};
  if (x != 0) {
    form = exactDecimal(x);
    roundToDigits(form, 16);
    dropTrailingZeros(form);
    roundToDigits(form, 7);
    dropTrailingZeros(form);
  }
  const int count = static_cast<int>(form.digits.size());
  const bool fixed = std::abs(form.exponent) <= 7 && form.exponent + count <= 7;
  return sign + (fixed ? fixedForm(form) : exponentForm(form));
}

std::string printedNumber(float x) {
  return numberText(x) + " ";
}

NumberScan scanNumber(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size() && isLeadingSpace(s[start])) ++start;
  Cursor cursor(s.substr(start, kScanWindow));
  if (cursor.take("&")) return scanRadixNumber(cursor);
  return scanDecimalNumber(cursor);
}

}  // namespace jarvok
