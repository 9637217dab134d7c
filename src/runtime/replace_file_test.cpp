/*
 * Runs deleteFile and replaceTextFileIfUnchanged on real files in a scratch directory, while fs_
 * can refuse a chosen system call, cut writes short or run a rule as a call is made. A replacement
 * test first takes the identity of the file as a reader would, then plants its fault or change,
 * then calls the function. Afterwards it looks at the directory itself: the bytes, the mode bits,
 * the names left there and the descriptors still open. The identity has to come before the fault,
 * because taking it makes file calls of its own.
 */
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

// The file layer's test support: the fixture's table, the faulty file system, modes and lines.
using namespace jarvok::testing;

class ReplaceFileTest : public testing::FileTableFixture {
 protected:
  static constexpr int kReaderNumber = 9;  // a number the tests' own opens do not use

  // The version of the file now, as a reader that just read it has it.
  FileIdentity versionNow(std::string_view name) {
    // The number must be free again before a replacement starts: checkReplaceable refuses a file
    // held open under any number, the reader's own included.
    open(kReaderNumber, name, OpenMode::input);
    const FileIdentity version = identityNow(table_, kReaderNumber);
    closeFile(table_, kReaderNumber);
    return version;
  }
  // Replaces the file by a caller that read it just before.
  bool replace(std::string_view name, const std::vector<std::string>& lines) {
    // versionNow is an argument here, so it has opened, read and closed its number before the
    // replacement begins.
    return replaceTextFileIfUnchanged(table_, dos(name), lines, versionNow(name));
  }
};

// ---- Deleting ----------------------------------------------------------------------------

TEST_F(ReplaceFileTest, DeleteFileRemovesTheFileFoundIgnoringCase) {
  dir_.write("Stop.Out", "x");
  deleteFile(table_, dos("STOP.OUT"));
  EXPECT_FALSE(dir_.exists("Stop.Out"));
}

// Each refusal must come before the unlink, so the directory listing at the end is as much a part
// of the test as the failure numbers.
TEST_F(ReplaceFileTest, DeleteFileFailures) {
  dir_.write("OPEN.TXT", "x");
  dir_.write("RO.TXT", "x");
  dir_.write("LOCKED.TXT", "x");
  std::filesystem::permissions(dir_ / "RO.TXT", std::filesystem::perms(0444));
  std::filesystem::create_directory(dir_ / "SUBDIR");
  // Stays open under number 1 through the whole loop, which is what makes the "open file" row
  // fail.
  open(1, "OPEN.TXT", OpenMode::input);
  struct Case {
    const char* name;
    const char* file;
    bool denyWriteAccess;
    int failure;
  };
  // A missing directory has its own number, 76, apart from the 53 of a missing file. The last
  // three rows share 75 for different reasons: the mode bits, the answer to the access check, and
  // the file type.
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
    // Set anew for each row, so the refusal meant for LOCKED.TXT does not reach the directory row
    // after it.
    fs_.denyWriteAccess = c.denyWriteAccess;
    EXPECT_FAILURE(deleteFile(table_, dos(c.file)), c.failure);
  }
  EXPECT_EQ(namesInDirectory(), (Lines{"LOCKED.TXT", "OPEN.TXT", "RO.TXT", "SUBDIR"}));
}

// ---- Replacing ---------------------------------------------------------------------------

TEST_F(ReplaceFileTest, ReplaceWritesTheLinesAndKeepsTheModeBits) {
  dir_.write("STOPLIST.CFG", "old\r\n");
  std::filesystem::permissions(dir_ / "STOPLIST.CFG", std::filesystem::perms(0604));
  // Each line gets its own CR LF, the empty one included: 5 + 0 + 3 + 7 characters and four line
  // ends make 23 bytes. The lower-case name must still find the upper-case file.
  EXPECT_TRUE(replace("stoplist.cfg", {" 1234", "FOO", "", "% BAR %"}));
  EXPECT_EQ(dir_.read("STOPLIST.CFG"), crlf({" 1234", "FOO", "", "% BAR %"}));
  EXPECT_EQ(modeBits("STOPLIST.CFG"), 0604u);
  EXPECT_EQ(namesInDirectory(), Lines{"STOPLIST.CFG"});
}

