/*
 * Drives a `FileTable` against a real scratch directory, through a file system that counts calls,
 * records them and can be told to fail the next ones. A test writes files with `dir_`, opens them
 * by DOS path through `table_`, then compares the failure raised with what the disk, the open
 * numbers and the live descriptors show afterwards. Faults, call counts and held directories last
 * from one step to the next within a test, so loops over cases clean up after themselves, and
 * several expected counts depend on the order of the steps before them.
 */
#include "runtime/file_table.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "runtime/direct_files.hpp"
#include "runtime/replace_file.hpp"
#include "runtime/text_files.hpp"
#include "support/file_table_fixture.hpp"

namespace jarvok {
namespace {

// The file layer's test support: the fixture's table, the faulty file system, modes and lines.
using namespace jarvok::testing;

// GoogleTest builds a new fixture object for each test, so the table, its held directories and the
// call counts do not carry over from one test to the next. Within one test they do.
class FileTableTest : public testing::FileTableFixture {};

// ---- Opening -----------------------------------------------------------------------------

TEST_F(FileTableTest, OpenModesOnAMissingFile) {
  // Takes each mode through a missing file twice, first plainly and then with `readOnly`. The file
  // made by a creating mode is removed before the second try, since otherwise that try would find
  // it and open it.
  for (const OpenMode mode : kAllModes) {
    const bool created = mode != OpenMode::input;
    if (created) {
      open(1, "NEW.TXT", mode);
      closeFile(table_, 1);
      EXPECT_EQ(dir_.read("NEW.TXT"), "") << modeName(mode);
      std::filesystem::remove(dir_ / "NEW.TXT");
    } else {
      EXPECT_FAILURE(open(1, "NEW.TXT", mode), failure::kFileNotFound);
      EXPECT_FALSE(dir_.exists("NEW.TXT"));
    }
    // Output is left out here because output with `readOnly` is refused as kBadFileMode before the
    // question of a missing file arises. For the other four modes, `readOnly` takes away the right
    // to create, so even append and random report the file as missing.
    if (mode != OpenMode::output) {
      SCOPED_TRACE(modeName(mode));
      EXPECT_FAILURE(open(1, "NEW.TXT", mode, {.readOnly = true}), failure::kFileNotFound);
      EXPECT_FALSE(dir_.exists("NEW.TXT"));
    }
  }
}

// The expected bits are 0666 with the mask's bits taken out: 022 gives 0644, 027 gives 0640, 077
// gives 0600, and 0 leaves 0666.
TEST_F(FileTableTest, ACreatedFileGetsMode0666LessTheUmask) {
  for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{0}, mode_t{077}}) {
    // The umask belongs to the whole process, so the old value is kept and put back after the
    // modes. Left changed, it would alter the files made by later tests in the same run.
    const mode_t previous = ::umask(mask);
    for (const OpenMode mode : kAllModes) {
      if (mode == OpenMode::input) continue;
      open(1, "NEW.TXT", mode);
      closeFile(table_, 1);
      EXPECT_EQ(modeBits("NEW.TXT"), 0666 & ~mask)
          << modeName(mode) << ", umask 0" << std::oct << mask;
      // Permission bits are given when a file is created and not when it is opened again. Without
      // the removal, the next mode would be judged by the bits this one left.
      std::filesystem::remove(dir_ / "NEW.TXT");
    }
    ::umask(previous);
  }
}

// A system error of a write, of a directory listing (a name found only by its letter case) or of
// the step that puts a replacement in place raises the failure of its error: EPERM, like EACCES,
// is access denied.
TEST_F(FileTableTest, SystemErrorsOfWritesAndListingsRaiseTheirFailure) {
  struct Case {
    const char* name;
    FileOp op;
    int error;
    int failure;
  } const cases[] = {
      {"write, EPERM", FileOp::pwrite, EPERM, failure::kPathFileAccessError},
      {"write, EACCES", FileOp::pwrite, EACCES, failure::kPathFileAccessError},
      {"write, EIO", FileOp::pwrite, EIO, failure::kDeviceIoError},
      {"listing, EPERM", FileOp::listDirectory, EPERM, failure::kPathFileAccessError},
      {"listing, EACCES", FileOp::listDirectory, EACCES, failure::kPathFileAccessError},
      {"listing, EIO", FileOp::listDirectory, EIO, failure::kDeviceIoError},
      {"rename or exchange, EPERM", FileOp::rename, EPERM, failure::kPathFileAccessError},
  };
  // The letter case matters: asking for REPORT.TXT finds nothing by its exact name, so the lookup
  // has to list the directory and meets the injected listing fault.
  dir_.write("Report.Txt", "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // These faults are injected with kAlways and never run out, so the one from the case before
    // must be cleared or it would strike this case too.
    fs_.clearFaults();
    std::set<FileOp> kinds = {c.op};
    // A replacement may be put in place by a rename or by an exchange. The fault covers both
    // calls, so the step fails whichever one is used.
    if (c.op == FileOp::rename) kinds = {FileOp::renameAt, FileOp::exchangeAt};
    // A plain open lists the directory by path, while a read-only open lists the one it holds and
    // falls back to the path when that fails. With one of the two calls still working, the
    // read-only open could succeed by the other route.
    if (c.op == FileOp::listDirectory) kinds.insert(FileOp::listDirectoryAt);
    fs_.inject({.kinds = kinds, .times = testing::Fault::kAlways, .error = c.error});
    switch (c.op) {
      case FileOp::pwrite:
        // The open succeeds because the fault is on pwrite alone. The failure is expected from
        // writeLine itself, not put off until the close, which must then pass without raising.
        open(5, "STOP.OUT", OpenMode::output);
        EXPECT_FAILURE(writeLine(table_, 5, {"abc"}), c.failure);
        closeFile(table_, 5);
        break;
      case FileOp::listDirectory:
        EXPECT_FAILURE(open(1, "REPORT.TXT", OpenMode::input), c.failure);
        EXPECT_FAILURE(open(1, "REPORT.TXT", OpenMode::input, {.readOnly = true}), c.failure);
        break;
      default: {
        open(1, "Report.Txt", OpenMode::input);
        // The identity is taken just before the replacement, so the check for a changed file
        // passes and the work gets as far as the faulty rename. The old content, here empty, must
        // then still be in place.
        const FileIdentity version = identityNow(table_, 1);
        closeFile(table_, 1);
        EXPECT_FAILURE(replaceTextFileIfUnchanged(table_, dos("Report.Txt"), {"x"}, version),
                       c.failure);
        EXPECT_EQ(dir_.read("Report.Txt"), "");
        break;
      }
    }
    // Whichever step failed, no number may stay taken, or the next case's open under the same
    // number would raise kFileAlreadyOpen instead of the failure it looks for.
    EXPECT_TRUE(table_.openNumbers().empty());
  }
}

