/*
 * Tests the read-only wrapper from both sides. Two tests put it around a recorder, which shows
 * which calls arrive at the wrapped system and which are turned away with -EROFS. The third puts
 * it between the real file system and the file layer, and shows that the refusals surface there as
 * failures and leave the folder as it was.
 */
#include "check/read_only_file_system.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/failure.hpp"
#include "runtime/file_table.hpp"
#include "runtime/replace_file.hpp"
#include "runtime/text_files.hpp"
#include "support/test_support.hpp"

namespace jarvok {
namespace {

// Records every call that reaches it and answers 0 (or the given descriptor for open).
class RecordingFileSystem final : public platform::FileSystem {
 public:
  // Names of the calls in order of arrival. A refused call leaves no trace here.
  std::vector<std::string> calls;

  // Answers 7 so that a passed-on open can be told from a refusal, which is negative, and from the
  // 0 of the other calls.
  int open(const std::string&, int, mode_t) override { return note("open", 7); }
  int openAt(int, const std::string&, int, mode_t) override { return note("openAt", 7); }
  ssize_t read(int, void*, std::size_t) override { return note("read", 0); }
  ssize_t pread(int, void*, std::size_t, off_t) override { return note("pread", 0); }
  ssize_t write(int, const void*, std::size_t) override { return note("write", 0); }
  ssize_t pwrite(int, const void*, std::size_t, off_t) override { return note("pwrite", 0); }
  int close(int) override { return note("close", 0); }
  int fsync(int) override { return note("fsync", 0); }
  int fstat(int, struct stat&) override { return note("fstat", 0); }
  int stat(const std::string&, struct stat&) override { return note("stat", 0); }
  int fchmod(int, mode_t) override { return note("fchmod", 0); }
  int rename(const std::string&, const std::string&) override { return note("rename", 0); }
  int unlink(const std::string&) override { return note("unlink", 0); }
  int listDirectory(const std::string&, std::vector<std::string>&) override {
    return note("listDirectory", 0);
  }
  int lstat(const std::string&, struct stat&) override { return note("lstat", 0); }
  int readLink(const std::string&, std::string&) override { return note("readLink", 0); }
  int fchown(int, uid_t, gid_t) override { return note("fchown", 0); }
  int flock(int, int) override { return note("flock", 0); }
  int exchange(const std::string&, const std::string&) override { return note("exchange", 0); }
  int access(const std::string&, int) override { return note("access", 0); }
  int lockRange(int, short, off_t, off_t, int) override { return note("lockRange", 0); }
  int statAt(int, const std::string&, struct stat&, int) override { return note("statAt", 0); }
  int accessAt(int, const std::string&, int) override { return note("accessAt", 0); }
  int renameAt(int, const std::string&, const std::string&) override { return note("renameAt", 0); }
  int exchangeAt(int, const std::string&, const std::string&) override {
    return note("exchangeAt", 0);
  }
  int unlinkAt(int, const std::string&) override { return note("unlinkAt", 0); }
  int listDirectoryAt(int, platform::DirectoryListing&) override {
    return note("listDirectoryAt", 0);
  }
  int truncate(int, off_t) override { return note("truncate", 0); }
  int storeInPlace(int, std::span<const platform::PlacedByte>) override {
    return note("storeInPlace", 0);
  }