// Breaks one step of the replacement per row, roughly in the order the steps run, and expects the
// same outcome each time: old bytes, old mode bits, no temporary, no descriptor left open.
TEST_F(ReplaceFileTest, ReplaceKeepsTheOldFileOnAnyFailure) {
  struct Case {
    const char* name;
    FileOp call;
    int error;  // 0: writes come out short instead
    int nth;
    int failure;
  };
  // EXDEV and EACCES are not among the errors cannotExchange accepts, so the last two rows raise
  // at once and do not fall back to a plain rename. The failing close matters because the
  // temporary's close is checked before the swap; the folder's close, made in a destructor, is not
  // checked.
  const Case cases[] = {
      {"write access refused", FileOp::accessAt, EACCES, 1, 75},
      {"temporary not created", FileOp::openAt, EACCES, 1, 75},
      {"short write", FileOp::pwrite, 0, 1, 61},
      {"disk full", FileOp::pwrite, ENOSPC, 1, 61},
      {"mode bits not set", FileOp::fchmod, EPERM, 1, 75},
      {"flush fails", FileOp::fsync, EIO, 1, 57},
      {"close fails", FileOp::close, EIO, 1, 57},
      {"swap fails", FileOp::exchangeAt, EXDEV, 1, 57},
      {"swap refused", FileOp::exchangeAt, EACCES, 1, 75},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.write("STOPLIST.CFG", "old\r\n");
    std::filesystem::permissions(dir_ / "STOPLIST.CFG", std::filesystem::perms(0640));
    // Taken before the fault is planted: the reader opens and closes the file too, and could
    // otherwise use up the failure meant for the replacement.
    const FileIdentity read = versionNow("STOPLIST.CFG");
    if (c.error == 0) {
      fs_.shortWrites = true;
    } else {
      fs_.failCall(c.call, c.error, c.nth);
    }
    EXPECT_FAILURE(replaceTextFileIfUnchanged(table_, dos("STOPLIST.CFG"), {"new", "lines"}, read),
                   c.failure);
    fs_.shortWrites = false;
    EXPECT_EQ(dir_.read("STOPLIST.CFG"), "old\r\n");
    EXPECT_EQ(modeBits("STOPLIST.CFG"), 0640u);
    EXPECT_EQ(namesInDirectory(), Lines{"STOPLIST.CFG"});
    // Covers both the folder's descriptor and the temporary's, also in the row where the close
    // itself reports an error.
    EXPECT_EQ(fs_.liveDescriptors(), 0);
  }
}

TEST_F(ReplaceFileTest, ReplaceRefusesReadOnlyAndOpenFiles) {
  dir_.write("RO.CFG", "old");
  std::filesystem::permissions(dir_ / "RO.CFG", std::filesystem::perms(0444));
  // Reading a file without write bits is allowed, so versionNow succeeds and the refusal comes
  // from the replacement.
  EXPECT_FAILURE(replace("RO.CFG", {"new"}), failure::kPathFileAccessError);
  dir_.write("OPEN.CFG", "old");
  // This local hides the fixture's open function, which is why the next call goes through this.
  const FileIdentity open = versionNow("OPEN.CFG");
  this->open(1, "OPEN.CFG", OpenMode::input);
  EXPECT_FAILURE(replaceTextFileIfUnchanged(table_, dos("OPEN.CFG"), {"new"}, open),
                 failure::kFileAlreadyOpen);
  dir_.write("LOCKED.CFG", "old");
  // Comes last because the flag stays set for the rest of the test and would refuse the earlier
  // files for the wrong reason.
  fs_.denyWriteAccess = true;
  EXPECT_FAILURE(replace("LOCKED.CFG", {"new"}), failure::kPathFileAccessError);
  EXPECT_EQ(dir_.read("RO.CFG"), "old");
  EXPECT_EQ(dir_.read("OPEN.CFG"), "old");
  EXPECT_EQ(dir_.read("LOCKED.CFG"), "old");
  EXPECT_EQ(namesInDirectory(), (Lines{"LOCKED.CFG", "OPEN.CFG", "RO.CFG"}));
}