TEST_F(FileTableTest, OpenModesOnAnExistingFile) {
  for (const OpenMode mode : kAllModes) {
    // Written again for each mode, because output mode empties the file and the modes after it
    // need something to keep.
    dir_.write("OLD.TXT", "kept\r\n");
    open(1, "OLD.TXT", mode);
    closeFile(table_, 1);
    EXPECT_EQ(dir_.read("OLD.TXT"), mode == OpenMode::output ? "" : "kept\r\n") << modeName(mode);
  }
}

// openFileIfExists forgives a missing file but not a missing directory on the way, so both calls
// must raise here. The empty listing at the end shows that the creating modes made neither NODIR
// nor the file.
TEST_F(FileTableTest, MissingDirectoryRaises76InEveryMode) {
  for (const OpenMode mode : kAllModes) {
    SCOPED_TRACE(modeName(mode));
    EXPECT_FAILURE(open(1, "NODIR\\FILE.TXT", mode), failure::kPathNotFound);
    EXPECT_FAILURE(openFileIfExists(table_, 1, dos("NODIR\\FILE.TXT"), mode),
                   failure::kPathNotFound);
  }
  EXPECT_EQ(namesInDirectory(), Lines{});
}

TEST_F(FileTableTest, OpenFileIfExistsTellsAMissingFileAndCreatesNothing) {
  for (const OpenMode mode : kAllModes) {
    // The answer is false even for output, append, random and binary, which would create the file
    // under plain openFile. No number is taken either, so the caller has nothing to close after a
    // false.
    EXPECT_FALSE(openFileIfExists(table_, 1, dos("NEW.TXT"), mode)) << modeName(mode);
    EXPECT_EQ(table_.openNumbers(), std::vector<int>{}) << modeName(mode);
  }
  EXPECT_FALSE(dir_.exists("NEW.TXT"));
  dir_.write("Old.Txt", "x");
  // The file counts as existing although its name differs in letter case, so "missing" is decided
  // after the lookup that ignores case, not from the exact name.
  EXPECT_TRUE(openFileIfExists(table_, 1, dos("OLD.TXT"), OpenMode::input));
  EXPECT_EQ(readLine(table_, 1), "x");
}

TEST_F(FileTableTest, OpeningAFileThatIsOpenRaises55WhenEitherWrites) {
  struct Case {
    OpenMode first;
    OpenMode second;
    bool allowed;
  };
  // What decides is whether either open is for output or append. Random and binary may be shared
  // with each other and with input, although they can be opened for writing too. The refused pairs
  // are tried with the exclusive mode first as well as second.
  const Case cases[] = {
      {OpenMode::input, OpenMode::input, true},    {OpenMode::random, OpenMode::random, true},
      {OpenMode::binary, OpenMode::input, true},   {OpenMode::random, OpenMode::binary, true},
      {OpenMode::input, OpenMode::output, false},  {OpenMode::input, OpenMode::append, false},
      {OpenMode::output, OpenMode::input, false},  {OpenMode::append, OpenMode::random, false},
      {OpenMode::random, OpenMode::append, false}, {OpenMode::output, OpenMode::output, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(modeName(c.first)) + " then " + modeName(c.second));
    dir_.write("SHARED.TXT", "content");
    open(1, "SHARED.TXT", c.first);
    if (c.allowed) {
      EXPECT_NO_THROW(open(2, "SHARED.TXT", c.second));
    } else {
      EXPECT_FAILURE(open(2, "SHARED.TXT", c.second), failure::kFileAlreadyOpen);
    }
    closeAll(table_);
    // A first open for output has already emptied the file, so there is nothing to compare. In the
    // other cases the content shows that a refused second open for output raised before it emptied
    // anything.
    if (c.first != OpenMode::output) {
      EXPECT_EQ(dir_.read("SHARED.TXT"), "content");
    }
  }
}

TEST_F(FileTableTest, TheSameFileUnderAnotherNameIsOpen) {
  dir_.write("Data.Txt", "content");
  // A hard link is a second name for the same inode. The table compares device and inode, so it
  // must recognise the open file under LINK.TXT just as under another letter case, where comparing
  // paths would miss it.
  std::filesystem::create_hard_link(dir_ / "Data.Txt", dir_ / "LINK.TXT");
  open(1, "DATA.TXT", OpenMode::input);
  EXPECT_FAILURE(open(2, "data.txt", OpenMode::output), failure::kFileAlreadyOpen);
  EXPECT_FAILURE(open(2, "LINK.TXT", OpenMode::append), failure::kFileAlreadyOpen);
  EXPECT_EQ(dir_.read("Data.Txt"), "content");
}

TEST_F(FileTableTest, ANumberInUseRaises55) {
  dir_.write("A.TXT", "a");
  dir_.write("B.TXT", "b");
  open(1, "A.TXT", OpenMode::input);
  EXPECT_FAILURE(open(1, "B.TXT", OpenMode::input), failure::kFileAlreadyOpen);
  // The number is checked before the file is touched: C.TXT must not be created by an open that is
  // refused. Number 1 must also still belong to A.TXT, which the read afterwards confirms.
  EXPECT_FAILURE(open(1, "C.TXT", OpenMode::output), failure::kFileAlreadyOpen);
  EXPECT_FALSE(dir_.exists("C.TXT"));
  EXPECT_EQ(readLine(table_, 1), "a");
}

