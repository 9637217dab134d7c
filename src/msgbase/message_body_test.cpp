#include "msgbase/message_body.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/faulty_file_system.hpp"
#include "support/test_support.hpp"

namespace jarvok {
namespace {

TEST(BodyFilePath, JoinsDirectoryKvDigitsAndExtension) {
  EXPECT_EQ(bodyFilePath("C:\\KV\\MAIL\\", "1234"), "C:\\KV\\MAIL\\KV1234.MSG");
  EXPECT_EQ(bodyFilePath("C:\\KV\\MAIL", "7"), "C:\\KV\\MAILKV7.MSG");
  EXPECT_EQ(bodyFilePath("", "65535"), "KV65535.MSG");
}

struct StripCase {
  const char* name;
  std::string text;
  std::string stripped;
};

// Each text is stripped in a room of exactly its length, so that looking one byte past its end is
// seen (under the address sanitizer, or as a wrong length): the texts that are header lines to
// their last byte above all.
TEST(ForwardingHeaders, StrippingLeavesTheExpectedRestOfTheText) {
  const std::vector<StripCase> cases = {
      {"two header lines, an empty line, the text",
       "R:230101/1200Z @:GB7AAA\r\nR:230101/1100Z @:GB7BBB\r\n\r\nHello", "\r\nHello"},
      {"header lines ended by LF alone", "R:one\nR:two\n\r\nText\r\n", "\r\nText\r\n"},
      {"starts with an empty line: kept whole", "\r\nR:not a header\r\nBody\r\n",
       "\r\nR:not a header\r\nBody\r\n"},
      {"no R: at all", "Hello there\r\nBye\r\n", "Hello there\r\nBye\r\n"},
      {"lower-case r: does not count", "r:230101 @:GB7AAA\r\nHi\r\n",
       "r:230101 @:GB7AAA\r\nHi\r\n"},
      {"only blanks between R and colon do not count", "R :x\r\nHi\r\n", "R :x\r\nHi\r\n"},
      // "R:" at 11, its line through the LF at 16 is 6 bytes long: the first 6 bytes go, and no
      // "R:" is left at or after 11.
      {"the end of NUMBER: counts", "Call NUMBER: 5\r\nMore\r\n", "UMBER: 5\r\nMore\r\n"},
      // After the two header lines the "R:" at 7 of the text removes its line's length (10) from
      // the start; the next search from 7 finds nothing.
      {"header lines without an empty line", "R:a\r\nR:b\r\nHello R: there\r\nBye\r\n",
       "here\r\nBye\r\n"},
      {"nothing but header lines", "R:a\r\nR:b\r\n", ""},
      {"empty text", "", ""},
      {"R: with no line end at the start", "R:230101/1200Z", "R:230101/1200Z"},
      {"R: with only a CR after it", "R:230101\rHello", "R:230101\rHello"},
      {"R: with no line end after the headers", "R:a\r\nR:b", "R:b"},
      {"R: with no line end further on", "Hello\r\nR: no line end", "Hello\r\nR: no line end"},
      // The "R:" at 4 removes 5 bytes; the next one, now at 4 too, has no line end after it.
      {"R: with no line end after a removed line", "Hi R:x\r\nR: tail", "x\r\nR: tail"},
      {"one header line to the last byte", "R:230101/1200Z @:GB7AAA\r\n", ""},
      {"header lines ended by LF alone to the last byte", "R:a\nR:b\n", ""},
      {"a line with R: later in it to the last byte", "Hi R:x\n", ":x\n"},
      {"a single LF after R:", "R:\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto room = std::make_unique<char[]>(c.text.size());
    std::copy(c.text.begin(), c.text.end(), room.get());
    const std::string_view text(room.get(), c.text.size());
    const std::size_t removed = forwardingHeaderLength(text);
    ASSERT_LE(removed, text.size());
    EXPECT_EQ(text.substr(removed), c.stripped);
  }
}

TEST(ForwardingHeaders, ManyShortLinesAreStrippedOneByOne) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "R:" + std::to_string(i) + "\r\n";
  text += "\r\nBody";
  EXPECT_EQ(text.substr(forwardingHeaderLength(text)), "\r\nBody");
}

// A host with its message directory at C:\KV\MAIL\.
class MessageBodyTest : public ::testing::Test {
 protected:
  MessageBodyTest() {
    drives_.map('C', dir_.path().string());
    fs_.ownerWriteBits = true;  // read-only files stay read-only when the tests run as root
  }

