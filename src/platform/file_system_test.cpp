#include "platform/file_system.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.hpp"

namespace jarvok::platform {
namespace {

using jarvok::testing::TempDir;

TEST(FileSystem, FailingCallsGiveNegativeErrno) {
  TempDir dir;
  dir.write("plain", "x");
  PosixFileSystem fs;
  struct stat info {};
  EXPECT_EQ(fs.open((dir / "missing").string(), O_RDONLY, 0), -ENOENT);
  EXPECT_EQ(fs.stat((dir / "plain" / "below").string(), info), -ENOTDIR);
  EXPECT_EQ(fs.unlink((dir / "missing").string()), -ENOENT);
  EXPECT_EQ(fs.rename((dir / "missing").string(), (dir / "other").string()), -ENOENT);
  char byte = 0;
  EXPECT_EQ(fs.read(-1, &byte, 1), -EBADF);
  EXPECT_EQ(fs.pwrite(-1, &byte, 1, 0), -EBADF);
  EXPECT_EQ(fs.close(-1), -EBADF);
  EXPECT_EQ(fs.fstat(-1, info), -EBADF);
}

// A folder's lock is held per open descriptor: a second descriptor of the same folder, as a
// second run has, is kept out until the first gives the lock up.
TEST(FileSystem, FlockOnAFolderKeepsOutAnotherDescriptor) {
  TempDir dir;
  PosixFileSystem fs;
  const int first = fs.open(dir.path().string(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  const int second = fs.open(dir.path().string(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  EXPECT_EQ(fs.flock(first, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(fs.flock(second, LOCK_EX | LOCK_NB), -EWOULDBLOCK);
  EXPECT_EQ(fs.close(first), 0);
  EXPECT_EQ(fs.flock(second, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(fs.close(second), 0);
}

TEST(FileSystem, LinksAreSeenAndReadAsLinks) {
  TempDir dir;
  dir.write("target", "abc");
  PosixFileSystem fs;
  const std::string link = (dir / "link").string();
  const std::string longName(300, 'n');  // longer than a first guess at the link's length
  ASSERT_EQ(::symlink("target", link.c_str()), 0);
  ASSERT_EQ(::symlink(longName.c_str(), (dir / "long").c_str()), 0);
  struct stat info {};
  ASSERT_EQ(fs.lstat(link, info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  ASSERT_EQ(fs.stat(link, info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  std::string text;
  EXPECT_EQ(fs.readLink(link, text), 0);
  EXPECT_EQ(text, "target");
  EXPECT_EQ(fs.readLink((dir / "long").string(), text), 0);
  EXPECT_EQ(text, longName);
  EXPECT_EQ(fs.readLink((dir / "target").string(), text), -EINVAL);
  EXPECT_EQ(fs.lstat((dir / "missing").string(), info), -ENOENT);
}

TEST(FileSystem, ExchangeSwapsTwoFilesInOneStep) {
  TempDir dir;
  dir.write("a", "first");
  dir.write("b", "second");
  PosixFileSystem fs;
  const int result = fs.exchange((dir / "a").string(), (dir / "b").string());
  if (result == -EINVAL || result == -ENOSYS) GTEST_SKIP() << "no exchange on this file system";
  ASSERT_EQ(result, 0);
  EXPECT_EQ(dir.read("a"), "second");
  EXPECT_EQ(dir.read("b"), "first");
  EXPECT_EQ(fs.exchange((dir / "a").string(), (dir / "missing").string()), -ENOENT);
}

TEST(FileSystem, FchownToTheOwnerItHasSucceeds) {
  TempDir dir;
  PosixFileSystem fs;
  const int fd = fs.open((dir / "f").string(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fs.fchown(fd, ::geteuid(), ::getegid()), 0);
  EXPECT_EQ(fs.fchown(-1, ::geteuid(), ::getegid()), -EBADF);
  EXPECT_EQ(fs.close(fd), 0);
}

TEST(FileSystem, CallsReachTheRealFiles) {
  TempDir dir;
  PosixFileSystem fs;
  const std::string path = (dir / "data").string();
  const int fd = fs.open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fs.write(fd, "hello", 5), 5);
  EXPECT_EQ(fs.pwrite(fd, "J", 1, 0), 1);
  char buffer[8] = {};
  EXPECT_EQ(fs.pread(fd, buffer, sizeof buffer, 1), 4);
  EXPECT_EQ(std::string(buffer, 4), "ello");
  const int reader = fs.open(path, O_RDONLY | O_CLOEXEC, 0);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(fs.read(reader, buffer, sizeof buffer), 5);
  EXPECT_EQ(std::string(buffer, 5), "Jello");
  EXPECT_EQ(fs.close(reader), 0);
  EXPECT_EQ(fs.fchmod(fd, 0640), 0);
  EXPECT_EQ(fs.fsync(fd), 0);
  struct stat info {};
  EXPECT_EQ(fs.fstat(fd, info), 0);
  EXPECT_EQ(info.st_size, 5);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(fs.close(fd), 0);
  EXPECT_EQ(fs.rename(path, (dir / "moved").string()), 0);
  EXPECT_EQ(dir.read("moved"), "Jello");
  EXPECT_EQ(fs.stat((dir / "moved").string(), info), 0);
  EXPECT_EQ(fs.unlink((dir / "moved").string()), 0);
  EXPECT_FALSE(dir.exists("moved"));
}

TEST(FileSystem, ListDirectoryGivesNamesWithoutDots) {
  TempDir dir;
  dir.write("B.TXT", "");
  dir.write("a.txt", "");
  dir.write("sub/inner", "");
  PosixFileSystem fs;
  std::vector<std::string> names{"stale"};
  ASSERT_EQ(fs.listDirectory(dir.path().string(), names), 0);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"B.TXT", "a.txt", "sub"}));
}

TEST(FileSystem, ListDirectoryFailureLeavesNoNames) {
  TempDir dir;
  dir.write("plain", "x");
  PosixFileSystem fs;
  std::vector<std::string> names{"stale"};
  EXPECT_EQ(fs.listDirectory((dir / "missing").string(), names), -ENOENT);
  EXPECT_TRUE(names.empty());
  names = {"stale"};
  EXPECT_EQ(fs.listDirectory((dir / "plain").string(), names), -ENOTDIR);
  EXPECT_TRUE(names.empty());
}

// The listing through a held descriptor: every name once, with its kind, the names one after
// another as they were added (a second listing starts afresh).
TEST(FileSystem, ListDirectoryAtGivesEachNameWithItsKind) {
  TempDir dir;
  dir.write("B.TXT", "");
  dir.write("sub/inner", "");
  std::filesystem::create_symlink("B.TXT", dir / "link");
  const int fd = ::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  PosixFileSystem fs;
  DirectoryListing listing;
  listing.add("stale", DT_REG);
  ASSERT_EQ(fs.listDirectoryAt(fd, listing), 0);
  std::vector<std::pair<std::string, unsigned char>> entries;
  std::string joined;
  for (std::size_t i = 0; i < listing.size(); ++i) {
    entries.emplace_back(listing.name(i), listing.kind(i));
    EXPECT_EQ(listing.nameOffset(i), joined.size()) << i;
    joined.append(listing.name(i));
  }
  EXPECT_EQ(listing.names(), joined);
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::pair<std::string, unsigned char>>{
                         {"B.TXT", DT_REG}, {"link", DT_LNK}, {"sub", DT_DIR}}));
  EXPECT_EQ(listing.takeNames(), joined);
  EXPECT_EQ(listing.size(), 0u);
  EXPECT_TRUE(listing.names().empty());

  ::close(fd);
  listing.add("stale", DT_REG);
  EXPECT_EQ(fs.listDirectoryAt(fd, listing), -EBADF);
  EXPECT_EQ(listing.size(), 0u) << "a failed listing leaves no entries";
}

// Byte-range locks are kept per process, so another process holds the one in the way: a child that
// locks record 2 of a file and keeps the lock until the test lets it go.
TEST(FileSystem, ARangeLockOfAnotherProcessIsWaitedForAtMostTheTimeGiven) {
  TempDir dir;
  dir.write("index", std::string(std::size_t{3} * 272, 'x'));
  const std::string path = (dir / "index").string();
  int locked[2];
  int release[2];
  ASSERT_EQ(::pipe(locked), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    PosixFileSystem own;
    const int fd = own.open(path, O_RDWR, 0);
    const char ok = own.lockRange(fd, F_WRLCK, 272, 272, 0) == 0 ? 'y' : 'n';
    char byte = 0;
    if (::write(locked[1], &ok, 1) != 1 || ::read(release[0], &byte, 1) != 1) ::_exit(2);
    ::_exit(0);  // the lock goes with the process
  }
  char ok = 0;
  ASSERT_EQ(::read(locked[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');

  PosixFileSystem fs;
  const int fd = fs.open(path, O_RDWR | O_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fs.lockRange(fd, F_WRLCK, 272, 272, 30), -EAGAIN) << "the child's record";
  EXPECT_EQ(fs.lockRange(fd, F_RDLCK, 300, 10, 0), -EAGAIN) << "a part of it, to read";
  EXPECT_EQ(fs.lockRange(fd, F_WRLCK, 544, 272, 0), 0) << "the record after it";
  EXPECT_EQ(fs.lockRange(fd, F_UNLCK, 544, 272, 0), 0);

  ASSERT_EQ(::write(release[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(fs.lockRange(fd, F_WRLCK, 272, 272, 0), 0) << "free once the child has gone";
  EXPECT_EQ(fs.lockRange(-1, F_WRLCK, 0, 272, 0), -EBADF);
  fs.close(fd);
  for (const int end : {locked[0], locked[1], release[0], release[1]}) ::close(end);
}

// The mapping of a store is kept for the next, which must still reach the file its own descriptor
// names: after the file at the name was replaced (its descriptor likely given the same number) the
// store changes the new file alone, and a descriptor that may not write changes nothing.
TEST(FileSystem, AStoreReachesTheFileOfItsDescriptorWhateverTheLastStoreMapped) {
  TempDir dir;
  const std::string bytes(std::size_t{3} * 4096, 'a');
  dir.write("index", bytes);
  const std::string path = (dir / "index").string();
  ASSERT_EQ(::link(path.c_str(), (dir / "old").c_str()), 0);
  PosixFileSystem fs;
  int fd = fs.open(path, O_RDWR, 0);
  const PlacedByte first[] = {{9000, 'b'}};
  ASSERT_EQ(fs.storeInPlace(fd, first), 0);
  fs.close(fd);
  dir.write("new", bytes);
  ASSERT_EQ(::rename((dir / "new").c_str(), path.c_str()), 0);
  fd = fs.open(path, O_RDWR, 0);
  const PlacedByte second[] = {{8999, 'c'}, {5000, 'd'}};
  ASSERT_EQ(fs.storeInPlace(fd, second), 0);
  fs.close(fd);
  fd = fs.open(path, O_RDONLY, 0);
  const PlacedByte third[] = {{100, 'e'}};
  EXPECT_EQ(fs.storeInPlace(fd, third), -EACCES);
  fs.close(fd);
  fs.finishStores();

  std::string expectedOld = bytes;
  expectedOld[9000] = 'b';
  std::string expectedNew = bytes;
  expectedNew[8999] = 'c';
  expectedNew[5000] = 'd';
  EXPECT_TRUE(dir.read("old") == expectedOld) << "the file replaced has the first store alone";
  EXPECT_TRUE(dir.read("index") == expectedNew) << "the new file has the second alone";
}

// A file of `pages` pages of 'a', open for reading and writing as long as the record lives.
struct StoredFile {
  explicit StoredFile(std::size_t pages) {
    dir.write("index", std::string(pages * 4096, 'a'));
    fd = fs.open(path, O_RDWR, 0);
  }
  StoredFile(const StoredFile&) = delete;
  StoredFile& operator=(const StoredFile&) = delete;
  ~StoredFile() { fs.close(fd); }
  TempDir dir;
  std::string path = (dir / "index").string();
  PosixFileSystem fs;
  int fd = -1;
};

// Nor does a kept mapping let a store lengthen the file: cut meanwhile below the page of the next
// byte, the store faults and the file keeps the length it was cut to; a byte past the end inside
// the last page does not reach it; grown again, the file takes the next store.
TEST(FileSystem, AStoreIntoAFileCutSinceTheLastStoreNeverLengthensIt) {
  StoredFile file(3);
  auto& [dir, path, fs, fd] = file;
  const PlacedByte top[] = {{9000, 'b'}};
  ASSERT_EQ(fs.storeInPlace(fd, top), 0);
  ASSERT_EQ(::truncate(path.c_str(), 100), 0);
  const PlacedByte belowTop[] = {{8000, 'c'}};
  EXPECT_EQ(fs.storeInPlace(fd, belowTop), -EFAULT);
  const PlacedByte inFileAndPast[] = {{50, 'd'}, {200, 'e'}};
  EXPECT_EQ(fs.storeInPlace(fd, inFileAndPast), 0);
  EXPECT_EQ(dir.read("index"), std::string(50, 'a') + 'd' + std::string(49, 'a'));
  ASSERT_EQ(::ftruncate(fd, 9001), 0);
  EXPECT_EQ(fs.storeInPlace(fd, top), 0);
  const std::string after = dir.read("index");
  ASSERT_EQ(after.size(), 9001u);
  EXPECT_EQ(after[9000], 'b');
  EXPECT_EQ(after[200], '\0') << "the byte past the end never reached the file";
}

volatile sig_atomic_t& busSignalsSeen() {
  static volatile sig_atomic_t seen = 0;
  return seen;
}

void countBusSignal(int /*signal*/) {
  busSignalsSeen() = busSignalsSeen() + 1;
}

// The fault handler of the stores stays from one store to the next, but only a fault inside a
// store's mapping is its own: a SIGBUS sent between stores reaches the handler that was there
// before, the next store still turns a fault into -EFAULT, and finishStores puts the earlier
// handler back.
TEST(FileSystem, ASigbusBetweenStoresReachesTheHandlerThatWasThereBefore) {
  struct sigaction counting {};
  counting.sa_handler = countBusSignal;
  sigemptyset(&counting.sa_mask);
  struct sigaction original {};
  ASSERT_EQ(::sigaction(SIGBUS, &counting, &original), 0);
  busSignalsSeen() = 0;
  StoredFile file(2);
  auto& [dir, path, fs, fd] = file;
  const PlacedByte top[] = {{5000, 'b'}};
  ASSERT_EQ(fs.storeInPlace(fd, top), 0);
  ::raise(SIGBUS);
  EXPECT_EQ(busSignalsSeen(), 1) << "sent between stores";
  ASSERT_EQ(::truncate(path.c_str(), 10), 0);
  EXPECT_EQ(fs.storeInPlace(fd, top), -EFAULT) << "a fault in a store is still the store's";
  EXPECT_EQ(busSignalsSeen(), 1);
  EXPECT_EQ(fs.storeInPlace(fd, top), -EFAULT);
  fs.finishStores();
  ::raise(SIGBUS);
  EXPECT_EQ(busSignalsSeen(), 2) << "after the stores";
  ::sigaction(SIGBUS, &original, nullptr);
}

}  // namespace
}  // namespace jarvok::platform
