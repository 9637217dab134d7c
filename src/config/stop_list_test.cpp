#include "config/stop_list.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.hpp"
#include "platform/dos_path.hpp"
#include "platform/file_system.hpp"
#include "runtime/folder_lock.hpp"
#include "support/faulty_file_system.hpp"
#include "support/test_support.hpp"

namespace jarvok {
namespace {

// The number of hard links of the stop list file at `path` (0 when it is missing), found as the
// run finds the file: a stop list with several is replaced as any other, so the names other than
// `path` keep the old file.
int stopListLinks(FileTable& files, const std::string& path) {
  const auto located = platform::locateDosPath(files.fileSystem(), files.drives(), path);
  return located.exists ? static_cast<int>(located.status.st_nlink) : 0;
}

using testing::visible;

constexpr std::string_view kFileName = "STOPLIST.CFG";

std::vector<std::string> visible(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const std::string& text : texts) out.push_back(visible(text));
  return out;
}

// Every item the list keeps, screened entries first, in file order.
std::vector<std::string> allItems(const StopList& list) {
  std::vector<std::string> items = list.rawTexts;
  items.insert(items.end(), list.extraItems.begin(), list.extraItems.end());
  return items;
}

// Lines E1, E2, ... En.
std::vector<std::string> numberedEntries(int count) {
  std::vector<std::string> entries;
  for (int i = 1; i <= count; ++i) entries.push_back("E" + std::to_string(i));
  return entries;
}

std::string crlfLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

class StopListTest : public ::testing::Test {
 protected:
  StopList loadBytes(std::string_view bytes) {
    dir_.write(kFileName, bytes);
    return loadStopList(files_, std::string(kFileName));
  }
  // The file after the rewrite of `list` under `highWaterMark` (by default the one loaded).
  std::string rewritten(const StopList& list) { return rewritten(list, list.highWaterMark); }
  std::string rewritten(const StopList& list, float highWaterMark) {
    rewriteStopList(files_, std::string(kFileName), list, highWaterMark);
    return dir_.read(kFileName);
  }
  mode_t modeBits() const {
    struct stat info {};
    EXPECT_EQ(::stat((dir_ / kFileName).c_str(), &info), 0);
    return info.st_mode & 07777;
  }

