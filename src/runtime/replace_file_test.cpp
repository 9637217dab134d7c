#include "runtime/replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "support/file_table_fixture.hpp"

namespace jarvok {
namespace {

using jarvok::testing::crlf;
using jarvok::testing::FaultyFileSystem;
using jarvok::testing::FileOp;
using jarvok::testing::kAllModes;
using jarvok::testing::Lines;
using jarvok::testing::modeName;
using jarvok::testing::TempDir;

class ReplaceFileTest : public testing::FileTableFixture {};

// ---- Deleting ----------------------------------------------------------------------------

TEST_F(ReplaceFileTest, DeleteFileRemovesTheFileFoundIgnoringCase) {
  dir_.write("Stop.Out", "x");
  deleteFile(table_, dos("STOP.OUT"));
  EXPECT_FALSE(dir_.exists("Stop.Out"));
}

TEST_F(ReplaceFileTest, DeleteFileFailures) {
  dir_.write("OPEN.TXT", "x");
  dir_.write("RO.TXT", "x");
  dir_.write("LOCKED.TXT", "x");
  std::filesystem::permissions(dir_ / "RO.TXT", std::filesystem::perms(0444));
  std::filesystem::create_directory(dir_ / "SUBDIR");
  open(1, "OPEN.TXT", OpenMode::input);
  struct Case {
    const char* name;
    const char* file;
    bool denyWriteAccess;
    int failure;
  };
  const Case cases[] = {
      {"missing file", "MISSING.TXT", false, 53},
      {"missing directory", "NODIR\\X.TXT", false, 76},
      {"open file", "OPEN.TXT", false, 55},
      {"no write bit", "RO.TXT", false, 75},
      {"no write permission", "LOCKED.TXT", true, 75},
      {"directory", "SUBDIR", false, 75},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs_.denyWriteAccess = c.denyWriteAccess;
    EXPECT_FAILURE(deleteFile(table_, dos(c.file)), c.failure);
  }
  EXPECT_EQ(namesInDirectory(), (Lines{"LOCKED.TXT", "OPEN.TXT", "RO.TXT", "SUBDIR"}));
}

// ---- Replacing ---------------------------------------------------------------------------

TEST_F(ReplaceFileTest, ReplaceTextFileWritesTheLinesAndKeepsTheModeBits) {
  dir_.write("STOPLIST.CFG", "old\r\n");
  std::filesystem::permissions(dir_ / "STOPLIST.CFG", std::filesystem::perms(0604));
  replaceTextFile(table_, dos("stoplist.cfg"), {" 1234", "FOO", "", "% BAR %"});
  EXPECT_EQ(dir_.read("STOPLIST.CFG"), crlf({" 1234", "FOO", "", "% BAR %"}));
  EXPECT_EQ(modeBits("STOPLIST.CFG"), 0604u);
  EXPECT_EQ(namesInDirectory(), Lines{"STOPLIST.CFG"});
}

TEST_F(ReplaceFileTest, ReplaceTextFileCreatesAMissingFile) {
  replaceTextFile(table_, dos("NEW.CFG"), {"a"});
  replaceTextFile(table_, dos("EMPTY.CFG"), {});
  EXPECT_EQ(dir_.read("NEW.CFG"), "a\r\n");
  EXPECT_EQ(dir_.read("EMPTY.CFG"), "");
  EXPECT_EQ(namesInDirectory(), (Lines{"EMPTY.CFG", "NEW.CFG"}));
}

TEST_F(ReplaceFileTest, ReplaceTextFileKeepsTheOldFileOnAnyFailure) {
  struct Case {
    const char* name;
    FileOp call;
    int error;  // 0: writes come out short instead
    int nth;
    int failure;
  };
  const Case cases[] = {
      {"temporary not created", FileOp::open, EACCES, 2, 75},  // the first open tests write access
      {"short write", FileOp::pwrite, 0, 1, 61},
      {"disk full", FileOp::pwrite, ENOSPC, 1, 61},
      {"mode bits not set", FileOp::fchmod, EPERM, 1, 75},
      {"flush fails", FileOp::fsync, EIO, 1, 57},
      {"close fails", FileOp::close, EIO, 2, 57},  // the first close ends the access test
      {"rename fails", FileOp::rename, EXDEV, 1, 57},
      {"rename refused", FileOp::rename, EACCES, 1, 75},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.write("STOPLIST.CFG", "old\r\n");
    std::filesystem::permissions(dir_ / "STOPLIST.CFG", std::filesystem::perms(0640));
    if (c.error == 0) {
      fs_.shortWrites = true;
    } else {
      fs_.failCall(c.call, c.error, c.nth);
    }
    EXPECT_FAILURE(replaceTextFile(table_, dos("STOPLIST.CFG"), {"new", "lines"}), c.failure);
    fs_.shortWrites = false;
    EXPECT_EQ(dir_.read("STOPLIST.CFG"), "old\r\n");
    EXPECT_EQ(modeBits("STOPLIST.CFG"), 0640u);
    EXPECT_EQ(namesInDirectory(), Lines{"STOPLIST.CFG"});
    EXPECT_EQ(fs_.liveDescriptors(), 0);
  }
}

TEST_F(ReplaceFileTest, ReplaceTextFileRefusesReadOnlyAndOpenFiles) {
  dir_.write("RO.CFG", "old");
  std::filesystem::permissions(dir_ / "RO.CFG", std::filesystem::perms(0444));
  EXPECT_FAILURE(replaceTextFile(table_, dos("RO.CFG"), {"new"}), failure::kPathFileAccessError);
  dir_.write("OPEN.CFG", "old");
  open(1, "OPEN.CFG", OpenMode::input);
  EXPECT_FAILURE(replaceTextFile(table_, dos("OPEN.CFG"), {"new"}), failure::kFileAlreadyOpen);
  dir_.write("LOCKED.CFG", "old");
  fs_.denyWriteAccess = true;
  EXPECT_FAILURE(replaceTextFile(table_, dos("LOCKED.CFG"), {"new"}),
                 failure::kPathFileAccessError);
  EXPECT_EQ(dir_.read("RO.CFG"), "old");
  EXPECT_EQ(dir_.read("OPEN.CFG"), "old");
  EXPECT_EQ(dir_.read("LOCKED.CFG"), "old");
  EXPECT_EQ(namesInDirectory(), (Lines{"LOCKED.CFG", "OPEN.CFG", "RO.CFG"}));
}

TEST_F(ReplaceFileTest, ReplaceTextFileTakesOverATemporaryLeftByAnEarlierRun) {
  // A run killed mid-replace leaves the temporary behind; the next replace must not leave it
  // there for good, nor write through it when it has become a link.
  dir_.write("STOPLIST.CFG", "old\r\n");
  dir_.write("STOPLIST.CFG.tmp", "half a stop li");
  replaceTextFile(table_, dos("STOPLIST.CFG"), {"new"});
  EXPECT_EQ(dir_.read("STOPLIST.CFG"), "new\r\n");
  EXPECT_EQ(namesInDirectory(), Lines{"STOPLIST.CFG"});

  dir_.write("ELSEWHERE", "keep");
  std::filesystem::create_symlink(dir_ / "ELSEWHERE", dir_ / "STOPLIST.CFG.tmp");
  replaceTextFile(table_, dos("STOPLIST.CFG"), {"newer"});
  EXPECT_EQ(dir_.read("STOPLIST.CFG"), "newer\r\n");
  EXPECT_EQ(dir_.read("ELSEWHERE"), "keep");
  EXPECT_EQ(namesInDirectory(), (Lines{"ELSEWHERE", "STOPLIST.CFG"}));
}

}  // namespace
}  // namespace jarvok
