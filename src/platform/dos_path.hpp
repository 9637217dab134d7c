// DOS paths on a POSIX file system.
//
// `\` and `/` both separate components. A drive letter "X:" maps to the directory that the drive
// table names for it (filled from JARVOK_DRIVE_X, the stand-in for the DOS drive table); an
// unmapped drive raises 68. A path without a drive is relative to the current directory, or to
// "/" when it begins with a separator. Each component is looked up in its directory exactly
// first, then without regard to letter case (ASCII); a component that does not exist keeps its
// name as given, so a created file is named as written. A missing directory on the way raises 76.
// A name holding a byte DOS forbids (control bytes, < > | " * ?, a colon other than the drive's)
// raises 64; an empty name raises 52. No 8.3 truncation.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.hpp"

namespace jarvok::platform {

class DriveTable {
 public:
  // Reads JARVOK_DRIVE_A .. JARVOK_DRIVE_Z; called once by main, the only environment read.
  static DriveTable fromEnvironment();
  void map(char drive, std::string directory);
  // The directory mapped for a drive letter (either case), or nothing.
  std::optional<std::string> directoryFor(char drive) const;

 private:
  std::array<std::optional<std::string>, 26> roots_;
};

// The host path for a DOS path. Raises 52, 64, 68 or 76 as described above.
std::string resolveDosPath(FileSystem& fs, const DriveTable& drives, std::string_view dosPath);

}  // namespace jarvok::platform
