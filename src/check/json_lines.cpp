/*
 * Builds a JSON object as text, field by field, in a single string that starts with the opening
 * brace. Each adding method first has key write the comma and the name, then appends its value and
 * returns the object, so calls can be chained. line closes a copy, which leaves the object open
 * for more fields.
 */
#include "check/json_lines.hpp"

#include <cmath>

#include "base/numbers.hpp"
#include "base/text.hpp"

namespace jarvok {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
// Whole numbers up to this are exact in a float and in every JSON reader.
constexpr float kLargestWholeNumber = 16777216.0F;

void appendEscaped(std::string& out, unsigned char byte) {
  if (byte == '"' || byte == '\\') {
    out.push_back('\\');
    out.push_back(static_cast<char>(byte));
  } else if (byte < 32 || byte > 126) {
    out.append("\\u00");
    out.push_back(kHexDigits[byte >> 4]);
    out.push_back(kHexDigits[byte & 0x0F]);
  } else {
    out.push_back(static_cast<char>(byte));
  }
}

}  // namespace

std::string jsonString(std::string_view bytes) {
  std::string out = "\"";
  // The cast matters where char is signed: a high byte would otherwise be negative.
  for (const char c : bytes) appendEscaped(out, static_cast<unsigned char>(c));
  out.push_back('"');
  return out;
}

void JsonObject::key(std::string_view name) {
  // A size of 1 is just the opening brace, so the first field gets no comma.
  if (body_.size() > 1) body_.push_back(',');
  body_ += jsonString(name);
  body_.push_back(':');
}

JsonObject& JsonObject::text(std::string_view name, std::string_view value) {
  key(name);
  body_ += jsonString(value);
  return *this;
}

JsonObject& JsonObject::number(std::string_view name, std::int64_t value) {
  key(name);
  body_ += std::to_string(value);
  return *this;
}

JsonObject& JsonObject::number(std::string_view name, float value) {
  // Infinities, NaN and fractions must not reach the integer cast below.
  if (std::isfinite(value) && std::trunc(value) == value &&
      std::fabs(value) <= kLargestWholeNumber) {
    return number(name, static_cast<std::int64_t>(value));
  }
  return text(name, trimLeading(numberText(value)));
}

JsonObject& JsonObject::decimal(std::string_view name, std::int64_t units, int digits) {
  key(name);
  if (units < 0) {
    body_.push_back('-');
    units = -units;
  }
  std::string text = std::to_string(units);
  // Pads to one digit before the point: 5 units with 2 digits become "005", then "0.05". The sign
  // is already written, so it is not counted.
  if (text.size() <= static_cast<std::size_t>(digits)) {
    text.insert(0, static_cast<std::size_t>(digits) + 1 - text.size(), '0');
  }
  if (digits > 0) text.insert(text.size() - static_cast<std::size_t>(digits), ".");
  body_ += text;
  return *this;
}

JsonObject& JsonObject::null(std::string_view name) {
  key(name);
  body_ += "null";
  return *this;
}

}  // namespace jarvok
