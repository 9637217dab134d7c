/*
 * Puts a hook, admit, in front of another file system, inner_, so that a call can be refused
 * before it reaches the disk. Every call but finishStores first describes itself in a FileCallInfo
 * (its kind, with the path, descriptor or flags that matter to it) and hands that to admit. A
 * result other than 0 becomes the call's own result and inner_ is not touched; on 0 the call goes
 * on with its arguments unchanged and the answer of inner_ is returned as it is. fileCallName
 * gives the text for a kind.
 */
#include "platform/forwarding_file_system.hpp"

namespace jarvok::platform {

// The switch has no default, so a compiler that warns of unhandled enumerators can point out a
// kind added without a name here. The "?" is reached only by a value that has no case.
const char* fileCallName(FileCallKind kind) {
  switch (kind) {
    case FileCallKind::open:
      return "open";
    case FileCallKind::openAt:
      return "openAt";
    case FileCallKind::read:
      return "read";
    case FileCallKind::pread:
      return "pread";
    case FileCallKind::adviseWillNeed:
      return "adviseWillNeed";
    case FileCallKind::write:
      return "write";
    case FileCallKind::pwrite:
      return "pwrite";
    case FileCallKind::close:
      return "close";
    case FileCallKind::fsync:
      return "fsync";
    case FileCallKind::fstat:
      return "fstat";
    case FileCallKind::stat:
      return "stat";
    case FileCallKind::lstat:
      return "lstat";
    case FileCallKind::readLink:
      return "readLink";
    case FileCallKind::fchmod:
      return "fchmod";
    case FileCallKind::fchown:
      return "fchown";
    case FileCallKind::flock:
      return "flock";
    case FileCallKind::rename:
      return "rename";
    case FileCallKind::exchange:
      return "exchange";
    case FileCallKind::unlink:
      return "unlink";
    case FileCallKind::listDirectory:
      return "listDirectory";
    case FileCallKind::access:
      return "access";
    case FileCallKind::lockRange:
      return "lockRange";
    case FileCallKind::statAt:
      return "statAt";
    case FileCallKind::accessAt:
      return "accessAt";
    case FileCallKind::renameAt:
      return "renameAt";
    case FileCallKind::exchangeAt:
      return "exchangeAt";
    case FileCallKind::unlinkAt:
      return "unlinkAt";
    case FileCallKind::listDirectoryAt:
      return "listDirectoryAt";
    case FileCallKind::truncate:
      return "truncate";
    case FileCallKind::storeInPlace:
      return "storeInPlace";
  }
  return "?";
}

// Lets the call through. A refusal has to be a negative errno such as -EIO: the callers hand any
// value but 0 straight back, and a positive one would pass for a descriptor from open or a byte
// count from read.
int ForwardingFileSystem::admit(const FileCallInfo&) {
  return 0;
}

int ForwardingFileSystem::open(const std::string& path, int flags, mode_t mode) {
  // The record is a temporary that points at the caller's string, so neither it nor its path may
  // be kept after admit returns. The mode is not part of it.
  if (const int e = admit({.kind = FileCallKind::open, .path = &path, .flags = flags})) return e;
  return inner_.open(path, flags, mode);
}

int ForwardingFileSystem::openAt(int directoryFd, const std::string& name, int flags, mode_t mode) {
  // The path here is a single name that means something only together with the directory's
  // descriptor, unlike the whole path that open gives.
  const FileCallInfo call{
      .kind = FileCallKind::openAt, .path = &name, .fd = directoryFd, .flags = flags};
  if (const int e = admit(call)) return e;
  return inner_.openAt(directoryFd, name, flags, mode);
}

ssize_t ForwardingFileSystem::read(int fd, void* buffer, std::size_t count) {
  // Asked before anything is read, so a refused read leaves the buffer and the file position as
  // they were. The count is not shown to admit: it refuses the whole call or none of it.
  if (const int e = admit({.kind = FileCallKind::read, .fd = fd})) return e;
  return inner_.read(fd, buffer, count);
}

ssize_t ForwardingFileSystem::pread(int fd, void* buffer, std::size_t count, off_t offset) {
  if (const int e = admit({.kind = FileCallKind::pread, .fd = fd})) return e;
  return inner_.pread(fd, buffer, count, offset);
}

ssize_t ForwardingFileSystem::preadNoWait(int fd, void* buffer, std::size_t count, off_t offset) {
  // Goes under the kind of pread, so a rule for pread covers both and admit cannot tell them
  // apart. A preadNoWait that gives -EAGAIN, followed by a pread of the same bytes, counts as two
  // pread calls.
  if (const int e = admit({.kind = FileCallKind::pread, .fd = fd})) return e;
  return inner_.preadNoWait(fd, buffer, count, offset);
}

// Has to be forwarded although the interface has a default: that default would answer 0 and the
// hint would never reach inner_.
int ForwardingFileSystem::adviseWillNeed(int fd) {
  if (const int e = admit({.kind = FileCallKind::adviseWillNeed, .fd = fd})) return e;
  return inner_.adviseWillNeed(fd);
}

ssize_t ForwardingFileSystem::write(int fd, const void* buffer, std::size_t count) {
  if (const int e = admit({.kind = FileCallKind::write, .fd = fd})) return e;
  return inner_.write(fd, buffer, count);
}

ssize_t ForwardingFileSystem::pwrite(int fd, const void* buffer, std::size_t count, off_t offset) {
  if (const int e = admit({.kind = FileCallKind::pwrite, .fd = fd})) return e;
  return inner_.pwrite(fd, buffer, count, offset);
}

int ForwardingFileSystem::close(int fd) {
  // A refusal comes before the inner close, so the descriptor is then still open.
  if (const int e = admit({.kind = FileCallKind::close, .fd = fd})) return e;
  return inner_.close(fd);
}

int ForwardingFileSystem::fsync(int fd) {
  if (const int e = admit({.kind = FileCallKind::fsync, .fd = fd})) return e;
  return inner_.fsync(fd);
}

int ForwardingFileSystem::fstat(int fd, struct stat& info) {
  if (const int e = admit({.kind = FileCallKind::fstat, .fd = fd})) return e;
  return inner_.fstat(fd, info);
}

int ForwardingFileSystem::stat(const std::string& path, struct stat& info) {
  if (const int e = admit({.kind = FileCallKind::stat, .path = &path})) return e;
  return inner_.stat(path, info);
}

int ForwardingFileSystem::lstat(const std::string& path, struct stat& info) {
  if (const int e = admit({.kind = FileCallKind::lstat, .path = &path})) return e;
  return inner_.lstat(path, info);
}

int ForwardingFileSystem::readLink(const std::string& path, std::string& target) {
  if (const int e = admit({.kind = FileCallKind::readLink, .path = &path})) return e;
  return inner_.readLink(path, target);
}

int ForwardingFileSystem::fchown(int fd, uid_t owner, gid_t group) {
  if (const int e = admit({.kind = FileCallKind::fchown, .fd = fd})) return e;
  return inner_.fchown(fd, owner, group);
}

int ForwardingFileSystem::flock(int fd, int operation) {
  // The operation is not in the record, so admit sees taking a lock and releasing it as the same
  // call.
  if (const int e = admit({.kind = FileCallKind::flock, .fd = fd})) return e;
  return inner_.flock(fd, operation);
}

int ForwardingFileSystem::exchange(const std::string& a, const std::string& b) {
  if (const int e = admit({.kind = FileCallKind::exchange, .path = &b})) return e;
  return inner_.exchange(a, b);
}

int ForwardingFileSystem::fchmod(int fd, mode_t mode) {
  if (const int e = admit({.kind = FileCallKind::fchmod, .fd = fd})) return e;
  return inner_.fchmod(fd, mode);
}

int ForwardingFileSystem::rename(const std::string& from, const std::string& to) {
  // Known by the name it would put in place: rename("x.tmp", "x") is shown to admit as "x", and
  // the old name is not shown.
  if (const int e = admit({.kind = FileCallKind::rename, .path = &to})) return e;
  return inner_.rename(from, to);
}

int ForwardingFileSystem::unlink(const std::string& path) {
  if (const int e = admit({.kind = FileCallKind::unlink, .path = &path})) return e;
  return inner_.unlink(path);
}

int ForwardingFileSystem::listDirectory(const std::string& path, std::vector<std::string>& names) {
  if (const int e = admit({.kind = FileCallKind::listDirectory, .path = &path})) return e;
  return inner_.listDirectory(path, names);
}

int ForwardingFileSystem::access(const std::string& path, int mode) {
  // The flags field carries whatever selects the variant of a call: here the R_OK, W_OK or X_OK
  // bits, in open the open flags, in lockRange the lock type.
  if (const int e = admit({.kind = FileCallKind::access, .path = &path, .flags = mode})) return e;
  return inner_.access(path, mode);
}

int ForwardingFileSystem::lockRange(int fd, short type, off_t start, off_t length, int waitMillis) {
  // Asked once per call, before any waiting, however often inner_ then tries for the lock. With
  // the type in flags, a rule can refuse F_WRLCK and still let F_UNLCK through.
  if (const int e = admit({.kind = FileCallKind::lockRange, .fd = fd, .flags = type})) return e;
  return inner_.lockRange(fd, type, start, length, waitMillis);
}

int ForwardingFileSystem::statAt(int directoryFd, const std::string& name, struct stat& info,
                                 int flags) {
  const FileCallInfo call{
      .kind = FileCallKind::statAt, .path = &name, .fd = directoryFd, .flags = flags};
  if (const int e = admit(call)) return e;
  return inner_.statAt(directoryFd, name, info, flags);
}

int ForwardingFileSystem::accessAt(int directoryFd, const std::string& name, int mode) {
  const FileCallInfo call{
      .kind = FileCallKind::accessAt, .path = &name, .fd = directoryFd, .flags = mode};
  if (const int e = admit(call)) return e;
  return inner_.accessAt(directoryFd, name, mode);
}

int ForwardingFileSystem::renameAt(int directoryFd, const std::string& from,
                                   const std::string& to) {
  if (const int e = admit({.kind = FileCallKind::renameAt, .path = &to, .fd = directoryFd})) {
    return e;
  }
  return inner_.renameAt(directoryFd, from, to);
}

int ForwardingFileSystem::exchangeAt(int directoryFd, const std::string& a, const std::string& b) {
  // Only the second name is shown, as in exchange, though the files of both names change.
  if (const int e = admit({.kind = FileCallKind::exchangeAt, .path = &b, .fd = directoryFd})) {
    return e;
  }
  return inner_.exchangeAt(directoryFd, a, b);
}

int ForwardingFileSystem::unlinkAt(int directoryFd, const std::string& name) {
  if (const int e = admit({.kind = FileCallKind::unlinkAt, .path = &name, .fd = directoryFd})) {
    return e;
  }
  return inner_.unlinkAt(directoryFd, name);
}

int ForwardingFileSystem::listDirectoryAt(int directoryFd, DirectoryListing& entries) {
  if (const int e = admit({.kind = FileCallKind::listDirectoryAt, .fd = directoryFd})) {
    // The interface promises empty entries on failure, and a refused call never reaches the inner
    // listing that would empty them. Without this a caller reusing a listing would find the
    // entries of the directory before.
    entries.clear();
    return e;
  }
  return inner_.listDirectoryAt(directoryFd, entries);
}

int ForwardingFileSystem::truncate(int fd, off_t length) {
  if (const int e = admit({.kind = FileCallKind::truncate, .fd = fd})) return e;
  return inner_.truncate(fd, length);
}

int ForwardingFileSystem::storeInPlace(int fd, std::span<const PlacedByte> bytes) {
  // Asked once for the whole span, so a refusal stores none of the bytes. A failure from inner_
  // differs: with two bytes and a fault at the second, -EFAULT comes back with the first already
  // stored.
  if (const int e = admit({.kind = FileCallKind::storeInPlace, .fd = fd})) return e;
  return inner_.storeInPlace(fd, bytes);
}

// Not put to admit, as it has no result in which to report a refusal. It must still be passed on:
// the interface's default does nothing, and what inner_ keeps between stores, for PosixFileSystem
// a mapping and a SIGBUS handler, would stay in place.
void ForwardingFileSystem::finishStores() {
  inner_.finishStores();
}

}  // namespace jarvok::platform
