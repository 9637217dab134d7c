// The result of matching one message against the stop list.
#pragma once

#include <string_view>

namespace jarvok {

enum class Place { subject, toAddress, text };

struct Finding {
  Place place = Place::text;
  int entry = 0;         // 1-based index of the stop list entry that hit
  int textPosition = 0;  // 1-based position in the stripped text; place text only
  // The entry's search text: a view of the search texts the matcher was given (match_rule) or
  // holds (StopMatcher), valid as long as they are.
  std::string_view searchText;
  friend bool operator==(const Finding&, const Finding&) = default;
};

}  // namespace jarvok
