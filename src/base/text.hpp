// Text operations.
//
// A text is a byte string of 0 to 32,767 bytes (`std::string` used as bytes; no locale, no
// character conversion anywhere). Positions are 1-based. Range errors raise kIllegalFunctionCall,
// and so does any operation whose result would be longer than 32,767 bytes.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace jarvok {

inline constexpr int kMaxTextLength = 32767;

// Bytes a..z become A..Z; every other byte (128..255 too) is unchanged.
std::string upperCase(std::string_view s);
void upperCaseInPlace(std::string& s);
// Removes leading / trailing blanks (byte 32) only; tabs stay.
std::string trimLeading(std::string_view s);
std::string trimTrailing(std::string_view s);
// n bytes from position p. p < 1 raises kIllegalFunctionCall (tested first), so does n < 0; p past
// the end gives the empty text; a part running past the end stops there.
std::string midPart(std::string_view s, int p, int n);
// Position of the first t in s at or after start, or 0. Order of tests: s empty gives 0;
// start <= 0 raises kIllegalFunctionCall; start past the end of s gives 0; t empty gives start;
// then bytes compared.
int findText(std::string_view s, std::string_view t, int start = 1);
// The pieces joined with nothing inserted; over 32,767 bytes raises kIllegalFunctionCall.
std::string joinTexts(std::initializer_list<std::string_view> pieces);

// Control bytes: those below 32, and 127, which a terminal or a reader of lines acts on.
constexpr bool isControlByte(unsigned char byte) {
  return byte < 32 || byte == 127;
}
// Appends `byte` as \xHH (two upper-case hex digits): the escape of the system log's and
// jarvok-check's texts.
void appendHexEscape(std::string& out, unsigned char byte);
// The bytes with each control byte as \xHH and every other byte as it is (a DOS path keeps its
// backslashes).
std::string controlsEscaped(std::string_view s);
// The bytes with each control byte as a blank (byte 32), so the text stays on its line.
std::string controlsBlanked(std::string_view s);

}  // namespace jarvok
