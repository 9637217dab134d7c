// A file system that can only be read: the seam that keeps the dry-run checker from writing.
//
// Wraps another `FileSystem` and passes every reading call through. Every call that could change
// a file or a directory is refused before it reaches the wrapped system: an open for writing or
// creating (O_WRONLY, O_RDWR, O_CREAT, O_TRUNC, O_APPEND), write, pwrite, a store in place,
// truncate, fsync, fchmod, fchown, rename, exchange and unlink (and their forms in a held
// directory) all give -EROFS, which the file layer turns into kPathFileAccessError, and so
// do flock and a byte-range lock of any kind: they change nothing, but could keep a run or the host
// waiting, and the checker takes no lock. A call the seam gains
// later is refused until it is named here as a reading call. Refused calls are counted, so a
// caller can tell that something tried to write.
#pragma once

#include "platform/forwarding_file_system.hpp"

namespace jarvok {

class ReadOnlyFileSystem final : public platform::ForwardingFileSystem {
 public:
  explicit ReadOnlyFileSystem(platform::FileSystem& inner) : ForwardingFileSystem(inner) {}

  // How many calls were refused so far.
  int refusedCalls() const { return refused_; }

 private:
  int admit(const platform::FileCallInfo& call) override;

  int refused_ = 0;
};

}  // namespace jarvok
