// The stop matcher must give exactly what the entry-by-entry rule gives: tricky hand cases with
// their expected findings, then many seeded random stop lists and messages compared with
// matchMessage.
#include "screening/stop_matcher.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "screening/match_rule.hpp"
#include "support/match_cases.hpp"

namespace jarvok {
namespace {

std::string shown(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 32 && b < 127 && b != '\\' && b != '"') {
      out += c;
    } else {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out + "\"";
}

std::string shown(const std::optional<Finding>& finding) {
  if (!finding) return "no hit";
  const char* place = finding->place == Place::toAddress ? "ToAddress"
                      : finding->place == Place::subject ? "Subject"
                                                         : "Text";
  return std::string(place) + " entry " + std::to_string(finding->entry) + " position " +
         std::to_string(finding->textPosition);
}

std::string shown(const std::vector<std::string>& entries) {
  std::string out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out += "  " + std::to_string(i + 1) + ": " + shown(entries[i]) + "\n";
  }
  return out;
}

Finding at(Place place, int entry, int textPosition = 0) {
  return {place, entry, textPosition, {}};
}

using std::string_literals::operator""s;

constexpr std::array<StopMatcher::Reading, 8> kReadings = {
    StopMatcher::Reading::best,           StopMatcher::Reading::vectorFilter,
    StopMatcher::Reading::portableFilter, StopMatcher::Reading::automatonOnly,
    StopMatcher::Reading::gramFilter,     StopMatcher::Reading::portableGramFilter,
    StopMatcher::Reading::bucketFilter,   StopMatcher::Reading::portableBucketFilter};

const char* nameOf(StopMatcher::Reading reading) {
  switch (reading) {
    case StopMatcher::Reading::best:
      return "best";
    case StopMatcher::Reading::vectorFilter:
      return "vector filter";
    case StopMatcher::Reading::portableFilter:
      return "portable filter";
    case StopMatcher::Reading::automatonOnly:
      return "automaton only";
    case StopMatcher::Reading::gramFilter:
      return "gram filter";
    case StopMatcher::Reading::portableGramFilter:
      return "portable gram filter";
    case StopMatcher::Reading::bucketFilter:
      return "bucket filter";
    case StopMatcher::Reading::portableBucketFilter:
      return "portable bucket filter";
  }
  return "?";
}

TEST(StopMatcher, HandCasesGiveTheRulesFinding) {
  for (const testing::MatchCase& c : testing::matchCases()) {
    const auto rule = matchMessage(c.entries, c.to, c.title, c.text);
    EXPECT_EQ(shown(rule), shown(c.expected)) << c.name;
    for (const StopMatcher::Reading reading : kReadings) {
      SCOPED_TRACE(std::string(c.name) + ", " + nameOf(reading));
      const StopMatcher matcher(c.entries, reading);
      EXPECT_TRUE(matcher.usesAutomaton());
      const auto got = matcher.match(c.to, c.title, c.text);
      EXPECT_EQ(shown(got), shown(c.expected));
      // Each finding names the search text of the entry that hit.
      for (const auto& found : {got, rule}) {
        if (!found) continue;
        EXPECT_EQ(found->searchText, c.entries.at(static_cast<std::size_t>(found->entry - 1)));
      }
    }
  }
}

// The matcher's findings view its own search texts, so they outlive the list it was made from.
TEST(StopMatcher, AFindingsSearchTextOutlivesTheListTheMatcherWasMadeFrom) {
  auto entries = std::make_unique<std::vector<std::string>>(
      std::vector<std::string>{"first entry of some length", "second entry of some length"});
  const StopMatcher matcher(*entries);
  entries.reset();
  const auto found = matcher.match("", "", "a SECOND ENTRY OF SOME LENGTH here");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->entry, 2);
  EXPECT_EQ(found->searchText, "second entry of some length");
}

