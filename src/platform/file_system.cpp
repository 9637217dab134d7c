#include "platform/file_system.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

namespace jarvok::platform {

void DirectoryListing::add(std::string_view name, unsigned char kind) {
  if (name.size() > std::numeric_limits<std::uint32_t>::max() - names_.size()) {
    throw std::length_error("directory listing too large");
  }
  names_.append(name);
  ends_.push_back(static_cast<std::uint32_t>(names_.size()));
  kinds_.push_back(kind);
}

void DirectoryListing::clear() {
  names_ = std::string();
  ends_ = std::vector<std::uint32_t>();
  kinds_ = std::vector<unsigned char>();
}

std::string DirectoryListing::takeNames() {
  std::string names = std::move(names_);
  clear();
  return names;
}

namespace {

// Runs a system call until it is not interrupted by a signal; gives its result, or -errno.
template <typename Call>
auto retrying(Call call) -> decltype(call()) {
  for (;;) {
    const auto result = call();
    if (result >= 0) return result;
    if (errno != EINTR) return -errno;
  }
}

constexpr long kLockRetryNanos = 5'000'000;  // 5 ms between tries of a lock that is taken

// ---- Stores through a shared mapping -----------------------------------------------------------

// The pages a store maps: the page of its lowest byte and up to this many below it, where the next
// holds of a walk (newest record first) fall, so that they find the page mapped already.
constexpr off_t kKeptPages = 16;

// The catching of SIGBUS on this thread: whether the handler is installed, the handler it
// replaced, and the store in progress (where a fault inside its mapping jumps back to). The
// handler stays from the first store until PosixFileSystem::finishStores; all it reaches is this.
struct FaultCatch {
  bool installed = false;
  struct sigaction replaced {};
  sigjmp_buf* faulted = nullptr;  // null: no store in progress
  const volatile unsigned char* begin = nullptr;
  const volatile unsigned char* end = nullptr;
};

FaultCatch& faultCatch() {
  thread_local FaultCatch current;
  return current;
}

void stopCatchingFaults(FaultCatch& catcher) {
  if (!catcher.installed) return;
  ::sigaction(SIGBUS, &catcher.replaced, nullptr);
  catcher.installed = false;
}

// SIGBUS. A fault inside the mapping of the store in progress (the page lies past the file's end)
// jumps back into the store; anything else, in a store or between stores, goes to the handler that
// was there before: it is put back and, for a signal another process sent, the signal is raised
// again (a fault simply happens again when the handler returns).
void onBusError(int signal, siginfo_t* info, void* /*context*/) {
  FaultCatch& catcher = faultCatch();
  const auto* at = static_cast<const volatile unsigned char*>(info->si_addr);
  if (catcher.faulted != nullptr && info->si_code > 0 && at >= catcher.begin && at < catcher.end) {
    siglongjmp(*catcher.faulted, 1);
  }
  stopCatchingFaults(catcher);
  if (info->si_code <= 0) ::raise(signal);
}

int catchFaults(FaultCatch& catcher) {
  if (catcher.installed) return 0;
  struct sigaction onFault {};
  onFault.sa_sigaction = onBusError;
  onFault.sa_flags = SA_SIGINFO | SA_NODEFER;  // no mask to restore after the jump
  sigemptyset(&onFault.sa_mask);
  if (::sigaction(SIGBUS, &onFault, &catcher.replaced) != 0) return -errno;
  catcher.installed = true;
  return 0;
}

// Stores the bytes into the mapping of the file from `start`, in order, each alone; -EFAULT when
// a store faults.
int storeMapped(volatile unsigned char* mapped, std::size_t length, off_t start,
                std::span<const PlacedByte> bytes) {
  FaultCatch& catcher = faultCatch();
  if (const int r = catchFaults(catcher); r < 0) return r;
  sigjmp_buf faulted;
  catcher.begin = mapped;
  catcher.end = mapped + length;
  int result = 0;
  if (sigsetjmp(faulted, 0) == 0) {
    catcher.faulted = &faulted;
    for (const PlacedByte& byte : bytes) {
      mapped[byte.offset - start] = byte.value;
      // Seen by other processes in this order, too.
      std::atomic_thread_fence(std::memory_order_seq_cst);
    }
  } else {
    result = -EFAULT;
  }
  catcher.faulted = nullptr;
  return result;
}

}  // namespace

int PosixFileSystem::open(const std::string& path, int flags, mode_t mode) {
  return retrying([&] { return ::open(path.c_str(), flags, mode); });
}

int PosixFileSystem::openAt(int directoryFd, const std::string& name, int flags, mode_t mode) {
  return retrying([&] { return ::openat(directoryFd, name.c_str(), flags, mode); });
}

ssize_t PosixFileSystem::read(int fd, void* buffer, std::size_t count) {
  return retrying([&] { return ::read(fd, buffer, count); });
}

ssize_t PosixFileSystem::pread(int fd, void* buffer, std::size_t count, off_t offset) {
  return retrying([&] { return ::pread(fd, buffer, count, offset); });
}

ssize_t PosixFileSystem::preadNoWait(int fd, void* buffer, std::size_t count, off_t offset) {
  const iovec into{buffer, count};
  return retrying([&] { return ::preadv2(fd, &into, 1, offset, RWF_NOWAIT); });
}

int PosixFileSystem::adviseWillNeed(int fd) {
  // posix_fadvise gives the error number itself, not -1 and errno.
  return -::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
}

ssize_t PosixFileSystem::write(int fd, const void* buffer, std::size_t count) {
  return retrying([&] { return ::write(fd, buffer, count); });
}

ssize_t PosixFileSystem::pwrite(int fd, const void* buffer, std::size_t count, off_t offset) {
  return retrying([&] { return ::pwrite(fd, buffer, count, offset); });
}

// Never retried: the descriptor is released whatever close reports, and a second close could hit
// a descriptor that another open has been given meanwhile.
int PosixFileSystem::close(int fd) {
  return ::close(fd) == 0 ? 0 : -errno;
}

int PosixFileSystem::fsync(int fd) {
  return retrying([&] { return ::fsync(fd); });
}

int PosixFileSystem::fstat(int fd, struct stat& info) {
  return retrying([&] { return ::fstat(fd, &info); });
}

int PosixFileSystem::stat(const std::string& path, struct stat& info) {
  return retrying([&] { return ::stat(path.c_str(), &info); });
}

int PosixFileSystem::lstat(const std::string& path, struct stat& info) {
  return retrying([&] { return ::lstat(path.c_str(), &info); });
}

int PosixFileSystem::readLink(const std::string& path, std::string& target) {
  target.clear();
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t n =
        retrying([&] { return ::readlink(path.c_str(), buffer.data(), buffer.size()); });
    if (n < 0) return static_cast<int>(n);
    if (static_cast<std::size_t>(n) < buffer.size()) {
      target.assign(buffer.data(), static_cast<std::size_t>(n));
      return 0;
    }
    buffer.resize(buffer.size() * 2);  // the text may have been cut: read it again, longer
  }
}

