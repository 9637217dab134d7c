// A file system that fails one chosen operation: the fault-injection seam of the tests.
//
// Wraps the real file system and counts every call. A `FaultPlan` names the operation to strike
// (the N-th call counted, optionally only calls of chosen kinds), and what happens there: the call
// fails with an error number without doing anything, or the process ends at once as a crash
// would (`_exit`, no destructors, no flush). Used by tests only; the program uses
// `PosixFileSystem` directly.
#pragma once

#include <cerrno>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.hpp"

namespace jarvok::testing {

enum class FileOp { open, read, write, seek, close, fsync, stat, chmod, rename, unlink, list };

const char* fileOpName(FileOp op);

struct FaultPlan {
  std::int64_t strikeAt = 0;  // 1-based index of the counted call to strike; 0 strikes nothing
  std::set<FileOp> kinds;     // the kinds of call counted; empty counts every call
  int error = ENOSPC;         // what the struck call fails with
  bool crash = false;         // end the process at the struck call instead
  int crashStatus = 86;       // exit status of such a crash
};

class FaultyFileSystem final : public platform::FileSystem {
 public:
  explicit FaultyFileSystem(FaultPlan plan = {}) : plan_(std::move(plan)) {}

  // Calls counted so far (of the plan's kinds).
  std::int64_t counted() const { return counted_; }
  // Whether the fault has struck.
  bool struck() const { return struck_; }
  // The kind of call struck (meaningful once struck).
  FileOp struckOp() const { return struckOp_; }
  // Every call made, in order (all kinds).
  const std::vector<FileOp>& calls() const { return calls_; }

  int open(const std::string& path, int flags, mode_t mode) override;
  ssize_t read(int fd, void* buffer, std::size_t count) override;
  ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset) override;
  ssize_t write(int fd, const void* buffer, std::size_t count) override;
  ssize_t pwrite(int fd, const void* buffer, std::size_t count, off_t offset) override;
  off_t seek(int fd, off_t offset, int whence) override;
  int close(int fd) override;
  int fsync(int fd) override;
  int fstat(int fd, struct stat& info) override;
  int stat(const std::string& path, struct stat& info) override;
  int fchmod(int fd, mode_t mode) override;
  int rename(const std::string& from, const std::string& to) override;
  int unlink(const std::string& path) override;
  int listDirectory(const std::string& path, std::vector<std::string>& names) override;

 private:
  // Counts a call; gives the negative error when this call is struck (or ends the process).
  int strike(FileOp op);

  FaultPlan plan_;
  platform::PosixFileSystem real_;
  std::int64_t counted_ = 0;
  bool struck_ = false;
  FileOp struckOp_ = FileOp::open;
  std::vector<FileOp> calls_;
};

}  // namespace jarvok::testing
