// Number operations.
//
// Numeric values of the system are single-precision reals (`float`). The number text form puts a
// blank before every non-negative number; the printed form adds one blank after it. The parser
// works in double precision and stores its result as a single, rounded ties to even.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace jarvok {

// The number text form: sign character (blank, or "-"; -0 gets the blank), then at most 7
// significant digits in fixed or exponent form ("1.234568E+07", "1E-08"), no trailing blank.
// The value is first taken to 16 significant digits, then to 7, each rounded half up. A value that
// is not finite has no text form and raises kOverflow.
std::string numberText(float x);
// numberText(x) followed by one blank.
std::string printedNumber(float x);

struct NumberScan {
  float value = 0;
  // False when no digit of the number was read (the value is then 0). For the decimal form the
  // digits are those before any exponent; for the &H / &O forms, digits of the base.
  bool hasDigits = false;
};
// The number parser. Leading blanks, tabs and LFs are skipped and only the next 128 characters
// are looked at. Decimal: optional sign, digits, one point, E/D exponent; blanks, tabs, CRs and
// LFs inside are skipped and the scan stops at the first other character. &H / &O (or & and any
// other character: octal): digits of the base, no blanks; a value of 16 bits is taken as signed
// 16-bit, a value of 32 bits as signed 32-bit, a longer one raises kOverflow. A type suffix may
// follow: # and ! are ignored; % raises kTypeMismatch unless the value rounds to a signed 16-bit
// integer, & unless it rounds to a signed 32-bit one. A value beyond the double range raises
// kOverflow, and so does one whose magnitude is 2^128 or more, which no single holds.
NumberScan scanNumber(std::string_view s);

}  // namespace jarvok