TEST_F(FileTableTest, BadFileNumbersRaise52) {
  dir_.write("A.TXT", "a");
  // The values just outside the range 1 to 255, and a negative one. Closing them raises as well,
  // unlike closing a number that is in range but not open.
  for (const int number : {0, -1, 256}) {
    SCOPED_TRACE(number);
    EXPECT_FAILURE(open(number, "A.TXT", OpenMode::input), failure::kBadFileNumber);
    EXPECT_FAILURE(closeFile(table_, number), failure::kBadFileNumber);
  }
  // Number 3 is valid but not open. Reading and asking for the length raise, while closing it is
  // silently accepted, so cleanup code may close a number without knowing whether its open
  // succeeded.
  EXPECT_FAILURE(readLine(table_, 3), failure::kBadFileNumber);
  EXPECT_FAILURE(fileLength(table_, 3), failure::kBadFileNumber);
  EXPECT_NO_THROW(closeFile(table_, 3));
  // The highest number allowed, to pin the upper end of the range together with the refused 256.
  EXPECT_NO_THROW(open(255, "A.TXT", OpenMode::input));
}

TEST_F(FileTableTest, OperationsOutsideTheirModeRaise54) {
  struct Case {
    const char* name;
    OpenMode mode;
    OpenOptions options;
    std::function<void(FileTable&)> operation;
  };
  // 128 bytes is the record length used when the options leave `recordLength` at 0, so a refused
  // record call is refused for the mode and not for the size of the buffer.
  std::array<unsigned char, 128> record{};
  std::array<char, 8> buffer{};
  const Case cases[] = {
      {"readLine on output", OpenMode::output, {}, [](FileTable& t) { readLine(t, 1); }},
      {"readItem on binary", OpenMode::binary, {}, [](FileTable& t) { readItem(t, 1); }},
      {"atEnd on random", OpenMode::random, {}, [](FileTable& t) { atEnd(t, 1); }},
      {"skipBlanks on append", OpenMode::append, {}, [](FileTable& t) { skipBlanks(t, 1); }},
      {"writeLine on input", OpenMode::input, {}, [](FileTable& t) { writeLine(t, 1, {"x"}); }},
      {"writeLine on random", OpenMode::random, {}, [](FileTable& t) { writeLine(t, 1, {"x"}); }},
      {"writeLine on read-only append",
       OpenMode::append,
       {.readOnly = true},
       [](FileTable& t) { writeLine(t, 1, {"x"}); }},
      {"readRecord on binary",
       OpenMode::binary,
       {},
       [&](FileTable& t) { readRecord(t, 1, 1, record); }},
      {"writeRecord on read-only random",
       OpenMode::random,
       {.readOnly = true},
       [&](FileTable& t) { writeRecord(t, 1, 1, record); }},
      {"readBytes on input", OpenMode::input, {}, [&](FileTable& t) { readBytes(t, 1, buffer); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each case, since the case that opens for output empties the file.
    dir_.write("FILE.TXT", "content\r\n");
    open(1, "FILE.TXT", c.mode, c.options);
    EXPECT_FAILURE(c.operation(table_), failure::kBadFileMode);
    closeFile(table_, 1);
  }
  EXPECT_EQ(dir_.read("FILE.TXT"), "content\r\n");
  // This combination contradicts itself and is refused by the open, not by a later write. The
  // content is checked again because a refusal that came after the emptying would already have
  // lost the file.
  EXPECT_FAILURE(open(1, "FILE.TXT", OpenMode::output, {.readOnly = true}), failure::kBadFileMode);
  EXPECT_EQ(dir_.read("FILE.TXT"), "content\r\n");
}

TEST_F(FileTableTest, NonRegularFilesRaise75WithoutBlocking) {
  std::filesystem::create_directory(dir_ / "SUBDIR");
  ASSERT_EQ(::mkfifo((dir_ / "PIPE").c_str(), 0666), 0);
  // Mapping a drive to /dev puts real character devices within reach of a DOS path, so D:\null
  // stands for a device that any process can open without special rights.
  drives_.map('D', "/dev");
  for (const OpenMode mode : kAllModes) {
    SCOPED_TRACE(modeName(mode));
    EXPECT_FAILURE(open(1, "SUBDIR", mode), failure::kPathFileAccessError);
    EXPECT_FAILURE(open(1, "PIPE", mode), failure::kPathFileAccessError);
    EXPECT_FAILURE(openFile(table_, 1, "D:\\null", mode), failure::kPathFileAccessError);
  }
  EXPECT_FAILURE(deleteFile(table_, dos("PIPE")), failure::kPathFileAccessError);
  // An ordinary open looks at the kind by a status call first, so not one open call is made.
  // Opening a FIFO for reading would wait until somebody opened it for writing, and the test would
  // hang here.
  EXPECT_EQ(fs_.count(FileOp::open), 0);
  EXPECT_TRUE(dir_.exists("PIPE"));
}

// With `noFollow`, a symbolic link at the path is refused in every mode, whether it names a file
// or nothing: nothing is opened, written, emptied or created through it.
TEST_F(FileTableTest, NoFollowRefusesALinkAtThePathAndCreatesNothingThroughIt) {
  dir_.write("OUTSIDE", "keep");
  std::filesystem::create_symlink(dir_ / "OUTSIDE", dir_ / "LINK");
  std::filesystem::create_symlink(dir_ / "MADE", dir_ / "DANGLING");
  for (const OpenMode mode : kAllModes) {
    SCOPED_TRACE(modeName(mode));
    EXPECT_FAILURE(open(1, "LINK", mode, {.noFollow = true}), failure::kBadFileName);
    // A link to nothing is dangerous in the four modes that create: followed, it would make the
    // file MADE at the place the link points to. The check further down that MADE does not exist
    // covers this.
    if (mode != OpenMode::input) {
      EXPECT_FAILURE(open(1, "DANGLING", mode, {.noFollow = true}), failure::kBadFileName);
    }
  }
  // Read-only opens go through the held directory and its listing instead of the ordinary lookup,
  // so the refusal of links is tried on that route as well.
  EXPECT_FAILURE(open(1, "LINK", OpenMode::input, {.readOnly = true, .noFollow = true}),
                 failure::kBadFileName);
  EXPECT_EQ(dir_.read("OUTSIDE"), "keep");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "MADE"));
  // No descriptor is left but the directory the read-only open holds.
  EXPECT_EQ(fs_.liveDescriptors(), static_cast<int>(table_.heldDirectoryCount()));
  // A plain file is opened as ever.
  open(1, "OUTSIDE", OpenMode::append, {.noFollow = true});
  closeFile(table_, 1);
}

// ---- Read-only opens: the exact path first --------------------------------------------

constexpr OpenOptions kReadOnlyRecords{.recordLength = 272, .readOnly = true};

