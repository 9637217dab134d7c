// System errors as failures of the failure table.
//
// Every call of the system seam gives -errno on failure (file_system.hpp); the one mapping below
// turns such an error into the failure number a run reports.
#pragma once

namespace jarvok::platform {

// The failure number for a system error (a positive errno value):
//   ENOENT (a missing file)                      kFileNotFound
//   ENOTDIR (a part of the path is no folder)    kPathNotFound
//   EACCES, EPERM, EROFS, EISDIR                 kPathFileAccessError
//   EAGAIN, ETXTBSY, EBUSY (locked or busy)      kInUseElsewhere
//   ENOSPC, EDQUOT                               kDiskFull
//   EMFILE, ENFILE                               kTooManyFiles
//   ENAMETOOLONG, ELOOP (links without end)      kBadFileName
//   EIO and anything else                        kDeviceIoError
// A missing folder on the way also gives ENOENT here; the DOS path resolver tells it from a
// missing file (kPathNotFound).
int failureForError(int error);

// Raises the failure of a call's -errno result (what every call of the system seam gives on
// failure), carrying the error itself, so that a message to a person can give the system's text
// for it.
[[noreturn]] void raiseSystemError(long negativeErrno);

}  // namespace jarvok::platform
