#include "support/faulty_file_system.hpp"

#include <unistd.h>

namespace jarvok::testing {

const char* fileOpName(FileOp op) {
  switch (op) {
    case FileOp::open:
      return "open";
    case FileOp::read:
      return "read";
    case FileOp::write:
      return "write";
    case FileOp::seek:
      return "seek";
    case FileOp::close:
      return "close";
    case FileOp::fsync:
      return "fsync";
    case FileOp::stat:
      return "stat";
    case FileOp::chmod:
      return "chmod";
    case FileOp::rename:
      return "rename";
    case FileOp::unlink:
      return "unlink";
    case FileOp::list:
      return "list";
  }
  return "?";
}

int FaultyFileSystem::strike(FileOp op) {
  calls_.push_back(op);
  if (!plan_.kinds.empty() && plan_.kinds.count(op) == 0) return 0;
  ++counted_;
  if (struck_ || counted_ != plan_.strikeAt) return 0;
  struck_ = true;
  struckOp_ = op;
  if (plan_.crash) ::_exit(plan_.crashStatus);
  return -plan_.error;
}

int FaultyFileSystem::open(const std::string& path, int flags, mode_t mode) {
  if (int e = strike(FileOp::open)) return e;
  return real_.open(path, flags, mode);
}

ssize_t FaultyFileSystem::read(int fd, void* buffer, std::size_t count) {
  if (int e = strike(FileOp::read)) return e;
  return real_.read(fd, buffer, count);
}

ssize_t FaultyFileSystem::pread(int fd, void* buffer, std::size_t count, off_t offset) {
  if (int e = strike(FileOp::read)) return e;
  return real_.pread(fd, buffer, count, offset);
}

ssize_t FaultyFileSystem::write(int fd, const void* buffer, std::size_t count) {
  if (int e = strike(FileOp::write)) return e;
  return real_.write(fd, buffer, count);
}

ssize_t FaultyFileSystem::pwrite(int fd, const void* buffer, std::size_t count, off_t offset) {
  if (int e = strike(FileOp::write)) return e;
  return real_.pwrite(fd, buffer, count, offset);
}

off_t FaultyFileSystem::seek(int fd, off_t offset, int whence) {
  if (int e = strike(FileOp::seek)) return e;
  return real_.seek(fd, offset, whence);
}

int FaultyFileSystem::close(int fd) {
  // A failing close still releases the descriptor, as the system's close does.
  if (int e = strike(FileOp::close)) {
    real_.close(fd);
    return e;
  }
  return real_.close(fd);
}

int FaultyFileSystem::fsync(int fd) {
  if (int e = strike(FileOp::fsync)) return e;
  return real_.fsync(fd);
}

int FaultyFileSystem::fstat(int fd, struct stat& info) {
  if (int e = strike(FileOp::stat)) return e;
  return real_.fstat(fd, info);
}

int FaultyFileSystem::stat(const std::string& path, struct stat& info) {
  if (int e = strike(FileOp::stat)) return e;
  return real_.stat(path, info);
}

int FaultyFileSystem::fchmod(int fd, mode_t mode) {
  if (int e = strike(FileOp::chmod)) return e;
  return real_.fchmod(fd, mode);
}

int FaultyFileSystem::rename(const std::string& from, const std::string& to) {
  if (int e = strike(FileOp::rename)) return e;
  return real_.rename(from, to);
}

int FaultyFileSystem::unlink(const std::string& path) {
  if (int e = strike(FileOp::unlink)) return e;
  return real_.unlink(path);
}

int FaultyFileSystem::listDirectory(const std::string& path, std::vector<std::string>& names) {
  if (int e = strike(FileOp::list)) return e;
  return real_.listDirectory(path, names);
}

}  // namespace jarvok::testing