TEST_F(ReplaceFileTest, ReplaceTakesOverATemporaryLeftByAnEarlierRun) {
  // A run killed mid-replace leaves the temporary behind; the next replace must not leave it
  // there for good, nor write through it when it has become a link.
  dir_.write("STOPLIST.CFG", "old\r\n");
  // The name is the target's plus ".tmp", the one the replacement wants. Its exclusive create
  // finds the name taken, removes the file and creates it a second time.
  dir_.write("STOPLIST.CFG.tmp", "half a stop li");
  EXPECT_TRUE(replace("STOPLIST.CFG", {"new"}));
  EXPECT_EQ(dir_.read("STOPLIST.CFG"), "new\r\n");
  EXPECT_EQ(namesInDirectory(), Lines{"STOPLIST.CFG"});

  dir_.write("ELSEWHERE", "keep");
  // Here the leftover name is a link. Removing it takes away the link and not ELSEWHERE, and the
  // new temporary is then an ordinary file.
  std::filesystem::create_symlink(dir_ / "ELSEWHERE", dir_ / "STOPLIST.CFG.tmp");
  EXPECT_TRUE(replace("STOPLIST.CFG", {"newer"}));
  EXPECT_EQ(dir_.read("STOPLIST.CFG"), "newer\r\n");
  EXPECT_EQ(dir_.read("ELSEWHERE"), "keep");
  EXPECT_EQ(namesInDirectory(), (Lines{"ELSEWHERE", "STOPLIST.CFG"}));
}

TEST_F(ReplaceFileTest, ReplaceReplacesTheFileALinkNamesAndKeepsTheLink) {
  std::filesystem::create_directory(dir_ / "SYSOP");
  dir_.write("SYSOP/list.cfg", "old\r\n");
  // The text counts from the link's own folder: SYSOP/current.cfg loses its last part and becomes
  // SYSOP/list.cfg. Counted from the folder of STOPLIST.CFG, it would name a file that is not
  // there.
  std::filesystem::create_symlink("list.cfg", dir_ / "SYSOP/current.cfg");
  std::filesystem::create_symlink("SYSOP/current.cfg", dir_ / "STOPLIST.CFG");
  EXPECT_TRUE(replace("STOPLIST.CFG", {"new"}));
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "STOPLIST.CFG"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "SYSOP/current.cfg"));
  EXPECT_EQ(dir_.read("SYSOP/list.cfg"), "new\r\n");
  EXPECT_EQ(namesInDirectory(), (Lines{"STOPLIST.CFG", "SYSOP"}));

  std::filesystem::create_symlink("LOOP.CFG", dir_ / "LOOP.CFG");
  // The links never reach a file, so the failure comes before versions are compared and an empty
  // identity will do. versionNow could not open such a path to get a real one.
  EXPECT_FAILURE(replaceTextFileIfUnchanged(table_, dos("LOOP.CFG"), {"new"}, FileIdentity{}),
                 failure::kBadFileName);
}

