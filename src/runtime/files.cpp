#include "runtime/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <optional>
#include <utility>

#include "base/failure.hpp"

namespace jarvok {

namespace {

constexpr int kMaxFileNumber = 255;
constexpr int kDefaultRecordLength = 128;
constexpr int kMaxRecordLength = 32767;
constexpr std::int64_t kMaxRecordNumber = std::numeric_limits<std::int32_t>::max();
constexpr std::size_t kInputBufferSize = 64 * 1024;
constexpr std::int64_t kEndOfFileWindow = 128;  // append looks for a byte 26 this far back
constexpr int kEndOfFileByte = 26;
constexpr int kCr = 13;
constexpr int kLf = 10;
constexpr int kBlank = 32;
constexpr int kNoByte = -1;
constexpr int kOpenFlags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
constexpr mode_t kCreateMode = 0666;
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

[[noreturn]] void raiseSystemError(long negativeErrno) {
  raiseFailure(platform::failureForError(static_cast<int>(-negativeErrno)));
}

bool writesToFile(OpenMode mode) {
  return mode == OpenMode::output || mode == OpenMode::append;
}

}  // namespace

struct FileTable::OpenFile {
  int fd = -1;
  OpenMode mode = OpenMode::input;
  bool writable = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::size_t recordLength = 0;  // random mode
  off_t position = 0;            // output and append: where the next line goes
  off_t lengthAtOpen = 0;        // a file opened for reading only: the length its open found

