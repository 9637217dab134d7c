/*
 * Checks the failure table as a whole for order and filled-in texts, then the lookup by number for
 * chosen rows and for numbers outside the table.
 */
#include "base/failure.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace jarvok {
namespace {

TEST(FailureTable, NumbersAreAscendingAndEachRowIsNamedAndDescribed) {
  int previous = 0;
  for (const FailureKind& kind : kFailureTable) {
    // Strictly greater than the previous number, starting from 0, so a duplicate, a misplaced row
    // or a number below 1 fails here.
    EXPECT_GT(kind.number, previous) << kind.name;
    EXPECT_FALSE(kind.name.empty()) << kind.number;
    EXPECT_FALSE(kind.description.empty()) << kind.number;
    previous = kind.number;
  }
}

TEST(FailureTable, LooksUpEachNumberAndNamesAnUnknownOne) {
  struct Case {
    int number;
    std::string_view name;
    std::string_view description;
  };
  // The last two numbers, 0 and 1054, have no row: the lookup must hand the number back unchanged
  // with the fallback texts.
  const Case cases[] = {
      {failure::kIllegalFunctionCall, "illegal function call", "argument out of range"},
      {failure::kFileNotFound, "file not found", "file not found"},
      {failure::kDeviceUnavailable, "device unavailable", "drive not mapped"},
      {failure::kPathNotFound, "path not found", "path not found"},
      {0, "unknown failure", "unknown failure"},
      {54 + 1000, "unknown failure", "unknown failure"},
  };
  for (const auto& c : cases) {
    const FailureKind kind = failureKind(c.number);
    EXPECT_EQ(kind.number, c.number);
    EXPECT_EQ(kind.name, c.name) << c.number;
    EXPECT_EQ(kind.description, c.description) << c.number;
  }
}

}  // namespace
}  // namespace jarvok
