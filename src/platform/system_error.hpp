// System errors as failures of the failure table.
//
// Every call of the system seam gives -errno on failure (file_system.hpp); the one mapping below
// turns such an error into the failure number a run reports.
#pragma once

namespace jarvok::platform {

// The failure number for a system error (a positive errno value): missing file 53, a component
// on the way that is not a directory 76, access denied / read-only / is a directory 75, lock or
// sharing contention (EAGAIN, ETXTBSY, EBUSY) 70, disk full or quota 61, I/O error 57, too many
// open files 67, name too long or a symbolic link loop 64; anything else 57. A missing directory
// on the way also gives ENOENT here; the DOS path resolver tells it from a missing file (76).
int failureForError(int error);

// Raises the failure of a call's -errno result (what every call of the system seam gives on
// failure), carrying the error itself, so that a message to a person can give the system's text
// for it.
[[noreturn]] void raiseSystemError(long negativeErrno);

}  // namespace jarvok::platform
