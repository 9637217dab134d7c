/*
 * Builds both text forms from one padding helper, which widens short numbers and leaves longer
 * ones whole.
 */
#include "base/date_time.hpp"

#include <cstddef>

namespace jarvok {

namespace {

// value zero-padded to at least `width` digits.
std::string padded(int value, std::size_t width) {
  std::string digits = std::to_string(value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

}  // namespace

std::string dateText(const LocalTime& t) {
  return padded(t.month, 2) + "-" + padded(t.day, 2) + "-" + padded(t.year, 4);
}

std::string timeText(const LocalTime& t) {
  // Working in seconds since midnight lets one increment carry everywhere: 10:59:59.75 gives
  // 39599, then 39600, which splits into 11, 00 and 00.
  int seconds = t.hour * 3600 + t.minute * 60 + t.second;
  if (t.hundredths >= 50) ++seconds;
  return padded(seconds / 3600, 2) + ":" + padded(seconds / 60 % 60, 2) + ":" +
         padded(seconds % 60, 2);
}

}  // namespace jarvok
