/*
 * Checks the scanner, the census and the warnings separately, so that a failure points at one of
 * them. The scanner is held against hand-written cases and then, on random texts, against a plain
 * search for one entry after another, with inputs that reach its single chain, its lanes and its
 * filter windows. The census tests hand in lists of matched entries directly and need no scanner.
 * The warning tests build a small StopList by hand and compare mostly the codes, with the full
 * wording checked for one shadowed entry.
 */
#include "check/entry_census.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "config/stop_list.hpp"

namespace jarvok {
namespace {

// The entries (1-based) that occur in any field, found entry by entry.
std::vector<std::uint32_t> matchedOneByOne(const std::vector<std::string>& entries,
                                           std::string_view to, std::string_view title,
                                           std::string_view text) {
  // The fields are searched separately, so a match across two of them cannot arise here either.
  // Going through the entries in order gives ascending numbers, which compare directly with the
  // sorted result of scan.
  std::vector<std::uint32_t> matched;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // find would report an empty text at position 0 of any field, while the scanner leaves empty
    // entries out.
    if (entries[i].empty()) continue;
    const std::string wanted = upperCase(entries[i]);
    const bool found = upperCase(to).find(wanted) != std::string::npos ||
                       upperCase(title).find(wanted) != std::string::npos ||
                       upperCase(text).find(wanted) != std::string::npos;
    if (found) matched.push_back(static_cast<std::uint32_t>(i + 1));
  }
  return matched;
}

TEST(EntryScanner, FindsEveryEntryOnceWhereverAndHoweverOftenItOccurs) {
  struct Case {
    const char* name;
    std::vector<std::string> entries;
    std::string to, title, text;
    std::vector<std::uint32_t> matched;
  };
  // These texts are all shorter than 64 bytes, so neither the filter nor the lanes come into play
  // and the automaton is tested on its own. In USHERS, SHE and HE end at the same byte, so entry 1
  // is found only if the state for SHE has taken over the entries of its failure state.
  const std::vector<Case> cases = {
      {"in two places, counted once", {"WIN"}, "WINNER", "You win", "win win", {1}},
      {"entries ending inside others", {"HE", "SHE", "HERS", "US"}, "", "", "USHERS", {1, 2, 3, 4}},
      {"letter case folded both ways", {"viagra", "CaSh"}, "", "VIAGRA", "cash", {1, 2}},
      {"never across fields", {"AB"}, "A", "B", "", {}},
      {"an empty entry never matches", {"", "X"}, "", "", "x", {2}},
      {"repeated entries both match", {"HAM", "ham"}, "", "", "Ham", {1, 2}},
      {"bytes above 127 as they are", {"\xE9t\xE9"}, "", "", "l'\xE9t\xE9", {1}},
      {"blanks kept", {" HAM "}, "", "", "HAMMER HAM", {}},
      {"nothing", {"SPAM"}, "ALL", "news", "73", {}},
  };
  // Shared by all cases, so a scan that failed to clear it would show the entries of the case
  // before.
  std::vector<std::uint32_t> matched;
  for (const Case& c : cases) {
    EntryScanner scanner(c.entries);
    scanner.scan(c.to, c.title, c.text, matched);
    EXPECT_EQ(matched, c.matched) << c.name;
    // The same scanner again on another message starts afresh.
    scanner.scan("", "", "", matched);
    EXPECT_TRUE(matched.empty()) << c.name;
  }
}

// Random entries over a small alphabet, so that they overlap and end inside one another, against
// the entry-by-entry search.
TEST(EntryScanner, AgreesWithTheEntryByEntrySearchOnRandomTexts) {
  // The fixed seed gives the same entries and texts on each run, so the round named in a failure
  // can be run again.
  std::mt19937 random(23);
  // After folding, only A, B and the blank are left, so even short entries often repeat, contain
  // or overlap one another.
  const std::string alphabet = "abAB ";
  const auto word = [&](std::size_t most) {
    std::string w(1 + random() % most, ' ');
    for (char& c : w) c = alphabet[random() % alphabet.size()];
    return w;
  };
  std::vector<std::uint32_t> matched;
  for (int round = 0; round < 300; ++round) {
    // From 1 to 12 entries, changing with the round. With words of up to 5 bytes, the lanes' lead
    // is at most 4.
    std::vector<std::string> entries(static_cast<std::size_t>(1 + round % 12));
    for (std::string& entry : entries) entry = word(5);
    EntryScanner scanner(entries);
    EntryScanner inLanes(entries, false);
    ASSERT_FALSE(inLanes.usesFilter());
    for (int message = 0; message < 6; ++message) {
      // Short texts are read in one chain, long ones in lanes side by side.
      const std::string to = word(6), title = word(12), text = word(message % 2 == 0 ? 80 : 900);
      // With entries this short, a text needs 4 * 32 = 128 bytes to be read in lanes. Those of up
      // to 80 bytes stay below that, and most of those of up to 900 lie above it.
      const auto expected = matchedOneByOne(entries, to, title, text);
      scanner.scan(to, title, text, matched);
      ASSERT_EQ(matched, expected) << "round " << round << " text '" << text << "'";
      inLanes.scan(to, title, text, matched);
      ASSERT_EQ(matched, expected) << "in lanes, round " << round << " text '" << text << "'";
    }
  }
}

// Long texts of ordinary words with spam words put in at random places, so that the pair filter
// is used and occurrences fall at its windows' edges, overlap and follow one another closely.
TEST(EntryScanner, AgreesWithTheEntryByEntrySearchThroughThePairFilter) {
  // "VIAGRA NOW" holds both "viagra" and "GRA N", so one spam word put into a text must yield
  // three entries whose occurrences overlap.
  const std::vector<std::string> entries = {"viagra",    "VIAGRA NOW", "% QUIZ %", "jackpot",
                                            "Xylophone", "zq",         "GRA N"};
  std::vector<std::string> searched(entries.size());
  // The scanner and the plain search are given the same converted texts, so the conversion cannot
  // cause a difference between them.
  std::transform(entries.begin(), entries.end(), searched.begin(), removePercentPadding);
  EntryScanner scanner(searched);
  // Without the filter the texts would be read in lanes, and the rounds below would pass without
  // ever trying the windows.
  ASSERT_TRUE(scanner.usesFilter());
  const std::vector<std::string> words = {"the ", "net ",  "meets ", "on ", "monday\r\n",
                                          "de ",  "club ", "and ",   "73 ", "antenna "};
  std::mt19937 random(20);
  std::vector<std::uint32_t> matched;
  for (int round = 0; round < 400; ++round) {
    std::string text;
    // At least 64 bytes, the shortest text that scan hands to the filter, so each round goes
    // through scanWindows.
    const std::size_t length = 64 + random() % 3000;
    while (text.size() < length) {
      // About one piece in 40 is a spam word, which leaves stretches of ordinary words for the
      // filter to skip.
      if (random() % 40 == 0) {
        text += searched[random() % searched.size()];
      } else {
        text += words[random() % words.size()];
      }
    }
    scanner.scan("ALL", "news", text, matched);
    ASSERT_EQ(matched, matchedOneByOne(searched, "ALL", "news", text)) << "round " << round;
  }
}

TEST(EntryCensus, CountsMatchesHoldsAndTheNewestAndOldestHeld) {
  EntryCensus census(4, 3);  // entries 1-3 of the list, 4 a candidate
  // The message numbers fall from call to call, as add takes the first held message for the newest
  // and the last one for the oldest.
  census.add({1, 2}, 1, 1030);
  census.add({2}, 2, 1029);
  census.add({1, 2}, 1, 1027);
  census.add({4}, 4, 1026);  // held only by the candidate: it would add this one
  // List entry 2 matches here as well, so candidate 4 gains a match but adds nothing. That is why
  // it ends with 2 matches and 1 added.
  census.add({2, 4}, 2, 1025);
  census.add({}, 0, 1024);
  EXPECT_EQ(census.screened(), 6);
  const auto& f = census.figures();
  EXPECT_EQ(f[0].matches, 2);
  EXPECT_EQ(f[0].holds, 2);
  EXPECT_EQ(f[0].newestHeld, 1030);
  EXPECT_EQ(f[0].oldestHeld, 1027);
  EXPECT_EQ(f[1].matches, 4);
  EXPECT_EQ(f[1].holds, 2);
  EXPECT_EQ(f[1].newestHeld, 1029);
  EXPECT_EQ(f[1].oldestHeld, 1025);
  EXPECT_EQ(f[2].matches, 0);
  EXPECT_FALSE(f[2].newestHeld.has_value());
  EXPECT_EQ(f[3].matches, 2);
  EXPECT_EQ(f[3].adds, 1);
  EXPECT_EQ(f[3].holds, 0) << "a candidate holds nothing today";
}

TEST(EntryCensus, NamesTheEarlierEntryThatMatchedWhereverALaterOneDid) {
  // 70 entries need 71 bits, as bit 0 is unused. Entries 66 and 68 therefore lie in the second
  // word, while 3 and 5 lie in the first.
  EntryCensus census(70, 70);  // past one word of bits
  census.add({3, 66, 68}, 3, 10);
  census.add({3, 5, 66, 68}, 3, 9);
  census.add({5, 66, 68}, 5, 8);
  // For entry 68 the set starts as 3 and 66, stays so after the second message, where 5 is new and
  // cannot come in, and loses 3 in the third. Only 66 is left.
  EXPECT_EQ(census.alwaysWithEarlier(68), 66);
  EXPECT_EQ(census.alwaysWithEarlier(66), 0) << "3 and 5 each missed one of its messages";
  EXPECT_EQ(census.alwaysWithEarlier(5), 0) << "3 missed message 8";
  EXPECT_EQ(census.alwaysWithEarlier(3), 0) << "no earlier entry matched at all";
}

// The census warnings need kFewestScreenedForCensus messages; `holders` gives each message's
// matched entries, the first of them holding it.
struct CensusCase {
  const char* name;
  std::vector<std::vector<std::uint32_t>> messages;
  int maxShare;
  std::vector<std::string> codes;  // the warnings' codes, in order
};

TEST(EntryCensusWarnings, ShareAndShadowedEntriesEachWithAHostThatTriggersAndOneThatDoesNot) {
  // None of the three texts contains another, so checkEntryCensus does not pass over a shadowed
  // entry as one already told by its text.
  StopList list;
  list.entryCount = 3;
  list.rawTexts = {"FREE", "UNSUBSCRIBE", "MONEY"};
  list.searchTexts = list.rawTexts;
  // Takes `rest` by value and returns it longer, so calls can be nested to mix several kinds of
  // message.
  const auto many = [](const std::vector<std::uint32_t>& matched, int times,
                       std::vector<std::vector<std::uint32_t>> rest) {
    for (int i = 0; i < times; ++i) rest.push_back(matched);
    return rest;
  };
  // `n` messages that match nothing.
  const auto quiet = [](std::size_t n) {
    return std::vector<std::vector<std::uint32_t>>(n, std::vector<std::uint32_t>{});
  };
  // The share cases turn on 500 against 20 * 21 = 420, which warns, and against 25 * 21 = 525,
  // which does not. In the shadowed case entry 1 holds 2 of 20, only 10 %, so no share warning
  // joins in. The last case has 18 messages, two short of the fewest needed.
  const std::vector<CensusCase> cases = {
      {"4 of 20 is 20 %, not more", many({1}, 4, quiet(16)), 20, {}},
      {"5 of 21 is more than 20 %", many({1}, 5, quiet(16)), 20, {"entry-holds-too-much"}},
      {"the share is an option", many({1}, 5, quiet(16)), 25, {}},
      {"3 always with 1: shadowed", many({1, 3}, 2, quiet(18)), 20, {"entry-shadowed"}},
      {"3 held once: not shadowed", many({1, 3}, 2, many({3}, 1, quiet(18))), 20, {}},
      {"too few messages to judge", many({1, 3}, 2, quiet(16)), 20, {}},
  };
  for (const CensusCase& c : cases) {
    EntryCensus census(3, 3);
    int number = 1000;
    for (const auto& matched : c.messages) {
      // The lowest entry matched is taken as the holder. The test for an empty list must come
      // first, as front may not be called on one.
      census.add(matched, matched.empty() ? 0 : static_cast<int>(matched.front()), number--);
    }
    std::vector<HealthWarning> warnings;
    checkEntryCensus(census, list, c.maxShare, warnings);
    std::vector<std::string> codes;
    for (const HealthWarning& w : warnings) {
      codes.emplace_back(w.code);
      EXPECT_NE(w.message.find("; fix: "), std::string::npos) << c.name << ": " << w.message;
    }
    EXPECT_EQ(codes, c.codes) << c.name;
  }
}

TEST(EntryCensusWarnings, TheShadowedEntryNamesTheEntryThatMatchesWhereverItDoes) {
  StopList list;
  list.entryCount = 3;
  list.rawTexts = {"FREE", "UNSUBSCRIBE", "MONEY"};
  list.searchTexts = list.rawTexts;
  EntryCensus census(3, 3);
  // Entry 2 holds these 20 messages and entry 3 is always beside it. The numbers rise here, which
  // does no harm, as the warnings do not read the newest and oldest held.
  for (int n = 0; n < kFewestScreenedForCensus; ++n) census.add({2, 3}, 2, 1000 + n);
  census.add({1}, 1, 999);
  std::vector<HealthWarning> warnings;
  // No entry can hold more than 100 % of the messages, so this limit rules out share warnings and
  // leaves the shadowed entry's alone.
  checkEntryCensus(census, list, 100, warnings);
  // ASSERT ends the test on a wrong count, before the lines below reach for a warning that may not
  // exist.
  ASSERT_EQ(warnings.size(), 1U);
  EXPECT_EQ(warnings[0].message,
            "stop list entry 3 \"MONEY\" matches 20 messages but never holds one: stop list entry "
            "2 \"UNSUBSCRIBE\" matches every message it matches, so no report names it; fix: move "
            "it before entry 2, or remove it");
}

TEST(EntryTextWarnings, EntriesThatHoldNearlyAllOrContainAnEarlierOne) {
  struct Case {
    const char* name;
    std::vector<std::string> raw;
    std::vector<std::string> codes;
  };
  // The pairs differ in which text comes first, so containment is tried in both directions. "QX"
  // marks the border: one byte is reported as nearly everywhere, two are not.
  const std::vector<Case> cases = {
      {"one blank", {"SPAM", "% %"}, {"entry-holds-nearly-all"}},
      {"one letter", {"E"}, {"entry-holds-nearly-all"}},
      {"two letters are a word", {"QX"}, {}},
      {"later contains earlier", {"VIAGRA", "CHEAP VIAGRA"}, {"entry-contains"}},
      {"later within earlier, case aside", {"CHEAP VIAGRA", "viagra"}, {"entry-contains"}},
      {"equal ones are repeated, not contained", {"VIAGRA", "viagra"}, {}},
      {"unrelated", {"VIAGRA", "CASINO"}, {}},
  };
  for (const Case& c : cases) {
    StopList list;
    list.entryCount = static_cast<int>(c.raw.size());
    list.rawTexts = c.raw;
    // Raw and search texts must stay in step, one of each per entry, since the warnings look both
    // up by the same index.
    for (const std::string& raw : c.raw) list.searchTexts.push_back(removePercentPadding(raw));
    std::vector<HealthWarning> warnings;
    checkEntryTexts(list, warnings);
    std::vector<std::string> codes;
    for (const HealthWarning& w : warnings) {
      codes.emplace_back(w.code);
      EXPECT_NE(w.message.find("; fix: "), std::string::npos) << c.name << ": " << w.message;
    }
    EXPECT_EQ(codes, c.codes) << c.name;
  }
}

}  // namespace
}  // namespace jarvok
