// The hand cases of the match rule: stop lists and messages with the finding the rule gives
// (entry order before place order, To address before subject before text, the first position in
// the text, letter case folded for a-z only, bytes as bytes). The rule's tests and the stop
// matcher's tests both check every case, so the two are held to one table.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "screening/finding.hpp"

namespace jarvok::testing {

struct MatchCase {
  const char* name;
  std::vector<std::string> entries;  // the search texts, in stop list order
  std::string to;
  std::string title;
  std::string text;
  std::optional<Finding> expected;  // its search text left empty
};

const std::vector<MatchCase>& matchCases();

}  // namespace jarvok::testing
