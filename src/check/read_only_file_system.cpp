#include "check/read_only_file_system.hpp"

#include <fcntl.h>

#include <cerrno>

namespace jarvok {

namespace {

constexpr int kWritingFlags = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND;

}  // namespace

int ReadOnlyFileSystem::refuse() {
  ++refused_;
  return -EROFS;
}

int ReadOnlyFileSystem::open(const std::string& path, int flags, mode_t mode) {
  if ((flags & kWritingFlags) != 0) return refuse();
  return inner_.open(path, flags, mode);
}

ssize_t ReadOnlyFileSystem::read(int fd, void* buffer, std::size_t count) {
  return inner_.read(fd, buffer, count);
}

ssize_t ReadOnlyFileSystem::pread(int fd, void* buffer, std::size_t count, off_t offset) {
  return inner_.pread(fd, buffer, count, offset);
}

ssize_t ReadOnlyFileSystem::write(int, const void*, std::size_t) {
  return refuse();
}

ssize_t ReadOnlyFileSystem::pwrite(int, const void*, std::size_t, off_t) {
  return refuse();
}

off_t ReadOnlyFileSystem::seek(int fd, off_t offset, int whence) {
  return inner_.seek(fd, offset, whence);
}

int ReadOnlyFileSystem::close(int fd) {
  return inner_.close(fd);
}

int ReadOnlyFileSystem::fsync(int) {
  return refuse();
}

int ReadOnlyFileSystem::fstat(int fd, struct stat& info) {
  return inner_.fstat(fd, info);
}

int ReadOnlyFileSystem::stat(const std::string& path, struct stat& info) {
  return inner_.stat(path, info);
}

int ReadOnlyFileSystem::fchmod(int, mode_t) {
  return refuse();
}

int ReadOnlyFileSystem::rename(const std::string&, const std::string&) {
  return refuse();
}

int ReadOnlyFileSystem::unlink(const std::string&) {
  return refuse();
}

int ReadOnlyFileSystem::listDirectory(const std::string& path, std::vector<std::string>& names) {
  return inner_.listDirectory(path, names);
}

int ReadOnlyFileSystem::access(const std::string& path, int mode) {
  return inner_.access(path, mode);
}

}  // namespace jarvok