 private:
  // Shared by all the overrides, so that a call cannot be answered without being recorded.
  int note(const char* name, int answer) {
    calls.emplace_back(name);
    return answer;
  }
};

// Makes reading calls of each kind and compares the recorder's whole list, so a call that is
// dropped, doubled or passed on as another kind fails the test.
TEST(ReadOnlyFileSystem, PassesReadingCallsThrough) {
  RecordingFileSystem inner;
  ReadOnlyFileSystem fs(inner);
  char buffer[4];
  struct stat info {};
  std::vector<std::string> names;
  EXPECT_EQ(fs.open("f", O_RDONLY, 0), 7);
  // O_CLOEXEC and O_NOFOLLOW change how a file is opened, not what may be done with it, so they
  // must not count as writing flags.
  EXPECT_EQ(fs.open("f", O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0), 7);
  EXPECT_EQ(fs.openAt(3, "f", O_RDONLY | O_NONBLOCK, 0), 7);
  fs.read(7, buffer, sizeof buffer);
  fs.pread(7, buffer, sizeof buffer, 0);
  fs.fstat(7, info);
  fs.stat("f", info);
  fs.listDirectory(".", names);
  fs.lstat("f", info);
  std::string target;
  fs.readLink("f", target);
  // Asking whether a file may be written does not write to it, so W_OK passes.
  fs.access("f", W_OK);
  fs.statAt(3, "f", info, AT_SYMLINK_NOFOLLOW);
  fs.accessAt(3, "f", W_OK);
  platform::DirectoryListing entries;
  fs.listDirectoryAt(3, entries);
  fs.close(7);
  EXPECT_EQ(inner.calls,
            (std::vector<std::string>{"open", "open", "openAt", "read", "pread", "fstat", "stat",
                                      "listDirectory", "lstat", "readLink", "access", "statAt",
                                      "accessAt", "listDirectoryAt", "close"}));
  EXPECT_EQ(fs.refusedCalls(), 0);
}

// The calls are made while the table is being filled, and the results are checked afterwards. By
// then the recorder must still be empty.
TEST(ReadOnlyFileSystem, RefusesEveryWritingCallBeforeItArrives) {
  RecordingFileSystem inner;
  ReadOnlyFileSystem fs(inner);
  const char bytes[] = "x";
  struct Case {
    const char* name;
    // Wide enough for both the int and the ssize_t results.
    long result;
  };
  const Case cases[] = {
      {"open write-only", fs.open("f", O_WRONLY, 0)},
      {"open read-write", fs.open("f", O_RDWR, 0)},
      {"open create", fs.open("f", O_RDONLY | O_CREAT, 0644)},
      {"open truncate", fs.open("f", O_RDONLY | O_TRUNC, 0)},
      {"open append", fs.open("f", O_RDONLY | O_APPEND, 0)},
      {"open in a directory for writing", fs.openAt(3, "f", O_WRONLY, 0)},
      {"open in a directory to create", fs.openAt(3, "f", O_RDONLY | O_CREAT, 0644)},
      {"write", fs.write(7, bytes, 1)},
      {"pwrite", fs.pwrite(7, bytes, 1, 0)},
      {"fsync", fs.fsync(7)},
      {"fchmod", fs.fchmod(7, 0644)},
      {"rename", fs.rename("a", "b")},
      {"unlink", fs.unlink("a")},
      {"fchown", fs.fchown(7, 0, 0)},
      {"exchange", fs.exchange("a", "b")},
      {"flock (the checker locks nothing)", fs.flock(7, 2)},
      {"lock", fs.lockRange(7, F_RDLCK, 0, 272, 0)},
      {"rename in a directory", fs.renameAt(3, "a", "b")},
      {"exchange in a directory", fs.exchangeAt(3, "a", "b")},
      {"unlink in a directory", fs.unlinkAt(3, "a")},
      {"truncate", fs.truncate(7, 0)},
      {"store in place", fs.storeInPlace(7, std::vector<platform::PlacedByte>{{0, 1}})},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, -EROFS) << c.name;
  EXPECT_TRUE(inner.calls.empty());
  // One refusal is counted per case, so the counter neither misses a call nor counts one twice.
  EXPECT_EQ(fs.refusedCalls(), static_cast<int>(std::size(cases)));
}

// Through the file layer on a real directory: nothing can be created, changed or removed.
TEST(ReadOnlyFileSystem, FileLayerCannotWriteThroughIt) {
  testing::TempDir dir;
  dir.write("OLD.TXT", "old\r\n");
  // The file names below are relative, so the current directory has to be the temporary folder.
  testing::ScopedCurrentDir inside(dir.path());
  platform::PosixFileSystem posix;
  ReadOnlyFileSystem fs(posix);
  platform::DriveTable drives;
  FileTable files(fs, drives);

  // Tries the modes that need write access, on a file that does not exist and on one that does.
  // Channel 1 is used again and again, which works because a failed open leaves it free.
  EXPECT_FAILURE(openFile(files, 1, "NEW.TXT", OpenMode::output), failure::kPathFileAccessError);
  EXPECT_FAILURE(openFile(files, 1, "OLD.TXT", OpenMode::append), failure::kPathFileAccessError);
  EXPECT_FAILURE(openFile(files, 1, "OLD.TXT", OpenMode::binary), failure::kPathFileAccessError);
  EXPECT_FAILURE(openFile(files, 1, "OLD.TXT", OpenMode::random, {.recordLength = 272}),
                 failure::kPathFileAccessError);
  // Opening for input needs no write access, so it works through the wrapper.
  openFile(files, 1, "OLD.TXT", OpenMode::input);
  // The identity is taken while the file is open and is still true at the replacement below. So
  // that call fails because writing is refused, not because the file has changed.
  const FileIdentity read = identityNow(files, 1);
  closeFile(files, 1);
  EXPECT_FAILURE(replaceTextFileIfUnchanged(files, "OLD.TXT", {"new"}, read),
                 failure::kPathFileAccessError);
  // Pins no failure number, just that the deletion does not pass silently.
  EXPECT_ANY_THROW(deleteFile(files, "OLD.TXT"));
  closeAll(files);

  EXPECT_FALSE(dir.exists("NEW.TXT"));
  EXPECT_EQ(dir.read("OLD.TXT"), "old\r\n");
  // A single entry in the folder also shows that the refused replacement left no temporary file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  // Reading still works after all the refusals, here with the name in lower case. The line comes
  // back without its CR LF.
  openFile(files, 1, "old.txt", OpenMode::input);
  EXPECT_EQ(readLine(files, 1), "old");
  closeAll(files);
}

}  // namespace
}  // namespace jarvok
