/*
 * Passes calls on to the real file system, but open first records the request and then checks the
 * owner's write bit with stat. Only open checks: reads, writes, renames and unlinks are forwarded
 * as they come. Refusals are returned as a negated errno.
 */
#include "support/owner_mode_file_system.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace jarvok::testing {
namespace {

bool ownerMayWrite(platform::FileSystem& fs, const std::string& path) {
  struct stat info {};
  // A path that cannot be examined counts as writable, so that the real open reports its own
  // error, such as a missing folder, instead of EACCES.
  return fs.stat(path, info) != 0 || (info.st_mode & S_IWUSR) != 0;
}

}  // namespace

bool OwnerModeFileSystem::OpenCall::writes() const {
  // The access mode is a field and not a set of flags, so it is masked out and compared. O_RDONLY
  // | O_CREAT counts as writing, through its second half.
  return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0;
}

bool OwnerModeFileSystem::anyWritingOpen() const {
  return std::any_of(opens_.begin(), opens_.end(), [](const OpenCall& c) { return c.writes(); });
}

int OwnerModeFileSystem::open(const std::string& path, int flags, mode_t mode) {
  // Recorded before the checks, so refused opens appear in the log as well.
  opens_.push_back({path, flags});
  const OpenCall& call = opens_.back();
  struct stat info {};
  const bool exists = real_.stat(path, info) == 0;
  if (exists && call.writes() && (info.st_mode & S_IWUSR) == 0) return -EACCES;
  if (!exists && (flags & O_CREAT) != 0) {
    const std::string parent = std::filesystem::path(path).parent_path().string();
    // A bare name such as "STOP.OUT" has an empty parent, which stands for the current directory;
    // "MAIL/KV1.MSG" gives "MAIL".
    if (!ownerMayWrite(real_, parent.empty() ? "." : parent)) return -EACCES;
  }
  return real_.open(path, flags, mode);
}

ssize_t OwnerModeFileSystem::read(int fd, void* buffer, std::size_t count) {
  return real_.read(fd, buffer, count);
}
ssize_t OwnerModeFileSystem::pread(int fd, void* buffer, std::size_t count, off_t offset) {
  return real_.pread(fd, buffer, count, offset);
}
ssize_t OwnerModeFileSystem::write(int fd, const void* buffer, std::size_t count) {
  return real_.write(fd, buffer, count);
}
ssize_t OwnerModeFileSystem::pwrite(int fd, const void* buffer, std::size_t count, off_t offset) {
  return real_.pwrite(fd, buffer, count, offset);
}
off_t OwnerModeFileSystem::seek(int fd, off_t offset, int whence) {
  return real_.seek(fd, offset, whence);
}
int OwnerModeFileSystem::close(int fd) {
  return real_.close(fd);
}
int OwnerModeFileSystem::fsync(int fd) {
  return real_.fsync(fd);
}
int OwnerModeFileSystem::fstat(int fd, struct stat& info) {
  return real_.fstat(fd, info);
}
int OwnerModeFileSystem::stat(const std::string& path, struct stat& info) {
  return real_.stat(path, info);
}
int OwnerModeFileSystem::fchmod(int fd, mode_t mode) {
  return real_.fchmod(fd, mode);
}
int OwnerModeFileSystem::rename(const std::string& from, const std::string& to) {
  return real_.rename(from, to);
}
int OwnerModeFileSystem::unlink(const std::string& path) {
  return real_.unlink(path);
}
int OwnerModeFileSystem::listDirectory(const std::string& path, std::vector<std::string>& names) {
  return real_.listDirectory(path, names);
}

}  // namespace jarvok::testing
