#include "platform/system_error.hpp"

#include <cerrno>

#include "base/failure.hpp"

namespace jarvok::platform {

int failureForError(int error) {
  switch (error) {
    case ENOENT:
      return failure::kFileNotFound;
    case ENOTDIR:
      return failure::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return failure::kPathFileAccessError;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case ETXTBSY:
    case EBUSY:
      return failure::kInUseElsewhere;
    case ENOSPC:
    case EDQUOT:
      return failure::kDiskFull;
    case EMFILE:
    case ENFILE:
      return failure::kTooManyFiles;
    case ENAMETOOLONG:
    case ELOOP:  // a path whose links never end names no file: an invalid name
      return failure::kBadFileName;
    default:  // EIO and everything not listed
      return failure::kDeviceIoError;
  }
}

void raiseSystemError(long negativeErrno) {
  const int error = static_cast<int>(-negativeErrno);
  raiseFailure(failureForError(error), error);
}

}  // namespace jarvok::platform