  testing::TempDir dir_;
  testing::ScopedCurrentDir inDir_{dir_.path()};
  platform::PosixFileSystem fs_;
  platform::DriveTable drives_;
  FileTable files_{fs_, drives_};
};

TEST(StopListPath, IsTheDirectoryFollowedByTheFileName) {
  EXPECT_EQ(stopListPath({"C:\\KV\\STOP\\", "", "", ""}), "C:\\KV\\STOP\\STOPLIST.CFG");
  EXPECT_EQ(stopListPath({"C:\\KV", "", "", ""}), "C:\\KVSTOPLIST.CFG");
  EXPECT_EQ(stopListPath({}), "STOPLIST.CFG");
}

TEST(SearchTextOf, TrimsBlanksThenOnePercentSignAtEachEnd) {
  struct Case {
    std::string_view raw;
    std::string_view search;
  };
  const Case cases[] = {
      {"FOO", "FOO"},  {"% HAM %", " HAM "}, {"  FOO  ", "FOO"},   {"%", ""},
      {"%%", ""},      {"%%%", "%"},         {"% %", " "},         {"FOO%", "FOO"},
      {"%FOO", "FOO"}, {" %FOO% ", "FOO"},   {"%%FOO%%", "%FOO%"}, {"\tFOO\t", "\tFOO\t"},
      {"", ""},        {"A%B", "A%B"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(removePercentPadding(c.raw), c.search) << "raw text: [" << c.raw << "]";
  }
}

TEST_F(StopListTest, LoadsTheHighWaterMarkAndTheEntries) {
  const StopList list = loadBytes(testing::crlf({"1234", "FOO", "% BAR %"}));
  EXPECT_EQ(list.highWaterMark, 1234.0F);
  EXPECT_EQ(list.entryCount, 2);
  EXPECT_EQ(list.rawTexts, (std::vector<std::string>{"FOO", "% BAR %"}));
  EXPECT_EQ(list.searchTexts, (std::vector<std::string>{"FOO", " BAR "}));
  EXPECT_TRUE(list.extraItems.empty());
  EXPECT_TRUE(files_.openNumbers().empty()) << "the stop list was left open";

  EXPECT_EQ(visible(rewritten(list)), visible(testing::crlf({" 1234", "FOO", "% BAR %"})));
}

TEST_F(StopListTest, TheRewriteStoresTheNewHighWaterMarkAsItsNumberText) {
  const std::string bytes = testing::crlf({"1234", "FOO"});
  EXPECT_EQ(visible(rewritten(loadBytes(bytes), 1300)), visible(testing::crlf({" 1300", "FOO"})));
  EXPECT_EQ(visible(rewritten(loadBytes(bytes), 12345678)),
            visible(testing::crlf({" 1.234568E+07", "FOO"})));
  // The exponent form reads back as the same number.
  EXPECT_EQ(loadStopList(files_, std::string(kFileName)).highWaterMark, 12345680.0F);
}

// Load, then rewrite: what the list holds and the exact bytes written back.
struct RewriteCase {
  const char* name;
  std::string file;
  float highWaterMark;
  std::vector<std::string> entries;  // the screened entries' raw texts
  std::string rewrittenFile;
};

TEST_F(StopListTest, RewritesWhatItLoadedSoThatItLoadsTheSame) {
  const std::vector<RewriteCase> cases = {
      {"two entries on one line become two lines",
       testing::crlf({"1234", "FOO, BAR"}),
       1234,
       {"FOO", "BAR"},
       testing::crlf({" 1234", "FOO", "BAR"})},
      {"a quoted comma stays one entry",
       testing::crlf({"1234", "\"FOO, BAR\"", "BAZ"}),
       1234,
       {"FOO, BAR", "BAZ"},
       testing::crlf({" 1234", "\"FOO, BAR\"", "BAZ"})},
      {"a quoted CR LF and a lone LF stay in the entry",
       "1234\r\n\"A\r\nB\nC\"\r\nD\r\n",
       1234,
       {"A\r\nB\nC", "D"},
       "\x20"
       "1234\r\n\"A\r\nB\nC\"\r\nD\r\n"},
      {"quoted trailing blanks are kept by quoting",
       testing::crlf({"1", "\"FOO  \""}),
       1,
       {"FOO  "},
       testing::crlf({" 1", "\"FOO  \""})},
      {"quoted leading blanks are dropped by the reader",
       testing::crlf({"1", "\"  FOO\""}),
       1,
       {"FOO"},
       testing::crlf({" 1", "FOO"})},
      {"a text opening with a quote is written behind a tab",
       testing::crlf({"1", "\t\"FOO", "\t\"A\"B\""}),
       1,
       {"\"FOO", "\"A\"B\""},
       testing::crlf({" 1", "\t\"FOO", "\t\"A\"B\""})},
      {"a quote inside an unquoted entry is kept as it is",
       testing::crlf({"1", "FO\"O"}),
       1,
       {"FO\"O"},
       testing::crlf({" 1", "FO\"O"})},
      {"text after a closing quote starts the next entry",
       testing::crlf({"1", "\"AB\"CD"}),
       1,
       {"AB", "CD"},
       testing::crlf({" 1", "AB", "CD"})},
      {"empty lines and empty quoted items are empty entries",
       testing::crlf({"1", "", "\"\"", "FOO", ""}),
       1,
       {"", "", "FOO", ""},
       testing::crlf({" 1", "", "", "FOO", ""})},
      {"entries of percent signs only",
       testing::crlf({"1", "%", "%%"}),
       1,
       {"%", "%%"},
       testing::crlf({" 1", "%", "%%"})},
      {"a trailing tab is no blank and needs no quotes",
       testing::crlf({"1", "FOO\t  "}),
       1,
       {"FOO\t"},
       testing::crlf({" 1", "FOO\t"})},
      {"bytes are taken as they are",
       testing::crlf({"1", "\xE4\xFF\x01x"}),
       1,
       {"\xE4\xFF\x01x"},
       testing::crlf({" 1", "\xE4\xFF\x01x"})},
      {"an entry after the header on its line",
       testing::crlf({"1234,ABC", "DEF"}),
       1234,
       {"ABC", "DEF"},
       testing::crlf({" 1234", "ABC", "DEF"})},
      {"a header with digits keeps only its number",
       testing::crlf({"12AB", "FOO"}),
       12,
       {"FOO"},
       testing::crlf({" 12", "FOO"})},
      {"a first line without a digit is also the first entry",
       testing::crlf({"FOO", "BAR"}),
       0,
       {"FOO", "BAR"},
       testing::crlf({" 0", "FOO", "BAR"})},
      {"a percent-framed first line is also the first entry",
       testing::crlf({"% HAM %", "BAR"}),
       0,
       {"% HAM %", "BAR"},
       testing::crlf({" 0", "% HAM %", "BAR"})},
      {"an empty header is no entry",
       testing::crlf({"", "FOO"}),
       0,
       {"FOO"},
       testing::crlf({" 0", "FOO"})},
      {"LF-only lines",
       "1234\nFOO\n% BAR %\n",
       1234,
       {"FOO", "% BAR %"},
       testing::crlf({" 1234", "FOO", "% BAR %"})},
      {"LF-only lines with blank lines and a comma",
       "1234\n\nFOO,BAR\n  \nBAZ",
       1234,
       {"", "FOO", "BAR", "", "BAZ"},
       testing::crlf({" 1234", "", "FOO", "BAR", "", "BAZ"})},
      {"blanks after the last line end",
       testing::crlf({"1234", "FOO"}) + "   ",
       1234,
       {"FOO"},
       testing::crlf({" 1234", "FOO"})},
      {"blanks after the last LF",
       "1234\nFOO\n   ",
       1234,
       {"FOO"},
       testing::crlf({" 1234", "FOO"})},
      {"blanks and a byte 26 at the end",
       testing::crlf({"1234", "FOO"}) + "  \x1A  ",
       1234,
       {"FOO"},
       testing::crlf({" 1234", "FOO"})},
      {"the last line without a line end",
       "1234\r\nFOO",
       1234,
       {"FOO"},
       testing::crlf({" 1234", "FOO"})},
      {"a byte 26 ends the file",
       testing::crlf({"1234", "FOO"}) + "\x1A"
                                        "BAR\r\n",
       1234,
       {"FOO"},
       testing::crlf({" 1234", "FOO"})},
      {"a header only", testing::crlf({"77"}), 77, {}, testing::crlf({" 77"})},
      {"a hex header with the digit 9",
       testing::crlf({"&H99", "FOO"}),
       153,
       {"FOO"},
       testing::crlf({" 153", "FOO"})},
      {"a hex header of a 9 alone", testing::crlf({"&h9"}), 9, {}, testing::crlf({" 9"})},
  };
  for (const RewriteCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + visible(c.file));
    const StopList loaded = loadBytes(c.file);
    EXPECT_EQ(loaded.highWaterMark, c.highWaterMark);
    EXPECT_EQ(loaded.entryCount, static_cast<int>(c.entries.size()));
    EXPECT_EQ(visible(loaded.rawTexts), visible(c.entries));
    EXPECT_EQ(loaded.searchTexts.size(), loaded.rawTexts.size());

    const std::string written = rewritten(loaded);
    EXPECT_EQ(visible(written), visible(c.rewrittenFile));
    EXPECT_EQ(visible(written), visible(crlfLines(stopListLines(loaded, loaded.highWaterMark))));

    const StopList reloaded = loadStopList(files_, std::string(kFileName));
    EXPECT_EQ(visible(reloaded.rawTexts), visible(loaded.rawTexts)) << "after the rewrite";
  }
}

TEST_F(StopListTest, ScreensTheFirst99EntriesAndKeepsEveryOtherForTheRewrite) {
  std::vector<std::string> file = numberedEntries(150);
  file.insert(file.begin(), "1234");
  const StopList list = loadBytes(crlfLines(file));

  EXPECT_EQ(list.entryCount, 99);
  EXPECT_EQ(list.rawTexts, numberedEntries(99));
  EXPECT_EQ(list.searchTexts, numberedEntries(99));
  const std::vector<std::string> all = numberedEntries(150);
  EXPECT_EQ(list.extraItems, std::vector<std::string>(all.begin() + 99, all.end()));

  // Every entry comes back, each on its own line, with no empty line for a 100th entry.
  file.front() = " 1234";
  EXPECT_EQ(rewritten(list), crlfLines(file));
  EXPECT_EQ(allItems(loadStopList(files_, std::string(kFileName))), all);
}

TEST_F(StopListTest, ExactlyNinetyNineEntriesLeaveNoExtraItems) {
  std::vector<std::string> file = numberedEntries(99);
  file.insert(file.begin(), "5");
  const StopList list = loadBytes(crlfLines(file));
  EXPECT_EQ(list.entryCount, 99);
  EXPECT_TRUE(list.extraItems.empty());
  file.front() = " 5";
  EXPECT_EQ(rewritten(list), crlfLines(file));
}

TEST_F(StopListTest, AFirstLineWithoutADigitCountsAsOneOfThe99Entries) {
  std::vector<std::string> file = numberedEntries(99);
  file.insert(file.begin(), "FOO");
  const StopList list = loadBytes(crlfLines(file));

  EXPECT_EQ(list.highWaterMark, 0.0F);
  EXPECT_EQ(list.entryCount, 99);
  ASSERT_EQ(list.rawTexts.size(), 99U);
  EXPECT_EQ(list.rawTexts.front(), "FOO");
  EXPECT_EQ(list.searchTexts.front(), "FOO");
  EXPECT_EQ(list.rawTexts.back(), "E98");
  EXPECT_EQ(list.extraItems, std::vector<std::string>{"E99"});

  file.insert(file.begin(), " 0");
  EXPECT_EQ(rewritten(list), crlfLines(file));
}

TEST_F(StopListTest, AnEmptyOrUnreadableFileIsAFailure) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {{"empty", ""},
                        {"blanks only", "    "},
                        {"byte 26 first",
                         ""
                         "1234"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FAILURE(loadBytes(c.bytes), failure::kInputPastEnd);
    EXPECT_TRUE(files_.openNumbers().empty()) << "the stop list was left open";
  }
}

TEST_F(StopListTest, AMissingFileOrAHeaderOutOfRangeIsAFailure) {
  EXPECT_FAILURE(loadStopList(files_, "NOSUCH.CFG"), failure::kFileNotFound);
  EXPECT_FAILURE(loadBytes(testing::crlf({"1E39", "FOO"})), failure::kOverflow);
  EXPECT_TRUE(files_.openNumbers().empty()) << "the stop list was left open";
}

TEST_F(StopListTest, TheRewriteKeepsTheModeBits) {
  const StopList list = loadBytes(testing::crlf({"1234", "FOO"}));
  ASSERT_EQ(::chmod((dir_ / kFileName).c_str(), 0640), 0);
  EXPECT_EQ(rewritten(list), testing::crlf({" 1234", "FOO"}));
  EXPECT_EQ(modeBits(), 0640U);
}

TEST_F(StopListTest, AReadOnlyStopListIsNotReplaced) {
  const std::string original = testing::crlf({"1234", "FOO, BAR"});
  const StopList list = loadBytes(original);
  ASSERT_EQ(::chmod((dir_ / kFileName).c_str(), 0444), 0);

  EXPECT_FAILURE(rewriteStopList(files_, std::string(kFileName), list, 2000),
                 failure::kPathFileAccessError);
  EXPECT_EQ(dir_.read(kFileName), original);
  EXPECT_EQ(modeBits(), 0444U);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{std::string(kFileName)}) << "a temporary was left";
}