// The directory is opened and listed at the first open and held: every open after it walks the
// one name.
TEST_F(FileTableTest, ReadOnlyOpenOfAnExactNameTakesOneOpenOfTheNameAndOneFstat) {
  // 600 bytes is not a multiple of the record length 272: two records take 544 and 56 are left
  // over. fileLength must still answer 600, as it counts bytes and not whole records.
  const std::string bytes(600, 'r');
  dir_.write("Mail/KV12.MSG", bytes);
  for (const OpenMode mode : {OpenMode::binary, OpenMode::random, OpenMode::input}) {
    SCOPED_TRACE(modeName(mode));
    // A new file system and a new table for each mode, so the counts start at zero and the
    // directory has to be opened and listed again.
    FaultyFileSystem counted;
    {
      FileTable table(counted, drives_);
      // Three rounds separate the cost of the folder from the cost of a file: one open and one
      // listing in total, but three openAt calls, one for each round.
      for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(openFileIfExists(table, 2, dos("Mail\\KV12.MSG"), mode, kReadOnlyRecords));
        EXPECT_EQ(fileLength(table, 2), 600);
        closeAll(table);
      }
      EXPECT_EQ(counted.count(FileOp::open), 1);  // the directory
      EXPECT_EQ(counted.calls()[0].path, (dir_ / "Mail").string());
      EXPECT_EQ(counted.count(FileOp::listDirectoryAt), 1);
      EXPECT_EQ(counted.count(FileOp::openAt), 3);
      for (const FileCall& call : counted.calls()) {
        if (call.op == FileOp::openAt) {
          EXPECT_EQ(call.path, (dir_ / "Mail/KV12.MSG").string());
          EXPECT_NE(call.flags & O_NOFOLLOW, 0) << "a regular file as listed, not a link";
        }
      }
      // The folder's change time at its listing, then the kind, identity and length of each open.
      EXPECT_EQ(counted.count(FileOp::fstat), 4);
      EXPECT_EQ(counted.count(FileOp::stat), 0);
      EXPECT_EQ(counted.count(FileOp::listDirectory), 0);
      EXPECT_EQ(table.heldDirectoryCount(), 1u);
      // The files are closed by now, so the one descriptor left is the held directory's. It goes
      // with the table at the end of the block, where the count falls to 0.
      EXPECT_EQ(counted.liveDescriptors(), 1);
    }
    EXPECT_EQ(counted.liveDescriptors(), 0) << "the table lets its directories go";
  }
  open(2, "Mail\\KV12.MSG", OpenMode::binary, {.readOnly = true});
  std::string body(600, '\0');
  EXPECT_EQ(readBytes(table_, 2, body), 600u);
  EXPECT_EQ(body, bytes);
}

TEST_F(FileTableTest, ReadOnlyOpenFallsBackToTheLookupOnlyWhenTheExactNameIsMissing) {
  dir_.write("Mail/kv12.msg", "lower");
  dir_.write("PLAIN.TXT", "");
  struct Case {
    const char* name;
    const char* dosPath;
    bool exists;
    int failure;  // 0: none
  };
  const Case cases[] = {
      {"names in another case", "MAIL\\KV12.MSG", true, 0},
      {"missing file", "MAIL\\KV13.MSG", false, 0},
      {"missing directory", "NODIR\\KV12.MSG", false, failure::kPathNotFound},
      {"a file on the way", "PLAIN.TXT\\KV12.MSG", false, failure::kPathNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const OpenMode mode : {OpenMode::binary, OpenMode::random}) {
      // The two ways of opening differ only for a file missing from an existing directory: one
      // answers false, the other raises kFileNotFound. A missing directory, or a plain file used
      // as one, raises kPathNotFound from both.
      if (c.failure != 0) {
        EXPECT_FAILURE(openFileIfExists(table_, 2, dos(c.dosPath), mode, kReadOnlyRecords),
                       c.failure);
        EXPECT_FAILURE(open(2, c.dosPath, mode, kReadOnlyRecords), c.failure);
      } else {
        EXPECT_EQ(openFileIfExists(table_, 2, dos(c.dosPath), mode, kReadOnlyRecords), c.exists);
        closeAll(table_);
        if (!c.exists) {
          EXPECT_FAILURE(open(2, c.dosPath, mode, kReadOnlyRecords), failure::kFileNotFound);
        }
      }
      EXPECT_EQ(table_.openNumbers(), std::vector<int>{});
    }
  }
  open(2, "MAIL\\KV12.MSG", OpenMode::binary, {.readOnly = true});
  EXPECT_EQ(fileLength(table_, 2), 5);
  // The folder named in another letter case is held as the lookup found it.
  EXPECT_EQ(table_.heldDirectoryCount(), 1u);
  // One descriptor is the held folder Mail, the other the file just opened. Neither NODIR nor
  // PLAIN.TXT could be held as a directory, so the failed cases left nothing behind.
  EXPECT_EQ(fs_.liveDescriptors(), 2);
  EXPECT_EQ(namesInDirectory(), (Lines{"Mail", "PLAIN.TXT"}));
  EXPECT_FALSE(dir_.exists("Mail/KV13.MSG"));
}

