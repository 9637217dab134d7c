// The real file system for tests that need read-only files, with a log of every open.
//
// Tests may run as root, for whom the system ignores missing write permission. This wrapper
// applies the owner's write bit itself: opening an existing file for writing when its owner may
// not write it, or creating a file in a directory its owner may not write, fails with EACCES, as
// it would for an ordinary user. Everything else goes to the real file system unchanged.
#pragma once

#include <string>
#include <vector>

#include "platform/file_system.hpp"

namespace jarvok::testing {

class OwnerModeFileSystem final : public platform::FileSystem {
 public:
  struct OpenCall {
    std::string path;
    int flags = 0;
    bool writes() const;  // asks for write access, truncation or creation
  };

  // Every open asked for, in order, whether it succeeded or not.
  const std::vector<OpenCall>& opens() const { return opens_; }
  // True when some open asked for write access, truncation or creation.
  bool anyWritingOpen() const;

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

 private:
  platform::PosixFileSystem real_;
  std::vector<OpenCall> opens_;
};

}  // namespace jarvok::testing
