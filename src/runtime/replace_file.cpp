#include "runtime/replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>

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

// Creates the temporary file beside `hostPath` and gives its descriptor; sets `tempPath`. The
// name is fixed (the target's name plus ".tmp"), so a temporary left by a run that was killed
// mid-replace belongs to this file: it is removed and made anew, never followed if it is a link.
int createTempFile(platform::FileSystem& fs, const std::string& hostPath, std::string& tempPath) {
  tempPath = hostPath + ".tmp";
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY;
  int fd = fs.open(tempPath, kFlags, kCreateMode);
  if (fd == -EEXIST) {
    if (const int r = fs.unlink(tempPath); r < 0 && r != -ENOENT) raiseSystemError(r);
    fd = fs.open(tempPath, kFlags, kCreateMode);
  }
  if (fd < 0) raiseSystemError(fd);
  return fd;
}

// Fills, flushes and closes the temporary file; the descriptor is closed in every case.
void writeTempFile(platform::FileSystem& fs, int fd, std::string_view bytes,
                   std::optional<mode_t> modeBits) {
  DescriptorGuard guard(fs, fd);
  writeAt(fs, fd, bytes, 0);
  if (modeBits) {
    if (const int r = fs.fchmod(fd, *modeBits); r < 0) raiseSystemError(r);
  }
  if (const int r = fs.fsync(fd); r < 0) raiseSystemError(r);
  if (fs.close(guard.release()) < 0) raiseFailure(failure::kDeviceIoError);
}

}  // namespace

void deleteFile(FileTable& table, std::string_view dosPath) {
  const auto located = locate(table, dosPath);
  if (!located.exists) raiseFailure(failure::kFileNotFound, ENOENT);
  if (!S_ISREG(located.status.st_mode)) raiseFailure(failure::kPathFileAccessError);
  if (table.holdsOpen(located.status, true)) raiseFailure(failure::kFileAlreadyOpen);
  platform::FileSystem& fs = table.fileSystem();
  if (writeDenied(fs, located)) raiseFailure(failure::kPathFileAccessError);
  if (const int r = fs.unlink(located.hostPath); r < 0) raiseSystemError(r);
}

void replaceTextFile(FileTable& table, std::string_view dosPath,
                     const std::vector<std::string>& lines) {
  const auto located = locate(table, dosPath);
  platform::FileSystem& fs = table.fileSystem();
  std::optional<mode_t> modeBits;
  if (located.exists) {
    if (!S_ISREG(located.status.st_mode)) raiseFailure(failure::kPathFileAccessError);
    if (table.holdsOpen(located.status, true)) raiseFailure(failure::kFileAlreadyOpen);
    if (writeDenied(fs, located)) raiseFailure(failure::kPathFileAccessError);
    modeBits = located.status.st_mode & 07777;
  }
  std::string tempPath;
  const int fd = createTempFile(fs, located.hostPath, tempPath);
  try {
    writeTempFile(fs, fd, textFileBytes(lines), modeBits);
    if (const int r = fs.rename(tempPath, located.hostPath); r < 0) raiseSystemError(r);
  } catch (...) {
    fs.unlink(tempPath);
    throw;
  }
}

}  // namespace jarvok