// A path that begins with the DOS directory of a held folder is a name in that folder only when
// the rest is a plain name: a rest with a separator is a path further down, one with a byte DOS
// forbids is refused, whatever names the folders list (here names that hold a backslash).
TEST_F(FileTableTest, ReadOnlyOpensFindEachNameInItsOwnFolder) {
  // On the host a backslash or a star is an ordinary byte in a name, so the files holding "wrong"
  // really exist under names that match the DOS text byte for byte. Reading "wrong" would mean
  // that a path was taken for a single name.
  dir_.write("MAIL/KV1.MSG", "one");
  dir_.write("MAIL/SUB/KV2.MSG", "two");
  dir_.write("MAIL/SUB\\KV2.MSG", "wrong");
  dir_.write("MAIL\\KV1.MSG", "wrong");
  dir_.write("KV3.MSG", "three");
  dir_.write("MAIL/KV*.MSG", "wrong");
  const auto read = [this](std::string_view dosPath) {
    if (!openFileIfExists(table_, 2, dos(dosPath), OpenMode::binary, {.readOnly = true})) {
      return std::string("(missing)");
    }
    // 16 bytes is more than any of the bodies, so a read comes back short and the string is cut to
    // the count, for example to 3 for "one".
    std::string bytes(16, '\0');
    bytes.resize(readBytes(table_, 2, bytes));
    closeFile(table_, 2);
    return bytes;
  };
  // In the first round the folders become known one after another; in the second they are found
  // from the start by the DOS directories noted. Both routes must give the same answers, also when
  // the reads jump between folders.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(read("MAIL\\KV1.MSG"), "one");
    EXPECT_EQ(read("MAIL\\SUB\\KV2.MSG"), "two");
    EXPECT_EQ(read("mail/sub/kv2.msg"), "two");
    EXPECT_EQ(read("KV3.MSG"), "three");
    EXPECT_EQ(read("KV3.MSG"), "three");
    EXPECT_EQ(read("MAIL\\KV1.MSG"), "one");
    EXPECT_EQ(read("MAIL\\KV4.MSG"), "(missing)");
    // Counted before and after, because earlier reads have already opened files. The forbidden
    // star must be refused from the path alone, although a file with that very name lies in the
    // held folder.
    const auto opens = fs_.count(FileOp::openAt) + fs_.count(FileOp::open);
    EXPECT_FAILURE(read("MAIL\\KV*.MSG"), failure::kBadFileName);
    EXPECT_EQ(fs_.count(FileOp::openAt) + fs_.count(FileOp::open), opens) << "nothing opened";
  }
}

TEST_F(FileTableTest, ReadOnlyOpenChecksTheNameBeforeAnySystemCall) {
  // One path ends in a separator and so names no file, one is on a drive that is not mapped, and
  // one has a character DOS forbids. Each can be decided from the text and the drive table, so no
  // disk access is needed.
  const std::pair<std::string, int> cases[] = {
      {"C:\\MAIL\\", failure::kBadFileNumber},
      {"Q:\\KV12.MSG", failure::kDeviceUnavailable},
      {"C:\\KV*.MSG", failure::kBadFileName},
  };
  for (const auto& [dosPath, number] : cases) {
    SCOPED_TRACE(dosPath);
    EXPECT_FAILURE(openFileIfExists(table_, 2, dosPath, OpenMode::binary, {.readOnly = true}),
                   number);
  }
  EXPECT_EQ(fs_.count(FileOp::open) + fs_.count(FileOp::stat) + fs_.count(FileOp::listDirectory),
            0);
}

TEST_F(FileTableTest, ReadOnlyOpenOfANonRegularFileRaises75WithoutBlockingOrReading) {
  std::filesystem::create_directory(dir_ / "SUBDIR");
  ASSERT_EQ(::mkfifo((dir_ / "PIPE").c_str(), 0666), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (dir_ / "SOCKET").string();
  // sun_path is a fixed array inside the address. The path must be strictly shorter, so that the
  // copy stays within it and a zero byte from the initialisation remains to end the name.
  ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
  std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
  // Binding is what creates the socket's entry in the directory. Nothing needs to listen on it,
  // since the open has to be refused on the kind alone.
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  drives_.map('D', "/dev");
  // The lower-case pipe reaches the FIFO through the match that ignores letter case, so the kind
  // is checked on that route as well as for an exact name.
  const char* const paths[] = {"C:\\SUBDIR", "C:\\PIPE", "C:\\pipe",
                               "C:\\SOCKET", "D:\\null", "D:\\zero"};
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    for (const OpenMode mode : {OpenMode::binary, OpenMode::random, OpenMode::input}) {
      EXPECT_FAILURE(openFileIfExists(table_, 2, path, mode, kReadOnlyRecords),
                     failure::kPathFileAccessError);
      // The table may keep directories open between calls, but a refused file must leave no
      // descriptor of its own. The expected count therefore follows the number of held directories
      // instead of being a fixed 0.
      EXPECT_EQ(fs_.liveDescriptors(), static_cast<int>(table_.heldDirectoryCount()));
      EXPECT_EQ(table_.openNumbers(), std::vector<int>{});
    }
  }
  EXPECT_EQ(fs_.count(FileOp::read) + fs_.count(FileOp::pread), 0);
  EXPECT_TRUE(dir_.exists("PIPE"));
  ::close(sock);
}

// Whatever a name is when it is no regular file, a read-only open learns it without opening the
// file for reading: from the folder's listing, or for a link from a descriptor opened with O_PATH,
// which acts on nothing it finds. Only a link to a regular file is opened, through that
// descriptor. The FIFO has a writer waiting, which an open for reading would release.
TEST_F(FileTableTest, ReadOnlyOpensNeverOpenForReadingWhatIsNoRegularFile) {
  std::filesystem::create_directory(dir_ / "Mail");
  ASSERT_EQ(::mkfifo((dir_ / "Mail/KV1.MSG").c_str(), 0600), 0);
  // Linux lets a FIFO be opened with O_RDWR when nobody is at the other end, and this descriptor
  // then counts as a writer. A mistaken open for reading would thus return at once instead of
  // hanging, and is caught in the recorded calls below.
  const int writer = ::open((dir_ / "Mail/KV1.MSG").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  // The links lead to two devices, to the FIFO and to a directory, and KV6.MSG is a directory
  // itself. KV7.MSG alone leads to a regular file and is the one that must open.
  std::filesystem::create_symlink("/dev/zero", dir_ / "Mail/KV2.MSG");
  std::filesystem::create_symlink("/dev/urandom", dir_ / "Mail/KV3.MSG");
  std::filesystem::create_symlink("KV1.MSG", dir_ / "Mail/KV4.MSG");
  std::filesystem::create_symlink("..", dir_ / "Mail/KV5.MSG");
  std::filesystem::create_directory(dir_ / "Mail/KV6.MSG");
  dir_.write("Mail/REAL", "body");
  std::filesystem::create_symlink("REAL", dir_ / "Mail/KV7.MSG");
  const char* const names[] = {"KV1.MSG", "KV2.MSG", "KV3.MSG", "KV4.MSG", "KV5.MSG", "KV6.MSG"};
  const OpenOptions wholeRead{.readOnly = true, .kindFromRead = true};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    // Both styles of read-only open are tried: the one that leaves the kind to the later read, and
    // the one that asks for the status at the open. The first must not put off the refusal until
    // readWholeFile.
    for (const OpenOptions& options : {wholeRead, kReadOnlyRecords}) {
      const OpenMode mode = options.kindFromRead ? OpenMode::binary : OpenMode::random;
      EXPECT_FAILURE(openFileIfExists(table_, 2, dos("MAIL\\" + std::string(name)), mode, options),
                     failure::kPathFileAccessError);
      EXPECT_TRUE(table_.openNumbers().empty());
    }
  }
  // Two sorts of open are allowed: those with O_PATH, which give a descriptor that cannot be read
  // from, and those of the folder itself. Any other open here would be of one of the refused
  // names.
  for (const FileCall& call : fs_.calls()) {
    const bool opens = call.op == FileOp::open || call.op == FileOp::openAt;
    EXPECT_FALSE(opens && (call.flags & O_PATH) == 0 && !call.path.ends_with("Mail"))
        << "opened for reading: " << call.path;
  }
  EXPECT_EQ(fs_.count(FileOp::pread) + fs_.count(FileOp::read), 0);
  EXPECT_EQ(fs_.liveDescriptors(), 1) << "the folder held";

  ASSERT_TRUE(openFileIfExists(table_, 2, dos("MAIL\\KV7.MSG"), OpenMode::binary, wholeRead));
  // Room for far more than the 4 bytes of the body, so the count that readWholeFile gives back
  // decides how much of the buffer is compared.
  std::vector<char> room(100);
  EXPECT_EQ(std::string(room.data(), readWholeFile(table_, 2, room)), "body");
  closeAll(table_);
  ::close(writer);
}