  // Input mode: bytes read ahead of the reader.
  std::vector<char> buffer;
  std::size_t next = 0;
  std::size_t filled = 0;
  bool endSeen = false;
};

FileTable::FileTable(platform::FileSystem& fs, const platform::DriveTable& drives)
    : fs_(fs), drives_(drives), files_(kMaxFileNumber + 1) {
  inUse_.reserve(kMaxFileNumber);  // install never allocates
}

FileTable::~FileTable() {
  for (const int number : inUse_) fs_.close(files_[static_cast<std::size_t>(number)]->fd);
}

FileTable::OpenFile& FileTable::file(int number) {
  OpenFile* open = slot(number);
  if (open == nullptr) raiseFailure(failure::kBadFileNumber);
  return *open;
}

FileTable::OpenFile* FileTable::slot(int number) {
  if (number < 1 || number > kMaxFileNumber) raiseFailure(failure::kBadFileNumber);
  OpenFile* record = files_[static_cast<std::size_t>(number)].get();
  return record != nullptr && record->fd >= 0 ? record : nullptr;
}

void FileTable::install(int number, OpenFile&& file) {
  if (slot(number) != nullptr) raiseFailure(failure::kFileAlreadyOpen);
  auto& record = files_[static_cast<std::size_t>(number)];
  if (!record) record = std::make_unique<OpenFile>();
  *record = std::move(file);
  inUse_.insert(std::lower_bound(inUse_.begin(), inUse_.end(), number), number);
}

void FileTable::release(int number) {
  OpenFile* record = slot(number);
  if (record == nullptr) return;
  *record = OpenFile{};
  std::erase(inUse_, number);
}

bool FileTable::holdsOpen(const struct stat& status, bool anyMode) const {
  for (const int number : inUse_) {
    const OpenFile& open = *files_[static_cast<std::size_t>(number)];
    if (open.device == status.st_dev && open.inode == status.st_ino &&
        (anyMode || writesToFile(open.mode))) {
      return true;
    }
  }
  return false;
}

namespace {

using OpenFile = FileTable::OpenFile;

// ---- Opening -------------------------------------------------------------------------------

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

bool isDosReadOnly(const struct stat& status) {
  return (status.st_mode & kWriteBits) == 0;
}

// True when the file may not be written: the DOS read-only sense (no write bit at all, which
// holds even for a user the system would let through) or no write permission for this process.
bool writeDenied(platform::FileSystem& fs, const platform::LocatedPath& located) {
  if (isDosReadOnly(located.status)) return true;
  const int fd = fs.open(located.hostPath, O_WRONLY | kOpenFlags, 0);
  if (fd == -EACCES || fd == -EPERM || fd == -EROFS) return true;
  if (fd < 0) raiseSystemError(fd);
  fs.close(fd);  // nothing was written through it
  return false;
}

std::size_t checkedRecordLength(const OpenOptions& options) {
  if (options.recordLength == 0) return kDefaultRecordLength;
  if (options.recordLength < 0 || options.recordLength > kMaxRecordLength) {
    raiseFailure(failure::kIllegalFunctionCall);
  }
  return static_cast<std::size_t>(options.recordLength);
}

int openFlags(OpenMode mode, const OpenOptions& options) {
  switch (mode) {
    case OpenMode::input:
      return O_RDONLY | kOpenFlags;
    case OpenMode::output:
      return O_WRONLY | O_CREAT | O_TRUNC | kOpenFlags;
    case OpenMode::append:
    case OpenMode::random:
    case OpenMode::binary:
      return (options.readOnly ? O_RDONLY : O_RDWR | O_CREAT) | kOpenFlags;
  }
  return O_RDONLY | kOpenFlags;
}

bool opensForWriting(OpenMode mode, const OpenOptions& options) {
  return mode != OpenMode::input && !options.readOnly;
}

// The checks made before the system open, so that none of these failures creates or empties a
// file: a missing file that may not be created 53, a non-regular file 75, a conflicting open file
// 55, a file with no write bit opened for writing 75 (the system open itself refuses a file this
// process may not write, which also gives 75).
void checkBeforeOpen(FileTable& table, const platform::LocatedPath& located, OpenMode mode,
                     const OpenOptions& options) {
  if (!located.exists) {
    if (mode == OpenMode::input || options.readOnly) raiseFailure(failure::kFileNotFound);
    return;
  }
  if (!S_ISREG(located.status.st_mode)) raiseFailure(failure::kPathFileAccessError);
  if (table.holdsOpen(located.status, writesToFile(mode))) raiseFailure(failure::kFileAlreadyOpen);
  if (opensForWriting(mode, options) && isDosReadOnly(located.status)) {
    raiseFailure(failure::kPathFileAccessError);
  }
}

// The position of the first byte 26 within the last 128 bytes, else the end.
off_t appendPosition(platform::FileSystem& fs, int fd, off_t length) {
  const off_t windowStart = std::max<off_t>(0, length - kEndOfFileWindow);
  std::array<char, kEndOfFileWindow> window{};
  std::size_t got = 0;
  const auto wanted = static_cast<std::size_t>(length - windowStart);
  while (got < wanted) {
    const ssize_t n =
        fs.pread(fd, window.data() + got, wanted - got, windowStart + static_cast<off_t>(got));
    if (n < 0) raiseSystemError(n);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  const auto end = window.begin() + static_cast<std::ptrdiff_t>(got);
  const auto marker = std::find(window.begin(), end, static_cast<char>(kEndOfFileByte));
  if (marker == end) return length;
  return windowStart + (marker - window.begin());
}

OpenFile describeOpenFile(FileTable& table, int fd, OpenMode mode, const OpenOptions& options) {
  platform::FileSystem& fs = table.fileSystem();
  struct stat status {};
  if (const int r = fs.fstat(fd, status); r < 0) raiseSystemError(r);
  if (!S_ISREG(status.st_mode)) raiseFailure(failure::kPathFileAccessError);
  // Checked by the identity the open gives (again, after a lookup): a file created by this open
  // (or put in place since the lookup) may be open under another name.
  if (table.holdsOpen(status, writesToFile(mode))) {
    raiseFailure(failure::kFileAlreadyOpen);
  }
  OpenFile open;
  open.fd = fd;
  open.mode = mode;
  open.writable = opensForWriting(mode, options);
  open.device = status.st_dev;
  open.inode = status.st_ino;
  open.lengthAtOpen = status.st_size;
  if (mode == OpenMode::random) open.recordLength = checkedRecordLength(options);
  if (mode == OpenMode::append) {
    open.position = options.appendAtEnd ? status.st_size : appendPosition(fs, fd, status.st_size);
  }
  return open;
}

// Checks the file a system open gave and installs it under the number; the descriptor is closed
// when it is refused.
void installOpened(FileTable& table, int number, DescriptorGuard& fd, OpenMode mode,
                   const OpenOptions& options) {
  table.install(number, describeOpenFile(table, fd.get(), mode, options));
  fd.release();
}

void openLocated(FileTable& table, int number, const platform::LocatedPath& located, OpenMode mode,
                 const OpenOptions& options) {
  checkBeforeOpen(table, located, mode, options);
  platform::FileSystem& fs = table.fileSystem();
  DescriptorGuard fd(fs, fs.open(located.hostPath, openFlags(mode, options), kCreateMode));
  if (fd.get() < 0) raiseSystemError(fd.get());
  installOpened(table, number, fd, mode, options);
}

// The checks that need no file system: the number, the options, the mode.
void checkOpenRequest(FileTable& table, int number, OpenMode mode, const OpenOptions& options) {
  if (table.slot(number) != nullptr) raiseFailure(failure::kFileAlreadyOpen);
  if (mode == OpenMode::output && options.readOnly) raiseFailure(failure::kBadFileMode);
  if (mode == OpenMode::random) checkedRecordLength(options);
}

platform::LocatedPath locate(FileTable& table, std::string_view dosPath) {
  return platform::locateDosPath(table.fileSystem(), table.drives(), dosPath);
}

// Opens through the whole lookup; false (nothing opened) when the file does not exist.
bool openLocatedIfExists(FileTable& table, int number, std::string_view dosPath, OpenMode mode,
                         const OpenOptions& options) {
  const auto located = locate(table, dosPath);
  if (!located.exists) return false;
  openLocated(table, number, located, mode, options);
  return true;
}

// True for the errors with which an open refuses a file that is no regular file: a socket, or a
// device without its driver.
bool refusesSpecialFile(int negativeErrno) {
  return negativeErrno == -ENXIO || negativeErrno == -ENODEV;
}

// A read-only open, as the walk makes for every record and body: the exact host path is opened
// at once, and the lookup that ignores letter case runs only when nothing has that exact name
// (ENOENT, ENOTDIR), so an existing file costs one system open and the fstat that checks it. The
// name checks of the path (52, 64, 68) come first; a missing directory is told by the lookup
// (76). The open does not block, so a FIFO or a device there is opened, found by its kind and
// closed again (75), and nothing is read from it. False (nothing opened) when the file does not
// exist.
bool openReadOnly(FileTable& table, int number, std::string_view dosPath, OpenMode mode,
                  const OpenOptions& options) {
  platform::FileSystem& fs = table.fileSystem();
  const std::string hostPath = platform::exactHostPath(table.drives(), dosPath);
  DescriptorGuard fd(fs, fs.open(hostPath, openFlags(mode, options), 0));
  if (fd.get() == -ENOENT || fd.get() == -ENOTDIR) {
    return openLocatedIfExists(table, number, dosPath, mode, options);
  }
  if (refusesSpecialFile(fd.get())) raiseFailure(failure::kPathFileAccessError);
  if (fd.get() < 0) raiseSystemError(fd.get());
  installOpened(table, number, fd, mode, options);
  return true;
}

// ---- Input ---------------------------------------------------------------------------------

// An input-mode file and its read-ahead, byte by byte.
class InputReader {
 public:
  InputReader(platform::FileSystem& fs, OpenFile& file) : fs_(fs), file_(file) {}

  // The next byte (0..255), or kNoByte at the end of the file; not consumed.
  int peek() {
    if (file_.next == file_.filled && !refill()) return kNoByte;
    return static_cast<unsigned char>(file_.buffer[file_.next]);
  }
  void advance() { ++file_.next; }
  // True at the end of the file or at a byte 26, which is never consumed.
  bool atEnd() {
    const int byte = peek();
    return byte == kNoByte || byte == kEndOfFileByte;
  }
  // The next byte, consumed, or kNoByte at the end (the end of the file or a byte 26).
  int take() {
    if (atEnd()) return kNoByte;
    const int byte = peek();
    advance();
    return byte;
  }
  // Consumes the next byte when it is `byte`.
  bool takeIf(int byte) {
    if (peek() != byte) return false;
    advance();
    return true;
  }
  void skipBlanks() {
    while (takeIf(kBlank)) {
    }
  }

 private:
  bool refill() {
    if (file_.endSeen) return false;
    if (file_.buffer.empty()) file_.buffer.resize(kInputBufferSize);
    const ssize_t n = fs_.read(file_.fd, file_.buffer.data(), file_.buffer.size());
    if (n < 0) raiseSystemError(n);
    file_.next = 0;
    file_.filled = static_cast<std::size_t>(n);
    file_.endSeen = n == 0;
    return n > 0;
  }

  platform::FileSystem& fs_;
  OpenFile& file_;
};

OpenFile& fileInMode(FileTable& table, int number, OpenMode mode) {
  OpenFile& open = table.file(number);
  if (open.mode != mode) raiseFailure(failure::kBadFileMode);
  return open;
}

InputReader inputReader(FileTable& table, int number) {
  return InputReader(table.fileSystem(), fileInMode(table, number, OpenMode::input));
}

// A quoted item's bytes after the opening quote, up to the closing quote (consumed).
void readQuotedBytes(InputReader& in, std::string& item) {
  for (int byte = in.take(); byte != kNoByte && byte != '"'; byte = in.take()) {
    if (byte != 0) item.push_back(static_cast<char>(byte));
  }
}

// After a closing quote: blanks, then a comma or a line end is consumed; anything else stays.
void finishQuotedItem(InputReader& in, LineEnds ends) {
  in.skipBlanks();
  if (in.takeIf(',')) return;
  if (in.takeIf(kCr)) {
    in.takeIf(kLf);
  } else if (ends == LineEnds::crOrLf) {
    in.takeIf(kLf);
  }
}

// An unquoted item's bytes up to a comma or a line end (consumed).
void readUnquotedBytes(InputReader& in, std::string& item, LineEnds ends) {
  for (int byte = in.take(); byte != kNoByte && byte != ','; byte = in.take()) {
    if (byte == kCr) {
      in.takeIf(kLf);
      return;
    }
    if (byte == kLf) {
      if (ends == LineEnds::crOrLf) return;
      in.takeIf(kCr);  // dropped with the LF
      continue;
    }
    if (byte != 0) item.push_back(static_cast<char>(byte));
  }
}

std::string trimItem(std::string item, bool quoted) {
  const auto first = item.find_first_not_of(" \t\n");
  item.erase(0, first == std::string::npos ? item.size() : first);
  if (!quoted) item.erase(item.find_last_not_of(' ') + 1);
  return item;
}

// ---- Records and writing -------------------------------------------------------------------

off_t recordOffset(const OpenFile& open, std::int64_t n, std::size_t size) {
  if (n < 1 || n > kMaxRecordNumber) raiseFailure(failure::kBadRecordNumber);
  if (size != open.recordLength) raiseFailure(failure::kIllegalFunctionCall);
  return static_cast<off_t>(n - 1) * static_cast<off_t>(open.recordLength);
}

// Writes all of `bytes` in one call; a short write is a full disk.
void writeAll(platform::FileSystem& fs, int fd, std::string_view bytes, off_t offset) {
  const ssize_t n = fs.pwrite(fd, bytes.data(), bytes.size(), offset);
  if (n < 0) raiseSystemError(n);
  if (static_cast<std::size_t>(n) != bytes.size()) raiseFailure(failure::kDiskFull);
}

// Reads into `buffer` from `offset` (or the current position when reading sequentially) until
// it is full or the file ends; gives the bytes read.
std::size_t readFully(platform::FileSystem& fs, int fd, std::span<char> buffer,
                      std::optional<off_t> offset) {
  std::size_t got = 0;
  while (got < buffer.size()) {
    char* into = buffer.data() + got;
    const std::size_t count = buffer.size() - got;
    const ssize_t n = offset ? fs.pread(fd, into, count, *offset + static_cast<off_t>(got))
                             : fs.read(fd, into, count);
    if (n < 0) raiseSystemError(n);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// ---- Replacing -----------------------------------------------------------------------------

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
  writeAll(fs, fd, bytes, 0);
  if (modeBits) {
    if (const int r = fs.fchmod(fd, *modeBits); r < 0) raiseSystemError(r);
  }
  if (const int r = fs.fsync(fd); r < 0) raiseSystemError(r);
  if (fs.close(guard.release()) < 0) raiseFailure(failure::kDeviceIoError);
}

}  // namespace

// ---- The operations ------------------------------------------------------------------------

void openFile(FileTable& table, int number, std::string_view dosPath, OpenMode mode,
              OpenOptions options) {
  checkOpenRequest(table, number, mode, options);
  if (options.readOnly) {
    if (!openReadOnly(table, number, dosPath, mode, options)) raiseFailure(failure::kFileNotFound);
    return;
  }
  openLocated(table, number, locate(table, dosPath), mode, options);
}

bool openFileIfExists(FileTable& table, int number, std::string_view dosPath, OpenMode mode,
                      OpenOptions options) {
  checkOpenRequest(table, number, mode, options);
  if (options.readOnly) return openReadOnly(table, number, dosPath, mode, options);
  return openLocatedIfExists(table, number, dosPath, mode, options);
}

std::string readLine(FileTable& table, int number) {
  InputReader in = inputReader(table, number);
  if (in.atEnd()) raiseFailure(failure::kInputPastEnd);
  std::string line;
  for (int byte = in.take(); byte != kNoByte; byte = in.take()) {
    if (byte == kCr) {
      in.takeIf(kLf);
      break;
    }
    if (byte == 0) continue;
    line.push_back(static_cast<char>(byte));
    if (byte == kLf && in.takeIf(kCr)) line.push_back(static_cast<char>(kCr));
  }
  return line;
}

std::string readItem(FileTable& table, int number, LineEnds ends) {
  InputReader in = inputReader(table, number);
  in.skipBlanks();
  if (in.atEnd()) raiseFailure(failure::kInputPastEnd);
  std::string item;
  const bool quoted = in.takeIf('"');
  if (quoted) {
    readQuotedBytes(in, item);
    finishQuotedItem(in, ends);
  } else {
    readUnquotedBytes(in, item, ends);
  }
  return trimItem(std::move(item), quoted);
}

void skipBlanks(FileTable& table, int number) {
  inputReader(table, number).skipBlanks();
}

bool atEnd(FileTable& table, int number) {
  return inputReader(table, number).atEnd();
}

void writeLine(FileTable& table, int number, std::initializer_list<std::string_view> pieces) {
  OpenFile& open = table.file(number);
  if (!writesToFile(open.mode) || !open.writable) raiseFailure(failure::kBadFileMode);
  std::string line;
  for (auto piece : pieces) line.append(piece);
  line.append("\r\n");
  writeAll(table.fileSystem(), open.fd, line, open.position);
  open.position += static_cast<off_t>(line.size());
}

void readRecord(FileTable& table, int number, std::int64_t n, std::span<unsigned char> record) {
  OpenFile& open = fileInMode(table, number, OpenMode::random);
  const off_t offset = recordOffset(open, n, record.size());
  std::span<char> bytes(reinterpret_cast<char*>(record.data()), record.size());
  const std::size_t got = readFully(table.fileSystem(), open.fd, bytes, offset);
  std::fill(record.begin() + static_cast<std::ptrdiff_t>(got), record.end(), 0);
}

void writeRecord(FileTable& table, int number, std::int64_t n,
                 std::span<const unsigned char> record) {
  OpenFile& open = fileInMode(table, number, OpenMode::random);
  if (!open.writable) raiseFailure(failure::kBadFileMode);
  const off_t offset = recordOffset(open, n, record.size());
  const std::string_view bytes(reinterpret_cast<const char*>(record.data()), record.size());
  writeAll(table.fileSystem(), open.fd, bytes, offset);
}

std::int64_t fileLength(FileTable& table, int number) {
  OpenFile& open = table.file(number);
  if (!open.writable) return open.lengthAtOpen;
  struct stat status {};
  if (const int r = table.fileSystem().fstat(open.fd, status); r < 0) raiseSystemError(r);
  return status.st_size;
}

std::size_t readBytes(FileTable& table, int number, std::span<char> buffer) {
  OpenFile& open = fileInMode(table, number, OpenMode::binary);
  return readFully(table.fileSystem(), open.fd, buffer, std::nullopt);
}

void deleteFile(FileTable& table, std::string_view dosPath) {
  const auto located = locate(table, dosPath);
  if (!located.exists) raiseFailure(failure::kFileNotFound);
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

void closeFile(FileTable& table, int number) {
  OpenFile* open = table.slot(number);
  if (open == nullptr) return;
  const int fd = open->fd;
  table.release(number);
  if (table.fileSystem().close(fd) < 0) raiseFailure(failure::kDeviceIoError);
}

void closeAll(FileTable& table) {
  bool failed = false;
  // closeFile frees the number whatever the close reports, so this ends.
  while (!table.openNumbers().empty()) {
    try {
      closeFile(table, table.openNumbers().front());
    } catch (const Failure&) {
      failed = true;
    }
  }
  if (failed) raiseFailure(failure::kDeviceIoError);
}

}  // namespace jarvok
