/*
 * Compares the "#" lines with their exact expected text, as spacing and field order are part of
 * the format.
 */
#include "check/check_listing.hpp"

#include <gtest/gtest.h>

#include <string>

namespace jarvok {
namespace {

TEST(CheckListing, SummaryLine) {
  EXPECT_EQ(checkSummaryLine({27, 3, 1234, 1260}),
            "# screened=27 held=3 high-water=1234 new-high-water=1260");
  EXPECT_EQ(checkSummaryLine({0, 0, 0, 0}), "# screened=0 held=0 high-water=0 new-high-water=0");
  // The fifth value sets heldNotReported, which the shorter lists above leave at 0.
  EXPECT_EQ(checkSummaryLine({27, 3, 1234, 1260, 2}),
            "# screened=27 held=3 high-water=1234 new-high-water=1260 held-not-reported=2");
}

TEST(CheckListing, HeldNotReportedLine) {
  IndexRecord r;
  r.number = 1260;
  r.numberDigits = "1260";
  r.toAddress = "ALL";
  r.fromCall = "N9SPM";
  // The control byte must come out as the four characters \x01 inside the quotes.
  r.title = "Cheap\x01";
  EXPECT_EQ(heldNotReportedLine(r),
            R"(# held, not yet reported: 1260 FROM="N9SPM" TO="ALL" TITLE="Cheap\x01")");
}

}  // namespace
}  // namespace jarvok
