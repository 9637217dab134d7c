#include "runtime/file_table.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "base/failure.hpp"
#include "runtime/open_file.hpp"

namespace jarvok {

using file_layer::DescriptorGuard;
using file_layer::isDosReadOnly;
using file_layer::kCreateMode;
using file_layer::kOpenFlags;
using file_layer::locate;
using file_layer::OpenFile;
using file_layer::OpenState;
using file_layer::raiseSystemError;
using file_layer::writesToFile;

namespace {

constexpr int kMaxFileNumber = 255;
constexpr int kDefaultRecordLength = 128;
constexpr int kMaxRecordLength = 32767;
constexpr std::int64_t kEndOfFileWindow = 128;  // append looks for a byte 26 this far back
constexpr int kEndOfFileByte = 26;
// Directories held open: the index's and the bodies' folders, with room to spare.
constexpr std::size_t kHeldDirectories = 4;

}  // namespace

FileTable::FileTable(platform::FileSystem& fs, const platform::DriveTable& drives)
    : fs_(fs), drives_(drives), files_(kMaxFileNumber + 1) {
  inUse_.reserve(kMaxFileNumber);  // install never allocates
  files_[kPathNamed] = std::make_unique<OpenFile>();
  directories_.reserve(kHeldDirectories);
}

FileTable::~FileTable() {
  for (const int number : inUse_) fs_.close(files_[static_cast<std::size_t>(number)]->fd);
  for (const HeldFolder& directory : directories_) fs_.close(directory.fd);
}

FileTable::HeldFolder* FileTable::heldFolder(std::string_view hostPath, int* error) {
  for (HeldFolder& directory : directories_) {
    if (directory.hostPath == hostPath) return &directory;
  }
  if (directories_.size() == kHeldDirectories) return nullptr;
  // O_PATH: held to open names in it, which needs no read permission on it.
  const std::string path(hostPath);
  const int fd = fs_.open(path, O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) {
    if (error != nullptr) *error = fd;
    return nullptr;
  }
  HeldFolder& directory = directories_.emplace_back();
  directory.hostPath = path;
  directory.fd = fd;
  return &directory;
}

FileTable::HeldFolder* FileTable::heldFolderNamed(std::string_view dosDirectory) {
  for (const NamedFolder& named : namedFolders_) {
    if (named.dosDirectory == dosDirectory) return named.folder;
  }
  return nullptr;
}

void FileTable::nameHeldFolder(std::string_view dosDirectory, HeldFolder& folder) {
  const auto longer = [](const NamedFolder& named, std::size_t size) {
    return named.dosDirectory.size() > size;
  };
  namedFolders_.insert(
      std::lower_bound(namedFolders_.begin(), namedFolders_.end(), dosDirectory.size(), longer),
      {std::string(dosDirectory), &folder});
}

// A directory as splitFinalName gives it is empty or ends in a separator, so a rest after it
// with no separator makes it the path's own directory. The longest directory the path begins
// with is the only one that can be: a shorter one leaves that one's last separator in the rest.
FileTable::HeldFolder* FileTable::heldFolderOfName(std::string_view dosPath,
                                                   std::string_view& name) {
  for (const NamedFolder& named : namedFolders_) {
    const std::string& directory = named.dosDirectory;
    if (dosPath.size() <= directory.size() || !dosPath.starts_with(directory)) continue;
    const std::string_view rest = dosPath.substr(directory.size());
    if (!platform::isPlainName(rest)) return nullptr;
    name = rest;
    return named.folder;
  }
  return nullptr;
}

int FileTable::heldDirectory(std::string_view hostPath) {
  const HeldFolder* directory = heldFolder(hostPath);
  return directory == nullptr ? -1 : directory->fd;
}

uid_t FileTable::effectiveUser() {
  if (!effectiveUser_) effectiveUser_ = ::geteuid();
  return *effectiveUser_;
}

bool FileTable::anyOpenForWriting() const {
  for (const int number : inUse_) {
    if (writesToFile(files_[static_cast<std::size_t>(number)]->mode)) return true;
  }
  return false;
}

FileTable::OpenFile& FileTable::file(int number) {
  OpenFile* open = slot(number);
  if (open == nullptr) raiseFailure(failure::kBadFileNumber);
  inUseNumber_ = number;
  return *open;
}

FileTable::OpenFile* FileTable::slot(int number) {
  if (number < 1 || number > kMaxFileNumber) raiseFailure(failure::kBadFileNumber);
  OpenFile* record = files_[static_cast<std::size_t>(number)].get();
  return record != nullptr && record->fd >= 0 ? record : nullptr;
}

void FileTable::install(int number, const OpenState& state) {
  if (slot(number) != nullptr) raiseFailure(failure::kFileAlreadyOpen);
  auto& record = files_[static_cast<std::size_t>(number)];
  if (!record) record = std::make_unique<OpenFile>();
  static_cast<OpenState&>(*record) = state;
  inUse_.insert(std::lower_bound(inUse_.begin(), inUse_.end(), number), number);
}

// The name given when the open began stays with the number.
void FileTable::release(int number) {
  OpenFile* record = slot(number);
  if (record == nullptr) return;
  static_cast<OpenState&>(*record) = OpenState{};
  if (record->buffer.capacity() != 0) std::vector<char>().swap(record->buffer);
  std::erase(inUse_, number);
}

FileInUse FileTable::fileInUse() const {
  if (inUseNumber_ == kNoFileInUse) return {};
  const OpenFile& record = *files_[static_cast<std::size_t>(inUseNumber_)];
  return {record.role, record.dosPath};
}

void FileTable::nameFile(int number, std::string_view role, std::string_view dosPath) {
  if (number < 1 || number > kMaxFileNumber) raiseFailure(failure::kBadFileNumber);
  auto& record = files_[static_cast<std::size_t>(number)];
  if (!record) record = std::make_unique<OpenFile>();
  record->role = role;
  if (record->dosPath != dosPath) {
    record->dosPath.assign(dosPath);
    record->folder = nullptr;
  }
  inUseNumber_ = number;
}

FileTable::HeldFolder* FileTable::folderOfPath(int number, std::string_view& name) const {
  const OpenFile* record = files_[static_cast<std::size_t>(number)].get();
  if (record == nullptr || record->folder == nullptr) return nullptr;
  name = std::string_view(record->dosPath).substr(record->nameAt);
  return record->folder;
}

void FileTable::notePathFolder(int number, HeldFolder& folder, std::string_view name) {
  OpenFile& record = *files_[static_cast<std::size_t>(number)];
  record.folder = &folder;
  record.nameAt = record.dosPath.size() - name.size();
}

void FileTable::namePath(std::string_view dosPath) {
  std::string_view role;
  for (std::size_t number = 1; number < files_.size() && role.empty(); ++number) {
    if (files_[number] && files_[number]->dosPath == dosPath) role = files_[number]->role;
  }
  namePath(role, dosPath);
}

void FileTable::namePath(std::string_view role, std::string_view dosPath) {
  OpenFile& record = *files_[kPathNamed];
  record.role = role;
  record.dosPath.assign(dosPath);
  inUseNumber_ = kPathNamed;
}

bool FileTable::holdsOpen(const struct stat& status, bool anyMode) {
  for (const int number : inUse_) {
    OpenFile& open = *files_[static_cast<std::size_t>(number)];
    if (anyMode && !open.identified) {
      struct stat own {};
      if (const int r = fs_.fstat(open.fd, own); r < 0) raiseSystemError(r);
      open.device = own.st_dev;
      open.inode = own.st_ino;
      open.identified = true;
    }
    if (open.device == status.st_dev && open.inode == status.st_ino &&
        (anyMode || writesToFile(open.mode))) {
      return true;
    }
  }
  return false;
}

namespace {

// ---- Opening -------------------------------------------------------------------------------

int modeFlags(OpenMode mode, const OpenOptions& options) {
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

std::size_t checkedRecordLength(const OpenOptions& options) {
  if (options.recordLength == 0) return kDefaultRecordLength;
  if (options.recordLength < 0 || options.recordLength > kMaxRecordLength) {
    raiseFailure(failure::kIllegalFunctionCall);
  }
  return static_cast<std::size_t>(options.recordLength);
}

int openFlags(OpenMode mode, const OpenOptions& options) {
  int flags = modeFlags(mode, options);
  if (options.noFollow) flags |= O_NOFOLLOW;
  if (mode == OpenMode::append && options.appendAtEnd) flags |= O_APPEND;
  return flags;
}

// The flags of an open that neither creates nor empties the file.
int existingFileFlags(OpenMode mode, const OpenOptions& options) {
  return openFlags(mode, options) & ~(O_CREAT | O_TRUNC);
}

// True for a file that only this process's user could have put at its name: at most one link (no
// hard link to a file elsewhere; none when another process removed it since the open), owned by
// the effective user.
bool ownedAlone(FileTable& table, const struct stat& status) {
  return status.st_nlink <= 1 && status.st_uid == table.effectiveUser();
}

bool opensForWriting(OpenMode mode, const OpenOptions& options) {
  return mode != OpenMode::input && !options.readOnly;
}

// The checks made before the system open, so that none of these failures creates or empties a
// file:
//   kFileNotFound          a missing file that may not be created
//   kPathFileAccessError   a file that is not a regular file; a file with no write bit opened for
//                          writing (the system open itself refuses a file this process may not
//                          write, which gives the same failure)
//   kFileAlreadyOpen       a conflicting open file
void checkBeforeOpen(FileTable& table, const platform::LocatedPath& located, OpenMode mode,
                     const OpenOptions& options) {
  if (!located.exists) {
    if (mode == OpenMode::input || options.readOnly) raiseFailure(failure::kFileNotFound, ENOENT);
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

OpenState describeOpenFile(FileTable& table, int fd, OpenMode mode, const OpenOptions& options) {
  platform::FileSystem& fs = table.fileSystem();
  struct stat status {};
  if (const int r = fs.fstat(fd, status); r < 0) raiseSystemError(r);
  if (!S_ISREG(status.st_mode)) raiseFailure(failure::kPathFileAccessError);
  if (options.ownFileOnly && !ownedAlone(table, status))
    raiseFailure(failure::kPathFileAccessError);
  // Checked by the identity the open gives (again, after a lookup): a file created by this open
  // (or put in place since the lookup) may be open under another name.
  if (table.holdsOpen(status, writesToFile(mode))) {
    raiseFailure(failure::kFileAlreadyOpen);
  }
  OpenState open;
  open.fd = fd;
  open.mode = mode;
  open.writable = opensForWriting(mode, options);
  open.device = status.st_dev;
  open.inode = status.st_ino;
  open.lengthAtOpen = status.st_size;
  open.modifiedAtOpen = status.st_mtim;
  open.appendsAtEnd = mode == OpenMode::append && options.appendAtEnd;
  if (mode == OpenMode::output && options.ownFileOnly && status.st_size != 0) {
    // Emptied only now that the descriptor has shown the file to be this user's own.
    if (const int r = fs.truncate(fd, 0); r < 0) raiseSystemError(r);
    open.lengthAtOpen = 0;
  }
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

// Installs a read-only binary open whose kind, identity and length are not known yet: the read
// tells them (readWholeFile).
void installUnchecked(FileTable& table, int number, DescriptorGuard& fd) {
  OpenState open;
  open.fd = fd.get();
  open.mode = OpenMode::binary;
  open.identified = false;
  open.kindKnown = false;
  table.install(number, open);
  fd.release();
}

// The held descriptor of the exact host path's directory, with the final name in it; fd -1 when
// the path names no directory to hold or it cannot be held.
struct InHeldDirectory {
  int fd = -1;
  std::string name;
};
InHeldDirectory inHeldDirectory(FileTable& table, const std::string& hostPath) {
  const auto slash = hostPath.rfind('/');
  if (slash == std::string::npos || slash + 1 == hostPath.size()) return {};
  const std::string_view directory =
      slash == 0 ? std::string_view("/") : std::string_view(hostPath).substr(0, slash);
  const int directoryFd = table.heldDirectory(directory);
  if (directoryFd < 0) return {};
  return {directoryFd, hostPath.substr(slash + 1)};
}

// Opens the exact host path: `name` in its directory's held descriptor, or the whole path when
// the directory cannot be held.
int openExact(FileTable& table, const std::string& hostPath, int flags) {
  platform::FileSystem& fs = table.fileSystem();
  const InHeldDirectory at = inHeldDirectory(table, hostPath);
  if (at.fd < 0) return fs.open(hostPath, flags, kCreateMode);
  return fs.openAt(at.fd, at.name, flags, kCreateMode);
}

// The status of the exact host path, found as openExact opens it.
int statExact(FileTable& table, const std::string& hostPath, struct stat& status) {
  platform::FileSystem& fs = table.fileSystem();
  const InHeldDirectory at = inHeldDirectory(table, hostPath);
  if (at.fd < 0) return fs.stat(hostPath, status);
  return fs.statAt(at.fd, at.name, status, 0);
}

// Opens the exact host path read-only: `name` in the held folder when there is one, else the
// whole path.
int openInFolder(FileTable& table, const FileTable::HeldFolder* folder, const std::string& hostPath,
                 int flags) {
  platform::FileSystem& fs = table.fileSystem();
  const auto slash = hostPath.rfind('/');
  if (folder == nullptr || slash == std::string::npos || slash + 1 == hostPath.size()) {
    return fs.open(hostPath, flags, 0);
  }
  return fs.openAt(folder->fd, hostPath.substr(slash + 1), flags, 0);
}

void openLocated(FileTable& table, int number, const platform::LocatedPath& located, OpenMode mode,
                 const OpenOptions& options) {
  checkBeforeOpen(table, located, mode, options);
  platform::FileSystem& fs = table.fileSystem();
  DescriptorGuard fd(fs, fs.open(located.hostPath, openFlags(mode, options), kCreateMode));
  if (fd.get() < 0) raiseSystemError(fd.get());
  installOpened(table, number, fd, mode, options);
}

// The checks that need no file system: the number, the options, the mode. The number is named
// with the file once it is known to be free, so that every later failure of the open names it.
void checkOpenRequest(FileTable& table, int number, std::string_view dosPath, OpenMode mode,
                      const OpenOptions& options) {
  if (table.slot(number) != nullptr) raiseFailure(failure::kFileAlreadyOpen);
  table.nameFile(number, options.role, dosPath);
  if (mode == OpenMode::output && options.readOnly) raiseFailure(failure::kBadFileMode);
  if (mode == OpenMode::random) checkedRecordLength(options);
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

// Installs a file a read-only open gave: without a status call where the read tells the kind
// (kindFromRead), else checked by one.
void installReadOnly(FileTable& table, int number, DescriptorGuard& fd, OpenMode mode,
                     const OpenOptions& options) {
  if (refusesSpecialFile(fd.get())) raiseFailure(failure::kPathFileAccessError);
  if (fd.get() < 0) raiseSystemError(fd.get());
  if (options.kindFromRead && mode == OpenMode::binary && !table.anyOpenForWriting()) {
    installUnchecked(table, number, fd);
  } else {
    installOpened(table, number, fd, mode, options);
  }
}

// A read-only open of a name whose folder cannot be held (`folder` null) or listed: the exact
// host path is opened at once (in the folder where it is held), and the lookup that ignores letter
// case runs only when nothing has that exact name (ENOENT, ENOTDIR). The name checks of the path
// (kBadFileNumber, kBadFileName, kDeviceUnavailable) come first; a missing directory is told by
// the lookup (kPathNotFound). The open does not block, so a FIFO or a device there is opened,
// found by its kind and closed again (kPathFileAccessError), and nothing is read from it. False
// (nothing opened) when the file does not exist.
bool openReadOnlyByPath(FileTable& table, int number, const FileTable::HeldFolder* folder,
                        std::string_view dosPath, OpenMode mode, const OpenOptions& options) {
  platform::FileSystem& fs = table.fileSystem();
  const std::string& hostPath = table.exactHostPath(dosPath);
  DescriptorGuard fd(fs, openInFolder(table, folder, hostPath, openFlags(mode, options)));
  if (fd.get() == -ENOENT || fd.get() == -ENOTDIR) {
    return openLocatedIfExists(table, number, dosPath, mode, options);
  }
  installReadOnly(table, number, fd, mode, options);
  return true;
}

// The folder `directory` (a DOS directory, through its last separator) names, held: the one a
// name in it was found in before; else the exact host directory, or where that does not exist,
// the directory the lookup that ignores letter case finds (which raises kPathNotFound for a missing
// one). Null when it cannot be held.
FileTable::HeldFolder* folderOf(FileTable& table, std::string_view dosPath,
                                std::string_view directory, std::string_view name) {
  if (FileTable::HeldFolder* held = table.heldFolderNamed(directory)) return held;
  std::string hostDirectory = table.exactHostPath(dosPath);
  hostDirectory.resize(hostDirectory.size() - name.size());
  if (hostDirectory.size() > 1 && hostDirectory.back() == '/') hostDirectory.pop_back();
  if (hostDirectory.empty()) hostDirectory = ".";
  int error = 0;
  FileTable::HeldFolder* held = table.heldFolder(hostDirectory, &error);
  if (held == nullptr && (error == -ENOENT || error == -ENOTDIR)) {
    // The directory itself, as the folder "." in it: only the names on its way are looked up.
    const auto located = locate(table, std::string(directory) + ".");
    if (located.exists && S_ISDIR(located.status.st_mode))
      held = table.heldFolder(located.hostPath);
  }
  if (held != nullptr) table.nameHeldFolder(directory, *held);
  return held;
}

// Opens `name` in the held folder read-only without following a link, as /proc/self/fd gives the
// file an O_PATH descriptor holds: the link is followed by an open that cannot act on what it
// finds, the kind is told by that descriptor, and only a regular file is opened for reading,
// that very file. Where /proc is not mounted, the name is opened again and must give the same
// file. A dangling link gives -ENOENT; a link to anything but a regular file raises
// kPathFileAccessError.
int openThroughLink(platform::FileSystem& fs, int folderFd, const std::string& name, int flags) {
  DescriptorGuard path(fs, fs.openAt(folderFd, name, O_PATH | O_CLOEXEC, 0));
  if (path.get() < 0) return path.get();
  struct stat status {};
  if (const int r = fs.fstat(path.get(), status); r < 0) raiseSystemError(r);
  if (!S_ISREG(status.st_mode)) raiseFailure(failure::kPathFileAccessError);
  const int fd = fs.open("/proc/self/fd/" + std::to_string(path.get()), flags & ~O_NOFOLLOW, 0);
  if (fd != -ENOENT) return fd;
  DescriptorGuard again(fs, fs.openAt(folderFd, name, flags, 0));
  if (again.get() < 0) return again.get();
  struct stat opened {};
  if (const int r = fs.fstat(again.get(), opened); r < 0) raiseSystemError(r);
  if (opened.st_dev != status.st_dev || opened.st_ino != status.st_ino) {
    raiseFailure(failure::kPathFileAccessError);
  }
  return again.release();
}

// Opens `name`, of the kind the listing (or a status call) gave, in the held folder: a regular
// file directly, without following a link; a link through openThroughLink (or, with noFollow,
// refused as the open refuses it); anything else raises kPathFileAccessError unopened. False
// when the name proved gone.
bool openOfKind(FileTable& table, int number, const FileTable::HeldFolder& folder,
                const std::string& name, unsigned char kind, OpenMode mode,
                const OpenOptions& options) {
  platform::FileSystem& fs = table.fileSystem();
  const int flags = openFlags(mode, options);
  int opened = -ENOENT;
  if (kind == DT_REG) {
    opened = fs.openAt(folder.fd, name, flags | O_NOFOLLOW, 0);
    // Made a link since it was listed.
    if (opened == -ELOOP && !options.noFollow) opened = openThroughLink(fs, folder.fd, name, flags);
  } else if (kind == DT_LNK) {
    opened = options.noFollow ? fs.openAt(folder.fd, name, flags, 0)
                              : openThroughLink(fs, folder.fd, name, flags);
  } else {
    raiseFailure(failure::kPathFileAccessError);
  }
  if (opened == -ENOENT) return false;
  DescriptorGuard fd(fs, opened);
  installReadOnly(table, number, fd, mode, options);
  return true;
}

// The kind of `name` in the held folder by a status call (a link not followed), for a name the
// listing did not give or gave without a kind; false when nothing has that name.
bool kindByStatus(platform::FileSystem& fs, int folderFd, const std::string& name,
                  unsigned char& kind) {
  struct stat status {};
  const int r = fs.statAt(folderFd, name, status, AT_SYMLINK_NOFOLLOW);
  if (r == -ENOENT || r == -ENOTDIR) return false;
  if (r < 0) raiseSystemError(r);
  kind = S_ISREG(status.st_mode) ? DT_REG : S_ISLNK(status.st_mode) ? DT_LNK : DT_UNKNOWN;
  return true;
}

// Opens `entry` of the folder's listing; false when it proved gone.
bool openEntry(FileTable& table, int number, const FileTable::HeldFolder& folder,
               const FolderListing::Entry& entry, OpenMode mode, const OpenOptions& options) {
  const std::string name(entry.name);
  unsigned char kind = entry.kind;
  if (kind == DT_UNKNOWN && !kindByStatus(table.fileSystem(), folder.fd, name, kind)) {
    return false;
  }
  return openOfKind(table, number, folder, name, kind, mode, options);
}

// Opens the first of every name the listing gives for `name` that is still there; false when
// none is.
bool openFirstListed(FileTable& table, int number, FileTable::HeldFolder& folder,
                     std::string_view name, OpenMode mode, const OpenOptions& options) {
  folder.listing.findAll(name, folder.found);
  for (const FolderListing::Entry& entry : folder.found) {
    if (openEntry(table, number, folder, entry, mode, options)) return true;
  }
  return false;
}

// A read-only open, as the walk makes for every record and body, of a plain name in a held
// folder: the name is found in the folder's listing (listed once, and again only when the folder
// changed), which also tells its kind, so a file that is no regular file is never opened for
// reading (kPathFileAccessError) and a missing name costs no more than a present one. A name not
// listed in a folder that has not changed since is looked at once by its exact name (a file made
// within the same tick of the folder's clock as the listing). Empty when the folder cannot be
// listed.
std::optional<bool> openListed(FileTable& table, int number, FileTable::HeldFolder& folder,
                               std::string_view name, OpenMode mode, const OpenOptions& options) {
  platform::FileSystem& fs = table.fileSystem();
  int error = 0;
  std::optional<FolderListing::Entry> entry = folder.listing.find(fs, folder.fd, name, error);
  // Refused only by the kind it has now: a name listed as something else is looked up again when
  // the folder changed since (it may be a regular file now).
  if (entry && entry->kind != DT_REG && entry->kind != DT_LNK &&
      folder.listing.changedSinceListed(fs, folder.fd)) {
    entry = folder.listing.find(fs, folder.fd, name, error);
  }
  if (error < 0) return std::nullopt;
  if (entry) {
    if (openEntry(table, number, folder, *entry, mode, options)) return true;
    // Gone since the listing: the other names listed, then the folder listed again.
    if (openFirstListed(table, number, folder, name, mode, options)) return true;
    if (!folder.listing.changedSinceListed(fs, folder.fd)) return false;
    if (!folder.listing.find(fs, folder.fd, name, error)) {
      return error < 0 ? std::nullopt : std::optional<bool>(false);
    }
    return openFirstListed(table, number, folder, name, mode, options);
  }
  const std::string exact(name);
  unsigned char kind = DT_UNKNOWN;
  if (!kindByStatus(fs, folder.fd, exact, kind)) return false;
  return openOfKind(table, number, folder, exact, kind, mode, options);
}

// A read-only open: through the listing of the held folder for a plain final name, else by path.
bool openReadOnly(FileTable& table, int number, std::string_view dosPath, OpenMode mode,
                  const OpenOptions& options) {
  std::string_view name;
  FileTable::HeldFolder* folder = table.folderOfPath(number, name);
  if (folder == nullptr) {
    folder = table.heldFolderOfName(dosPath, name);
    std::string_view directory;
    if (folder == nullptr && platform::splitFinalName(dosPath, directory, name)) {
      folder = folderOf(table, dosPath, directory, name);
    }
    if (folder != nullptr) table.notePathFolder(number, *folder, name);
  }
  if (folder != nullptr) {
    if (const auto opened = openListed(table, number, *folder, name, mode, options)) {
      return *opened;
    }
  }
  return openReadOnlyByPath(table, number, folder, dosPath, mode, options);
}

// Opens an existing file by its exact host path, or else by what the lookup that ignores letter
// case finds, through the held descriptor of its directory; -ENOENT when there is no such file.
int openExistingFile(FileTable& table, std::string_view dosPath, int flags) {
  const int fd = openExact(table, table.exactHostPath(dosPath), flags);
  if (fd != -ENOENT && fd != -ENOTDIR) return fd;
  const platform::LocatedPath located = locate(table, dosPath);
  if (!located.exists) return -ENOENT;
  return openExact(table, located.hostPath, flags);
}

// Output mode: the file the lookup finds, its kind checked before it is opened (so that nothing
// but a regular file is ever opened to be emptied), or a missing file created where nothing is
// (O_EXCL). A file taken away between the lookup and the open is looked up once more; the second
// try is the last.
int openOrCreateLocated(FileTable& table, std::string_view dosPath, OpenMode mode,
                        const OpenOptions& options) {
  const int flags = existingFileFlags(mode, options);
  int fd = -ENOENT;
  for (int tries = 0; tries < 2; ++tries) {
    const platform::LocatedPath located = locate(table, dosPath);
    if (located.exists) {
      checkBeforeOpen(table, located, mode, options);
      fd = openExact(table, located.hostPath, flags);
      if (fd != -ENOENT) break;
    } else {
      fd = openExact(table, located.hostPath, flags | O_CREAT | O_EXCL);
      // Something is at the name after all (a dangling link, or a file put there meanwhile): it
      // is opened as it is (a link refused), to be checked on its descriptor.
      if (fd == -EEXIST) fd = openExact(table, located.hostPath, flags);
      if (fd != -ENOENT) break;
    }
  }
  return fd;
}

// The opens of existingOnly and ownFileOnly (see OpenOptions): the file opened without being
// emptied (output mode: openOrCreateLocated; the others with no status call first), then checked
// on its descriptor and installed. False when the file does not exist and the mode does not
// create it.
bool openCheckedForWriting(FileTable& table, int number, std::string_view dosPath, OpenMode mode,
                           const OpenOptions& options) {
  platform::FileSystem& fs = table.fileSystem();
  const bool creates = mode == OpenMode::output;
  DescriptorGuard fd(fs, creates
                             ? openOrCreateLocated(table, dosPath, mode, options)
                             : openExistingFile(table, dosPath, existingFileFlags(mode, options)));
  if (fd.get() == -ENOENT && !creates) return false;
  if (refusesSpecialFile(fd.get())) raiseFailure(failure::kPathFileAccessError);
  if (fd.get() < 0) raiseSystemError(fd.get());
  installOpened(table, number, fd, mode, options);
  return true;
}

bool checksOnDescriptor(const OpenOptions& options) {
  return !options.readOnly && (options.existingOnly || options.ownFileOnly);
}

}  // namespace

void openFile(FileTable& table, int number, std::string_view dosPath, OpenMode mode,
              OpenOptions options) {
  checkOpenRequest(table, number, dosPath, mode, options);
  if (checksOnDescriptor(options)) {
    if (!openCheckedForWriting(table, number, dosPath, mode, options)) {
      raiseFailure(failure::kFileNotFound, ENOENT);
    }
    return;
  }
  if (options.readOnly) {
    if (!openReadOnly(table, number, dosPath, mode, options)) {
      raiseFailure(failure::kFileNotFound, ENOENT);
    }
    return;
  }
  openLocated(table, number, locate(table, dosPath), mode, options);
}

bool openFileIfExists(FileTable& table, int number, std::string_view dosPath, OpenMode mode,
                      OpenOptions options) {
  checkOpenRequest(table, number, dosPath, mode, options);
  if (checksOnDescriptor(options)) {
    return openCheckedForWriting(table, number, dosPath, mode, options);
  }
  if (options.readOnly) return openReadOnly(table, number, dosPath, mode, options);
  return openLocatedIfExists(table, number, dosPath, mode, options);
}

std::int64_t fileLength(FileTable& table, int number) {
  OpenFile& open = table.file(number);
  if (!open.writable && open.kindKnown) return open.lengthAtOpen;
  struct stat status {};
  if (const int r = table.fileSystem().fstat(open.fd, status); r < 0) raiseSystemError(r);
  return status.st_size;
}

FileIdentity identityOf(const struct stat& status) {
  return {status.st_dev, status.st_ino, status.st_size, status.st_mtim.tv_sec,
          status.st_mtim.tv_nsec};
}

FileIdentity identityAtOpen(FileTable& table, int number) {
  const OpenFile& open = table.file(number);
  return {open.device, open.inode, open.lengthAtOpen, open.modifiedAtOpen.tv_sec,
          open.modifiedAtOpen.tv_nsec};
}

FileIdentity identityNow(FileTable& table, int number) {
  struct stat status {};
  if (const int r = table.fileSystem().fstat(table.file(number).fd, status); r < 0) {
    raiseSystemError(r);
  }
  return identityOf(status);
}

std::optional<FileIdentity> identityAtPath(FileTable& table, std::string_view dosPath) {
  table.namePath(dosPath);
  struct stat status {};
  const int r = statExact(table, table.exactHostPath(dosPath), status);
  if (r == -ENOENT || r == -ENOTDIR) {
    const platform::LocatedPath located = locate(table, dosPath);
    if (!located.exists) return std::nullopt;
    status = located.status;
  } else if (r < 0) {
    raiseSystemError(r);
  }
  return identityOf(status);
}

void adviseFileAhead(FileTable& table, std::string_view dosPath) noexcept {
  try {
    platform::FileSystem& fs = table.fileSystem();
    const std::string& hostPath = table.exactHostPath(dosPath);
    const auto slash = hostPath.rfind('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == hostPath.size()) return;
    const int directoryFd = table.heldDirectory(std::string_view(hostPath).substr(0, slash));
    if (directoryFd < 0) return;
    const std::string name = hostPath.substr(slash + 1);
    struct stat status {};
    if (fs.statAt(directoryFd, name, status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode)) {
      return;
    }
    const DescriptorGuard fd(
        fs,
        fs.openAt(directoryFd, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0));
    if (fd.get() >= 0) fs.adviseWillNeed(fd.get());
  } catch (...) {
    // A hint that cannot be given is left out.
  }
}

void closeFile(FileTable& table, int number) {
  OpenFile* open = table.slot(number);
  if (open == nullptr) return;
  const int fd = open->fd;
  table.release(number);
  if (table.fileSystem().close(fd) < 0) {
    table.restoreFileInUse(number);
    raiseFailure(failure::kDeviceIoError);
  }
}

void closeAll(FileTable& table) {
  int failed = 0;  // the first number whose close failed
  // closeFile frees the number whatever the close reports, so this ends.
  while (!table.openNumbers().empty()) {
    const int number = table.openNumbers().front();
    try {
      closeFile(table, number);
    } catch (const Failure&) {
      if (failed == 0) failed = number;
    }
  }
  if (failed != 0) {
    table.restoreFileInUse(failed);
    raiseFailure(failure::kDeviceIoError);
  }
}

}  // namespace jarvok
