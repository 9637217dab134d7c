/*
 * Polls a non-blocking flock on a folder's descriptor until it is granted, fails for another
 * reason or runs out of time, and hands it to a move-only owner. The owner's descriptor stands for
 * the lock: -1 means nothing is held.
 */
#include "runtime/folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

#include "base/failure.hpp"
#include "platform/system_error.hpp"

namespace jarvok {

namespace {

constexpr std::chrono::milliseconds kRetryPause{5};

}  // namespace

FolderLock::FolderLock(FolderLock&& other) noexcept
    : fs_(other.fs_), fd_(std::exchange(other.fd_, -1)), waited_(other.waited_) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    // The lock already held goes first; overwriting fd_ would leave that folder locked.
    release();
    fs_ = other.fs_;
    fd_ = std::exchange(other.fd_, -1);
    waited_ = other.waited_;
  }
  return *this;
}

void FolderLock::release() noexcept {
  // Closing the descriptor gives the lock up, whatever close reports.
  if (fd_ >= 0) fs_->close(std::exchange(fd_, -1));
}

FolderLock lockFolder(platform::FileSystem& fs, const std::string& folder,
                      std::chrono::milliseconds wait) {
  const int fd = fs.open(folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) platform::raiseSystemError(fd);
  FolderLock lock(fs, fd, false);  // closes the descriptor when the wait ends in a failure
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const int result = fs.flock(fd, LOCK_EX | LOCK_NB);
    if (result == 0) return lock;
    if (result != -EWOULDBLOCK) platform::raiseSystemError(result);
    lock.waited_ = true;
    const auto now = std::chrono::steady_clock::now();
    // Checked after a try, so a wait of 0 still makes one.
    if (now >= deadline) raiseFailure(failure::kInUseElsewhere);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    // The cast cuts to whole milliseconds: with 0.4 ms left, `left` is 0, and the added 1 sleeps
    // past the deadline for one last try instead of spinning.
    std::this_thread::sleep_for(std::min(kRetryPause, left + std::chrono::milliseconds(1)));
  }
}

}  // namespace jarvok