int PosixFileSystem::fchown(int fd, uid_t owner, gid_t group) {
  return retrying([&] { return ::fchown(fd, owner, group); });
}

int PosixFileSystem::flock(int fd, int operation) {
  return retrying([&] { return ::flock(fd, operation); });
}

int PosixFileSystem::exchange(const std::string& a, const std::string& b) {
  return retrying(
      [&] { return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE); });
}

int PosixFileSystem::fchmod(int fd, mode_t mode) {
  return retrying([&] { return ::fchmod(fd, mode); });
}

int PosixFileSystem::rename(const std::string& from, const std::string& to) {
  return retrying([&] { return ::rename(from.c_str(), to.c_str()); });
}

int PosixFileSystem::unlink(const std::string& path) {
  return retrying([&] { return ::unlink(path.c_str()); });
}

int PosixFileSystem::access(const std::string& path, int mode) {
  return retrying([&] { return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS); });
}

namespace {

// Hands every entry of `dir` but "." and ".." to `take`, then closes it; 0, or the -errno of a
// failed read.
template <typename Take>
int readEntriesAndClose(DIR* dir, Take take) {
  int result = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) result = -errno;
      break;
    }
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) take(*entry);
  }
  ::closedir(dir);
  return result;
}

}  // namespace

int PosixFileSystem::listDirectory(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return -errno;
  const int result =
      readEntriesAndClose(dir, [&](const dirent& entry) { names.emplace_back(entry.d_name); });
  if (result != 0) names.clear();
  return result;
}

int PosixFileSystem::accessAt(int directoryFd, const std::string& name, int mode) {
  return retrying([&] {
    return ::faccessat(directoryFd, name.c_str(), mode, AT_EACCESS | AT_SYMLINK_NOFOLLOW);
  });
}

