// JSON Lines for scripts: each object on one line of its own.
//
// Texts are bytes, not characters: every byte is written as itself when it is printable ASCII,
// `"` and `\` behind a backslash, and every other byte (below 32, or 127 and above) as \u00HH,
// the code point of the same value. So a line is printable ASCII, and a reader that takes each
// code point as one byte gets the bytes back exactly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace jarvok {

// `bytes` as a JSON string, quotes included.
std::string jsonString(std::string_view bytes);

// One object, its fields in the order added.
class JsonObject {
 public:
  JsonObject& text(std::string_view name, std::string_view value);
  JsonObject& number(std::string_view name, std::int64_t value);
  // A mark or other count that is a whole number as a number, otherwise as its text.
  JsonObject& number(std::string_view name, float value);
  JsonObject& null(std::string_view name);
  // A decimal fraction given in units of its last digit: decimal("share", 516, 1) is 51.6.
  JsonObject& decimal(std::string_view name, std::int64_t units, int digits);
  // The object without a line end.
  std::string line() const { return body_ + "}"; }

 private:
  void key(std::string_view name);

  std::string body_ = "{";
};

}  // namespace jarvok