// A folder is listed once for all the names looked up in it, present or missing, so a missing
// name costs no listing of its own, and no more calls than a present one.
TEST_F(FileTableTest, MissingNamesCostNoListingOfTheirOwn) {
  // Creates the 100 odd numbers from 1 to 199. The loop below asks for all 200 names, so present
  // and missing ones alternate and meet the folder in the same state.
  for (int n = 1; n <= 200; n += 2) dir_.write("Mail/KV" + std::to_string(n) + ".MSG", "body");
  const OpenOptions wholeRead{.readOnly = true, .kindFromRead = true};
  std::int64_t presentCalls = 0;
  std::int64_t missingCalls = 0;
  for (int n = 200; n >= 1; --n) {
    const std::int64_t before = fs_.totalCalls();
    const bool present = openFileIfExists(table_, 2, dos("MAIL\\KV" + std::to_string(n) + ".MSG"),
                                          OpenMode::binary, wholeRead);
    EXPECT_EQ(present, n % 2 == 1) << n;
    closeAll(table_);
    // The first eleven names, 200 down to 190, are not counted, as they include the one-time cost
    // of finding, opening and listing the folder. That leaves 95 present and 94 missing names to
    // compare.
    if (n < 190) (present ? presentCalls : missingCalls) += fs_.totalCalls() - before;
  }
  EXPECT_EQ(fs_.count(FileOp::listDirectory), 1) << "of the drive, for the folder's own name";
  EXPECT_EQ(fs_.count(FileOp::listDirectoryAt), 1) << "of the folder";
  EXPECT_LE(missingCalls, presentCalls);

  // A body written since is found: the folder changed, and is listed again once.
  dir_.write("Mail/kv2.msg", "late");
  EXPECT_TRUE(openFileIfExists(table_, 2, dos("MAIL\\KV2.MSG"), OpenMode::binary, wholeRead));
  closeAll(table_);
  // Asked after the new listing, the name KV4.MSG is still missing and must not cause a third one.
  // The total of 2 is the first listing and the one after the folder changed.
  EXPECT_FALSE(openFileIfExists(table_, 2, dos("MAIL\\KV4.MSG"), OpenMode::binary, wholeRead));
  EXPECT_EQ(fs_.count(FileOp::listDirectoryAt), 2);
}

TEST_F(FileTableTest, ReadOnlyOpenRaisesTheFailureOfTheOpenAndOfItsCheck) {
  struct Case {
    const char* name;
    FileOp call;
    int error;
    int failure;
    // One failing call is enough for most cases, since the failure is passed on and not tried
    // again by another route.
    std::int64_t times = 1;
  };
  const Case cases[] = {
      {"access denied", FileOp::openAt, EACCES, failure::kPathFileAccessError},
      {"too many open files", FileOp::openAt, EMFILE, failure::kTooManyFiles},
      {"I/O error on the open", FileOp::openAt, EIO, failure::kDeviceIoError},
      {"locked", FileOp::openAt, EAGAIN, failure::kInUseElsewhere},
      // Taken at first for a link made since the listing, and followed: it loops there too.
      {"a name that loops", FileOp::openAt, ELOOP, failure::kBadFileName, 2},
      {"fstat after the open", FileOp::fstat, EIO, failure::kDeviceIoError},
  };
  dir_.write("KV12.MSG", "body");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each fault is used up within its own case. The first case already opens and lists the
    // folder, so by the last one the fstat that fails is the file's and not the folder's. Moved to
    // the front, that case would test something else.
    fs_.inject({.kinds = {c.call}, .times = c.times, .error = c.error});
    EXPECT_FAILURE(
        openFileIfExists(table_, 2, dos("KV12.MSG"), OpenMode::binary, {.readOnly = true}),
        c.failure);
    EXPECT_EQ(fs_.liveDescriptors(), 1) << "the directory held";
    EXPECT_EQ(table_.openNumbers(), std::vector<int>{});
  }
  EXPECT_EQ(fs_.count(FileOp::stat), 0);  // no failure of the open sent it to the lookup
  // A name listed that has gone (the folder changed): the folder is listed again, and the file
  // found under its new name.
  std::filesystem::rename(dir_ / "KV12.MSG", dir_ / "kv12.msg");
  EXPECT_TRUE(openFileIfExists(table_, 2, dos("KV12.MSG"), OpenMode::binary, {.readOnly = true}));
  EXPECT_EQ(fs_.count(FileOp::listDirectoryAt), 2);
  EXPECT_EQ(fileLength(table_, 2), 4);
}

