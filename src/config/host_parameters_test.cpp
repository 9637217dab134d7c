/*
 * Checks the reading of the host parameter file at two levels: whole files go through
 * readHostParameters, single lines through parameterValue and parameterKeyOf. The file tests write
 * bytes to a temporary directory, make it the current one and compare the four resulting fields.
 * They also check that no file number stays open, on success and on failure. The line tests need
 * no files and are plain tables of input and expected result.
 */
#include "config/host_parameters.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/failure.hpp"
#include "platform/dos_path.hpp"
#include "platform/file_system.hpp"
#include "support/test_support.hpp"

namespace jarvok {
namespace {

using testing::visible;

// The order of the members matters, as C++ builds them in order of declaration: inDir_ needs the
// path of dir_, and files_ is given fs_ and drives_. Moving files_ above those two would hand it
// objects not yet constructed.
class HostParametersTest : public ::testing::Test {
 protected:
  // The reader opens the file by its bare name, so it finds these bytes only because inDir_ has
  // made the temporary directory the current one.
  HostParameters readFrom(std::string_view bytes) {
    dir_.write("PARMS.KV", bytes);
    return readHostParameters(files_);
  }

  testing::TempDir dir_;
  testing::ScopedCurrentDir inDir_{dir_.path()};
  platform::PosixFileSystem fs_;
  platform::DriveTable drives_;
  FileTable files_{fs_, drives_};
};

struct FileCase {
  const char* name;
  std::string bytes;
  // Filled by position, so the order is that of HostParameters: stop directory, sysop call, index
  // path, message directory. Reordering that struct would silently shift every expectation.
  HostParameters expected;
};

TEST_F(HostParametersTest, ReadsKeysByTheirRules) {
  // One character more than the longest value kept, so the cut shows: 61 go in and 60 are
  // expected.
  const std::string sixtyOne(61, 'X');
  // In the case on cut and trimming, the value is a blank, 57 A's, two blanks and BBB, 63
  // characters. The first 60 end before the B's, and trimming leaves the 57 A's; trimming first
  // would have let one B through. In the first LF-only case the expected literal is longer than 60
  // characters, and the count passed to std::string ends it after ";JARVOK_DI".
  const std::vector<FileCase> cases = {
      {"all four keys",
       testing::crlf({";JARVOK_DIR=C:\\KV\\STOP\\", "KV_SIGN=AB1CD", "MSG_FILE=C:\\KV\\MAIL.IDX",
                      "MSG_DIR=C:\\KV\\MAIL\\"}),
       {"C:\\KV\\STOP\\", "AB1CD", "C:\\KV\\MAIL.IDX", "C:\\KV\\MAIL\\"}},
      {"lower case, blanks around the equals sign",
       testing::crlf({"kv_sign = ab1cd", "msg_dir = c:\\kv\\mail\\ "}),
       {"", "AB1CD", "", "C:\\KV\\MAIL\\"}},
      {"bytes above 127 are not upper-cased",
       testing::crlf({"KV_SIGN=\xE4x\xFF"}),
       {"", "\xE4X\xFF", "", ""}},
      {"prefix match: MSG_DIRECTORY and MSG_FILENAME",
       testing::crlf({"MSG_DIRECTORY=D:\\MAIL\\", "MSG_FILENAME=D:\\MAIL.IDX"}),
       {"", "", "D:\\MAIL.IDX", "D:\\MAIL\\"}},
      {"a line shorter than a key does not match it",
       testing::crlf({"MSG_DI", "KV_SIG", ";JARVOK_DI", "MSG_FIL"}),
       {"", "", "", ""}},
      {"a key line without an equals sign gives the whole line",
       testing::crlf({"kv_sign  ab1cd  "}),
       {"", "KV_SIGN  AB1CD", "", ""}},
      {"an equals sign with nothing after it gives the empty value",
       testing::crlf({"KV_SIGN=   ", "MSG_FILE=A=B"}),
       {"", "", "A=B", ""}},
      {"duplicates count again and reading stops at the third counted key",
       testing::crlf({"KV_SIGN=FIRST", "KV_SIGN=SECOND", "MSG_FILE=F.IDX", "MSG_DIR=D:\\"}),
       {"", "SECOND", "F.IDX", ""}},
      {"a duplicate as the third counted key stops the reading too",
       testing::crlf({"KV_SIGN=A", "MSG_FILE=F", "MSG_FILE=G", "KV_SIGN=B", "MSG_DIR=D\\"}),
       {"", "A", "G", ""}},
      {";JARVOK_DIR is not counted",
       testing::crlf({";JARVOK_DIR=S\\", "KV_SIGN=A", "MSG_FILE=F", "MSG_DIR=D\\"}),
       {"S\\", "A", "F", "D\\"}},
      {";JARVOK_DIR after the three counted keys is never read",
       testing::crlf({"KV_SIGN=A", "MSG_FILE=F", "MSG_DIR=D\\", ";JARVOK_DIR=S\\"}),
       {"", "A", "F", "D\\"}},
      {"leading blanks are ignored, a tab stops the match",
       testing::crlf({"    KV_SIGN=A", "\tMSG_DIR=D\\", "  \tMSG_FILE=F"}),
       {"", "A", "", ""}},
      {"other lines are skipped",
       testing::crlf({"; host set-up", "", "PORT=2", "  ", "MSG_FILE=F"}),
       {"", "", "F", ""}},
      {"the value is cut to 60 characters",
       testing::crlf({"MSG_DIR=" + sixtyOne}),
       {"", "", "", std::string(60, 'X')}},
      {"the cut comes before the trimming",
       testing::crlf({"MSG_DIR= " + std::string(57, 'A') + "  BBB"}),
       {"", "", "", std::string(57, 'A')}},
      {"a byte 26 ends the file",
       testing::crlf({"KV_SIGN=AB\x1A"
                      "CD",
                      "MSG_DIR=D\\"}),
       {"", "AB", "", ""}},
      {"a byte 26 at the start of a line ends the file",
       testing::crlf({"KV_SIGN=A"}) + "\x1A" + testing::crlf({"MSG_DIR=D\\"}),
       {"", "A", "", ""}},
      {"the last line may lack its line end",
       testing::crlf({"KV_SIGN=A"}) + "MSG_DIR=D\\",
       {"", "A", "", "D\\"}},
      {"LF-only lines are one line: the first key takes the rest, cut to 60",
       "KV_SIGN=ab1cd\nMSG_FILE=C:\\KV\\MAIL.IDX\nMSG_DIR=C:\\KV\\MAIL\\\n;JARVOK_DIR=C:\\KV\\\n",
       {"",
        std::string("AB1CD\nMSG_FILE=C:\\KV\\MAIL.IDX\nMSG_DIR=C:\\KV\\MAIL\\\n;JARVOK_DIR=C:", 60),
        "", ""}},
      {"LF-only lines not starting with a key give nothing",
       "; comment\nKV_SIGN=A\nMSG_DIR=D\\\n",
       {"", "", "", ""}},
      {"an empty file gives four empty fields", "", {"", "", "", ""}},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + visible(c.bytes));
    const HostParameters read = readFrom(c.bytes);
    EXPECT_EQ(visible(read.stopDirectory), visible(c.expected.stopDirectory));
    EXPECT_EQ(visible(read.sysopCall), visible(c.expected.sysopCall));
    EXPECT_EQ(visible(read.indexPath), visible(c.expected.indexPath));
    EXPECT_EQ(visible(read.messageDirectory), visible(c.expected.messageDirectory));
    // Checked in each round because the next case opens the same file number in the same table.
    // The case that stops at the third counted key also shows that leaving the loop early still
    // closes the file.
    EXPECT_TRUE(files_.openNumbers().empty()) << "the parameter file was left open";
  }
}

// Nothing is written to the fresh directory, so the open itself fails, before the reader has set
// up its CloseOnUnwind.
TEST_F(HostParametersTest, AMissingFileIsAFailure) {
  EXPECT_FAILURE(readHostParameters(files_), failure::kFileNotFound);
  EXPECT_TRUE(files_.openNumbers().empty());
}

// Without an equals sign the start is 1, so "KV_SIGN" comes back whole; in "A=B=C" the first sign
// is at 2, so the value starts at 3 and keeps the second sign. Trimming takes blanks only, hence
// the tab that stays.
TEST(ParameterValue, TakesTheUpperCasedTextAfterTheFirstEqualsSign) {
  struct Case {
    std::string_view line;
    std::string_view value;
  };
  const Case cases[] = {
      {"msg_dir = c:\\kv\\mail\\", "C:\\KV\\MAIL\\"},
      {"KV_SIGN", "KV_SIGN"},
      {"KV_SIGN=", ""},
      {"A=B=C", "B=C"},
      {"X=  \tTAB  ", "\tTAB"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parameterValue(c.line), c.value) << "line: " << visible(c.line);
  }
}

TEST(ParameterKey, FoundAsTheReaderFindsIt) {
  struct Case {
    std::string_view line;
    // Empty when the line begins with no key; counted is then not compared.
    std::optional<std::string_view> key;
    bool counted;
  };
  const Case cases[] = {
      {"KV_SIGN = N0CALL", "KV_SIGN", true},
      {"   msg_file=MAIL\\MESSAGES.IDX", "MSG_FILE", true},
      {"Msg_Dir", "MSG_DIR", true},
      {";jarvok_dir=STOP\\", ";JARVOK_DIR", false},
      {"MSG_FILEX", "MSG_FILE", true},  // a key is a prefix: what follows it does not matter
      {"; a comment", std::nullopt, false},
      {"KV_SIG", std::nullopt, false},
      {"", std::nullopt, false},
  };
  for (const Case& c : cases) {
    const auto key = parameterKeyOf(c.line);
    // An ASSERT rather than an EXPECT, since the lines below dereference both optionals and must
    // not run when just one holds a key.
    ASSERT_EQ(key.has_value(), c.key.has_value()) << visible(c.line);
    if (!key) continue;
    EXPECT_EQ(key->name, *c.key) << visible(c.line);
    EXPECT_EQ(key->counted, c.counted) << visible(c.line);
  }
}

}  // namespace
}  // namespace jarvok
