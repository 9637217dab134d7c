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
using file_layer::isDosReadOnly;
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
// Links without end raise kBadFileName.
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

// The folder of a replacement, held open for the whole of it: every look at the file, the
// temporary's creation, the swap and each removal name a file in this one folder, so a folder on
// the path swapped for another (or for a link) meanwhile changes nothing they touch.
class ReplacedFolder {
 public:
  // Opens the folder of `path` (the file's name ends at the last "/"); -errno when it cannot.
  ReplacedFolder(platform::FileSystem& fs, const std::string& path) : fs_(fs) {
    const auto slash = path.rfind('/');
    name_ = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    fd_ = fs_.open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  }
  ~ReplacedFolder() {
    if (fd_ >= 0) fs_.close(fd_);
  }
  ReplacedFolder(const ReplacedFolder&) = delete;
  ReplacedFolder& operator=(const ReplacedFolder&) = delete;

  int fd() const { return fd_; }
  const std::string& name() const { return name_; }
  // The status of `name` in the folder (a link not followed), or nothing when none is there.
  std::optional<struct stat> status(const std::string& name) const {
    struct stat info {};
    const int r = fs_.statAt(fd_, name, info, AT_SYMLINK_NOFOLLOW);
    if (r == -ENOENT) return std::nullopt;
    if (r < 0) raiseSystemError(r);
    return info;
  }
  std::optional<FileIdentity> identity(const std::string& name) const {
    const auto info = status(name);
    if (!info) return std::nullopt;
    return identityOf(*info);
  }

 private:
  platform::FileSystem& fs_;
  int fd_ = -1;
  std::string name_;
};

// A temporary file being written beside its target; removed on the way out unless it was put in
// place (or its removal is no longer safe).
class Temporary {
 public:
  Temporary(platform::FileSystem& fs, const ReplacedFolder& folder)
      : fs_(fs), folder_(folder), name_(folder.name() + ".tmp") {}
  ~Temporary() {
    if (remove_) fs_.unlinkAt(folder_.fd(), name_);
  }
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;

  const std::string& name() const { return name_; }
  // Creates the file exclusively (never through a link; one left behind is removed first) and
  // fills it: the bytes, then `old`'s owner and mode bits, flushed to disk and closed. Gives the
  // identity of the file written.
  FileIdentity write(std::string_view bytes, const struct stat& old) {
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
    int fd = fs_.openAt(folder_.fd(), name_, kFlags, kCreateMode);
    if (fd == -EEXIST) {
      if (const int r = fs_.unlinkAt(folder_.fd(), name_); r < 0 && r != -ENOENT) {
        raiseSystemError(r);
      }
      fd = fs_.openAt(folder_.fd(), name_, kFlags, kCreateMode);
    }
    if (fd < 0) raiseSystemError(fd);
    remove_ = true;
    DescriptorGuard guard(fs_, fd);
    writeAt(fs_, fd, bytes, 0);
    keepOwner(fs_, fd, old);
    // After the owner: a change of owner may clear the set-user and set-group bits.
    if (const int r = fs_.fchmod(fd, old.st_mode & 07777); r < 0) raiseSystemError(r);
    if (const int r = fs_.fsync(fd); r < 0) raiseSystemError(r);
    struct stat written {};
    if (const int r = fs_.fstat(fd, written); r < 0) raiseSystemError(r);
    if (fs_.close(guard.release()) < 0) raiseFailure(failure::kDeviceIoError);
    return identityOf(written);
  }
  // The temporary's name no longer names a file this process should remove.
  void keep() { remove_ = false; }

 private:
  platform::FileSystem& fs_;
  const ReplacedFolder& folder_;
  std::string name_;
  bool remove_ = false;
};

bool sameFile(const std::optional<FileIdentity>& a, const FileIdentity& b) {
  return a && a->sameFile(b);
}

// True when the file may not be written: no write bit at all (the DOS sense), or no write
// permission for this process.
bool writeDeniedIn(platform::FileSystem& fs, const ReplacedFolder& folder,
                   const struct stat& status) {
  if (isDosReadOnly(status)) return true;
  const int r = fs.accessAt(folder.fd(), folder.name(), W_OK);
  if (r == -EACCES || r == -EPERM || r == -EROFS) return true;
  if (r < 0) raiseSystemError(r);
  return false;
}

// The checks before a file is replaced: a regular file, open under no number, writable.
void checkReplaceable(FileTable& table, const ReplacedFolder& folder, const struct stat& status) {
  if (!S_ISREG(status.st_mode)) raiseFailure(failure::kPathFileAccessError);
  if (table.holdsOpen(status, true)) raiseFailure(failure::kFileAlreadyOpen);
  if (writeDeniedIn(table.fileSystem(), folder, status)) {
    raiseFailure(failure::kPathFileAccessError);
  }
}

bool cannotExchange(int negativeErrno) {
  return negativeErrno == -EINVAL || negativeErrno == -ENOSYS || negativeErrno == -EOPNOTSUPP;
}

// Puts the written temporary in the target's place, as replaceTextFileIfUnchanged describes.
bool swapInPlace(platform::FileSystem& fs, const ReplacedFolder& folder, Temporary& temporary,
                 const FileIdentity& written, const FileIdentity& expected) {
  const int dir = folder.fd();
  const int swapped = fs.exchangeAt(dir, temporary.name(), folder.name());
  if (swapped == -ENOENT) return false;  // the file went away: nothing to take the place of
  if (cannotExchange(swapped)) {
    if (const int r = fs.renameAt(dir, temporary.name(), folder.name()); r < 0) {
      raiseSystemError(r);
    }
    temporary.keep();
    return true;
  }
  if (swapped < 0) raiseSystemError(swapped);
  // The temporary's name now names the file that stood at the target, which is not removed
  // before it is known to be the one expected.
  temporary.keep();
  if (folder.identity(temporary.name()) == expected) {
    if (const int r = fs.unlinkAt(dir, temporary.name()); r < 0) raiseSystemError(r);
    return true;
  }
  // Written since the check: that file gets its place back, and the new one goes.
  if (const int r = fs.exchangeAt(dir, temporary.name(), folder.name()); r < 0) {
    raiseSystemError(r);
  }
  if (sameFile(folder.identity(temporary.name()), written)) {
    if (const int r = fs.unlinkAt(dir, temporary.name()); r < 0) raiseSystemError(r);
  }
  return false;
}

}  // namespace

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
                                const FileIdentity& expected) {
  table.namePath(dosPath);
  const auto located = locate(table, dosPath);
  if (!located.exists) raiseFailure(failure::kFileNotFound);
  platform::FileSystem& fs = table.fileSystem();
  const ReplacedFolder folder(fs, followLinks(fs, located.hostPath));
  if (folder.fd() == -ENOENT || folder.fd() == -ENOTDIR) return false;  // gone since the lookup
  if (folder.fd() < 0) raiseSystemError(folder.fd());
  const auto old = folder.status(folder.name());
  // Gone, or made a link, since the links were followed: the file is not the one read.
  if (!old || S_ISLNK(old->st_mode)) return false;
  checkReplaceable(table, folder, *old);
  if (identityOf(*old) != expected) return false;
  Temporary temporary(fs, folder);
  const FileIdentity written = temporary.write(textFileBytes(lines), *old);
  if (folder.identity(folder.name()) != expected) return false;
  return swapInPlace(fs, folder, temporary, written, expected);
}

}  // namespace jarvok
