// Number operations.
//
// Numeric values of the system are single-precision reals (`float`). The number text form puts a
// blank before every non-negative number; the printed form adds one blank after it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace jarvok {

enum class WholeRange { k16, k32 };

// Nearest whole number, ties to even. The result must lie in the signed 16- or 32-bit range of
// the use, else failure 6.
std::int32_t roundToWhole(double x, WholeRange range = WholeRange::k16);

// The number text form: sign character (blank, or "-"), then at most 7 significant digits in fixed
// or exponent form, no trailing blank.
std::string numberText(float x);
// numberText(x) followed by one blank.
std::string printedNumber(float x);

struct NumberScan {
  float value = 0;
  bool hasDigits = false;  // false when the text held no digit at all (value 0)
};
// The number parser: decimal with optional sign, point and E/D exponent (blanks, tabs, CR and LF
// inside skipped), or &H / &O forms; type suffixes # ! % &. Works in double precision, then
// stores as single. Raises 6 (out of range) or 13 (suffix the value does not fit).
NumberScan scanNumber(std::string_view s);
inline float parseNumber(std::string_view s) { return scanNumber(s).value; }

}  // namespace jarvok
