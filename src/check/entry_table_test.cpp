/*
 * Compares the table and JSON lines of the entry statistics with exact expected strings, so a
 * changed column width or key order fails here. The fixture feeds seven messages into one census,
 * and its tests print that census as a table without bars, with bars, and as JSON. The last test
 * builds censuses of its own for the two ends of the share: nothing screened and everything held.
 */
#include "check/entry_table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace jarvok {
namespace {

// Three list entries and one candidate over 7 screened messages.
class EntryTableTest : public ::testing::Test {
 protected:
  // A call gives the entries that occur in a message, the entry that holds it (0 for none) and the
  // message number, newest message first. Entry 2 occurs in 1030 and 1027 but holds just 1027,
  // which sets its matches apart from its holds.
  EntryTableTest() {
    census_.add({1, 2}, 1, 1030);
    census_.add({1}, 1, 1029);
    census_.add({4}, 4, 1028);
    census_.add({2}, 2, 1027);
    census_.add({1}, 1, 905);
    census_.add({}, 0, 904);
    census_.add({}, 0, 903);
    texts_.written = {"VIAGRA", "% HAM %", "CRYPTO", "73 \"de\""};
    texts_.searched = {"VIAGRA", " HAM ", "CRYPTO", "73 \"de\""};
  }

  // Four entries, the first three from the list, so entry 4 is printed as a candidate.
  EntryCensus census_{4, 3};
  EntryTexts texts_;
};

TEST_F(EntryTableTest, PinsEveryColumnThenTheEntriesMatchingNothingThenTheCandidates) {
  const std::vector<std::string> expected = {
      "# entry matches   holds  share newest oldest  text",
      "      1       3       3  42.9%   1030    905  \"VIAGRA\"",
      "      2       2       1  14.3%   1027   1027  \"% HAM %\" searched as \" HAM \"",
      "      3       0       0   0.0%      -      -  \"CRYPTO\"",
      "# match nothing: 3 \"CRYPTO\"",
      "# candidate 4 \"73 \\\"de\\\"\": matches 1, would add 1",
  };
  // The shares come from 7 messages: (3000 + 3) / 7 = 429 and (1000 + 3) / 7 = 143 tenths of a
  // percent.
  EXPECT_EQ(entryTableLines(census_, texts_, false), expected);
}

TEST_F(EntryTableTest, ABarShowsTheShareOnATerminal) {
  const auto lines = entryTableLines(census_, texts_, true);
  // Stops the test before a missing line is indexed.
  ASSERT_GE(lines.size(), 3U);
  EXPECT_EQ(lines[0], "# entry matches   holds  share newest oldest  share                 text");
  // 3 of 7 is 8.6 of 20 marks, 1 of 7 is 2.9: rounded.
  EXPECT_EQ(lines[1],
            "      1       3       3  42.9%   1030    905  #########             \"VIAGRA\"");
  EXPECT_EQ(
      lines[2],
      "      2       2       1  14.3%   1027   1027  ###                   \"% HAM %\" searched "
      "as \" HAM \"");
}

TEST_F(EntryTableTest, JsonLinesGiveTheSameFigures) {
  const std::vector<std::string> expected = {
      R"({"type":"entry","entry":1,"text":"VIAGRA","search":"VIAGRA","matches":3,"holds":3,"screened":7,"share_percent":42.9,"newest":1030,"oldest":905})",
      R"({"type":"entry","entry":2,"text":"% HAM %","search":" HAM ","matches":2,"holds":1,"screened":7,"share_percent":14.3,"newest":1027,"oldest":1027})",
      R"({"type":"entry","entry":3,"text":"CRYPTO","search":"CRYPTO","matches":0,"holds":0,"screened":7,"share_percent":0.0,"newest":null,"oldest":null})",
      R"({"type":"candidate","entry":4,"text":"73 \"de\"","search":"73 \"de\"","matches":1,"adds":1})",
  };
  EXPECT_EQ(entryJsonLines(census_, texts_), expected);
}

TEST(EntryTable, NoScreenedMessageGivesNoShareAndWholeSharesShowOneDecimal) {
  // No message is added, so the share takes the branch for a whole of zero.
  EntryCensus none(1, 1);
  const EntryTexts texts{{"X"}, {"X"}};
  EXPECT_EQ(entryTableLines(none, texts, false)[1],
            "      1       0       0   0.0%      -      -  \"X\"");
  EntryCensus all(1, 1);
  all.add({1}, 1, 7);
  // "100.0%" has six characters in a column of seven, so the widest share still leaves a blank
  // before it.
  EXPECT_EQ(entryTableLines(all, texts, false)[1],
            "      1       1       1 100.0%      7      7  \"X\"");
}

}  // namespace
}  // namespace jarvok
