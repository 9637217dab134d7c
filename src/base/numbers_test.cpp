/*
 * Checks the number text form and the number parser against tables of hand-written cases. Two
 * helpers walk the larger tables: one compares a float's whole text, the other scans a string and
 * compares both result fields. Failing input is tested apart from these helpers, because a raised
 * failure leaves no result to compare. The last test joins the two directions by scanning texts
 * that the formatter itself made. The cases share no state and can run in any order.
 */
#include "base/numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace jarvok {
namespace {

struct TextCase {
  const char* name;
  float x;
  // The whole text, sign character included, so a non-negative value needs its leading blank here.
  const char* expected;
};

void expectNumberTexts(const std::vector<TextCase>& cases) {
  for (const TextCase& c : cases) {
    // Names the row in a failure message, since every row fails at the same source line; the loop
    // then goes on to the remaining rows.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(numberText(c.x), c.expected);
  }
}

// Fixed form needs a decimal exponent between -7 and 7 and at most 7 places before the point,
// counted after trailing zeros are dropped. 1200000 is 12 x 10^5, which makes 5 + 2 = 7 places and
// just fits. 0.0012345 is 12345 x 10^-7, the lowest exponent allowed.
TEST(NumberText, FixedForm) {
  expectNumberTexts({
      {"zero", 0.0f, " 0"},
      {"negative zero has the blank", -0.0f, " 0"},
      {"16.5", 16.5f, " 16.5"},
      {"no zero before the point", 0.5f, " .5"},
      {"negative fraction", -0.5f, "-.5"},
      {"65535", 65535.0f, " 65535"},
      {"-5", -5.0f, "-5"},
      {"1234", 1234.0f, " 1234"},
      {"57", 57.0f, " 57"},
      {"100.25", 100.25f, " 100.25"},
      {"seven digits", 9999999.0f, " 9999999"},
      {"trailing zeros written out", 1000000.0f, " 1000000"},
      {"two digits and five zeros", 1200000.0f, " 1200000"},
      {"half up on the eighth digit", 1234567.5f, " 1234568"},
      {"seven places after the point", 1e-7f, " .0000001"},
      {"zeros after the point", 1.5e-5f, " .000015"},
      {"exponent -7 still fixed", 0.0012345f, " .0012345"},
  });
}

// The choice of form depends on the exponent of the last kept digit, not on the size of the value.
// 0.00012345 is 12345 x 10^-8 and so takes the exponent form, although the smaller 1e-7 is 1 x
// 10^-7 and prints fixed. The printed power is that exponent plus the digit count minus 1: -8 + 5
// - 1 = -4.
TEST(NumberText, ExponentForm) {
  expectNumberTexts({
      {"eight digits", 12345678.0f, " 1.234568E+07"},
      {"ten million", 1e7f, " 1E+07"},
      {"nine digits", 123456789.0f, " 1.234568E+08"},
      {"1E-08", 1e-8f, " 1E-08"},
      {"exponent -8 with five digits", 0.00012345f, " 1.2345E-04"},
      {"exponent -8 with seven digits", 0.01234567f, " 1.234567E-02"},
      {"negative", -1e-20f, "-1E-20"},
      {"large exponent", 1e38f, " 1E+38"},
      {"largest single", std::numeric_limits<float>::max(), " 3.402823E+38"},
      {"smallest single", std::numeric_limits<float>::denorm_min(), " 1.401298E-45"},
      {"smallest normal single", std::numeric_limits<float>::min(), " 1.175494E-38"},
      {"negative large", -3e20f, "-3E+20"},
  });
}

// The single's exact value is taken to 16 digits, then to 7, so values that are not what they
// look like still print short, and a carry can shorten the digits and raise the exponent.
TEST(NumberText, RoundsTheExactValueOfTheSingle) {
  // For 0.7 the seven digits 6999999 are followed by an 8, so the carry runs through every 9 and
  // gives 7000000; dropping the zeros leaves a single 7. For 0.99999994 the next digit is 4, so
  // the seven nines stay.
  expectNumberTexts({
      {"0.1 is 0.100000001490116...", 0.1f, " .1"},
      {"0.7 is 0.699999988... and carries", 0.7f, " .7"},
      {"3.3 is 3.29999995...", 3.3f, " 3.3"},
      {"1E-08 is 9.99999994E-09", 1e-8f, " 1E-08"},
      {"1E+38 is 9.99999968E+37", 1e38f, " 1E+38"},
      {"99999995 is stored as 99999992", 99999995.0f, " 9.999999E+07"},
      {"99999968 rounds the eighth digit up", 99999968.0f, " 9.999997E+07"},
      {"9999999.5 is stored as ten million", 9999999.5f, " 1E+07"},
      {"largest single below one", 0.99999994f, " .9999999"},
      {"16777215", 16777215.0f, " 1.677722E+07"},
  });
}

TEST(NumberText, NonFiniteValuesRaiseSix) {
  EXPECT_FAILURE(numberText(std::numeric_limits<float>::infinity()), failure::kOverflow);
  EXPECT_FAILURE(numberText(-std::numeric_limits<float>::infinity()), failure::kOverflow);
  // The printed form has no check of its own; the failure comes out of numberText before the blank
  // is added.
  EXPECT_FAILURE(printedNumber(std::numeric_limits<float>::quiet_NaN()), failure::kOverflow);
}

TEST(PrintedNumber, AddsOneBlank) {
  EXPECT_EQ(printedNumber(6.0f), " 6 ");
  EXPECT_EQ(printedNumber(57.0f), " 57 ");
  EXPECT_EQ(printedNumber(-5.0f), "-5 ");
  EXPECT_EQ(printedNumber(12345678.0f), " 1.234568E+07 ");
}

struct ScanCase {
  const char* name;
  // A std::string because the window cases build their input by concatenation.
  std::string text;
  float value;
  // Tells a scanned zero from no number at all: "0" and "-" both give the value 0.
  bool hasDigits;
};

void expectScans(const std::vector<ScanCase>& cases) {
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.name);
    const NumberScan scan = scanNumber(c.text);
    // Compares equal for 0 and -0, so a lost sign on zero goes unnoticed here; the negative zero
    // test looks at the sign bit instead.
    EXPECT_EQ(scan.value, c.value);
    EXPECT_EQ(scan.hasDigits, c.hasDigits);
    // A second scan of the same text must give the same value, as the result may depend on the
    // text alone.
    EXPECT_EQ(scanNumber(c.text).value, c.value);
  }
}

