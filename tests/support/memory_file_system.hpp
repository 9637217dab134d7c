// A file system held in memory, behind the same interface as the real one: for tests and fuzzers
// that run many hosts and need the system's answers, not its disk.
//
// It keeps a tree of folders, regular files and symbolic links with inode numbers, link counts,
// modes, owners and a modification time that every change of a file's bytes moves on, and gives
// the answers and error numbers Linux gives for the calls of the seam: paths are walked name by
// name from the root ("/") or from the current folder (the root), links are followed (at most 40
// in one walk, ELOOP past that) except where the call says not to, "." and ".." are understood,
// a trailing "/" asks for a folder. Descriptors start at 3 and take the lowest free number; each
// open has its own offset and flags. Opens honour O_CREAT, O_EXCL, O_TRUNC, O_APPEND,
// O_NOFOLLOW, O_DIRECTORY, O_PATH and the access mode; flock conflicts between two opens of one
// file as on Linux; record locks always succeed (one process holds them all); a store in place
// behaves as through a shared mapping of 4096-byte pages. The process is taken to be root: mode
// bits never refuse a call (the fault-injecting file system can apply the owner's write bit on
// top). A removed file lives on while a descriptor holds it. Every byte is in memory, so a read
// that must not wait is an ordinary read.
//
// Not modelled: devices, FIFOs and sockets, hard links made by a call (none is in the seam),
// free space, time other than the modification counter.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "platform/file_system.hpp"

namespace jarvok::testing {

class MemoryFileSystem final : public platform::FileSystem {
 public:
  enum class Kind { file, folder, link };
  // One name below the root, as `entries` lists it.
  struct Entry {
    std::string path;  // relative to the root, '/' between names ("MAIL/KV1.MSG")
    Kind kind = Kind::file;
    std::string bytes;  // a file's bytes, a link's text
    mode_t mode = 0;    // the permission bits
  };

  MemoryFileSystem();
  // Out of line, so that a fuzz target's own source holds none of the tree's code (the targets
  // leave this file out of the coverage they steer by).
  ~MemoryFileSystem() override;
  MemoryFileSystem(const MemoryFileSystem&) = delete;
  MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;

  // Set-up, by paths relative to the root whose folders exist already (-errno as the calls give
  // it, 0 when done). A file made here replaces the bytes of one that is there.
  int makeFolder(const std::string& path, mode_t mode = 0755);
  int writeFile(const std::string& path, const std::string& bytes, mode_t mode = 0644);
  int makeLink(const std::string& path, const std::string& target);
  // Every name below the root, each folder before what it holds, names in byte order.
  std::vector<Entry> entries() const;
  // Descriptors open now.
  int openDescriptors() const { return openDescriptors_; }

  int open(const std::string& path, int flags, mode_t mode) override;
  int openAt(int directoryFd, const std::string& name, int flags, mode_t mode) override;
  ssize_t read(int fd, void* buffer, std::size_t count) override;
  ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset) override;
  // Every byte is in memory: as pread.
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
  int listDirectoryAt(int directoryFd, platform::DirectoryListing& entries) override;
  int truncate(int fd, off_t length) override;
  // As through a shared mapping of 4096-byte pages: a byte past the end in the file's last page
  // is lost, one in a page past it stops the store with -EFAULT.
  int storeInPlace(int fd, std::span<const platform::PlacedByte> bytes) override;

 private:
  using Inode = ino_t;
  struct Node {
    Kind kind = Kind::file;
    std::string bytes;                                  // a file's bytes, a link's text
    std::map<std::string, Inode, std::less<>> names{};  // a folder's names
    Inode parent = 0;                                   // a folder's parent (the root its own)
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    nlink_t links = 1;
    long modified = 0;  // nanoseconds of the modification counter
  };
  struct Descriptor {
    Inode inode = 0;  // 0: the number is free
    int flags = 0;
    off_t offset = 0;
  };
  // Where a walk ended: the folder holding the last name, the name, and the node it names (0:
  // nothing by that name).
  struct Place {
    Inode folder = 0;
    std::string name;
    Inode node = 0;
  };

  Inode newNode(Kind kind, mode_t mode);
  Node& node(Inode inode) { return nodes_[inode]; }
  const Node& node(Inode inode) const { return nodes_[inode]; }
  // Walks `path` from `start` (a relative path) or the root; `followLast` follows a link that
  // is the last name. -errno, or 0 with `place` set.
  int walk(Inode start, const std::string& path, bool followLast, Place& place,
           int depth = 0) const;
  int folderOf(int directoryFd, Inode& folder) const;
  int openIn(Inode start, const std::string& path, int flags, mode_t mode);
  int statIn(Inode start, const std::string& path, struct stat& info, bool follow) const;
  int renameIn(Inode start, const std::string& from, const std::string& to, bool exchange);
  int unlinkIn(Inode start, const std::string& path);
  void fill(Inode inode, struct stat& info) const;
  void touch(Node& n) { n.modified = ++clock_; }
  void dropName(Inode folder, const std::string& name);
  Descriptor* descriptor(int fd);
  const Descriptor* descriptor(int fd) const;
  ssize_t readAt(Descriptor& d, void* buffer, std::size_t count, off_t offset);
  ssize_t writeAt(Descriptor& d, const void* buffer, std::size_t count, off_t offset);
  void collect(Inode folder, const std::string& prefix, std::vector<Entry>& out) const;

  static constexpr Inode kRoot = 1;
  std::vector<Node> nodes_;                           // by inode number; 0 is no node
  static constexpr std::size_t kFirstDescriptor = 3;  // 0, 1 and 2 are the standard streams
  std::vector<Descriptor> descriptors_;               // by number
  int openDescriptors_ = 0;
  std::map<Inode, std::map<int, bool>> flocks_;  // each file's flock holders: exclusive or not
  long clock_ = 0;
};

}  // namespace jarvok::testing