// Long texts are read in several lanes side by side; these put entries at the lanes' edges (a
// text of 1003 bytes is read as six lanes of 167 bytes and 1 byte left over).
TEST(StopMatcher, LongTextsGiveTheRulesFinding) {
  struct LongCase {
    const char* name;
    std::vector<std::pair<std::size_t, std::string>> planted;  // 0-based offset, bytes
    std::optional<Finding> expected;
  };
  const std::vector<std::string> entries = {"LOWEST", "MIDDLE", "HIGH"};
  const std::vector<LongCase> cases = {
      {"no hit", {}, std::nullopt},
      {"entry across the first lane edge", {{164, "middle"}}, at(Place::text, 2, 165)},
      {"entry ending on a lane's first byte", {{331, "HIGH"}}, at(Place::text, 3, 332)},
      {"lowest entry only in the last lane",
       {{10, "HIGH"}, {900, "Lowest"}},
       at(Place::text, 1, 901)},
      {"the earlier of two lanes holding the winner",
       {{5, "HIGH"}, {700, "MIDDLE"}, {400, "MIDDLE"}},
       at(Place::text, 2, 401)},
      {"two occurrences in one lane", {{320, "HIGH"}, {200, "HIGH"}}, at(Place::text, 3, 201)},
      {"hit ending on the byte after the last whole lane",
       {{999, "HIGH"}},
       at(Place::text, 3, 1000)},
      {"lowest entry in the first lane and later",
       {{900, "LOWEST"}, {100, "LOWEST"}},
       at(Place::text, 1, 101)},
  };
  const StopMatcher matcher(entries);
  for (const LongCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text(1003, '.');
    for (const auto& [offset, bytes] : c.planted) text.replace(offset, bytes.size(), bytes);
    EXPECT_EQ(shown(matcher.match("ALL", "title", text)), shown(c.expected));
    EXPECT_EQ(shown(matchMessage(entries, "ALL", "title", text)), shown(c.expected));
  }
}

TEST(StopMatcher, OneMatcherServesManyMessages) {
  const StopMatcher matcher({"", "SPAM", "K9XYZ", " HAM "});
  EXPECT_EQ(shown(matcher.match("ALL", "news", "no hits here")), shown(std::nullopt));
  EXPECT_EQ(shown(matcher.match("k9xyz", "spam", "")), shown(at(Place::subject, 2)));
  EXPECT_EQ(shown(matcher.match("", "", "to k9xyz")), shown(at(Place::text, 3, 4)));
  EXPECT_EQ(shown(matcher.match("ALL", "news", "no hits here")), shown(std::nullopt));
  EXPECT_EQ(shown(matcher.match("K9XYZ", "", "a ham b")), shown(at(Place::toAddress, 3)));
  EXPECT_EQ(shown(matcher.match("", "", "a ham b")), shown(at(Place::text, 4, 2)));
}

// Seeded random stop lists over a few bytes, so that entries share prefixes, overlap, repeat
// and occur often, and messages built from the same bytes with entries planted in them.
class RandomCases {
 public:
  explicit RandomCases(std::uint64_t seed) : random_(seed) {}

  std::size_t below(std::size_t n) { return static_cast<std::size_t>(random_() % n); }
  bool chance(unsigned percent) { return below(100) < percent; }

  void pickAlphabet() {
    static const std::string kPool = "aAbBcCdDzZ %\xE9\xC9\xFF\r\n"s + '\0';
    alphabet_.clear();
    const std::size_t size = 3 + below(10);
    while (alphabet_.size() < size) {
      const char c = kPool[below(kPool.size())];
      if (alphabet_.find(c) == std::string::npos) alphabet_ += c;
    }
  }

  std::string text(std::size_t maxLength) {
    std::string out;
    const std::size_t length = below(maxLength + 1);
    for (std::size_t i = 0; i < length; ++i) out += alphabet_[below(alphabet_.size())];
    return out;
  }

  std::string caseFlipped(std::string s) {
    for (char& c : s) {
      if (chance(50)) {
        if (c >= 'a' && c <= 'z')
          c = static_cast<char>(c - 32);
        else if (c >= 'A' && c <= 'Z')
          c = static_cast<char>(c + 32);
      }
    }
    return s;
  }