// Random stop list files, made mostly of the bytes the item reader treats specially: whatever a
// load gives, the rewrite must load as the same entries, and a second rewrite must write the
// same bytes as the first.
TEST_F(StopListTest, EveryLoadedListSurvivesItsRewriteExactly) {
  constexpr std::string_view kAlphabet = "  \t,,\r\n\n\"\"%AbZ\x80\xFF";
  constexpr unsigned kSeed = 20240611;
  std::mt19937 random(kSeed);
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() + 1);
  std::uniform_int_distribution<int> length(0, 400);
  for (int round = 0; round < 400; ++round) {
    std::string file = "1234\r\n";
    const int bytes = length(random);
    for (int i = 0; i < bytes; ++i) {
      const std::size_t choice = pick(random);
      if (choice < kAlphabet.size()) {
        file += kAlphabet[choice];
      } else if (choice == kAlphabet.size()) {
        file += '\0';
      } else if (random() % 8 == 0) {
        file += '\x1A';  // rarely: the end of the file
      }
    }
    SCOPED_TRACE("seed " + std::to_string(kSeed) + ", round " + std::to_string(round) + ": " +
                 visible(file));

    const StopList first = loadBytes(file);
    ASSERT_LE(first.entryCount, 99);
    ASSERT_EQ(first.rawTexts.size(), static_cast<std::size_t>(first.entryCount));
    const std::string written = rewritten(first);
    const StopList second = loadStopList(files_, std::string(kFileName));
    ASSERT_EQ(visible(allItems(second)), visible(allItems(first)));
    ASSERT_EQ(second.entryCount, first.entryCount);
    ASSERT_EQ(second.highWaterMark, first.highWaterMark);
    ASSERT_EQ(visible(rewritten(second)), visible(written));
  }
}

