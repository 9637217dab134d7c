// The file system of the tests: the real one (or another given, such as the in-memory one), with
// a log of every call and faults on demand.
//
// Every call is logged with the file it concerns, then goes to the inner file system unless a
// fault strikes it. A `Fault` names the calls it counts (of chosen kinds, on a file of a chosen
// name, or every call), the counted call it strikes first and how many from there, and what
// happens there: the call fails with an error number without doing anything, or the process ends
// at once as a crash would (`_exit`, no destructors, no flush). A failing close still releases the
// descriptor, as the system's close does. Besides faults: reads and writes can be made short, opens
// for writing refused, and the owner's write bit applied as for an ordinary user (tests may run as
// root, for whom the system ignores it). Used by tests only; the program uses `PosixFileSystem`.
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.hpp"
#include "platform/forwarding_file_system.hpp"

namespace jarvok::testing {

using FileOp = platform::FileCallKind;

// A call as the log keeps it.
struct FileCall {
  FileOp op = FileOp::open;
  // The path given; for a call on a descriptor, the path it was opened with; for rename, the new
  // name; for a call in a directory (openAt, statAt, ...), the directory's path, "/" and the name
  // (renameAt, exchangeAt: the second name).
  std::string path{};
  int flags = 0;        // the flags of an open, the lock type of a lockRange; 0 for other calls
  bool struck = false;  // failed by a fault or the rule
  // fchown: the owner and group asked for ((uid_t)-1 and (gid_t)-1 leave them as they are).
  uid_t owner = 0;
  gid_t group = 0;
  // An open asking for write access, truncation or creation.
  bool writes() const;
};

struct Fault {
  static constexpr std::int64_t kAlways = std::numeric_limits<std::int64_t>::max();

  std::set<FileOp> kinds{};  // the kinds of call counted; empty counts every kind
  std::string file{};        // when set, only calls on a file of this name (last component) count
  std::int64_t nth = 1;      // the first counted call struck, 1-based, counting from the injection
  std::int64_t times = 1;    // how many counted calls are struck from the nth on
  int error = ENOSPC;        // what a struck call fails with
  bool crash = false;        // end the process at the struck call instead
  int crashStatus = 86;      // exit status of such a crash
};

namespace detail {
// The real file system, made before the forwarding base that hands calls on to it.
struct RealFileSystem {
  platform::PosixFileSystem real;
};
}  // namespace detail

class FaultyFileSystem final : private detail::RealFileSystem,
                               public platform::ForwardingFileSystem {
 public:
  // The record of calls is given room for a whole run's calls at once (a run makes about a
  // hundred), not grown and moved while the run goes on.
  FaultyFileSystem() : ForwardingFileSystem(real) { calls_.reserve(kCallsRoom); }
  // Over another file system instead of the real one.
  explicit FaultyFileSystem(platform::FileSystem& inner) : ForwardingFileSystem(inner) {
    calls_.reserve(kCallsRoom);
  }

  // Adds a fault, counting from now on. Faults stay in force until cleared.
  void inject(Fault fault);
  // The `nth` call of `op` from now on fails with `error`.
  void failCall(FileOp op, int error, std::int64_t nth = 1);
  // Removes every fault and the rule.
  void clearFaults();
  // A test's own fault rule, asked about every call no fault strikes (the call is logged by then):
  // a positive error number to fail the call with, or 0 to let it through.
  std::function<int(const FileCall&)> rule;

  bool shortWrites = false;  // writes move half the bytes asked
  bool shortReads = false;   // reads move half the bytes asked, rounded up
  // Opens for write access, and access checks for W_OK, fail with EACCES.
  bool denyWriteAccess = false;
  // Opening an existing file for writing when its owner may not write it, or creating a file in
  // a directory its owner may not write, fails with EACCES; so does asking access for W_OK there.
  bool ownerWriteBits = false;

  // Every call made, in order, struck or not.
  const std::vector<FileCall>& calls() const { return calls_; }
  std::int64_t totalCalls() const { return static_cast<std::int64_t>(calls_.size()); }
  std::int64_t count(FileOp op) const;
  // Calls struck by a fault or the rule.
  std::int64_t strikes() const;
  // True when some open asked for write access, truncation or creation.
  bool anyWritingOpen() const;
  // Descriptors opened and not yet closed.
  int liveDescriptors() const { return static_cast<int>(descriptors_.size()); }

  // Every other call is logged and struck in `admit` and otherwise handed on unchanged.
  int open(const std::string& path, int flags, mode_t mode) override;
  int openAt(int directoryFd, const std::string& name, int flags, mode_t mode) override;
  ssize_t read(int fd, void* buffer, std::size_t count) override;
  ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset) override;
  ssize_t write(int fd, const void* buffer, std::size_t count) override;
  ssize_t pwrite(int fd, const void* buffer, std::size_t count, off_t offset) override;
  int close(int fd) override;
  int fchown(int fd, uid_t owner, gid_t group) override;

 private:
  struct Armed {
    Fault fault;
    std::int64_t counted = 0;
  };

  // Logs a call; gives -error when it is struck (or ends the process), else 0. An open that is
  // not struck may still be refused by the write-access rules above.
  int admit(const platform::FileCallInfo& call) override;
  int enter(FileOp op, const std::string& path, int flags = 0);
  int enter(FileCall call);
  const std::string& pathOf(int fd) const;
  std::size_t writeSize(std::size_t count) const { return shortWrites ? count / 2 : count; }
  std::size_t readSize(std::size_t count) const { return shortReads ? (count + 1) / 2 : count; }
  // Whether the owner's write bit lets this open through.
  bool ownerMayOpen(const std::string& path, int flags);
  // Whether the owner's write bit lets an access check for W_OK through.
  bool ownerMayAccess(const std::string& path, int mode);

  std::vector<Armed> faults_;
  static constexpr std::size_t kCallsRoom = 256;
  std::vector<FileCall> calls_;
  std::map<int, std::string> descriptors_;
};

}  // namespace jarvok::testing
