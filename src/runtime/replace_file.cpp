#include "runtime/replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "base/failure.hpp"
#include "runtime/open_file.hpp"

namespace jarvok {

using file_layer::DescriptorGuard;
using file_layer::kCreateMode;
using file_layer::locate;
using file_layer::raiseSystemError;
using file_layer::writeAt;
using file_layer::writeDenied;

namespace {

constexpr int kMaxLinks = 40;  // as the system's own limit: more is taken for a loop

std::string textFileBytes(const std::vector<std::string>& lines) {
  std::size_t size = 0;
  for (const auto& line : lines) size += line.size() + 2;
  std::string bytes;
  bytes.reserve(size);
  for (const auto& line : lines) {
    bytes.append(line);
    bytes.append("\r\n");
  }
  return bytes;
}

// The path of the file that `path` names once symbolic links are followed: `path` itself when it
// is no link, or when nothing is there. A relative link text counts from the link's own folder.
// Links without end raise 64.
std::string followLinks(platform::FileSystem& fs, std::string path) {
  for (int links = 0; links <= kMaxLinks; ++links) {
    struct stat status {};
    const int r = fs.lstat(path, status);
    if (r == -ENOENT) return path;
    if (r < 0) raiseSystemError(r);
    if (!S_ISLNK(status.st_mode)) return path;
    std::string text;
    if (const int e = fs.readLink(path, text); e < 0) raiseSystemError(e);
    if (!text.empty() && text.front() == '/') {
      path = std::move(text);
    } else {
      const auto slash = path.rfind('/');
      path.erase(slash == std::string::npos ? 0 : slash + 1);
      path += text;
    }
  }
  raiseFailure(failure::kBadFileName);
}

// The old file's owner and group for the temporary where this process may set them: root may
// set both, the owner a group it belongs to; otherwise the temporary keeps this process's.
void keepOwner(platform::FileSystem& fs, int fd, const struct stat& old) {
  int r = fs.fchown(fd, old.st_uid, old.st_gid);
  if (r == -EPERM) r = fs.fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  if (r < 0 && r != -EPERM) raiseSystemError(r);
}

// A temporary file being written beside its target; removed on the way out unless it was put in
// place (or its removal is no longer safe).
class Temporary {
 public:
  Temporary(platform::FileSystem& fs, const std::string& target)
      : fs_(fs), path_(target + ".tmp") {}
  ~Temporary() {
    if (remove_) fs_.unlink(path_);
  }
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;

  const std::string& path() const { return path_; }
  // Creates the file exclusively (never through a link; one left behind is removed first) and
  // fills it: the bytes, then `old`'s owner and mode bits, flushed to disk and closed. Gives the
  // identity of the file written.
  FileVersion write(std::string_view bytes, const struct stat* old) {
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
    int fd = fs_.open(path_, kFlags, kCreateMode);
    if (fd == -EEXIST) {
      if (const int r = fs_.unlink(path_); r < 0 && r != -ENOENT) raiseSystemError(r);
      fd = fs_.open(path_, kFlags, kCreateMode);
    }
    if (fd < 0) raiseSystemError(fd);
    remove_ = true;
    DescriptorGuard guard(fs_, fd);
    writeAt(fs_, fd, bytes, 0);
    if (old != nullptr) {
      keepOwner(fs_, fd, *old);
      // After the owner: a change of owner may clear the set-user and set-group bits.
      if (const int r = fs_.fchmod(fd, old->st_mode & 07777); r < 0) raiseSystemError(r);
    }
    if (const int r = fs_.fsync(fd); r < 0) raiseSystemError(r);
    struct stat written {};
    if (const int r = fs_.fstat(fd, written); r < 0) raiseSystemError(r);
    if (fs_.close(guard.release()) < 0) raiseFailure(failure::kDeviceIoError);
    return versionOf(written);
  }
  // The temporary's name no longer names a file this process should remove.
  void keep() { remove_ = false; }

