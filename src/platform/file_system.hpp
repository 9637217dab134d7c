// The operating system's file calls, behind an interface.
//
// Abstract so that tests can inject faults at any single operation (see the fault-injecting file
// system of the test support); the program itself uses `PosixFileSystem`, which calls the system
// directly. Every call returns what the POSIX call returns, with a failing call giving -errno
// instead of setting errno, so a wrapper can fail any call with any error. Host paths are plain
// POSIX paths: DOS paths are resolved to them first (dos_path.hpp).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace jarvok::platform {

// The entries of a directory as listDirectoryAt gives them, kept compactly, as the listing of a
// large folder may hold every message of a host: every name one after another in one string, and
// for each only where it ends there and its kind as the listing tells it (DT_REG, DT_DIR, DT_LNK,
// ...; DT_UNKNOWN where the file system does not say). Names are bytes, kept as given.
class DirectoryListing {
 public:
  // Adds an entry after the others. Raises std::length_error when the names come to more than
  // 4 GiB together.
  void add(std::string_view name, unsigned char kind);
  // Empties the listing and releases its memory.
  void clear();
  std::size_t size() const { return kinds_.size(); }
  bool empty() const { return kinds_.empty(); }
  // Entry i's name (a view of the listing's own bytes) and kind. REQUIRES: i < size().
  std::string_view name(std::size_t i) const {
    const std::uint32_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(names_).substr(begin, ends_[i] - begin);
  }
  std::size_t nameOffset(std::size_t i) const { return i == 0 ? 0 : ends_[i - 1]; }
  unsigned char kind(std::size_t i) const { return kinds_[i]; }
  // Every name one after another, entry i's at nameOffset(i). Handed over with takeNames, which
  // empties the listing.
  const std::string& names() const { return names_; }
  std::string takeNames();

 private:
  std::string names_;
  std::vector<std::uint32_t> ends_;
  std::vector<unsigned char> kinds_;
};

// One byte to store at its offset in a file (storeInPlace).
struct PlacedByte {
  off_t offset = 0;
  unsigned char value = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // A file descriptor, or -errno.
  virtual int open(const std::string& path, int flags, mode_t mode) = 0;
  // As open, for `name` in the directory open as `directoryFd` (openat: only that one name is
  // walked).
  virtual int openAt(int directoryFd, const std::string& name, int flags, mode_t mode) = 0;
  // Bytes moved, or -errno.
  virtual ssize_t read(int fd, void* buffer, std::size_t count) = 0;
  virtual ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset) = 0;
  // As pread, but -EAGAIN instead of waiting for the disk: the bytes are not all in memory yet
  // (preadv2 with RWF_NOWAIT; it may also give fewer bytes, ending at a page's end, than are
  // there). -EOPNOTSUPP where the call cannot tell; by default it never can.
  virtual ssize_t preadNoWait(int, void*, std::size_t, off_t) { return -EOPNOTSUPP; }
  // A hint that the whole file open as `fd` will be read soon (posix_fadvise POSIX_FADV_WILLNEED):
  // it changes nothing that is read. 0, or -errno; by default nothing is done.
  virtual int adviseWillNeed(int) { return 0; }
  virtual ssize_t write(int fd, const void* buffer, std::size_t count) = 0;
  virtual ssize_t pwrite(int fd, const void* buffer, std::size_t count, off_t offset) = 0;
  // 0, or -errno.
  virtual int close(int fd) = 0;
  virtual int fsync(int fd) = 0;
  virtual int fstat(int fd, struct stat& info) = 0;
  virtual int stat(const std::string& path, struct stat& info) = 0;
  // As stat, but of a symbolic link itself rather than the file it names.
  virtual int lstat(const std::string& path, struct stat& info) = 0;
  // The text of the symbolic link at `path` into `target`.
  virtual int readLink(const std::string& path, std::string& target) = 0;
  virtual int fchmod(int fd, mode_t mode) = 0;
  virtual int fchown(int fd, uid_t owner, gid_t group) = 0;
  // flock(2) on an open descriptor: LOCK_EX, LOCK_SH or LOCK_UN, with LOCK_NB.
  virtual int flock(int fd, int operation) = 0;
  virtual int rename(const std::string& from, const std::string& to) = 0;
  // Swaps the two names' files in one step (both must exist); -EINVAL or -ENOSYS where the file
  // system cannot.
  virtual int exchange(const std::string& a, const std::string& b) = 0;
  virtual int unlink(const std::string& path) = 0;
  // The names in a directory (without "." and ".."), or -errno with names left empty.
  virtual int listDirectory(const std::string& path, std::vector<std::string>& names) = 0;
  // 0 when this process (by its effective user and groups) may access `path` as `mode` asks
  // (R_OK, W_OK, X_OK), or -errno. Changes nothing.
  virtual int access(const std::string& path, int mode) = 0;
  // Takes a POSIX byte-range lock of `type` (F_RDLCK, F_WRLCK) on `length` bytes from `start` of an
  // open file, or releases one (F_UNLCK). A lock of another process in the way is waited for, at
  // most `waitMillis` milliseconds, after which the call gives -EAGAIN. 0, or -errno.
  virtual int lockRange(int fd, short type, off_t start, off_t length, int waitMillis) = 0;

  // The calls below act on `name` in the directory open as `directoryFd` (a descriptor opened
  // with O_PATH will do): only that one name is walked, so a directory swapped for another or for
  // a link after it was opened changes nothing they touch.
  // fstatat: `flags` 0 follows a link at `name`, AT_SYMLINK_NOFOLLOW does not.
  virtual int statAt(int directoryFd, const std::string& name, struct stat& info, int flags) = 0;
  // access for this process's effective user and groups, of `name` itself (a link not followed).
  virtual int accessAt(int directoryFd, const std::string& name, int mode) = 0;
  // renameat within the one directory.
  virtual int renameAt(int directoryFd, const std::string& from, const std::string& to) = 0;
  // As exchange, for two names in the one directory.
  virtual int exchangeAt(int directoryFd, const std::string& a, const std::string& b) = 0;
  // unlinkat of a file (not a directory).
  virtual int unlinkAt(int directoryFd, const std::string& name) = 0;
  // The entries of the directory open as `directoryFd` (without "." and "..") in `entries`, which
  // is emptied first; or -errno with entries left empty.
  virtual int listDirectoryAt(int directoryFd, DirectoryListing& entries) = 0;
  // ftruncate(2): the open file cut (or extended with zeros) to `length` bytes. 0, or -errno.
  virtual int truncate(int fd, off_t length) = 0;
  // Stores each byte at its offset of a file open for reading and writing, one at a time and in
  // the order given, through a shared mapping of the pages that hold them. A store can never make
  // the file longer, whatever happens to it meanwhile: where the file has been cut below a byte's
  // page, the store faults and the call gives -EFAULT, the bytes before it stored; a byte past the
  // end but inside the file's last page does not reach the file. 0, or -errno (the mapping's).
  virtual int storeInPlace(int fd, std::span<const PlacedByte> bytes) = 0;
  // Releases what storeInPlace keeps from one store for the next (see PosixFileSystem), so that
  // nothing of it outlives the stores of a pass; the next store sets it up afresh. By default
  // nothing is kept.
  virtual void finishStores() {}
};

