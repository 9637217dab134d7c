/*
 * Runs matchMessage over a shared case table and one case with a NUL byte, comparing results as
 * short texts so that a failure shows place, entry and position.
 */
#include "screening/match_rule.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/match_cases.hpp"

namespace jarvok {
namespace {

// The search text stays empty, as describe leaves it out of the comparison.
Finding at(Place place, int entry, int position = 0) {
  return Finding{place, entry, position, {}};
}

std::string describe(const std::optional<Finding>& f) {
  if (!f) return "no hit";
  const char* place = f->place == Place::toAddress ? "ToAddress"
                      : f->place == Place::subject ? "Subject"
                                                   : "Text";
  return std::string(place) + " entry " + std::to_string(f->entry) + " position " +
         std::to_string(f->textPosition);
}

TEST(MatchMessage, FollowsTheRuleForEveryCase) {
  for (const auto& c : testing::matchCases()) {
    const auto found = matchMessage(c.entries, c.to, c.title, c.text);
    EXPECT_EQ(describe(found), describe(c.expected)) << "case: " << c.name;
  }
}

TEST(MatchMessage, MatchesBytesNotCharacters) {
  const std::vector<std::string> entries = {std::string("\0X", 2)};
  // NUL and x lie at offsets 2 and 3, and x folds to X, so the position is 2 + 1 = 3.
  EXPECT_EQ(describe(matchMessage(entries, "ALL", "t", std::string("ab\0x", 4))),
            describe(at(Place::text, 1, 3)));
}

}  // namespace
}  // namespace jarvok
