// Date and time text forms of a local clock reading.
//
// The forms are fixed-width and zero-padded: "MM-DD-YYYY" and "HH:MM:SS". The time is rounded to
// the nearest second and never wraps to the next day.
#pragma once

#include <string>

namespace jarvok {

// One reading of the local clock, with hundredths of a second.
struct LocalTime {
  int year = 1980;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

// "MM-DD-YYYY", zero-padded (10 characters).
std::string dateText(const LocalTime& t);
// "HH:MM:SS" rounded to the nearest second (hundredths >= 50 add one, carrying into minutes and
// hours); the hour does not wrap, so 23:59:59.50 shows "24:00:00".
std::string timeText(const LocalTime& t);

}  // namespace jarvok
