#include "check/check_listing.hpp"

#include <gtest/gtest.h>

#include <string>

namespace jarvok {
namespace {

TEST(CheckListing, SummaryLine) {
  EXPECT_EQ(checkSummaryLine({27, 3, 1234, 1260}),
            "# screened=27 held=3 high-water=1234 new-high-water=1260");
  EXPECT_EQ(checkSummaryLine({0, 0, 0, 0}), "# screened=0 held=0 high-water=0 new-high-water=0");
}

}  // namespace
}  // namespace jarvok
