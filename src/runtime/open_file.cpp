/*
 * Shared steps of the file layer that turn a wrong mode, a system error or a short write into a
 * raised failure, so callers handle no error codes.
 */
#include "runtime/open_file.hpp"

#include <cerrno>

#include "base/failure.hpp"
#include "platform/system_error.hpp"

namespace jarvok::file_layer {

namespace {

constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

}  // namespace

bool writesToFile(OpenMode mode) {
  return mode == OpenMode::output || mode == OpenMode::append;
}

OpenFile& fileInMode(FileTable& table, int number, OpenMode mode) {
  OpenFile& open = table.file(number);
  if (open.mode != mode) raiseFailure(failure::kBadFileMode);
  return open;
}

platform::LocatedPath locate(FileTable& table, std::string_view dosPath) {
  return platform::locateDosPath(table.fileSystem(), table.drives(), dosPath);
}

bool isDosReadOnly(const struct stat& status) {
  // Mode 0444 gives true; 0464 keeps the group's bit and gives false.
  return (status.st_mode & kWriteBits) == 0;
}

bool writeDenied(platform::FileSystem& fs, const platform::LocatedPath& located) {
  if (isDosReadOnly(located.status)) return true;
  const int fd = fs.open(located.hostPath, O_WRONLY | kOpenFlags, 0);
  // EROFS covers a file with write bits on a read-only mount; other errors, such as ENOENT, are
  // raised instead.
  if (fd == -EACCES || fd == -EPERM || fd == -EROFS) return true;
  if (fd < 0) raiseSystemError(fd);
  fs.close(fd);  // nothing was written through it
  return false;
}

void writeAt(platform::FileSystem& fs, int fd, std::string_view bytes, off_t offset) {
  const ssize_t n = fs.pwrite(fd, bytes.data(), bytes.size(), offset);
  if (n < 0) raiseSystemError(n);
  // The bytes that fit stay written: 60 of 100 raises with those 60 in the file.
  if (static_cast<std::size_t>(n) != bytes.size()) raiseFailure(failure::kDiskFull);
}

}  // namespace jarvok::file_layer
