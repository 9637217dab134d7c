// A file system that hands every call on to another one: the base of the wrappers that watch,
// refuse or fail calls (the read-only seam of jarvok-check, the fault-injecting file system of
// the tests).
//
// Every call first asks `admit` with its kind and what it names; 0 hands it on to the inner file
// system unchanged, a negative error number fails it with that error before it arrives. A wrapper
// that only refuses or counts calls overrides `admit` alone, and overrides a call itself only to
// change what the call does. A new call of the seam is added in one place here: a kind, its name
// and one forwarding method; a switch over the kinds without a default then shows each wrapper
// that has to decide about it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/file_system.hpp"

namespace jarvok::platform {

// One kind per call of the file system.
enum class FileCallKind {
  open,
  openAt,
  read,
  pread,  // preadNoWait too: the one read of the bytes, only without waiting
  adviseWillNeed,
  write,
  pwrite,
  close,
  fsync,
  fstat,
  stat,
  lstat,
  readLink,
  fchmod,
  fchown,
  flock,
  rename,
  exchange,
  unlink,
  listDirectory,
  access,
  lockRange,
  statAt,
  accessAt,
  renameAt,
  exchangeAt,
  unlinkAt,
  listDirectoryAt,
  truncate,
  storeInPlace,  // the last kind, which kFileCallKinds counts to
};
inline constexpr int kFileCallKinds = static_cast<int>(FileCallKind::storeInPlace) + 1;

// The name of the call ("open", "listDirectory").
const char* fileCallName(FileCallKind kind);

// A call as `admit` sees it.
struct FileCallInfo {
  FileCallKind kind = FileCallKind::open;
  const std::string* path = nullptr;  // a call on a path: the path; rename: the new name;
                                      // a call in a directory (openAt, statAt, ...): the name
                                      // in it (renameAt, exchangeAt: the second name)
  int fd = -1;    // a call on a descriptor: the descriptor; a call in a directory: the directory's
  int flags = 0;  // open, openAt: its flags; access, accessAt: its mode; statAt: its flags;
                  // lockRange: the lock type
};

class ForwardingFileSystem : public FileSystem {
 public:
  explicit ForwardingFileSystem(FileSystem& inner) : inner_(inner) {}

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
  int lockRange(int fd, short type, off_t start, off_t length, int waitMillis) override;
  int statAt(int directoryFd, const std::string& name, struct stat& info, int flags) override;
  int accessAt(int directoryFd, const std::string& name, int mode) override;
  int renameAt(int directoryFd, const std::string& from, const std::string& to) override;
  int exchangeAt(int directoryFd, const std::string& a, const std::string& b) override;
  int unlinkAt(int directoryFd, const std::string& name) override;
  int listDirectoryAt(int directoryFd, DirectoryListing& entries) override;
  int truncate(int fd, off_t length) override;
  int storeInPlace(int fd, std::span<const PlacedByte> bytes) override;
  // Handed on, never refused: it releases, and fails nothing.
  void finishStores() override;

 protected:
  // Asked before every call is handed on: 0 lets it through, -errno fails it with that error.
  virtual int admit(const FileCallInfo& call);
  FileSystem& inner() { return inner_; }

 private:
  FileSystem& inner_;
};

}  // namespace jarvok::platform