// The point is turned into a power of ten: "2.5 E - 0 2" collects the digits 25 with one fraction
// digit and the exponent -2, and is converted as 25e-3. Exponents are capped at 1000000 while
// being read, so "5E-99999999999" ends as 0 without overflowing the counter. An underflow to 0
// still reports digits.
TEST(ScanNumber, Decimal) {
  expectScans({
      {"empty", "", 0, false},
      {"digits then letters", "12ab", 12, true},
      {"blanks inside", "1 2 3", 123, true},
      {"leading blanks tabs and LFs", " \t\n \t42", 42, true},
      {"CR and LF inside", "1\r\n2\t3", 123, true},
      {"zero", "0", 0, true},
      {"plus", "+7", 7, true},
      {"minus", "-5", -5, true},
      {"blank after the sign", "- 5", -5, true},
      {"sign only", "-", 0, false},
      {"second sign stops", "--5", 0, false},
      {"point first", ".5", 0.5f, true},
      {"point last", "5.", 5, true},
      {"second point stops", "1.2.3", 1.2f, true},
      {"point only", ".", 0, false},
      {"comma stops", "12,5", 12, true},
      {"letters only", "abc", 0, false},
      {"blank then letters", "   x1", 0, false},
      {"exponent", "1E3", 1000, true},
      {"lower-case exponent with sign", "1e+3", 1000, true},
      {"D exponent", "25D-2", 0.25f, true},
      {"lower-case d exponent", "2d2", 200, true},
      {"blanks in the exponent", "2.5 E - 0 2", 0.025f, true},
      {"exponent without digits", "1E", 1, true},
      {"exponent sign without digits", "1E+x", 1, true},
      {"exponent only", "E5", 0, false},
      {"fraction digits", "16.5", 16.5f, true},
      {"many fraction digits", "0.000000000000000000000000000001", static_cast<float>(1e-30), true},
      {"long digit run", "123456789012345678901234567890",
       static_cast<float>(123456789012345678901234567890.0), true},
      {"underflow gives zero", "1E-50", 0, true},
      {"smallest single", "1.4E-45", std::numeric_limits<float>::denorm_min(), true},
      {"huge negative exponent", "5E-99999999999", 0, true},
      {"zero with huge exponent", "0E99999999", 0, true},
      {"largest single", "3.4028235E38", std::numeric_limits<float>::max(), true},
      {"just below 2^128 keeps the largest single", "3.40282366E38",
       std::numeric_limits<float>::max(), true},
      {"negative largest single", "-3.40282366E+38", -std::numeric_limits<float>::max(), true},
  });
}