TEST_F(ReplaceFileTest, ReplaceKeepsTheOwnerWhereItMaySetIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another account";
  dir_.write("STOPLIST.CFG", "old\r\n");
  ASSERT_EQ(::chown((dir_ / "STOPLIST.CFG").c_str(), 4321, 4322), 0);
  // Set after the chown, which may clear the set-group bit. The replacement has to keep the same
  // order, or 02640 would come out as 0640.
  ASSERT_EQ(::chmod((dir_ / "STOPLIST.CFG").c_str(), 02640), 0);
  EXPECT_TRUE(replace("STOPLIST.CFG", {"new"}));
  struct stat status {};
  ASSERT_EQ(::stat((dir_ / "STOPLIST.CFG").c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 4321u);
  EXPECT_EQ(status.st_gid, 4322u);
  EXPECT_EQ(status.st_mode & 07777, 02640u) << "the mode bits are set after the owner";
}

// Root may set the owner and the group; an owner that is not root gets EPERM for the owner and
// may still set the group (one it belongs to): the replacement then asks for the group alone.
TEST_F(ReplaceFileTest, WhereTheOwnerMayNotBeSetOnlyTheGroupIsAskedFor) {
  dir_.write("STOPLIST.CFG", "old\r\n");
  struct stat old {};
  ASSERT_EQ(::stat((dir_ / "STOPLIST.CFG").c_str(), &old), 0);
  // Strikes the first fchown, the one asking for both owner and group; keepOwner answers EPERM
  // with a second call.
  fs_.failCall(FileOp::fchown, EPERM);
  EXPECT_TRUE(replace("STOPLIST.CFG", {"new"}));
  EXPECT_EQ(dir_.read("STOPLIST.CFG"), "new\r\n");
  std::vector<FileCall> chowns;
  for (const FileCall& call : fs_.calls()) {
    if (call.op == FileOp::fchown) chowns.push_back(call);
  }
  ASSERT_EQ(chowns.size(), 2u);
  EXPECT_EQ(chowns[0].owner, old.st_uid);
  EXPECT_EQ(chowns[0].group, old.st_gid);
  EXPECT_EQ(chowns[1].owner, static_cast<uid_t>(-1)) << "the owner is left as it is";
  EXPECT_EQ(chowns[1].group, old.st_gid);
  EXPECT_TRUE(chowns[0].struck);
  EXPECT_FALSE(chowns[1].struck);
  struct stat now {};
  ASSERT_EQ(::stat((dir_ / "STOPLIST.CFG").c_str(), &now), 0);
  EXPECT_EQ(now.st_gid, old.st_gid);

  // Where neither may be set, the temporary keeps this process's owner and group.
  fs_.failCall(FileOp::fchown, EPERM, 1);
  // With both calls refused, keepOwner lets the second EPERM pass as well, so the replacement
  // still succeeds. Any other error would be raised.
  fs_.failCall(FileOp::fchown, EPERM, 2);
  EXPECT_TRUE(replace("STOPLIST.CFG", {"newer"}));
  EXPECT_EQ(dir_.read("STOPLIST.CFG"), "newer\r\n");
  EXPECT_EQ(namesInDirectory(), Lines{"STOPLIST.CFG"});
}

// A link whose text is a bare name, in the folder the run works in: the file it names is replaced
// beside the link, and its temporary is made there too.
TEST_F(ReplaceFileTest, ALinkToABareNameInTheCurrentFolderIsReplacedThere) {
  dir_.write("real.cfg", "old\r\n");
  std::filesystem::create_symlink("real.cfg", dir_ / "STOPLIST.CFG");
  // With this folder as the current one, the file can be given as a bare name. A path without a
  // slash makes ReplacedFolder open "." as its folder.
  ScopedCurrentDir inside(dir_.path());
  std::vector<std::string> temporaries;
  // The rule only watches: it notes the path of each creating open and returns 0, which lets the
  // call go ahead.
  fs_.rule = [&](const FileCall& call) {
    if (call.op == FileOp::openAt && (call.flags & O_CREAT) != 0) {
      temporaries.push_back(call.path);
    }
    return 0;
  };
  open(kReaderNumber, "STOPLIST.CFG", OpenMode::input);
  const FileIdentity read = identityNow(table_, kReaderNumber);
  closeFile(table_, kReaderNumber);
  EXPECT_TRUE(replaceTextFileIfUnchanged(table_, "STOPLIST.CFG", {"new"}, read));
  EXPECT_EQ(temporaries, Lines{"./real.cfg.tmp"}) << "in the current folder, held as \".\"";
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "STOPLIST.CFG"));
  EXPECT_EQ(std::filesystem::read_symlink(dir_ / "STOPLIST.CFG"), "real.cfg");
  EXPECT_EQ(dir_.read("real.cfg"), "new\r\n");
  EXPECT_EQ(namesInDirectory(), (Lines{"STOPLIST.CFG", "real.cfg"}));
}