// ---- A stop list the sysop edits while a run goes on ---------------------------------------

// The stop list reached through the fault-injecting file system, so that a test can write the
// file, as the sysop's editor would, at a chosen call of the load or the rewrite.
class EditedStopListTest : public ::testing::Test {
 protected:
  // Writes `bytes` in place of the file when the n-th call of kind `op` on it comes (n counted
  // from now), before the call goes on.
  void editAt(testing::FileOp op, int n, std::string bytes) {
    edits_.push_back({op, n, std::move(bytes)});
    fs_.rule = [this](const testing::FileCall& call) {
      if (!call.path.ends_with(kFileName)) return 0;
      for (Edit& edit : edits_) {
        if (edit.op == call.op && --edit.n == 0) dir_.write(kFileName, edit.bytes);
      }
      return 0;
    };
  }
  StopList load(std::string_view bytes) {
    dir_.write(kFileName, bytes);
    return loadStopList(files_, std::string(kFileName));
  }
  std::string rewritten(const StopList& loaded, float highWaterMark) {
    rewriteStopList(files_, std::string(kFileName), loaded, highWaterMark);
    fs_.clearFaults();
    return dir_.exists(kFileName) ? dir_.read(kFileName) : "(none)";
  }
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      found.push_back(entry.path().filename().string());
    }
    return found;
  }

  struct Edit {
    testing::FileOp op;
    int n;
    std::string bytes;
  };
  std::vector<Edit> edits_;
  testing::TempDir dir_;
  testing::ScopedCurrentDir inDir_{dir_.path()};
  testing::FaultyFileSystem fs_;
  platform::DriveTable drives_;
  FileTable files_{fs_, drives_};
};

