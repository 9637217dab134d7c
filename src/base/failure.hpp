// Failures and their numbers.
//
// Every operation that fails raises one `Failure` carrying a failure number from the table below.
// Failures are not handled where they arise: they end the current phase of the run and are
// handled by the run driver alone, by phase. The number is what the console's "Error #" line shows.
#pragma once

#include <exception>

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
inline constexpr int kBadRecordNumber = 63;
inline constexpr int kBadFileName = 64;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kDeviceUnavailable = 68;  // the drive does not exist
inline constexpr int kPermissionDenied = 70;   // sharing or locking
inline constexpr int kDiskNotReady = 71;
inline constexpr int kDiskMediaError = 72;
inline constexpr int kPathFileAccessError = 75;  // e.g. a read-only file opened for writing
inline constexpr int kPathNotFound = 76;
}  // namespace failure

class Failure : public std::exception {
 public:
  explicit Failure(int number) noexcept : number_(number) {}
  int number() const noexcept { return number_; }
  const char* what() const noexcept override { return "jarvok failure"; }

 private:
  int number_;
};

// Raises the failure with the given number.
[[noreturn]] inline void raiseFailure(int number) {
  throw Failure(number);
}

}  // namespace jarvok
