// The pair filter must never miss the anchor of an occurrence, and its two kernels must give the
// same candidates. The matcher's agreement with the rule through the filter is tested in
// stop_matcher_test.cpp.
#include "screening/pair_filter.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/filter_cases.hpp"

namespace jarvok {
namespace {

using testing::candidates;

using std::string_literals::operator""s;

// Random stop lists and texts over a small pool of bytes (letters of both cases, digits, blanks,
// line ends, bytes above 127, NUL), so that anchors occur often.
class FilterCases : public testing::RandomBytes {
 public:
  explicit FilterCases(std::uint64_t seed)
      : RandomBytes(seed, "aAbBqQzZ19 %\r\n\xE9\xC9\xFF"s + '\0') {}
  std::vector<std::string> entries() {
    std::vector<std::string> out(1 + below(12));
    for (std::string& entry : out) entry = bytes(below(8) == 0 ? 1 : 2 + below(6));
    return out;
  }
  std::string text(const std::vector<std::string>& entries) {
    return RandomBytes::text(below(200), entries);
  }
};

TEST(PairFilter, VectorKernelGivesThePortableKernelsCandidates) {
  FilterCases random(99);
  int compared = 0;
  for (int list = 0; list < 400; ++list) {
    const auto entries = random.entries();
    const PairFilter vector(entries, PairFilter::Kernel::best);
    const PairFilter portable(entries, PairFilter::Kernel::portable);
    ASSERT_EQ(vector.usable(), portable.usable());
    ASSERT_FALSE(portable.vectorised());
    if (!vector.usable()) continue;
    for (int message = 0; message < 20; ++message) {
      const std::string text = random.text(entries);
      const std::size_t from = random.below(text.size() + 1);
      ASSERT_EQ(candidates(vector, text, from), candidates(portable, text, from))
          << "list " << list << " message " << message;
      ++compared;
    }
  }
  EXPECT_GT(compared, 2000);
  if (!PairFilter({"QZ"}).vectorised()) GTEST_SKIP() << "no vector kernel on this processor";
}

TEST(PairFilter, EveryOccurrenceHoldsItsAnchorWithinReach) {
  FilterCases random(7);
  int occurrences = 0;
  for (int list = 0; list < 300; ++list) {
    const auto entries = random.entries();
    const PairFilter filter(entries);
    if (!filter.usable()) continue;
    for (int message = 0; message < 20; ++message) {
      const std::string text = random.text(entries);
      const auto found = candidates(filter, text);
      const std::string folded = testing::upperAscii(text);
      for (std::size_t e = 0; e < entries.size(); ++e) {
        const std::string wanted = testing::upperAscii(entries[e]);
        for (std::size_t start = folded.find(wanted); start != std::string::npos;
             start = folded.find(wanted, start + 1)) {
          const std::size_t place = start + filter.anchorOf(e);
          SCOPED_TRACE("list " + std::to_string(list) + " entry " + std::to_string(e) + " at " +
                       std::to_string(start));
          EXPECT_TRUE(std::binary_search(found.begin(), found.end(), place));
          EXPECT_LE(place - start, filter.reachBack());
          EXPECT_LE(start + wanted.size() - place, filter.reachAhead());
          ++occurrences;
        }
      }
    }
  }
  EXPECT_GT(occurrences, 3000);
}

TEST(PairFilter, UsableOnlyWithAnchorsOfBytesUpTo127) {
  struct Case {
    const char* name;
    std::vector<std::string> entries;
    bool usable;
  };
  const std::vector<Case> cases = {
      {"no entries", {}, false},
      {"only empty entries", {"", ""}, false},
      {"a pair of plain bytes", {"", "K9XYZ"}, true},
      {"one byte", {"Q"}, true},
      {"a pair beside bytes above 127", {"\xE9Q1\xFF"}, true},
      {"only bytes above 127", {"K9XYZ", "\xE9\xC9"}, false},
      {"one byte above 127", {"\x80"}, false},
      {"a pair split by bytes above 127",
       {"A\xE9"
        "B\xFF"
        "C"},
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PairFilter(c.entries).usable(), c.usable) << c.name;
  }
}

TEST(PairFilter, PaysOnlyWithRareAnchors) {
  EXPECT_TRUE(PairFilter({"K9XYZ"}).pays());
  EXPECT_TRUE(PairFilter({"JACKPOT", "QUIZ"}).pays());
  EXPECT_FALSE(PairFilter({"THE", "AND", "IN ON"}).pays());
  EXPECT_FALSE(PairFilter({"E"}).pays());
}

// The places of a text the filter passes for strings that begin with common pairs: few, as the
// anchors are taken elsewhere in them.
TEST(PairFilter, AnchorsAvoidCommonPairs) {
  const PairFilter filter({"THEY", "INFO", "ANDY"});
  EXPECT_NE(filter.anchorOf(0), 0u);
  EXPECT_NE(filter.anchorOf(1), 0u);
  EXPECT_NE(filter.anchorOf(2), 0u);
  const std::string text = "THE AND IN THE END AND IN THE END ";
  EXPECT_TRUE(candidates(filter, text).empty());
}

}  // namespace
}  // namespace jarvok
