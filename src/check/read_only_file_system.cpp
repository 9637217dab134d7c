#include "check/read_only_file_system.hpp"

#include <fcntl.h>

#include <cerrno>

namespace jarvok {

namespace {

constexpr int kWritingFlags = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND;

// True for a call that cannot change a file or a directory.
bool onlyReads(const platform::FileCallInfo& call) {
  using Kind = platform::FileCallKind;
  switch (call.kind) {
    case Kind::open:
    case Kind::openAt:
      return (call.flags & kWritingFlags) == 0;
    case Kind::read:
    case Kind::pread:
    case Kind::adviseWillNeed:
    case Kind::close:
    case Kind::fstat:
    case Kind::stat:
    case Kind::lstat:
    case Kind::readLink:
    case Kind::listDirectory:
    case Kind::access:
    case Kind::statAt:
    case Kind::accessAt:
    case Kind::listDirectoryAt:
      return true;
    case Kind::write:
    case Kind::pwrite:
    case Kind::fsync:
    case Kind::fchmod:
    case Kind::fchown:
    case Kind::flock:  // a lock keeps others out: the checker takes none
    case Kind::rename:
    case Kind::exchange:
    case Kind::unlink:
    case Kind::lockRange:  // a lock changes nothing, but could keep the host waiting
    case Kind::renameAt:
    case Kind::exchangeAt:
    case Kind::unlinkAt:
    case Kind::truncate:
    case Kind::storeInPlace:
      return false;
  }
  return false;
}

}  // namespace

int ReadOnlyFileSystem::admit(const platform::FileCallInfo& call) {
  if (onlyReads(call)) return 0;
  ++refused_;
  return -EROFS;
}

}  // namespace jarvok