TEST(ScanNumber, NegativeZeroKeepsItsSign) {
  const NumberScan scan = scanNumber("-0");
  EXPECT_EQ(scan.value, 0.0f);
  // The equality above holds for either zero, so only the sign bit shows that the minus was
  // applied.
  EXPECT_TRUE(std::signbit(scan.value));
  EXPECT_TRUE(scan.hasDigits);
  EXPECT_EQ(numberText(scan.value), " 0");
}

// The value is worked out in double precision and then stored as a single, ties to even.
TEST(ScanNumber, RoundsThroughDoubleToSingle) {
  // Above 2^24 neighbouring singles are 2 apart. 16777217 lies midway between 16777216 and
  // 16777218, and 16777219 midway between 16777218 and 16777220; in both cases the neighbour with
  // the even mantissa wins.
  expectScans({
      {"tie between singles goes to even, down", "16777217", 16777216, true},
      {"tie between singles goes to even, up", "16777219", 16777220, true},
      {"0.1", "0.1", 0.1f, true},
      // Just above the midpoint of 1 and the next single, but that close only in double: the
      // double is the midpoint itself, which goes to the even 1.
      {"double then single", "1.000000059604644776", 1.0f, true},
      {"above the midpoint in double too", "1.0000000596046451", 1.00000012f, true},
  });
}

TEST(ScanNumber, LooksAtTheFirst128CharactersAfterTheLeadingBlanks) {
  // With 127 zeros in front, the 7 is character 128, the last one looked at, and the 9 falls
  // outside; reading one character too many would give 79.
  const std::string zeros127(127, '0');
  expectScans({
      {"129th digit ignored", zeros127 + "79", 7, true},
      {"leading blanks do not count", std::string(300, ' ') + zeros127 + "79", 7, true},
      {"leading tabs and LFs do not count", std::string(200, '\t') + "\n" + zeros127 + "79", 7,
       true},
      {"blanks inside count", "1" + std::string(127, ' ') + "2", 1, true},
      {"suffix past the window ignored", std::string(123, '0') + "40000%", 40000, true},
      {"CRs inside count", std::string(127, '\r') + "5", 5, true},
      {"nothing but CRs in the window", std::string(128, '\r') + "5", 0, false},
  });
  // One zero fewer than in the ignored-suffix row: 122 + 5 digits put the % at character 128,
  // inside the window, so 40000 is checked against the 16-bit range and fails.
  EXPECT_FAILURE(scanNumber(std::string(122, '0') + "40000%"), failure::kTypeMismatch);
}

// The sign follows from the value, not from the number of digits written: &H8000 becomes 32768 -
// 65536 = -32768, while &H10000 stays 65536. With a sign or a CR in front, the text goes to the
// decimal parser, which stops at the ampersand without digits.
TEST(ScanNumber, AmpersandForms) {
  expectScans({
      {"hex", "&H10", 16, true},
      {"hex lower case", "&h1f", 31, true},
      {"hex mixed digits", "&HaB", 171, true},
      {"hex digit 9", "&H9", 9, true},
      {"hex 9 among letters", "&HF9A", 3994, true},
      {"hex 99", "&h99", 153, true},
      {"hex 7FFF", "&H7FFF", 32767, true},
      {"hex 8000 is negative", "&H8000", -32768, true},
      {"hex FFFF is -1", "&HFFFF", -1, true},
      {"hex past 16 bits", "&H10000", 65536, true},
      {"hex 32-bit largest", "&H7FFFFFFF", 2147483648.0f, true},
      {"hex 32-bit top bit", "&H80000000", -2147483648.0f, true},
      {"hex FFFFFFFF is -1", "&HFFFFFFFF", -1, true},
      {"hex leading zeros", "&H0000000000010", 16, true},
      {"hex stops at a non-digit", "&H1FG", 31, true},
      {"no blanks skipped", "&H1 0", 1, true},
      {"hex without digits", "&H", 0, false},
      {"hex with a non-digit", "&HG1", 0, false},
      {"octal", "&O17", 15, true},
      {"octal lower case", "&o777", 511, true},
      {"octal stops at 8", "&O78", 7, true},
      {"octal stops at 9", "&O79", 7, true},
      {"octal 177777 is -1", "&O177777", -1, true},
      {"octal 32-bit", "&O37777777777", -1, true},
      {"ampersand and a digit is octal", "&17", 15, true},
      {"ampersand and another character is octal", "&X7", 0, false},
      {"ampersand and 8", "&8", 0, false},
      {"ampersand alone", "&", 0, false},
      {"ampersand then blank", "& 7", 0, false},
      {"leading blanks skipped", " \t\n&H10", 16, true},
      {"a sign is no part of it", "-&H10", 0, false},
      {"CR is not a leading blank", "\r&H10", 0, false},
      {"ignored suffixes", "&H10#", 16, true},
  });
}