  std::vector<std::string> entries() {
    const std::size_t count = chance(10) ? 95 + below(6) : below(13);
    std::vector<std::string> out;
    while (out.size() < count) {
      const std::size_t kind = below(100);
      if (kind < 10) {
        out.emplace_back();
      } else if (kind < 25 && !out.empty()) {
        out.push_back(caseFlipped(out[below(out.size())]));  // repeated entry
      } else if (kind < 45 && !out.empty()) {
        const std::string& base = out[below(out.size())];  // prefix, suffix or extension
        const std::size_t cut = base.empty() ? 0 : below(base.size() + 1);
        const std::size_t how = below(3);
        out.push_back(how == 0   ? base.substr(0, cut)
                      : how == 1 ? base.substr(cut)
                                 : base + text(3));
      } else {
        std::string fresh = text(6);
        while (fresh.size() < 2) fresh += alphabet_[below(alphabet_.size())];
        out.push_back(fresh);
      }
    }
    return out;
  }

  // A field of up to `maxLength` random bytes, sometimes with an entry planted in it.
  std::string field(std::size_t maxLength, const std::vector<std::string>& entries) {
    std::string out = text(maxLength);
    if (!entries.empty() && chance(25)) {
      out.insert(below(out.size() + 1), caseFlipped(entries[below(entries.size())]));
    }
    return out;
  }

 private:
  std::mt19937_64 random_;
  std::string alphabet_;
};

// Every way of reading a text, with each filter made wherever it can be (also where it would not
// pay), gives the rule's finding.
TEST(StopMatcher, AgreesWithTheRuleOnSeededRandomCases) {
  RandomCases random(20240611);
  int mismatches = 0;
  int calls = 0;
  int filtered = 0;               // lists read through the pair filter
  int gramFiltered = 0;           // lists read through the gram filter
  int bucketFiltered = 0;         // lists read through the bucket filter
  std::array<int, 4> outcomes{};  // no hit, To address, subject, text
  for (int list = 0; list < 1500 && mismatches < 5; ++list) {
    random.pickAlphabet();
    const std::vector<std::string> entries = random.entries();
    const StopMatcher best(entries, StopMatcher::Reading::best);
    const StopMatcher vector(entries, StopMatcher::Reading::vectorFilter);
    const StopMatcher portable(entries, StopMatcher::Reading::portableFilter);
    const StopMatcher automaton(entries, StopMatcher::Reading::automatonOnly);
    const StopMatcher grams(entries, StopMatcher::Reading::gramFilter);
    const StopMatcher portableGrams(entries, StopMatcher::Reading::portableGramFilter);
    const StopMatcher buckets(entries, StopMatcher::Reading::bucketFilter);
    const StopMatcher portableBuckets(entries, StopMatcher::Reading::portableBucketFilter);
    ASSERT_TRUE(automaton.usesAutomaton());
    ASSERT_FALSE(automaton.usesFilter());
    filtered += portable.usesFilter();
    gramFiltered += portableGrams.usesGramFilter();
    bucketFiltered += portableBuckets.usesBucketFilter();
    for (int message = 0; message < 30; ++message) {
      const std::string to = random.field(6, entries);
      const std::string title = random.field(20, entries);
      const std::string text = random.field(random.chance(30) ? 2000 : 100, entries);
      const auto expected = matchMessage(entries, to, title, text);
      ++calls;
      ++outcomes[!expected                             ? 0
                 : expected->place == Place::toAddress ? 1
                 : expected->place == Place::subject   ? 2
                                                       : 3];
      for (const StopMatcher* matcher : {&best, &vector, &portable, &automaton, &grams,
                                         &portableGrams, &buckets, &portableBuckets}) {
        const auto got = matcher->match(to, title, text);
        const bool sameText = !got || !expected || got->searchText == expected->searchText;
        if (shown(got) == shown(expected) && sameText) continue;
        ++mismatches;
        ADD_FAILURE() << "list " << list << " message " << message << "\nentries:\n"
                      << shown(entries) << "to " << shown(to) << "\ntitle " << shown(title)
                      << "\ntext " << shown(text) << "\nmatcher: " << shown(got)
                      << "\nrule:    " << shown(expected);
      }
    }
  }
  // The cases must reach every outcome in good number, or they prove little; and the filter
  // must have been in use for many lists.
  for (const int count : outcomes) EXPECT_GT(count, calls / 10);
  EXPECT_GT(filtered, 500);
  EXPECT_GT(gramFiltered, 100);
  EXPECT_GT(bucketFiltered, 1000);
}

