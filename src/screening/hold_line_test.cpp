/*
 * Checks the exact text of a hold line and of the quoting inside it. The first test feeds byte
 * strings to quotedText alone; the other two pass an IndexRecord and a Finding to holdLine and
 * compare the whole line, so a change to field order, spacing or escaping fails them.
 */
#include "screening/hold_line.hpp"

#include <gtest/gtest.h>

#include <string>

namespace jarvok {
namespace {

TEST(HoldLine, QuotedTextEscapesWhatIsNotPlainPrintable) {
  struct Case {
    const char* name;
    // A std::string and not a pointer, so the NUL row keeps both its bytes; a C string would end
    // at the NUL.
    std::string bytes;
    std::string quoted;
  };
  const Case cases[] = {
      {"empty", "", R"("")"},
      {"plain", "Cheap meds", R"("Cheap meds")"},
      {"quote", R"(say "hi")", R"("say \"hi\"")"},
      {"backslash", R"(C:\KV)", R"("C:\\KV")"},
      {"line ends", "a\r\nb", R"("a\x0D\x0Ab")"},
      {"nul and tab", std::string("\0\t", 2), R"("\x00\x09")"},
      {"byte 26", "\x1A", R"("\x1A")"},
      {"delete", "\x7F", R"("\x7F")"},
      {"byte 31, the last control byte", "\x1F", R"("\x1F")"},
      {"both edges of the printable range", "\x1F !~\x7F", R"("\x1F !~\x7F")"},
      {"high bytes", "\x80\xC6\xFF", R"("\x80\xC6\xFF")"},
      {"tilde and blank stay", "~ ", R"("~ ")"},
  };
  for (const Case& c : cases) EXPECT_EQ(quotedText(c.bytes), c.quoted) << c.name;
}

IndexRecord record1260() {
  IndexRecord r;
  r.number = 1260;
  r.numberDigits = "1260";
  r.status = 0;
  r.toAddress = "ALL";
  r.fromCall = "N9SPM";
  r.title = "Cheap meds";
  return r;
}

TEST(HoldLine, LineForEachPlace) {
  struct Case {
    const char* name;
    Finding finding;
    const char* line;
  };
  // Only a text hit carries a position: 57 prints as POS=57, while the 0 of the other two places
  // prints as a dash.
  const Case cases[] = {
      {"text",
       {Place::text, 3, 57, "VIAGRA"},
       R"(1260 FROM="N9SPM" TO="ALL" ENTRY=3 STRING="VIAGRA" PLACE=Text POS=57 TITLE="Cheap meds")"},
      {"subject",
       {Place::subject, 1, 0, "meds"},
       R"(1260 FROM="N9SPM" TO="ALL" ENTRY=1 STRING="meds" PLACE=Subject POS=- TITLE="Cheap meds")"},
      {"to address",
       {Place::toAddress, 12, 0, " AL"},
       R"(1260 FROM="N9SPM" TO="ALL" ENTRY=12 STRING=" AL" PLACE=ToAddress POS=- TITLE="Cheap meds")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(holdLine(record1260(), c.finding), c.line) << c.name;
  }
}

TEST(HoldLine, LineEscapesRecordTexts) {
  IndexRecord r = record1260();
  r.fromCall = "N9\"X";
  r.toAddress = "";
  // Bytes 13, 10 and 26 come out as \x0D\x0A\x1A, so the title can't break the line in two.
  r.title = "Win\r\n\x1A";
  EXPECT_EQ(
      holdLine(r, {Place::text, 2, 1, "W\\N"}),
      R"(1260 FROM="N9\"X" TO="" ENTRY=2 STRING="W\\N" PLACE=Text POS=1 TITLE="Win\x0D\x0A\x1A")");
}

}  // namespace
}  // namespace jarvok