// The real file system. Calls interrupted by a signal are restarted (close excepted: the
// descriptor is gone whatever it reports).
class PosixFileSystem final : public FileSystem {
 public:
  int open(const std::string& path, int flags, mode_t mode) override;
  int openAt(int directoryFd, const std::string& name, int flags, mode_t mode) override;
  ssize_t read(int fd, void* buffer, std::size_t count) override;
  ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset) override;
  ssize_t preadNoWait(int fd, void* buffer, std::size_t count, off_t offset) override;
  int adviseWillNeed(int fd) override;
  ssize_t write(int fd, const void* buffer, std::size_t count) override;
  ssize_t pwrite(int fd, const void* buffer, std::size_t count, off_t offset) override;
  int close(int fd) override;
  int fsync(int fd) override;
  int fstat(int fd, struct stat& info) override;
  int stat(const std::string& path, struct stat& info) override;
  int lstat(const std::string& path, struct stat& info) override;
  int readLink(const std::string& path, std::string& target) override;
  int fchmod(int fd, mode_t mode) override;
  int fchown(int fd, uid_t owner, gid_t group) override;
  int flock(int fd, int operation) override;
  int rename(const std::string& from, const std::string& to) override;
  int exchange(const std::string& a, const std::string& b) override;
  int unlink(const std::string& path) override;
  int listDirectory(const std::string& path, std::vector<std::string>& names) override;
  int access(const std::string& path, int mode) override;
  // Tries the lock every few milliseconds until it is free or the wait is over.
  int lockRange(int fd, short type, off_t start, off_t length, int waitMillis) override;
  int statAt(int directoryFd, const std::string& name, struct stat& info, int flags) override;
  int accessAt(int directoryFd, const std::string& name, int mode) override;
  int renameAt(int directoryFd, const std::string& from, const std::string& to) override;
  int exchangeAt(int directoryFd, const std::string& a, const std::string& b) override;
  int unlinkAt(int directoryFd, const std::string& name) override;
  int listDirectoryAt(int directoryFd, DirectoryListing& entries) override;
  int truncate(int fd, off_t length) override;
  // The bytes are stored through a mapping of their page and of up to 15 pages below it, which is
  // kept for the next store: one into the same pages of the same file (by device and inode, as the
  // descriptor's status tells; a descriptor that may not write the file gives -EACCES) uses it
  // again, any other store maps afresh. A fault past the file's end (SIGBUS) is caught by a handler
  // installed at the first store and put back by finishStores, and turned into -EFAULT by a jump
  // back into the call, which then releases the mapping. The one piece of state the handler
  // reaches is a record, local to this thread and to the implementation, of whether it is
  // installed, the handler it replaced and the jump of the store in progress (set only while the
  // bytes are stored). A fault elsewhere, or a SIGBUS sent by another process, in a store or
  // between stores, goes to that earlier handler, which is put back for it.
  int storeInPlace(int fd, std::span<const PlacedByte> bytes) override;
  void finishStores() override;

  PosixFileSystem() = default;
  PosixFileSystem(const PosixFileSystem&) = delete;
  PosixFileSystem& operator=(const PosixFileSystem&) = delete;
  ~PosixFileSystem() override;

 private:
  // The mapping the last store made, of the file it names.
  struct KeptMapping {
    unsigned char* mapped = nullptr;  // null: none is kept
    std::size_t length = 0;
    off_t start = 0;  // the file offset of its first byte, a page's start
    dev_t device = 0;
    ino_t inode = 0;
    // True when it maps the bytes from `from` up to (not including) `to` of `file`.
    bool holds(const struct stat& file, off_t from, off_t to) const;
  };
  void releaseMapping();
  KeptMapping kept_;
};

}  // namespace jarvok::platform
