// The entry statistics of the jarvok-check binary on a generated host, against plain counts:
// what an entry holds is counted from the listing's ENTRY fields, what it matches from a listing
// with that entry alone in the stop list.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "support/host_folder.hpp"
#include "support/test_support.hpp"

namespace jarvok {
namespace {

using testing::HostFolder;
using testing::ProcessResult;

constexpr int kMessages = 600;

// Overlapping entries (one within another, the same word in another case), percent padding, a
// string that is spread over fields, and one that never occurs.
const std::vector<std::string> kEntries = {"FREE MONEY", "money",  "% WIN %", "unsubscribe",
                                           "FREE",       "VIAGRA", "73 DE",   "NEVERSEEN"};

// A host of kMessages messages made of words that hold the entries, placed at random in the To
// address, the subject and the text.
void generateHost(const HostFolder& host) {
  const std::vector<std::string> words = {"free",   "MONEY", "win",  "winner", "unsubscribe",
                                          "viagra", "73 de", "club", "net",    "tonight",
                                          "73",     "de",    "WIN",  "Free",   "meeting"};
  std::mt19937 random(18);
  const auto some = [&](int most) {
    std::string text;
    const int count = static_cast<int>(random() % static_cast<unsigned>(most + 1));
    for (int i = 0; i < count; ++i) text += words[random() % words.size()] + " ";
    return text;
  };
  std::vector<testing::Message> messages;
  for (int n = 1; n <= kMessages; ++n) {
    testing::Message m;
    m.number = 1000 + n;
    m.to = random() % 10 == 0 ? "WIN" : "ALL";
    m.title = some(3);
    m.text = some(12) + "\r\n" + some(12) + "\r\n";
    m.status = random() % 25 == 0 ? 1 : 0;  // a few held already: passed over
    messages.push_back(m);
  }
  host.standardParameters();
  host.messages(messages);
}

int numberAfter(const std::string& line, const std::string& name) {
  std::smatch match;
  if (!std::regex_search(line, match, std::regex("\"" + name + "\":([0-9]+)"))) return -1;
  return std::stoi(match[1].str());
}

int screenedOf(const std::string& listing) {
  std::smatch match;
  if (!std::regex_search(listing, match, std::regex("# screened=([0-9]+) held=([0-9]+)"))) {
    return -1;
  }
  return std::stoi(match[1].str());
}

int heldOf(const std::string& listing) {
  std::smatch match;
  if (!std::regex_search(listing, match, std::regex("# screened=[0-9]+ held=([0-9]+)"))) {
    return -1;
  }
  return std::stoi(match[1].str());
}

TEST(EntryStatisticsBinary, CountsAgreeWithPlainCountsFromTheListing) {
  HostFolder host;
  generateHost(host);
  host.stopList("0", kEntries);
  testing::TempDir elsewhere;
  const std::string dir = host.path().string();

  // Run from another folder, the host named with --dir.
  const ProcessResult json = testing::runProgram(
      JARVOK_CHECK_BINARY, {"--dir", dir, "--entries", "--all", "--json"}, elsewhere.path());
  std::map<int, int> matches;
  std::map<int, int> holds;
  int screened = -1;
  std::size_t start = 0;
  for (auto end = json.output.find('\n'); end != std::string::npos;
       start = end + 1, end = json.output.find('\n', start)) {
    const std::string line = json.output.substr(start, end - start);
    if (line.starts_with(R"({"type":"entry")")) {
      matches[numberAfter(line, "entry")] = numberAfter(line, "matches");
      holds[numberAfter(line, "entry")] = numberAfter(line, "holds");
    }
    if (line.starts_with(R"({"type":"summary")")) screened = numberAfter(line, "screened");
  }
  ASSERT_EQ(matches.size(), kEntries.size()) << json.output;

  // What each entry holds: the listing's lines that name it.
  const ProcessResult listing = testing::runProgram(JARVOK_CHECK_BINARY, {"--all"}, host.path());
  EXPECT_EQ(screenedOf(listing.output), screened);
  std::map<int, int> listed;
  const std::regex entryField(" ENTRY=([0-9]+) ");
  for (std::sregex_iterator it(listing.output.begin(), listing.output.end(), entryField), end;
       it != end; ++it) {
    ++listed[std::stoi((*it)[1].str())];
  }
  int sum = 0;
  for (int entry = 1; entry <= static_cast<int>(kEntries.size()); ++entry) {
    EXPECT_EQ(holds[entry], listed[entry]) << "entry " << entry;
    sum += holds[entry];
  }
  EXPECT_EQ(sum, heldOf(listing.output));

  // What each entry matches: the messages a stop list of that entry alone holds.
  for (std::size_t i = 0; i < kEntries.size(); ++i) {
    host.stopList("0", {kEntries[i]});
    const ProcessResult alone = testing::runProgram(JARVOK_CHECK_BINARY, {"--all"}, host.path());
    EXPECT_EQ(matches[static_cast<int>(i) + 1], heldOf(alone.output)) << kEntries[i];
  }
  // The generated mail gives every kind of entry something to show.
  EXPECT_GT(screened, kMessages / 2);
  EXPECT_EQ(matches[8], 0) << "NEVERSEEN";
  EXPECT_GT(matches[5], holds[5]) << "FREE is held first by FREE MONEY where both occur";
  EXPECT_GT(holds[1], 0) << "FREE MONEY";
}

}  // namespace
}  // namespace jarvok