// Long stop lists, their shortest strings of three or four bytes (for the gram filter a gram of
// three bytes and any fourth, or a gram of four; for the bucket filter an anchor shorter than its
// four bytes, or a whole one): bytes that only the filters put together (NUL and blank, @ and `,
// [ and {), letters in both cases, texts of every length around the kernels' 32 places and long
// ones with many strings planted.
TEST(StopMatcher, GramAndBucketFiltersAgreeWithTheRuleOnLongStopLists) {
  std::mt19937_64 random(20261225);
  const std::string alphabet = std::string("ABab @`[{\0\x7f\xe9.", 13) + "QZqz09";
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const auto bytes = [&](std::size_t length) {
    std::string s;
    for (std::size_t i = 0; i < length; ++i) s += alphabet[pick(alphabet.size())];
    return s;
  };
  int mismatches = 0;
  int hits = 0;
  int gramLists = 0;
  int bucketLists = 0;
  for (int list = 0; list < 300 && mismatches < 5; ++list) {
    std::vector<std::string> entries;
    const std::size_t count = list % 3 == 0 ? 99 : 1 + pick(20);
    const std::size_t shortest = 3 + static_cast<std::size_t>(list % 5) % 2;
    for (std::size_t i = 0; i < count; ++i) entries.push_back(bytes(shortest + pick(9)));
    const StopMatcher automaton(entries, StopMatcher::Reading::automatonOnly);
    const StopMatcher best(entries, StopMatcher::Reading::best);
    const StopMatcher grams(entries, StopMatcher::Reading::gramFilter);
    const StopMatcher portable(entries, StopMatcher::Reading::portableGramFilter);
    const StopMatcher buckets(entries, StopMatcher::Reading::bucketFilter);
    const StopMatcher portableBuckets(entries, StopMatcher::Reading::portableBucketFilter);
    ASSERT_TRUE(portable.usesGramFilter());
    ASSERT_TRUE(portableBuckets.usesBucketFilter());
    ASSERT_TRUE(automaton.usesAutomaton());
    gramLists += grams.usesGramFilter() && GramFilter(entries).vectorised();
    bucketLists += buckets.usesBucketFilter() && BucketFilter(entries).vectorised();
    for (int message = 0; message < 20; ++message) {
      const std::size_t length = message < 10 ? 60 + pick(80) : pick(4000);
      std::string text = bytes(length);
      for (std::size_t planted = pick(4); planted > 0 && !text.empty(); --planted) {
        std::string entry = entries[pick(entries.size())];
        for (char& c : entry) {
          if (std::isalpha(static_cast<unsigned char>(c)) && pick(2) == 0) c ^= 0x20;
        }
        const std::size_t at = pick(text.size());
        text.replace(at, std::min(entry.size(), text.size() - at), entry);
      }
      const auto expected = matchMessage(entries, "TO", "TITLE", text);
      hits += expected.has_value();
      for (const StopMatcher* matcher :
           {&automaton, &best, &grams, &portable, &buckets, &portableBuckets}) {
        const auto got = matcher->match("TO", "TITLE", text);
        if (shown(got) == shown(expected)) continue;
        ++mismatches;
        ADD_FAILURE() << "list " << list << " message " << message << "\nentries:\n"
                      << shown(entries) << "text " << shown(text) << "\nmatcher: " << shown(got)
                      << "\nrule:    " << shown(expected);
      }
    }
  }
  EXPECT_GT(hits, 1000);
  EXPECT_LT(hits, 5500) << "too few texts without a hit";
  EXPECT_GT(gramLists, 0) << "the gram filter's vector kernel was never used";
  EXPECT_GT(bucketLists, 0) << "the bucket filter's vector kernel was never used";
}

