// An exclusive lock on a folder, held by a run for as long as it works on the files there.
//
// The lock is the system's advisory whole-file lock (flock) taken on a descriptor of the folder
// itself, opened read-only: it needs no file of its own in the folder, and it ends with the
// process however the process ends (a killed run leaves no lock behind). Only processes that ask
// for it are kept out; nothing that merely reads or writes the folder's files is. A process that
// finds the folder locked tries again every few milliseconds for a bounded time, then raises
// kInUseElsewhere; the folder and its files are left as they were.
#pragma once

#include <chrono>
#include <string>

#include "platform/file_system.hpp"

namespace jarvok {

// How long a run waits for the lock of its stop list's folder: a run over a full index takes
// well under a second.
inline constexpr std::chrono::milliseconds kFolderLockWait{30'000};

class FolderLock {
 public:
  FolderLock() = default;
  FolderLock(platform::FileSystem& fs, int fd, bool waited) : fs_(&fs), fd_(fd), waited_(waited) {}
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock() { release(); }

  bool held() const { return fd_ >= 0; }
  // True when another process held the lock at the first try, so this one had to wait for it.
  bool waited() const { return waited_; }
  // Gives the lock up (closing the folder's descriptor); nothing when it is not held.
  void release() noexcept;

 private:
  friend FolderLock lockFolder(platform::FileSystem& fs, const std::string& folder,
                               std::chrono::milliseconds wait);

  platform::FileSystem* fs_ = nullptr;
  int fd_ = -1;
  bool waited_ = false;
};

// Takes the exclusive lock of the folder at the host path `folder` ("" is the current folder),
// waiting at most `wait` for another holder to give it up. Raises:
//   the failure of the folder's open   kFileNotFound when it is missing, kPathNotFound when it is
//                                      no folder, with the system's error
//   kInUseElsewhere                    the lock still held elsewhere after the wait
//   the failure of the lock call       with the system's error
FolderLock lockFolder(platform::FileSystem& fs, const std::string& folder,
                      std::chrono::milliseconds wait);

}  // namespace jarvok
