// A file system that can only be read: the seam that keeps the dry-run checker from writing.
//
// Wraps another `FileSystem` and passes every reading call through. Every call that could change
// a file or a directory is refused before it reaches the wrapped system: an open for writing or
// creating (O_WRONLY, O_RDWR, O_CREAT, O_TRUNC, O_APPEND), write, pwrite, fsync, fchmod, rename
// and unlink all give -EROFS, which the file layer turns into failure 75. Refused calls are
// counted, so a caller can tell that something tried to write.
#pragma once

#include "platform/file_system.hpp"

namespace jarvok {

class ReadOnlyFileSystem final : public platform::FileSystem {
 public:
  explicit ReadOnlyFileSystem(platform::FileSystem& inner) : inner_(inner) {}

  int open(const std::string& path, int flags, mode_t mode) override;
  ssize_t read(int fd, void* buffer, std::size_t count) override;
  ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset) override;
  ssize_t write(int fd, const void* buffer, std::size_t count) override;
  ssize_t pwrite(int fd, const void* buffer, std::size_t count, off_t offset) override;
  off_t seek(int fd, off_t offset, int whence) override;
  int close(int fd) override;
  int fsync(int fd) override;
  int fstat(int fd, struct stat& info) override;
  int stat(const std::string& path, struct stat& info) override;
  int fchmod(int fd, mode_t mode) override;
  int rename(const std::string& from, const std::string& to) override;
  int unlink(const std::string& path) override;
  int listDirectory(const std::string& path, std::vector<std::string>& names) override;
  // Asks only: handed on.
  int access(const std::string& path, int mode) override;

  // How many calls were refused so far.
  int refusedCalls() const { return refused_; }

 private:
  int refuse();

  platform::FileSystem& inner_;
  int refused_ = 0;
};

}  // namespace jarvok