// The pair filter's edges: a text is read through it from 64 bytes on, 16 places at a time with
// the vector kernel, the last places one by one.
TEST(StopMatcher, FilteredTextsGiveTheRulesFinding) {
  struct FilterCase {
    const char* name;
    std::vector<std::string> entries;
    std::size_t length;                                        // of the text, of dots
    std::vector<std::pair<std::size_t, std::string>> planted;  // 0-based offset, bytes
  };
  const std::vector<FilterCase> cases = {
      {"no hit", {"QZ", "K9XYZ"}, 200, {}},
      {"hit on the first bytes", {"QZ", "K9XYZ"}, 200, {{0, "qz"}}},
      {"hit on the last bytes", {"QZ", "K9XYZ"}, 200, {{198, "Qz"}}},
      {"hit on the last bytes of a text of whole blocks", {"K9XYZ"}, 128, {{123, "k9xyz"}}},
      {"anchor pair across two blocks", {"QZ"}, 100, {{15, "QZ"}}},
      {"anchor pair across the last block and the rest", {"QZ"}, 100, {{63, "QZ"}}},
      {"one-byte string first", {"JACK", "#"}, 90, {{0, "#"}}},
      {"one-byte string last", {"JACK", "#"}, 90, {{89, "#"}}},
      {"one-byte string on a block edge", {"#"}, 90, {{16, "#"}, {31, "#"}}},
      {"one-byte letter in either case", {"x", "JACK"}, 90, {{40, "jacX"}}},
      {"string longer than the text", {std::string(120, 'Q')}, 100, {{0, std::string(100, 'q')}}},
      {"string longer than the rest of the text", {"QZQZQZQZ"}, 100, {{95, "QZQZQ"}}},
      {"anchor far into a long string",
       {"THE THE THE THE QZ"},
       300,
       {{100, "the the the the "}, {282, "THE THE THE THE Qz"}}},
      {"lower entry after a higher one", {"QZ", "K9XYZ"}, 300, {{70, "K9XYZ"}, {250, "QZ"}}},
      {"windows that join", {"QZ1", "ZQ2"}, 300, {{100, "QZQZQZQZQ2"}, {112, "QZ1"}}},
      {"many candidates, so the automaton reads on alone",
       {"QZX"},
       2000,
       {{0, std::string(1500, 'Q') + "Z" + std::string(400, 'Q') + "ZX"}}},
  };
  for (const FilterCase& c : cases) {
    std::string text(c.length, '.');
    for (const auto& [offset, bytes] : c.planted) text.replace(offset, bytes.size(), bytes);
    text.resize(c.length);
    const auto expected = matchMessage(c.entries, "ALL", "title", text);
    for (const StopMatcher::Reading reading : kReadings) {
      SCOPED_TRACE(std::string(c.name) + ", " + nameOf(reading));
      const StopMatcher matcher(c.entries, reading);
      const bool gramReading = reading == StopMatcher::Reading::gramFilter ||
                               reading == StopMatcher::Reading::portableGramFilter;
      const bool bestFilters =
          (BucketFilter(c.entries).pays() && BucketFilter(c.entries).vectorised()) ||
          (PairFilter(c.entries).pays() && PairFilter(c.entries).vectorised());
      EXPECT_EQ(matcher.usesFilter(), reading == StopMatcher::Reading::best ? bestFilters
                                      : gramReading
                                          ? GramFilter(c.entries).usable()
                                          : reading != StopMatcher::Reading::automatonOnly);
      EXPECT_EQ(shown(matcher.match("ALL", "title", text)), shown(expected));
    }
  }
}

