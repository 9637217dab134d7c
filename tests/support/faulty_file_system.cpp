#include "support/faulty_file_system.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string_view>

namespace jarvok::testing {
namespace {

std::string_view lastComponent(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool counts(const Fault& fault, const FileCall& call) {
  return (fault.kinds.empty() || fault.kinds.count(call.op) != 0) &&
         (fault.file.empty() || lastComponent(call.path) == fault.file);
}

}  // namespace

const char* fileOpName(FileOp op) {
  switch (op) {
    case FileOp::open:
      return "open";
    case FileOp::read:
      return "read";
    case FileOp::pread:
      return "pread";
    case FileOp::write:
      return "write";
    case FileOp::pwrite:
      return "pwrite";
    case FileOp::seek:
      return "seek";
    case FileOp::close:
      return "close";
    case FileOp::fsync:
      return "fsync";
    case FileOp::fstat:
      return "fstat";
    case FileOp::stat:
      return "stat";
    case FileOp::fchmod:
      return "fchmod";
    case FileOp::rename:
      return "rename";
    case FileOp::unlink:
      return "unlink";
    case FileOp::listDirectory:
      return "listDirectory";
    case FileOp::access:
      return "access";
  }
  return "?";
}

bool FileCall::writes() const {
  return op == FileOp::open &&
         ((flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0);
}

void FaultyFileSystem::inject(Fault fault) {
  faults_.push_back({std::move(fault)});
}

void FaultyFileSystem::failCall(FileOp op, int error, std::int64_t nth) {
  inject({.kinds = {op}, .nth = nth, .error = error});
}

void FaultyFileSystem::clearFaults() {
  faults_.clear();
  rule = nullptr;
}

std::int64_t FaultyFileSystem::count(FileOp op) const {
  return std::count_if(calls_.begin(), calls_.end(),
                       [op](const FileCall& c) { return c.op == op; });
}

std::int64_t FaultyFileSystem::strikes() const {
  return std::count_if(calls_.begin(), calls_.end(), [](const FileCall& c) { return c.struck; });
}

bool FaultyFileSystem::anyWritingOpen() const {
  return std::any_of(calls_.begin(), calls_.end(), [](const FileCall& c) { return c.writes(); });
}

int FaultyFileSystem::enter(FileOp op, const std::string& path, int flags) {
  calls_.push_back({op, path, flags});
  int error = 0;
  for (Armed& armed : faults_) {
    if (!counts(armed.fault, calls_.back())) continue;
    ++armed.counted;
    const std::int64_t past = armed.counted - armed.fault.nth;
    if (error != 0 || past < 0 || past >= armed.fault.times) continue;
    if (armed.fault.crash) ::_exit(armed.fault.crashStatus);
    error = armed.fault.error;
  }
  if (error == 0 && rule) error = rule(calls_.back());
  calls_.back().struck = error != 0;
  return -error;
}

std::string FaultyFileSystem::pathOf(int fd) const {
  const auto found = descriptors_.find(fd);
  return found == descriptors_.end() ? std::string() : found->second;
}

bool FaultyFileSystem::ownerMayOpen(const std::string& path, int flags) {
  struct stat info {};
  if (real_.stat(path, info) == 0) {
    const FileCall call{FileOp::open, path, flags};
    return !call.writes() || (info.st_mode & S_IWUSR) != 0;
  }
  if ((flags & O_CREAT) == 0) return true;
  const std::string parent = std::filesystem::path(path).parent_path().string();
  return real_.stat(parent.empty() ? "." : parent, info) != 0 || (info.st_mode & S_IWUSR) != 0;
}

int FaultyFileSystem::open(const std::string& path, int flags, mode_t mode) {
  if (int e = enter(FileOp::open, path, flags)) return e;
  if (denyWriteAccess && (flags & O_ACCMODE) != O_RDONLY) return -EACCES;
  if (ownerWriteBits && !ownerMayOpen(path, flags)) return -EACCES;
  const int fd = real_.open(path, flags, mode);
  if (fd >= 0) descriptors_[fd] = path;
  return fd;
}

ssize_t FaultyFileSystem::read(int fd, void* buffer, std::size_t count) {
  if (int e = enter(FileOp::read, fd)) return e;
  return real_.read(fd, buffer, count);
}

ssize_t FaultyFileSystem::pread(int fd, void* buffer, std::size_t count, off_t offset) {
  if (int e = enter(FileOp::pread, fd)) return e;
  return real_.pread(fd, buffer, count, offset);
}

ssize_t FaultyFileSystem::write(int fd, const void* buffer, std::size_t count) {
  if (int e = enter(FileOp::write, fd)) return e;
  return real_.write(fd, buffer, writeSize(count));
}

ssize_t FaultyFileSystem::pwrite(int fd, const void* buffer, std::size_t count, off_t offset) {
  if (int e = enter(FileOp::pwrite, fd)) return e;
  return real_.pwrite(fd, buffer, writeSize(count), offset);
}

off_t FaultyFileSystem::seek(int fd, off_t offset, int whence) {
  if (int e = enter(FileOp::seek, fd)) return e;
  return real_.seek(fd, offset, whence);
}

int FaultyFileSystem::close(int fd) {
  const int e = enter(FileOp::close, fd);
  const int result = real_.close(fd);  // the descriptor goes even when close reports an error
  descriptors_.erase(fd);
  return e != 0 ? e : result;
}

int FaultyFileSystem::fsync(int fd) {
  if (int e = enter(FileOp::fsync, fd)) return e;
  return real_.fsync(fd);
}

int FaultyFileSystem::fstat(int fd, struct stat& info) {
  if (int e = enter(FileOp::fstat, fd)) return e;
  return real_.fstat(fd, info);
}

int FaultyFileSystem::stat(const std::string& path, struct stat& info) {
  if (int e = enter(FileOp::stat, path)) return e;
  return real_.stat(path, info);
}

int FaultyFileSystem::fchmod(int fd, mode_t mode) {
  if (int e = enter(FileOp::fchmod, fd)) return e;
  return real_.fchmod(fd, mode);
}

int FaultyFileSystem::rename(const std::string& from, const std::string& to) {
  if (int e = enter(FileOp::rename, to)) return e;
  return real_.rename(from, to);
}

int FaultyFileSystem::unlink(const std::string& path) {
  if (int e = enter(FileOp::unlink, path)) return e;
  return real_.unlink(path);
}

int FaultyFileSystem::listDirectory(const std::string& path, std::vector<std::string>& names) {
  if (int e = enter(FileOp::listDirectory, path)) return e;
  return real_.listDirectory(path, names);
}

int FaultyFileSystem::access(const std::string& path, int mode) {
  if (int e = enter(FileOp::access, path)) return e;
  struct stat info {};
  if (ownerWriteBits && (mode & W_OK) != 0 && real_.stat(path, info) == 0 &&
      (info.st_mode & S_IWUSR) == 0) {
    return -EACCES;
  }
  return real_.access(path, mode);
}

}  // namespace jarvok::testing