int PosixFileSystem::renameAt(int directoryFd, const std::string& from, const std::string& to) {
  return retrying([&] { return ::renameat(directoryFd, from.c_str(), directoryFd, to.c_str()); });
}

int PosixFileSystem::exchangeAt(int directoryFd, const std::string& a, const std::string& b) {
  return retrying(
      [&] { return ::renameat2(directoryFd, a.c_str(), directoryFd, b.c_str(), RENAME_EXCHANGE); });
}

int PosixFileSystem::unlinkAt(int directoryFd, const std::string& name) {
  return retrying([&] { return ::unlinkat(directoryFd, name.c_str(), 0); });
}

// The directory is read through a descriptor of its own, opened relative to the one given (which
// may be O_PATH, and so cannot be read itself).
int PosixFileSystem::listDirectoryAt(int directoryFd, DirectoryListing& entries) {
  entries.clear();
  const int fd =
      retrying([&] { return ::openat(directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return fd;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int error = errno;
    ::close(fd);
    return -error;
  }
  const int result = readEntriesAndClose(
      dir, [&](const dirent& entry) { entries.add(entry.d_name, entry.d_type); });
  if (result != 0) entries.clear();
  return result;
}

int PosixFileSystem::lockRange(int fd, short type, off_t start, off_t length, int waitMillis) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMillis);
  for (;;) {
    if (::fcntl(fd, F_SETLK, &lock) == 0) return 0;
    const int error = errno;
    if (error == EINTR) continue;
    // Another process holds a lock in the way (the system may tell it either way).
    if (error != EAGAIN && error != EACCES) return -error;
    if (std::chrono::steady_clock::now() >= until) return -EAGAIN;
    const struct timespec pause { 0, kLockRetryNanos };
    ::nanosleep(&pause, nullptr);
  }
}

int PosixFileSystem::truncate(int fd, off_t length) {
  return retrying([&] { return ::ftruncate(fd, length); });
}

int PosixFileSystem::statAt(int directoryFd, const std::string& name, struct stat& info,
                            int flags) {
  return retrying([&] { return ::fstatat(directoryFd, name.c_str(), &info, flags); });
}

PosixFileSystem::~PosixFileSystem() {
  finishStores();
}

bool PosixFileSystem::KeptMapping::holds(const struct stat& file, off_t from, off_t to) const {
  return mapped != nullptr && file.st_dev == device && file.st_ino == inode && from >= start &&
         to <= start + static_cast<off_t>(length);
}

void PosixFileSystem::releaseMapping() {
  if (kept_.mapped != nullptr) ::munmap(kept_.mapped, kept_.length);
  kept_ = KeptMapping{};
}

int PosixFileSystem::storeInPlace(int fd, std::span<const PlacedByte> bytes) {
  if (bytes.empty()) return 0;
  const auto [lowest, highest] = std::minmax_element(
      bytes.begin(), bytes.end(),
      [](const PlacedByte& a, const PlacedByte& b) { return a.offset < b.offset; });
  if (lowest->offset < 0) return -EINVAL;
  // The descriptor's file and mode, as the mapping of an earlier store is used only for the same
  // file and only through a descriptor that may write it (mmap refuses any other with EACCES).
  struct stat file {};
  if (::fstat(fd, &file) != 0) return -errno;
  const int mode = ::fcntl(fd, F_GETFL);
  if (mode < 0) return -errno;
  if ((mode & O_ACCMODE) != O_RDWR) return -EACCES;
  const off_t page = ::sysconf(_SC_PAGESIZE);
  const off_t end = highest->offset + 1;
  if (!kept_.holds(file, lowest->offset, end)) {
    releaseMapping();
    const off_t lowestPage = lowest->offset / page * page;
    const off_t start = std::max<off_t>(0, lowestPage - (kKeptPages - 1) * page);
    const auto length = static_cast<std::size_t>(end - start);
    void* mapped = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, start);
    if (mapped == MAP_FAILED) return -errno;
    kept_ = {static_cast<unsigned char*>(mapped), length, start, file.st_dev, file.st_ino};
  }
  const int result = storeMapped(kept_.mapped, kept_.length, kept_.start, bytes);
  // The file was cut below a page of the mapping: the next store maps afresh.
  if (result < 0) releaseMapping();
  return result;
}

void PosixFileSystem::finishStores() {
  releaseMapping();
  stopCatchingFaults(faultCatch());
}

}  // namespace jarvok::platform
