// The slot of an open numbered file, and the helpers the modules of the file layer share.
//
// For the file layer's own modules only (file_table, text_files, direct_files, replace_file);
// every other module uses their headers. The helpers raise as the file layer does: a system error
// as the failure of failureForError (platform/system_error.hpp).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos_path.hpp"
#include "platform/file_system.hpp"
#include "platform/system_error.hpp"
#include "runtime/file_table.hpp"

namespace jarvok {

// What an open gives a number and a close takes away again: plain values, copied whole.
struct FileTable::OpenState {
  int fd = -1;
  OpenMode mode = OpenMode::input;
  bool writable = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::size_t recordLength = 0;       // random mode
  off_t position = 0;                 // output and append: where the next line goes
  off_t lengthAtOpen = 0;             // a file opened for reading only: the length its open found
  struct timespec modifiedAtOpen {};  // the modification time its open found
  bool appendsAtEnd = false;          // append mode with appendAtEnd: the system's appends
  // False for a file opened without a status call (kindFromRead): its kind and length are not
  // known until it is read, nor its device and inode until holdsOpen asks for them.
  bool kindKnown = true;
  bool identified = true;

  // Input mode: how far the bytes read ahead of the reader (OpenFile::buffer) go.
  std::size_t next = 0;
  std::size_t filled = 0;
  bool endSeen = false;
};

struct FileTable::OpenFile : FileTable::OpenState {
  // The name it was opened with; kept by the number after a close (see FileTable::nameFile).
  std::string_view role;
  std::string dosPath;
  // The held folder a read-only open found the path's final name in, and where that name begins
  // in dosPath; kept while the number keeps the path (FileTable::folderOfPath).
  HeldFolder* folder = nullptr;
  std::size_t nameAt = 0;

  // Input mode: bytes read ahead of the reader; released at the close.
  std::vector<char> buffer;
};

namespace file_layer {

using OpenFile = FileTable::OpenFile;
using OpenState = FileTable::OpenState;

inline constexpr int kOpenFlags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
inline constexpr mode_t kCreateMode = 0666;

using platform::raiseSystemError;

// True for the modes that write lines (output, append).
bool writesToFile(OpenMode mode);

// The open file with this number; raises kBadFileNumber when it is not open, kBadFileMode when it
// is open in another mode.
OpenFile& fileInMode(FileTable& table, int number, OpenMode mode);

// The DOS path resolved through the table's file system and drives (platform/dos_path.hpp).
platform::LocatedPath locate(FileTable& table, std::string_view dosPath);

// True when a file has no write bit at all: read-only in the DOS sense.
bool isDosReadOnly(const struct stat& status);
// True when the file may not be written: the DOS read-only sense (no write bit at all, which
// holds even for a user the system would let through) or no write permission for this process.
bool writeDenied(platform::FileSystem& fs, const platform::LocatedPath& located);

// Writes all of `bytes` at `offset` in one call; a short write is a full disk (kDiskFull).
void writeAt(platform::FileSystem& fs, int fd, std::string_view bytes, off_t offset);

// Closes a descriptor on the way out unless it was handed on.
class DescriptorGuard {
 public:
  DescriptorGuard(platform::FileSystem& fs, int fd) : fs_(fs), fd_(fd) {}
  ~DescriptorGuard() {
    if (fd_ >= 0) fs_.close(fd_);
  }
  DescriptorGuard(const DescriptorGuard&) = delete;
  DescriptorGuard& operator=(const DescriptorGuard&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  platform::FileSystem& fs_;
  int fd_;
};

}  // namespace file_layer

}  // namespace jarvok