TEST(ScanNumber, AmpersandFormsPastThirtyTwoBitsRaiseSix) {
  EXPECT_FAILURE(scanNumber("&H100000000"), failure::kOverflow);
  EXPECT_FAILURE(scanNumber("&O40000000000"), failure::kOverflow);
  // The limit is tested after each digit, so a long run fails before the 64-bit accumulator could
  // wrap round to a small value.
  EXPECT_FAILURE(scanNumber("&777777777777777777777777"), failure::kOverflow);
}

// A suffix checks the range but does not round the result: "32767.4%" passes because it rounds to
// 32767, yet 32767.4 is returned. The check uses the double, so "2147483647&" fits although the
// stored single is 2147483648.
TEST(ScanNumber, TypeSuffixes) {
  expectScans({
      {"hash ignored", "12#", 12, true},
      {"bang ignored", "12.5!", 12.5f, true},
      {"percent in range", "12%", 12, true},
      {"percent after a blank", "12 %", 12, true},
      {"percent at the top", "32767%", 32767, true},
      {"percent at the bottom", "-32768%", -32768, true},
      {"percent rounds to fit", "32767.4%", 32767.4f, true},
      {"percent on no digits", "%", 0, false},
      {"ampersand in range", "100000&", 100000, true},
      {"ampersand at the top", "2147483647&", 2147483648.0f, true},
      {"ampersand at the bottom", "-2147483648&", -2147483648.0f, true},
      {"percent on a hex FFFF", "&HFFFF%", -1, true},
      {"ampersand on a 32-bit hex", "&HFFFFFFFF&", -1, true},
      {"suffix ends the scan", "12#34", 12, true},
  });
  struct Case {
    const char* name;
    const char* text;
  };
  // "32767.5%" is a tie that goes to the even 32768, one above the range. "1E39%" has no single
  // either, but the suffix is checked first, so it raises the mismatch and not the overflow.
  const std::vector<Case> mismatches = {
      {"percent above", "32768%"},
      {"percent rounds out", "32767.5%"},
      {"percent below", "-32769%"},
      {"percent on a large exponent", "1E5%"},
      {"percent on a 17-bit hex", "&H10000%"},
      {"ampersand above", "2147483648&"},
      {"ampersand below", "-2147483649&"},
      {"percent checked before storing", "1E39%"},
  };
  for (const Case& c : mismatches) {
    SCOPED_TRACE(c.name);
    EXPECT_FAILURE(scanNumber(c.text), failure::kTypeMismatch);
  }
}

TEST(ScanNumber, OutOfRangeRaisesSix) {
  struct Case {
    const char* name;
    std::string text;
  };
  // Overflow arises in two places: 1E309 is already infinite as a double, while 1E39 is a finite
  // double of 2^128 or more. The row with 121 nines is 125 characters long, so its exponent still
  // lies inside the 128-character window.
  const std::vector<Case> cases = {
      {"beyond the double range", "1E309"},
      {"far beyond the double range", "1E99999999999"},
      {"beyond with many digits", "9" + std::string(120, '9') + "E300"},
      {"beyond a single", "1E39"},
      {"negative beyond a single", "-1E39"},
      {"2^128 exactly", "340282366920938463463374607431768211456"},
      {"rounds to 2^128 in double", "340282366920938463463374607431768211455"},
      {"just above 2^128", "3.4028237E38"},
      {"beyond a single with D", "1D100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FAILURE(scanNumber(c.text), failure::kOverflow);
  }
}

TEST(NumberTextAndParser, AgreeOnTheirOwnTexts) {
  // Each value here survives being cut to seven digits. That does not hold for every single:
  // 16777215 prints as 1.677722E+07, which scans as 16777220.
  for (float x : {0.0f, 16.5f, 0.5f, 65535.0f, -5.0f, 1234567.0f, 1e7f, 1e-8f, 1.5e-5f, 1e38f}) {
    SCOPED_TRACE(numberText(x));
    EXPECT_EQ(scanNumber(numberText(x)).value, x);
  }
}

}  // namespace
}  // namespace jarvok