// Started with standard input closed, the process gives the temporary descriptor 0.
TEST_F(ReplaceFileTest, ATemporaryOnDescriptorZeroIsWrittenAndPutInPlace) {
  dir_.write("STOPLIST.CFG", "old\r\n");
  const FileIdentity read = versionNow("STOPLIST.CFG");
  {
    // The system hands out the lowest free number, so a descriptor opened in this scope can be 0.
    // That is a good descriptor, and the checks must take only negative values as failures.
    ClosedDescriptorZero closed;
    EXPECT_TRUE(replaceTextFileIfUnchanged(table_, dos("STOPLIST.CFG"), {"new"}, read));
    EXPECT_FALSE(descriptorIsOpen(0));
  }
  EXPECT_EQ(dir_.read("STOPLIST.CFG"), "new\r\n");
  EXPECT_EQ(namesInDirectory(), Lines{"STOPLIST.CFG"});
  EXPECT_EQ(fs_.liveDescriptors(), 0);
}

// ---- Replacing only the version read -----------------------------------------------------

class ReplaceIfUnchangedTest : public ReplaceFileTest {
 protected:
  // Hides the base class's replace, which reads the version itself; these tests must pass in a
  // version that may be out of date by then.
  bool replace(const FileIdentity& expected) {
    return replaceTextFileIfUnchanged(table_, dos("STOPLIST.CFG"), {"new"}, expected);
  }
};

TEST_F(ReplaceIfUnchangedTest, TheVersionReadIsReplaced) {
  dir_.write("STOPLIST.CFG", "old\r\n");
  EXPECT_TRUE(replace(versionNow("STOPLIST.CFG")));
  EXPECT_EQ(dir_.read("STOPLIST.CFG"), "new\r\n");
  EXPECT_EQ(namesInDirectory(), Lines{"STOPLIST.CFG"});
  // One swap and no more: a second would mean that the files had been swapped back.
  EXPECT_EQ(fs_.count(FileOp::exchangeAt), 1);
}