  void writeBody(std::string_view digits, std::string_view bytes) {
    dir_.write("KV/MAIL/KV" + std::string(digits) + ".MSG", bytes);
  }
  std::string body(std::string_view digits) const {
    return dir_.read("KV/MAIL/KV" + std::string(digits) + ".MSG");
  }
  // Loads into the one buffer of the fixture; the text (empty when passed over) in bodyText_.
  bool load(std::string_view digits) {
    const auto text = loadMessageBody(files_, directory_, digits, buffer_);
    bodyText_ = text.value_or("");
    return text.has_value();
  }

  testing::TempDir dir_;
  testing::FaultyFileSystem fs_;
  platform::DriveTable drives_;
  FileTable files_{fs_, drives_};
  const std::string directory_ = "C:\\KV\\MAIL\\";
  BodyBuffer buffer_;
  std::string bodyText_;
};

TEST_F(MessageBodyTest, LoadsBodiesOfOneTo32766Bytes) {
  struct Case {
    std::size_t length;
    bool loaded;
  };
  const std::vector<Case> cases = {{0, false}, {1, true}, {32766, true}, {32767, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    // Every byte value, byte 26 and NUL included, comes through unchanged (R is always followed
    // by S here, so there is no header to strip).
    std::string bytes(c.length, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
    writeBody("10", bytes);
    EXPECT_EQ(load("10"), c.loaded);
    EXPECT_EQ(bodyText_.size(), c.loaded ? bytes.size() : 0u);
    EXPECT_TRUE(!c.loaded || bodyText_ == bytes) << "the loaded bytes differ from the file";
    EXPECT_TRUE(files_.openNumbers().empty());
    EXPECT_TRUE(body("10") == bytes) << "the body file was changed";
  }
  EXPECT_FALSE(fs_.anyWritingOpen());
}

TEST_F(MessageBodyTest, GivesTheTextWithTheHeadersStripped) {
  writeBody("1234", "R:230101/1200Z @:GB7AAA\r\nR:230101/1100Z @:GB7BBB\r\n\r\nHello\r\n");
  ASSERT_TRUE(load("1234"));
  EXPECT_EQ(bodyText_, "\r\nHello\r\n");
  EXPECT_EQ(bodyText_.find("Hello") + 1, 3u);
}

TEST_F(MessageBodyTest, ReusesTheBufferForAShorterBody) {
  writeBody("1", "R:x\r\n\r\n" + std::string(3000, 'a'));
  writeBody("2", "short");
  ASSERT_TRUE(load("1"));
  EXPECT_EQ(bodyText_.size(), 3002u);
  ASSERT_TRUE(load("2"));
  EXPECT_EQ(bodyText_, "short");
}

TEST_F(MessageBodyTest, HeaderWithoutLineEndIsSearchedAsItStands) {
  writeBody("5", "Hello R: no line end");
  ASSERT_TRUE(load("5"));
  EXPECT_EQ(bodyText_, "Hello R: no line end");
  writeBody("6", "R: no line end");
  ASSERT_TRUE(load("6"));
  EXPECT_EQ(bodyText_, "R: no line end");
}

TEST_F(MessageBodyTest, MissingBodyIsPassedOverAndNotCreated) {
  std::filesystem::create_directories(dir_ / "KV/MAIL");
  EXPECT_FALSE(load("77"));
  EXPECT_TRUE(bodyText_.empty());
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "KV/MAIL"));
  EXPECT_TRUE(files_.openNumbers().empty());
  EXPECT_FALSE(fs_.anyWritingOpen());
}

TEST_F(MessageBodyTest, MissingDirectoryRaises76) {
  std::filesystem::create_directories(dir_ / "KV");
  EXPECT_FAILURE(load("77"), failure::kPathNotFound);
  EXPECT_FALSE(dir_.exists("KV/MAIL"));
}

TEST_F(MessageBodyTest, ReadOnlyBodyIsLoaded) {
  writeBody("8", "R:x\r\n\r\nRead only\r\n");
  std::filesystem::permissions(dir_ / "KV/MAIL/KV8.MSG", std::filesystem::perms::owner_read);
  std::filesystem::permissions(
      dir_ / "KV/MAIL", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  ASSERT_TRUE(load("8"));
  EXPECT_EQ(bodyText_, "\r\nRead only\r\n");
  EXPECT_FALSE(load("9"));  // missing, in a directory that may not be written
  EXPECT_TRUE(files_.openNumbers().empty());
}

}  // namespace
}  // namespace jarvok
