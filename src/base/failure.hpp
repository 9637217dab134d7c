// Failures and their numbers.
//
// Every operation that fails raises one `Failure` carrying a failure number from the table below.
// Failures are not handled where they arise: they end the current phase of the run and are
// handled by the run driver alone, by phase. The number is what the console's "Error #" line shows;
// `kFailureTable` gives each number its name and the short description jarvok-check tells a
// person, so both programs read one table.
#pragma once

#include <array>
#include <exception>
#include <string_view>

namespace jarvok {

namespace failure {
inline constexpr int kIllegalFunctionCall = 5;  // argument out of range; a text over 32,767 bytes
inline constexpr int kOverflow = 6;             // number out of range for a conversion or parse
inline constexpr int kOutOfMemory = 7;
inline constexpr int kTypeMismatch = 13;  // a type suffix the parsed value does not fit
inline constexpr int kOutOfStringSpace = 14;
inline constexpr int kBadFileNumber = 52;  // bad file number, or an empty file name
inline constexpr int kFileNotFound = 53;
inline constexpr int kBadFileMode = 54;
inline constexpr int kFileAlreadyOpen = 55;
inline constexpr int kDeviceIoError = 57;
inline constexpr int kDiskFull = 61;  // a write is short
inline constexpr int kInputPastEnd = 62;
inline constexpr int kBadRecordNumber = 63;  // also: the message index replaced or shortened
inline constexpr int kBadFileName = 64;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kDeviceUnavailable = 68;  // the drive does not exist
inline constexpr int kInUseElsewhere = 70;     // locked, busy or kept changing by another
inline constexpr int kDiskNotReady = 71;
inline constexpr int kDiskMediaError = 72;
inline constexpr int kPathFileAccessError = 75;  // e.g. a read-only file opened for writing
inline constexpr int kPathNotFound = 76;
}  // namespace failure

// One row of the failure table.
struct FailureKind {
  int number;
  std::string_view name;         // "file not found"
  std::string_view description;  // for messages to a person: what it means here
};

// Every failure number, lowest first.
inline constexpr std::array kFailureTable = {
    FailureKind{failure::kIllegalFunctionCall, "illegal function call", "argument out of range"},
    FailureKind{failure::kOverflow, "overflow", "number out of range"},
    FailureKind{failure::kOutOfMemory, "out of memory", "out of memory"},
    FailureKind{failure::kTypeMismatch, "type mismatch", "type mismatch"},
    FailureKind{failure::kOutOfStringSpace, "out of string space", "out of text space"},
    FailureKind{failure::kBadFileNumber, "bad file number", "bad file number or empty file name"},
    FailureKind{failure::kFileNotFound, "file not found", "file not found"},
    FailureKind{failure::kBadFileMode, "bad file mode", "bad file mode"},
    FailureKind{failure::kFileAlreadyOpen, "file already open", "file already open"},
    FailureKind{failure::kDeviceIoError, "device I/O error", "device input/output error"},
    FailureKind{failure::kDiskFull, "disk full", "disk full"},
    FailureKind{failure::kInputPastEnd, "input past end", "input past end of file"},
    FailureKind{failure::kBadRecordNumber, "bad record number",
                "bad record number (the message index was replaced or shortened meanwhile)"},
    FailureKind{failure::kBadFileName, "bad file name", "bad file name"},
    FailureKind{failure::kTooManyFiles, "too many files", "too many files"},
    FailureKind{failure::kDeviceUnavailable, "device unavailable", "drive not mapped"},
    FailureKind{failure::kInUseElsewhere, "permission denied", "in use by another process"},
    FailureKind{failure::kDiskNotReady, "disk not ready", "disk not ready"},
    FailureKind{failure::kDiskMediaError, "disk media error", "disk media error"},
    FailureKind{failure::kPathFileAccessError, "path/file access error", "path/file access error"},
    FailureKind{failure::kPathNotFound, "path not found", "path not found"},
};

// The row of a failure number; a number not in the table gives "unknown failure" for both texts.
constexpr FailureKind failureKind(int number) {
  for (const FailureKind& kind : kFailureTable) {
    if (kind.number == number) return kind;
  }
  return {number, "unknown failure", "unknown failure"};
}

// A failure with its number and, when it came from a call of the system, that call's error
// number (errno), so that a message to a person can give the system's own text for it.
class Failure : public std::exception {
 public:
  explicit Failure(int number, int systemError = 0) noexcept
      : number_(number), systemError_(systemError) {}
  int number() const noexcept { return number_; }
  // The errno value the failure came from; 0 when it came from no system call.
  int systemError() const noexcept { return systemError_; }
  const char* what() const noexcept override { return "jarvok failure"; }

 private:
  int number_;
  int systemError_;
};

// Raises the failure with the given number and, when it comes from a system call, that call's
// error number.
[[noreturn]] inline void raiseFailure(int number, int systemError = 0) {
  throw Failure(number, systemError);
}

}  // namespace jarvok
