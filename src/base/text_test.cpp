/*
 * Checks the text operations mostly through tables of named cases, each run in a loop that names
 * the failing case. The edges get the most attention: empty texts, positions at and just past the
 * end, bytes above 127, and results of exactly the longest length and one byte more. Where a
 * function makes several tests of its arguments, inputs that break two rules at once pin down
 * which test comes first.
 */
#include "base/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace jarvok {
namespace {

constexpr int kIllegal = failure::kIllegalFunctionCall;

TEST(UpperCase, ChangesOnlyAsciiLowerCaseLetters) {
  std::string all;
  // Each byte value stands at the index equal to itself, which lets the loop below address the
  // letters by their own codes.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string expected = all;
  // Lower and upper case lie 32 apart in ASCII: 'a' is 97 and becomes 65, 'A'.
  for (int b = 'a'; b <= 'z'; ++b)
    expected[static_cast<std::size_t>(b)] = static_cast<char>(b - 32);

  EXPECT_EQ(upperCase(all), expected);
  std::string inPlace = all;
  upperCaseInPlace(inPlace);
  EXPECT_EQ(inPlace, expected);
  // Bytes of accented letters in the PC code page stay as they are.
  EXPECT_EQ(upperCase("k\x81hl\xE9"), "K\x81HL\xE9");
}

TEST(Trim, RemovesBlanksOnlyAtTheirOwnEnd) {
  struct Case {
    const char* name;
    std::string input;
    std::string leading;
    std::string trailing;
  };
  // Each input goes through both functions, so a case also shows that the far end is left alone.
  // Blanks behind a tab, as in "\t a \t", must stay because trimming stops at the first byte that
  // is not a blank.
  const std::vector<Case> cases = {
      {"empty", "", "", ""},
      {"only blanks", "   ", "", ""},
      {"blanks both ends", "  a b  ", "a b  ", "  a b"},
      {"tabs stay", "\t a \t", "\t a \t", "\t a \t"},
      {"tab behind blanks", "  \tx\t  ", "\tx\t  ", "  \tx\t"},
      {"other spaces stay", "\r\n x \xA0", "\r\n x \xA0", "\r\n x \xA0"},
      {"nothing to trim", "abc", "abc", "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trimLeading(c.input), c.leading);
    EXPECT_EQ(trimTrailing(c.input), c.trailing);
  }
}

TEST(MidPart, TakesBytesFromAPositionAndStopsAtTheEnd) {
  struct Case {
    const char* name;
    std::string s;
    int p;
    int n;
    std::string expected;
  };
  // Around the end of five bytes: p = 5 still gives "E", while p = 6 is allowed and gives the
  // empty text. A count of 10 from p = 4 is cut to the two bytes left.
  const std::vector<Case> cases = {
      {"from the start", "ABCDE", 1, 2, "AB"},
      {"inside", "ABCDE", 2, 3, "BCD"},
      {"to the last byte", "ABCDE", 3, 3, "CDE"},
      {"running past the end", "ABCDE", 4, 10, "DE"},
      {"last byte only", "ABCDE", 5, 1, "E"},
      {"one past the end", "ABCDE", 6, 1, ""},
      {"far past the end", "ABCDE", 32767, 5, ""},
      {"zero bytes", "ABCDE", 2, 0, ""},
      {"empty text", "", 1, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(midPart(c.s, c.p, c.n), c.expected);
  }
}

TEST(MidPart, PositionIsTestedBeforeCount) {
  EXPECT_FAILURE(midPart("ABC", 0, 1), kIllegal);
  EXPECT_FAILURE(midPart("ABC", -3, 1), kIllegal);
  EXPECT_FAILURE(midPart("ABC", 1, -1), kIllegal);
  // Both out of range: the position decides, and the same failure results; a position past the
  // end does not excuse a negative count.
  EXPECT_FAILURE(midPart("ABC", 0, -1), kIllegal);
  EXPECT_FAILURE(midPart("ABC", 9, -1), kIllegal);
  // The position is tested even when the text is empty and no bytes are asked for.
  EXPECT_FAILURE(midPart("", 0, 0), kIllegal);
}

TEST(FindText, FindsTheFirstOccurrenceAtOrAfterStart) {
  struct Case {
    const char* name;
    std::string s;
    std::string t;
    int start;
    int expected;
  };
  // Results count from the start of s, not from start: searching "ABCABC" for "AB" from 2 gives 4.
  // The case with a zero byte builds its strings with explicit lengths, as a plain literal would
  // end at the zero.
  const std::vector<Case> cases = {
      {"at the start", "ABCABC", "AB", 1, 1},
      {"second occurrence", "ABCABC", "AB", 2, 4},
      {"start on the occurrence", "ABCABC", "CA", 3, 3},
      {"at the very end", "ABCABC", "BC", 5, 5},
      {"not found", "ABCABC", "CB", 1, 0},
      {"only before start", "ABCABC", "ABC", 5, 0},
      {"longer than the rest", "ABCABC", "ABCABCA", 1, 0},
      {"the whole text", "ABCABC", "ABCABC", 1, 1},
      {"case matters", "Stop here", "STOP", 1, 0},
      {"high bytes compared exactly", "a\xE9\x80z", "\xE9\x80", 1, 2},
      {"embedded zero byte", std::string("x\0y", 3), std::string("\0y", 2), 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(findText(c.s, c.t, c.start), c.expected);
  }
  // Leaves start out, so the default of 1 applies.
  EXPECT_EQ(findText("XXABC", "ABC"), 3);
}

// The numbers in the comments are the steps in which findText tests its arguments. A case that
// meets two conditions shows which one wins: an empty s with start 0 gives 0, although start 0
// alone would raise.
TEST(FindText, TestsRunInTheirOrder) {
  struct Case {
    const char* name;
    std::string s;
    std::string t;
    int start;
    int expected;
  };
  const std::vector<Case> cases = {
      // 1: an empty s gives 0 before start is looked at.
      {"empty s, empty t", "", "", 1, 0},
      {"empty s, start zero", "", "A", 0, 0},
      {"empty s, start negative", "", "", -5, 0},
      {"empty s, start past", "", "A", 9, 0},
      // 3: start past the end gives 0, even for an empty t.
      {"start one past the end", "ABC", "", 4, 0},
      {"start far past the end", "ABC", "A", 100, 0},
      // 4: an empty t gives start.
      {"empty t at 1", "ABC", "", 1, 1},
      {"empty t at the last byte", "ABC", "", 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(findText(c.s, c.t, c.start), c.expected);
  }
  // 2: start <= 0 raises 5 once s is not empty, before t is looked at.
  EXPECT_FAILURE(findText("ABC", "", 0), kIllegal);
  EXPECT_FAILURE(findText("ABC", "A", -1), kIllegal);
  // t is longer than s and could not be found, yet the result is the failure and not 0.
  EXPECT_FAILURE(findText("ABC", "ZZZZ", 0), kIllegal);
}

TEST(JoinTexts, InsertsNothingAndRaisesFiveOverTheLimit) {
  EXPECT_EQ(joinTexts({}), "");
  EXPECT_EQ(joinTexts({"SRV>:", " 12 ", "", "held"}), "SRV>: 12 held");

  // 16,384 and 16,383 bytes make 32,767, the longest text allowed. One more byte, or two halves of
  // 16,384, goes over by exactly one.
  const std::string half(16384, 'h');
  const std::string rest(kMaxTextLength - 16384, 'r');
  EXPECT_EQ(joinTexts({half, rest}).size(), 32767u);
  EXPECT_FAILURE(joinTexts({half, rest, "!"}), kIllegal);
  EXPECT_FAILURE(joinTexts({half, half}), kIllegal);
}

// Control bytes are those below 32 and 127: shown as \xHH or made blanks; all others kept.
TEST(ControlBytes, AreEscapedOrBlankedAndNothingElseChanges) {
  struct Case {
    std::string in;
    std::string escaped;
    std::string blanked;
  };
  // The bytes 0x80 and 0x9B are control codes in some character sets, but here they count as
  // ordinary bytes and must come through both functions unchanged.
  const Case cases[] = {
      {"C:\\KV\\STOP\\", "C:\\KV\\STOP\\", "C:\\KV\\STOP\\"},  // backslashes kept
      {"\x1b]0;x\x07", "\\x1B]0;x\\x07", " ]0;x "},
      {"a\r\nb", "a\\x0D\\x0Ab", "a  b"},
      {std::string("\0\x1f\x7f", 3), "\\x00\\x1F\\x7F", "   "},
      {"\x80\x9b\xff ~", "\x80\x9b\xff ~", "\x80\x9b\xff ~"},  // above 127: as they are
  };
  for (const Case& c : cases) {
    // A failure prints the escaped form as the case's label, since the raw input could act on the
    // terminal.
    EXPECT_EQ(controlsEscaped(c.in), c.escaped) << c.escaped;
    EXPECT_EQ(controlsBlanked(c.in), c.blanked) << c.escaped;
  }
}

}  // namespace
}  // namespace jarvok
