/*
 * Checks the exact text that strings and objects turn into, since scripts read these lines. One
 * test goes through strings byte class by byte class, the other chains the field methods of one
 * object.
 */
#include "check/json_lines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace jarvok {
namespace {

TEST(JsonLines, StringsAreAsciiWithEveryOtherByteAsItsCodePoint) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string json;
  };
  // The NUL case gives its length, because a string built from the bare literal would end at the
  // NUL.
  const std::vector<Case> cases = {
      {"plain", "VIAGRA", R"("VIAGRA")"},
      {"empty", "", R"("")"},
      {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
      {"line ends and tab", "a\r\n\tb", R"("a\u000d\u000a\u0009b")"},
      {"NUL inside", std::string("a\0b", 3), R"("a\u0000b")"},
      {"DEL and high bytes", "\x7F\x80\xE9\xFF", R"("\u007f\u0080\u00e9\u00ff")"},
      {"slash stays", "C:/KV", R"("C:/KV")"},
  };
  for (const Case& c : cases) EXPECT_EQ(jsonString(c.bytes), c.json) << c.name;
}

TEST(JsonLines, ObjectKeepsFieldOrderAndWritesMarksAsNumbersWhenWhole) {
  // The std::int64_t is spelled out because a plain int would fit both number overloads equally
  // well and not compile.
  const std::string line = JsonObject()
                               .text("type", "summary")
                               .number("screened", std::int64_t{27})
                               .number("high_water", 1234.0F)
                               .number("odd_mark", 12.5F)
                               .null("pos")
                               .line();
  EXPECT_EQ(line,
            R"({"type":"summary","screened":27,"high_water":1234,"odd_mark":"12.5","pos":null})");
  EXPECT_EQ(JsonObject().line(), "{}");
}

}  // namespace
}  // namespace jarvok