// The sysop writes the file at one moment of the replacement: before the check, just before
// the swap, or replaces it by a rename then. Whatever the moment, the sysop's file is the one
// in place afterwards, and nothing else is left.
TEST_F(ReplaceIfUnchangedTest, AFileWrittenMeanwhileKeepsItsPlace) {
  struct Case {
    const char* name;
    FileOp at;
    bool byRename;
  };
  // The first row is caught by the identity check after the temporary is written, so no swap is
  // tried. The other two change the file after that check: the swap goes through, the file now
  // under the temporary's name is not the expected one, and a second swap gives it its place back.
  const Case cases[] = {
      {"written before the temporary is made", FileOp::openAt, false},
      {"written just before the swap", FileOp::exchangeAt, false},
      {"replaced by a rename just before the swap", FileOp::exchangeAt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.write("STOPLIST.CFG", "old\r\n");
    const FileIdentity read = versionNow("STOPLIST.CFG");
    bool saved = false;
    fs_.rule = [&](const testing::FileCall& call) {
      // The sysop writes once only. Swapping back is another exchangeAt, and without the flag the
      // rule would write the file again in the middle of it.
      if (saved || call.op != c.at) return 0;
      saved = true;
      if (c.byRename) {
        dir_.write("EDIT.TMP", "sysop\r\n");
        std::filesystem::rename(dir_ / "EDIT.TMP", dir_ / "STOPLIST.CFG");
      } else {
        // Writes 15 bytes over the old 5, so the size changes along with the contents.
        dir_.write("STOPLIST.CFG", "sysop, longer\r\n");
      }
      return 0;
    };
    EXPECT_FALSE(replace(read));
    // The rule refers to variables of this round, so it must not run once the round is over.
    fs_.clearFaults();
    EXPECT_TRUE(saved);
    EXPECT_EQ(dir_.read("STOPLIST.CFG"), c.byRename ? "sysop\r\n" : "sysop, longer\r\n");
    EXPECT_EQ(namesInDirectory(), Lines{"STOPLIST.CFG"});
    EXPECT_EQ(fs_.liveDescriptors(), 0);
  }
}

TEST_F(ReplaceIfUnchangedTest, WhereNamesCannotBeSwappedTheFileIsRenamedAfterTheCheck) {
  // cannotExchange takes these errors to mean that the file system cannot swap two names. The
  // temporary is then renamed over the target, and its own name is gone without an unlink.
  for (const int error : {EINVAL, ENOSYS}) {
    dir_.write("STOPLIST.CFG", "old\r\n");
    fs_.failCall(FileOp::exchangeAt, error);
    EXPECT_TRUE(replace(versionNow("STOPLIST.CFG")));
    fs_.clearFaults();
    EXPECT_EQ(dir_.read("STOPLIST.CFG"), "new\r\n");
    EXPECT_EQ(namesInDirectory(), Lines{"STOPLIST.CFG"});
  }
}

// Unlike the earlier table, this one also fails the looks at the file and the reading of links,
// and gives many calls both EIO and EPERM.
TEST_F(ReplaceIfUnchangedTest, AFailureLeavesTheOldFileAndNoTemporary) {
  struct Case {
    FileOp call;
    int error;
    int failure;
    int nth = 1;
  };
  // EPERM is -1 as the calls give it: each call's check must take it as the failure it is.
  const Case cases[] = {
      {FileOp::exchangeAt, EIO, failure::kDeviceIoError},
      {FileOp::fsync, EIO, failure::kDeviceIoError},
      {FileOp::fchown, EIO, failure::kDeviceIoError},
      {FileOp::readLink, EIO, failure::kDeviceIoError},
      {FileOp::exchangeAt, EPERM, failure::kPathFileAccessError},
      {FileOp::fsync, EPERM, failure::kPathFileAccessError},
      {FileOp::fstat, EPERM, failure::kPathFileAccessError},
      {FileOp::readLink, EPERM, failure::kPathFileAccessError},
      {FileOp::lstat, EPERM, failure::kPathFileAccessError, 1},   // following links
      {FileOp::statAt, EPERM, failure::kPathFileAccessError, 1},  // the version before writing
      {FileOp::statAt, EPERM, failure::kPathFileAccessError, 2},  // the version before the swap
      {FileOp::accessAt, EPERM, failure::kPathFileAccessError},   // write access
      {FileOp::openAt, EPERM, failure::kPathFileAccessError},     // the temporary
      {FileOp::pwrite, EPERM, failure::kPathFileAccessError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(platform::fileCallName(c.call)) + " " + std::to_string(c.error) +
                 " at " + std::to_string(c.nth));
    dir_.write("STOPLIST.CFG", "old\r\n");
    const FileIdentity read = versionNow("STOPLIST.CFG");
    fs_.failCall(c.call, c.error, c.nth);
    // readLink is called only for a link, so the file moves to TARGET.CFG and a link takes its
    // name. The identity taken earlier need not match any more: following the link fails before
    // versions are compared.
    if (c.call == FileOp::readLink) {
      std::filesystem::rename(dir_ / "STOPLIST.CFG", dir_ / "TARGET.CFG");
      std::filesystem::create_symlink("TARGET.CFG", dir_ / "STOPLIST.CFG");
    }
    EXPECT_FAILURE(replace(read), c.failure);
    fs_.clearFaults();
    EXPECT_EQ(dir_.read("STOPLIST.CFG"), "old\r\n");
    // Does nothing in the rows that made no TARGET.CFG, since remove reports a missing file by its
    // result and not by an exception.
    std::filesystem::remove(dir_ / "TARGET.CFG");
    std::filesystem::remove(dir_ / "STOPLIST.CFG");
    EXPECT_TRUE(namesInDirectory().empty()) << namesInDirectory().front();
  }
  // The last round removed the file, and a missing file is reported before the identity is looked
  // at.
  EXPECT_FAILURE(replace(FileIdentity{}), failure::kFileNotFound);
}

}  // namespace
}  // namespace jarvok
