/*
 * Checks the paths and error texts shown to people, with real files and a real current directory:
 * a path found by lookup, one taken as written, or an empty string when neither can be formed.
 */
#include "platform/file_message.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace jarvok::platform {
namespace {

using jarvok::testing::TempDir;

TEST(FileMessage, ShownPathIsTheResolvedAbsolutePathOrTheExactOne) {
  TempDir dir;
  dir.write("Mail/KV1234.MSG", "body");
  dir.write("Stop/STOPLIST.CFG", "0\r\n");
  PosixFileSystem fs;
  DriveTable drives;
  // This directory is never created, so the lookup on C: fails and the path shown is the exact
  // one.
  drives.map('C', (dir / "Drive").string());
  const std::string root = dir.path().string();
  // Relative DOS paths are found from the current directory, as in a run.
  jarvok::testing::ScopedCurrentDir inside(dir.path());
  struct Case {
    const char* name;
    std::string dosPath;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"found without regard to case", "MAIL\\kv1234.msg", root + "/Mail/KV1234.MSG"},
      {"missing file keeps its name as written", "STOP\\STOP.OUT", root + "/Stop/STOP.OUT"},
      {"missing directory: the parts as written", "NOWHERE\\X.IDX", root + "/NOWHERE/X.IDX"},
      {"absolute path stays", "\\etc\\NOSUCH", "/etc/NOSUCH"},
      {"mapped drive", "C:\\KV\\MSG.IDX", root + "/Drive/KV/MSG.IDX"},
      {"unmapped drive", "D:\\KV\\MSG.IDX", ""},
      {"name DOS forbids", "A|B", ""},
      {"no name given", "", ""},
  };
  for (const Case& c : cases) {
    // `root` must name the process's current directory: the lookup uses the latter, while the
    // former is put before a relative result.
    EXPECT_EQ(shownHostPath(fs, drives, c.dosPath, root), c.shown) << c.name;
  }
}

TEST(FileMessage, CurrentDirectoryAndErrorTexts) {
  TempDir dir;
  {
    jarvok::testing::ScopedCurrentDir inside(dir.path());
    // getcwd gives a path without symbolic links, so the expected one is made canonical too.
    EXPECT_EQ(std::filesystem::path(currentDirectory()), std::filesystem::canonical(dir.path()));
  }
  EXPECT_EQ(systemErrorText(ENOENT), "No such file or directory");
  EXPECT_EQ(systemErrorText(EACCES), "Permission denied");
  EXPECT_EQ(systemErrorText(0), "");
}

}  // namespace
}  // namespace jarvok::platform
