#include "screening/match_rule.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace jarvok {
namespace {

struct MatchCase {
  const char* name;
  std::vector<std::string> entries;
  std::string to;
  std::string title;
  std::string text;
  std::optional<Finding> expected;
};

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

const MatchCase kCases[] = {
    {"no entries", {}, "ALL", "Hello", "some text", std::nullopt},
    {"nothing occurs", {"FOO", "BAR"}, "ALL", "Hello", "some text", std::nullopt},
    {"text hit gives its first position",
     {"lo"},
     "ALL",
     "Hi",
     "hello, hello",
     at(Place::text, 1, 4)},
    {"hit at the very start of the text", {"HE"}, "ALL", "Hi", "hello", at(Place::text, 1, 1)},
    {"hit at the very end of the text", {"LO"}, "ALL", "Hi", "hello", at(Place::text, 1, 4)},
    {"subject hit", {"win"}, "ALL", "You WIN", "text", at(Place::subject, 1)},
    {"to address hit", {"sale"}, "SALES", "Hi", "text", at(Place::toAddress, 1)},
    {"to address before subject", {"SALE"}, "SALES", "big sale", "sale", at(Place::toAddress, 1)},
    {"subject before text", {"SALE"}, "ALL", "big sale", "sale", at(Place::subject, 1)},
    {"entry order beats place order",
     {"CASH", "FREE"},
     "FREE",
     "free",
     "send cash",
     at(Place::text, 1, 6)},
    {"later entry hits when earlier ones do not",
     {"XYZ", "ABC", "ABC"},
     "ALL",
     "abc",
     "",
     at(Place::subject, 2)},
    {"entry 1 in the text beats entry 2 in the subject",
     {"MONEY", "OFFER"},
     "ALL",
     "An offer",
     "easy money",
     at(Place::text, 1, 6)},
    {"empty entry never matches", {"", "B"}, "ALL", "b", "text", at(Place::subject, 2)},
    {"only empty entries", {"", ""}, "", "", "", std::nullopt},
    {"blanks kept by percent padding are part of the string",
     {" HAM "},
     "ALL",
     "HAMBURG",
     "ham radio, a ham here",
     at(Place::text, 1, 13)},
    {"padded string not found without its blanks", {" HAM "}, "ALL", "HAM", "HAM", std::nullopt},
    {"case folded on both sides", {"vIaGrA"}, "ALL", "x", "Buy ViAgRa", at(Place::text, 1, 5)},
    {"bytes above 127 are not folded",
     {"\xe9t\xe9"},
     "ALL",
     "\xc9T\xc9",
     "\xe9T\xe9",
     at(Place::text, 1, 1)},
    {"an upper-case byte above 127 does not match its lower-case form",
     {"\xe9"},
     "ALL",
     "\xc9",
     "\xc9",
     std::nullopt},
    {"no word boundaries", {"CALL"}, "ALL", "x", "CALLSIGN", at(Place::text, 1, 1)},
    {"no wildcards", {"A*C"}, "ALL", "ABC", "ABC", std::nullopt},
    {"string longer than every field",
     {"LONGER THAN ALL"},
     "ALL",
     "LONGER",
     "LONGER THAN",
     std::nullopt},
    {"empty fields never hold a non-empty string", {"A"}, "", "", "", std::nullopt},
    {"string spans a line end in the text",
     {"END\r\nNEXT"},
     "ALL",
     "x",
     "the end\r\nnext line",
     at(Place::text, 1, 5)},
};

TEST(MatchMessage, FollowsTheRuleForEveryCase) {
  for (const auto& c : kCases) {
    const auto found = matchMessage(c.entries, c.to, c.title, c.text);
    EXPECT_EQ(describe(found), describe(c.expected)) << "case: " << c.name;
  }
}

TEST(MatchMessage, MatchesBytesNotCharacters) {
  const std::vector<std::string> entries = {std::string("\0X", 2)};
  EXPECT_EQ(describe(matchMessage(entries, "ALL", "t", std::string("ab\0x", 4))),
            describe(at(Place::text, 1, 3)));
}

}  // namespace
}  // namespace jarvok
