// The result of matching one message against the stop list.
#pragma once

namespace jarvok {

enum class Place { subject, toAddress, text };

struct Finding {
  Place place = Place::text;
  int entry = 0;         // 1-based index of the stop list entry that hit
  int textPosition = 0;  // 1-based position in the stripped text; place Text only
  friend bool operator==(const Finding&, const Finding&) = default;
};

}  // namespace jarvok