TEST_F(FileTableTest, ReadOnlyOpenOfAFileOpenForWritingRaises55) {
  // 544 bytes is two records of 272. The mixed-case name lets the opens below use both the exact
  // name and another letter case for one file.
  dir_.write("Index.Dat", std::string(544, 'x'));
  open(5, "INDEX.DAT", OpenMode::append);
  EXPECT_FAILURE(open(1, "Index.Dat", OpenMode::random, kReadOnlyRecords),
                 failure::kFileAlreadyOpen);
  EXPECT_FAILURE(open(1, "INDEX.DAT", OpenMode::binary, {.readOnly = true}),
                 failure::kFileAlreadyOpen);
  // With `kindFromRead` the open normally asks for no status, but it must do so while a file is
  // open for output or append. Otherwise this open would not notice that it shares the file being
  // written.
  EXPECT_FAILURE(open(1, "INDEX.DAT", OpenMode::binary, {.readOnly = true, .kindFromRead = true}),
                 failure::kFileAlreadyOpen);
  EXPECT_EQ(fs_.liveDescriptors(), 2) << "the report and the directory held";
  closeAll(table_);
  // With the append closed, the file may be shared again by two opens that are neither output nor
  // append. The refused output open under number 3 must leave just the numbers 1 and 2.
  open(2, "INDEX.DAT", OpenMode::binary);
  EXPECT_NO_THROW(open(1, "Index.Dat", OpenMode::random, kReadOnlyRecords));
  EXPECT_FAILURE(open(3, "INDEX.DAT", OpenMode::output), failure::kFileAlreadyOpen);
  EXPECT_EQ(table_.openNumbers(), (std::vector<int>{1, 2}));
}

// A directory that cannot be held is walked whole at each open; one that can is held from then
// on. Links on the way and at the end are followed as by an open of the whole path.
TEST_F(FileTableTest, ReadOnlyOpensWalkTheWholePathWhenTheDirectoryCannotBeHeld) {
  dir_.write("Mail/KV12.MSG", "body");
  std::filesystem::create_directory_symlink(dir_ / "Mail", dir_ / "LINKED");
  std::filesystem::create_symlink("KV12.MSG", dir_ / "Mail/KV13.MSG");
  // The fault strikes one call, the attempt to hold the directory. The open of the whole path that
  // follows is let through, which is why the file still opens and two open calls are counted.
  fs_.failCall(FileOp::open, EMFILE);  // the directory's open
  ASSERT_TRUE(
      openFileIfExists(table_, 2, dos("Mail\\KV12.MSG"), OpenMode::binary, {.readOnly = true}));
  closeAll(table_);
  EXPECT_EQ(table_.heldDirectoryCount(), 0u);
  EXPECT_EQ(fs_.count(FileOp::open), 2);  // the directory refused, then the whole path
  EXPECT_EQ(fs_.count(FileOp::openAt), 0);
  ASSERT_TRUE(
      openFileIfExists(table_, 2, dos("Mail\\KV12.MSG"), OpenMode::binary, {.readOnly = true}));
  closeAll(table_);
  // A failed attempt to hold a directory is not remembered: the next open tries again, succeeds,
  // and from then on reaches the file by openAt.
  EXPECT_EQ(table_.heldDirectoryCount(), 1u);
  EXPECT_EQ(fs_.count(FileOp::openAt), 1);
  for (const char* linked : {"LINKED\\KV12.MSG", "Mail\\KV13.MSG", "LINKED\\KV13.MSG"}) {
    SCOPED_TRACE(linked);
    ASSERT_TRUE(openFileIfExists(table_, 2, dos(linked), OpenMode::binary, {.readOnly = true}));
    EXPECT_EQ(fileLength(table_, 2), 4);
    closeAll(table_);
  }
  std::filesystem::remove(dir_ / "Mail/KV12.MSG");
  EXPECT_FALSE(
      openFileIfExists(table_, 2, dos("Mail\\KV13.MSG"), OpenMode::binary, {.readOnly = true}))
      << "a link to nothing is a missing file";
}

// Without a status call at the open, the identity of the file is asked for only when a file is
// opened for writing while it is open.
TEST_F(FileTableTest, AFileOpenedForAWholeReadIsKnownByItsIdentityToAWritingOpen) {
  dir_.write("BODY.MSG", "body");
  open(2, "BODY.MSG", OpenMode::binary, {.readOnly = true, .kindFromRead = true});
  EXPECT_EQ(fs_.count(FileOp::fstat), 1) << "the folder's, at its listing; none of the file";
  // Appending needs the file to itself, so the table must now compare identities with files open
  // in any mode. The body was opened without a status call, and its identity is asked for at this
  // point.
  EXPECT_FAILURE(open(3, "BODY.MSG", OpenMode::append), failure::kFileAlreadyOpen);
  EXPECT_EQ(dir_.read("BODY.MSG"), "body");
}

TEST_F(FileTableTest, ReadOnlyFilesAreNotOpenedForWriting) {
  dir_.write("RO.TXT", "kept");
  // With no write bit at all the file is read-only in the DOS sense. That is judged from the mode
  // bits, so the refusal holds even for root, whom the kernel would let write.
  std::filesystem::permissions(dir_ / "RO.TXT", std::filesystem::perms(0444));
  for (const OpenMode mode : kAllModes) {
    SCOPED_TRACE(modeName(mode));
    // Random and binary are refused along with output and append, as they open for writing unless
    // `readOnly` is given. The random open with that option after the loop shows that the same
    // file can still be read.
    if (mode == OpenMode::input) {
      EXPECT_NO_THROW(open(1, "RO.TXT", mode));
    } else {
      EXPECT_FAILURE(open(1, "RO.TXT", mode), failure::kPathFileAccessError);
    }
    closeAll(table_);
  }
  EXPECT_NO_THROW(open(1, "RO.TXT", OpenMode::random, {.readOnly = true}));
  closeAll(table_);
  dir_.write("RW.TXT", "kept");
  // RW.TXT has its write bits, so this covers the other ground for refusal: the process lacks the
  // permission. The output open must find out before it empties the file.
  fs_.denyWriteAccess = true;  // as for a user the file's owner does not let write
  EXPECT_FAILURE(open(1, "RW.TXT", OpenMode::output), failure::kPathFileAccessError);
  EXPECT_EQ(dir_.read("RO.TXT"), "kept");
  EXPECT_EQ(dir_.read("RW.TXT"), "kept");
}