// A filter whose candidates come thick in the texts of a run is left off for the texts after
// them, which are then read in lanes with the same findings; one whose candidates are rare stays.
TEST(StopMatcher, AFilterLeftOffAfterThickCandidatesGivesTheSameFindings) {
  std::vector<std::string> entries;
  entries.reserve(99);
  for (int i = 0; i < 99; ++i) entries.push_back("QZXJ" + std::to_string(1000 + i) + " KV");
  std::string thick;
  for (int i = 0; i < 40; ++i) thick += "some words and a QZXJ here, ";
  const std::string sparse = std::string(1000, 'x') + " QZXJ1098 KV";
  for (const StopMatcher::Reading reading :
       {StopMatcher::Reading::best, StopMatcher::Reading::portableBucketFilter}) {
    SCOPED_TRACE(nameOf(reading));
    const StopMatcher rare(entries, reading);
    const StopMatcher common(entries, reading);
    ASSERT_TRUE(common.usesBucketFilter());
    for (int message = 0; message < 2000; ++message) {
      ASSERT_EQ(shown(common.match("ALL", "x", thick)), shown(std::nullopt));
      ASSERT_EQ(shown(rare.match("ALL", "x", sparse)), shown(at(Place::text, 99, 1002)));
    }
    EXPECT_TRUE(common.filterLeftOff());
    EXPECT_FALSE(rare.filterLeftOff());
    std::string text = thick;
    text += "QZXJ1042 kv";
    text += thick;
    text += "qzxj1007 KV";
    const auto expected = matchMessage(entries, "ALL", "x", text);
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(shown(common.match("ALL", "x", text)), shown(expected));
    EXPECT_EQ(shown(rare.match("ALL", "x", text)), shown(expected));
  }
}

// Letter case is folded for a-z only: a stop string "Q" + b, for every byte b, is found where the
// text holds "q" + c for a c that folds as b does, and nowhere else.
TEST(StopMatcher, FilteredTextsFoldEveryByteAsTheRuleDoes) {
  std::string text;
  for (int c = 0; c < 256; ++c) text += "q"s + static_cast<char>(c) + "..";
  for (int b = 0; b < 256; ++b) {
    const std::vector<std::string> entries = {"Q"s + static_cast<char>(b),
                                              std::string(1, static_cast<char>(b))};
    for (const std::vector<std::string>& list : {std::vector{entries[0]}, entries}) {
      const auto expected = matchMessage(list, "", "", text);
      ASSERT_TRUE(expected.has_value());
      for (const StopMatcher::Reading reading : kReadings) {
        const StopMatcher matcher(list, reading);
        EXPECT_EQ(shown(matcher.match("", "", text)), shown(expected))
            << "byte " << b << ", " << list.size() << " entries, " << nameOf(reading);
      }
    }
  }
}

// Stop strings far larger than any real stop list would need a table of many megabytes; they
// are matched entry by entry, with the same result.
TEST(StopMatcher, HugeStopStringsAreMatchedEntryByEntry) {
  std::mt19937_64 random(7);
  std::vector<std::string> entries;
  for (int i = 0; i < 40; ++i) {
    std::string entry;
    for (int k = 0; k < 3000; ++k) entry += static_cast<char>(32 + random() % 200);
    entries.push_back(entry);
  }
  const StopMatcher matcher(entries);
  EXPECT_FALSE(matcher.usesAutomaton());

  const std::string text = "lead-in " + entries[7] + " and " + entries[3];
  const auto expected = at(Place::text, 4, static_cast<int>(text.size() - 3000 + 1));
  EXPECT_EQ(shown(matcher.match("ALL", "title", text)), shown(expected));
  EXPECT_EQ(shown(matchMessage(entries, "ALL", "title", text)), shown(expected));
  EXPECT_EQ(shown(matcher.match("ALL", "title", "nothing")), shown(std::nullopt));
}

TEST(StopMatcher, AFullStopListOfLongPhrasesUsesTheAutomaton) {
  std::vector<std::string> entries;
  entries.reserve(99);
  for (int i = 0; i < 99; ++i) {
    entries.push_back("phrase number " + std::to_string(i) + " with quite a few words in it, " +
                      "long enough for any stop list");
  }
  const StopMatcher matcher(entries);
  EXPECT_TRUE(matcher.usesAutomaton());
  EXPECT_EQ(shown(matcher.match("", "",
                                "x PHRASE NUMBER 98 WITH QUITE A FEW WORDS IN IT, LONG "
                                "ENOUGH FOR ANY STOP LIST")),
            shown(at(Place::text, 99, 3)));
}

}  // namespace
}  // namespace jarvok