TEST_F(EditedStopListTest, TheLoadReadsAgainAFileWrittenWhileItWasRead) {
  // Written after the open, before the first read: the read sees a mixture, the load the new file.
  editAt(testing::FileOp::read, 1, testing::crlf({"7", "NEW", "LONGER LIST"}));
  const StopList list = load(testing::crlf({"7", "OLD"}));
  EXPECT_EQ(list.rawTexts, (std::vector<std::string>{"NEW", "LONGER LIST"}));
  EXPECT_EQ(fs_.count(testing::FileOp::open), 2);

  // Empty at the open (the editor had just emptied it): not an empty stop list, once it is written.
  fs_.clearFaults();
  edits_.clear();
  editAt(testing::FileOp::read, 1, testing::crlf({"7", "SAVED"}));
  EXPECT_EQ(load("").rawTexts, (std::vector<std::string>{"SAVED"}));
}

TEST_F(EditedStopListTest, AFileThatKeepsChangingWhileReadIsAFailure) {
  for (int n = 1; n <= 5; ++n)
    editAt(testing::FileOp::read, 2 * n - 1, "7\r\nX" + std::to_string(n));
  EXPECT_FAILURE(load("7\r\nOLD\r\n"), failure::kInUseElsewhere);
  EXPECT_TRUE(files_.openNumbers().empty());
}