 private:
  platform::FileSystem& fs_;
  std::string path_;
  bool remove_ = false;
};

// The version of the file at `path` (not following a link), or nothing when none is there.
std::optional<FileVersion> versionAt(platform::FileSystem& fs, const std::string& path) {
  struct stat status {};
  const int r = fs.lstat(path, status);
  if (r == -ENOENT) return std::nullopt;
  if (r < 0) raiseSystemError(r);
  return versionOf(status);
}

bool sameFile(const std::optional<FileVersion>& a, const FileVersion& b) {
  return a && a->device == b.device && a->inode == b.inode;
}

// The checks before a file is replaced: a regular file, open under no number, writable.
void checkReplaceable(FileTable& table, const platform::LocatedPath& located) {
  if (!S_ISREG(located.status.st_mode)) raiseFailure(failure::kPathFileAccessError);
  if (table.holdsOpen(located.status, true)) raiseFailure(failure::kFileAlreadyOpen);
  if (writeDenied(table.fileSystem(), located)) raiseFailure(failure::kPathFileAccessError);
}

bool cannotExchange(int negativeErrno) {
  return negativeErrno == -EINVAL || negativeErrno == -ENOSYS || negativeErrno == -EOPNOTSUPP;
}

}  // namespace

FileVersion versionOf(const struct stat& status) {
  return {status.st_dev, status.st_ino, status.st_size, status.st_mtim.tv_sec,
          status.st_mtim.tv_nsec};
}

FileVersion openFileVersion(FileTable& table, int number) {
  struct stat status {};
  if (const int r = table.fileSystem().fstat(table.file(number).fd, status); r < 0) {
    raiseSystemError(r);
  }
  return versionOf(status);
}

void deleteFile(FileTable& table, std::string_view dosPath) {
  table.namePath(dosPath);
  const auto located = locate(table, dosPath);
  if (!located.exists) raiseFailure(failure::kFileNotFound, ENOENT);
  if (!S_ISREG(located.status.st_mode)) raiseFailure(failure::kPathFileAccessError);
  if (table.holdsOpen(located.status, true)) raiseFailure(failure::kFileAlreadyOpen);
  platform::FileSystem& fs = table.fileSystem();
  if (writeDenied(fs, located)) raiseFailure(failure::kPathFileAccessError);
  if (const int r = fs.unlink(located.hostPath); r < 0) raiseSystemError(r);
}

bool replaceTextFileIfUnchanged(FileTable& table, std::string_view dosPath,
                                const std::vector<std::string>& lines,
                                const FileVersion& expected) {
  table.namePath(dosPath);
  const auto located = locate(table, dosPath);
  if (!located.exists) raiseFailure(failure::kFileNotFound);
  checkReplaceable(table, located);
  platform::FileSystem& fs = table.fileSystem();
  const std::string target = followLinks(fs, located.hostPath);
  if (versionAt(fs, target) != expected) return false;
  Temporary temporary(fs, target);
  const FileVersion written = temporary.write(textFileBytes(lines), &located.status);
  if (versionAt(fs, target) != expected) return false;

  const int swapped = fs.exchange(temporary.path(), target);
  if (swapped == -ENOENT) return false;  // the file went away: nothing to take the place of
  if (cannotExchange(swapped)) {
    if (const int r = fs.rename(temporary.path(), target); r < 0) raiseSystemError(r);
    temporary.keep();
    return true;
  }
  if (swapped < 0) raiseSystemError(swapped);
  // The temporary's name now names the file that stood at the target, which is not removed
  // before it is known to be the one expected.
  temporary.keep();
  if (versionAt(fs, temporary.path()) == expected) {
    if (const int r = fs.unlink(temporary.path()); r < 0) raiseSystemError(r);
    return true;
  }
  // Written since the check: that file gets its place back, and the new one goes.
  if (const int r = fs.exchange(temporary.path(), target); r < 0) raiseSystemError(r);
  if (sameFile(versionAt(fs, temporary.path()), written)) {
    if (const int r = fs.unlink(temporary.path()); r < 0) raiseSystemError(r);
  }
  return false;
}

}  // namespace jarvok
