#include "screening/screening_pass.hpp"

#include <gtest/gtest.h>

#include <string>

namespace jarvok {
namespace {

const char* verdictName(RecordVerdict v) {
  switch (v) {
    case RecordVerdict::passOverStatus:
      return "passOverStatus";
    case RecordVerdict::endOfWalk:
      return "endOfWalk";
    case RecordVerdict::passOverSysop:
      return "passOverSysop";
    case RecordVerdict::passOverHeld:
      return "passOverHeld";
    case RecordVerdict::screen:
      return "screen";
  }
  return "?";
}

IndexRecord recordWith(int number, int status, std::string from) {
  IndexRecord r;
  r.number = number;
  r.numberDigits = std::to_string(number);
  r.status = status;
  r.fromCall = std::move(from);
  return r;
}

TEST(ClassifyRecord, AppliesTheRecordTestsInTheirOrder) {
  struct Case {
    const char* name;
    IndexRecord record;
    float lastScreened;
    RecordVerdict expected;
  };
  const Case cases[] = {
      {"new message", recordWith(236, 0, "K1ABC"), 234, RecordVerdict::screen},
      {"status 32 is screened", recordWith(236, 32, "K1ABC"), 234, RecordVerdict::screen},
      {"status 33 is held already", recordWith(236, 33, "K1ABC"), 234, RecordVerdict::passOverHeld},
      {"status 34 passes over", recordWith(236, 34, "K1ABC"), 234, RecordVerdict::passOverStatus},
      {"status 255 passes over", recordWith(236, 255, "K1ABC"), 234, RecordVerdict::passOverStatus},
      {"status above 33 is tested before the number", recordWith(100, 40, "N0CALL"), 234,
       RecordVerdict::passOverStatus},
      {"the number equal to lastScreened ends the walk", recordWith(234, 0, "K1ABC"), 234,
       RecordVerdict::endOfWalk},
      {"an older number ends the walk", recordWith(12, 0, "K1ABC"), 234, RecordVerdict::endOfWalk},
      {"the number is tested before the sender", recordWith(234, 0, "N0CALL"), 234,
       RecordVerdict::endOfWalk},
      {"the number is tested before the hold", recordWith(234, 1, "K1ABC"), 234,
       RecordVerdict::endOfWalk},
      {"one above lastScreened is new", recordWith(235, 0, "K1ABC"), 234, RecordVerdict::screen},
      {"a fractional lastScreened", recordWith(235, 0, "K1ABC"), 234.5f, RecordVerdict::screen},
      {"message 65535", recordWith(65535, 0, "K1ABC"), 65534, RecordVerdict::screen},
      {"from the sysop", recordWith(236, 0, "N0CALL"), 234, RecordVerdict::passOverSysop},
      {"the sender is tested before the hold", recordWith(236, 1, "N0CALL"), 234,
       RecordVerdict::passOverSysop},
      {"a lower-case form of the sysop's call is screened", recordWith(236, 0, "n0call"), 234,
       RecordVerdict::screen},
      {"a longer call holding the sysop's is screened", recordWith(236, 0, "N0CALLX"), 234,
       RecordVerdict::screen},
      {"a call with a trailing blank is screened", recordWith(236, 0, "N0CAL "), 234,
       RecordVerdict::screen},
      {"already held", recordWith(236, 1, "K1ABC"), 234, RecordVerdict::passOverHeld},
      {"lastScreened below 0 lets number 0 through", recordWith(0, 0, "K1ABC"), -1,
       RecordVerdict::screen},
      {"lastScreened 0 ends at number 0", recordWith(0, 0, "K1ABC"), 0, RecordVerdict::endOfWalk},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(verdictName(classifyRecord(c.record, c.lastScreened, "N0CALL")),
                 verdictName(c.expected))
        << "case: " << c.name;
  }
}

TEST(ClassifyRecord, AnEmptySysopCallMatchesAnEmptySender) {
  EXPECT_EQ(classifyRecord(recordWith(5, 0, ""), 0, ""), RecordVerdict::passOverSysop);
  EXPECT_EQ(classifyRecord(recordWith(5, 0, "K1ABC"), 0, ""), RecordVerdict::screen);
}

TEST(ClassifyRecord, OnlyAStatusAbove33KeepsARecordFromTheHighWaterStep) {
  EXPECT_FALSE(reachesHighWaterStep(RecordVerdict::passOverStatus));
  for (auto v : {RecordVerdict::endOfWalk, RecordVerdict::passOverSysop,
                 RecordVerdict::passOverHeld, RecordVerdict::screen}) {
    EXPECT_TRUE(reachesHighWaterStep(v)) << verdictName(v);
  }
}

}  // namespace
}  // namespace jarvok
