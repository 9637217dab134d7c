// End-to-end runs over message numbers that pass 65535 and start again at 1: a number is newer
// than the mark when it is above it or more than 32,768 below it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/e2e_host.hpp"
#include "support/test_support.hpp"

namespace jarvok::testing {
namespace {

// The messages with these numbers, in this order (record 2 first), each a hit on SPAM.
std::vector<Message> numbered(const std::vector<int>& numbers) {
  std::vector<Message> list;
  for (const int n : numbers) list.push_back({.number = n, .title = "SPAM " + std::to_string(n)});
  return list;
}

// Both ends are included, so range(65528, 65535) gives eight numbers; a first above last gives
// none.
std::vector<int> range(int first, int last) {
  std::vector<int> numbers;
  for (int n = first; n <= last; ++n) numbers.push_back(n);
  return numbers;
}

std::vector<int> joined(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each case runs the program once on a fresh host. The walk goes from the last record backwards
// and ends at the first number that is not newer: with mark 20 it stops at record 20, although
// 65535 further back is above the mark.
TEST(Wrap, NumbersPastTheTopAreNewerThanAMarkNearIt) {
  struct Case {
    const char* name;
    std::string mark;
    std::vector<int> numbers;   // the index, record 2 first
    std::vector<int> screened;  // newest first
    std::string newMark;
  };
  // The last two cases lie on either side of the limit. 40000 - 7232 is exactly 32,768, so the
  // walk ends at the newest record, 40001 is not reached, and the mark still moves to 7232. 40000
  // - 7231 is 32,769, so both records are screened.
  const Case cases[] = {
      {"mark 65530, numbers 65528-65535 then 1-20", "65530",
       joined(range(65528, 65535), range(1, 20)),
       joined({20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1},
              {65535, 65534, 65533, 65532, 65531}),
       " 20"},
      {"mark 65535, numbers 65533-65535 then 1-3",
       "65535",
       joined(range(65533, 65535), range(1, 3)),
       {3, 2, 1},
       " 3"},
      {"mark 20 after the wrap: the walk ends at 20, not at the numbers before the wrap",
       "20",
       joined(range(65531, 65535), range(1, 25)),
       {25, 24, 23, 22, 21},
       " 25"},
      {"mark 0: every number is newer", "0", range(1, 6), {6, 5, 4, 3, 2, 1}, " 6"},
      {"numbers close together: newer means above",
       "100",
       range(95, 104),
       {104, 103, 102, 101},
       " 104"},
      {"a number exactly 32,768 below the mark is not newer", "40000", {40001, 7232}, {}, " 7232"},
      {"a number more than 32,768 below the mark is newer",
       "40000",
       {40001, 7231},
       {7231, 40001},
       " 7231"},
  };
  for (const auto& c : cases) {
    HostFolder host;
    host.standardParameters();
    host.stopList(c.mark, {"SPAM"});
    const std::vector<Message> list = numbered(c.numbers);
    host.messages(list);

    const ProcessResult result = runIn(host);

    std::string shown;
    std::string entries;
    // The console shows the numbers run together, so 3, 2, 1 becomes "321". The report entries
    // follow the same newest-first order.
    for (const int n : c.screened) {
      shown += std::to_string(n);
      for (const auto& m : list) {
        if (m.number == n) entries += reportEntry(m, subjectHit("SPAM"));
      }
    }
    // Each message hits SPAM, so the number held equals the number screened.
    const int held = static_cast<int>(c.screened.size());
    EXPECT_EQ(result.output,
              startLine() + "\r\n" + (shown.empty() ? "" : shown + "\r\n") + endLine(held))
        << c.name;
    EXPECT_EQ(host.hasReport(), held > 0) << c.name;
    if (held > 0) {
      EXPECT_EQ(maskedReport(host), reportHeader("N0CALL") + entries) << c.name;
    }
    EXPECT_EQ(host.stopListFile(), crlf({c.newMark, "SPAM"})) << c.name;
  }
}

}  // namespace
}  // namespace jarvok::testing
