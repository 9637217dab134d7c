#include "runtime/folder_lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <utility>

#include "base/failure.hpp"
#include "support/faulty_file_system.hpp"
#include "support/test_support.hpp"

namespace jarvok {
namespace {

using std::chrono::milliseconds;
using testing::FaultyFileSystem;
using testing::FileOp;
using testing::TempDir;

// Another holder of a folder's lock: a descriptor of its own, as another run has.
class OtherHolder {
 public:
  explicit OtherHolder(const std::string& folder)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
  }
  ~OtherHolder() { ::close(fd_); }
  OtherHolder(const OtherHolder&) = delete;
  OtherHolder& operator=(const OtherHolder&) = delete;

 private:
  int fd_;
};

TEST(FolderLock, AFreeFolderIsLockedAtOnceAndKeepsOthersOutUntilReleased) {
  TempDir dir;
  platform::PosixFileSystem fs;
  FolderLock lock = lockFolder(fs, dir.path().string(), milliseconds(0));
  EXPECT_TRUE(lock.held());
  EXPECT_FALSE(lock.waited());
  EXPECT_FAILURE(lockFolder(fs, dir.path().string(), milliseconds(0)), failure::kInUseElsewhere);
  lock.release();
  EXPECT_FALSE(lock.held());
  EXPECT_TRUE(lockFolder(fs, dir.path().string(), milliseconds(0)).held());
}

TEST(FolderLock, ALockHeldElsewhereIsWaitedForItsBoundThenRaises70) {
  TempDir dir;
  platform::PosixFileSystem fs;
  OtherHolder other(dir.path().string());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FAILURE(lockFolder(fs, dir.path().string(), milliseconds(60)), failure::kInUseElsewhere);
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(60));
}

// The lock ends with its process, however the process ends: a run killed with SIGKILL leaves the
// folder free for the next.
TEST(FolderLock, AKilledHolderLeavesNoLockBehind) {
  TempDir dir;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    platform::PosixFileSystem childFs;
    FolderLock held = lockFolder(childFs, dir.path().string(), milliseconds(0));
    const char byte = held.held() ? 'y' : 'n';
    if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  platform::PosixFileSystem fs;
  EXPECT_FAILURE(lockFolder(fs, dir.path().string(), milliseconds(0)), failure::kInUseElsewhere);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_TRUE(lockFolder(fs, dir.path().string(), milliseconds(0)).held());
}

TEST(FolderLock, ALockThatComesFreeDuringTheWaitIsTakenAndShowsTheWait) {
  TempDir dir;
  FaultyFileSystem fs;
  fs.inject({.kinds = {FileOp::flock}, .nth = 1, .times = 3, .error = EWOULDBLOCK});
  FolderLock lock = lockFolder(fs, dir.path().string(), milliseconds(10'000));
  EXPECT_TRUE(lock.held());
  EXPECT_TRUE(lock.waited());
  EXPECT_EQ(fs.count(FileOp::flock), 4);
  lock.release();
  EXPECT_EQ(fs.liveDescriptors(), 0);
}

TEST(FolderLock, FailuresOfTheFolderOrTheLockCallRaiseAndLeaveNoDescriptor) {
  TempDir dir;
  dir.write("plain", "x");
  FaultyFileSystem fs;
  EXPECT_FAILURE(lockFolder(fs, (dir / "missing").string(), milliseconds(0)),
                 failure::kFileNotFound);
  EXPECT_FAILURE(lockFolder(fs, (dir / "plain").string(), milliseconds(0)), failure::kPathNotFound);
  fs.failCall(FileOp::flock, EIO);
  EXPECT_FAILURE(lockFolder(fs, dir.path().string(), milliseconds(1000)), failure::kDeviceIoError);
  EXPECT_EQ(fs.liveDescriptors(), 0);
}

// A process started with standard input closed gets descriptor 0 for the folder: the lock is held
// on it, moving the lock hands it on (the lock moved from closes nothing when it goes), and giving
// the lock up closes it.
TEST(FolderLock, ALockOnDescriptorZeroIsHeldMovedAndReleasedLikeAnyOther) {
  TempDir dir;
  FaultyFileSystem fs;
  testing::ClosedDescriptorZero closed;
  std::optional<FolderLock> first(lockFolder(fs, dir.path().string(), milliseconds(0)));
  ASSERT_TRUE(testing::descriptorIsOpen(0));
  EXPECT_TRUE(first->held());
  FolderLock second(std::move(*first));
  EXPECT_FALSE(first->held());
  first.reset();
  EXPECT_TRUE(testing::descriptorIsOpen(0)) << "the lock moved from closed the one moved to";
  EXPECT_TRUE(second.held());
  EXPECT_FAILURE(lockFolder(fs, dir.path().string(), milliseconds(0)), failure::kInUseElsewhere);
  FolderLock third;
  third = std::move(second);
  second.release();  // NOLINT(bugprone-use-after-move): the lock moved from holds nothing
  EXPECT_FALSE(second.held());  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(testing::descriptorIsOpen(0));
  EXPECT_TRUE(third.held());
  third.release();
  EXPECT_FALSE(testing::descriptorIsOpen(0));
  EXPECT_EQ(fs.liveDescriptors(), 0);
  EXPECT_TRUE(lockFolder(fs, dir.path().string(), milliseconds(0)).held());
}

// The failure of the folder's open or of the lock call carries the system's error, so that the
// system log and jarvok-check can give its text; the wait running out comes from no one call.
TEST(FolderLock, TheRaisedFailureCarriesTheSystemErrorOfTheCallThatFailed) {
  TempDir dir;
  dir.write("plain", "x");
  struct Case {
    const char* name;
    std::string folder;
    int flockError;
    int expectedError;
  };
  const Case cases[] = {
      {"missing folder", (dir / "missing").string(), 0, ENOENT},
      {"no folder", (dir / "plain").string(), 0, ENOTDIR},
      {"lock call", dir.path().string(), EIO, EIO},
  };
  for (const Case& c : cases) {
    FaultyFileSystem fs;
    if (c.flockError != 0) fs.failCall(FileOp::flock, c.flockError);
    try {
      lockFolder(fs, c.folder, milliseconds(0));
      ADD_FAILURE() << c.name << ": nothing raised";
    } catch (const Failure& raised) {
      EXPECT_EQ(raised.systemError(), c.expectedError) << c.name;
    }
  }
  OtherHolder other(dir.path().string());
  platform::PosixFileSystem fs;
  try {
    lockFolder(fs, dir.path().string(), milliseconds(0));
    ADD_FAILURE() << "a held lock taken";
  } catch (const Failure& raised) {
    EXPECT_EQ(raised.number(), failure::kInUseElsewhere);
    EXPECT_EQ(raised.systemError(), 0);
  }
}

}  // namespace
}  // namespace jarvok
