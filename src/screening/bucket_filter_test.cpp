// The bucket filter must never miss the anchor of an occurrence, and its two kernels must give
// the same candidates. The matcher's agreement with the rule through the filter is tested in
// stop_matcher_test.cpp.
#include "screening/bucket_filter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/filter_cases.hpp"

namespace jarvok {
namespace {

using testing::candidates;

using std::string_literals::operator""s;

// Random stop lists and texts over a small pool of bytes: letters of both cases, bytes above 127
// and those 128 below them (which the tables put together), bytes that clearing bit 5 puts
// together (` and @, { and [, _ and DEL, NUL and blank), digits, line ends; so that anchors and
// their near misses occur often. Lists of up to 99 strings, so that buckets are shared.
class FilterCases : public testing::RandomBytes {
 public:
  explicit FilterCases(std::uint64_t seed)
      : RandomBytes(seed, "aAbBiIqQzZ19 `{@[\x7f_\r\n\xE9\xC9\xFF"s + '\0') {}
  std::vector<std::string> entries() {
    std::vector<std::string> out(below(4) == 0 ? 99 : 1 + below(12));
    for (std::string& entry : out) entry = bytes(below(8) == 0 ? 1 + below(3) : 2 + below(9));
    return out;
  }
  std::string text(const std::vector<std::string>& entries) {
    return RandomBytes::text(below(300), entries);
  }
};

TEST(BucketFilter, VectorKernelGivesThePortableKernelsCandidates) {
  FilterCases random(99);
  int compared = 0;
  for (int list = 0; list < 400; ++list) {
    const auto entries = random.entries();
    const BucketFilter vector(entries, BucketFilter::Kernel::best);
    const BucketFilter portable(entries, BucketFilter::Kernel::portable);
    ASSERT_TRUE(portable.usable());
    ASSERT_FALSE(portable.vectorised());
    for (int message = 0; message < 20; ++message) {
      const std::string text = random.text(entries);
      const std::size_t from = random.below(text.size() + 1);
      ASSERT_EQ(candidates(vector, text, from), candidates(portable, text, from))
          << "list " << list << " message " << message;
      ++compared;
    }
  }
  EXPECT_GT(compared, 7000);
  if (!BucketFilter({"QZ"}).vectorised()) GTEST_SKIP() << "no vector kernel on this processor";
}

// The vector kernel's edges: texts of every length from 0 to 160 (its blocks of 64 places read 67
// bytes; then one last block ending at the end, then the last three places one by one), an
// anchor at every place of them, looked for from the start, from it and from just past it.
TEST(BucketFilter, EveryPlaceOfShortTextsIsTestedOnce) {
  const std::vector<std::string> entries = {"QZ1X", "k9", "#"};
  const BucketFilter vector(entries);
  const BucketFilter portable(entries, BucketFilter::Kernel::portable);
  for (std::size_t length = 0; length <= 160; ++length) {
    for (std::size_t place = 0; place < length; ++place) {
      std::string text(length, '.');
      const std::string& entry = entries[place % entries.size()];
      text.replace(place, std::min(entry.size(), length - place), entry);
      const auto found = candidates(portable, text);
      SCOPED_TRACE("length " + std::to_string(length) + " place " + std::to_string(place));
      if (place + entry.size() <= length) {
        EXPECT_TRUE(std::binary_search(found.begin(), found.end(), place));
      }
      for (const std::size_t from : {std::size_t{0}, place, place + 1}) {
        ASSERT_EQ(candidates(vector, text, from), candidates(portable, text, from)) << from;
      }
    }
  }
}

TEST(BucketFilter, EveryOccurrenceHoldsItsAnchorWithinReach) {
  FilterCases random(7);
  int occurrences = 0;
  for (int list = 0; list < 300; ++list) {
    const auto entries = random.entries();
    const BucketFilter filter(entries);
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
          EXPECT_LE(start + wanted.size() - place, filter.reachAheadAt(text, place));
          EXPECT_LE(filter.reachAheadAt(text, place), filter.reachAhead());
          ++occurrences;
        }
      }
    }
  }
  EXPECT_GT(occurrences, 5000);
}

TEST(BucketFilter, UsableWithAnyStopString) {
  EXPECT_FALSE(BucketFilter({}).usable());
  EXPECT_FALSE(BucketFilter({"", ""}).usable());
  EXPECT_TRUE(BucketFilter({"", "\xE9"}).usable());
  EXPECT_TRUE(BucketFilter({"Q"}).usable());
}

// A long list of rare anchors pays, as do a few of them; common bytes do not.
TEST(BucketFilter, PaysOnlyWithRareAnchors) {
  std::vector<std::string> callsigns;
  callsigns.reserve(99);
  for (int i = 0; i < 99; ++i) callsigns.push_back("QZXJ" + std::to_string(1000 + i) + " KV");
  EXPECT_TRUE(BucketFilter(callsigns).pays());
  EXPECT_TRUE(BucketFilter({"K9XYZ"}).pays());
  EXPECT_TRUE(BucketFilter({"JACKPOT", "QUIZ", "VK7VHE"}).pays());
  EXPECT_FALSE(BucketFilter({"THE", "AND", "IN ON"}).pays());
  EXPECT_FALSE(BucketFilter({"E"}).pays());
}

// Strings that begin with common bytes take their anchors elsewhere, and alike anchors share a
// bucket.
TEST(BucketFilter, AnchorsAvoidCommonBytesAndAlikeOnesShareABucket) {
  const BucketFilter filter({"THE QZX1", "THE QZX2", "AND VK7"});
  EXPECT_EQ(filter.anchorOf(0), 4u);
  EXPECT_EQ(filter.anchorOf(1), 4u);
  EXPECT_EQ(filter.bucketOf(0), filter.bucketOf(1));
  EXPECT_TRUE(candidates(filter, "THE AND THE AND THE QZ VK THE END AND THE QZX AND VK").empty());
}

}  // namespace
}  // namespace jarvok