TEST_F(FileTableTest, AFailedOpenLeavesNoDescriptorAndNoNumber) {
  struct Case {
    const char* name;
    FileOp call;
    int error;
    OpenMode mode;
    int failure;
  };
  // The faults strike successive stages: the lookup, the open, the check after it and the scan for
  // the append position. In the last two a descriptor already exists and has to be closed on the
  // way out.
  const Case cases[] = {
      {"open refused", FileOp::open, EMFILE, OpenMode::input, 67},
      {"fstat after the open", FileOp::fstat, EIO, OpenMode::random, 57},
      {"end-of-file scan for append", FileOp::pread, EIO, OpenMode::append, 57},
      {"lookup of the path", FileOp::stat, EACCES, OpenMode::input, 75},
  };
  // Append looks for a byte 26 within the last 128 bytes. The file has 8 bytes and ends with one,
  // so the scan must read it and so meets the pread fault.
  dir_.write("FILE.TXT", "content\x1a");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs_.failCall(c.call, c.error);
    EXPECT_FAILURE(open(1, "FILE.TXT", c.mode), c.failure);
    // Plain opens hold no directory, so the count is exactly 0 here, unlike after a failed
    // read-only open.
    EXPECT_EQ(fs_.liveDescriptors(), 0);
    EXPECT_EQ(table_.openNumbers(), std::vector<int>{});
  }
  EXPECT_NO_THROW(open(1, "FILE.TXT", OpenMode::input));
}
// ---- The file in use ---------------------------------------------------------------------

// Whichever file was worked on before, a failure is told with the file it struck: the one being
// opened, the one read, the one whose close failed, the one named by path.
TEST_F(FileTableTest, TheFileInUseIsTheOneTheLastOperationWasOn) {
  const auto inUse = [this] { return table_.fileInUse().describe(); };
  EXPECT_EQ(table_.fileInUse().role, "");
  dir_.write("A.TXT", "a\r\n");
  dir_.write("B.TXT", "b\r\n");
  open(1, "A.TXT", OpenMode::input, {.role = kStopListRole});
  open(2, "B.TXT", OpenMode::input, {.role = kBodyRole});
  EXPECT_EQ(inUse(), "the message body C:\\B.TXT");
  // B.TXT was opened last, but reading from number 1 makes A.TXT the file in use again. A failure
  // in that read would be told as the stop list's.
  EXPECT_EQ(readLine(table_, 1), "a");
  EXPECT_EQ(inUse(), "the stop list C:\\A.TXT") << "the file read";
  closeAll(table_);

  // A failed open: the file it was opening, also after its number was freed.
  EXPECT_FAILURE(open(2, "NONE.TXT", OpenMode::input, {.role = kReportRole}),
                 failure::kFileNotFound);
  EXPECT_EQ(inUse(), "the report C:\\NONE.TXT");
  EXPECT_FALSE(openFileIfExists(table_, 2, dos("GONE.TXT"), OpenMode::input, {.role = kBodyRole}));
  EXPECT_EQ(inUse(), "the message body C:\\GONE.TXT");

  // A close that fails among several: the file whose close failed.
  open(1, "A.TXT", OpenMode::input, {.role = kStopListRole});
  open(2, "B.TXT", OpenMode::input, {.role = kBodyRole});
  open(5, "C.TXT", OpenMode::output, {.role = kReportRole});
  // The files are closed lowest number first, 1, 2, 5, so the second close is that of B.TXT.
  // Number 5 is still closed afterwards, yet the file in use must stay the one whose close failed.
  fs_.inject({.kinds = {FileOp::close}, .nth = 2, .error = EIO});
  EXPECT_FAILURE(closeAll(table_), failure::kDeviceIoError);
  EXPECT_EQ(inUse(), "the message body C:\\B.TXT");
  fs_.clearFaults();

  // By path: the role of the file last opened by that path.
  deleteFile(table_, dos("C.TXT"));
  // deleteFile is given a path and no role. The role comes from number 5, which was last opened by
  // this path and keeps its name after the close.
  EXPECT_EQ(inUse(), "the report C:\\C.TXT");
  EXPECT_TRUE(identityAtPath(table_, dos("A.TXT")).has_value());
  EXPECT_EQ(inUse(), "the stop list C:\\A.TXT");
  table_.forgetFileInUse();
  EXPECT_EQ(table_.fileInUse().path, "");
}

// ---- Closing -----------------------------------------------------------------------------

TEST_F(FileTableTest, AFailingCloseRaises57AndFreesTheNumber) {
  open(1, "A.TXT", OpenMode::output);
  fs_.failCall(FileOp::close, EIO);
  EXPECT_FAILURE(closeFile(table_, 1), failure::kDeviceIoError);
  EXPECT_EQ(table_.openNumbers(), std::vector<int>{});
  // Opening the same file for output under the same number shows that both are free: neither the
  // number nor the file's identity is still held as open after the failed close.
  EXPECT_NO_THROW(open(1, "A.TXT", OpenMode::output));
}

TEST_F(FileTableTest, CloseAllClosesEveryFileEvenAfterAFailure) {
  open(1, "A.TXT", OpenMode::output);
  open(2, "B.TXT", OpenMode::binary);
  open(5, "C.TXT", OpenMode::append);
  EXPECT_EQ(table_.openNumbers(), (std::vector<int>{1, 2, 5}));
  // The fault hits the first of the three closes. The count of 3 below shows that the other two
  // were still carried out before the failure was raised.
  fs_.failCall(FileOp::close, EIO);
  EXPECT_FAILURE(closeAll(table_), failure::kDeviceIoError);
  EXPECT_EQ(table_.openNumbers(), std::vector<int>{});
  EXPECT_EQ(fs_.count(FileOp::close), 3);
  EXPECT_NO_THROW(closeAll(table_));
}

TEST_F(FileTableTest, TheTableClosesItsFilesWhenItGoes) {
  {
    FileTable table(fs_, drives_);
    openFile(table, 1, dos("A.TXT"), OpenMode::output);
    openFile(table, 2, dos("B.TXT"), OpenMode::random);
    // The fault is still waiting when the block ends and strikes the first close in the
    // destructor. A failure that left the destructor would end the program, so it has to be
    // swallowed, and the second file must be closed all the same.
    fs_.failCall(FileOp::close, EIO);  // ignored here
  }
  EXPECT_EQ(fs_.count(FileOp::close), 2);
  EXPECT_EQ(fs_.count(FileOp::open), 2);
}

}  // namespace
}  // namespace jarvok
