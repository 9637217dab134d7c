#include "runtime/folder_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/faulty_file_system.hpp"
#include "support/test_support.hpp"

namespace jarvok {
namespace {

using testing::FileOp;

// What a lookup of `query` finds, by a comparison with every name: the exact name first, then the
// others equal to it but for the letters' case, in byte order.
std::vector<std::string> foundByComparison(const std::vector<std::string>& names,
                                           const std::string& query) {
  const auto fold = [](std::string name) {
    for (char& c : name) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return name;
  };
  std::vector<std::string> expected;
  for (const std::string& name : names) {
    if (fold(name) == fold(query)) expected.push_back(name);
  }
  std::sort(expected.begin(), expected.end());
  const auto exact = std::find(expected.begin(), expected.end(), query);
  if (exact != expected.end()) std::rotate(expected.begin(), exact, exact + 1);
  return expected;
}

class FolderListingTest : public ::testing::Test {
 protected:
  FolderListingTest() : fd_(::open(dir_.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
  ~FolderListingTest() override { ::close(fd_); }

  // The names found, the one find gives first, then the others as findAll gives them.
  std::vector<std::string> find(std::string_view name) {
    int error = 1;
    const std::optional<FolderListing::Entry> first = listing_.find(fs_, fd_, name, error);
    EXPECT_EQ(error, 0);
    listing_.findAll(name, found_);
    std::vector<std::string> names;
    for (const FolderListing::Entry& entry : found_) names.emplace_back(entry.name);
    EXPECT_EQ(first ? std::string(first->name) : "", names.empty() ? "" : names.front()) << name;
    return names;
  }

  testing::TempDir dir_;
  int fd_;
  testing::FaultyFileSystem fs_;
  FolderListing listing_;
  std::vector<FolderListing::Entry> found_;
};

TEST_F(FolderListingTest, FindsTheExactNameFirstThenTheOthersInByteOrder) {
  for (const char* name : {"kv1.msg", "KV1.MSG", "Kv1.Msg", "KV10.MSG", "OTHER"}) {
    dir_.write(name, "x");
  }
  struct Case {
    const char* name;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"KV1.MSG", {"KV1.MSG", "Kv1.Msg", "kv1.msg"}},
      {"kv1.msg", {"kv1.msg", "KV1.MSG", "Kv1.Msg"}},
      {"kV1.mSG", {"KV1.MSG", "Kv1.Msg", "kv1.msg"}},  // no exact name: byte order alone
      {"KV10.MSG", {"KV10.MSG"}},
      {"KV2.MSG", {}},
      {"KV1.MS", {}},  // a prefix is no match
  };
  for (const Case& c : cases) EXPECT_EQ(find(c.name), c.found) << c.name;
}

// Names of every length a folder allows, the longest among them, kept one after another: each is
// found whole, by no part of another.
TEST_F(FolderListingTest, FindsNamesOfEveryLengthUpToTheLongestAFolderHolds) {
  const std::string longest = std::string(127, 'a') + std::string(128, 'B');
  for (const std::string& name :
       {std::string("x"), std::string("XY"), std::string(15, 'q'), std::string(16, 'Q'), longest}) {
    dir_.write(name, "x");
  }
  struct Case {
    std::string name;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"X", {"x"}},
      {"xy", {"XY"}},
      {"Xy", {"XY"}},
      {"Y", {}},
      {std::string(15, 'Q'), {std::string(15, 'q')}},
      {std::string(16, 'q'), {std::string(16, 'Q')}},
      {std::string(127, 'A') + std::string(128, 'b'), {longest}},
      {longest.substr(0, 254), {}},
      {longest + "B", {}},  // longer than any name a folder holds
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(find(c.name), c.found) << c.name.size();
  EXPECT_EQ(fs_.count(FileOp::listDirectoryAt), 1);
}

// Enough names that the table grows well past its first size: every one is found by its name in
// another case, and none that is not there.
TEST_F(FolderListingTest, FindsEachOfManyNamesAndNoneMissing) {
  constexpr int kNames = 3000;
  for (int n = 0; n < kNames; n += 2) dir_.write("kv" + std::to_string(n) + ".msg", "x");
  for (int n = 0; n < kNames; ++n) {
    const std::vector<std::string> found = find("KV" + std::to_string(n) + ".MSG");
    if (n % 2 == 0) {
      EXPECT_EQ(found, std::vector<std::string>{"kv" + std::to_string(n) + ".msg"}) << n;
    } else {
      EXPECT_TRUE(found.empty()) << n;
    }
  }
  EXPECT_EQ(fs_.count(FileOp::listDirectoryAt), 1);
}

// Only the ASCII letters fold: the bytes just outside a-z and A-Z, and bytes above 127, are
// matched as they are, in the first eight bytes of a name and past them, in names shorter than
// eight bytes and of eight or more.
TEST_F(FolderListingTest, FoldsTheAsciiLettersAlone) {
  struct Edge {
    std::string listed;
    std::string looked;  // the same byte in the other case, where it has one
  };
  const Edge edges[] = {{"@", "@"}, {"`", "`"}, {"[", "["},       {"{", "{"},
                        {"a", "A"}, {"z", "Z"}, {"\xC1", "\xC1"}, {"\xE1", "\xE1"}};
  for (const std::string prefix : {"", "1234567", "12345678abc"}) {
    for (const Edge& edge : edges) dir_.write(prefix + edge.listed + "x", "x");
  }
  for (const std::string prefix : {"", "1234567", "12345678ABC"}) {
    const std::string listedPrefix = prefix == "12345678ABC" ? "12345678abc" : prefix;
    for (const Edge& edge : edges) {
      EXPECT_EQ(find(prefix + edge.looked + "X"),
                std::vector<std::string>{listedPrefix + edge.listed + "x"})
          << prefix.size() << " " << edge.listed;
    }
  }
}

// Many names that differ only in letter case or in one byte, looked up in every case form and
// with one byte changed: find and findAll give what a comparison with every name gives.
TEST_F(FolderListingTest, FindsWhatAComparisonWithEveryNameFinds) {
  const std::string alphabet = "aAbB@`1.";
  std::vector<std::string> names;
  std::uint32_t seed = 7;
  const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
  for (int n = 0; n < 300; ++n) {
    std::string name(1 + next() % 19, ' ');
    for (char& c : name) c = alphabet[next() % alphabet.size()];
    if (std::find(names.begin(), names.end(), name) != names.end()) continue;
    names.push_back(name);
    dir_.write(name, "x");
  }
  for (int n = 0; n < 2000; ++n) {
    std::string query = names[next() % names.size()];
    if (n % 2 == 1) query[next() % query.size()] = alphabet[next() % alphabet.size()];
    ASSERT_EQ(find(query), foundByComparison(names, query)) << query;
  }
  EXPECT_EQ(fs_.count(FileOp::listDirectoryAt), 1);
}

// Numbered names, placed by their last run of digits: series one after another beside names
// that share a number, differ in letter case, leading zeros or digits elsewhere, runs too long
// for a number, names of digits alone; each looked up as listed, in the other case and with the
// number one off: find and findAll give what a comparison with every name gives.
TEST_F(FolderListingTest, FindsNumberedNamesAsAComparisonWithEveryNameFinds) {
  std::vector<std::string> names;
  const auto add = [&](const std::string& name) {
    if (std::find(names.begin(), names.end(), name) != names.end()) return;
    names.push_back(name);
    dir_.write(name, "x");
  };
  for (int n = 0; n < 400; ++n) {
    const std::string number = std::to_string(n);
    add("KV" + number + ".MSG");
    if (n % 3 == 0) add("kv" + number + ".msg");
    if (n % 5 == 0) add("KV0" + number + ".MSG");
    if (n % 7 == 0) add("KV" + number + ".BAK");
    if (n % 11 == 0) add(number);
    if (n % 13 == 0) add("A1B" + number);
    if (n % 17 == 0) add("K" + std::string(30, '9') + number + ".MSG");
  }
  add("NODIGITS");
  const auto other = [](std::string name) {
    for (char& c : name) {
      if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
      else if (c >= 'A' && c <= 'Z')
        c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
  };
  const auto oneOff = [](std::string name) {
    const std::size_t last = name.find_last_of("0123456789");
    if (last != std::string::npos)
      name[last] = name[last] == '9' ? '0' : static_cast<char>(name[last] + 1);
    return name;
  };
  for (const std::string& name : names) {
    for (const std::string& query : {name, other(name), oneOff(name), other(oneOff(name))}) {
      ASSERT_EQ(find(query), foundByComparison(names, query)) << query;
    }
  }
  EXPECT_EQ(fs_.count(FileOp::listDirectoryAt), 1);
}

// A listing read again replaces the one before: a name removed meanwhile is no longer found,
// and those still there are found with their kinds.
TEST_F(FolderListingTest, AListingReadAgainReplacesTheOneBefore) {
  for (const char* name : {"A", "B", "C"}) dir_.write(name, "x");
  EXPECT_EQ(find("b"), std::vector<std::string>{"B"});
  std::filesystem::remove(dir_ / "B");
  std::filesystem::create_directory(dir_ / "d");
  EXPECT_EQ(find("D"), std::vector<std::string>{"d"}) << "not listed: listed again";
  EXPECT_EQ(found_[0].kind, DT_DIR);
  EXPECT_EQ(fs_.count(FileOp::listDirectoryAt), 2);
  EXPECT_TRUE(find("B").empty());
  EXPECT_EQ(find("c"), std::vector<std::string>{"C"});
  EXPECT_EQ(found_[0].kind, DT_REG);
  EXPECT_EQ(fs_.count(FileOp::listDirectoryAt), 2);
}

// A name found byte for byte is found again at once, until the listing is read again: then the
// new listing alone answers.
TEST_F(FolderListingTest, ANameFoundAgainIsFoundInTheListingAsItStands) {
  dir_.write("KV1.MSG", "x");
  dir_.write("KV2.MSG", "x");
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(find("KV1.MSG"), std::vector<std::string>{"KV1.MSG"});
    EXPECT_EQ(find("kv1.msg"), std::vector<std::string>{"KV1.MSG"});
  }
  std::filesystem::remove(dir_ / "KV1.MSG");
  dir_.write("kv1.msg", "x");
  EXPECT_TRUE(find("KV3.MSG").empty()) << "not listed: listed again";
  EXPECT_EQ(fs_.count(FileOp::listDirectoryAt), 2);
  EXPECT_EQ(find("KV1.MSG"), std::vector<std::string>{"kv1.msg"});
  EXPECT_EQ(find("KV2.MSG"), std::vector<std::string>{"KV2.MSG"});
  EXPECT_EQ(find("KV1.MSG"), std::vector<std::string>{"kv1.msg"});
}

TEST_F(FolderListingTest, GivesEachNamesKindAsTheListingTellsIt) {
  dir_.write("FILE", "x");
  std::filesystem::create_directory(dir_ / "DIR");
  std::filesystem::create_symlink("FILE", dir_ / "LINK");
  ASSERT_EQ(::mkfifo((dir_ / "FIFO").c_str(), 0600), 0);
  const std::pair<const char*, unsigned char> kinds[] = {
      {"FILE", DT_REG}, {"DIR", DT_DIR}, {"LINK", DT_LNK}, {"FIFO", DT_FIFO}};
  for (const auto& [name, kind] : kinds) {
    ASSERT_EQ(find(name).size(), 1u) << name;
    // A file system may leave the kind unknown; this one (the test's) gives it.
    EXPECT_EQ(found_[0].kind, kind) << name;
  }
}

// Lookups of names present and missing alike cost one listing, until the folder changes.
TEST_F(FolderListingTest, ListsTheFolderOnceAndAgainOnlyWhenAMissingNameFollowsAChange) {
  for (int n = 1; n <= 20; n += 2) dir_.write("KV" + std::to_string(n) + ".MSG", "x");
  for (int n = 1; n <= 20; ++n) {
    EXPECT_EQ(find("KV" + std::to_string(n) + ".MSG").size(), n % 2 == 1 ? 1u : 0u) << n;
  }
  EXPECT_EQ(fs_.count(FileOp::listDirectoryAt), 1);
  EXPECT_EQ(listing_.listings(), 1);

  dir_.write("kv2.msg", "x");  // the folder changes
  EXPECT_EQ(find("KV1.MSG"), std::vector<std::string>{"KV1.MSG"}) << "listed: no new listing";
  EXPECT_EQ(fs_.count(FileOp::listDirectoryAt), 1);
  EXPECT_EQ(find("KV2.MSG"), std::vector<std::string>{"kv2.msg"}) << "not listed: listed again";
  EXPECT_EQ(fs_.count(FileOp::listDirectoryAt), 2);
  for (int n = 4; n <= 20; n += 2) EXPECT_TRUE(find("KV" + std::to_string(n) + ".MSG").empty());
  EXPECT_EQ(fs_.count(FileOp::listDirectoryAt), 2);
}

TEST_F(FolderListingTest, AFailedListingIsGivenAndTriedAgainAtTheNextLookup) {
  dir_.write("A", "x");
  fs_.failCall(FileOp::listDirectoryAt, EACCES);
  int error = 0;
  EXPECT_FALSE(listing_.find(fs_, fd_, "A", error));
  EXPECT_EQ(error, -EACCES);
  EXPECT_EQ(find("A"), std::vector<std::string>{"A"});
  EXPECT_EQ(fs_.count(FileOp::listDirectoryAt), 2);
}

}  // namespace
}  // namespace jarvok
