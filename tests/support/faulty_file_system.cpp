/*
 * Stands between a program and the real file system, recording each call it handles and letting a
 * test fail it, end the process at it or refuse it by permission. Calls pass through enter, which
 * appends to calls_ and consults the armed faults, then the rule. admit first works out the path,
 * which for a descriptor comes from descriptors_, filled by open and openAt and emptied by close.
 * Results follow the system-call convention of zero or more for success and a negated errno for
 * failure.
 */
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

// An empty set of kinds or an empty file name matches everything. The file is compared with the
// last path component only, so STOPLIST.CFG matches in whatever directory it lies.
bool counts(const Fault& fault, const FileCall& call) {
  return (fault.kinds.empty() || fault.kinds.count(call.op) != 0) &&
         (fault.file.empty() || lastComponent(call.path) == fault.file);
}

// The calls that name a file in a directory held open.
bool inDirectory(FileOp op) {
  switch (op) {
    case FileOp::openAt:
    case FileOp::statAt:
    case FileOp::accessAt:
    case FileOp::renameAt:
    case FileOp::exchangeAt:
    case FileOp::unlinkAt:
      return true;
    default:
      return false;
  }
}

}  // namespace

// A read-only open with O_CREAT or O_TRUNC counts as writing too, since it can still change the
// disk.
bool FileCall::writes() const {
  return (op == FileOp::open || op == FileOp::openAt) &&
         ((flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0);
}

void FaultyFileSystem::inject(Fault fault) {
  faults_.push_back({std::move(fault)});
}

void FaultyFileSystem::failCall(FileOp op, int error, std::int64_t nth) {
  inject({.kinds = {op}, .nth = nth, .error = error});
}

// The recorded calls and the permission switches stay as they are.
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
  return enter({op, path, flags});
}

int FaultyFileSystem::enter(FileCall call) {
  calls_.push_back(std::move(call));
  int error = 0;
  // Matching faults keep counting after another has struck, so each nth refers to calls made, not
  // calls left over. With nth 3 and times 2, past runs -2, -1, 0, 1, 2, and calls 3 and 4 are
  // struck.
  for (Armed& armed : faults_) {
    if (!counts(armed.fault, calls_.back())) continue;
    ++armed.counted;
    const std::int64_t past = armed.counted - armed.fault.nth;
    if (error != 0 || past < 0 || past >= armed.fault.times) continue;
    // _exit runs no destructors and flushes no stdio buffers, so the files stay as a sudden death
    // would leave them.
    if (armed.fault.crash) ::_exit(armed.fault.crashStatus);
    error = armed.fault.error;
  }
  // The rule runs only when no fault struck, and returns a positive errno or 0. It holds a
  // reference into calls_, so it must not make calls through this object.
  if (error == 0 && rule) error = rule(calls_.back());
  calls_.back().struck = error != 0;
  return -error;
}

const std::string& FaultyFileSystem::pathOf(int fd) const {
  static const std::string kUnknown;
  const auto found = descriptors_.find(fd);
  return found == descriptors_.end() ? kUnknown : found->second;
}

bool FaultyFileSystem::ownerMayOpen(const std::string& path, int flags) {
  // An open that neither writes nor creates nor truncates is never refused by the write bits.
  if ((flags & O_ACCMODE) == O_RDONLY && (flags & (O_CREAT | O_TRUNC)) == 0) return true;
  struct stat info {};
  if (inner().stat(path, info) == 0) return (info.st_mode & S_IWUSR) != 0;
  // A missing file that is not to be created is let through, so the real open reports the error.
  if ((flags & O_CREAT) == 0) return true;
  const std::string parent = std::filesystem::path(path).parent_path().string();
  // Creating a file depends on its directory's write bit; a bare name has an empty parent, hence
  // ".".
  return inner().stat(parent.empty() ? "." : parent, info) != 0 || (info.st_mode & S_IWUSR) != 0;
}

bool FaultyFileSystem::ownerMayAccess(const std::string& path, int mode) {
  struct stat info {};
  return (mode & W_OK) == 0 || inner().stat(path, info) != 0 || (info.st_mode & S_IWUSR) != 0;
}

int FaultyFileSystem::admit(const platform::FileCallInfo& call) {
  std::string named;
  if (inDirectory(call.kind)) {
    named.reserve(pathOf(call.fd).size() + 1 + call.path->size());
    named.append(pathOf(call.fd)).append("/").append(*call.path);
  } else {
    named = call.path != nullptr ? *call.path : pathOf(call.fd);
  }
  // Permission refusals come after this, so they are recorded but not marked as struck.
  if (const int e = enter({call.kind, std::move(named), call.flags})) return e;
  const std::string& path = calls_.back().path;
  if (call.kind == FileOp::access || call.kind == FileOp::accessAt) {
    if (denyWriteAccess && (call.flags & W_OK) != 0) return -EACCES;
    return ownerWriteBits && !ownerMayAccess(path, call.flags) ? -EACCES : 0;
  }
  if (call.kind != FileOp::open && call.kind != FileOp::openAt) return 0;
  if (denyWriteAccess && (call.flags & O_ACCMODE) != O_RDONLY) return -EACCES;
  if (ownerWriteBits && !ownerMayOpen(path, call.flags)) return -EACCES;
  return 0;
}

int FaultyFileSystem::open(const std::string& path, int flags, mode_t mode) {
  const int fd = ForwardingFileSystem::open(path, flags, mode);
  if (fd >= 0) descriptors_[fd] = path;
  return fd;
}

int FaultyFileSystem::openAt(int directoryFd, const std::string& name, int flags, mode_t mode) {
  const int fd = ForwardingFileSystem::openAt(directoryFd, name, flags, mode);
  if (fd >= 0) descriptors_[fd] = pathOf(directoryFd) + "/" + name;
  return fd;
}

ssize_t FaultyFileSystem::read(int fd, void* buffer, std::size_t count) {
  return ForwardingFileSystem::read(fd, buffer, readSize(count));
}

ssize_t FaultyFileSystem::pread(int fd, void* buffer, std::size_t count, off_t offset) {
  return ForwardingFileSystem::pread(fd, buffer, readSize(count), offset);
}

ssize_t FaultyFileSystem::write(int fd, const void* buffer, std::size_t count) {
  return ForwardingFileSystem::write(fd, buffer, writeSize(count));
}

ssize_t FaultyFileSystem::pwrite(int fd, const void* buffer, std::size_t count, off_t offset) {
  return ForwardingFileSystem::pwrite(fd, buffer, writeSize(count), offset);
}

int FaultyFileSystem::close(int fd) {
  // The path must be looked up before the descriptor is erased below.
  const int e = enter(FileOp::close, pathOf(fd));
  const int result = inner().close(fd);  // the descriptor goes even when close reports an error
  descriptors_.erase(fd);
  return e != 0 ? e : result;
}

int FaultyFileSystem::fchown(int fd, uid_t owner, gid_t group) {
  // Owner and group are recorded even when a fault stops the real change.
  const int e = enter({.op = FileOp::fchown, .path = pathOf(fd), .owner = owner, .group = group});
  return e != 0 ? e : inner().fchown(fd, owner, group);
}

}  // namespace jarvok::testing
