#include "base/message_number.hpp"

#include <gtest/gtest.h>

namespace jarvok {
namespace {

struct WrapCase {
  const char* name;
  int number;
  double mark;
  bool newer;
  bool belowUnwrapped;
};

TEST(MessageNumber, NewerThanMarkAcrossTheWrap) {
  const WrapCase cases[] = {
      // Numbers close together: newer means above, as without the wrap rule.
      {"above", 101, 100, true, false},
      {"equal", 100, 100, false, false},
      {"just below", 99, 100, false, true},
      // Mark 0 (a new stop list): every message number is newer.
      {"mark 0, first message", 1, 0, true, false},
      {"mark 0, highest number", 65535, 0, true, false},
      {"mark 0, number 0", 0, 0, false, false},
      // Mark near the top: the numbers after the wrap are newer.
      {"mark 65530, 65531", 65531, 65530, true, false},
      {"mark 65530, 65535", 65535, 65530, true, false},
      {"mark 65530, 1 after the wrap", 1, 65530, true, false},
      {"mark 65530, 20 after the wrap", 20, 65530, true, false},
      {"mark 65530, 32761 more than half below", 32761, 65530, true, false},
      {"mark 65530, 32762 exactly half below", 32762, 65530, false, true},
      {"mark 65530, 65529 just below", 65529, 65530, false, true},
      {"mark 65535, 1", 1, 65535, true, false},
      // A mark just past half: only numbers far enough below count as wrapped.
      {"mark 32769, 0", 0, 32769, true, false},
      {"mark 32769, 1", 1, 32769, false, true},
      {"mark 32768, 0", 0, 32768, false, true},
      // A fractional mark (the stop list holds a real number).
      {"fraction, above", 11, 10.5, true, false},
      {"fraction, below", 10, 10.5, false, true},
      {"mark 65530.5, 32762", 32762, 65530.5, true, false},
      // A mark below 0 lets every number through (a lister's view of old messages).
      {"mark -1, number 0", 0, -1, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isNewerThanMark(c.number, c.mark), c.newer) << c.name;
    EXPECT_EQ(isBelowMarkUnwrapped(c.number, c.mark), c.belowUnwrapped) << c.name;
  }
}

}  // namespace
}  // namespace jarvok