// The sysop saves between the run's load and its rewrite: the rewrite keeps what the sysop saved.
TEST_F(EditedStopListTest, TheRewriteKeepsWhatTheSysopSavedDuringTheRun) {
  struct Case {
    const char* name;
    std::string loaded;
    std::string saved;  // by the sysop, after the load
    std::string rewritten;
  };
  const Case cases[] = {
      {"an entry added", testing::crlf({"1", "FOO"}), testing::crlf({"1", "FOO", "BAR"}),
       testing::crlf({" 9", "FOO", "BAR"})},
      {"an entry removed, another added", testing::crlf({" 1", "FOO", "BAR"}),
       testing::crlf({" 1", "BAR", "BAZ"}), testing::crlf({" 9", "BAR", "BAZ"})},
      {"the sysop's line ends", "1\nFOO\n", "1\nFOO\nNEW, \"A,B\"\n",
       testing::crlf({" 9", "FOO", "NEW", "\"A,B\""})},
      {"the first line set back by the sysop", testing::crlf({" 1", "FOO"}),
       testing::crlf({" 0", "FOO"}), testing::crlf({"0", "FOO"})},
      {"the first line set to the run's own mark", testing::crlf({" 1", "FOO"}),
       testing::crlf({"9", "FOO"}), testing::crlf({" 9", "FOO"})},
      {"a stop string put first by the sysop", testing::crlf({" 1", "FOO"}),
       testing::crlf({"ZAP", "FOO"}), testing::crlf({"ZAP", "FOO"})},
      {"a stop string first, unchanged", testing::crlf({"ZAP", "FOO"}),
       testing::crlf({"ZAP", "FOO", "BAR"}), testing::crlf({" 9", "ZAP", "FOO", "BAR"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StopList loaded = load(c.loaded);
    dir_.write(kFileName, c.saved);
    EXPECT_EQ(visible(rewritten(loaded, 9)), visible(c.rewritten));
    EXPECT_EQ(names(), std::vector<std::string>{std::string(kFileName)});
  }
}

TEST_F(EditedStopListTest, AFileWrittenBetweenTheRewritesReadAndItsSwapIsReadAgain) {
  const StopList loaded = load(testing::crlf({"1", "FOO"}));
  // The second open is the rewrite's read; the save comes as its new file is about to swap in.
  editAt(testing::FileOp::exchangeAt, 1, testing::crlf({"1", "FOO", "SAVED"}));
  EXPECT_EQ(visible(rewritten(loaded, 9)), visible(testing::crlf({" 9", "FOO", "SAVED"})));
  EXPECT_EQ(fs_.count(testing::FileOp::exchangeAt), 3) << "swapped, swapped back, swapped again";
  EXPECT_EQ(names(), std::vector<std::string>{std::string(kFileName)});
}

// A file that changes at every try, or stays missing or empty, is left as the sysop has it: the
// mark is not stored, which loses no message.
TEST_F(EditedStopListTest, AFileThatKeepsChangingIsLeftAsItIs) {
  const StopList loaded = load(testing::crlf({"1", "FOO"}));
  // Each try swaps its file in, finds the sysop's newer save and swaps it back: two swaps a try.
  for (int n = 1; n <= 8; ++n) {
    editAt(testing::FileOp::exchangeAt, 2 * n - 1,
           testing::crlf({"1", "FOO", "SAVE" + std::to_string(n)}));
  }
  EXPECT_EQ(visible(rewritten(loaded, 9)), visible(testing::crlf({"1", "FOO", "SAVE8"})));
  EXPECT_EQ(names(), std::vector<std::string>{std::string(kFileName)});

  const StopList again = load(testing::crlf({"1", "FOO"}));
  std::filesystem::remove(dir_ / kFileName);
  EXPECT_EQ(rewritten(again, 9), "(none)");
  dir_.write(kFileName, "");
  EXPECT_EQ(rewritten(again, 9), "");
  EXPECT_TRUE(files_.openNumbers().empty());
}

TEST_F(EditedStopListTest, TheHardLinksOfTheFileAreCounted) {
  EXPECT_EQ(stopListLinks(files_, std::string(kFileName)), 0);
  dir_.write(kFileName, "1\r\n");
  EXPECT_EQ(stopListLinks(files_, std::string(kFileName)), 1);
  std::filesystem::create_hard_link(dir_ / kFileName, dir_ / "SECOND.CFG");
  EXPECT_EQ(stopListLinks(files_, "stoplist.cfg"), 2);
}

TEST_F(EditedStopListTest, TheLockIsTheLockOfTheStopListsFolder) {
  dir_.write("STOP/STOPLIST.CFG", "1\r\n");
  const FolderLock lock =
      lockStopListFolder(files_, "STOP\\STOPLIST.CFG", std::chrono::milliseconds(0));
  EXPECT_TRUE(lock.held());
  platform::PosixFileSystem other;
  EXPECT_FAILURE(lockFolder(other, (dir_ / "STOP").string(), std::chrono::milliseconds(0)),
                 failure::kInUseElsewhere);
  EXPECT_TRUE(lockStopListFolder(files_, "STOPLIST.CFG", std::chrono::milliseconds(0)).held());
  EXPECT_FAILURE(lockStopListFolder(files_, "NONE\\STOPLIST.CFG", std::chrono::milliseconds(0)),
                 failure::kPathNotFound);
}

}  // namespace
}  // namespace jarvok
